// The store side of a capture run: a paced list's batched commits, their index rows and
// checkpoints, when its tasks may end, and the statements the list keeps prepared.
#include "CaptureFixture.h"
#include "HttpTestServer.h"
#include "capture/DownloadTask.h"
#include "capture/StoreBatch.h"
#include "capture/StatementCache.h"
#include "capture/TaskList.h"
#include "capture/WalCheckpointer.h"
#include "core/Notifier.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/Statement.h"

#include <QFileInfo>
#include <QtTest>
#include <sqlite3.h>

using namespace kestrum;
using namespace kestrum::test;

namespace {

QString lastLogLine(const TDownloadTask &t)
{
    return t.log().isEmpty() ? QString() : t.log().last().text;
}

} // namespace

class TestCaptureStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A paced list (kestrum-cli) commits what its tasks store in batches; a task ends only once
    // its rows are committed, so what it reports as done is there for any other reader.
    void pacedTasksEndOnlyOnceTheirRowsAreCommitted()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/shared.css"), "body{background:url(bg.png)}", "text/css");
        server.addPage(QStringLiteral("/bg.png"), Gif, "image/png");
        QList<TDownloadTask *> tasks;
        TTaskList list;
        list.setPace(3);
        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open_v2(cab.path().toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        QStringList seenAtTheEnd;
        const auto committedLinks = [&](int doc) {
            sqlite3_stmt *st = nullptr;
            const QByteArray sql = "SELECT COUNT(*) FROM TDoc JOIN TDep USING (FDocID) WHERE FDocID = " + QByteArray::number(doc);
            sqlite3_prepare_v2(reader, sql.constData(), -1, &st, nullptr);
            const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
            sqlite3_finalize(st);
            return n;
        };
        for (int i = 0; i < 7; ++i) {
            const QString path = QStringLiteral("/p%1.htm").arg(i);
            server.addPage(path, "<title>p</title><link rel=stylesheet href=shared.css><p>" + QByteArray::number(i));
            auto *task = new TDownloadTask(options(server.url(path)), cab.dm(), &list);
            connect(task, &TDownloadTask::stateChanged, task, [&, task](int state) {
                if (state == TDownloadTask::Done)
                    seenAtTheEnd << QStringLiteral("%1:%2").arg(task->docId()).arg(committedLinks(task->docId()));
            });
            tasks << task;
        }
        QVERIFY(waitFinished(tasks));
        sqlite3_close(reader);
        QStringList expected;
        for (TDownloadTask *t : std::as_const(tasks)) {
            QCOMPARE(t->state(), int(TDownloadTask::Done));
            expected << QStringLiteral("%1:2").arg(t->docId());   // the sheet and its picture
        }
        seenAtTheEnd.sort();
        expected.sort();
        QCOMPARE(seenAtTheEnd, expected);
        QVERIFY(!list.storeBatch().isOpen());
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TRes")), 2);
        QCOMPARE(server.hits(QStringLiteral("/shared.css")), 1);
    }

    // A paced list indexes the pages it stores beside the storing thread, in the same commits:
    // none is left queued, each index row holds what the index would read from the stored row
    // (a GBK page, a character reference, a title taken from the page), and a search finds it.
    void pacedCaptureIndexesItsPagesInItsCommits()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/gbk.htm"),
                       "<meta charset=gbk><title>\xd6\xd0\xce\xc4</title><p>\xd6\xd0\xce\xc4 caf&eacute; zebrafinch");
        server.addPage(QStringLiteral("/plain.htm"), "<p>one <b>two</b> three<script>var hidden;</script>");
        server.addPage(QStringLiteral("/sheet.htm"), "<title>s</title><link rel=stylesheet href=s.css><p>styled");
        server.addPage(QStringLiteral("/s.css"), "p{color:red}", "text/css");
        TTaskList list;
        list.setPace(2);
        QList<TDownloadTask *> tasks;
        for (const char *path : {"/gbk.htm", "/plain.htm", "/sheet.htm"}) {
            TDownloadTask::Options o = options(server.url(QLatin1String(path)));
            o.titleFromPage = true;
            tasks << new TDownloadTask(o, cab.dm(), &list);
        }
        QVERIFY(waitFinished(tasks));
        for (const TDownloadTask *t : std::as_const(tasks)) {
            QCOMPARE(t->state(), int(TDownloadTask::Done));
            QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TFtsQueue WHERE FKey = ?1"), {t->docId()}), 0);
            QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TFtsCopy WHERE FKey = ?1"), {t->docId()}), 1);
        }
        QCOMPARE(FullTextIndex::check(cab.db()), QStringList());
        QCOMPARE(cab.number(QStringLiteral("SELECT rowid FROM TFtsText WHERE TFtsText MATCH 'zeb AND fin AND nch'")),
                 tasks.first()->docId());
        QCOMPARE(tasks.first()->title(), QStringLiteral("中文"));
    }

    // Should the batch be lost (SQLite may roll a whole transaction back after a failed write),
    // its tasks do not end as if their pages were kept.
    void lostBatchFailsItsTasks()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/a.htm"), "<p>a");
        TTaskList list;
        list.setPace(2);
        QObject context;
        const int indexed = cab.number(QStringLiteral("SELECT COUNT(*) FROM TFtsCopy"));
        connect(&Notifier::instance(), &Notifier::docStored, &context, [&] { cab.run(QStringLiteral("ROLLBACK")); });
        auto *task = new TDownloadTask(options(server.url(QStringLiteral("/a.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({task}));
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        QVERIFY(!task->pageStored());
        QCOMPARE(lastLogLine(*task), QStringLiteral("下载错误"));
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDoc")), 0);
        // Nor does the index hold a page that is not there.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TFtsCopy")), indexed);
    }

    // A batch may leave its documents' index rows to a later commit: meanwhile they stay
    // queued, where searches look for them as for any row not indexed yet. A commit with
    // nothing else to write puts them in, and a batch on another cabinet first puts them into
    // their own: the other cabinet never gets them.
    void indexRowsLeftForLaterGoIntoTheirOwnCabinet()
    {
        Cabinet a;
        const QString otherPath = a.home().file(QStringLiteral("other.cbt"));
        CabinetFixture::copyTemplate(otherPath);
        Connection b;
        b.openWithVfs(otherPath, QString());
        FullTextIndex::install(b);
        const auto count = [](Connection &c, const char *table, qint64 key) {
            Statement st(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE FKey=?1").arg(QLatin1String(table)));
            st.bind(1, key);
            return st.step() ? st.intValue(0) : -1;
        };
        TStoreBatch batch;
        batch.setLimits(1, 60000);
        const auto storeInBatch = [&](Connection &c, qint64 id, const QByteArray &content) {
            batch.join(c, nullptr);
            CabinetFixture::run(c, QStringLiteral("INSERT INTO TDoc(FDocID, FDirID, FDocName, FFormat, FContent) "
                                                  "VALUES(?1, 1, 'held', 1, ?2)"), {id, content});
            FullTextIndex::DocumentValues row;
            row.id = id;
            row.name = QStringLiteral("held");
            row.content = content;
            batch.indexDocument(c, row);
            batch.pageStored();   // the batch is full: it commits from the event loop
            QTRY_VERIFY(!batch.isOpen());
        };

        storeInBatch(a.db(), 9001, "<p>zebrafinch");
        QCOMPARE(count(a.db(), "TFtsQueue", 9001), 1);
        QCOMPARE(count(a.db(), "TFtsCopy", 9001), 0);

        storeInBatch(b, 9002, "<p>kingfisher");
        QCOMPARE(count(a.db(), "TFtsQueue", 9001), 0);
        QCOMPARE(count(a.db(), "TFtsCopy", 9001), 1);
        QCOMPARE(count(b, "TFtsCopy", 9001), 0);
        QCOMPARE(count(b, "TFtsQueue", 9002), 1);

        batch.commit();
        QCOMPARE(count(b, "TFtsQueue", 9002), 0);
        QCOMPARE(count(b, "TFtsCopy", 9002), 1);
        QCOMPARE(FullTextIndex::check(a.db()), QStringList());
        QCOMPARE(FullTextIndex::check(b), QStringList());
        QCOMPARE(a.number(QStringLiteral("SELECT rowid FROM TFtsText WHERE TFtsText MATCH 'zeb AND fin'")), 9001);
        // The connections index at their commits again once the batch is over.
        QVERIFY(b.indexesAtCommit());
    }

    // While a checkpointer serves the connection, a full write-ahead log is copied back into
    // the cabinet file by its thread; once it is gone, by the commit itself again.
    void checkpointerCopiesTheLogBackUntilItGoes()
    {
        Cabinet cab;
        const auto fileSize = [&] { return QFileInfo(cab.path()).size(); };
        const auto commitPages = [&](int n) {
            cab.run(QStringLiteral("BEGIN IMMEDIATE"));
            cab.run(QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FRes) VALUES (?1, 1, ?2, randomblob(?3))"),
                    {n, QStringLiteral("http://h.example/%1").arg(n), n * 4096});
            cab.run(QStringLiteral("COMMIT"));
        };
        qint64 before = fileSize();
        {
            TWalCheckpointer checkpointer(cab.db());
            QVERIFY(checkpointer.serves(cab.db()));
            commitPages(1500);
            QTRY_VERIFY_WITH_TIMEOUT(fileSize() >= before + 1500 * 4096, 10000);
        }
        before = fileSize();
        commitPages(1600);
        QVERIFY(fileSize() >= before + 1600 * 4096);
    }

    // A statement asked for while its cached copy still reads is prepared afresh, so neither
    // use resets the other's rows.
    void statementCacheKeepsUsesApart()
    {
        Cabinet cab;
        cab.addRes(QStringLiteral("http://h.example/a.gif"));
        cab.addRes(QStringLiteral("http://h.example/b.gif"));
        TStatementCache cache;
        const QString sql = QStringLiteral("SELECT FFrom FROM TRes ORDER BY FResID");
        QStringList outer, inner;
        {
            const TStatementCache::Use first = cache.get(cab.db(), sql);
            while (outer.size() < 5 && first->step()) {
                outer << first->textValue(0);
                const TStatementCache::Use second = cache.get(cab.db(), sql);
                while (second->step())
                    inner << second->textValue(0);
            }
        }
        QCOMPARE(outer, QStringList({QStringLiteral("http://h.example/a.gif"), QStringLiteral("http://h.example/b.gif")}));
        QCOMPARE(inner.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestCaptureStore)
#include "tst_capture_store.moc"
