// Automatic runs against the loopback server: collecting, skipping, refusing a second run,
// stopping.
#include "../store/CabinetFixture.h"
#include "FakeClock.h"
#include "HttpTestServer.h"
#include "autodown/AutoDownRun.h"
#include "autodown/AutoDownTaskSink.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/LongWork.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <thread>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// One recorded createTask call: the address, the title and the folder id, kept in call order so a
// test can check each collected document.
struct Task
{
    QString url, title;
    int folder;
};

// Records every createTask call in tasks instead of starting a download, so a test can read
// afterwards exactly which documents a run handed on and in what order.
class FakeTasks : public IAutoDownTaskSink
{
public:
    void createTask(const QString &url, const QString &title, int folderId) override { tasks.append({url, title, folderId}); }
    QList<Task> tasks;
};

// A 5 s read timeout keeps failing commands short. The 2 retries give the run room to try again,
// which the 404 check in collectsEachNewDocumentOnce shows it does not do for an error status.
// Tests that need more bounds copy this and change fields.
FetchSettings quickSettings()
{
    FetchSettings s;
    s.readTimeoutSeconds = 5;
    s.retryTimes = 2;
    return s;
}

// Starts RUN and lets the event loop turn until it has finished.
TAutoDownRunResult runToEnd(TAutoDownRun &run, const TAutoDownControl &control = {})
{
    // The spy is attached before start so no finished emission is lost. It waits only when start
    // succeeded and the run is still active; a refused start or a run already over returns its
    // result at once. After 30 s the result is read anyway, and the comparisons then fail instead
    // of hanging.
    QSignalSpy finished(&run, &TAutoDownRun::finished);
    if (run.start(control) && run.isActive())
        finished.wait(30000);
    return run.result();
}

void addCommand(CabinetFixture &cab, const QString &page, const QString &filter, int folder)
{
    // One command row: FDirPage is the directory page to fetch, FDocPage the pattern its links
    // must match, FDirID the folder that receives the tasks. The values bind to ?1, ?2 and ?3 in
    // that order.
    cab.run(QStringLiteral("INSERT INTO TAutoDownCmd (FDirPage, FDocPage, FDirID) VALUES (?1, ?2, ?3)"), {page, filter, folder});
}

} // namespace

class TestAutodownRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Expected trace: command 1 matches /doc/1, /doc/2 and /doc/3 but not /other/x.htm. /doc/3 is
    // skipped, so 1 and 2 go to folder 11. Commands 2 and 3 fail. Command 4 yields /doc/4 for
    // folder 12, while /DOC/1.HTM adds neither a link nor a task. That gives 4 links, 1 skip and 3
    // tasks.
    void collectsEachNewDocumentOnce()
    {
        CabinetFixture cab;
        cab.addFolder(2, QStringLiteral("A"), 11);
        cab.addFolder(2, QStringLiteral("B"), 12);
        HttpTestServer server;
        const QDate today = QDate::currentDate();
        // The page is served under today's date as yyyyMMdd, which is what the %YYYY%%MM%%DD%
        // placeholders in command 1 must expand to.
        const QString dated = today.toString(QStringLiteral("yyyyMMdd"));
        server.addPage(QStringLiteral("/") + dated + QStringLiteral("/index.htm"),
                       "<a href=\"/doc/1.htm\">One</a><a href=\"/doc/2.htm\"><img src=x.gif></a>"
                       "<a href=\"/doc/3.htm\">Three</a><a href=\"/other/x.htm\">Other</a>");
        server.addPage(QStringLiteral("/b/index.htm"), "<a href=\"/DOC/1.HTM\">One again</a><a href=\"/doc/4.htm\">Four</a>");
        server.addPage(QStringLiteral("/broken/index.htm"), "gone", "text/html", 404);

        addCommand(cab, server.url(QStringLiteral("/%YYYY%%MM%%DD%/index.htm")), QStringLiteral("/doc/\\d+\\.htm"), 11);
        // A page that answers 404 is reported and the run goes on with the next command.
        addCommand(cab, server.url(QStringLiteral("/broken/index.htm")), QStringLiteral("doc"), 12);
        // A loopback port that refuses connections gives the second failed page, a network error
        // rather than an HTTP status.
        addCommand(cab, QStringLiteral("http://127.0.0.1:%1/refused/").arg(HttpTestServer::refusedPort()), QStringLiteral("doc"), 12);
        addCommand(cab, server.url(QStringLiteral("/b/index.htm")), QStringLiteral("/DOC/"), 12);
        // Already in the command's folder: skipped. In another folder only: captured again.
        cab.run(QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FFrom) VALUES (90, 11, ?1)"), {server.url(QStringLiteral("/doc/3.htm")).toLower()});
        cab.run(QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FFrom) VALUES (91, 11, ?1)"), {server.url(QStringLiteral("/doc/4.htm"))});

        FakeTasks tasks;
        QStringList statuses;
        TAutoDownRun run(cab.db(), tasks, quickSettings());
        TAutoDownControl control;
        control.progress = [&](const QString &s) { statuses << s; };
        // The name for a link without text depends on the time, so the time before the run and the
        // time after it are both accepted. This covers a run that crosses a boundary of that name.
        const QDateTime before = QDateTime::currentDateTime();
        const TAutoDownRunResult result = runToEnd(run, control);

        QCOMPARE(result.commands, 4);
        QCOMPARE(result.pagesFetched, 2);
        QCOMPARE(result.pagesFailed, 2);
        QCOMPARE(result.linksCollected, 4);
        QCOMPARE(result.skipped, 1);
        QCOMPARE(tasks.tasks.size(), 3);
        QCOMPARE(tasks.tasks.at(0).url, server.url(QStringLiteral("/doc/1.htm")));
        QCOMPARE(tasks.tasks.at(0).title, QStringLiteral("One"));
        QCOMPARE(tasks.tasks.at(0).folder, 11);
        QCOMPARE(tasks.tasks.at(1).url, server.url(QStringLiteral("/doc/2.htm")));
        QVERIFY(tasks.tasks.at(1).title == TLanguage::instance().defaultDocName(before)
                || tasks.tasks.at(1).title == TLanguage::instance().defaultDocName(QDateTime::currentDateTime()));
        QCOMPARE(tasks.tasks.at(2).url, server.url(QStringLiteral("/doc/4.htm")));
        QCOMPARE(tasks.tasks.at(2).title, QStringLiteral("Four"));
        QCOMPARE(tasks.tasks.at(2).folder, 12);

        // Two errors arrive in command order. The 404 comes first, and its text must end with the
        // status.
        QCOMPARE(result.errors.size(), 2);
        QVERIFY2(result.errors.at(0).endsWith(QStringLiteral("HTTP 404")), qPrintable(result.errors.at(0)));
        // The run opens with the language table's Str_42 status and ends with an empty status.
        // Each error is also published as a status line.
        QCOMPARE(statuses.first(), lang("Str_42"));
        QVERIFY(statuses.contains(result.errors.at(0)));
        QCOMPARE(statuses.last(), QString());
        QCOMPARE(server.hits(QStringLiteral("/broken/index.htm")), 1);   // an error status is not tried again
    }

    // With no command rows the run still publishes its opening status and the closing empty one,
    // and it creates no task.
    void emptyTableOnlyShowsTheStatus()
    {
        CabinetFixture cab;
        FakeTasks tasks;
        QStringList statuses;
        TAutoDownRun run(cab.db(), tasks, quickSettings());
        TAutoDownControl control;
        control.progress = [&](const QString &s) { statuses << s; };
        const TAutoDownRunResult result = runToEnd(run, control);
        QCOMPARE(result.commands, 0);
        QVERIFY(tasks.tasks.isEmpty());
        QCOMPARE(statuses, QStringList({lang("Str_42"), QString()}));
    }

    // The event loop runs while a page is fetched; the program is busy with the run meanwhile,
    // and a second run (or any long operation) started from the loop is refused.
    void secondRunIsRefusedWhileTheLoopRuns()
    {
        CabinetFixture cab;
        HttpTestServer server;
        // The stall holds the answer for 400 ms, so the 50 ms timer fires while the run is inside
        // its event loop.
        server.addStall(QStringLiteral("/slow/"), 400, "<a href=\"/doc/1.htm\">One</a>");
        addCommand(cab, server.url(QStringLiteral("/slow/")), QStringLiteral("doc"), 1);
        FakeTasks tasks;
        TAutoDownRun run(cab.db(), tasks, quickSettings());
        FakeTasks other;
        TAutoDownRun second(cab.db(), other, quickSettings());
        bool fired = false;
        // Inside the loop the static running flag and the busy state both name the auto-download.
        // A second run's start returns false, and opening a busy scope for a search throws Error.
        QTimer::singleShot(50, [&] {
            fired = true;
            QVERIFY(TAutoDownRun::isRunning());
            QCOMPARE(TBusyState::instance().current(), LongWork::AutoDown);
            QVERIFY(!second.start());
            QVERIFY_THROWS_EXCEPTION(Error, TBusyScope search(LongWork::Search));
        });
        const TAutoDownRunResult first = runToEnd(run);
        // fired proves the checks inside the timer actually ran before the run ended.
        QVERIFY(fired);
        QVERIFY(second.result().refused);
        QVERIFY(!first.refused);
        QCOMPARE(tasks.tasks.size(), 1);
        // When the run ends, both the running flag and the busy state are cleared.
        QVERIFY(!TAutoDownRun::isRunning());
        QVERIFY(!TBusyState::instance().isBusy());
    }

    // A directory page that never ends, by size or by time, fails like any broken page; the run
    // goes on with the next.
    void directoryPagesAreBounded()
    {
        // While this clock exists the test relies on the fetch timing its 60 s total limit from
        // it, so advancing it ends the drip without a real minute passing.
        FakeClock clock;
        CabinetFixture cab;
        HttpTestServer server;
        server.addDrip(QStringLiteral("/drip/"), 100, 20);   // fast enough for the low-speed rule
        server.addEndless(QStringLiteral("/endless/"));
        server.addPage(QStringLiteral("/good/"), "<a href=\"/doc/1.htm\">One</a>");
        addCommand(cab, server.url(QStringLiteral("/drip/")), QStringLiteral("doc"), 1);
        addCommand(cab, server.url(QStringLiteral("/endless/")), QStringLiteral("doc"), 1);
        addCommand(cab, server.url(QStringLiteral("/good/")), QStringLiteral("doc"), 1);
        FetchSettings s = quickSettings();
        s.timeoutSeconds = 60;
        // A low-speed limit of 1 byte a second lets the drip pass that rule, so only the total
        // timeout can end it. The 1 MB page limit, 1048576 bytes, cuts the endless page.
        s.lowSpeedLimit = 1;
        s.pageSizeLimit = FetchSettings::MB;
        // Another thread moves the clock once the drip has begun, whatever the event loop does.
        std::thread mover([&] {
            // The 10 s deadline keeps the thread from spinning forever if the drip is never
            // requested. The extra 100 ms lets the fetch start reading before the clock jumps 61
            // s, past the 60 s limit.
            QDeadlineTimer deadline(10000);
            while (server.hits(QStringLiteral("/drip/")) == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            clock.advance(61 * 1000);
        });
        FakeTasks tasks;
        TAutoDownRun run(cab.db(), tasks, s);
        QElapsedTimer timer;
        timer.start();
        const TAutoDownRunResult result = runToEnd(run);
        mover.join();
        // Under 5 s of real time shows the drip was cut by the advanced clock, not by a real
        // minute passing.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.pagesFailed, 2);
        QCOMPARE(result.errors, QStringList({server.url(QStringLiteral("/drip/")) + QStringLiteral(": no complete answer within 60 s"),
                                             server.url(QStringLiteral("/endless/")) + QStringLiteral(": the answer is larger than the limit of 1048576 bytes")}));
        QCOMPARE(server.hits(QStringLiteral("/drip/")) + server.hits(QStringLiteral("/endless/")), 2);   // not tried again
        // The good third command still produces its one task after both failures.
        QCOMPARE(tasks.tasks.size(), 1);
    }

    void stopFlagEndsTheRun()
    {
        CabinetFixture cab;
        HttpTestServer server;
        // A 3 s stall keeps the first fetch open. The stop flag is set at 100 ms, so the run must
        // stop while it is still waiting. /never/ is never requested, and finishing under 2.5 s
        // shows the stall was not waited out.
        server.addStall(QStringLiteral("/slow/"), 3000);
        addCommand(cab, server.url(QStringLiteral("/slow/")), QStringLiteral("doc"), 1);
        addCommand(cab, server.url(QStringLiteral("/never/")), QStringLiteral("doc"), 1);
        FakeTasks tasks;
        std::atomic<bool> stop{false};
        TAutoDownRun run(cab.db(), tasks, quickSettings());
        TAutoDownControl control;
        control.cancel = &stop;
        QTimer::singleShot(100, [&] { stop = true; });
        QElapsedTimer clock;
        clock.start();
        const TAutoDownRunResult result = runToEnd(run, control);
        QVERIFY(result.stopped);
        QCOMPARE(server.hits(QStringLiteral("/never/")), 0);
        QVERIFY(clock.elapsed() < 2500);
    }
};

QTEST_GUILESS_MAIN(TestAutodownRun)
#include "tst_autodown_run.moc"
