#pragma once
// The language table: every text the program shows, by key, with Simplified Chinese texts built
// in. A language file chosen through the control file "Language.ctr" replaces them key by key;
// whatever the file lacks keeps its built-in text.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestrum {

class TLanguage
{
public:
    // The process-wide table; holds the built-in texts until create() loads a file.
    static TLanguage &instance();

    TLanguage();   // built-in texts, language 1033

    // Reads CurrentSet/language of the control file (default 1033) and loads the texts for it.
    // A missing or broken control file or language file leaves the built-in texts.
    void create(const QString &controlFile = controlFilePath());
    // Loads the texts of language number n as the control file names them.
    void loadTexts(int languageNumber, const QString &controlFile = controlFilePath());

    QString text(const QString &key) const;   // unknown keys give an empty text
    int currentLanguage() const { return m_currentLanguage; }
    QString languageFile() const { return m_languageFile; }   // as named in the control file

    // The 89 keys in file order, and the built-in text of one.
    static QStringList keys();
    static QString defaultText(const QString &key);

    // The control file: the user's copy in the configuration folder when there is one, otherwise
    // the one in the program folder. userControlFilePath() is where changes are written.
    static QString controlFilePath();
    static QString userControlFilePath();
    static QString defaultLanguageFile();   // "language\English.ini"
    // Where a language file named in the control file lies; empty when the name leads out of the
    // language folder ("..").
    static QString languageFilePath(const QString &named);

    // Texts built from the table.
    QString defaultDocName(const QDateTime &now) const;    // DocNameDefault, " ", date and time
    QString defaultFolderName(const QDate &today) const;   // FolderNameDefault, " ", date
    QString searchFileFilter() const;   // Str_46|*.iss|Str_2|*.*
    QString textFileFilter() const;     // Str_20|*.txt|Str_2|*.*

private:
    int m_currentLanguage = 1033;
    QString m_languageFile;
    QHash<QString, QString> m_texts;
};

// The text under key in the process-wide table, and that text run through formatText().
QString lang(const char *key);
QString langArg(const char *key, const QVariantList &args);

} // namespace kestrum
