/*
 * Turns the control file and the chosen language file into per-window texts without touching any
 * widget. chooseLanguageFile reads CurrentSet/language from the control file and maps that number
 * through the [language] section to a path relative to the program folder. It then stores the path
 * process-wide under a mutex. windowTexts and componentText load that file again on every call
 * through windowTextsFromFile. Until a path is chosen they give a default TWindowTexts with
 * applied false, so windows keep their designed texts.
 */
#include "LanguageApply.h"

#include "IniFile.h"
#include "Language.h"
#include "Paths.h"

#include <QFileInfo>
#include <QLocale>
#include <QMutex>

namespace kestrum {
namespace {

// Guards g_chosenFile; both are read and written only through chosenFile() and setChosenFile().
QMutex g_chosenLock;
QString g_chosenFile;

// Item lines may be "key=value" or bare: "0=Name" gives "Name", "a=b=c" gives "b=c", and a line
// without '=' is kept whole, trimmed.
QString itemText(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return (eq < 0 ? line : line.mid(eq + 1)).trimmed();
}

} // namespace

// Exact lookup first, then a linear case-insensitive scan; when two keys differ only in case, an
// exact match wins, otherwise whichever the hash iteration meets first.
const TComponentTexts *TWindowTexts::component(const QString &name) const
{
    const auto exact = components.constFind(name);
    if (exact != components.cend())
        return &exact.value();
    for (auto it = components.cbegin(); it != components.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return &it.value();
    return nullptr;
}

bool TLanguageApply::chooseLanguageFile(const QString &controlFilePath)
{
    const QString currentSet = QStringLiteral("CurrentSet");
    const QString languageKey = QStringLiteral("language");
    IniFile control = IniFile::load(controlFilePath);
    // Nothing is chosen then and the previously chosen file stays in place.
    if (control.keys(currentSet).isEmpty())
        return false;

    QString number = control.value(currentSet, languageKey).trimmed();
    if (number.isEmpty()) {
        // The program folder is read-only: the choice goes into the user's own copy, which
        // takes over from then on.
        number = QString::number(systemLocaleId());
        control.setValue(currentSet, languageKey, number);
        control.save(TLanguage::userControlFilePath());
    }

    QString path = control.value(languageKey, number).trimmed();
    // The number is a key of [language]: with 1031 and no "1031" entry the 1033 entry is used, and
    // with neither the chosen path becomes empty, so later windows keep their design.
    if (path.isEmpty())
        path = control.value(languageKey, QStringLiteral("1033")).trimmed();
    setChosenFile(path);
    return true;
}

bool TLanguageApply::chooseLanguageFile()
{
    return chooseLanguageFile(TLanguage::controlFilePath());
}

QString TLanguageApply::chosenFile()
{
    QMutexLocker locker(&g_chosenLock);
    return g_chosenFile;
}

void TLanguageApply::setChosenFile(const QString &relativePath)
{
    QMutexLocker locker(&g_chosenLock);
    g_chosenFile = relativePath;
}

TWindowTexts TLanguageApply::windowTexts(const QString &windowName)
{
    const QString chosen = chosenFile();
    if (chosen.isEmpty())
        return {};
    // languageFilePath gives an empty path for names leading out of the language folder, and the
    // isFile test then rejects it.
    return windowTextsFromFile(windowName, TLanguage::languageFilePath(chosen));
}

QString TLanguageApply::componentText(const char *windowName, const char *key, const QString &builtIn)
{
    const TWindowTexts texts = windowTexts(QLatin1String(windowName));
    const TComponentTexts *c = texts.component(QLatin1String(key));
    // An empty entry falls back to the built-in text, so a file cannot blank a message.
    return c && !c->text.isEmpty() ? c->text : builtIn;
}

TWindowTexts TLanguageApply::windowTextsFromFile(const QString &windowName, const QString &filePath)
{
    TWindowTexts out;
    if (!QFileInfo(filePath).isFile())
        return out;
    const IniFile file = IniFile::load(filePath);
    const QString language = QStringLiteral("language");
    // A file without [language] keys counts as not applied, so the struct's default font is kept
    // too.
    if (file.keys(language).isEmpty())
        return out;

    out.applied = true;
    out.caption = file.value(windowName, QStringLiteral("Caption"));
    // The struct's defaults (Arial, 11, 1) are the fallbacks when the [language] section lacks a
    // key.
    out.fontName = file.value(language, QStringLiteral("font"), out.fontName);
    out.fontSize = file.intValue(language, QStringLiteral("font_size"), out.fontSize);
    out.charSet = file.intValue(language, QStringLiteral("char_set"), out.charSet);

    const QString hintSection = windowName + QStringLiteral("_HINT");
    const QStringList names = file.keys(windowName);
    for (const QString &name : names) {
        // Caption goes to out.caption instead, matched case-insensitively, so "caption" is not
        // treated as a component either.
        if (!file.contains(windowName, name)
            || name.compare(QStringLiteral("Caption"), Qt::CaseInsensitive) == 0)
            continue;
        TComponentTexts texts;
        texts.text = file.value(windowName, name);
        texts.hint = file.value(hintSection, name);
        // For window "Main" and component "List1" the items come from section "Main_List1";
        // hasItemSection tells an empty section apart from none at all.
        const QString itemSection = windowName + QLatin1Char('_') + name;
        texts.hasItemSection = file.hasSection(itemSection);
        const QStringList lines = file.lines(itemSection);
        for (const QString &line : lines)
            texts.items << itemText(line);
        out.components.insert(name, texts);
    }
    return out;
}

// Chinese is split by territory and English by the United Kingdom; every other listed language has
// one number, and unlisted ones fall to 1033.
int TLanguageApply::systemLocaleId()
{
    const QLocale locale = QLocale::system();
    switch (locale.language()) {
    case QLocale::Chinese:
        if (locale.territory() == QLocale::Taiwan)
            return 1028;
        if (locale.territory() == QLocale::HongKong)
            return 3076;
        if (locale.territory() == QLocale::Singapore)
            return 4100;
        return 2052;
    case QLocale::English:
        return locale.territory() == QLocale::UnitedKingdom ? 2057 : 1033;
    case QLocale::German: return 1031;
    case QLocale::French: return 1036;
    case QLocale::Japanese: return 1041;
    case QLocale::Korean: return 1042;
    case QLocale::Spanish: return 3082;
    case QLocale::Italian: return 1040;
    case QLocale::Russian: return 1049;
    default:
        return 1033;   // C locale and everything without a language file of its own
    }
}

} // namespace kestrum
