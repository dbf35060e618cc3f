// The long-work contract end to end: one busy state for the program, and a cabinet closed (and
// another opened in its place) in the middle of a search, an import, an automatic run or a
// capture ends that work cleanly as cancelled, with nothing written into the next cabinet.
#include "../store/CabinetFixture.h"
#include "HttpTestServer.h"
#include "autodown/AutoDownRun.h"
#include "autodown/AutoDownTaskListSink.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "core/Error.h"
#include "core/LongWork.h"
#include "core/Notifier.h"
#include "exchange/ImportFiles.h"
#include "search/SearchPanel.h"
#include "store/CabinetSession.h"
#include "store/DocListModel.h"
#include "store/FolderTree.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace kestrum;
using kestrum::test::CabinetFixture;
using kestrum::test::HttpTestServer;

namespace {

// Every row of every table, as text: what "nothing was written" is compared on.
QString dump(Connection &db)
{
    QStringList tables;
    {
        Statement st(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        while (st.step())
            tables << st.textValue(0);
    }
    QString out;
    for (const QString &table : tables) {
        Statement st(db, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        while (st.step()) {
            out += table;
            for (int c = 0; c < st.columnCount(); ++c)
                out += QLatin1Char('|') + st.value(c).toString();
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Cabinet A open in the data module, cabinet B beside it; switchToB() is what the cabinet menu
// does: close the current cabinet, open the other.
struct TwoCabinets : CabinetFixture
{
    TwoCabinets()
        : session(dm(), tree)
        , other(home().file(QStringLiteral("other.cbt")))
    {
        copyTemplate(other);
        global().downRetryTimes = 0;
        global().tasksInterval = 10;
    }
    void switchToB()
    {
        if (switched)
            return;
        switched = true;
        session.closeCurrentCabinet();
        session.openCabinetFile(other, false);
        bAtOpen = dump(db());
    }
    // B as it was when it opened, and as it is now, once the event loop had its turn.
    void verifyBUntouched(int settleMs = 200)
    {
        QVERIFY(switched);
        QTest::qWait(settleMs);
        QCOMPARE(db().path(), QFileInfo(other).absoluteFilePath());
        QCOMPARE(dump(db()), bAtOpen);
    }

    TFolderTree tree;
    TCabinetSession session;
    QString other;
    QString bAtOpen;
    bool switched = false;
};

} // namespace

class TestLongWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneLongOperationAtATime()
    {
        TBusyState &state = TBusyState::instance();
        QSignalSpy changed(&state, &TBusyState::changed);
        {
            TBusyScope search(LongWork::Search, QStringLiteral("/c/a.cbt"));
            QCOMPARE(state.current(), LongWork::Search);
            QCOMPARE(state.cabinet(), QStringLiteral("/c/a.cbt"));
            try {
                TBusyScope second(LongWork::Import);
                QFAIL("a second operation ran");
            } catch (const Error &e) {
                QCOMPARE(e.message(), QStringLiteral("Another long operation is running: search."));
            }
            QVERIFY_THROWS_EXCEPTION(Error, state.requireIdle());
            // Another cabinet closing leaves the operation alone; its own cabinet stops it.
            state.aboutToCloseCabinet(QStringLiteral("/c/b.cbt"));
            QVERIFY(!search.cancelled());
            state.aboutToCloseCabinet(QStringLiteral("/c/a.cbt"));
            QVERIFY(search.cancelled());
        }
        QVERIFY(!state.isBusy());
        state.requireIdle();
        state.requestStop();   // nothing runs: nothing happens
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).value<LongWork>(), LongWork::None);

        TBusyScope import(LongWork::Import);
        std::thread([&] { TBusyState::instance().requestStop(); }).join();   // the Stop button, from anywhere
        QVERIFY(import.cancelled());
    }

    // The process-wide objects belong to the application thread even when a worker makes them.
    void notifierBelongsToTheApplicationThread()
    {
        QThread *made = nullptr;
        std::thread([&] { made = Notifier::instance().thread(); }).join();
        QCOMPARE(made, QCoreApplication::instance()->thread());
        QCOMPARE(TBusyState::instance().thread(), QCoreApplication::instance()->thread());
    }

    // A window keeps its event loop while the work runs on a worker with its own connection.
    void runnerWorksOnAWorker()
    {
        CabinetFixture cab;
        const QString path = cab.db().path();
        TLongWorkRunner runner;
        QSignalSpy finished(&runner, &TLongWorkRunner::finished);
        std::atomic<int> reads{0};
        runner.start(LongWork::Export, path, [&](const std::atomic<bool> *cancel) {
            Connection own;
            own.open(path);
            while (!cancel->load()) {
                Statement(own, QStringLiteral("SELECT count(*) FROM TDoc")).step();
                ++reads;
                QThread::msleep(1);
            }
        });
        QCOMPARE(TBusyState::instance().current(), LongWork::Export);
        QVERIFY_THROWS_EXCEPTION(Error, runner.start(LongWork::Export, path, {}));
        QTRY_VERIFY(reads > 3);
        TBusyState::instance().requestStop();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        QVERIFY(finished.at(0).at(1).toBool());   // cancelled
        QVERIFY(!TBusyState::instance().isBusy());

        runner.start(LongWork::Export, path, [](const std::atomic<bool> *) { throw Error(QStringLiteral("disk full")); });
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("disk full"));
        QVERIFY(!finished.at(1).at(1).toBool());
    }

    void closingTheCabinetInASearch()
    {
        TwoCabinets cab;
        for (int i = 0; i < 4; ++i)
            cab.addDoc(1, QStringLiteral("hit %1").arg(i));
        TDocListModel list;
        TSearchPanel panel(cab.db(), list);
        panel.setProgressFunction([&](const TSearchProgress &p) {
            if (p.found == 2)
                cab.switchToB();
        });
        TSearchForm form;
        form.advWords = QStringLiteral("hit");
        const TSearchPanel::TRunReport report = panel.runAdvanced(form);
        QVERIFY(report.stopped);
        QCOMPARE(report.found, 2);
        QVERIFY(!TBusyState::instance().isBusy());
        cab.verifyBUntouched(0);
    }

    void closingTheCabinetInAnImport()
    {
        TwoCabinets cab;
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            const QString file = cab.home().file(QStringLiteral("in/page%1.htm").arg(i));
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html><img src=\"pic.gif\">page</html>");
            files << file;
        }
        QFile pic(cab.home().file(QStringLiteral("in/pic.gif")));
        QVERIFY(pic.open(QIODevice::WriteOnly));
        pic.write("GIF89a");
        pic.close();

        TBusyScope busy(LongWork::Import, cab.db().path());
        TExchangeControl control;
        control.cancel = busy.cancelFlag();
        control.progress = [&](const TExchangeCounts &counts, const QString &) {
            if (counts.docsDone == 1)
                cab.switchToB();
        };
        TCabinetIds ids = cab.dm().identifiers(cab.db());
        const TExchangeCounts counts = ImportFiles(1, cab.db(), ids, files, control);
        QVERIFY(counts.cancelled);
        QCOMPARE(counts.docsDone, 1);
        cab.verifyBUntouched(0);
    }

    void closingTheCabinetInAnAutomaticRun()
    {
        TwoCabinets cab;
        HttpTestServer server;
        server.addStall(QStringLiteral("/dir/"), 400, "<a href=\"/doc/1.htm\">One</a>");
        server.addPage(QStringLiteral("/doc/1.htm"), "<p>one");
        cab.run(QStringLiteral("INSERT INTO TAutoDownCmd (FDirPage, FDocPage, FDirID) VALUES (?1, 'doc', 1)"),
                {server.url(QStringLiteral("/dir/"))});
        TTaskList list;
        TAutoDownTaskListSink sink(cab.dm(), list);
        FetchSettings settings;
        settings.readTimeoutSeconds = 5;
        TAutoDownRun run(cab.db(), sink, settings);
        QSignalSpy finished(&run, &TAutoDownRun::finished);
        QVERIFY(run.start());
        QTimer::singleShot(50, [&] { cab.switchToB(); });   // a menu command while the page is fetched
        QVERIFY(finished.wait(5000));
        QVERIFY(run.result().stopped);
        QCOMPARE(run.result().tasksCreated, 0);
        QVERIFY(list.tasks().isEmpty());
        QVERIFY(!TBusyState::instance().isBusy());
        cab.verifyBUntouched(500);
        QCOMPARE(server.hits(QStringLiteral("/doc/1.htm")), 0);
    }

    // A capture task is bound to its cabinet: closing it removes the task from the list, and a
    // task outside any list that finishes later stores nothing into the cabinet opened since.
    void closingTheCabinetUnderCaptureTasks()
    {
        TwoCabinets cab;
        HttpTestServer server;
        server.addStall(QStringLiteral("/listed.htm"), 300, "<p>listed");
        server.addStall(QStringLiteral("/own.htm"), 300, "<p>own");
        TTaskList list;
        TDownloadTask::Options listed;
        listed.url = server.url(QStringLiteral("/listed.htm"));
        listed.title = QStringLiteral("listed");
        listed.folderId = 1;
        auto *inList = new TDownloadTask(listed, cab.dm(), &list);
        const quint64 listedId = inList->id();
        QCOMPARE(inList->cabinet(), cab.db().path());
        TDownloadTask::Options own = listed;
        own.url = server.url(QStringLiteral("/own.htm"));
        TDownloadTask alone(own, cab.dm());
        QTRY_VERIFY(list.isDownloading());
        QSignalSpy removed(&list, &TTaskList::taskRemoved);

        cab.switchToB();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).toULongLong(), listedId);
        QVERIFY(list.tasks().isEmpty());
        QVERIFY(!list.isDownloading());
        QTRY_VERIFY_WITH_TIMEOUT(alone.isFinished(), 5000);
        QCOMPARE(alone.state(), int(TDownloadTask::Failed));
        cab.verifyBUntouched();
    }
};

QTEST_GUILESS_MAIN(TestLongWork)
#include "tst_core_longwork.moc"
