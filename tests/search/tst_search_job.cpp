// A search run on its worker: rows handed over in the order found, the result stored by the
// worker's own connection, the program busy for exactly the length of the run, and a stop that
// keeps what was found.
#include "SearchFixture.h"
#include "core/Error.h"
#include "core/LongWork.h"
#include "search/SearchJob.h"
#include "search/SearchStore.h"
#include "store/Transaction.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Collects what one run reports: ids in arrival order, the final outcome, and whether finished has
// arrived.
struct Run
{
    QList<int> ids;
    TSearchJob::TOutcome outcome;
    bool ended = false;
};

// Hooks the job's two signals, with the job as context. found may carry several rows at a time,
// and they are appended in the order given.
void follow(TSearchJob &job, Run &run)
{
    QObject::connect(&job, &TSearchJob::found, &job, [&run](const QList<TDocItemData> &rows) {
        for (const TDocItemData &row : rows)
            run.ids << row.docId;
    });
    QObject::connect(&job, &TSearchJob::finished, &job, [&run](const TSearchJob::TOutcome &o) {
        run.outcome = o;
        run.ended = true;
    });
}

// Reads the stored result of search sid and turns its ids from strings into ints.
QList<int> stored(Connection &c, int sid)
{
    QList<int> ids;
    for (const QString &id : TSearchStore(c).getResultList(sid))
        ids << id.toInt();
    return ids;
}

} // namespace

class TestSearchJob : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsArriveInOrderAndTheWorkerStoresTheResult()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        addDoc(c, {.id = 1, .title = QStringLiteral("News 1")});
        addDoc(c, {.id = 2, .title = QStringLiteral("Weather")});
        addDoc(c, {.id = 3, .title = QStringLiteral("news 3"), .note = QStringLiteral("x")});

        TSearchJob job;
        Run run;
        follow(job, run);
        TSearchForm form;
        form.advWords = QStringLiteral("news");
        // The fourth argument names the saved search to run. The Saved run below passes 2 and then
        // reads its result from search 2.
        job.start(c, TSearchJob::Kind::Advanced, form, 0, 0);
        // The program is busy as soon as start returns, before the worker has finished.
        QVERIFY(TBusyState::instance().isBusy());
        // A second start while the first run is going throws Error.
        QVERIFY_THROWS_EXCEPTION(Error, job.start(c, TSearchJob::Kind::Advanced, form, 0, 0));
        // QTRY keeps the event loop running for up to 10 seconds, so the worker's signals get
        // delivered.
        QTRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        QVERIFY(!TBusyState::instance().isBusy());
        // Documents 1 and 3 match "news" whatever its case; "Weather" does not. They arrive in id
        // order.
        QCOMPARE(run.ids, (QList<int>{1, 3}));
        QCOMPARE(run.outcome.found, 2);
        QVERIFY(!run.outcome.stopped);
        QVERIFY(run.outcome.error.isEmpty());
        // The result of the form's run is stored under search 0, the same ids in the same order.
        QCOMPARE(stored(c, 0), run.ids);

        // A saved search run again reads its own rows, not the form.
        TSearchStore(c).saveWorkingSearch(QStringLiteral("news"));
        addDoc(c, {.id = 4, .title = QStringLiteral("more news")});
        // Clears the collected ids and outcome so the second run is checked on its own.
        run = {};
        job.start(c, TSearchJob::Kind::Saved, TSearchForm(), 2, 0);
        QTRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        QCOMPARE(run.ids, (QList<int>{1, 3, 4}));
        QCOMPARE(stored(c, 2), run.ids);
    }

    void aStoppedRunKeepsWhatItFound()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        {
            // All 20000 rows go in under one transaction and one commit.
            Transaction tx(c);
            for (int id = 1; id <= 20000; ++id)
                addDoc(c, {.id = id, .title = QStringLiteral("item %1").arg(id)});
            tx.commit();
        }
        TSearchJob job;
        Run run;
        follow(job, run);
        TSearchForm form;
        form.stdWords = QStringLiteral("item");
        job.start(c, TSearchJob::Kind::Standard, form, 0, 0);
        // The stop comes right after start. Fewer than 20000 ids shows the run really ended early.
        job.stop();
        QTRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        QVERIFY(run.outcome.stopped);
        QVERIFY(run.ids.size() < 20000);
        // The reported count, the rows delivered and the stored result must all agree, so nothing
        // found before the stop is lost.
        QCOMPARE(run.outcome.found, run.ids.size());
        QCOMPARE(stored(c, 0), run.ids);
    }

    void aFailedRunReportsItsError()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        // Stores under search 5 only a size row whose parameter, "SIDEWAYS,3", the run must fail
        // on.
        TSearchStore(c).addCommand(5, QStringLiteral("SIDEWAYS,3"), QStringLiteral("SRH_SIZE"));
        TSearchJob job;
        Run run;
        follow(job, run);
        job.start(c, TSearchJob::Kind::Saved, TSearchForm(), 5, 0);
        QTRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        QVERIFY(!run.outcome.error.isEmpty());
        // The busy state is cleared after a failed run too.
        QVERIFY(!TBusyState::instance().isBusy());
    }
};

QTEST_GUILESS_MAIN(TestSearchJob)
#include "tst_search_job.moc"
