// The folder functions and the folder tree cache.
#include "CabinetFixture.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Notifier.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/Transaction.h"
#include "store/TreeCache.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrum;
using test::CabinetFixture;

namespace {

// Runs f and returns the message of the first kestrum Error it throws, or "<no error>" if f
// returns normally, so tests can compare error texts with QCOMPARE; exceptions of other types are
// not caught and fail the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// "id(children...)" in tree order, expanded nodes marked with "+".
QString shape(const TFolderTree &tree)
{
    // Declared as a std::function captured by reference so the lambda can call itself for each
    // child, depth first in the tree's child order.
    std::function<QString(const TFolderNode *)> one = [&](const TFolderNode *n) {
        // Id, then "+" when expanded, then the children in brackets: for example folder 2 expanded
        // with children 22 and 21, where 21 holds 23, gives "2+(22 21(23))".
        QString s = QString::number(n->data.id) + (n->expanded ? QStringLiteral("+") : QString());
        if (n->childCount() > 0) {
            QStringList parts;
            for (const auto &c : n->children())
                parts << one(c.get());
            s += QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
        }
        return s;
    };
    // Top-level nodes are joined with single spaces, so the template's four folders read "1 2+ 3
    // 4" when only folder 2 is expanded.
    QStringList parts;
    for (const auto &n : tree.topLevelNodes())
        parts << one(n.get());
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestStoreFolders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Builds a tree from the table and checks child order, which folders start expanded, the fixed
    // display names and the slash paths.
    void fillsInOrderWithSystemNames()
    {
        CabinetFixture f;
        // Renames folder 4 only in the table, to show below that the tree keeps its fixed name
        // while folderPath reads the stored one.
        f.run(QStringLiteral("UPDATE TDirectory SET FDirName = 'stored four' WHERE FDirID = 4"));
        // The shape below shows children sorted by the last argument, then by name: 22 (50) comes
        // first, then 21 "a" and 20 "b" (both 100).
        f.addFolder(2, QStringLiteral("b"), 20, 7, 100);
        f.addFolder(2, QStringLiteral("a"), 21, 0, 100);
        f.addFolder(2, QStringLiteral("z"), 22, 0, 50);
        f.addFolder(21, QStringLiteral("deep"), 23);
        f.addFolder(24, QStringLiteral("loop"), 24);   // its own parent: never reached, never loops
        TFolderTree tree;
        fillTree(tree, f.db());
        // After a fill only folder 2 is expanded; folder 24 is absent because no walk down from
        // the top reaches it.
        QCOMPARE(shape(tree), QStringLiteral("1 2+(22 21(23) 20) 3 4"));
        // topLevelNode takes a position, not an id: index 3 is folder 4, shown with its fixed name
        // rather than "stored four".
        QCOMPARE(tree.topLevelNode(3)->data.name, QStringLiteral("每日必读"));
        QCOMPARE(findFolderNode(&tree, 20)->data, (TFolderItemData{20, 7, QStringLiteral("b")}));
        // The path joins the names from the top folder down, with a slash before each name and one
        // at the end.
        QCOMPARE(folderPath(f.db(), 23), QStringLiteral("/我的收藏/a/deep/"));
        QCOMPARE(folderPath(f.db(), 4), QStringLiteral("/stored four/"));
    }

    // Each internal error reads "[内部错误] " followed by the routine and the condition that failed.
    void innerErrorsNameRoutineAndCondition()
    {
        CabinetFixture f;
        TFolderTree tree;
        QCOMPARE(errorOf([&] { createFolder(f.db(), 0, 0, QStringLiteral("x")); }),
                 QStringLiteral("[内部错误] Directoris.CreateFolder: APDirID<=0"));
        // A null parent node is reported with the same CreateFolder text as a parent id of 0.
        QCOMPARE(errorOf([&] { createFolderNode(f.db(), tree, nullptr); }),
                 QStringLiteral("[内部错误] Directoris.CreateFolder: APDirID<=0"));
        QCOMPARE(errorOf([&] { fillTreeNode(f.db(), tree, nullptr); }),
                 QStringLiteral("[内部错误] Directoris.FillTreeNode: ATreeNode=nil"));
        QCOMPARE(errorOf([&] { findFolderNode(nullptr, 1); }),
                 QStringLiteral("[内部错误] Directoris.FindNodeOfID: ATree=nil"));
        // This tree was never filled, so it holds no folder 3 node for moveFolderToRecycle to move
        // the loose node under.
        TFolderNode *loose = tree.addNode(nullptr, {30, 0, QStringLiteral("loose")});
        QCOMPARE(errorOf([&] { moveFolderToRecycle(f.db(), tree, loose); }),
                 QStringLiteral("[内部错误] Directoris.MoveFolderToRecycle: NodeRecycle=nil"));
    }

    // Creates a folder under a tree node, then checks moves into the folder's own subtree and into
    // the recycle bin (folder 3).
    void createsAndMovesFoldersWithinTheRules()
    {
        CabinetFixture f;
        TFolderTree tree;
        fillTree(tree, f.db());
        TFolderNode *parent = findFolderNode(&tree, 4);
        parent->data.property = 9;
        // In a fresh fixture the new folder gets id 11, sort 100 and a default name ending with
        // today's short date.
        TFolderNode *made = createFolderNode(f.db(), tree, parent);
        QCOMPARE(made->data.id, 11);
        QCOMPARE(made->data.name, QStringLiteral("新文件夹 ") + shortDate(QDate::currentDate()));
        QCOMPARE(f.number(QStringLiteral("SELECT FProperty FROM TDirectory WHERE FDirID = 11")), 9);
        QCOMPARE(f.number(QStringLiteral("SELECT FSort FROM TDirectory WHERE FDirID = 11")), 100);
        const int child = createFolder(f.db(), 11, 0, QStringLiteral("child"));

        // A folder cannot be moved below its own child or below itself; both fail as internal
        // errors.
        QVERIFY(errorOf([&] { moveFolder(f.db(), 11, child); }).startsWith(QStringLiteral("[内部错误]")));
        QVERIFY(errorOf([&] { moveFolder(f.db(), 11, 11); }).startsWith(QStringLiteral("[内部错误]")));
        moveFolder(f.db(), child, 2);
        QCOMPARE(f.number(QStringLiteral("SELECT FPDirID FROM TDirectory WHERE FDirID = ?1"), {child}), 2);

        QVERIFY(!folderInRecycle(f.db(), 11));
        // The bin is collapsed first so the next checks can show that a move into it does not
        // expand it.
        findFolderNode(&tree, 3)->expanded = false;
        // Moves the node under folder 3 in the tree as well as in the table.
        moveFolderToRecycle(f.db(), tree, made);
        QCOMPARE(made->parent()->data.id, 3);
        QVERIFY(!made->parent()->expanded);
        QVERIFY(nodeInRecycle(made));
        QVERIFY(folderInRecycle(f.db(), 11));
        // The bin itself counts as being in the recycle bin.
        QVERIFY(folderInRecycle(f.db(), 3));
        QVERIFY(!nodeInRecycle(findFolderNode(&tree, 2)));
    }

    // Deletes a three-level folder tree and checks that its documents and links go while resource
    // rows stay.
    void deletingATreeKeepsResources()
    {
        CabinetFixture f;
        const int top = f.addFolder(2, QStringLiteral("top"));
        const int mid = f.addFolder(top, QStringLiteral("mid"));
        const int low = f.addFolder(mid, QStringLiteral("low"));
        const int shared = f.addRes(QStringLiteral("http://x/pic.png"));
        const int other = f.addRes(QStringLiteral("http://x/style.css"));
        for (const int folder : {top, mid, low}) {
            const int doc = f.addDoc(folder);
            f.link(doc, shared, QStringLiteral("pic.png"));
            f.link(doc, other, QStringLiteral("s\\style.css"));
        }
        const int outside = f.addDoc(2, QStringLiteral("stays"));
        f.link(outside, shared, QStringLiteral("pic.png"));

        TFolderTree tree;
        fillTree(tree, f.db());
        QStringList questions;
        // The callback is asked once with the folder's name; returning false cancels, and
        // deleteFolder returns false with nothing removed.
        QVERIFY(!deleteFolder(f.db(), tree, findFolderNode(&tree, top), [&](const QString &q) {
            questions << q;
            return false;
        }));
        QCOMPARE(questions, QStringList{QStringLiteral("您确定要永久删除文件夹：top 吗?")});
        // Three documents inside the tree plus the one outside.
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDoc")), 4);

        // With true the count covers every level below: mid and low (not top itself) and one
        // document in each of the three folders.
        const TFolderCounts counts = folderCounts(top, f.db(), true);
        QCOMPARE(counts.folders, 2);
        QCOMPARE(counts.documents, 3);

        QVERIFY(deleteFolder(f.db(), tree, findFolderNode(&tree, top), [](const QString &) { return true; }));
        QVERIFY(!findFolderNode(&tree, top));
        // Only the four template folders are left.
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDirectory")), 4);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDoc")), 1);
        // The single link left is the outside document's; TRes still holds both resources,
        // although no document links "style.css" any more.
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDep")), 1);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TRes")), 2);

        // The recycle bin cannot be deleted; the error names the routine and the table is
        // unchanged.
        QVERIFY(errorOf([&] { deleteFolder(f.db(), tree, findFolderNode(&tree, 3)); }).contains(QStringLiteral("Directoris")));
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDirectory")), 4);
    }

    // A trigger refuses to delete only the top folder, so the delete fails after work on the lower
    // folder may already have begun.
    void aFailedDeleteLeavesEverything()
    {
        CabinetFixture f;
        const int top = f.addFolder(2, QStringLiteral("top"));
        const int low = f.addFolder(top, QStringLiteral("low"));
        f.link(f.addDoc(top), f.addRes(QStringLiteral("http://x/a")), QStringLiteral("a"));
        f.link(f.addDoc(low), f.addRes(QStringLiteral("http://x/b")), QStringLiteral("b"));
        f.run(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON TDirectory WHEN old.FDirID = %1 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(top));
        TFolderTree tree;
        fillTree(tree, f.db());
        // The message passed through is the trigger's own text.
        QVERIFY(errorOf([&] { deleteFolder(f.db(), tree, findFolderNode(&tree, top)); }).contains(QStringLiteral("refused")));
        // The whole delete is undone: the child stays in the tree, and the table still holds 4
        // template folders plus 2.
        QVERIFY(findFolderNode(&tree, low));
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDirectory")), 6);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDoc")), 2);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDep")), 2);
    }

    // Empties the recycle bin (folder 3) holding a two-level subtree, first with a trigger that
    // aborts half way, then without it.
    void emptyingTheRecycleBinIsOneStep()
    {
        CabinetFixture f;
        const int old = f.addFolder(3, QStringLiteral("old"));
        const int older = f.addFolder(old, QStringLiteral("older"));
        const int kept = f.addFolder(2, QStringLiteral("kept"));
        const int pic = f.addRes(QStringLiteral("http://x/p.png"));
        // One document in the bin itself, one in each folder inside it, and one in "kept" outside,
        // all linking the same resource.
        for (const int folder : {3, old, older, kept})
            f.link(f.addDoc(folder), pic, QStringLiteral("p.png"));
        TFolderTree tree;
        fillTree(tree, f.db());

        // A refusal half way leaves everything as it was, tree included.
        f.run(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON TDoc WHEN old.FDirID = 3 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // The refusal hits the document held directly in folder 3; counts and tree stay as before:
        // 4 documents and 4 + 3 folders.
        QVERIFY(errorOf([&] { emptyRecycleBin(f.db(), tree); }).contains(QStringLiteral("refused")));
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDoc")), 4);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDirectory")), 7);
        QVERIFY(findFolderNode(&tree, older));

        f.run(QStringLiteral("DROP TRIGGER refuse"));
        // Counts node removal signals, to show the bin's subtree leaves the tree in one removal.
        QSignalSpy removing(&tree, &TFolderTree::nodeAboutToBeRemoved);
        emptyRecycleBin(f.db(), tree);
        // One signal for "old", whose removal takes "older" with it.
        QCOMPARE(removing.count(), 1);
        QCOMPARE(findFolderNode(&tree, 3)->childCount(), 0);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDirectory")), 5);
        // Documents held directly in the bin are deleted too; only the document in "kept" is left.
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDoc")), 1);
        QCOMPARE(f.number(QStringLiteral("SELECT FDirID FROM TDoc")), kept);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDep")), 1);
        // The resource stays because the document in "kept" still links it.
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TRes")), 1);
    }

    // Renames a folder and checks the stored row, the node's name and the nodeChanged signal.
    void renamingAFolderUpdatesTableAndNode()
    {
        CabinetFixture f;
        // Property 7 is set so the rename can be seen to leave it as it was.
        const int folder = f.addFolder(2, QStringLiteral("old"), 0, 7);
        TFolderTree tree;
        fillTree(tree, f.db());
        QSignalSpy changed(&tree, &TFolderTree::nodeChanged);

        // The text with quotes and SQL is stored literally after trimming, so it is bound as a
        // value, not spliced into the statement.
        renameFolder(f.db(), tree, folder, QStringLiteral("  it's new '); DROP TABLE TDoc; -- "));
        TFolderRow row;
        QVERIFY(readFolder(f.db(), folder, &row));
        QCOMPARE(row.name, QStringLiteral("it's new '); DROP TABLE TDoc; --"));
        QCOMPARE(row.parentId, 2);
        QCOMPARE(row.property, 7);
        QCOMPARE(findFolderNode(&tree, folder)->data.name, row.name);
        // Exactly one nodeChanged, carrying the renamed folder's node.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().value<TFolderNode *>(), findFolderNode(&tree, folder));

        // Trimmed to an empty name, the rename writes nothing and sends no signal.
        renameFolder(f.db(), tree, folder, QStringLiteral(" \t "));   // blank: nothing changes
        QVERIFY(readFolder(f.db(), folder, &row));
        QCOMPARE(row.name, QStringLiteral("it's new '); DROP TABLE TDoc; --"));
        QCOMPARE(changed.count(), 1);

        // Folder 4 takes the stored name; the tree keeps showing the language text.
        const QString shown = findFolderNode(&tree, 4)->data.name;
        // Folder 4 can be renamed; only the table changes.
        renameFolder(f.db(), tree, 4, QStringLiteral("Daily"));
        QVERIFY(readFolder(f.db(), 4, &row));
        QCOMPARE(row.name, QStringLiteral("Daily"));
        QCOMPARE(findFolderNode(&tree, 4)->data.name, shown);

        // Folders 1, 2 and 3 cannot be renamed; the error names the routine.
        for (const int id : {1, 2, 3})
            QVERIFY(errorOf([&] { renameFolder(f.db(), tree, id, QStringLiteral("x")); }).contains(QStringLiteral("Directoris")));
        // readFolder returns false for an id that has no row.
        QVERIFY(!readFolder(f.db(), 4242, &row));
    }

    // Builds a chain deeper than MaxFolderDepth, then a loop and an id outside int range, and
    // checks each gives an error or ends.
    void hostileFolderTablesGiveClearErrors()
    {
        CabinetFixture f;
        int deepest = 2;
        {
            // One transaction for all the inserts; the commit is needed, as an uncommitted
            // Transaction is rolled back when it goes out of scope.
            Transaction t(f.db());
            for (int i = 0; i < MaxFolderDepth + 5; ++i)
                deepest = f.addFolder(deepest, QStringLiteral("d"), 100 + i);
            t.commit();
        }
        TFolderTree tree;
        // A chain deeper than MaxFolderDepth fails with a message saying the tree is deeper than
        // allowed.
        QVERIFY(errorOf([&] { fillTree(tree, f.db()); }).contains(QStringLiteral("deeper")));
        // A loop in the parent chain: every walk up or down still ends.
        f.run(QStringLiteral("UPDATE TDirectory SET FPDirID = ?1 WHERE FDirID = 100"), {deepest});
        // Folder 100 now hangs below the deepest folder, closing a cycle of MaxFolderDepth + 5
        // folders that no longer reaches folder 2.
        QVERIFY(!folderInRecycle(f.db(), deepest));
        // The cycle's folders except 100 itself: MaxFolderDepth + 5 - 1.
        QCOMPARE(folderCounts(100, f.db(), true).folders, MaxFolderDepth + 4);
        QVERIFY(folderPath(f.db(), 100).endsWith(QStringLiteral("/d/")));
        fillTree(tree, f.db());   // the loop is cut off from the top: not shown, no error
        // The same tree object is filled again after the failed fill and now holds just the four
        // template folders.
        QCOMPARE(tree.nodeCount(), 4);

        f.run(QStringLiteral("UPDATE TDirectory SET FDirID = 99999999999 WHERE FDirID = 100"));
        f.run(QStringLiteral("UPDATE TDirectory SET FPDirID = 2 WHERE FDirID = 99999999999"));
        QVERIFY(errorOf([&] { fillTree(tree, f.db()); }).contains(QStringLiteral("out of range")));
    }

    // folderCounts with true counts the folders and documents below; with false the child folder
    // of 2 is not counted, and an unknown id gives 0.
    void countsOfAFolder()
    {
        CabinetFixture f;
        const int folder = f.addFolder(2, QStringLiteral("five"));
        for (int i = 0; i < 5; ++i)
            f.addDoc(folder);
        QCOMPARE(folderCounts(folder, f.db(), true).folders, 0);
        QCOMPARE(folderCounts(folder, f.db(), true).documents, 5);
        QCOMPARE(folderCounts(2, f.db(), false).folders, 0);
        QCOMPARE(folderCounts(2, f.db(), false).documents, 0);
        QCOMPARE(folderCounts(2, f.db(), true).folders, 1);
        QCOMPARE(folderCounts(999, f.db(), true).folders, 0);
    }

    // captureFolder returns the folder new captures go to, making a dated child of the default
    // folder when autoSubDir is on.
    void captureFolderIsMadeOnceADay()
    {
        CabinetFixture f;
        const int base = f.addFolder(2, QStringLiteral("news"), 0, 5);
        f.global().setDefaultDirId(base);
        f.global().autoSubDir = true;
        QSignalSpy added(&Notifier::instance(), &Notifier::folderAdded);
        // The second call on the same day returns the same folder; only one folderAdded is sent.
        const int first = captureFolder(f.db());
        QCOMPARE(captureFolder(f.db()), first);
        // QTRY_COMPARE waits and retries, as the signal may arrive through the event loop rather
        // than during the call.
        QTRY_COMPARE(added.size(), 1);
        QCOMPARE(added.first().first().toInt(), first);
        QCOMPARE(f.number(QStringLiteral("SELECT FPDirID FROM TDirectory WHERE FDirID = ?1"), {first}), base);
        // The dated folder gets the base folder's property 5 and lies directly under it.
        QCOMPARE(f.number(QStringLiteral("SELECT FProperty FROM TDirectory WHERE FDirID = ?1"), {first}), 5);
        QCOMPARE(folderPath(f.db(), first), QStringLiteral("/我的收藏/news/%1/").arg(shortDate(QDate::currentDate())));

        f.global().autoSubDir = false;
        // With autoSubDir off captures go to the default folder itself.
        QCOMPARE(captureFolder(f.db()), base);

        // A default folder in the recycle bin (here below a recycled parent) sends captures to
        // folder 1, which becomes the default.
        const int recycled = f.addFolder(base, QStringLiteral("old"));
        // Moving base into the bin puts "recycled" in the bin too, by its parent.
        moveFolder(f.db(), base, 3);
        f.global().setDefaultDirId(recycled);
        QCOMPARE(captureFolder(f.db()), 1);
        QCOMPARE(f.global().defaultDirId(), 1);

        // The default folder is gone: the same.
        moveFolder(f.db(), base, 2);
        f.global().setDefaultDirId(base);
        QCOMPARE(captureFolder(f.db()), base);
        deleteFolderById(f.db(), base);
        // Once the default folder is deleted, captures fall back to folder 1 as well.
        QCOMPARE(captureFolder(f.db()), 1);
        QCOMPARE(f.global().defaultDirId(), 1);
        // The new default is also written to TSysParam.
        QCOMPARE(f.number(QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'DefaultFolder'")), 1);
    }

    // Saves the folder tree into the cache and restores it, then checks the rebuild from the table
    // after a crash, a damaged cache and an empty one.
    void treeCacheRoundTripAndFallbacks()
    {
        CabinetFixture f;
        const int a = f.addFolder(2, QStringLiteral("a"));
        f.addFolder(a, QStringLiteral("b"));
        TFolderTree tree;
        // restoreTree still fills the tree from the table when it returns false, so the nodes
        // below exist.
        QVERIFY(!restoreTree(f.db(), tree));   // the template has no marker yet
        findFolderNode(&tree, a)->expanded = true;
        findFolderNode(&tree, 2)->expanded = false;
        findFolderNode(&tree, 3)->expanded = true;
        const QString saved = shape(tree);
        // Saving sets the CloseOK marker to 'true'.
        saveTreeCache(f.db(), tree);
        QCOMPARE(f.number(QStringLiteral("SELECT FValue = 'true' FROM TSysParam WHERE FName = 'CloseOK'")), 1);

        TFolderTree back;
        // A restore from the cache keeps each node's expanded flag; the marker is set back to
        // 'false', so only one restore can use the cache.
        QVERIFY(restoreTree(f.db(), back));
        QCOMPARE(shape(back), saved);
        QCOMPARE(findFolderNode(&back, a)->data.name, QStringLiteral("a"));
        QCOMPARE(f.number(QStringLiteral("SELECT FValue = 'false' FROM TSysParam WHERE FName = 'CloseOK'")), 1);

        // Not closed in order (a crash): rebuilt from the table, only folder 2 expanded.
        TFolderTree crashed;
        // Without a save since the last restore the cache is not used; folders a and b come back
        // as 11 and 12 with only folder 2 expanded.
        QVERIFY(!restoreTree(f.db(), crashed));
        QCOMPARE(shape(crashed), QStringLiteral("1 2+(11(12)) 3 4"));

        // A damaged cache is ignored, whatever the marker says.
        saveTreeCache(f.db(), tree);
        // encodeTree gives the bytes saveTreeCache writes under 'Favorite'; one bit in the middle
        // is flipped while the marker stays 'true'.
        QByteArray bytes = encodeTree(tree);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        f.run(QStringLiteral("UPDATE TCache SET FContent = ?1 WHERE FName = 'Favorite'"), {bytes});
        TFolderTree fallback;
        QVERIFY(!restoreTree(f.db(), fallback));
        QCOMPARE(shape(fallback), QStringLiteral("1 2+(11(12)) 3 4"));

        // Nor is an empty one (a close after a failed fill).
        saveTreeCache(f.db(), TFolderTree());
        TFolderTree refilled;
        QVERIFY(!restoreTree(f.db(), refilled));
        QCOMPARE(shape(refilled), QStringLiteral("1 2+(11(12)) 3 4"));
    }

    // Each row damages the encoded bytes one way; a flip of -3 flips the last byte, and a cut of
    // -2 then has no effect.
    void damagedCacheBytesAreRefused_data()
    {
        QTest::addColumn<int>("cut");     // bytes kept (-1: all)
        QTest::addColumn<int>("flip");    // byte flipped (-1: none)
        QTest::newRow("empty") << 0 << -1;
        QTest::newRow("truncated") << 20 << -1;
        QTest::newRow("last byte gone") << -2 << -1;
        QTest::newRow("magic") << -1 << 0;
        QTest::newRow("version") << -1 << 7;
        QTest::newRow("payload") << -1 << 30;
        QTest::newRow("checksum") << -2 << -3;
    }
    void damagedCacheBytesAreRefused()
    {
        QFETCH(int, cut);
        QFETCH(int, flip);
        TFolderTree tree;
        TFolderNode *top = tree.addNode(nullptr, {2, 0, QStringLiteral("我的收藏")});
        tree.addNode(top, {11, 3, QStringLiteral("资料")});
        QByteArray bytes = encodeTree(tree);
        // A cut of -2 only chops the last byte when no flip is asked for.
        if (cut >= 0)
            bytes.truncate(cut);
        else if (cut == -2 && flip == -1)
            bytes.chop(1);
        if (flip >= 0)
            bytes[flip] = char(bytes[flip] ^ 0x01);
        else if (flip == -3)
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
        TFolderTree target;
        target.addNode(nullptr, {1, 0, QStringLiteral("untouched")});
        // A refused decode leaves the target as it was: still its one node.
        QVERIFY(!decodeTree(bytes, target));
        QCOMPARE(target.nodeCount(), 1);

        TFolderTree good;
        // The same tree's bytes, undamaged, decode back with id, property and name intact.
        QVERIFY(decodeTree(encodeTree(tree), good));
        QCOMPARE(findFolderNode(&good, 11)->data, (TFolderItemData{11, 3, QStringLiteral("资料")}));
    }
};

QTEST_GUILESS_MAIN(TestStoreFolders)
#include "tst_store_folders.moc"
