// kestrum-cli's search commands on a fresh cabinet, run as a user runs them.
#include "SearchFixture.h"

#include <QProcess>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Outcome of one run of the command-line program. When the run does not finish in time, the
// defaults stay: status -1 and both texts empty. Any later comparison of the status with 0, 1 or 2
// then fails.
struct CliResult
{
    int status = -1;
    QString out;
    QString err;
};

// Runs kestrum-cli with --home and --cabinet placed before the caller's arguments, so every
// command reads this test's home and cabinet. Both output streams are decoded as UTF-8 so that
// titles compare as text.
CliResult cli(const TestHome &home, const QString &cabinet, const QStringList &args)
{
    QProcess p;
    p.start(binary(QStringLiteral("kestrum-cli")),
            QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--cabinet"), cabinet} + args);
    // Waits at most 30 seconds. A run that hangs comes back as a default CliResult instead of
    // stalling the test.
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestSearchCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsSavesRerunsExportsAndImports()
    {
        TestHome home;
        const QString cabinet = home.file(QStringLiteral("data/test.cbt"));
        {
            Connection c;
            openFixtureCabinet(home, c);
            addDoc(c, {.id = 1, .title = QStringLiteral("Apple pie"), .content = "recipe"});
            // Document 2 is the only one with format 2 and folder 12. The --type and --folders
            // search below depends on that.
            addDoc(c, {.id = 2, .title = QStringLiteral("Apple tree"), .content = "garden", .format = 2, .folder = 12});
            addDoc(c, {.id = 3, .title = QStringLiteral("Pear"), .content = "an apple inside", .format = 0});
        }
        // "apple" is found in the titles of 1 and 2 and in the content of 3. Excluding "tree"
        // drops 2. Each result prints as id, tab, title, one per line.
        CliResult r = cli(home, cabinet, {QStringLiteral("search"), QStringLiteral("--words"), QStringLiteral("apple"),
                                          QStringLiteral("--exclude"), QStringLiteral("tree")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("1\tApple pie\n3\tPear\n"));
        // With --standard the expected output leaves out document 3, whose only "apple" is in its
        // content.
        r = cli(home, cabinet, {QStringLiteral("search"), QStringLiteral("--standard"), QStringLiteral("--words"), QStringLiteral("apple")});
        QCOMPARE(r.out, QStringLiteral("1\tApple pie\n2\tApple tree\n"));
        r = cli(home, cabinet, {QStringLiteral("search"), QStringLiteral("--words"), QStringLiteral("apple"),
                                QStringLiteral("--type"), QStringLiteral("other"), QStringLiteral("--folders"), QStringLiteral("12")});
        QCOMPARE(r.out, QStringLiteral("2\tApple tree\n"));

        // Limiting the words to the content field leaves only document 3, the one document whose
        // content holds "apple".
        r = cli(home, cabinet, {QStringLiteral("search"), QStringLiteral("--words"), QStringLiteral("apple"),
                                QStringLiteral("--fields"), QStringLiteral("content")});
        QCOMPARE(r.out, QStringLiteral("3\tPear\n"));
        // search-save stores the last search run on this cabinet, even though it ran in an earlier
        // process, and prints the new id. The "nothing to save" row below shows that a fresh
        // cabinet has no such search.
        r = cli(home, cabinet, {QStringLiteral("search-save"), QStringLiteral("in content")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("2\n"));

        {
            Connection c;
            c.open(cabinet);
            // Document 4 is added after the save, and its content holds the word in capitals.
            // Re-running search 2 must find it, so a saved search keeps its criteria and the match
            // ignores letter case.
            addDoc(c, {.id = 4, .title = QStringLiteral("x"), .content = "APPLE sauce"});
        }
        r = cli(home, cabinet, {QStringLiteral("search-run"), QStringLiteral("2")});
        QCOMPARE(r.out, QStringLiteral("3\tPear\n4\tx\n"));
        // --within 2 limits the search to the stored result of search 2, which the re-run just
        // above made 3 and 4.
        r = cli(home, cabinet, {QStringLiteral("search"), QStringLiteral("--words"), QStringLiteral("sauce"),
                                QStringLiteral("--within"), QStringLiteral("2")});
        QCOMPARE(r.out, QStringLiteral("4\tx\n"));
        QCOMPARE(cli(home, cabinet, {QStringLiteral("search-save"), QStringLiteral("sauce")}).out, QStringLiteral("3\n"));
        QCOMPARE(cli(home, cabinet, {QStringLiteral("search-rename"), QStringLiteral("3"), QStringLiteral("it's sauce")}).status, 0);
        // Search 3 is listed indented under 2 because it was made within 2. The apostrophe in its
        // new name comes back as typed.
        QCOMPARE(cli(home, cabinet, {QStringLiteral("searches")}).out, QStringLiteral("2\tin content\n  3\tit's sauce\n"));

        const QString file = home.file(QStringLiteral("sauce.iss"));
        QCOMPARE(cli(home, cabinet, {QStringLiteral("search-export"), QStringLiteral("3"), file}).status, 0);
        // Importing the exported file creates a new search with its own id, 4.
        QCOMPARE(cli(home, cabinet, {QStringLiteral("search-import"), file}).out, QStringLiteral("4\n"));
        // Deleting search 2 also deletes its child 3. Both ids are printed, the child first.
        QCOMPARE(cli(home, cabinet, {QStringLiteral("search-delete"), QStringLiteral("2")}).out, QStringLiteral("3\n2\n"));
        // The imported copy stays, at the top level with no indent: it is not tied to the deleted
        // parent.
        QCOMPARE(cli(home, cabinet, {QStringLiteral("searches")}).out, QStringLiteral("4\tit's sauce\n"));
        QCOMPARE(cli(home, cabinet, {QStringLiteral("search-run"), QStringLiteral("4")}).out, QStringLiteral("4\tx\n"));
    }

    // Each row gives the arguments, the expected exit status and a piece of the error text.
    // Rejected options and arguments exit with 2; failures found while running exit with 1.
    void refusesBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("search"), QStringLiteral("--colour")} << 2 << QStringLiteral("unknown search option");
        QTest::newRow("bad range") << QStringList{QStringLiteral("search"), QStringLiteral("--created"), QStringLiteral("soon")} << 2 << QStringLiteral("bad date range");
        QTest::newRow("no such search") << QStringList{QStringLiteral("search-run"), QStringLiteral("9")} << 1 << QStringLiteral("no saved search 9");
        QTest::newRow("nothing to save") << QStringList{QStringLiteral("search-save"), QStringLiteral("x")} << 1 << QStringLiteral("run one first");
        QTest::newRow("missing file") << QStringList{QStringLiteral("search-import"), QStringLiteral("/nonexistent/x.iss")} << 1 << QStringLiteral("Cannot open");
    }
    void refusesBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Each row gets its own home and an empty cabinet, so "nothing to save" really has no
        // earlier run.
        TestHome home;
        {
            Connection c;
            openFixtureCabinet(home, c);
        }
        const CliResult r = cli(home, home.file(QStringLiteral("data/test.cbt")), args);
        QCOMPARE(r.status, status);
        // The message need only appear somewhere in standard error. On failure the whole error
        // text is printed.
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestSearchCli)
#include "tst_search_cli.moc"
