#include "autodown/AutoDownRun.h"

#include "autodown/AutoDownTaskSink.h"
#include "autodown/DateMacros.h"
#include "autodown/GetHtmlLinks.h"
#include "autodown/UrlFilter.h"
#include "capture/HttpFetch.h"
#include "core/AsciiCase.h"
#include "core/DebugLog.h"
#include "core/Language.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QSet>
#include <thread>

namespace kestrum {

namespace {

std::atomic<bool> s_running{false};

struct Command
{
    QString page;
    QString filter;
    int folder = 0;
};

struct Collected
{
    QString address;
    QString title;
    int folder = 0;
};

// One fetch in a worker thread; the calling thread's event loop runs until it is done.
HttpResult fetchOnce(const QString &url, const FetchSettings &settings, const std::atomic<bool> *stop)
{
    HttpResult result;
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = HttpFetch::get(url, settings, {}, stop);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    worker.join();
    return result;
}

} // namespace

TAutoDownRun::TAutoDownRun(Connection &connection, IAutoDownTaskSink &tasks, const FetchSettings &settings)
    : m_connection(connection)
    , m_tasks(tasks)
    , m_settings(settings)
{
}

bool TAutoDownRun::isRunning()
{
    return s_running.load();
}

void TAutoDownRun::status(const QString &text) const
{
    if (m_status)
        m_status(text);
}

TAutoDownRun::Page TAutoDownRun::fetchDirectoryPage(const QString &url, const FetchSettings &settings,
                                                    const std::atomic<bool> *stop)
{
    Page page;
    for (int attempt = 0;; ++attempt) {
        if (stop && stop->load()) {
            page.error = QStringLiteral("stopped");
            return page;
        }
        const HttpResult r = fetchOnce(url, settings, stop);
        if (r.outcome == HttpResult::Fetched) {
            page.ok = true;
            page.html = r.body;
            return page;
        }
        const bool socketLevel = r.outcome == HttpResult::Retryable || r.outcome == HttpResult::ClosedByPeer;
        if (!socketLevel || attempt + 1 > settings.retryTimes) {
            page.error = r.status >= 400 ? QStringLiteral("HTTP %1").arg(r.status) : r.error;
            if (page.error.isEmpty())
                page.error = QStringLiteral("no answer");
            return page;
        }
    }
}

TAutoDownRunResult TAutoDownRun::run()
{
    TAutoDownRunResult result;
    bool expected = false;
    if (!s_running.compare_exchange_strong(expected, true)) {
        result.refused = true;
        return result;
    }
    struct Release
    {
        ~Release() { s_running = false; }
    } release;

    status(lang("Str_42"));
    const QDate today = m_today.isValid() ? m_today : QDate::currentDate();

    QList<Command> commands;
    {
        Statement rows(m_connection, QStringLiteral("SELECT FDirPage, FDocPage, FDirID FROM TAutoDownCmd ORDER BY rowid"));
        while (rows.step())
            commands.append({rows.textValue(0), rows.textValue(1), rows.intValue(2)});
    }

    QList<Collected> collected;
    QSet<QString> seen;
    for (const Command &command : commands) {
        if (stopRequested()) {
            result.stopped = true;
            break;
        }
        ++result.commands;
        const QString page = expandDateMacros(command.page, today).trimmed();
        const QString filterText = expandDateMacros(command.filter, today);
        const Page fetched = fetchDirectoryPage(page, m_settings, m_stop);
        if (!fetched.ok) {
            if (stopRequested()) {
                result.stopped = true;
                break;
            }
            // One broken subscription must not silence the others: say so and go on.
            ++result.pagesFailed;
            const QString line = QStringLiteral("%1: %2").arg(page, fetched.error);
            result.errors.append(line);
            status(line);
            DebugLog::writeLineNoThrow(QStringLiteral("AutoDown: ") + line);
            continue;
        }
        ++result.pagesFetched;
        const TGetHtmlLinks links(fetched.html, page);
        const TUrlFilter filter(filterText);
        if (!filter.isValid()) {
            // Matches nothing; the log names the filter once per address, as every test does.
            for (const QString &address : links.addresses())
                urlMatches(address, filterText);
            continue;
        }
        for (int i = 0; i < links.count(); ++i) {
            const QString &address = links.addresses().at(i);
            if (!filter.matches(address))
                continue;
            const QString key = asciiLower(address);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            QString title = links.titles().at(i).trimmed();
            if (title.isEmpty())
                title = TLanguage::instance().defaultDocName(QDateTime::currentDateTime());
            collected.append({address, title, command.folder});
        }
        QCoreApplication::processEvents();
    }
    result.linksCollected = int(collected.size());

    Statement inFolder(m_connection, QStringLiteral("SELECT 1 FROM TDoc WHERE FFrom=?1 AND FDirID=?2 LIMIT 1"));
    for (const Collected &c : collected) {
        inFolder.reset();
        inFolder.bindAll(c.address, c.folder);
        if (inFolder.step()) {
            ++result.skipped;
            continue;
        }
        m_tasks.createTask(c.address, c.title, c.folder);
        ++result.tasksCreated;
    }
    status(QString());
    return result;
}

} // namespace kestrum
