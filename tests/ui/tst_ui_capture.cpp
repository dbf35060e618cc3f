// The capture windows on a real cabinet: drops of each kind a browser makes, the task window's
// views while pages come from the loopback server, stop and restart, the add-task dialog, links
// handed over, the daily reload, and triggers that wait while no cabinet is open.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "capture/CaptureRequests.h"
#include "capture/DownloadTask.h"
#include "capture/SnapshotSpool.h"
#include "capture/TaskList.h"
#include "core/Global.h"
#include "core/LinkQueue.h"
#include "core/Registry.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "ui/capture/CaptureWindows.h"
#include "ui/capture/DropWindow.h"
#include "ui/capture/TaskAddDialog.h"
#include "ui/capture/TaskListModel.h"
#include "ui/capture/TaskWindow.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/list/DocListPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SideWindows.h"
#include "ui/tree/FolderPanel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeWidget>
#include <QtTest>

using namespace kestrum;
using ui::Dialogs::queueDialog;

namespace {

QByteArray utf16le(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

struct Fixture
{
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    ui::MainWindow window {&data};
    ui::CaptureWindows *capture;

    explicit Fixture(int tick = 60000)
    {
        ui::Dialogs::setTestMode(true);
        ui::Dialogs::resetTestState();
        settings.tasksInterval = tick;
        settings.downRetryTimes = 0;
        settings.autoSubDir = false;
        settings.renderSinglePages = false;   // captured as sent: no browser engine in these tests
        capture = ui::installCaptureWindows(window);
        window.prepare();
        QObject::disconnect(&window.documents(), &ui::DocListPanel::documentToShow, nullptr, nullptr);
    }

    TTaskList &list() { return capture->taskList(); }
    Connection &conn() { return data.connection(); }
    QStringList tasks()
    {
        QStringList out;
        for (const TDownloadTask *t : list().tasks())
            out << QStringLiteral("%1|%2|%3").arg(t->url(), t->title()).arg(t->folderId());
        return out;
    }
    int drop(const QList<QPair<QString, QByteArray>> &payloads)
    {
        QMimeData mime;
        for (const auto &[format, bytes] : payloads)
            mime.setData(format, bytes);
        return capture->dropWindow().dropLinks(&mime);
    }
    int addDoc(int folder, const QString &title, int format, const QString &from)
    {
        const int id = DocFunctions::newDocument(conn(), folder);
        Statement st(conn(), QStringLiteral("UPDATE TDoc SET FDocName=?1, FFormat=?2, FFrom=?3 WHERE FDocID=?4"));
        st.bindAll(title, format, from, id);
        st.exec();
        return id;
    }
    int count(const QString &sql, int value)
    {
        Statement st(conn(), sql);
        st.bind(1, value);
        return st.step() ? st.intValue(0) : -1;
    }
};

bool waitFinished(TTaskList &list, int ms = 20000)
{
    return QTest::qWaitFor([&list] { return !list.tasks().isEmpty() && list.unfinishedCount() == 0; }, ms);
}

} // namespace

class TestUiCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What each browser puts on a drag ends in the right tasks, in the capture folder.
    void dropsOfEachKindBecomeTasks()
    {
        Fixture f;
        const QString folder = QStringLiteral("|1");
        QCOMPARE(f.drop({{QStringLiteral("text/x-moz-url"), utf16le(QStringLiteral("https://a.example/\n页面 A"))}}), 1);
        QCOMPARE(f.drop({{QStringLiteral("_NETSCAPE_URL"), QByteArray("http://b.example/\nPage B")}}), 1);
        QCOMPARE(f.drop({{QStringLiteral("text/uri-list"), QByteArray("# c\r\nhttp://c.example/\r\n")}}), 1);
        QCOMPARE(f.tasks().mid(0, 2), QStringList({QStringLiteral("https://a.example/|页面 A") + folder,
                                                   QStringLiteral("http://b.example/|Page B") + folder}));
        QVERIFY(f.tasks()[2].startsWith(QStringLiteral("http://c.example/|新文档 ")));   // no title: the default name

        // A selection of three links from Firefox: the dialog lists the web ones, checked; one is
        // unchecked and two tasks follow.
        const QByteArray selection = utf16le(QStringLiteral("<a href=\"1.htm\">One</a> <a href=\"mailto:x@e.example\">M</a> "
                                                            "<a href=\"2.htm\">Two</a> <a href=\"https://s.example/3\">Three</a>"));
        QStringList listed;
        queueDialog([&listed](QDialog &d) {
            auto *urls = d.findChild<QTreeWidget *>(QStringLiteral("lstUrls"));
            for (int i = 0; i < urls->topLevelItemCount(); ++i)
                listed << urls->topLevelItem(i)->text(1) + QLatin1String(urls->topLevelItem(i)->checkState(0) == Qt::Checked ? "+" : "-");
            listed << d.findChild<QLabel *>(QStringLiteral("txtCount"))->text();
            urls->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            return QDialog::Accepted;
        });
        QCOMPARE(f.drop({{QStringLiteral("text/html"), selection},
                         {QStringLiteral("text/x-moz-url-priv"), utf16le(QStringLiteral("http://n.example/news/"))}}), 2);
        QCOMPARE(listed, QStringList({QStringLiteral("http://n.example/news/1.htm+"), QStringLiteral("http://n.example/news/2.htm+"),
                                      QStringLiteral("https://s.example/3+"), QStringLiteral("4")}));
        QCOMPARE(f.tasks().mid(3), QStringList({QStringLiteral("http://n.example/news/1.htm|One") + folder,
                                                QStringLiteral("https://s.example/3|Three") + folder}));

        // With the dialog switched off every web link is queued and the others are named.
        f.settings.urlsSelectWindow = false;
        QCOMPARE(f.drop({{QStringLiteral("text/html"), QByteArray("<meta charset='utf-8'><a href=\"http://u.example/\">U</a>"
                                                                  "<a href=\"file:///etc/passwd\">F</a>")}}), 1);
        QVERIFY(ui::Dialogs::takeShown().join(QLatin1Char('\n')).contains(QLatin1String("/etc/passwd")));

        // No cabinet: refused with a message, nothing queued.
        const int before = int(f.list().tasks().size());
        f.window.closeCurrentCabinet();
        QCOMPARE(f.drop({{QStringLiteral("_NETSCAPE_URL"), QByteArray("http://late.example/")}}), 0);
        QVERIFY(ui::Dialogs::takeShown().join(QLatin1Char('\n')).contains(QStringLiteral("没有打开的文件柜")));
        QVERIFY(before > 0);
        QVERIFY(f.list().tasks().isEmpty());   // the cabinet's tasks went with it
    }

    // Single pages are captured as shown as the settings say; a list only when its dialog's check
    // box says so; the add dialog's check box starts as the settings say.
    void asShownFollowsTheSettingAndTheCheckBoxes()
    {
        Fixture f;
        f.settings.renderSinglePages = true;
        QCOMPARE(f.drop({{QStringLiteral("_NETSCAPE_URL"), QByteArray("http://one.example/\nOne")}}), 1);
        QVERIFY(f.list().tasks().last()->options().rendered);

        const QByteArray two("<a href=\"http://l.example/1\">1</a><a href=\"http://l.example/2\">2</a>");
        f.settings.urlsSelectWindow = false;
        QCOMPARE(f.drop({{QStringLiteral("text/html"), two}}), 2);
        QVERIFY(!f.list().tasks().last()->options().rendered);

        f.settings.urlsSelectWindow = true;
        bool startedChecked = true;
        queueDialog([&startedChecked](QDialog &d) {
            auto *box = d.findChild<QCheckBox *>(QStringLiteral("chkRendered"));
            startedChecked = box->isChecked();
            box->setChecked(true);
            return QDialog::Accepted;
        });
        QCOMPARE(f.drop({{QStringLiteral("text/html"), two}}), 2);
        QVERIFY(!startedChecked);
        QVERIFY(f.list().tasks().last()->options().rendered);

        ui::TaskAddDialog on;
        QVERIFY(on.findChild<QCheckBox *>(QStringLiteral("chkRendered"))->isChecked());
        f.settings.renderSinglePages = false;
        ui::TaskAddDialog off;
        QVERIFY(!off.asShown());
        QCOMPARE(f.drop({{QStringLiteral("_NETSCAPE_URL"), QByteArray("http://two.example/\nTwo")}}), 1);
        QVERIFY(!f.list().tasks().last()->options().rendered);
    }

    // The views while pages come from the loopback server: a new task is listed at once in
    // "downloading", leaves it when done, and shows in "done" with its log and fetch rows.
    void taskWindowFollowsACapture()
    {
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/a.htm"), "<html><img src=\"p.gif\"><p>A</p></html>");
        server.addPage(QStringLiteral("/p.gif"), "GIF89a-picture", "image/gif");
        server.addPage(QStringLiteral("/b.htm"), "<html>B</html>");
        Fixture f(20);
        QVERIFY(f.window.actions().trigger(QStringLiteral("cmViewTasks")));
        ui::TaskWindow *w = f.capture->taskWindow();
        QVERIFY(w);
        QCOMPARE(w->view(), 2);

        // The add dialog refuses other schemes, then takes an address typed without one.
        queueDialog([](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("txtUrl"))->setText(QStringLiteral("javascript:alert(1)"));
            d.accept();
            return d.result() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
        });
        QVERIFY(w->actions().trigger(QStringLiteral("cmTaskAdd")));
        QVERIFY(ui::Dialogs::takeShown().join(QLatin1Char('\n')).contains(QLatin1String("javascript:alert(1)")));
        QVERIFY(f.list().tasks().isEmpty());

        const QString a = server.url(QStringLiteral("/a.htm"));
        queueDialog([a](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("txtUrl"))->setText(a.mid(7));   // without "http://"
            d.findChild<QLineEdit *>(QStringLiteral("txtTitle"))->setText(QStringLiteral("Page A"));
            d.accept();
            return d.result();
        });
        QVERIFY(w->actions().trigger(QStringLiteral("cmTaskAdd")));
        f.window.receiveLink(server.url(QStringLiteral("/b.htm")), QStringLiteral("Page B"));
        QCOMPARE(w->shownTasks().size(), 2);
        QCOMPARE(w->shownTasks()[0]->url(), a);

        w->selectTask(w->shownTasks()[0]);
        QVERIFY(waitFinished(f.list()));
        QTRY_VERIFY(w->shownTasks().isEmpty());
        QVERIFY(w->logLines().isEmpty());   // the selected row left the view
        QVERIFY(f.window.actions().trigger(QStringLiteral("cmViewTasks")));   // the same window again
        QCOMPARE(f.capture->taskWindow(), w);
        QVERIFY(w->actions().trigger(QStringLiteral("cmTaskViewDone")));
        QCOMPARE(w->shownTasks().size(), 2);
        // Chosen with the mouse, as a user does: the click makes the row current before selecting it.
        auto *rows = w->findChild<QTreeView *>(QStringLiteral("lstTasks"));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
        QCOMPARE(w->selectedTasks(), QList<TDownloadTask *>({w->shownTasks()[0]}));
        QVERIFY(w->logLines().size() >= 2);
        QCOMPARE(w->fetchRows().size(), 2);   // the page and its picture
        QVERIFY(w->fetchRows().join(QLatin1Char('\n')).contains(QLatin1String("p.gif")));
        QTRY_COMPARE(w->statusTexts().mid(0, 4), QStringList({QStringLiteral("共 2 个任务"), QStringLiteral("等待下载: 0"),
                                                               QStringLiteral("正在下载: 0"), QStringLiteral("已经完成: 2")}));
        QVERIFY(!w->actions().trigger(QStringLiteral("cmTaskStop")));   // not in this view
        QVERIFY(w->actions().trigger(QStringLiteral("cmTaskDelete")));
        QCOMPARE(f.list().tasks().size(), 1);
        QCOMPARE(w->shownTasks().size(), 1);
    }

    // A burst of state changes reaches the views as one batch of neighbouring-row runs, a
    // moment later; a task freed meanwhile is left out of it.
    void taskRowsChangeInBatches()
    {
        Fixture f;   // no tick comes: the tasks wait until told otherwise
        for (int i = 0; i < 6; ++i)
            f.window.receiveLink(QStringLiteral("http://batch.invalid/%1.htm").arg(i), QStringLiteral("T%1").arg(i));
        const QList<TDownloadTask *> tasks = f.list().tasks();
        QCOMPARE(tasks.size(), 6);
        ui::TaskListModel model(f.list());
        ui::TaskViewFilter stopped;
        stopped.setSourceModel(&model);
        stopped.setView(ui::TaskViewFilter::Failed);
        QCOMPARE(stopped.rowCount(), 0);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        for (int i : {0, 1, 2, 4, 5})
            tasks[i]->stop();
        f.list().removeTask(tasks[5]);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(stopped.rowCount(), 0);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(changed[1][0].toModelIndex().row(), 4);
        QCOMPARE(changed[1][1].toModelIndex().row(), 4);
        QCOMPARE(stopped.rowCount(), 4);
    }

    // A stopped task is not started again by the list's tick; restart puts it back in line.
    void stoppedTaskStaysStopped()
    {
        test::HttpTestServer server;
        server.addStall(QStringLiteral("/slow.htm"), 30000, "<html>late</html>");
        server.addPage(QStringLiteral("/ok.htm"), "<html>ok</html>");
        Fixture f(20);
        f.window.receiveLink(server.url(QStringLiteral("/slow.htm")), QStringLiteral("Slow"));
        TDownloadTask *task = f.list().tasks().first();
        QTRY_COMPARE(task->state(), int(TDownloadTask::Downloading));
        ui::TaskWindow *w = f.capture->showTaskWindow();
        w->selectTask(task);
        QVERIFY(w->actions().trigger(QStringLiteral("cmTaskStop")));
        // Stopped, then failed once its cut fetch comes back; never waiting or downloading again.
        const auto ended = [task] { return task->state() == TDownloadTask::Stopped || task->state() == TDownloadTask::Failed; };
        QTRY_VERIFY(ended());
        QVERIFY(w->shownTasks().isEmpty());
        QTest::qWait(200);   // ten ticks
        QVERIFY(ended());

        w->setView(4);
        QCOMPARE(w->shownTasks(), QList<TDownloadTask *>{task});
        w->selectTask(task);
        QTRY_VERIFY(task->runningThreads().empty());
        QVERIFY(w->actions().trigger(QStringLiteral("cmTaskRestart")));
        QVERIFY(task->state() == TDownloadTask::Waiting || task->state() == TDownloadTask::Downloading);
        QVERIFY(w->shownTasks().isEmpty());
    }

    // A local program may hand over thousands of links that are not web addresses: they are
    // refused in one message, after the hand-overs, and none of them reaches the registry.
    void refusedHandOversAreReportedOnce()
    {
        Fixture f;
        const auto messages = [] {
            QStringList shown = ui::Dialogs::takeShown();
            shown.removeIf([](const QString &s) { return s.startsWith(QLatin1String("unanswered:")); });
            return shown;
        };
        for (int i = 0; i < 3000; ++i)
            f.window.receiveLink(QStringLiteral("file:///etc/passwd?%1").arg(i), QStringLiteral("T"));
        QTest::qWait(100);
        const QStringList shown = messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().contains(QLatin1String("file:///etc/passwd?0")));
        QVERIFY(shown.first().contains(QLatin1String("+2980")));
        QVERIFY(f.list().tasks().isEmpty());
        QCOMPARE(RegistryKey().textOr(QStringLiteral("Download URL"), QString()), QString());

        f.window.receiveLink(QStringLiteral("https://w.example/") + QString(100000, QLatin1Char('a')), QString());
        f.window.receiveLink(QStringLiteral("javascript:") + QString(100000, QLatin1Char('b')), QString());
        QTest::qWait(100);
        QCOMPARE(messages().join(QString()).count(QLatin1Char('b')), kShownAddressChars - 11);
        QCOMPARE(f.list().tasks().size(), 1);
    }

    // Links handed over while no cabinet is open wait in the queue file, not in memory, so they
    // outlive the window; links the browser's host queued there are taken as well.
    void linksWaitingForACabinetAreKeptOnDisk()
    {
        Fixture f;
        const QString path = f.conn().path();
        f.window.closeCurrentCabinet();
        f.window.receiveLink(QStringLiteral("http://q.example/1"), QStringLiteral("Q1"));
        QCOMPARE(LinkQueue::peek(), (QList<TQueuedLink>{{QStringLiteral("http://q.example/1"), QStringLiteral("Q1")}}));
        QVERIFY(LinkQueue::append({{QStringLiteral("http://q.example/2"), QStringLiteral("From the host")}}));
        f.window.openCabinetFile(path);
        QTRY_COMPARE(f.list().tasks().size(), 2);
        QCOMPARE(f.tasks(), QStringList({QStringLiteral("http://q.example/1|Q1|1"), QStringLiteral("http://q.example/2|From the host|1")}));
        QVERIFY(LinkQueue::peek().isEmpty());
    }

    // A tab's snapshot from the browser's host becomes a task in the capture folder that stores
    // what the tab held; while no cabinet is open it waits in the spool. A refused entry says why
    // in the status bar and makes no task.
    void snapshotsFromTheBrowserBecomeTasks()
    {
        Fixture f;
        const QString path = f.conn().path();
        spool::TSpoolWriter writer;
        QString error;
        QVERIFY(writer.begin(QStringLiteral("https://paid.example/article"), QStringLiteral("Paid"), &error));
        QVERIFY(writer.append(QStringLiteral("page"), QString(), "<p>shown to the reader</p>", &error));
        const QString entry = writer.finish(&error).value_or(QString());
        QVERIFY2(!entry.isEmpty(), qPrintable(error));

        f.window.closeCurrentCabinet();
        f.window.receiveSnapshot(entry);
        QVERIFY(f.list().tasks().isEmpty());
        QVERIFY(QFileInfo::exists(spool::folder() + entry));
        f.window.openCabinetFile(path);
        QTRY_COMPARE(f.list().tasks().size(), 1);
        QCOMPARE(f.tasks(), QStringList{QStringLiteral("https://paid.example/article|Paid|1")});
        const TDownloadTask *task = f.list().tasks().first();
        QVERIFY(task->options().snapshot);
        QCOMPARE(task->options().snapshot->page, QByteArray("<p>shown to the reader</p>"));
        QVERIFY(!QFileInfo::exists(spool::folder() + entry));

        f.window.receiveSnapshot(entry);   // taken already
        QCOMPARE(f.list().tasks().size(), 1);
        QLabel *status = f.window.findChild<QLabel *>(QStringLiteral("stbMain_0"));
        QVERIFY(status);
        QVERIFY2(status->text().contains(QStringLiteral("浏览器送来的页面没有保存")), qPrintable(status->text()));
    }

    // The daily reload captures fresh copies of folder 4's HTML documents into the default
    // folder, whose list shows them as they are stored; it waits while no cabinet is open.
    void dailyReloadAddsFreshCopies()
    {
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/daily.htm"), "<html><title>D</title>daily</html>");
        Fixture f(20);
        const QString daily = server.url(QStringLiteral("/daily.htm"));
        f.addDoc(4, QStringLiteral("Daily"), 1, daily);
        f.addDoc(4, QStringLiteral("Text"), 0, server.url(QStringLiteral("/text.txt")));
        f.window.folders().selectFolder(1);
        QCOMPARE(f.window.documents().model().count(), 0);

        const QString path = f.conn().path();
        f.window.closeCurrentCabinet();
        Q_EMIT f.window.dailyReloadDue();
        f.window.receiveLink(server.url(QStringLiteral("/daily.htm")), QStringLiteral("Handed over"));
        QVERIFY(f.list().tasks().isEmpty());   // waiting for a cabinet
        f.window.openCabinetFile(path);
        QTRY_COMPARE(f.list().tasks().size(), 2);
        const TDownloadTask *reload = f.list().tasks()[1];
        QCOMPARE(reload->url(), daily);
        QCOMPARE(reload->folderId(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Daily$")).match(reload->title()).hasMatch());

        f.window.folders().selectFolder(1);
        QVERIFY(waitFinished(f.list()));
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM TDoc WHERE FDirID=?1 AND FFormat=1"), 1), 2);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM TDoc WHERE FDirID=?1"), 4), 2);   // untouched
        QTRY_COMPARE(f.window.documents().model().count(), 2);
    }
};

QTEST_MAIN(TestUiCapture)
#include "tst_ui_capture.moc"
