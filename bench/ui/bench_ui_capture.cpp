// The capture windows under load: (1) a Firefox drop of a 200-link selection taken from a 1 MB
// page, from the drop until the URL selection dialog is filled (goal < 200 ms); (2) the longest
// event-loop stall of the task window while 500 tasks run against the loopback server (goal
// < 50 ms), measured by a 2 ms timer that notes every late turn and how much of it the window
// thread spent working and how much waiting for a core. KESTRUM_BENCH_TASK_VIEW picks the
// window's view (default 2, downloading, where finished tasks leave the list; 0 lists them all).
// Runs under any Qt platform: QT_QPA_PLATFORM=offscreen works.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "core/Allocator.h"
#include "core/Global.h"
#include "store/dmData.h"
#include "ui/capture/CaptureWindows.h"
#include "ui/capture/LinkDrops.h"
#include "ui/capture/TaskWindow.h"
#include "ui/common/Dialogs.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <cstdio>

using namespace kestrum;

namespace {

QByteArray utf16le(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// About 1 MB of page text with 200 links spread through it, as Firefox puts it on a drag.
QString bigSelection()
{
    QString html;
    const QString filler = QStringLiteral("<p>新闻正文 paragraph text that fills the page between the links. </p>").repeated(70);
    for (int i = 0; i < 200; ++i)
        html += filler + QStringLiteral("<a href=\"/news/%1.htm\">Story number %1 标题</a>").arg(i);
    return html;
}

// The calling thread's time on a core and in the run queue so far (ms), from the kernel.
struct SchedTimes
{
    double run = 0, queued = 0;
};

SchedTimes schedTimes()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() < 2 ? SchedTimes{} : SchedTimes{fields[0].toDouble() / 1e6, fields[1].toDouble() / 1e6};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void dropToDialog(ui::MainWindow &window)
{
    const QString html = bigSelection();
    QMimeData mime;
    mime.setData(QStringLiteral("text/html"), utf16le(html));
    mime.setData(QStringLiteral("text/x-moz-url-priv"), utf16le(QStringLiteral("http://bench.example/")));
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        QElapsedTimer t;
        int rows = 0;
        ui::Dialogs::queueDialog([&](QDialog &d) {
            times.push_back(t.nsecsElapsed() / 1e6);
            rows = d.findChild<QTreeWidget *>(QStringLiteral("lstUrls"))->topLevelItemCount();
            return QDialog::Rejected;
        });
        t.start();
        ui::captureDroppedLinks(window, &mime, 1, &window);
        if (rows != 200)
            std::printf("unexpected: %d rows\n", rows);
    }
    std::printf("drop of 200 links from a %.1f MB selection to the URL dialog: median %.1f ms, worst %.1f ms (goal < 200 ms)\n",
                mime.data(QStringLiteral("text/html")).size() / 1048576.0, median(times),
                *std::max_element(times.begin(), times.end()));
}

void stallWhileCapturing(ui::MainWindow &window, ui::CaptureWindows &capture)
{
    test::HttpTestServer server;
    for (int i = 0; i < 50; ++i)
        server.addPage(QStringLiteral("/p%1.gif").arg(i), QByteArray(2000, 'g'), "image/gif");
    QByteArray page = "<html><body>";
    for (int i = 0; i < 5; ++i)
        page += "<img src=\"p" + QByteArray::number(i) + ".gif\">";
    page += QByteArray(20000, 'x') + "</body></html>";
    for (int i = 0; i < 500; ++i)
        server.addPage(QStringLiteral("/page%1.htm").arg(i), page);

    // KESTRUM_BENCH_NO_TASK_WINDOW=1 runs the same without the window, to tell its share.
    const bool withWindow = !qEnvironmentVariableIsSet("KESTRUM_BENCH_NO_TASK_WINDOW");
    ui::TaskWindow *w = withWindow ? capture.showTaskWindow() : nullptr;
    const int view = qEnvironmentVariableIsSet("KESTRUM_BENCH_TASK_VIEW") ? qEnvironmentVariableIntValue("KESTRUM_BENCH_TASK_VIEW") : 2;
    if (w)
        w->setView(view);
    for (int i = 0; i < 500; ++i)
        window.receiveLink(server.url(QStringLiteral("/page%1.htm").arg(i)), QStringLiteral("Page %1").arg(i));
    if (w)
        w->selectTask(capture.taskList().tasks().at(250));

    // Each late turn of the probe is noted with what the thread did meanwhile (the kernel's
    // schedstat): run on a core (its own work), wait in the run queue (for a core: a shared
    // machine's share), or neither (blocked: the disk, a lock).
    struct Turn
    {
        double at, wall, run, queued;
    };
    std::vector<Turn> turns;
    QElapsedTimer clock;
    clock.start();
    double lastWall = 0;
    const SchedTimes start = schedTimes();
    SchedTimes last = start;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double wall = clock.nsecsElapsed() / 1e6;
        const SchedTimes now = schedTimes();
        turns.push_back({lastWall, std::max(0.0, wall - lastWall - 2), now.run - last.run, now.queued - last.queued});
        lastWall = wall;
        last = now;
    });
    probe.start();
    TTaskList &list = capture.taskList();
    if (!QTest::qWaitFor([&] { return list.unfinishedCount() == 0; }, 300000))
        std::printf("the tasks did not finish in 5 minutes\n");
    probe.stop();
    int done = 0;
    for (const TDownloadTask *t : list.tasks())
        done += t->state() == 3;
    const auto worst = [&](auto key) {
        return *std::max_element(turns.begin(), turns.end(), [&](const Turn &a, const Turn &b) { return key(a) < key(b); });
    };
    const auto over50 = [&](auto key) { return long(std::count_if(turns.begin(), turns.end(), [&](const Turn &t) { return key(t) > 50; })); };
    const auto wall = [](const Turn &t) { return t.wall; };
    const auto run = [](const Turn &t) { return t.run; };
    const Turn stall = worst(wall);
    const Turn busy = worst(run);
    const SchedTimes end = schedTimes();
    std::printf("500 tasks (%d done) in %.1f s, task window %s (view %d); the window thread ran %.2f s and waited %.2f s for a core:\n"
                "  longest event-loop stall %.0f ms at %.1f s (%.0f ms running, %.0f ms waiting for a core, the rest blocked); "
                "%ld stalls over 50 ms\n"
                "  longest busy turn %.0f ms running (in a stall of %.0f ms); %ld turns running over 50 ms (goal < 50 ms)\n",
                done, clock.elapsed() / 1000.0, withWindow ? "open" : "closed", view, (end.run - start.run) / 1000.0,
                (end.queued - start.queued) / 1000.0, stall.wall, stall.at / 1000.0, stall.run, stall.queued, over50(wall),
                busy.run, busy.wall, over50(run));
}

} // namespace

int main(int argc, char *argv[])
{
    tuneAllocator();   // as the program sets it
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TestHome home;
    ui::Dialogs::setTestMode(true);
    TGlobal settings;
    settings.tasksInterval = 5;
    settings.autoSubDir = false;
    settings.useSplash = false;
    TdmData data;
    data.setIndexInBackground(true);   // as the program runs it
    ui::MainWindow window(&data);
    ui::CaptureWindows *capture = ui::installCaptureWindows(window);
    window.prepare();
    window.show();
    dropToDialog(window);
    stallWhileCapturing(window, *capture);
    return 0;
}
