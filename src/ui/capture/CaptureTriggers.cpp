/*
 * Routes incoming pages into the capture task list: links handed over by other starts and
 * programs, browser snapshots, links followed in the document pane, the daily reload and the
 * automatic download run. Every entry point first asks cabinetFree. When the cabinet is closed or
 * busy, the work is parked: links go to the link queue file, or to m_waitingLinks when that write
 * fails, and snapshots and due runs go to members. runWaiting replays all of it once the cabinet
 * opens, a long operation ends, or the two-second poll finds the queue file. Non-web links are
 * counted and reported together by one deferred warning.
 */
#include "CaptureTriggers.h"
#include "TaskAddDialog.h"

#include "autodown/AutoDownRun.h"
#include "autodown/AutoDownTaskListSink.h"
#include "capture/CaptureRequests.h"
#include "capture/CaptureWay.h"
#include "capture/TaskList.h"
#include "capture/parser/UrlCombine.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/DocumentNotice.h"
#include "common/PanelContext.h"
#include "common/WindowText.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/LinkQueue.h"
#include "core/LongWork.h"
#include "core/Notifier.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/FolderFunctions.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <utility>

namespace kestrum::ui {

CaptureTriggers::CaptureTriggers(PanelContext &context, TTaskList &list, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_list(list)
{
    // Queued, so the replay runs after the code that opened the cabinet has returned rather than
    // inside it.
    connect(&context, &PanelContext::cabinetOpened, this, &CaptureTriggers::runWaiting, Qt::QueuedConnection);
    connect(&TBusyState::instance(), &TBusyState::changed, this, [this](LongWork work) {
        // Only the end of a long operation triggers the replay; a change from one kind of work to
        // another does not.
        if (work == LongWork::None)
            runWaiting();
    }, Qt::QueuedConnection);
    connect(&Notifier::instance(), &Notifier::docStored, this, &CaptureTriggers::docStored);
    // Links other programs queued while this window could not answer them (busy, stopped).
    auto *queueWatch = new QTimer(this);
    connect(queueWatch, &QTimer::timeout, this, [this] {
        // Every 2000 ms, the replay runs only when a queue file exists and the cabinet is free;
        // otherwise the tick does nothing.
        if (cabinetFree() && QFile::exists(LinkQueue::filePath()))
            runWaiting();
    });
    queueWatch->start(2000);
    context.setCommand(QStringLiteral("cmToolAutoDown"), [this] { runAutoDownload(); });
}

CaptureTriggers::~CaptureTriggers() = default;

bool CaptureTriggers::cabinetFree() const
{
    // All three must hold: there must be cabinet data, the cabinet must be open, and no long
    // operation may be running.
    return m_context.data() && m_context.cabinetOpen() && !TBusyState::instance().isBusy();
}

bool CaptureTriggers::autoDownloadRunning() const
{
    return m_run && m_run->isActive();
}

void CaptureTriggers::receiveLink(const QString &address, const QString &title)
{
    // Unlike queueLinkCapture, a handed-over link also emits downloadUrl before it is captured.
    Q_EMIT Notifier::instance().downloadUrl();
    captureLink(address, title);
}

void CaptureTriggers::receiveSnapshot(const QString &entry)
{
    if (!cabinetFree()) {
        // Up to kMaxWaitingSnapshots (100) distinct entries are remembered; a duplicate or the
        // 101st is not added but logged, and it stays in the spool.
        if (m_waitingSnapshots.size() < kMaxWaitingSnapshots && !m_waitingSnapshots.contains(entry))
            m_waitingSnapshots.append(entry);
        else
            DebugLog::writeLineNoThrow(QStringLiteral("Too many snapshots from the browser wait; one was left in the spool."));
        return;
    }
    Q_EMIT Notifier::instance().downloadUrl();
    QString error;
    try {
        // A false return carries an error text and marks this one snapshot as refused; the refusal
        // is logged and shown in the status bar, and a thrown Error gets the same treatment with
        // its message.
        if (!captureSnapshot(entry, captureFolder(m_context.connection()), *m_context.data(), m_list, &error)) {
            DebugLog::writeLineNoThrow(QStringLiteral("A snapshot from the browser was refused: ") + error);
            m_context.showStatus(
                windowText("frmMain", "MsgSnapshotRefused", QStringLiteral("浏览器送来的页面没有保存："))
                + QLatin1Char(' ') + error);
        }
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
        m_context.showStatus(e.message());
    }
    m_context.actions().scheduleUpdate();
}

void CaptureTriggers::queueLinkCapture(const QString &address, const QString &title)
{
    captureLink(address, title);
}

void CaptureTriggers::captureLink(const QString &address, const QString &title)
{
    const QString url = address.trimmed();
    // Surrounding whitespace is dropped first; an empty address is ignored silently, while a
    // non-web one is counted for the batched refusal.
    if (url.isEmpty())
        return;
    if (!isWebUrl(url)) {
        refuse(url);
        return;
    }
    if (!cabinetFree()) {
        // Kept on disk, so the link outlives this program should it end before a cabinet is free.
        QString error;
        // Only a failed write to the queue file keeps the link in memory, and then only while
        // fewer than LinkQueue::kMaxLinks wait there; beyond that the link is dropped once its
        // error is logged.
        if (!LinkQueue::append({{url, title}}, &error)) {
            DebugLog::writeLineNoThrow(error);
            if (m_waitingLinks.size() < LinkQueue::kMaxLinks)
                m_waitingLinks.append({url, title});
        }
        return;
    }
    try {
        createCaptureTask(title, url, captureFolder(m_context.connection()), *m_context.data(), m_list);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
        m_context.showStatus(e.message());
    }
    m_context.actions().scheduleUpdate();
}

void CaptureTriggers::dailyReload()
{
    if (!cabinetFree()) {
        m_reloadWaiting = true;
        return;
    }
    m_reloadWaiting = false;
    try {
        // Reloaded pages go to the default folder, or to folder id 1 when no TGlobal exists.
        const int folder = TGlobal::exists() ? TGlobal::instance().defaultDirId() : 1;
        // A page named News in the daily folder thus becomes a task titled with today's short
        // date, a space, the current long time, a space, and News.
        const QString stamp = shortDate(QDate::currentDate()) + QLatin1Char(' ') + longTime(QTime::currentTime());
        for (const auto &[name, address] : DocFunctions::dailyReloadDocs(m_context.connection())) {
            // Each page the way it was captured into the daily folder.
            const bool asShown = captureWayIn(m_context.connection(), FolderId::DailyReload, address) == CaptureWay::AsShown;
            createCaptureTask(stamp + QLatin1Char(' ') + name, address, folder, *m_context.data(), m_list, asShown);
        }
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
}

void CaptureTriggers::runAutoDownload()
{
    // A second request while a run is active is ignored rather than queued.
    if (autoDownloadRunning())
        return;
    if (!cabinetFree()) {
        m_autoDownWaiting = true;
        return;
    }
    m_autoDownWaiting = false;
    // The old run is destroyed before its sink is replaced, because the run was built holding a
    // reference to that sink.
    m_run.reset();
    m_sink = std::make_unique<TAutoDownTaskListSink>(*m_context.data(), m_list);
    m_run = std::make_unique<TAutoDownRun>(m_context.connection(), *m_sink);
    connect(m_run.get(), &TAutoDownRun::finished, this, &CaptureTriggers::autoDownloadFinished);
    TAutoDownControl control;
    control.progress = [this](const QString &text) { showRunStatus(text); };
    // start returns false when another long operation began first; the run then waits like a
    // busy-cabinet request and is retried by runWaiting.
    if (!m_run->start(control))
        m_autoDownWaiting = true;   // another long operation began first
}

void CaptureTriggers::autoDownloadFinished(const TAutoDownRunResult &result)
{
    for (const QString &error : result.errors)
        DebugLog::writeLineNoThrow(error);
    // The run may not be freed inside its own signal.
    QTimer::singleShot(0, this, [this] {
        // By the time this deferred call runs, m_run may be a new run started in between; the
        // active check keeps that one alive.
        if (m_run && !m_run->isActive())
            m_run.reset();
    });
    if (!TGlobal::exists())
        return;
    m_context.tellAutoDownloadEnded();
}

void CaptureTriggers::showRunStatus(const QString &text)
{
    m_context.showRunStatus(text);
}

void CaptureTriggers::refuse(const QString &address)
{
    // Links arrive from the socket, and a local program may send thousands: they are reported
    // together, once the hand-over is done, and never by a message box opened per link.
    ++m_refusedCount;
    // Only the first kRefusedShown (20) addresses are kept, each cut to kShownAddressChars + 1
    // characters, while m_refusedCount still counts them all.
    if (m_refused.size() < kRefusedShown)
        m_refused.append(address.left(kShownAddressChars + 1));   // cut again for the message
    // One deferred report serves a whole batch; refusals before it runs only add to the counters.
    if (!m_reportingRefused) {
        m_reportingRefused = true;
        QTimer::singleShot(0, this, &CaptureTriggers::reportRefused);
    }
}

void CaptureTriggers::reportRefused()
{
    // The loop repeats when links were refused while the warning was open: m_reportingRefused
    // stays true meanwhile, so refuse schedules no second report and the new ones are picked up
    // here.
    while (m_refusedCount > 0) {
        const QStringList refused = std::exchange(m_refused, {});
        const qsizetype count = std::exchange(m_refusedCount, 0);
        QString text;
        if (count == 1) {
            text = TaskAddDialog::notWebAddress(refused.first());
        } else {
            QStringList shown;
            for (const QString &address : refused)
                shown << addressForDisplay(address);
            // For example, with 25 refused, 20 addresses are listed and a last line reads … (+5).
            if (count > shown.size())
                shown << QStringLiteral("… (+%1)").arg(count - shown.size());
            text = windowText("frmSuspend", "MsgNotWebAddresses",
                                                 QStringLiteral("只能下载 http: 和 https: 地址，以下地址没有下载："))
                + QLatin1Char('\n') + shown.join(QLatin1Char('\n'));
        }
        // Links refused while this message is open are gathered into the next one.
        Dialogs::warning(m_context.dialogParent(), m_context.windowCaption(), text);
    }
    m_reportingRefused = false;
}

void CaptureTriggers::runWaiting()
{
    if (!cabinetFree())
        return;
    // std::exchange empties the member lists before replaying, so a link that finds the cabinet
    // busy again is parked anew instead of being looped over; in-memory links go before those from
    // the file.
    QList<QPair<QString, QString>> links = std::exchange(m_waitingLinks, {});
    for (const TQueuedLink &link : LinkQueue::take())
        links.append({link.url, link.title});
    for (const auto &[address, title] : links)
        captureLink(address, title);
    // Each snapshot goes back through receiveSnapshot, which checks cabinetFree again and parks
    // the entry if needed.
    for (const QString &entry : std::exchange(m_waitingSnapshots, {}))
        receiveSnapshot(entry);
    if (m_reloadWaiting)
        dailyReload();
    // The automatic download comes last, after all waiting captures have been turned into tasks.
    if (m_autoDownWaiting)
        runAutoDownload();
}

void CaptureTriggers::docStored(int docId, int folderId)
{
    // The notice is sent before the stored-document message is passed on.
    m_context.notice().changed({docId});   // a document captured again shows its new state
    m_context.tellDocumentStored(docId, folderId);
}

} // namespace kestrum::ui
