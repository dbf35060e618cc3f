#pragma once
// Apply language without widgets: the chosen language file is turned into what one window should
// show (caption, font, and per component its text, hint and item lines). The windows themselves
// set these on their controls by objectName; nothing here knows a widget.

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestrum {

struct TComponentTexts
{
    QString text;          // caption or text (the key's value in the window's section)
    QString hint;          // from section <window>_HINT; empty when missing there
    QStringList items;     // lines of section <window>_<component>: item texts or column titles
    bool hasItemSection = false;
};

struct TWindowTexts
{
    bool applied = false;  // false: the file has no [language] keys, the window keeps its design
    QString caption;       // empty: keep the designed caption
    QString fontName = QStringLiteral("Arial");
    int fontSize = 11;
    int charSet = 1;
    QHash<QString, TComponentTexts> components;   // by component name as written in the file

    // Case-insensitive, as the file's keys are; nullptr when the file does not name it.
    const TComponentTexts *component(const QString &name) const;
};

class TLanguageApply
{
public:
    // Chooses the language file from the control file and keeps it for later windows. Answers
    // false and changes nothing when the control file's [CurrentSet] has no keys. An empty
    // CurrentSet/language gets the user's locale identifier written into the user's copy.
    static bool chooseLanguageFile(const QString &controlFilePath);
    static bool chooseLanguageFile();   // with TLanguage::controlFilePath()

    // The chosen path, relative to the program folder; empty before any choice.
    static QString chosenFile();
    static void setChosenFile(const QString &relativePath);

    // What the window named windowName gets from the chosen file (or an explicit file path).
    static TWindowTexts windowTexts(const QString &windowName);
    static TWindowTexts windowTextsFromFile(const QString &windowName, const QString &filePath);
    // A message of a window: the chosen file's text under [WINDOW] KEY, or BUILTIN when the file
    // has none.
    static QString componentText(const char *windowName, const char *key, const QString &builtIn);

    // QLocale::system() as a Windows locale identifier (1033 for English and the C locale).
    static int systemLocaleId();
};

} // namespace kestrum
