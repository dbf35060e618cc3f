// The file plumbing under everything else: paths, the ini reader, the registry file, the log.
#include "TestHome.h"
#include "core/DebugLog.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

using namespace kestrum;

// Every test that touches the disk builds a TestHome first; the checks below require that, while
// it lives, Paths resolves each writable file and folder inside it.
class TestCoreFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void homeHoldsEveryWritableFile()
    {
        test::TestHome home;
        for (const QString &p : {Paths::settingsFile(), Paths::registryFile(), Paths::debugLogFile(),
                                 Paths::dataDir(), Paths::tempDir(), Paths::historyFile()})
            QVERIFY2(p.startsWith(home.path()), qPrintable(p));
        QCOMPARE(Paths::dataDir(), home.file(QStringLiteral("data/")));
        QCOMPARE(Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml")),
                 test::programDir() + QStringLiteral("xml/HtmlParseCmd.xml"));
    }

    void iniReadsCaseInsensitiveInFileOrder()
    {
        // The text holds a line before any section, a value that is not a number and lines without
        // a key, to show what each reader keeps.
        const IniFile ini = IniFile::parse(QStringLiteral(
            "junk before any section\n[Download]\nTimeout = 90\nTaskAmount=abc\n"
            "[frmMain_lstDoc]\nc1=标题\nplain line\nc0 = 名称 = x\n"));
        // Section and key names match whatever their case, and spaces around "=" are dropped, so
        // "Timeout = 90" reads as 90.
        QCOMPARE(ini.intValue(QStringLiteral("download"), QStringLiteral("TIMEOUT"), 180), 90);
        // A value that is not a number gives the caller's default, just as a missing key does.
        QCOMPARE(ini.intValue(QStringLiteral("Download"), QStringLiteral("TaskAmount"), 4), 4);
        QCOMPARE(ini.intValue(QStringLiteral("Download"), QStringLiteral("Missing"), 7), 7);
        // lines() keeps every line of a section in file order, with or without a key; only the
        // spaces around the first "=" go, so later ones stay in the value.
        QCOMPARE(ini.lines(QStringLiteral("frmMain_lstDoc")),
                 QStringList({QStringLiteral("c1=标题"), QStringLiteral("plain line"),
                              QStringLiteral("c0=名称 = x")}));
    }

    void iniRoundTripsThroughDisk()
    {
        test::TestHome home;
        IniFile ini;
        ini.setValue(QStringLiteral("User"), QStringLiteral("Name"), QStringLiteral("张三"));
        ini.setInt(QStringLiteral("Download"), QStringLiteral("Timeout"), 5);
        // Keys match without case, so this replaces the earlier Name; the line break in the value
        // is read back as a space.
        ini.setValue(QStringLiteral("User"), QStringLiteral("name"), QStringLiteral("two\nlines"));
        QVERIFY(ini.save(home.file(QStringLiteral("a/b.ini"))));
        const IniFile back = IniFile::load(home.file(QStringLiteral("a/b.ini")));
        QCOMPARE(back.value(QStringLiteral("User"), QStringLiteral("Name")), QStringLiteral("two lines"));
        QCOMPARE(back.intValue(QStringLiteral("Download"), QStringLiteral("Timeout"), 0), 5);
        QVERIFY(IniFile::load(home.file(QStringLiteral("missing.ini"))).sections().isEmpty());
    }

    void legacyFilesReadAsGb18030()
    {
        QStringEncoder gb("GB18030");
        QVERIFY(gb.isValid());
        const QByteArray bytes = gb.encode(QStringLiteral("[String]\nAppTitle=收藏夹\n"));
        // The bytes must not be valid UTF-8, so the check below can only pass if decodeLegacyText
        // reads them as GB18030.
        QVERIFY(!isValidUtf8(bytes));
        const IniFile ini = IniFile::parse(decodeLegacyText(bytes));
        QCOMPARE(ini.value(QStringLiteral("String"), QStringLiteral("AppTitle")), QStringLiteral("收藏夹"));
        QCOMPARE(decodeLegacyText(QByteArray("\xEF\xBB\xBFok")), QStringLiteral("ok"));
    }

    void registryValuesLiveInTheirKeySection()
    {
        test::TestHome home;
        RegistryKey user;
        QCOMPARE(user.integerOr(QStringLiteral("Default Folder ID"), 1), 1);
        user.setInteger(QStringLiteral("Default Folder ID"), 12);
        user.setText(QStringLiteral("Current Cabinet"), QStringLiteral("/tmp/x.cbt"));
        RegistryKey machine(RegistryKey::LocalMachine);
        machine.setText(QStringLiteral("App Path"), QStringLiteral("/opt/kestrum/"));
        // A fresh key object sees the value the first one set, and the file loaded below already
        // holds both keys' values.
        QCOMPARE(RegistryKey().integerOr(QStringLiteral("Default Folder ID"), 1), 12);
        // Each key is its own section, so a name set under the current user is not visible from
        // the machine key.
        QCOMPARE(machine.textOr(QStringLiteral("Current Cabinet"), QStringLiteral("none")), QStringLiteral("none"));
        const IniFile raw = IniFile::load(Paths::registryFile());
        // The section name is the full key path, current user or local machine, in the Windows
        // registry's form.
        QCOMPARE(raw.value(QStringLiteral("HKEY_CURRENT_USER\\Software\\Brannoch\\Kestrum"),
                           QStringLiteral("Current Cabinet")), QStringLiteral("/tmp/x.cbt"));
        QCOMPARE(raw.value(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Brannoch\\Kestrum"),
                           QStringLiteral("App Path")), QStringLiteral("/opt/kestrum/"));
    }

    void debugLogWritesHeaderAndLines()
    {
        test::TestHome home;
        DebugLog::writeHeader();
        DebugLog::writeLine(QStringLiteral("StroreRes[TRes] Error: ResID=5"));
        QFile f(Paths::debugLogFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // writeHeader starts with an empty line and then a dashed banner with the date and time;
        // each writeLine line starts with a timestamp and a colon.
        QCOMPARE(lines.value(0), QString());
        QVERIFY(QRegularExpression(QStringLiteral(
            "^<------------- Debug \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ----------------->$"))
                    .match(lines.value(1)).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: StroreRes\\[TRes\\] Error: ResID=5$"))
                    .match(lines.value(2)).hasMatch());
    }

    // Names from cabinets and pages reach the log: none may break a line or carry a control code.
    void debugLogEscapesLineBreaksAndControls()
    {
        test::TestHome home;
        // The message carries a newline, a carriage return, an escape sequence, U+0085 and U+2028,
        // each able to start or fake a new line or recolour a terminal.
        DebugLog::writeLine(QStringLiteral("ResName=a\nFAKE: b\r\x1b[31mc\u0085d\u2028e 新闻"));
        QFile f(Paths::debugLogFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        QVERIFY2(text.endsWith(QStringLiteral("ResName=a\\x0aFAKE: b\\x0d\\x1b[31mc\\x85d\\u2028e 新闻\n")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestCoreFiles)
#include "tst_core_files.moc"
