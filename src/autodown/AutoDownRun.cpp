/*
 * Runs one automatic-download pass over the cabinet's TAutoDownCmd rows. start takes the busy
 * state and loads the rows. fetchNext expands the date macros of one row and fetches its directory
 * page on a worker thread; the page comes back through a queued call to pageFetched, which
 * collects the matching links and calls fetchNext again. After the last row, queueTasks hands the
 * new links to the task sink and finish emits the result. m_dropFetch is shared with the worker
 * and is set by stop, by the destructor, or by the 50 ms watch when mustStop holds.
 */
#include "autodown/AutoDownRun.h"

#include "autodown/AutoDownTaskSink.h"
#include "autodown/DateMacros.h"
#include "autodown/GetHtmlLinks.h"
#include "autodown/UrlFilter.h"
#include "capture/fetch/HttpFetch.h"
#include "core/AsciiCase.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Language.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDateTime>

#include <algorithm>
#include <system_error>

namespace kestrum {

TAutoDownRun::TAutoDownRun(Connection &connection, IAutoDownTaskSink &tasks, const FetchSettings &settings,
                           QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_tasks(tasks)
    , m_settings(settings)
{
    // The registration lets finished carry the result across queued connections.
    qRegisterMetaType<TAutoDownRunResult>();
    m_watch.setInterval(50);
    // The watch only turns stop conditions into m_dropFetch, which a running fetch checks; the
    // next step of the run then sees mustStop itself.
    connect(&m_watch, &QTimer::timeout, this, [this] {
        if (mustStop())
            m_dropFetch = true;
    });
}

TAutoDownRun::~TAutoDownRun()
{
    // The flag is set before the join, so the worker gives up at its next check instead of trying
    // again.
    m_dropFetch = true;
    joinWorker();
}

bool TAutoDownRun::isRunning()
{
    return TBusyState::instance().current() == LongWork::AutoDown;
}

void TAutoDownRun::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool TAutoDownRun::mustStop() const
{
    return m_dropFetch.load() || m_control.cancelRequested() || (m_busy && m_busy->cancelled())
        || !m_connection.isOpen() || m_connection.path() != m_cabinet;
}

TAutoDownRun::Page TAutoDownRun::fetchDirectoryPage(const QString &url, const FetchSettings &settings,
                                                    const std::atomic<bool> *stop)
{
    // A directory page is bounded like a captured page and must be complete within Timeout
    // seconds: a subscription that trickles or never ends would hold the run for ever.
    HttpFetch::Limits limits;
    limits.maxBodyBytes = settings.pageSizeLimit;
    // Kept to at least one second, even when Timeout is zero or negative.
    limits.overallSeconds = std::max(1, settings.timeoutSeconds);
    Page page;
    // With retryTimes 2, a socket-level failure is tried at most three times (attempts 0, 1 and
    // 2); HTTP errors and other outcomes are not retried.
    for (int attempt = 0;; ++attempt) {
        if (stop && stop->load()) {
            page.error = QStringLiteral("stopped");
            return page;
        }
        HttpResult r;
        try {
            r = HttpFetch::get(url, settings, limits, {}, stop);
        } catch (...) {
            // Nothing may leave the worker thread; most likely there was no memory for the request.
            page.error = QStringLiteral("out of memory");
            return page;
        }
        if (r.outcome == HttpResult::Fetched) {
            page.ok = true;
            page.html = r.body;
            return page;
        }
        const bool socketLevel = r.outcome == HttpResult::Retryable || r.outcome == HttpResult::ClosedByPeer;
        if (!socketLevel || attempt + 1 > settings.retryTimes) {
            // A status of 400 or above is reported by its code; otherwise the fetch's own error
            // text is used, or "no answer" when that is empty.
            page.error = r.status >= 400 ? QStringLiteral("HTTP %1").arg(r.status) : r.error;
            if (page.error.isEmpty())
                page.error = QStringLiteral("no answer");
            return page;
        }
    }
}

bool TAutoDownRun::start(const TAutoDownControl &control)
{
    if (m_active)
        return false;
    m_result = TAutoDownRunResult();
    try {
        // When the busy scope cannot be taken, the run does not begin and the result is marked
        // refused.
        m_busy = std::make_unique<TBusyScope>(LongWork::AutoDown, m_connection.path());
    } catch (const Error &) {
        m_result.refused = true;
        return false;
    }
    m_active = true;
    m_control = control;
    // The path is kept so that mustStop notices when the connection is switched to another cabinet
    // during the run.
    m_cabinet = m_connection.path();
    m_dropFetch = false;
    m_commands.clear();
    m_collected.clear();
    m_seen.clear();
    m_next = 0;

    status(lang("Str_42"));
    try {
        Statement rows(m_connection, QStringLiteral("SELECT FDirPage, FDocPage, FDirID FROM TAutoDownCmd ORDER BY rowid"));
        while (rows.step())
            m_commands.append({rows.textValue(0), rows.textValue(1), rows.intValue(2)});
    } catch (const Error &e) {
        m_result.errors.append(e.message());
        m_result.stopped = true;
        // A failed read still ends through finish, so finished is emitted and the busy state is
        // released; the return is true because the run did start.
        finish();
        return true;
    }
    m_watch.start();
    fetchNext();
    return true;
}

void TAutoDownRun::stop()
{
    if (m_active)
        m_dropFetch = true;
}

void TAutoDownRun::fetchNext()
{
    if (mustStop()) {
        m_result.stopped = true;
        finish();
        return;
    }
    if (m_next >= m_commands.size()) {
        queueTasks();
        finish();
        return;
    }
    const Command &command = m_commands.at(m_next++);
    ++m_result.commands;
    const QDate today = m_today.isValid() ? m_today : QDate::currentDate();
    const QString address = expandDateMacros(command.page, today).trimmed();
    const QString filter = expandDateMacros(command.filter, today);
    const int folder = command.folder;
    // The previous worker has already posted its page; the join lets m_worker be reassigned, since
    // assigning to a joinable std::thread terminates the program.
    joinWorker();
    try {
        // The worker gets copies of the address, filter, folder and settings; it shares only this
        // and m_dropFetch with the run.
        m_worker = std::thread([this, address, filter, folder, settings = m_settings] {
            const Page page = fetchDirectoryPage(address, settings, &m_dropFetch);
            // Dropped unheard when the run is destroyed meanwhile.
            QMetaObject::invokeMethod(this, [this, address, filter, folder, page] {
                pageFetched(address, filter, folder, page);
            }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &e) {
        // Goes on from the event loop, as a fetched page would, instead of recursing.
        Page page;
        page.error = QStringLiteral("no worker thread could be started: %1").arg(QString::fromLocal8Bit(e.what()));
        QMetaObject::invokeMethod(this, [this, address, filter, folder, page] {
            pageFetched(address, filter, folder, page);
        }, Qt::QueuedConnection);
    }
}

void TAutoDownRun::pageFetched(const QString &address, const QString &filter, int folder, const Page &page)
{
    // The worker ends just after posting this call, so the join here is short.
    joinWorker();
    if (!m_active)
        return;
    if (mustStop()) {
        m_result.stopped = true;
        finish();
        return;
    }
    if (page.ok) {
        ++m_result.pagesFetched;
        collectLinks(address, filter, folder, page.html);
    } else {
        // One broken subscription must not silence the others: say so and go on.
        ++m_result.pagesFailed;
        const QString line = QStringLiteral("%1: %2").arg(address, page.error);
        m_result.errors.append(line);
        status(line);
        DebugLog::writeLineNoThrow(QStringLiteral("AutoDown: ") + line);
    }
    fetchNext();
}

void TAutoDownRun::collectLinks(const QString &address, const QString &filterText, int folder, const QByteArray &html)
{
    const TGetHtmlLinks links(html, address);
    const TUrlFilter filter(filterText);
    if (!filter.isValid()) {
        // Matches nothing; the log names the filter once per address, as every test does.
        for (const QString &link : links.addresses())
            urlMatches(link, filterText);
        return;
    }
    for (int i = 0; i < links.count(); ++i) {
        const QString &link = links.addresses().at(i);
        if (!filter.matches(link))
            continue;
        // Addresses are compared ASCII-lowercased across all rows of the run, so a document listed
        // under two subscriptions is collected once, for the first row's folder.
        const QString key = asciiLower(link);
        if (m_seen.contains(key))
            continue;
        m_seen.insert(key);
        QString title = links.titles().at(i).trimmed();
        if (title.isEmpty())
            title = TLanguage::instance().defaultDocName(QDateTime::currentDateTime());
        m_collected.append({link, title, folder});
    }
}

void TAutoDownRun::queueTasks()
{
    m_result.linksCollected = int(m_collected.size());
    try {
        // A link already stored as a document's FFrom in the same folder counts as skipped; the
        // same address in another folder still gets a task.
        Statement inFolder(m_connection, QStringLiteral("SELECT 1 FROM TDoc WHERE FFrom=?1 AND FDirID=?2 LIMIT 1"));
        for (const Collected &c : m_collected) {
            inFolder.reset();
            inFolder.bindAll(c.address, c.folder);
            if (inFolder.step()) {
                ++m_result.skipped;
                continue;
            }
            m_tasks.createTask(c.address, c.title, c.folder);
            ++m_result.tasksCreated;
        }
    } catch (const Error &e) {
        m_result.errors.append(e.message());
    }
}

void TAutoDownRun::finish()
{
    // The run becomes inactive and the busy state is released before finished is emitted, so a
    // handler can call start again.
    m_watch.stop();
    m_active = false;
    status(QString());
    m_busy.reset();
    Q_EMIT finished(m_result);
}

} // namespace kestrum
