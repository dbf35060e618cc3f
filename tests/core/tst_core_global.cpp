// The settings object: the settings file read once and written back whole, the registry-backed
// values, the default-folder setter, the extension rule and the proxy password's store.
#include "TestHome.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrum;

namespace {

// Creates missing parent folders and truncates, so a test can replace a file that an earlier step
// or the code under test wrote; a failed open is recorded as a test failure.
void writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Returns empty bytes when the file cannot be opened, so checks on a deleted or missing file
// simply find nothing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records every folder id TGlobal hands to the open cabinet, or throws Error when fail is set, so
// tests can see both when the cabinet is written and what happens if that write fails.
struct FakeCabinet : ICabinetParams
{
    QList<int> written;
    bool fail = false;
    void writeDefaultFolder(int folderId) override
    {
        if (fail)
            throw Error(QStringLiteral("disk full"));
        written << folderId;
    }
};

// The registry file section that RegistryKey with no argument reads and writes, as the checks
// below show.
const QString kUserKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Brannoch\\Kestrum");

} // namespace

class TestCoreGlobal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before every test here; the unreachable-bus test sets the variable again itself
    // and clears it when done.
    void initTestCase()
    {
        // Never reach a real keyring from a test.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void firstStartGivesDefaultsAndSaveWritesEveryKey()
    {
        test::TestHome home;
        QVERIFY(!QFile::exists(Paths::settingsFile()));
        {
            TGlobal g;
            // A TGlobal makes itself the instance while it lives; once the block ends, instance()
            // throws Error, as checked after it.
            QCOMPARE(&TGlobal::instance(), &g);
            QCOMPARE(g.taskAmount, 4);
            QCOMPARE(g.timeout, 180);
            QCOMPARE(g.readTimer, 3);
            QCOMPARE(g.autoSubDir, true);
            QCOMPARE(g.httpRecvBufSize, 8192);
            QCOMPARE(g.defaultDirId(), 1);
            QCOMPARE(g.skinFile, Paths::programDir() + QStringLiteral("skin/winaqua.skn"));
            for (int i = 0; i < TGlobal::LabelCount; ++i) {
                QCOMPARE(g.label(i).number, i);
                QCOMPARE(g.label(i).name, QStringLiteral("Label%1").arg(i));
                QCOMPARE(g.label(i).foreColor, 0);
                QCOMPARE(g.label(i).backColor, 15594479);
            }
            QVERIFY(g.recentList().isEmpty());
            QVERIFY(!QFile::exists(Paths::settingsFile()));   // reading writes nothing
            // save writes every known key even though nothing was changed, which the list below
            // checks key by key.
            g.save();
        }
        QVERIFY_THROWS_EXCEPTION(Error, TGlobal::instance());

        const IniFile ini = IniFile::load(Paths::settingsFile());
        const QList<std::pair<QString, QString>> expected = {
            {QStringLiteral("User/Name"), QString()},
            {QStringLiteral("Download/Timeout"), QStringLiteral("180")},
            {QStringLiteral("Download/TaskAmount"), QStringLiteral("4")},
            {QStringLiteral("Download/DefaultDirID"), QStringLiteral("1")},
            {QStringLiteral("Download/AutoSubDir"), QStringLiteral("1")},
            {QStringLiteral("Download/Proxy"), QString()},
            {QStringLiteral("Download/ProxyPort"), QStringLiteral("80")},
            {QStringLiteral("Download/UseProxy"), QStringLiteral("0")},
            {QStringLiteral("Download/ProxyVerify"), QStringLiteral("0")},
            {QStringLiteral("Download/ProxyUserName"), QString()},
            {QStringLiteral("Download/DailyReloadTime"), QStringLiteral("60")},
            {QStringLiteral("Download/AllowScript"), QStringLiteral("0")},
            {QStringLiteral("Download/DownRetryTimes"), QStringLiteral("3")},
            {QStringLiteral("Download/DownRetrySpan"), QStringLiteral("1")},
            {QStringLiteral("Download/TasksInterval"), QStringLiteral("200")},
            {QStringLiteral("Download/UseAutoDown"), QStringLiteral("0")},
            {QStringLiteral("Download/AutoDownOnStart"), QStringLiteral("0")},
            {QStringLiteral("Download/AutoDownInterval"), QStringLiteral("600")},
            {QStringLiteral("Download/DownloadReadTimeout"), QStringLiteral("120")},
            {QStringLiteral("Download/DownloadRes"), QStringLiteral("1")},
            {QStringLiteral("Download/UseIECache"), QStringLiteral("1")},
            {QStringLiteral("Download/UseDBCache"), QStringLiteral("1")},
            {QStringLiteral("Download/HttpRecvBufSize"), QStringLiteral("8192")},
            {QStringLiteral("Download/PageSizeLimit"), QStringLiteral("64")},
            {QStringLiteral("Download/ResourceSizeLimit"), QStringLiteral("256")},
            {QStringLiteral("Download/LowSpeedLimit"), QStringLiteral("1024")},
            {QStringLiteral("Download/LowSpeedTime"), QStringLiteral("30")},
            {QStringLiteral("Download/FetchThreads"), QStringLiteral("8")},
            {QStringLiteral("Doc/HtmlExt"), QStringLiteral("htm")},
            {QStringLiteral("Doc/TextExt"), QStringLiteral("txt")},
            {QStringLiteral("Doc/MHtmlExt"), QStringLiteral("mht")},
            {QStringLiteral("Doc/DocExt"), QStringLiteral("doc")},
            {QStringLiteral("Doc/XlsExt"), QStringLiteral("xls")},
            {QStringLiteral("Doc/RtftExt"), QStringLiteral("rtf")},
            {QStringLiteral("Doc/ReadTimer"), QStringLiteral("3")},
            {QStringLiteral("Progress/Text"), QString()},
            {QStringLiteral("Progress/Html"), QString()},
            {QStringLiteral("System/UrlsSelectWindow"), QStringLiteral("1")},
            {QStringLiteral("System/InnerLink"), QStringLiteral("1")},
            {QStringLiteral("System/UseLastedDoc"), QStringLiteral("1")},
            {QStringLiteral("System/LinkAutoDownload"), QStringLiteral("0")},
            {QStringLiteral("System/UseSplash"), QStringLiteral("1")},
            {QStringLiteral("Toolbar/ViewCaption"), QStringLiteral("0")},
            {QStringLiteral("Import/FileFilter"),
             QStringLiteral("Text, HTML Files|*.txt;*.htm;*.html;*.mht;*.sthml|All Files(*.*)|*.*")},
            {QStringLiteral("Import/DirFilter"), QStringLiteral("*.txt;*.htm;*.html;*.mht;*.sthml")},
            {QStringLiteral("HtmlEditor/MarkFontName"), QStringLiteral("Arial")},
            {QStringLiteral("HtmlEditor/MarkFontSize"), QStringLiteral("3")},
            {QStringLiteral("HtmlEditor/MarkFontColor"), QStringLiteral("255")},
            {QStringLiteral("HtmlEditor/MarkFontBold"), QStringLiteral("0")},
            {QStringLiteral("HtmlEditor/MarkFontItalic"), QStringLiteral("0")},
            {QStringLiteral("HtmlEditor/MarkFontUnderline"), QStringLiteral("0")},
            {QStringLiteral("Label/Name_10"), QStringLiteral("Label10")},
            {QStringLiteral("Label/BackColor_0"), QStringLiteral("15594479")},
            {QStringLiteral("MainUI/SkinFile"), Paths::programDir() + QStringLiteral("skin/winaqua.skn")},
        };
        // Each entry is "section/key"; the key must exist, so an empty expected value tells an
        // empty entry from a missing one.
        for (const auto &[path, value] : expected) {
            const QString section = path.section(QLatin1Char('/'), 0, 0);
            const QString key = path.section(QLatin1Char('/'), 1);
            QVERIFY2(ini.contains(section, key), qPrintable(path));
            QCOMPARE(ini.value(section, key), value);
        }
        // The Label section is written in full, 33 keys, even with no label changed.
        QCOMPARE(ini.keys(QStringLiteral("Label")).size(), 33);
        // The Reopen section gets exactly File_0 to File_3 though the recent list is empty.
        QCOMPARE(ini.keys(QStringLiteral("Reopen")),
                 QStringList({QStringLiteral("File_0"), QStringLiteral("File_1"),
                              QStringLiteral("File_2"), QStringLiteral("File_3")}));
        // The rtf extension is saved under RtftExt; the RftExt key is only read, as the next test
        // shows.
        QVERIFY(!ini.contains(QStringLiteral("Doc"), QStringLiteral("RftExt")));
        // The proxy password does not go to the settings file; the password tests below cover
        // where it goes.
        QVERIFY(!ini.contains(QStringLiteral("Download"), QStringLiteral("ProxyPassword")));
    }

    void valuesRoundTripAndOtherKeysSurvive()
    {
        test::TestHome home;
        // Sections TGlobal does not own, ViewLayout and Suspend, must survive save; RftExt
        // supplies rtfExt, and the empty File_1 is skipped when reading the recent list.
        writeText(Paths::settingsFile(),
                  "[MainUI]\nViewLayout=2\n[Suspend]\nLeft=10\n[Doc]\nRftExt=rtx\n"
                  "[Reopen]\nFile_0=/a/x.cbt\nFile_1=\nFile_2=/a/y.cbt\n");
        {
            TGlobal g;
            QCOMPARE(g.rtfExt, QStringLiteral("rtx"));
            QCOMPARE(g.recentList(), QStringList({QStringLiteral("/a/x.cbt"), QStringLiteral("/a/y.cbt")}));
            g.userName = QStringLiteral("张三");
            g.useProxy = true;
            g.taskAmount = 7;
            g.labels[3].name = QStringLiteral("重要");
            g.labels[3].foreColor = 255;
            // Six entries with one empty: after save and reload only the first four non-empty ones
            // remain, in order.
            g.setRecentList({QStringLiteral("/b/1.cbt"), QString(), QStringLiteral("/b/2.cbt"),
                             QStringLiteral("/b/3.cbt"), QStringLiteral("/b/4.cbt"), QStringLiteral("/b/5.cbt")});
            g.save();
        }
        TGlobal g;
        QCOMPARE(g.userName, QStringLiteral("张三"));
        QCOMPARE(g.useProxy, true);
        QCOMPARE(g.taskAmount, 7);
        QCOMPARE(g.label(3).name, QStringLiteral("重要"));
        QCOMPARE(g.label(3).foreColor, 255);
        // A label number outside the table gives a label numbered 0 rather than failing.
        QCOMPARE(g.label(99).number, 0);
        QCOMPARE(g.recentList(), QStringList({QStringLiteral("/b/1.cbt"), QStringLiteral("/b/2.cbt"),
                                              QStringLiteral("/b/3.cbt"), QStringLiteral("/b/4.cbt")}));
        QCOMPARE(g.rtfExt, QStringLiteral("rtx"));   // read back from RftExt, which save leaves alone
        const IniFile ini = IniFile::load(Paths::settingsFile());
        QCOMPARE(ini.value(QStringLiteral("MainUI"), QStringLiteral("ViewLayout")), QStringLiteral("2"));
        QCOMPARE(ini.value(QStringLiteral("Suspend"), QStringLiteral("Left")), QStringLiteral("10"));
        QCOMPARE(ini.value(QStringLiteral("Doc"), QStringLiteral("RtftExt")), QStringLiteral("rtx"));
    }

    // Every row must leave the checked settings at their defaults: words, fractions and empty
    // values where numbers belong, raw bytes, an empty file, and counts or intervals that are
    // zero, negative or the largest int.
    void badFilesAndBadNumbersGiveDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not numbers") << QByteArray("[Download]\nTimeout=abc\nTaskAmount=\nUseProxy=yes\n"
                                                   "[Doc]\nReadTimer=3.5\n[Label]\nBackColor_2=grey\n");
        // The explicit length 17 keeps the leading NUL byte, where a plain C string would end.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[Download\x01\nTimeout\n==\n", 17);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no tasks") << QByteArray("[Download]\nTaskAmount=0\nTasksInterval=0\n");
        QTest::newRow("negative") << QByteArray("[Download]\nTaskAmount=-3\nTasksInterval=-1\n");
        QTest::newRow("endless tick") << QByteArray("[Download]\nTaskAmount=2147483647\nTasksInterval=2147483647\n");
    }
    void badFilesAndBadNumbersGiveDefaults()
    {
        QFETCH(QByteArray, content);
        test::TestHome home;
        writeText(Paths::settingsFile(), content);
        TGlobal g;
        QCOMPARE(g.timeout, 180);
        QCOMPARE(g.taskAmount, 4);
        QCOMPARE(g.tasksInterval, 200);
        QCOMPARE(g.useProxy, false);
        QCOMPARE(g.readTimer, 3);
        QCOMPARE(g.label(2).backColor, 15594479);
    }

    // Values outside a setting's range give its default: ResourceSizeLimit 5000 gives 256 and
    // PageSizeLimit 0 gives 64, while 1 and 64 are kept as in-range ends.
    void fetchBoundsOutOfRangeGiveDefaults()
    {
        test::TestHome home;
        writeText(Paths::settingsFile(), "[Download]\nPageSizeLimit=0\nResourceSizeLimit=5000\nLowSpeedLimit=-1\n"
                                         "LowSpeedTime=1\nFetchThreads=64\n");
        const TGlobal g;
        QCOMPARE(g.pageSizeLimit, 64);
        QCOMPARE(g.resourceSizeLimit, 256);
        QCOMPARE(g.lowSpeedLimit, 1024);
        QCOMPARE(g.lowSpeedTime, 1);     // the ends of a range are in it
        QCOMPARE(g.fetchThreads, 64);
    }

    // Any non-zero integer, negative too, reads as true; 0 reads as false.
    void booleansAreAnyNonZeroNumber()
    {
        test::TestHome home;
        writeText(Paths::settingsFile(), "[Download]\nUseProxy=2\nAutoSubDir=0\n[System]\nUseSplash=-1\n");
        const TGlobal g;
        QCOMPARE(g.useProxy, true);
        QCOMPARE(g.autoSubDir, false);
        QCOMPARE(g.useSplash, true);
    }

    void unreadableFileGivesDefaults()
    {
        test::TestHome home;
        QVERIFY(QDir().mkpath(Paths::settingsFile()));   // a folder where the file should be
        // The constructor copes with a settings path it cannot read and keeps every default, but
        // save must throw Error because the file cannot be written.
        TGlobal g;
        QCOMPARE(g.timeout, 180);
        QVERIFY_THROWS_EXCEPTION(Error, g.save());
    }

    // Default folder, current cabinet and window handle are read only from the registry:
    // DefaultDirID=42 in the file is ignored, yet save writes the registry's 17 back into the
    // file.
    void registryValuesWinOverTheSettingsFile()
    {
        test::TestHome home;
        writeText(Paths::settingsFile(), "[Download]\nDefaultDirID=42\n");
        {
            const TGlobal g;
            QCOMPARE(g.defaultDirId(), 1);   // registry default, the file's value is written only
        }
        RegistryKey().setInteger(QStringLiteral("Default Folder ID"), 17);
        RegistryKey().setText(QStringLiteral("Current Cabinet"), QStringLiteral("/c/my.cbt"));
        RegistryKey().setText(QStringLiteral("Main UI Window"), QStringLiteral("4711"));
        TGlobal g;
        QCOMPARE(g.defaultDirId(), 17);
        QCOMPARE(g.currentCabinet(), QStringLiteral("/c/my.cbt"));
        QCOMPARE(g.mainWindowHandle(), quintptr(4711));
        g.save();
        QCOMPARE(IniFile::load(Paths::settingsFile()).value(QStringLiteral("Download"),
                                                            QStringLiteral("DefaultDirID")),
                 QStringLiteral("17"));
    }

    // Each setter compares with the current value and writes the registry only on a change:
    // setting the empty cabinet and handle 0 on a fresh home must not even create the registry
    // file.
    void settersWriteTheRegistryOnlyOnChange()
    {
        test::TestHome home;
        TGlobal g;
        g.setCurrentCabinet(QString());
        g.setMainWindowHandle(0);
        QVERIFY(!QFile::exists(Paths::registryFile()));
        g.setCurrentCabinet(QStringLiteral("/c/A.cbt"));
        g.setMainWindowHandle(99);
        const IniFile reg = IniFile::load(Paths::registryFile());
        QCOMPARE(reg.value(kUserKey, QStringLiteral("Current Cabinet")), QStringLiteral("/c/A.cbt"));
        QCOMPARE(reg.value(kUserKey, QStringLiteral("Main UI Window")), QStringLiteral("99"));
        g.setCurrentCabinet(QStringLiteral("/c/a.cbt"));   // exact comparison: a change
        QCOMPARE(RegistryKey().textOr(QStringLiteral("Current Cabinet"), {}), QStringLiteral("/c/a.cbt"));
    }

    // Without an open cabinet setDefaultDirId throws Error, yet the new id is kept in memory and
    // the registry is left untouched.
    void defaultFolderSetterNeedsAnOpenCabinet()
    {
        test::TestHome home;
        TGlobal g;
        try {
            g.setDefaultDirId(12);
            QFAIL("no cabinet: must fail");
        } catch (const Error &e) {
            // The message text is compared exactly, so changing its wording breaks this test.
            QCOMPARE(e.message(), QStringLiteral("[内部错误] Global.SetDefaultDirID: FDB <> TKADAODatabase"));
        }
        QCOMPARE(g.defaultDirId(), 12);   // kept in memory only
        QVERIFY(!RegistryKey().hasValue(QStringLiteral("Default Folder ID")));

        FakeCabinet cabinet;
        g.setOpenCabinet(&cabinet);
        g.setDefaultDirId(12);   // unchanged: nothing written
        QVERIFY(cabinet.written.isEmpty());
        // A new id goes to the cabinet once and to the registry.
        g.setDefaultDirId(15);
        QCOMPARE(cabinet.written, QList<int>{15});
        QCOMPARE(RegistryKey().integerOr(QStringLiteral("Default Folder ID"), 1), 15);

        cabinet.fail = true;
        // When the cabinet write throws, the Error reaches the caller, but the registry still ends
        // up with the new id.
        QVERIFY_THROWS_EXCEPTION(Error, g.setDefaultDirId(20));
        QCOMPARE(RegistryKey().integerOr(QStringLiteral("Default Folder ID"), 1), 20);
        // g was declared before cabinet, so cabinet is destroyed first; clearing the pointer keeps
        // g from holding a dangling one while the test ends.
        g.setOpenCabinet(nullptr);
    }

    void extensionRule_data()
    {
        // Format codes as the rows show them: 0 text, 1 HTML, 2 MHT, 6 picture; 9 and ".dflt" are
        // the fallback passed to extensionRule.
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("ext");
        // The extension is taken from the last path segment with query and fragment cut off, and
        // is returned in lower case, so b.JPG?x=1 gives ".jpg".
        QTest::newRow("picture with query") << QStringLiteral("http://h.com/a/b.JPG?x=1") << 6 << QStringLiteral(".jpg");
        QTest::newRow("upper case with fragment") << QStringLiteral("http://h.com/INDEX.HTM#top") << 1 << QStringLiteral(".htm");
        QTest::newRow("unknown extension") << QStringLiteral("http://h.com/a/page.asp") << 9 << QStringLiteral(".dflt");
        QTest::newRow("php") << QStringLiteral("http://h.com/x/list.php?id=3") << 9 << QStringLiteral(".dflt");
        QTest::newRow("folder") << QStringLiteral("http://h.com/dir/") << 9 << QStringLiteral(".dflt");
        // A last segment with no extension gives the fallback, even when dots appear in the host,
        // a folder or the query.
        QTest::newRow("host dot") << QStringLiteral("http://www.site.com/dir/page") << 9 << QStringLiteral(".dflt");
        QTest::newRow("dot in query only") << QStringLiteral("http://h/view?f=a.txt") << 9 << QStringLiteral(".dflt");
        QTest::newRow("mht") << QStringLiteral("http://h/a.mht") << 2 << QStringLiteral(".mht");
        QTest::newRow("text") << QStringLiteral("ftp://h/readme.TXT") << 0 << QStringLiteral(".txt");
        // Backslash paths are split like URLs, so in the next row a dot in a folder name does not
        // count.
        QTest::newRow("windows path") << QStringLiteral("C:\\docs\\a.htm") << 1 << QStringLiteral(".htm");
        QTest::newRow("no dot after drive") << QStringLiteral("C:\\my.docs\\readme") << 9 << QStringLiteral(".dflt");
    }
    void extensionRule()
    {
        QFETCH(QString, address);
        QFETCH(int, format);
        QFETCH(QString, ext);
        test::TestHome home;
        TGlobal g;
        // Lists are given in the order text, HTML, MHT, picture; they match without case, as
        // ".HTML" shows, and the picture list's "gif" has no dot.
        g.setExtensionLists({QStringLiteral(".txt")}, {QStringLiteral(".htm"), QStringLiteral(".HTML")},
                            {QStringLiteral(".mht")}, {QStringLiteral(".jpg"), QStringLiteral("gif")});
        const TGlobal::TExtensionResult r = g.extensionRule(address, 9, QStringLiteral(".dflt"));
        QCOMPARE(r.format, format);
        QCOMPARE(r.ext, ext);
    }

    void formatOfExtensionsAndFileNames()
    {
        test::TestHome home;
        TGlobal g;
        QCOMPARE(g.formatOfExtension(QStringLiteral(".htm")), -1);   // lists empty until set
        // An extension in two lists takes the first of picture, MHT, HTML, text.
        g.setExtensionLists({QStringLiteral(".txt"), QStringLiteral(".mht")}, {QStringLiteral(".htm")},
                            {QStringLiteral(".mht")}, {QStringLiteral(".gif")});
        // ".mht" is in both the text and MHT lists and gets MHT, 2; case is ignored.
        QCOMPARE(g.formatOfExtension(QStringLiteral(".MHT")), 2);
        QCOMPARE(g.formatOfExtension(QStringLiteral(".gif")), 6);
        // An empty extension, or one in no list, gives -1.
        QCOMPARE(g.formatOfExtension(QString()), -1);
        QCOMPARE(g.formatOfFileName(QStringLiteral("/home/u/Pic.GIF")), 6);
        // formatOfFileName cuts a query or fragment before taking the extension, and a dot in a
        // folder name is not one.
        QCOMPARE(g.formatOfFileName(QStringLiteral("page.htm?x=1")), 1);
        QCOMPARE(g.formatOfFileName(QStringLiteral("page.htm#a")), 1);
        QCOMPARE(g.formatOfFileName(QStringLiteral("/home/u.v2/notes")), -1);
    }

    void sizeTextAndIdlePage()
    {
        // sizeText is bytes over 1024 with two decimals and a K: 12800 / 1024 = 12.5 gives
        // "12.50K", and 1023 / 1024 ≈ 0.999 rounds up to "1.00K".
        QCOMPARE(TGlobal::sizeText(0), QStringLiteral("0.00K"));
        QCOMPARE(TGlobal::sizeText(12800), QStringLiteral("12.50K"));
        QCOMPARE(TGlobal::sizeText(1023), QStringLiteral("1.00K"));

        test::TestHome home;
        const QString program = home.file(QStringLiteral("program/"));
        // Points the program folder into the test home so the ad folder starts empty.
        Paths::setProgramDir(program);
        TGlobal g;
        // With no ad files idlePage gives about:blank; once two exist, 64 calls must return each
        // of them at least once and nothing else.
        QCOMPARE(g.idlePage(), QStringLiteral("about:blank"));
        writeText(program + QStringLiteral("ad/ad1.mht"), "x");
        writeText(program + QStringLiteral("ad/ad2.mht"), "x");
        QSet<QString> seen;
        for (int i = 0; i < 64; ++i)
            seen.insert(g.idlePage());
        QCOMPARE(seen, QSet<QString>({program + QStringLiteral("ad/ad1.mht"), program + QStringLiteral("ad/ad2.mht")}));
        // Clears the override set above so it does not reach later tests.
        Paths::setProgramDir(QString());
    }

    void proxyPasswordStaysOutOfTheSettingsFile()
    {
        test::TestHome home;
        // An older settings file with the password in clear text: taken over, then moved out.
        writeText(Paths::settingsFile(), "[Download]\nProxyPassword=s3cret!\nProxyUserName=bob\n");
        {
            TGlobal g;
            // A password in the settings file is still read on start.
            QCOMPARE(g.proxyPassword, QStringLiteral("s3cret!"));
            g.save();
        }
        const QByteArray settings = readAll(Paths::settingsFile());
        // After save neither the value nor its key remains in the settings file, while the other
        // proxy keys stay.
        QVERIFY(!settings.contains("s3cret!"));
        QVERIFY(!settings.contains("ProxyPassword"));
        QVERIFY(settings.contains("ProxyUserName=bob"));

        // With no session bus the password goes to proxy.secret in the config folder, readable and
        // writable by its owner only (mode 0600).
        const QString secret = Paths::configDir() + QStringLiteral("proxy.secret");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(secret).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        {
            TGlobal g;
            QCOMPARE(g.proxyPassword, QStringLiteral("s3cret!"));
            g.proxyPassword = QStringLiteral("新密码");
            g.save();
        }
        // A changed password is written over the old one and read back by a new object.
        QCOMPARE(TGlobal().proxyPassword, QStringLiteral("新密码"));
        {
            TGlobal g;
            g.proxyPassword.clear();
            g.save();
        }
        // Clearing the password and saving removes the file, and the password never appears in the
        // debug log.
        QVERIFY(!QFile::exists(secret));
        QVERIFY(!readAll(Paths::debugLogFile()).contains("s3cret!"));

        // A password the user did not touch is not written back, so a store that could not be
        // read at start (here: one filled behind this object's back) keeps what it holds.
        {
            TGlobal g;
            QVERIFY(g.proxyPassword.isEmpty());
            writeText(secret, "from elsewhere");
            g.save();
        }
        QCOMPARE(readAll(secret), QByteArray("from elsewhere"));
    }

    void unreachableSecretServiceFallsBackToTheFile()
    {
        // Without a separate home the Secret Service is tried first; a session bus that cannot
        // be reached must neither hang nor lose the password. The XDG folders point into a
        // temporary folder so that the real configuration folder is never touched.
        test::TestHome home;
        // The three variables are saved here and put back at the end so later tests keep their own
        // home and XDG folders.
        const QByteArray oldHome = qgetenv("KESTRUM_HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qunsetenv("KESTRUM_HOME");
        // Clearing both the variable and the Paths home leaves no separate home, and the XDG
        // folders then decide where the config folder is.
        Paths::setHome(QString());
        qputenv("XDG_CONFIG_HOME", home.file(QStringLiteral("xdg-config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.file(QStringLiteral("xdg-data")).toUtf8());
        QVERIFY(Paths::configDir().startsWith(home.path()));

        // First a bus address with nothing behind it, then a bus that takes the connection
        // and never answers.
        const QByteArray silentBus = QFile::encodeName(home.file(QStringLiteral("silent-bus")));
        // A Unix socket that is bound and listening but never accepted: a client's connect
        // succeeds through the backlog and then no reply ever comes.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // address is zero-filled, so a path shorter than sun_path keeps its terminating zero after
        // the copy.
        QVERIFY(size_t(silentBus.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, silentBus.constData(), size_t(silentBus.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        QCOMPARE(::listen(listener, 8), 0);

        const QByteArray buses[] = {"unix:path=" + home.file(QStringLiteral("no-bus")).toUtf8(),
                                    "unix:path=" + silentBus};
        for (const QByteArray &bus : buses) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
            QElapsedTimer timer;
            timer.start();
            {
                TGlobal g;
                // The bus address is used as the password so each run stores a value distinct from
                // the other.
                g.proxyPassword = QString::fromUtf8(bus);
                g.save();
            }
            QCOMPARE(TGlobal().proxyPassword, QString::fromUtf8(bus));
            // The save and the reload together must finish inside 30 seconds for either bus, and
            // the password must land in proxy.secret.
            QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(QFile::exists(Paths::configDir() + QStringLiteral("proxy.secret")));
        }
        ::close(listener);

        // The session bus variable goes back to unset, as initTestCase left it, and the Paths home
        // points to the test home again before the TestHome is destroyed.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("KESTRUM_HOME", oldHome);
        Paths::setHome(home.path());
    }
};

QTEST_GUILESS_MAIN(TestCoreGlobal)
#include "tst_core_global.moc"
