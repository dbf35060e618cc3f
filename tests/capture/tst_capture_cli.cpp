// kestrum-cli's capture engine commands, run as a user runs them.
#include "HttpTestServer.h"
#include "TestHome.h"

#include "store/Connection.h"
#include "store/Statement.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace kestrum;

namespace {

// status keeps -1 when cli returns the default Result because the process did not end in time.
struct Result
{
    int status = -1;
    QString out;
    QString err;
};

// Each call points kestrum-cli at the test home with --home, so data and settings stay in that
// directory. On a timeout the empty default Result comes back, and the comparisons fail instead of
// blocking.
Result cli(const test::TestHome &home, const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(test::binary(QStringLiteral("kestrum-cli")), QStringList{QStringLiteral("--home"), home.path()} + args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString writeFile(const test::TestHome &home, const QString &name, const QByteArray &bytes)
{
    // The path is returned even if the open failed. The CLI then meets a missing or empty file,
    // and the test's checks catch that.
    QFile f(home.file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

} // namespace

class TestCaptureCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Expected rewrite: the picture and the frame are pointed into temp.files\, the link becomes
    // absolute against the given base, and target _blank turns into _self. The two resources are
    // a.gif and then left.htm, typed html.
    void parsePrintsResultHtmlAndResources()
    {
        test::TestHome home;
        const QString page = writeFile(home, QStringLiteral("p.htm"),
                                       "<img src=\"a.gif\"><frame src=\"left.htm\"><a href=\"n.htm\" target=\"_blank\">n</a>");
        const Result r = cli(home, {QStringLiteral("parse"), QStringLiteral("http://h.example/d/index.htm"), page});
        QCOMPARE(r.status, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("code")).toInt(-1), 0);
        QCOMPARE(o.value(QStringLiteral("html")).toString(),
                 QStringLiteral("<img src=\"temp.files\\a.gif\"><frame src=\"temp.files\\left.htm\">"
                                "<a href=\"http://h.example/d/n.htm\" target=\"_self\">n</a>"));
        const QJsonArray res = o.value(QStringLiteral("resources")).toArray();
        QCOMPARE(res.size(), 2);
        QCOMPARE(res[1].toObject().value(QStringLiteral("address")).toString(), QStringLiteral("http://h.example/d/left.htm"));
        QCOMPARE(res[1].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("html"));

        // A commands file cut off mid-element makes parse exit with 1 and name the file on stderr.
        const QString bad = writeFile(home, QStringLiteral("bad.xml"), "<HtmlParseCmd><Row");
        const Result e = cli(home, {QStringLiteral("parse"), QStringLiteral("--commands"), bad, QStringLiteral("http://h.example/"), page});
        QCOMPARE(e.status, 1);
        QVERIFY2(e.err.contains(QLatin1String("bad.xml")), qPrintable(e.err));
    }

    void listsLinksAndResolvesFragments()
    {
        test::TestHome home;
        // The tab inside "T\two" must come out as a space. Otherwise it would split the
        // tab-separated address and title that links prints one per line.
        const QString page = writeFile(home, QStringLiteral("dir.htm"), "<a href=\"/n/1.htm\">One</a><a href=\"2.htm\">T\two</a>");
        Result r = cli(home, {QStringLiteral("links"), QStringLiteral("http://h.example/news/"), page});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("http://h.example/n/1.htm\tOne\nhttp://h.example/news/2.htm\tT wo\n"));

        // A fragment with a SourceURL header and StartFragment/EndFragment markers. Its relative
        // link resolves against SourceURL, so c.htm becomes /a/c.htm, and --json prints an array
        // of address and title objects.
        const QString frag = writeFile(home, QStringLiteral("frag.html"),
                                       "SourceURL:http://h.example/a/b.htm\r\n<!--StartFragment--><a href=\"c.htm\">标题</a><!--EndFragment-->");
        r = cli(home, {QStringLiteral("--json"), QStringLiteral("resolve"), frag});
        QCOMPARE(r.status, 0);
        const QJsonArray links = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("标题"));
        QCOMPARE(links[0].toObject().value(QStringLiteral("address")).toString(), QStringLiteral("http://h.example/a/c.htm"));
    }

    void matchesAndExpands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        // "NEWS" matching /news/ shows that the filter ignores case.
        QTest::newRow("match") << QStringList{QStringLiteral("match"), QStringLiteral("NEWS"), QStringLiteral("http://h/news/1")} << 0 << QStringLiteral("match\n");
        QTest::newRow("no match") << QStringList{QStringLiteral("match"), QStringLiteral("^ftp"), QStringLiteral("http://h/")} << 0 << QStringLiteral("no match\n");
        // An invalid pattern exits with 1 and prints nothing on stdout, unlike a plain non-match,
        // which exits 0.
        QTest::newRow("bad filter") << QStringList{QStringLiteral("match"), QStringLiteral("("), QStringLiteral("http://h/")} << 1 << QString();
        // For 2004-03-05, %MM% gives the padded 03 while %D% gives the day unpadded, 5.
        QTest::newRow("expand") << QStringList{QStringLiteral("expand"), QStringLiteral("--date"), QStringLiteral("2004-03-05"), QStringLiteral("/%YYYY%-%MM%-%D%/")}
                                << 0 << QStringLiteral("/2004-03-5/\n");
        // links given a single argument is a usage error and exits with 2.
        QTest::newRow("usage") << QStringList{QStringLiteral("links"), QStringLiteral("x")} << 2 << QString();
    }
    void matchesAndExpands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        test::TestHome home;
        const Result r = cli(home, args);
        QCOMPARE(r.status, status);
        QCOMPARE(r.out, out);
    }

    void capturesIntoAFreshCabinet()
    {
        test::TestHome home;
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/news/index.htm"),
                       "<html><body><img src=\"a.gif\"><img src=\"b.png\"><iframe src=\"f.asp?id=2\"></iframe></body></html>");
        server.addPage(QStringLiteral("/news/a.gif"), "GIF89a", "image/gif");
        server.addPage(QStringLiteral("/news/b.png"), "\x89PNG", "image/png");
        server.addPage(QStringLiteral("/news/f.asp"), "<img src=\"c.gif\">");
        server.addPage(QStringLiteral("/news/c.gif"), "GIF89a-c", "image/gif");
        // stdout carries only the new document id, which the later checks read back from the
        // cabinet.
        Result r = cli(home, {QStringLiteral("capture"), QStringLiteral("--title"), QStringLiteral("新闻"),
                              server.url(QStringLiteral("/news/index.htm"))});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const int doc = r.out.trimmed().toInt();
        QVERIFY(doc > 0);

        // A missing page fails the run; the good one is still stored.
        r = cli(home, {QStringLiteral("--json"), QStringLiteral("capture"), QStringLiteral("--no-resources"),
                       server.url(QStringLiteral("/missing.htm")), server.url(QStringLiteral("/news/f.asp"))});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(server.url(QStringLiteral("/missing.htm"))));
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 1);

        // reload keeps the document id and prints it again.
        r = cli(home, {QStringLiteral("reload"), QString::number(doc)});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.trimmed().toInt(), doc);
        // A mailto: address cannot be captured and the command exits with 1.
        QCOMPARE(cli(home, {QStringLiteral("capture"), QStringLiteral("mailto:x@y.example")}).status, 1);

        Connection db;
        // The cabinet file is opened directly so the stored title, source address and dependency
        // names can be checked.
        db.open(home.file(QStringLiteral("data/default.cbt")));
        Statement st(db, QStringLiteral("SELECT FDocName, FFrom FROM TDoc WHERE FDocID = ?1"));
        st.bind(1, doc);
        QVERIFY(st.step());
        QCOMPARE(st.textValue(0), QStringLiteral("新闻"));
        QCOMPARE(st.textValue(1), server.url(QStringLiteral("/news/index.htm")));
        Statement deps(db, QStringLiteral("SELECT FResName FROM TDep WHERE FDocID = ?1 ORDER BY FResName"));
        deps.bind(1, doc);
        QStringList names;
        while (deps.step())
            names << deps.textValue(0);
        QCOMPARE(names, QStringList({QStringLiteral("temp.files\\a.gif"), QStringLiteral("temp.files\\b.png"),
                                     QStringLiteral("temp.files\\f.asp_id=2.files\\c.gif"),
                                     QStringLiteral("temp.files\\f.asp_id=2.htm")}));
    }

    // Without --title each document is named by its page's title (the default name when it has
    // none); --jobs paces this run only and leaves the settings alone.
    void titlesComeFromThePagesAndJobsPaceOneRun()
    {
        test::TestHome home;
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/a.htm"), "<html><head><title>第一页 &amp; more</title></head><p>a");
        server.addPage(QStringLiteral("/b.htm"), "<p>no title");
        const Result r = cli(home, {QStringLiteral("capture"), QStringLiteral("--jobs"), QStringLiteral("2"),
                                    server.url(QStringLiteral("/a.htm")), server.url(QStringLiteral("/b.htm"))});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        Connection db;
        db.open(home.file(QStringLiteral("data/default.cbt")));
        Statement st(db, QStringLiteral("SELECT FFrom, FDocName FROM TDoc ORDER BY FFrom"));
        QVERIFY(st.step());
        // The title comes from <title> with &amp; decoded. The page without a title gets the
        // default name with its fixed prefix.
        QCOMPARE(st.textValue(1), QStringLiteral("第一页 & more"));
        QVERIFY(st.step());
        QVERIFY(st.textValue(1).startsWith(QStringLiteral("新文档 ")));
        QFile ini(home.file(QStringLiteral("Kestrum.ini")));
        // This passes when the settings file is absent or lacks TaskAmount=2, so --jobs changed
        // nothing lasting. --jobs 0 is rejected with 1.
        QVERIFY(!ini.open(QIODevice::ReadOnly) || !ini.readAll().contains("TaskAmount=2"));
        QCOMPARE(cli(home, {QStringLiteral("capture"), QStringLiteral("--jobs"), QStringLiteral("0"),
                            server.url(QStringLiteral("/a.htm"))}).status, 1);
    }

    // A page stored without one of its pictures is listed, the picture named, and the run fails.
    void incompleteCaptureIsListedAndFails()
    {
        test::TestHome home;
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<img src=\"a.gif\"><img src=\"gone.gif\">");
        server.addPage(QStringLiteral("/a.gif"), "GIF89a", "image/gif");
        const Result r = cli(home, {QStringLiteral("capture"), server.url(QStringLiteral("/p.htm"))});
        // The capture exits with 1 although the document was stored and its id printed. stderr
        // names the page with its count of missing resources and the missing picture itself.
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.trimmed().toInt() > 0);
        QVERIFY2(r.err.contains(QStringLiteral("Capture incomplete: %1 (1 resources missing)").arg(server.url(QStringLiteral("/p.htm")))),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("missing: ") + server.url(QStringLiteral("/gone.gif"))), qPrintable(r.err));
    }

    // --rendered stores the page as its scripts left it, and a reload keeps that way unless
    // told otherwise.
    void renderedCaptureAndItsReload()
    {
        // The rendered capture needs the separate render helper, and the test is skipped where
        // that helper was not built.
        if (!QFile::exists(test::binary(QStringLiteral("kestrum-render"))))
            QSKIP("kestrum-render is not built here (no Qt WebEngine)");
        test::TestHome home;
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/s.htm"), "<p id=p>as sent</p><script>document.getElementById('p').textContent='as shown'</script>");
        Result r = cli(home, {QStringLiteral("capture"), QStringLiteral("--rendered"), server.url(QStringLiteral("/s.htm"))});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString doc = r.out.trimmed();
        auto content = [&] {
            Connection db;
            db.open(home.file(QStringLiteral("data/default.cbt")));
            Statement st(db, QStringLiteral("SELECT FContent FROM TDoc WHERE FDocID = ?1"));
            st.bind(1, doc.toInt());
            return st.step() ? st.textValue(0) : QString();
        };
        QVERIFY(content().contains(QLatin1String(">as shown<")));
        // A plain reload keeps the rendered form. --no-rendered stores the page as sent, and
        // giving both flags together is a usage error, exit 2.
        QCOMPARE(cli(home, {QStringLiteral("reload"), doc}).status, 0);
        QVERIFY(content().contains(QLatin1String(">as shown<")));
        QCOMPARE(cli(home, {QStringLiteral("reload"), doc, QStringLiteral("--no-rendered")}).status, 0);
        QVERIFY(content().contains(QLatin1String(">as sent<")));
        QCOMPARE(cli(home, {QStringLiteral("reload"), doc, QStringLiteral("--rendered"), QStringLiteral("--no-rendered")}).status, 2);
    }
};

QTEST_GUILESS_MAIN(TestCaptureCli)
#include "tst_capture_cli.moc"
