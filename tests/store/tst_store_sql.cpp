// The store layer under every cabinet operation: statements, transactions and the template.
#include "CabinetBuilder.h"
#include "TestHome.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QFile>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

using namespace kestrum;

class TestStoreSql : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Writes and reads one row of each storage class, then checks NULL versus empty values,
    // copying at bind time and LIKE escaping.
    void bindsAndReadsEveryType()
    {
        Connection c;
        c.openMemory();
        c.exec(QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT COLLATE NOCASE, b BLOB)"));
        // Length 5 is given so the NUL byte and the quotes are part of the value.
        const QByteArray bytes("a\0b'\"", 5);
        Statement ins(c, QStringLiteral("INSERT INTO t VALUES (?1, ?2, ?3, ?4)"));
        // bindAll binds ?1 to ?4 in order; the quotes and SQL in the text are stored as data.
        ins.bindAll(42, 45000.5, QStringLiteral("O'Brien; DROP TABLE t; 中文"), bytes).exec();
        // reset is needed before the prepared statement can run again with new values.
        ins.reset();
        ins.bindAll(0, 0.0, QString(), QByteArray("")).exec();

        Statement sel(c, QStringLiteral("SELECT i, r, s, b FROM t WHERE s = ?1"));
        // NOCASE folds only ASCII letters; the Chinese characters must match exactly.
        sel.bind(1, QStringLiteral("o'brien; drop table T; 中文"));   // ASCII case folding
        QVERIFY(sel.step());
        QCOMPARE(sel.intValue(0), 42);
        QCOMPARE(sel.doubleValue(1), 45000.5);
        QCOMPARE(sel.textValue(2), QStringLiteral("O'Brien; DROP TABLE t; 中文"));
        QCOMPARE(sel.blobValue(3), bytes);
        // Column lookup ignores case: "B" finds column b at index 3.
        QCOMPARE(sel.columnIndex(QStringLiteral("B")), 3);
        QVERIFY(!sel.step());

        Statement empty(c, QStringLiteral("SELECT s, b FROM t WHERE i = 0"));
        QVERIFY(empty.step());
        QVERIFY(empty.isNull(0));
        QVERIFY(!empty.isNull(1));
        QVERIFY(empty.blobValue(1).isEmpty());

        // A bound array is written as it was when bound, whatever its owner does with it after,
        // and so are bytes the array does not own.
        QByteArray changing("before");
        char raw[] = "raw bytes";
        ins.reset();
        ins.bindAll(1, 0.0, QStringLiteral("shared"), changing);
        changing[0] = 'B';
        ins.exec();
        ins.reset();
        ins.bindAll(2, 0.0, QStringLiteral("raw"), QByteArray::fromRawData(raw, 9));
        raw[0] = 'R';
        ins.exec();
        // Prints "before,raw bytes", so both arrays were copied when bound: the later edits to 'B'
        // and 'R' are not stored.
        Statement kept(c, QStringLiteral("SELECT group_concat(b, ',') FROM t WHERE i IN (1, 2)"));
        QVERIFY(kept.step());
        QCOMPARE(kept.textValue(0), QStringLiteral("before,raw bytes"));

        Statement like(c, QStringLiteral("SELECT count(*) FROM t WHERE s LIKE ?1 ESCAPE '\\'"));
        // Escaped, "_" matches only itself; no stored text holds an underscore, so the count is 0,
        // whereas an unescaped "_" would match any character.
        like.bind(1, QStringLiteral("%") + Statement::escapeLike(QStringLiteral("_")) + QStringLiteral("%"));
        QVERIFY(like.step());
        QCOMPARE(like.intValue(0), 0);
    }

    // intValue gives 0 for NULL, converts numeric text and whole reals, and throws on values
    // outside int range, text and blobs.
    void oddValuesGiveClearErrors_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("null") << QStringLiteral("NULL") << true << 0;
        QTest::newRow("max int") << QStringLiteral("2147483647") << true << 2147483647;
        QTest::newRow("numeric text") << QStringLiteral("' 17 '") << true << 17;
        QTest::newRow("real") << QStringLiteral("12.0") << true << 12;
        QTest::newRow("too big") << QStringLiteral("2147483648") << false << 0;
        QTest::newRow("too small") << QStringLiteral("-9223372036854775808") << false << 0;
        QTest::newRow("huge real") << QStringLiteral("1e300") << false << 0;
        QTest::newRow("text") << QStringLiteral("'abc'") << false << 0;
        QTest::newRow("blob") << QStringLiteral("x'00ff'") << false << 0;
    }
    void oddValuesGiveClearErrors()
    {
        QFETCH(QString, expr);
        QFETCH(bool, ok);
        QFETCH(int, value);
        Connection c;
        c.openMemory();
        // The alias gives the column a name, which the error message must include.
        Statement st(c, QStringLiteral("SELECT ") + expr + QStringLiteral(" AS FDirID"));
        QVERIFY(st.step());
        if (ok) {
            QCOMPARE(st.intValue(0), value);
        } else {
            try {
                st.intValue(0);
                QFAIL("no error");
            } catch (const Error &e) {
                QVERIFY2(e.message().contains(QStringLiteral("FDirID")), qPrintable(e.message()));
            }
        }
    }

    // Preparing on an unopened connection and on an unknown table both throw; so does a duplicate
    // primary key at exec.
    void badSqlAndClosedConnectionThrow()
    {
        Connection c;
        QVERIFY_THROWS_EXCEPTION(Error, Statement(c, QStringLiteral("SELECT 1")));
        c.openMemory();
        QVERIFY_THROWS_EXCEPTION(Error, Statement(c, QStringLiteral("SELECT * FROM nowhere")));
        c.exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY)"));
        Statement ins(c, QStringLiteral("INSERT INTO k VALUES (1)"));
        ins.exec();
        ins.reset();
        QVERIFY_THROWS_EXCEPTION(Error, ins.exec());
    }

    // A Transaction rolls back unless committed; an inner Transaction undoes only its own work and
    // leaves the outer one open.
    void transactionsRollBackUnlessCommittedAndNest()
    {
        Connection c;
        c.openMemory();
        c.exec(QStringLiteral("CREATE TABLE k (id INTEGER)"));
        auto count = [&] {
            Statement st(c, QStringLiteral("SELECT count(*) FROM k"));
            st.step();
            return st.intValue(0);
        };
        {
            Transaction t(c);
            c.exec(QStringLiteral("INSERT INTO k VALUES (1)"));
        }
        QCOMPARE(count(), 0);
        {
            Transaction outer(c);
            c.exec(QStringLiteral("INSERT INTO k VALUES (1)"));
            {
                Transaction inner(c);
                c.exec(QStringLiteral("INSERT INTO k VALUES (2)"));
            }   // inner rolled back, outer goes on
            {
                Transaction inner(c);
                c.exec(QStringLiteral("INSERT INTO k VALUES (3)"));
                inner.commit();
            }
            // Rows 1 and 3: inner work that was committed, and the outer insert, are seen on the
            // same connection before the outer commit.
            QCOMPARE(count(), 2);
            outer.commit();
        }
        QCOMPARE(count(), 2);
    }

    // The index build and an import commit and begin again in loops on connections of their
    // own; the window's writes beside them, and each loop, must get their turn, not fail with
    // "database is locked" once SQLite's busy timeout is spent.
    void writersGoBeforeLoopsThatYield()
    {
        test::TestHome home;
        const QString path = home.file(QStringLiteral("busy.cbt"));
        test::CabinetBuilder::copyTemplate(path);
        Connection window;
        window.open(path);
        window.exec(QStringLiteral("CREATE TABLE k (id INTEGER)"));

        std::atomic<bool> stop{false};
        // One counter per loop, so the test can wait until each has made progress.
        std::atomic<int> batches[2] = {0, 0};
        QStringList failures;
        std::mutex failed;
        auto loop = [&](int n) {
            Connection background;
            background.open(path);
            // Only the background connections yield; the window's connection keeps its normal
            // writes.
            background.setYieldsToOtherWriters(true);
            try {
                while (!stop) {
                    Transaction t(background);
                    background.exec(QStringLiteral("INSERT INTO k VALUES (0)"));
                    // The pause holds the write transaction open so the window's writes meet a
                    // busy database.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    t.commit();
                    ++batches[n];
                }
            } catch (const Error &e) {
                std::lock_guard lock(failed);
                failures << e.message();
            }
        };
        std::thread build(loop, 0), import(loop, 1);
        // Waits until the loops have committed six batches between them, so both are running when
        // the window writes.
        while (batches[0] + batches[1] < 6)
            std::this_thread::yield();
        // Twenty write transactions from the window; the first failure is recorded and ends them.
        for (int i = 1; i <= 20; ++i) {
            try {
                Transaction t(window);
                window.exec(QStringLiteral("INSERT INTO k VALUES (%1)").arg(i));
                t.commit();
            } catch (const Error &e) {
                std::lock_guard lock(failed);
                failures << e.message();
                break;
            }
        }
        auto failedYet = [&] {
            std::lock_guard lock(failed);
            return !failures.isEmpty();
        };
        // Waits until each loop has committed 50 batches, showing the loops still get turns; a
        // failure ends the wait so the test cannot hang.
        while ((batches[0] < 50 || batches[1] < 50) && !failedYet())
            std::this_thread::yield();
        stop = true;
        build.join();
        import.join();
        QCOMPARE(failures, QStringList());
        Statement mine(window, QStringLiteral("SELECT count(*) FROM k WHERE id > 0"));
        QVERIFY(mine.step());
        // The loops insert 0 only, so rows above 0 are the window's; all 20 must be there.
        QCOMPARE(mine.intValue(0), 20);
    }

    // Checks a fresh copy of the template: its tables, stored version, four folders, no documents
    // and the page, journal and sync settings.
    void templateIsAnEmptyCabinet()
    {
        test::TestHome home;
        const QString copy = home.file(QStringLiteral("t.cbt"));
        test::CabinetBuilder::copyTemplate(copy);
        Connection c;
        c.open(copy);
        for (const char *table : {"TSysParam", "TDirectory", "TDoc", "TRes", "TDep", "TCache", "TSrhCmdStore",
                                  "TSrhConstruction", "TAutoDownCmd"})
            QVERIFY2(c.tableExists(QLatin1String(table)), table);
        Statement ver(c, QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'dbver'"));
        QVERIFY(ver.step());
        QCOMPARE(ver.textValue(0), QStringLiteral("1.0.9"));
        // Sorted in the subquery so the joined list reads in id order.
        Statement dirs(c, QStringLiteral("SELECT group_concat(FDirID) FROM (SELECT FDirID FROM TDirectory ORDER BY FDirID)"));
        QVERIFY(dirs.step());
        QCOMPARE(dirs.textValue(0), QStringLiteral("1,2,3,4"));
        Statement maxDoc(c, QStringLiteral("SELECT max(FDocID) AS FID FROM TDoc"));
        QVERIFY(maxDoc.step());
        // max over an empty table is NULL.
        QVERIFY(maxDoc.isNull(0));
        Statement pragma(c, QStringLiteral("PRAGMA page_size"));
        QVERIFY(pragma.step());
        QCOMPARE(pragma.intValue(0), 4096);
        Statement journal(c, QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(journal.step());
        QCOMPARE(journal.textValue(0), QStringLiteral("wal"));
        Statement sync(c, QStringLiteral("PRAGMA synchronous"));
        QVERIFY(sync.step());
        QCOMPARE(sync.intValue(0), 1);   // NORMAL: commits under the log do not wait for the disk
    }

    void opensThroughANamedVfsWithUriParameters()
    {
        test::TestHome home;
        // The name holds a space, '#' and '?', which have a meaning in a URI; opening with URI
        // parameters still finds the copy's four folders.
        const QString copy = home.file(QStringLiteral("odd name #1?.cbt"));
        test::CabinetBuilder::copyTemplate(copy);
        Connection c;
        c.openWithVfs(copy, QStringLiteral("unix"), {{QStringLiteral("cache"), QStringLiteral("private")}});
        Statement st(c, QStringLiteral("SELECT count(*) FROM TDirectory"));
        QVERIFY(st.step());
        QCOMPARE(st.intValue(0), 4);
        // Opening through an unknown VFS throws and leaves the connection closed, though it was
        // open before the call.
        QVERIFY_THROWS_EXCEPTION(Error, c.openWithVfs(copy, QStringLiteral("no-such-vfs")));
        QVERIFY(!c.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestStoreSql)
#include "tst_store_sql.moc"
