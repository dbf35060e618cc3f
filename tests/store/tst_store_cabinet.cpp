// Opening, refusing and closing cabinets; identifier generators; the cabinet sequences.
#include "CabinetFixture.h"
#include "store/CabinetCheck.h"
#include "core/Error.h"
#include "core/Registry.h"
#include "store/CabinetFile.h"
#include "store/CabinetSession.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/PasswordPrompt.h"
#include "store/Tallyx.h"
#include "store/Transaction.h"
#include "store/ThreadIDGenerator.h"

#include <QFile>
#include <QtTest>
#include <thread>

using namespace kestrum;
using test::CabinetFixture;

namespace {

// Counts each password request and always declines it, so a case can check that opening a cabinet
// asked for no password.
class CountingPrompt : public IPasswordPrompt
{
public:
    bool ask(const QString &, QString &) override
    {
        ++asked;
        return false;
    }
    int asked = 0;
};

// Runs f and returns the message of any Error it throws, or "<no error>" when it throws nothing. A
// failed comparison therefore prints what actually happened. Exceptions of other types are not
// caught.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestStoreCabinet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void seedsGeneratorsFromTheCabinet()
    {
        CabinetFixture f;
        CountingPrompt prompt;
        f.dm().setPasswordPrompt(&prompt);
        // A folder with id 57 and a document with id 1200, so the generators seeded on reopening
        // must continue from 58 and 1201.
        f.addFolder(2, QStringLiteral("a"), 57);
        f.addDoc(1, QStringLiteral("d"), 1200);
        // Without the DefaultFolder row in the file, the in-memory default set below is expected
        // to survive the open.
        f.run(QStringLiteral("DELETE FROM TSysParam WHERE FName = 'DefaultFolder'"));
        f.dm().closeCabinet();
        f.global().setDefaultDirId(1);   // stays in memory: no cabinet to write to
        f.dm().openCabinet(f.path(), false);
        QCOMPARE(prompt.asked, 0);
        QCOMPARE(f.dm().folderIds().next(), 58);
        QCOMPARE(f.dm().docIds().next(), 1201);
        // The cabinet holds no resources, so resource ids start at 1.
        QCOMPARE(f.dm().resIds().next(), 1);
        QCOMPARE(f.global().defaultDirId(), 1);
        // 1.0.9 is the layout version that opens; the refusal cases below reject 1.0.8.
        QCOMPARE(f.global().dbVersion, QStringLiteral("1.0.9"));

        // Only the system folders: folders start at 11, documents after the largest even when
        // the ones below it are gone.
        CabinetFixture g(QStringLiteral("g.cbt"));
        // A new cabinet holds only the system folders, so the first folder created gets 11 and the
        // next 12.
        QCOMPARE(createFolder(g.db(), 2, 0, QStringLiteral("x")), 11);
        QCOMPARE(createFolder(g.db(), 2, 0, QStringLiteral("y")), 12);
    }

    void recentListKeepsClosedCabinetsNewestFirst()
    {
        CabinetFixture f(QStringLiteral("x.cbt"), false);
        const QString x = f.path();
        // y is a second copy of the template; x and y are opened and closed in that order, so y
        // ends up first in the recent list.
        const QString y = f.home().file(QStringLiteral("y.cbt"));
        CabinetFixture::copyTemplate(y);
        for (const QString &p : {x, y}) {
            f.dm().openCabinet(p);
            f.dm().closeCabinet();
        }
        QCOMPARE(f.global().recentList(), QStringList({y, x}));
        f.dm().openCabinet(x);
        QCOMPARE(f.global().currentCabinet(), x);
        // The current cabinet is also stored in the registry under "Current Cabinet".
        QCOMPARE(RegistryKey().textOr(QStringLiteral("Current Cabinet"), {}), x);
        f.dm().closeCabinet();
        // Reopening x moves it back to the front without adding a second entry.
        QCOMPARE(f.global().recentList(), QStringList({x, y}));

        // Five cabinets keep the four newest.
        QStringList list{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")};
        // The new path goes in front and the list is cut to four, so "/d", the oldest, falls off.
        QCOMPARE(TdmData::updatedRecentList(list, QStringLiteral("/e")),
                 QStringList({QStringLiteral("/e"), QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}));
        // "/C" replaces "/c" even though the case differs, and the new spelling is kept. Because
        // the count stays at four, "/d" survives this time.
        QCOMPARE(TdmData::updatedRecentList(list, QStringLiteral("/C")),
                 QStringList({QStringLiteral("/C"), QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/d")}));
    }

    // Each kind names a way to damage a copy of the template and gives the message expected when
    // opening it.
    void refusesWhatIsNotACabinetOfThisLayout_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");   // %1 is the path
        QTest::newRow("missing") << "missing" << QStringLiteral("文件: %1 不存在.");
        QTest::newRow("text file") << "text" << QStringLiteral("文件柜的格式错误!\r\n%1");
        QTest::newRow("empty file") << "empty" << QStringLiteral("文件柜的格式错误!\r\n%1");
        QTest::newRow("damaged sqlite") << "damaged" << QStringLiteral("文件柜的格式错误!\r\n%1");
        // A cabinet cut short gets its own message, built with "%1" so the path can be filled in
        // by arg() below.
        QTest::newRow("cut short") << "truncated" << damagedPlainCabinetMessage(QStringLiteral("%1"));
        QTest::newRow("no DBVer row") << "nover" << QStringLiteral("文件柜的格式错误!\r\n%1");
        QTest::newRow("no TSysParam") << "noparam" << QStringLiteral("文件柜的格式错误!\r\n%1");
        QTest::newRow("DBVer 1.0.8") << "old" << QStringLiteral("文件柜版本不正确!\r\n%1");
        QTest::newRow("missing table") << "notable" << QStringLiteral("文件柜的格式错误!\r\n%1");
        QTest::newRow("missing column") << "nocolumn" << QStringLiteral("文件柜的格式错误!\r\n%1");
    }
    void refusesWhatIsNotACabinetOfThisLayout()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // The cases end by checking that after the refusal no cabinet is open and none is current.
        CabinetFixture f(QStringLiteral("ok.cbt"));
        const QString bad = f.home().file(QStringLiteral("bad.cbt"));
        // Left with a rollback journal, so that a switch to the write-ahead log would show.
        auto edit = [&](const QString &sql) {
            CabinetFixture::copyTemplate(bad);
            Connection c;
            c.open(bad);
            c.exec(sql);
            c.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        };
        // Opening with WriteOnly empties the file. "empty" writes nothing more, "text" writes 4096
        // 'x' bytes, and "damaged" writes the SQLite header followed by 0xff bytes.
        if (kind == QLatin1String("text") || kind == QLatin1String("empty") || kind == QLatin1String("damaged")) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text"))
                file.write(QByteArray(4096, 'x'));
            if (kind == QLatin1String("damaged"))
                file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff'));
        } else if (kind == QLatin1String("truncated")) {
            edit(QStringLiteral("CREATE TABLE TFill (x)"));
            QFile file(bad);
            // A table is added first so the file has more pages, then the file is cut to half its
            // size.
            QVERIFY(file.resize(file.size() / 2));
        } else if (kind == QLatin1String("nover")) {
            edit(QStringLiteral("DELETE FROM TSysParam WHERE FName = 'DBVer'"));
        } else if (kind == QLatin1String("noparam")) {
            edit(QStringLiteral("DROP TABLE TSysParam"));
        } else if (kind == QLatin1String("old")) {
            edit(QStringLiteral("UPDATE TSysParam SET FValue = '1.0.8' WHERE FName = 'DBVer'"));
        } else if (kind == QLatin1String("notable")) {
            edit(QStringLiteral("DROP TABLE TDep"));
        } else if (kind == QLatin1String("nocolumn")) {
            edit(QStringLiteral("ALTER TABLE TDoc DROP COLUMN FPostil"));
        }
        QFile file(bad);
        // A missing file has no bytes to read, so its snapshot is an empty array.
        const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        // expected.arg(bad) puts the path in place of %1.
        QCOMPARE(errorOf([&] { f.dm().openCabinet(bad); }), expected.arg(bad));
        // A refused file is left exactly as it was.
        QVERIFY(file.open(QIODevice::ReadOnly) || kind == QLatin1String("missing"));
        QCOMPARE(file.readAll(), before);
        // A refused open must not leave a write-ahead log beside the file.
        QVERIFY(!QFileInfo::exists(bad + QStringLiteral("-wal")));
        QVERIFY(!f.dm().isOpen());
        QVERIFY(!f.global().openCabinet());
        QCOMPARE(f.global().currentCabinet(), QString());
    }

    void generatorsNeverWrapAndNeverRepeat()
    {
        // Starting at 2147483646, the largest int minus one, leaves exactly two ids to hand out.
        TThreadIDGenerator g(2147483646, IdKind::Document);
        QCOMPARE(g.next(), 2147483646);
        QCOMPARE(g.next(), 2147483647);
        // Once the range is used up, every later call throws, naming the kind and the last id,
        // rather than wrapping.
        QVERIFY(errorOf([&] { g.next(); }).contains(QStringLiteral("No document identifier")));
        QVERIFY(errorOf([&] { g.next(); }).contains(QStringLiteral("2147483647")));

        CabinetFixture f;
        // A document already holds the largest int id, so the document generator has nothing left
        // to give.
        f.addDoc(1, QStringLiteral("last"), 2147483647);
        f.dm().closeCabinet();
        f.dm().openCabinet(f.path(), false);   // opening still works
        QVERIFY(errorOf([&] { f.dm().docIds().next(); }).contains(QStringLiteral("No document identifier")));
        // The folder generator is separate and still starts at 11.
        QCOMPARE(f.dm().folderIds().next(), 11);

        // Four threads each take 2000 ids from one generator. Sorted, the 8000 values must run
        // from 1 to 8000 with no repeats, so each id is handed out exactly once.
        TThreadIDGenerator shared(1, IdKind::Resource);
        QList<int> seen[4];
        std::vector<std::thread> threads;
        for (auto &list : seen)
            threads.emplace_back([&shared, &list] {
                for (int i = 0; i < 2000; ++i)
                    list.append(shared.next());
            });
        for (auto &t : threads)
            t.join();
        QList<int> all;
        for (const auto &list : seen)
            all += list;
        std::sort(all.begin(), all.end());
        QCOMPARE(all.size(), 8000);
        QCOMPARE(all.first(), 1);
        QCOMPARE(all.last(), 8000);
        QVERIFY(std::adjacent_find(all.begin(), all.end()) == all.end());
    }

    // Identifiers are taken under the writer's lock from the largest one the file holds, so rows
    // another connection (another process) wrote since opening are never overwritten.
    void identifiersFollowRowsOtherWritersAdded()
    {
        CabinetFixture f;
        f.addDoc(1, QStringLiteral("forty"), 40);
        Connection other;
        other.open(f.path());
        {
            // Inside one write transaction, each call returns one more than the last: folders 12
            // then 13, the document after 40 is 41, and resources start at 1.
            Transaction tx(other);
            TTallyx t(other);
            QCOMPARE(t.nextFolderId(), 12);
            QCOMPARE(t.nextFolderId(), 13);
            QCOMPARE(t.nextDocumentId(), 41);
            QCOMPARE(t.nextResourceId(), 1);
        }
        QCOMPARE(f.dm().docIds().peek(), 1);   // seeded before any of these rows were written
        // A second connection writes document 70 after f's generator was seeded.
        Statement(other, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FDocName) VALUES (70, 1, 'theirs')")).exec();
        Transaction tx(f.db());
        // Inside f's own transaction, next(db) reads the largest id in the file, 70, and returns
        // 71.
        QCOMPARE(f.dm().docIds().next(f.db()), 71);
        QCOMPARE(f.dm().docIds().next(f.db()), 72);   // its own, not yet written, are not handed out again
        // After the rollback there is no write transaction, and next(db) throws instead of handing
        // out an id.
        tx.rollback();
        QVERIFY(errorOf([&] { f.dm().docIds().next(f.db()); }).contains(QStringLiteral("outside a write transaction")));
    }

    void firstStartCreatesAndOpensTheDefaultCabinet()
    {
        CabinetFixture f(QStringLiteral("unused.cbt"), false);
        TFolderTree tree;
        TCabinetSession session(f.dm(), tree);
        // On the first start no cabinet is recorded, so default.cbt is created in the data dir and
        // recorded in the registry.
        const QString path = TCabinetSession::ensureCurrentCabinet();
        QCOMPARE(path, Paths::dataDir() + QStringLiteral("default.cbt"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(RegistryKey().textOr(QStringLiteral("Current Cabinet"), {}), path);
        QVERIFY(!session.openCabinetFile(path));   // no clean-close marker yet: filled from the table
        // The new cabinet holds the four top-level system folders.
        QCOMPARE(tree.topLevelCount(), 4);
        QCOMPARE(TCabinetSession::caption(path), QStringLiteral("Pellary [%1]").arg(path));
        // The first folder created under folder 2 gets id 11.
        QCOMPARE(createFolderNode(f.db(), tree, findFolderNode(&tree, 2))->data.id, 11);
        // Closing empties the tree and puts the file in the recent list.
        session.closeCurrentCabinet();
        QVERIFY(tree.isEmpty());
        QCOMPARE(f.global().recentList(), QStringList{path});
        // A later start keeps the file and its folders.
        QCOMPARE(TCabinetSession::ensureCurrentCabinet(), path);
        // This time openCabinetFile returns true, and folder 11, made before the close, is in the
        // tree.
        QVERIFY(session.openCabinetFile(path));
        QVERIFY(findFolderNode(&tree, 11));
    }

    void createReplacesAFileButNeedsTheTemplate()
    {
        CabinetFixture f;
        TFolderTree tree;
        TCabinetSession session(f.dm(), tree);
        // The subdirectory is made only for the stale log file. The cabinet is then created at a
        // path that already has a -wal file beside it.
        const QString target = f.home().file(QStringLiteral("sub/dir/new.cbt"));
        {
            QFile junk(target + QStringLiteral("-wal"));
            QDir().mkpath(f.home().file(QStringLiteral("sub/dir")));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("stale log of the file that is replaced");
        }
        // A successful create removes the stale log and leaves no cabinet open, including the one
        // open before.
        session.createCabinetFile(target);
        QVERIFY(!f.dm().isOpen());
        QVERIFY(!QFile::exists(target + QStringLiteral("-wal")));
        session.openCabinetFile(target);
        // The created cabinet holds the four system folders.
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDirectory")), 4);

        const QString programDir = Paths::programDir();
        // With the program dir pointed at an empty directory, the template is missing. The real
        // dir is restored before any check, so a failing QCOMPARE cannot leave it changed.
        Paths::setProgramDir(f.home().file(QStringLiteral("empty-program-dir")));
        const QString message = errorOf([&] { session.createCabinetFile(f.home().file(QStringLiteral("x.cbt"))); });
        Paths::setProgramDir(programDir);
        QCOMPARE(message, QStringLiteral("系统文件错误,请重新安装 Pellary!"));
        // Unlike the successful create above, which left no cabinet open, the failed one leaves
        // the open cabinet as it was.
        QVERIFY(f.dm().isOpen());   // the open cabinet stays open
    }

    // The health check finds what a crash or a faulty writer leaves behind, and nothing in a
    // sound cabinet. A page naming a resource it holds no link to is sound: a picture that could
    // not be fetched is simply missing, and so is one a crash cut off after its page was stored.
    void checkFindsBrokenLinksBetweenTables_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        // An empty damage string runs no SQL, and an empty expected string requires checkCabinet
        // to find nothing.
        QTest::newRow("sound") << QString() << QString();
        QTest::newRow("link to a missing document")
            << QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (999, 1, 'x')")
            << QStringLiteral("document 999, which does not exist");
        QTest::newRow("link to a missing resource")
            << QStringLiteral("DELETE FROM TRes WHERE FResID = 1") << QStringLiteral("resource 1, which does not exist");
        QTest::newRow("document in a missing folder")
            << QStringLiteral("UPDATE TDoc SET FDirID = 77 WHERE FDocID = 1") << QStringLiteral("folder 77, which does not exist");
        QTest::newRow("folder below a missing folder")
            << QStringLiteral("UPDATE TDirectory SET FPDirID = 88 WHERE FDirID = 11") << QStringLiteral("folder 88");
        // A folder that is its own parent is reported as a circle.
        QTest::newRow("folder hanging from itself")
            << QStringLiteral("UPDATE TDirectory SET FPDirID = 11 WHERE FDirID = 11") << QStringLiteral("Folders 11 hang from one another");
        QTest::newRow("trigger of another program")
            << QStringLiteral("CREATE TRIGGER odd AFTER DELETE ON TDoc BEGIN SELECT 1; END") << QStringLiteral("Trigger odd was not made by Kestrum");
        QTest::newRow("page naming a resource that was not stored")
            << QStringLiteral("DELETE FROM TDep WHERE FResName = 'a.files\\b.gif'") << QString();
    }

    // Builds folder 11 under folder 1, a page that names two pictures (one spelled in upper case),
    // a prose document that only mentions "x.files\" in text, and two resources linked to the
    // page. Then the row's damage is applied.
    void checkFindsBrokenLinksBetweenTables()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        test::CabinetFixture cabinet;
        cabinet.addFolder(1, QStringLiteral("sub"), 11);
        const int page = cabinet.addDoc(11, QStringLiteral("page"), 1,
                                        "<html><img src=\"a.files\\p.gif\"><img src='A.FILES\\b.gif'></html>");
        cabinet.addDoc(11, QStringLiteral("prose"), 2, "<html>Saved pages keep pictures in x.files\\ folders.</html>");
        cabinet.link(page, cabinet.addRes(QStringLiteral("http://e/p.gif"), "P", 1, 1), QStringLiteral("a.files\\p.gif"));
        cabinet.link(page, cabinet.addRes(QStringLiteral("http://e/b.gif"), "B", 1, 2), QStringLiteral("a.files\\b.gif"));
        if (!damage.isEmpty())
            cabinet.run(damage);
        const QStringList problems = checkCabinet(cabinet.db());
        // When damage is expected, exactly one problem is allowed, and it must contain the
        // expected text ignoring case. The full list is printed on failure.
        if (expected.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        else
            QVERIFY2(problems.size() == 1 && problems.first().contains(expected, Qt::CaseInsensitive),
                     qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Folders the tree never shows (in a circle, below one, below a folder that is gone), and
    // a queue of the full-text index that another program's trigger keeps filling.
    void checkFindsFoldersOutOfTheTreeAndAQueueThatCannotDrain()
    {
        // Tree: 11 under 1, then 12 under 11, 13 under 12, and 14 and 15 both under 13; separately
        // 16 under 1 and 17 under 16. The document in 15 gives that folder content.
        test::CabinetFixture cabinet;
        cabinet.addFolder(1, QStringLiteral("a"), 11);
        cabinet.addFolder(11, QStringLiteral("b"), 12);
        cabinet.addFolder(12, QStringLiteral("c"), 13);
        cabinet.addFolder(13, QStringLiteral("d"), 14);
        cabinet.addFolder(13, QStringLiteral("e"), 15);
        cabinet.addFolder(1, QStringLiteral("f"), 16);
        cabinet.addFolder(16, QStringLiteral("g"), 17);
        cabinet.addDoc(15, QStringLiteral("lost"), 1, "<p>lost</p>");
        QVERIFY2(checkCabinet(cabinet.db()).isEmpty(), qPrintable(checkCabinet(cabinet.db()).join(QLatin1Char('\n'))));
        // 12 now hangs from 14, giving the circle 12 to 14 to 13 to 12. Folder 15 stays attached
        // to 13 but can no longer be reached from the top.
        cabinet.run(QStringLiteral("UPDATE TDirectory SET FPDirID = 14 WHERE FDirID = 12"));
        // 16 hangs from the missing 99 and is reported as such; its child 17 is reported only as
        // unreachable.
        cabinet.run(QStringLiteral("UPDATE TDirectory SET FPDirID = 99 WHERE FDirID = 16"));
        // The trigger puts each deleted key back into TFtsQueue, so the queue can never empty. It
        // is reported twice, once as foreign and once for writing to the queue.
        cabinet.run(QStringLiteral("CREATE TRIGGER requeue AFTER DELETE ON TFtsQueue BEGIN "
                                   "INSERT OR IGNORE INTO TFtsQueue VALUES(OLD.FKey); END"));
        const QStringList problems = checkCabinet(cabinet.db());
        const QStringList expected{
            QStringLiteral("Folder 16 hangs from folder 99, which does not exist."),
            QStringLiteral("Folders 12, 13, 14 hang from one another in a circle"),
            QStringLiteral("Folder 15 cannot be reached from the top folders"),
            QStringLiteral("Folder 17 cannot be reached from the top folders"),
            QStringLiteral("Trigger requeue was not made by Kestrum"),
            QStringLiteral("Trigger requeue writes to the full-text index's queue"),
        };
        // Both the count and the order of problems are fixed; each entry only has to start with
        // the expected text.
        QCOMPARE(problems.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(problems.at(i).startsWith(expected.at(i)), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestStoreCabinet)
#include "tst_store_cabinet.moc"
