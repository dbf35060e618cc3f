// The command file and the saved choice of classes.
#include "../store/CabinetFixture.h"
#include "autodown/AutoDownCmd.h"
#include "autodown/AutoDownConfig.h"
#include "core/Error.h"

#include <QStringEncoder>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// The catalogue covers a page whose filter comes before its address, a page with no filter, a
// class nested inside a class, an unknown element and a class with no pages. It also has a second
// site whose classes share News's first page, once exactly and once in upper case.
const QByteArray kCatalogue(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<AutoDownCmd>\n"
    " <WebSite><WebSiteName>Site A</WebSiteName>\n"
    "  <Class><ClassName>News</ClassName>\n"
    "   <DirPage><DirPageUrl>http://a/news/</DirPageUrl><DocPageFilter>/n/</DocPageFilter></DirPage>\n"
    "   <DirPage><DocPageFilter>only filter</DocPageFilter><DirPageUrl>http://a/news/2</DirPageUrl></DirPage>\n"
    "   <DirPage><DirPageUrl>http://a/news/3</DirPageUrl></DirPage>\n"
    "   <Class><ClassName>Inner</ClassName>\n"
    "    <DirPage><DirPageUrl>http://a/inner/</DirPageUrl><DocPageFilter>i</DocPageFilter></DirPage>\n"
    "   </Class>\n"
    "   <Unknown>ignored</Unknown>\n"
    "  </Class>\n"
    "  <Class><ClassName>Group only</ClassName></Class>\n"
    " </WebSite>\n"
    " <WebSite><WebSiteName>站点 B</WebSiteName>\n"
    "  <Class><ClassName>Same first page</ClassName>\n"
    "   <DirPage><DirPageUrl>http://a/news/</DirPageUrl><DocPageFilter>x</DocPageFilter></DirPage>\n"
    "  </Class>\n"
    "  <Class><ClassName>Case</ClassName>\n"
    "   <DirPage><DirPageUrl>HTTP://A/NEWS/</DirPageUrl><DocPageFilter>x</DocPageFilter></DirPage>\n"
    "  </Class>\n"
    " </WebSite>\n"
    "</AutoDownCmd>\n");

// Lists the table in insertion order as "page|filter|folder|type". typeof shows how the filter is
// stored: a page saved without a filter gives an empty second field and the type text.
QStringList rows(CabinetFixture &cab)
{
    Statement st(cab.db(), QStringLiteral("SELECT FDirPage, FDocPage, FDirID, typeof(FDocPage) FROM TAutoDownCmd ORDER BY rowid"));
    QStringList out;
    while (st.step())
        out << QStringLiteral("%1|%2|%3|%4").arg(st.textValue(0), st.textValue(1)).arg(st.intValue(2)).arg(st.textValue(3));
    return out;
}

} // namespace

class TestAutodownCmd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsSitesClassesAndPages()
    {
        const TXMLAutoDownCmdType root = TXMLAutoDownCmdType::fromXml(kCatalogue);
        QCOMPARE(root.webSites.size(), 2);
        const TXMLWebSiteType &a = root.webSites.at(0);
        QCOMPARE(a.webSiteName, QStringLiteral("Site A"));
        // Site A has News and Group only; Inner counts under News, not under the site.
        QCOMPARE(a.classes.size(), 2);
        const TXMLClassType &news = a.classes.at(0);
        QCOMPARE(news.dirPages.size(), 3);
        // The second page lists its filter before its address, and both are still read.
        QCOMPARE(news.dirPages.at(1).dirPageUrl, QStringLiteral("http://a/news/2"));
        QCOMPARE(news.dirPages.at(1).docPageFilter, QStringLiteral("only filter"));
        QVERIFY(news.dirPages.at(2).docPageFilter.isEmpty());
        QCOMPARE(news.classes.size(), 1);
        QCOMPARE(news.classes.at(0).className, QStringLiteral("Inner"));
        // A class with no pages has an empty first page address.
        QVERIFY(a.classes.at(1).firstDirPageUrl().isEmpty());
        QCOMPARE(root.webSites.at(1).webSiteName, QStringLiteral("站点 B"));

        // An older installation's file in GB2312 reads the same.
        QStringEncoder gb("GB18030");
        const QByteArray legacy = gb.encode(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"GB2312\"?><AutoDownCmd><WebSite><WebSiteName>新浪</WebSiteName></WebSite></AutoDownCmd>"));
        QCOMPARE(TXMLAutoDownCmdType::fromXml(legacy).webSites.at(0).webSiteName, QStringLiteral("新浪"));

        TestHome home;
        // The default command file sits in xml/ under the program directory and holds at least one
        // site.
        QCOMPARE(TXMLAutoDownCmdType::defaultFile(), programDir() + QStringLiteral("xml/AutoDownCmd.xml"));
        QVERIFY(!TXMLAutoDownCmdType::load(TXMLAutoDownCmdType::defaultFile()).webSites.isEmpty());
    }

    void badFilesGiveTheReadersError_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("line 1");
        QTest::newRow("unclosed") << QByteArray("<AutoDownCmd><WebSite>\n<WebSiteName>x</WebSite>") << QStringLiteral("line 2");
        // A well-formed file with a different root is reported as not AutoDownCmd.
        QTest::newRow("wrong root") << QByteArray("<Other/>") << QStringLiteral("not AutoDownCmd");
        // A second element after the root is an error even though the root itself is complete.
        QTest::newRow("trailing junk") << QByteArray("<AutoDownCmd/><x/>") << QStringLiteral("line 1");
        // Endless nesting used to overflow the stack of every reader of the tree.
        QTest::newRow("classes nested 20000 deep")
            << "<AutoDownCmd><WebSite>" + QByteArray("<Class>").repeated(20000) + QByteArray("</Class>").repeated(20000)
                   + "</WebSite></AutoDownCmd>"
            << QStringLiteral("nest deeper than 64");
    }
    void badFilesGiveTheReadersError()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, words);
        try {
            // The second argument is the path the message must name; the check needs both the
            // expected words and that path.
            TXMLAutoDownCmdType::fromXml(xml, QStringLiteral("/p/AutoDownCmd.xml"));
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(words) && e.message().contains(QStringLiteral("/p/AutoDownCmd.xml")),
                     qPrintable(e.message()));
        }
        // A file that cannot be read also throws Error instead of giving an empty catalogue.
        QVERIFY_THROWS_EXCEPTION(Error, TXMLAutoDownCmdType::load(QStringLiteral("/nonexistent/AutoDownCmd.xml")));
    }

    void choicesReadBackFromTheTable()
    {
        CabinetFixture cab;
        const TXMLAutoDownCmdType root = TXMLAutoDownCmdType::fromXml(kCatalogue);
        // Maps a folder number to its path, so folder 12 gives "/f12/".
        auto pathOf = [](int id) { return QStringLiteral("/f%1/").arg(id); };
        // The stored rows of a class whose first page changed in the file no longer count.
        cab.run(QStringLiteral("INSERT INTO TAutoDownCmd VALUES ('http://a/old/', 'o', 30)"));
        // This row, with News's first page and folder 12, is what makes News read back as chosen.
        // The next row has the same page and folder 13, and it loses to this earlier one.
        cab.run(QStringLiteral("INSERT INTO TAutoDownCmd VALUES ('http://a/news/', '/n/', 12)"));
        cab.run(QStringLiteral("INSERT INTO TAutoDownCmd VALUES ('http://a/news/', 'x', 13)"));

        // Inner has no stored row and shows folder 1, the number passed here. Group only, which
        // has no pages, shows 0.
        QList<TAutoDownNode> tree = AutoDownConfig::fillTree(root, cab.db(), 1, pathOf);
        TAutoDownNode *news = AutoDownConfig::findNode(tree, QStringLiteral("Site A/News"));
        QVERIFY(news && news->checked);
        QCOMPARE(news->folder, 12);
        QCOMPARE(news->folderPath, QStringLiteral("/f12/"));
        // A bare class name finds the node just as a full path does.
        TAutoDownNode *inner = AutoDownConfig::findNode(tree, QStringLiteral("Inner"));
        QVERIFY(inner && !inner->checked);
        QCOMPARE(inner->folder, 1);
        // Two classes with the same first page both show the first row's folder; case counts.
        QCOMPARE(AutoDownConfig::findNode(tree, QStringLiteral("站点 B/Same first page"))->folder, 12);
        // The upper-case copy of News's first page matches no stored row, so Case stays unchosen.
        QVERIFY(!AutoDownConfig::findNode(tree, QStringLiteral("Case"))->checked);
        QCOMPARE(AutoDownConfig::findNode(tree, QStringLiteral("Group only"))->folder, 0);
        QVERIFY(!AutoDownConfig::findNode(tree, QStringLiteral("Nope")));

        QStringList order;
        // Nodes are visited depth first, parent before children. Sites are at depth 0, and each
        // path is joined with '/'.
        AutoDownConfig::forEachNode(tree, [&](const TAutoDownNode &n, const QString &path, int depth) {
            order << QStringLiteral("%1:%2").arg(depth).arg(path);
            Q_UNUSED(n);
        });
        QCOMPARE(order.mid(0, 4), QStringList({QStringLiteral("0:Site A"), QStringLiteral("1:Site A/News"),
                                               QStringLiteral("2:Site A/News/Inner"), QStringLiteral("1:Site A/Group only")}));
    }

    void savingRewritesTheTable()
    {
        CabinetFixture cab;
        const TXMLAutoDownCmdType root = TXMLAutoDownCmdType::fromXml(kCatalogue);
        // This stale row is gone after saving, because the table is rewritten from the tree.
        cab.run(QStringLiteral("INSERT INTO TAutoDownCmd VALUES ('http://a/old/', 'o', 30)"));
        QList<TAutoDownNode> tree = AutoDownConfig::fillTree(root, cab.db(), 1);
        TAutoDownNode *news = AutoDownConfig::findNode(tree, QStringLiteral("Site A/News"));
        news->checked = true;
        news->folder = 12;
        AutoDownConfig::findNode(tree, QStringLiteral("Group only"))->checked = true;   // saves nothing
        tree[0].checked = true;                                                         // a site saves nothing
        // Three rows, one per page of News: Group only has no pages, and a checked site adds none.
        QCOMPARE(AutoDownConfig::save(cab.db(), tree), 3);
        // Every page of a class takes the class's folder, and a missing filter is stored as empty
        // text.
        QCOMPARE(rows(cab), QStringList({QStringLiteral("http://a/news/|/n/|12|text"),
                                         QStringLiteral("http://a/news/2|only filter|12|text"),
                                         QStringLiteral("http://a/news/3||12|text")}));

        // The nested class is chosen on its own; rows follow the tree, depth first.
        AutoDownConfig::findNode(tree, QStringLiteral("Inner"))->checked = true;
        // Inner adds its one page with folder 1, the folder fillTree gave it, right after News's
        // three rows.
        QCOMPARE(AutoDownConfig::save(cab.db(), tree), 4);
        QCOMPARE(rows(cab).at(3), QStringLiteral("http://a/inner/|i|1|text"));

        // Opening and saving again without changes gives the same rows, and one more for the
        // class that shares the first page of a chosen one (it reads back as chosen too).
        const QStringList before = rows(cab);
        AutoDownConfig::save(cab.db(), AutoDownConfig::fillTree(root, cab.db(), 1));
        // The added row keeps folder 12, from the first matching row. It comes last because site B
        // follows site A in the walk.
        QCOMPARE(rows(cab), before + QStringList{QStringLiteral("http://a/news/|x|12|text")});

        QList<TAutoDownNode> none = AutoDownConfig::fillTree(root, cab.db(), 1);
        AutoDownConfig::forEachNode(none, [](const TAutoDownNode &n, const QString &, int) {
            // The visitor gets const references, but the nodes belong to the non-const list none,
            // so writing through the cast is allowed.
            const_cast<TAutoDownNode &>(n).checked = false;
        });
        // With nothing chosen, saving writes no rows and leaves the table empty.
        QCOMPARE(AutoDownConfig::save(cab.db(), none), 0);
        QVERIFY(rows(cab).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAutodownCmd)
#include "tst_autodown_cmd.moc"
