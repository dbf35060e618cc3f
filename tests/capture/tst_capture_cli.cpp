// kestrum-cli's capture engine commands, run as a user runs them.
#include "HttpTestServer.h"
#include "TestHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace kestrum;

namespace {

struct Result
{
    int status = -1;
    QString out;
    QString err;
};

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

        const QString bad = writeFile(home, QStringLiteral("bad.xml"), "<HtmlParseCmd><Row");
        const Result e = cli(home, {QStringLiteral("parse"), QStringLiteral("--commands"), bad, QStringLiteral("http://h.example/"), page});
        QCOMPARE(e.status, 1);
        QVERIFY2(e.err.contains(QLatin1String("bad.xml")), qPrintable(e.err));
    }

    void listsLinksAndResolvesFragments()
    {
        test::TestHome home;
        const QString page = writeFile(home, QStringLiteral("dir.htm"), "<a href=\"/n/1.htm\">One</a><a href=\"2.htm\">T\two</a>");
        Result r = cli(home, {QStringLiteral("links"), QStringLiteral("http://h.example/news/"), page});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("http://h.example/n/1.htm\tOne\nhttp://h.example/news/2.htm\tT wo\n"));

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
        QTest::newRow("match") << QStringList{QStringLiteral("match"), QStringLiteral("NEWS"), QStringLiteral("http://h/news/1")} << 0 << QStringLiteral("match\n");
        QTest::newRow("no match") << QStringList{QStringLiteral("match"), QStringLiteral("^ftp"), QStringLiteral("http://h/")} << 0 << QStringLiteral("no match\n");
        QTest::newRow("bad filter") << QStringList{QStringLiteral("match"), QStringLiteral("("), QStringLiteral("http://h/")} << 1 << QString();
        QTest::newRow("expand") << QStringList{QStringLiteral("expand"), QStringLiteral("--date"), QStringLiteral("2004-03-05"), QStringLiteral("/%YYYY%-%MM%-%D%/")}
                                << 0 << QStringLiteral("/2004-03-5/\n");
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
};

QTEST_GUILESS_MAIN(TestCaptureCli)
#include "tst_capture_cli.moc"
