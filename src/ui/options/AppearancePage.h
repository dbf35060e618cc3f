#pragma once
// The appearance page of the options dialog: the skins listed in "skin.ini" and the languages
// the control file "Language.ctr" names. A choice takes effect when the dialog closes with OK.

#include <QWidget>

class QListWidget;

namespace kestrum::ui {

class AppearancePage : public QWidget
{
    Q_OBJECT
public:
    explicit AppearancePage(QWidget *parent = nullptr);

    // The skin file of the selected entry as the settings keep it (a path in the program folder);
    // empty when none is selected.
    QString selectedSkinFile() const;
    // The language number selected; 0 when none.
    int selectedLanguage() const;
    // The language number the control file has as current.
    static int currentLanguage();

    // Loads the skin's style sheet; false (and the look unchanged) when it cannot be read.
    static bool applySkin(const QString &file);
    // Makes NUMBER the current language: the user's control file, the text table and every
    // window's texts.
    static void applyLanguage(int number);

private:
    QListWidget *m_skins;
    QListWidget *m_languages;
};

} // namespace kestrum::ui
