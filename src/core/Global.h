#pragma once
// The settings object: one per process. It holds the options of "Kestrum.ini" (read once at
// start, written back whole by save() at shutdown), the registry-backed values (main window
// handle, default folder, current cabinet), the label table, the recent list, the extension
// lists and the reference the store hands over (the open cabinet). Download
// threads read the plain option fields without a lock and copy what they need.

#include "core/Paths.h"

#include <QString>
#include <QStringList>
#include <array>

namespace kestrum {

// What the default-folder setter needs from the open cabinet; the store implements it.
class ICabinetParams
{
public:
    virtual ~ICabinetParams() = default;
    // Writes the cabinet's TSysParam row "DefaultFolder". Throws kestrum::Error on failure.
    virtual void writeDefaultFolder(int folderId) = 0;
};

struct TLabelEntry
{
    int number = 0;
    QString name;
    int foreColor = 0;          // colour value with red in the low byte
    int backColor = 15594479;   // light grey
};

class TGlobal
{
public:
    static constexpr int LabelCount = 11;
    static constexpr int RecentCount = 4;

    // Reads the settings file (missing, unreadable or garbage gives the defaults) and the
    // registry values, and becomes instance() until destroyed. Does not write anything.
    explicit TGlobal(const QString &settingsFile = Paths::settingsFile());
    ~TGlobal();
    TGlobal(const TGlobal &) = delete;
    TGlobal &operator=(const TGlobal &) = delete;

    // The live settings object; throws kestrum::Error when there is none.
    static TGlobal &instance();
    static bool exists();

    // Writes every key of the settings file (called once at shutdown). Keys of other sections
    // already in the file (window layout) are kept. The proxy password goes to the secret
    // store, never into the file. Throws kestrum::Error when the file cannot be written.
    void save() const;

    QString settingsFile() const { return m_settingsFile; }
    QString programDir() const { return Paths::programDir(); }
    QString tempDir() const { return Paths::tempDir(); }
    QString dataDir() const { return Paths::dataDir(); }

    // [User]
    QString userName;
    // [Download]
    int timeout = 180;
    int taskAmount = 4;
    bool autoSubDir = true;
    QString proxy;
    int proxyPort = 80;
    bool useProxy = false;
    bool proxyVerify = false;
    QString proxyUserName;
    QString proxyPassword;   // kept in the secret store, not in the settings file
    int dailyReloadTime = 60;
    bool allowScript = false;
    int downRetryTimes = 3;
    int downRetrySpan = 1;
    int tasksInterval = 200;
    bool useAutoDown = false;
    bool autoDownOnStart = false;
    int autoDownInterval = 600;
    int downloadReadTimeout = 120;
    bool downloadRes = true;
    bool useIECache = true;
    bool useDBCache = true;
    int httpRecvBufSize = 8192;
    // Bounds on every fetch; a value outside its range in the file gives the default.
    int pageSizeLimit = 64;         // megabytes of one page, frame page or directory page
    int resourceSizeLimit = 256;    // megabytes of one picture, style sheet, script, ...
    int lowSpeedLimit = 1024;       // bytes a second a body must average ...
    int lowSpeedTime = 30;          // ... over this many seconds, or the fetch is cut
    int fetchThreads = 8;           // worker threads of the task list's fetches
    // Capture as shown (kestrum-render): the default for single pages (automatic runs and lists
    // of links are captured as sent), a page's time limit, the quiet time without new requests
    // that ends its loading, and how many pages one renderer process takes before it is started
    // afresh (which gives back whatever memory its pages kept).
    bool renderSinglePages = true;
    int renderTimeLimit = 30;       // seconds
    int renderQuietTime = 500;      // milliseconds
    int renderPagesPerProcess = 50;
    // [Doc]
    QString htmlExt = QStringLiteral("htm");
    QString textExt = QStringLiteral("txt");
    QString mhtmlExt = QStringLiteral("mht");
    QString docExt = QStringLiteral("doc");
    QString xlsExt = QStringLiteral("xls");
    QString rtfExt = QStringLiteral("rtf");   // read from RftExt, written to RtftExt
    int readTimer = 3;
    // [Progress]
    QString progressText;
    QString progressHtml;
    // [System]
    bool urlsSelectWindow = true;
    bool innerLink = true;
    bool useLastedDoc = true;
    bool linkAutoDownload = false;
    bool useSplash = true;
    // [Toolbar]
    bool viewCaption = false;
    // [Import]
    QString fileFilter = defaultFileFilter();
    QString dirFilter = QStringLiteral("*.txt;*.htm;*.html;*.mht;*.sthml");
    // [HtmlEditor]
    QString markFontName = QStringLiteral("Arial");
    int markFontSize = 3;
    int markFontColor = 255;
    bool markFontBold = false;
    bool markFontItalic = false;
    bool markFontUnderline = false;
    // [MainUI]
    QString skinFile;   // program folder + "skin/winaqua.skn" unless the file says otherwise

    // [Label]: entries 0..10.
    std::array<TLabelEntry, LabelCount> labels;
    const TLabelEntry &label(int n) const;   // n outside 0..10 gives entry 0

    // [Reopen]: up to four cabinet paths, newest first; empty slots are dropped on read.
    QStringList recentList() const { return m_recent; }
    void setRecentList(const QStringList &list);   // keeps the first four

    // Registry "Main UI Window": written when the handle changes.
    quintptr mainWindowHandle() const { return m_mainWindowHandle; }
    void setMainWindowHandle(quintptr handle);

    // Registry "Default Folder ID" (default 1) wins over DefaultDirID of the settings file.
    int defaultDirId() const { return m_defaultDirId; }
    // Stores the id, writes the registry and then the open cabinet's TSysParam row. With no
    // cabinet handed over it throws the ErrInner text after storing the id in memory only.
    void setDefaultDirId(int folderId);
    void setOpenCabinet(ICabinetParams *cabinet) { m_cabinet = cabinet; }
    ICabinetParams *openCabinet() const { return m_cabinet; }

    // Registry "Current Cabinet": written when the path changes (exact comparison).
    QString currentCabinet() const { return m_currentCabinet; }
    void setCurrentCabinet(const QString &path);

    QString dbVersion;             // DBVer of the open cabinet

    // Extension lists of the open cabinet's data module: each entry with its dot (".htm"),
    // compared in lower case. Empty until set.
    void setExtensionLists(QStringList text, QStringList html, QStringList mht, QStringList picture);
    // 6 picture, 2 MHT, 1 HTML, 0 text, -1 unknown (ext in any case, with its dot).
    int formatOfExtension(const QString &ext) const;
    // The file name's extension, cut before "?" and then "#".
    int formatOfFileName(const QString &fileName) const;

    struct TExtensionResult
    {
        int format = -1;
        QString ext;   // lower case, with its dot
    };
    // The format and extension of a captured address or file; the defaults when the
    // extension is not in the lists.
    TExtensionResult extensionRule(const QString &address, int defaultFormat,
                                   const QString &defaultExt) const;

    // program folder + "ad/ad1.mht" or "ad/ad2.mht" (picked at random) when that file exists,
    // otherwise "about:blank".
    QString idlePage() const;

    // Bytes as kilobytes with two decimals and "K": 12800 gives "12.50K".
    static QString sizeText(qint64 bytes);

    static QString defaultFileFilter();

private:
    void read(const QString &settingsFile);

    QString m_settingsFile;
    QStringList m_recent;
    quintptr m_mainWindowHandle = 0;
    int m_defaultDirId = 1;
    QString m_currentCabinet;
    mutable QString m_storedProxyPassword;   // what the secret store held, or was last given
    ICabinetParams *m_cabinet = nullptr;
    QStringList m_textExts, m_htmlExts, m_mhtExts, m_pictureExts;
};

} // namespace kestrum
