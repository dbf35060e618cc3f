/*
 * Holds the program's settings as one registered instance, built by reading the settings file, the
 * registry values and the secret store, and saved back to the same file. Reading and saving go
 * through three tables of section, key and pointer to member, so one loop each handles text,
 * numbers and flags. The constructor reads before it registers itself, so instance() throws until
 * a read has finished, and a read that throws leaves nothing registered. The setters for the
 * window handle, default folder and current cabinet write to the registry at once, while the other
 * fields reach disk only through save().
 */
#include "Global.h"

#include "DebugLog.h"
#include "Error.h"
#include "IniFile.h"
#include "Language.h"
#include "Registry.h"
#include "Secrets.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <limits>

namespace kestrum {
namespace {

// The one registered instance: set at the end of the constructor, and cleared by the destructor
// only when it still points there.
TGlobal *g_instance = nullptr;

const QString kMainWindowValue = QStringLiteral("Main UI Window");
const QString kDefaultFolderValue = QStringLiteral("Default Folder ID");
const QString kCurrentCabinetValue = QStringLiteral("Current Cabinet");

// Example: " HTM" becomes ".htm" and "txt" becomes ".txt"; an empty or blank entry stays empty,
// which normalisedList then drops.
QString normalisedExt(const QString &ext)
{
    QString e = ext.trimmed().toLower();
    if (!e.isEmpty() && !e.startsWith(QLatin1Char('.')))
        e.prepend(QLatin1Char('.'));
    return e;
}

QStringList normalisedList(const QStringList &list)
{
    QStringList out;
    for (const QString &e : list) {
        const QString n = normalisedExt(e);
        if (!n.isEmpty())
            out << n;
    }
    return out;
}

// The text from the last "." that comes after the last of the given delimiters; empty when the
// last delimiter comes after every ".".
QString extensionOf(const QString &name, const QString &delimiters)
{
    // Scans from the end. "dir/page.HTML" gives ".HTML" and "x.tar.gz" gives ".gz", but "a.b/c"
    // reaches the "/" before any dot and gives "".
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('.'))
            return name.mid(i);
        if (delimiters.contains(c))
            break;
    }
    return {};
}

// The "?" is cut first, then the "#": "a.htm?x#y" and "a.htm#s?q" both become "a.htm".
QString cutQueryAndFragment(QString s)
{
    qsizetype at = s.indexOf(QLatin1Char('?'));
    if (at >= 0)
        s.truncate(at);
    at = s.indexOf(QLatin1Char('#'));
    if (at >= 0)
        s.truncate(at);
    return s;
}

// The settings file keys read and written as a whole, one table so that read and save can
// never disagree about a name or a default.
struct TextKey { const char *section; const char *key; QString TGlobal::*field; };
// A value outside [min, max] reads as the default: a task limit of 0 or a tick of weeks would
// stop every capture without a word.
struct IntKey
{
    const char *section;
    const char *key;
    int TGlobal::*field;
    // An entry without bounds accepts every int, so the range check never rejects it.
    int min = std::numeric_limits<int>::min();
    int max = std::numeric_limits<int>::max();
};
struct BoolKey { const char *section; const char *key; bool TGlobal::*field; };

// read() and save() both loop over these same arrays, so a key's section, name and member are
// spelled in one place only.
const TextKey kTextKeys[] = {
    {"User", "Name", &TGlobal::userName},
    {"Download", "Proxy", &TGlobal::proxy},
    {"Download", "ProxyUserName", &TGlobal::proxyUserName},
    {"Doc", "HtmlExt", &TGlobal::htmlExt},
    {"Doc", "TextExt", &TGlobal::textExt},
    {"Doc", "MHtmlExt", &TGlobal::mhtmlExt},
    {"Doc", "DocExt", &TGlobal::docExt},
    {"Doc", "XlsExt", &TGlobal::xlsExt},
    {"Progress", "Text", &TGlobal::progressText},
    {"Progress", "Html", &TGlobal::progressHtml},
    {"Import", "FileFilter", &TGlobal::fileFilter},
    {"Import", "DirFilter", &TGlobal::dirFilter},
    {"HtmlEditor", "MarkFontName", &TGlobal::markFontName},
    {"MainUI", "SkinFile", &TGlobal::skinFile},
};

// Example: TaskAmount=0 lies outside [1, 100], so read() keeps the field's current value instead.
const IntKey kIntKeys[] = {
    {"Download", "Timeout", &TGlobal::timeout},
    {"Download", "TaskAmount", &TGlobal::taskAmount, 1, 100},
    {"Download", "ProxyPort", &TGlobal::proxyPort},
    {"Download", "DailyReloadTime", &TGlobal::dailyReloadTime},
    {"Download", "DownRetryTimes", &TGlobal::downRetryTimes},
    {"Download", "DownRetrySpan", &TGlobal::downRetrySpan},
    {"Download", "TasksInterval", &TGlobal::tasksInterval, 1, 60000},
    {"Download", "AutoDownInterval", &TGlobal::autoDownInterval},
    {"Download", "DownloadReadTimeout", &TGlobal::downloadReadTimeout},
    {"Download", "HttpRecvBufSize", &TGlobal::httpRecvBufSize},
    // A cabinet holds no value larger than SQLite's limit of about 1000 MB.
    {"Download", "PageSizeLimit", &TGlobal::pageSizeLimit, 1, 900},
    {"Download", "ResourceSizeLimit", &TGlobal::resourceSizeLimit, 1, 900},
    {"Download", "LowSpeedLimit", &TGlobal::lowSpeedLimit, 1, 100 * 1024 * 1024},
    {"Download", "LowSpeedTime", &TGlobal::lowSpeedTime, 1, 3600},
    {"Download", "FetchThreads", &TGlobal::fetchThreads, 1, 64},
    {"Download", "RenderTimeLimit", &TGlobal::renderTimeLimit, 2, 3600},
    {"Download", "RenderQuietTime", &TGlobal::renderQuietTime, 50, 10000},
    {"Download", "RenderPagesPerProcess", &TGlobal::renderPagesPerProcess, 1, 100000},
    {"Doc", "ReadTimer", &TGlobal::readTimer},
    {"HtmlEditor", "MarkFontSize", &TGlobal::markFontSize},
    {"HtmlEditor", "MarkFontColor", &TGlobal::markFontColor},
};

// Flags are stored as integers: any non-zero number reads as true, and save() writes 1 or 0.
const BoolKey kBoolKeys[] = {
    {"Download", "AutoSubDir", &TGlobal::autoSubDir},
    {"Download", "UseProxy", &TGlobal::useProxy},
    {"Download", "ProxyVerify", &TGlobal::proxyVerify},
    {"Download", "AllowScript", &TGlobal::allowScript},
    {"Download", "UseAutoDown", &TGlobal::useAutoDown},
    {"Download", "AutoDownOnStart", &TGlobal::autoDownOnStart},
    {"Download", "DownloadRes", &TGlobal::downloadRes},
    {"Download", "UseIECache", &TGlobal::useIECache},
    {"Download", "UseDBCache", &TGlobal::useDBCache},
    {"Download", "RenderSinglePages", &TGlobal::renderSinglePages},
    {"System", "UrlsSelectWindow", &TGlobal::urlsSelectWindow},
    {"System", "InnerLink", &TGlobal::innerLink},
    {"System", "UseLastedDoc", &TGlobal::useLastedDoc},
    {"System", "LinkAutoDownload", &TGlobal::linkAutoDownload},
    {"System", "UseSplash", &TGlobal::useSplash},
    {"Toolbar", "ViewCaption", &TGlobal::viewCaption},
    {"HtmlEditor", "MarkFontBold", &TGlobal::markFontBold},
    {"HtmlEditor", "MarkFontItalic", &TGlobal::markFontItalic},
    {"HtmlEditor", "MarkFontUnderline", &TGlobal::markFontUnderline},
};

const QString kDownload = QStringLiteral("Download");
const QString kProxyPassword = QStringLiteral("ProxyPassword");

} // namespace

// skinFile and the label names ("Label0", "Label1", ...) get their defaults before read(), so a
// key missing from the file keeps them.
TGlobal::TGlobal(const QString &settingsFile)
    : skinFile(Paths::programDir() + QStringLiteral("skin/winaqua.skn")),
      m_settingsFile(settingsFile)
{
    for (int i = 0; i < LabelCount; ++i) {
        labels[i].number = i;
        labels[i].name = QStringLiteral("Label%1").arg(i);
    }
    read(settingsFile);
    g_instance = this;
}

TGlobal::~TGlobal()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TGlobal &TGlobal::instance()
{
    // Also reached while the constructor is still reading, because g_instance is set only after
    // read() returns.
    if (!g_instance)
        throw Error(langArg("ErrInner", {QStringLiteral("Global.Instance"),
                                         QStringLiteral("Global = nil")}));
    return *g_instance;
}

bool TGlobal::exists()
{
    return g_instance != nullptr;
}

void TGlobal::read(const QString &settingsFile)
{
    const IniFile ini = IniFile::load(settingsFile);
    auto section = [](const char *s) { return QLatin1String(s); };

    // Each field is passed as its own fallback, so a missing key leaves whatever the constructor
    // or an earlier read put there.
    for (const TextKey &k : kTextKeys)
        this->*k.field = ini.value(section(k.section), section(k.key), this->*k.field);
    for (const IntKey &k : kIntKeys) {
        // The value is only stored when it passes the range check, so a number out of range leaves
        // the field as it was.
        const int value = ini.intValue(section(k.section), section(k.key), this->*k.field);
        if (value >= k.min && value <= k.max)
            this->*k.field = value;
    }
    for (const BoolKey &k : kBoolKeys)
        this->*k.field = ini.intValue(section(k.section), section(k.key), this->*k.field ? 1 : 0) != 0;
    rtfExt = ini.value(QStringLiteral("Doc"), QStringLiteral("RftExt"), rtfExt);

    const QString label = QStringLiteral("Label");
    for (int i = 0; i < LabelCount; ++i) {
        TLabelEntry &e = labels[i];
        e.name = ini.value(label, QStringLiteral("Name_%1").arg(i), e.name);
        e.foreColor = ini.intValue(label, QStringLiteral("ForeColor_%1").arg(i), e.foreColor);
        e.backColor = ini.intValue(label, QStringLiteral("BackColor_%1").arg(i), e.backColor);
    }

    // Empty slots are skipped, so gaps close up: File_0="a", File_1="", File_2="b" gives ["a",
    // "b"].
    m_recent.clear();
    for (int i = 0; i < RecentCount; ++i) {
        const QString path = ini.value(QStringLiteral("Reopen"), QStringLiteral("File_%1").arg(i));
        if (!path.isEmpty())
            m_recent << path;
    }

    // A settings file from an older installation may still hold the password in clear text;
    // it is taken over once and leaves the file at the next save.
    m_storedProxyPassword = Secrets::proxyPassword();
    // m_storedProxyPassword keeps the store's own value, so a password taken from the file differs
    // from it and save() moves it into the store.
    proxyPassword = m_storedProxyPassword;
    if (proxyPassword.isEmpty())
        proxyPassword = ini.value(kDownload, kProxyPassword);

    const RegistryKey registry;
    bool ok = false;
    // The handle is kept as decimal text; anything that does not parse as a number reads as 0.
    m_mainWindowHandle = registry.textOr(kMainWindowValue, QStringLiteral("0")).toULongLong(&ok);
    if (!ok)
        m_mainWindowHandle = 0;
    // Folder 1 is used when the registry holds no value.
    m_defaultDirId = registry.integerOr(kDefaultFolderValue, 1);
    m_currentCabinet = registry.textOr(kCurrentCabinetValue, QString());
}

void TGlobal::save() const
{
    // Other parts keep their own keys in this file (window layout); those stay as they are.
    IniFile ini = IniFile::load(m_settingsFile);
    auto section = [](const char *s) { return QLatin1String(s); };

    for (const TextKey &k : kTextKeys)
        ini.setValue(section(k.section), section(k.key), this->*k.field);
    for (const IntKey &k : kIntKeys)
        ini.setInt(section(k.section), section(k.key), this->*k.field);
    for (const BoolKey &k : kBoolKeys)
        ini.setInt(section(k.section), section(k.key), this->*k.field ? 1 : 0);
    ini.setValue(QStringLiteral("Doc"), QStringLiteral("RtftExt"), rtfExt);
    ini.setInt(kDownload, QStringLiteral("DefaultDirID"), m_defaultDirId);

    const QString label = QStringLiteral("Label");
    for (int i = 0; i < LabelCount; ++i) {
        const TLabelEntry &e = labels[i];
        ini.setValue(label, QStringLiteral("Name_%1").arg(i), e.name);
        ini.setInt(label, QStringLiteral("ForeColor_%1").arg(i), e.foreColor);
        ini.setInt(label, QStringLiteral("BackColor_%1").arg(i), e.backColor);
    }
    // value(i) gives an empty string past the end of the list, so every slot is written and old
    // entries beyond the list are blanked.
    for (int i = 0; i < RecentCount; ++i)
        ini.setValue(QStringLiteral("Reopen"), QStringLiteral("File_%1").arg(i), m_recent.value(i));

    // The clear-text copy is removed on every save, whether or not the store accepts the password.
    ini.removeKey(kDownload, kProxyPassword);
    try {
        // Only a changed password is written: when the store could not be read at start, an
        // untouched empty field must not wipe what it holds.
        if (proxyPassword != m_storedProxyPassword) {
            Secrets::setProxyPassword(proxyPassword);
            m_storedProxyPassword = proxyPassword;
        }
    } catch (const Error &e) {
        // The message names the store's file and the system error, never the secret.
        DebugLog::writeLineNoThrow(QStringLiteral("Global.Save: proxy password not stored: %1")
                                       .arg(e.message()));
    }

    // Thrown only after the password step, so the store may already hold a new password when the
    // file itself fails to save.
    if (!ini.save(m_settingsFile))
        throw Error(QStringLiteral("%1: the settings could not be written").arg(m_settingsFile));
}

const TLabelEntry &TGlobal::label(int n) const
{
    // An index out of range falls back to label 0: label(-1) and label(LabelCount) both return
    // labels[0].
    return labels[static_cast<size_t>((n >= 0 && n < LabelCount) ? n : 0)];
}

void TGlobal::setRecentList(const QStringList &list)
{
    // Keeps the first RecentCount non-empty paths in their order and drops the rest.
    m_recent.clear();
    for (const QString &path : list)
        if (!path.isEmpty() && m_recent.size() < RecentCount)
            m_recent << path;
}

void TGlobal::setMainWindowHandle(quintptr handle)
{
    // Unchanged values return early, so no registry write takes place.
    if (handle == m_mainWindowHandle)
        return;
    m_mainWindowHandle = handle;
    RegistryKey().setText(kMainWindowValue, QString::number(handle));
}

void TGlobal::setDefaultDirId(int folderId)
{
    if (folderId == m_defaultDirId)
        return;
    m_defaultDirId = folderId;
    // A cabinet must be attached; the registry is written before the cabinet.
    if (!m_cabinet)
        throw Error(langArg("ErrInner", {QStringLiteral("Global.SetDefaultDirID"),
                                         QStringLiteral("FDB <> TKADAODatabase")}));
    RegistryKey().setInteger(kDefaultFolderValue, folderId);
    m_cabinet->writeDefaultFolder(folderId);
}

void TGlobal::setCurrentCabinet(const QString &path)
{
    if (path == m_currentCabinet)
        return;
    m_currentCabinet = path;
    RegistryKey().setText(kCurrentCabinetValue, path);
}

void TGlobal::setExtensionLists(QStringList text, QStringList html, QStringList mht,
                                QStringList picture)
{
    // Every entry is normalised, so lookups compare lower-case, dot-led extensions, and empty
    // entries are dropped.
    m_textExts = normalisedList(text);
    m_htmlExts = normalisedList(html);
    m_mhtExts = normalisedList(mht);
    m_pictureExts = normalisedList(picture);
}

int TGlobal::formatOfExtension(const QString &ext) const
{
    const QString e = normalisedExt(ext);
    if (e.isEmpty())
        return -1;
    // The lists are checked as picture, MHT, HTML, then text, so an extension found in two lists
    // takes the earlier one; the codes are 6, 2, 1, 0, or -1 for none.
    if (m_pictureExts.contains(e))
        return 6;
    if (m_mhtExts.contains(e))
        return 2;
    if (m_htmlExts.contains(e))
        return 1;
    if (m_textExts.contains(e))
        return 0;
    return -1;
}

int TGlobal::formatOfFileName(const QString &fileName) const
{
    // The query is cut after the extension is taken: "Page.HTM?x=1" gives ".htm?x=1", then ".htm",
    // which is format 1.
    const QString ext = extensionOf(fileName, QStringLiteral("/\\:")).toLower();
    return formatOfExtension(cutQueryAndFragment(ext));
}

TGlobal::TExtensionResult TGlobal::extensionRule(const QString &address, int defaultFormat,
                                                 const QString &defaultExt) const
{
    // A "/" does not end the search: an address whose last segment has no dot takes the host
    // name's last dot, which no list holds, so the caller's defaults apply.
    const QString ext = extensionOf(cutQueryAndFragment(address), QStringLiteral("\\:")).toLower();
    const int format = formatOfExtension(ext);
    if (format < 0)
        return {defaultFormat, defaultExt};
    return {format, ext};
}

QString TGlobal::idlePage() const
{
    // The upper bound is exclusive, so n is 1 or 2; when that file does not exist, "about:blank"
    // is returned.
    const int n = QRandomGenerator::global()->bounded(1, 3);
    const QString page = Paths::programDir() + QStringLiteral("ad/ad%1.mht").arg(n);
    return QFileInfo::exists(page) ? page : QStringLiteral("about:blank");
}

QString TGlobal::sizeText(qint64 bytes)
{
    // Always in kilobytes with two decimals: 1536 gives "1.50K" and 0 gives "0.00K".
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) + QLatin1Char('K');
}

QString TGlobal::defaultFileFilter()
{
    return QStringLiteral("Text, HTML Files|*.txt;*.htm;*.html;*.mht;*.sthml|All Files(*.*)|*.*");
}

} // namespace kestrum
