// kestrum-cli run as a user runs it: the built binary, its output and exit status.
#include "TestHome.h"

#include <QProcess>
#include <QtTest>

class TestCliBasics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs extra arguments with the exit status the binary must return (0 for help and
    // version, 2 for bad input) and a text that must appear in its output.
    void answersHelpVersionAndBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Usage: kestrum-cli");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("kestrum-cli 1.0.0.0");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2 << QStringLiteral("unknown command");
        QTest::newRow("option without value") << QStringList{QStringLiteral("--home")} << 2 << QStringLiteral("incomplete option");
    }
    void answersHelpVersionAndBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, expected);
        kestrum::test::TestHome home;
        QProcess p;
        // The temporary home is always passed first, so in the last row the arguments end with a
        // second "--home" that has no value.
        p.start(kestrum::test::binary(QStringLiteral("kestrum-cli")), QStringList{QStringLiteral("--home"), home.path()} + args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), status);
        // Both streams are joined before the search, so a row passes whichever stream the binary
        // writes to; on failure the joined text is printed.
        const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(all.contains(expected), qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(TestCliBasics)
#include "tst_cli_basics.moc"
