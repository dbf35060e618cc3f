// kestrum-cli autodown against the loopback server: one run captures the new documents with their
// pictures; the next run finds them in their folders and queues nothing.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

class TestAutodownCli : public QObject
{
    Q_OBJECT

    // The server answers while the test waits, so the binary runs beside this event loop.
    static QJsonObject cli(const TestHome &home, const QStringList &args, int *status)
    {
        // Runs kestrum-cli with --home set to the test's home, so it creates and reads
        // data/default.cbt there. The call blocks for up to 60 seconds; on timeout it returns an
        // empty object and leaves *status unchanged.
        QProcess p;
        p.start(binary(QStringLiteral("kestrum-cli")), QStringList{QStringLiteral("--home"), home.path()} + args);
        if (!p.waitForFinished(60000))
            return {};
        *status = p.exitCode();
        const QByteArray err = p.readAllStandardError();
        // Anything the binary wrote to standard error goes into the test log, to help explain a
        // failure.
        if (!err.isEmpty())
            qInfo("%s", err.constData());
        // Output that is not a JSON object parses to an empty object, so every value read from it
        // is zero or empty.
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

private Q_SLOTS:
    void runCapturesNewDocumentsOnce()
    {
        TestHome home;
        HttpTestServer server;
        server.addPage(QStringLiteral("/index.htm"),
                       "<a href=\"/n/1.htm\">First</a> <a href=\"/n/2.htm\">Second</a> <a href=\"/about.htm\">About</a>");
        server.addPage(QStringLiteral("/n/1.htm"), "<html><img src=\"/logo.gif\">one</html>");
        server.addPage(QStringLiteral("/n/2.htm"), "<html><img src=\"/logo.gif\">two</html>");
        server.addPage(QStringLiteral("/logo.gif"), "GIF89a", "image/gif");
        // This directory page answers with status 500 and is the one page the run is expected to
        // fail on.
        server.addPage(QStringLiteral("/gone/"), "no", "text/html", 500);

        int status = -1;
        cli(home, {QStringLiteral("autodown-catalog")}, &status);   // creates the default cabinet
        QCOMPARE(status, 0);
        {
            Connection db;
            db.open(home.file(QStringLiteral("data/default.cbt")));
            // ?1 is the directory page, ?2 is the filter its document links must match, and ?3 is
            // the folder the documents go to.
            Statement add(db, QStringLiteral("INSERT INTO TAutoDownCmd (FDirPage, FDocPage, FDirID) VALUES (?1, ?2, ?3)"));
            add.bindAll(server.url(QStringLiteral("/gone/")), QStringLiteral("/n/"), 4).exec();
            // Resetting lets the same statement be bound and run again for the second row.
            add.reset();
            // The filter matches /n/1.htm and /n/2.htm but not /about.htm, so two documents are
            // expected in folder 2.
            add.bindAll(server.url(QStringLiteral("/index.htm")), QStringLiteral("/n/\\d+\\.htm$"), 2).exec();
        }

        QJsonObject r = cli(home, {QStringLiteral("--json"), QStringLiteral("autodown")}, &status);
        QCOMPARE(status, 1);   // the broken page is reported, the other one still captured
        QCOMPARE(r.value(QStringLiteral("pages")).toInt(), 1);
        QCOMPARE(r.value(QStringLiteral("pagesFailed")).toArray().size(), 1);
        const QJsonArray captured = r.value(QStringLiteral("captured")).toArray();
        QCOMPARE(captured.size(), 2);
        QCOMPARE(captured.at(0).toObject().value(QStringLiteral("folder")).toInt(), 2);
        QCOMPARE(server.hits(QStringLiteral("/logo.gif")), 1);   // the second page reuses it

        {
            Connection db;
            db.open(home.file(QStringLiteral("data/default.cbt")));
            // Document names come from the link texts; the inner ORDER BY fixes group_concat's
            // order, giving "First,Second".
            Statement st(db, QStringLiteral("SELECT group_concat(FDocName, ',') FROM (SELECT FDocName FROM TDoc WHERE FDirID=2 ORDER BY FDocName)"));
            QVERIFY(st.step());
            QCOMPARE(st.textValue(0), QStringLiteral("First,Second"));
            Statement links(db, QStringLiteral("SELECT count(*) FROM TDep"));
            QVERIFY(links.step());
            QCOMPARE(links.intValue(0), 2);
        }

        // The second run finds both documents already in folder 2: it skips them, captures nothing
        // and never fetches /n/1.htm again.
        r = cli(home, {QStringLiteral("--json"), QStringLiteral("autodown")}, &status);
        QCOMPARE(r.value(QStringLiteral("skipped")).toInt(), 2);
        QCOMPARE(r.value(QStringLiteral("captured")).toArray().size(), 0);
        QCOMPARE(server.hits(QStringLiteral("/n/1.htm")), 1);
    }
};

QTEST_GUILESS_MAIN(TestAutodownCli)
#include "tst_autodown_cli.moc"
