// Stored searches in a cabinet: identifiers, saving, the index and its tree, rename, delete, and
// search definition files in and out.
#include "SearchFixture.h"
#include "core/Error.h"
#include "search/SearchStore.h"
#include "store/Statement.h"

#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// A standard search for one word over the name column; the Parent parameter "0" files it at the
// top level.
TSearchCommands kindRows(const QString &word, const QString &parent = QStringLiteral("0"))
{
    return {{SearchMethod::Kind, QStringLiteral("STANDARD")},
            {SearchMethod::Word, word},
            {SearchMethod::Scope, QStringLiteral("FDOCNAME")},
            {SearchMethod::Parent, parent}};
}

int saveAs(TSearchStore &store, const QString &word, const QString &name, const QString &parent = QStringLiteral("0"))
{
    // A fixed timestamp, so the memo written with the search can be compared exactly.
    store.storeWorkingSearch(kindRows(word, parent), QDateTime(QDate(2024, 3, 13), QTime(9, 30)));
    return store.saveWorkingSearch(name);
}

// JSON written with single quotes, to keep the cases readable.
QByteArray json(const char *text)
{
    QByteArray bytes(text);
    // Every single quote becomes a double quote, so the JSON cases cannot carry an apostrophe
    // inside a value.
    bytes.replace('\'', '"');
    return bytes;
}

QString cell(Connection &c, const QString &sql, int sid)
{
    Statement st(c, sql);
    st.bind(1, sid);
    return st.step() ? st.textValue(0) : QStringLiteral("<none>");
}

int rowCount(Connection &c, const QString &table)
{
    // The table name is joined into the SQL text, so this takes only fixed table names written in
    // the tests.
    Statement st(c, QStringLiteral("select count(*) from ") + table);
    st.step();
    return st.intValue(0);
}

} // namespace

class TestSearchStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workingSearchIsReplacedWhole()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        store.storeWorkingSearch(kindRows(QStringLiteral("a")), QDateTime(QDate(2024, 3, 13), QTime(9, 30, 5)));
        store.storeWorkingSearch(kindRows(QStringLiteral("b")), QDateTime(QDate(2024, 3, 14), QTime(9, 30, 5)));
        const TSearchCommands rows = store.commands(0);
        // The working search is always named "LAST SEARCH", whatever the stored rows say.
        QCOMPARE(rows.front(), (TSearchCommand{SearchMethod::Name, QStringLiteral("LAST SEARCH")}));
        // The memo records the second store's time, formatted to the second, which shows the first
        // store was replaced.
        QCOMPARE(rows.at(1), (TSearchCommand{SearchMethod::Memo, QStringLiteral("2024-03-14 09:30:05")}));
        QCOMPARE(rows.back(), (TSearchCommand{SearchMethod::Result, QStringLiteral("0")}));
        QCOMPARE(commandParams(rows, SearchMethod::Word), QStringList{QStringLiteral("b")});
        // Seven rows: name, memo, the four given rows and the result; nothing from the first store
        // remains.
        QCOMPARE(rows.size(), size_t(7));
    }

    void newIdentifiersFollowTheLargest()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        // The fixture cabinet starts with 1 as its largest search identifier.
        QCOMPARE(store.maxSearchID(), 1);
        // With no working search stored, saving returns 0 and writes no command rows.
        QCOMPARE(store.saveWorkingSearch(QStringLiteral("nothing yet")), 0);   // no working search
        QCOMPARE(rowCount(c, QStringLiteral("TSrhCmdStore")), 0);
        QCOMPARE(saveAs(store, QStringLiteral("a"), QStringLiteral("first")), 2);
        store.storeWorkingSearch(kindRows(QStringLiteral("z")), QDateTime::currentDateTime());
        // An explicit identifier may jump ahead, and later saves continue from the new largest.
        QVERIFY(store.saveSearchAs(0, 7, QStringLiteral("seventh")));
        QCOMPARE(store.maxSearchID(), 7);
        QCOMPARE(saveAs(store, QStringLiteral("b"), QStringLiteral("next")), 8);
        // The saved copy keeps the working search's rows and result, under its own name.
        store.storeResult(0, {QStringLiteral("4"), QStringLiteral("9")});
        // The working search's stored result list is copied to the saved search along with its
        // rows.
        const int sid = store.saveWorkingSearch(QStringLiteral("with result"));
        QCOMPARE(store.getResultList(sid), (QStringList{QStringLiteral("4"), QStringLiteral("9")}));
        QCOMPARE(commandParam(store.commands(sid), SearchMethod::Name), QStringLiteral("with result"));
        // The working search itself keeps its fixed name after being saved under another.
        QCOMPARE(commandParam(store.commands(0), SearchMethod::Name), QStringLiteral("LAST SEARCH"));
    }

    void treeNestsSearchesRunWithinOthers()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        const int parent = saveAs(store, QStringLiteral("a"), QStringLiteral("parent"));
        const int other = saveAs(store, QStringLiteral("b"), QStringLiteral("other"));
        const int childB = saveAs(store, QStringLiteral("c"), QStringLiteral("b child"), QString::number(parent));
        const int childA = saveAs(store, QStringLiteral("d"), QStringLiteral("A child"), QString::number(parent));
        const int grandchild = saveAs(store, QStringLiteral("e"), QStringLiteral("grandchild"), QString::number(childB));
        std::vector<TSearchNode> tree = store.fillSearchTree();
        QCOMPARE(tree.size(), size_t(2));
        QCOMPARE(tree[0].sid, parent);
        QCOMPARE(tree[0].children.size(), size_t(2));
        // Children are ordered by name, so "A child" comes before "b child" although it was saved
        // later.
        QCOMPARE(tree[0].children[0].sid, childA);   // children by name
        QCOMPARE(tree[0].children[1].children.at(0).sid, grandchild);
        QCOMPARE(cell(c, QStringLiteral("select FMemo from TSrhConstruction where FSID=?1"), parent),
                 QStringLiteral("2024-03-13 09:30:00"));

        const std::vector<int> gone = store.deleteSearchNode(parent);
        // Deleting a node removes its whole subtree and returns the removed ids deepest first,
        // ending with the node itself.
        QCOMPARE(gone, (std::vector<int>{grandchild, childB, childA, parent}));   // children first
        tree = store.fillSearchTree();
        QCOMPARE(tree.size(), size_t(1));
        QCOMPARE(tree[0].sid, other);
        QVERIFY(!store.exists(grandchild));
        // The working search survives the delete because it is never a node in the tree.
        QVERIFY(store.exists(0));   // the working search is never part of the tree
    }

    void searchWhoseParentIsGoneStaysReachable()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        // Parent 42 names no stored search, so the tree shows this search at the top level instead
        // of dropping it.
        const int orphan = saveAs(store, QStringLiteral("x"), QStringLiteral("orphan"), QStringLiteral("42"));
        const std::vector<TSearchNode> tree = store.fillSearchTree();
        QCOMPARE(tree.size(), size_t(1));
        QCOMPARE(tree[0].sid, orphan);
    }

    void renameStoresTheNameOnceInBothTables()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        const int sid = saveAs(store, QStringLiteral("a"), QStringLiteral("old"));
        // The name is trimmed of surrounding spaces, and quotes and apostrophes are kept as
        // written.
        QVERIFY(store.renameSearch(sid, QStringLiteral("  it's \"new\"  ")));
        QCOMPARE(cell(c, QStringLiteral("select FName from TSrhConstruction where FSID=?1"), sid), QStringLiteral("it's \"new\""));
        QCOMPARE(commandParam(store.commands(sid), SearchMethod::Name), QStringLiteral("it's \"new\""));
        // A name that is blank after trimming is refused and the previous name stays.
        QVERIFY(!store.renameSearch(sid, QStringLiteral("   ")));
        QCOMPARE(store.fillSearchTree().at(0).name, QStringLiteral("it's \"new\""));
    }

    void exportedSearchImportsAsNewTopLevelSearches()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        const int parent = saveAs(store, QStringLiteral("a"), QStringLiteral("parent"));
        // The word mixes non-ASCII text with an apostrophe, so the file must carry both unchanged.
        const int child = saveAs(store, QStringLiteral("新闻 it's"), QStringLiteral("child"), QString::number(parent));
        store.storeResult(child, {QStringLiteral("3"), QStringLiteral("5")});
        const QString file = home.file(QStringLiteral("child.iss"));
        store.exportSearch(child, file);

        // Each import gets the next free identifier, so importing the same file twice gives two
        // searches.
        const int first = store.importSearch(file);
        const int second = store.importSearch(file);
        QCOMPARE(first, child + 1);
        QCOMPARE(second, child + 2);
        TSearchCommands expected = store.commands(child);
        for (TSearchCommand &row : expected) {
            // Imports always land at the top level, so only the Parent row differs from the
            // exported child.
            if (row.method == SearchMethod::Parent)
                row.param = QStringLiteral("0");
        }
        QCOMPARE(store.commands(first), expected);
        QCOMPARE(store.commands(second), expected);
        const std::vector<TSearchNode> tree = store.fillSearchTree();
        QCOMPARE(tree.size(), size_t(3));
        QCOMPARE(tree[1].name, QStringLiteral("child"));
        QCOMPARE(tree[2].name, QStringLiteral("child"));
        // The template itself is unchanged.
        QFile model(programDir() + QStringLiteral("model.srh"));
        QVERIFY(model.open(QIODevice::ReadOnly));
        // Exporting fills a copy of the template, so the template file in the program directory
        // keeps no search name.
        QVERIFY(!model.readAll().contains("SRH_NAME"));
    }

    void hostileDefinitionFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray head = json("{'fields':[{'name':'FSId'},{'name':'FMethod'},{'name':'FParam'}],'rows':[");
        const QByteArray name = json("{'FSId':2,'FMethod':'SRH_NAME','FParam':'x'}");
        // Binary bytes that are not JSON at all.
        QTest::newRow("not json") << QByteArray("\x00\x01garbage", 9) << QStringLiteral("not a search definition table");
        QTest::newRow("no columns") << QByteArray(json("{'rows':[]}")) << QStringLiteral("FSId, FMethod and FParam");
        // A method name outside the known criteria is refused whatever its text.
        QTest::newRow("unknown method") << head + name + json(",{'FMethod':'DROP TABLE TDoc','FParam':''}]}") << QStringLiteral("unknown criterion");
        QTest::newRow("folder list with SQL") << head + name + json(",{'FMethod':'SRH_DIRID','FParam':'1) or (1=1'}]}") << QStringLiteral("not a list of numbers");
        QTest::newRow("result list with SQL") << head + name + json(",{'FMethod':'SRH_DOCID','FParam':'1;delete from TDoc'}]}") << QStringLiteral("not a list of numbers");
        QTest::newRow("scope names another column") << head + name + json(",{'FMethod':'SRH_SCOPE','FParam':'FPassword'}]}") << QStringLiteral("unknown search field");
        QTest::newRow("bad date range") << head + name + json(",{'FMethod':'SRH_CRT_TIME','FParam':'x,y,1'}]}") << QStringLiteral("yyyy-MM-dd");
        QTest::newRow("bad size") << head + name + json(",{'FMethod':'SRH_SIZE','FParam':'MORE,ten'}]}") << QStringLiteral("MORE,n");
        // A definition without its SRH_NAME row is refused, as the name must appear exactly once.
        QTest::newRow("no name") << head + json("{'FMethod':'SRH_STR','FParam':'a'}]}") << QStringLiteral("exactly once");
        // A row that is a number, not an object, is reported by its position in the rows array.
        QTest::newRow("row not an object") << head + name + json(",7]}") << QStringLiteral("malformed row 2");
    }
    void hostileDefinitionFilesChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TSearchStore store(c);
        const int sid = saveAs(store, QStringLiteral("a"), QStringLiteral("kept"));
        const QString file = home.file(QStringLiteral("bad.iss"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        try {
            store.importSearch(file);
            QFAIL("the file was accepted");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // The refused import allocated no identifier and added no search: the saved search stays
        // the largest and the only one.
        QCOMPARE(store.maxSearchID(), sid);
        QCOMPARE(rowCount(c, QStringLiteral("TSrhConstruction")), 1);
        // A file that does not exist fails with the same error type.
        QVERIFY_THROWS_EXCEPTION(Error, store.importSearch(home.file(QStringLiteral("missing.iss"))));
    }
};

QTEST_GUILESS_MAIN(TestSearchStore)
#include "tst_search_store.moc"
