// The capture windows under load: (1) a Firefox drop of a 200-link selection taken from a 1 MB
// page, from the drop until the URL selection dialog is filled (goal < 200 ms); (2) the longest
// event-loop stall of the task window while 500 tasks run against the loopback server (goal
// < 50 ms), measured by a 2 ms timer that notes every late turn. Runs under any Qt platform:
// QT_QPA_PLATFORM=offscreen works.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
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
    if (w)
        w->setView(0);
    for (int i = 0; i < 500; ++i)
        window.receiveLink(server.url(QStringLiteral("/page%1.htm").arg(i)), QStringLiteral("Page %1").arg(i));
    if (w)
        w->selectTask(capture.taskList().tasks().at(250));

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 worst = 0;
    int over = 0;
    std::vector<double> gaps;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - 2);
        over += now - last - 2 > 50;
        gaps.push_back(now - last - 2);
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
    std::sort(gaps.begin(), gaps.end());
    std::printf("500 tasks (%d done) in %.1f s, task window %s: longest event-loop stall %lld ms, 99.9th percentile %.0f ms, "
                "%d stalls over 50 ms (goal < 50 ms)\n",
                done, clock.elapsed() / 1000.0, withWindow ? "open" : "closed", static_cast<long long>(worst), gaps.empty() ? 0.0 : gaps[gaps.size() * 999 / 1000], over);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TestHome home;
    ui::Dialogs::setTestMode(true);
    TGlobal settings;
    settings.tasksInterval = 5;
    settings.autoSubDir = false;
    settings.useSplash = false;
    TdmData data;
    ui::MainWindow window(&data);
    ui::CaptureWindows *capture = ui::installCaptureWindows(window);
    window.prepare();
    window.show();
    dropToDialog(window);
    stallWhileCapturing(window, *capture);
    return 0;
}
