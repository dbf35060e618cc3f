#pragma once
// One automatic run: every subscribed directory page of the cabinet's TAutoDownCmd table is
// fetched (date macros filled in), its links that match the command's document filter are
// collected, each address once (the first command that finds it wins), and one capture task is
// queued per document not already in that command's folder. The event loop keeps running while
// a page is fetched, and a run started meanwhile is refused.

#include "capture/FetchSettings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace kestrum {

class Connection;
class IAutoDownTaskSink;

struct TAutoDownRunResult
{
    bool refused = false;      // another run was in progress
    bool stopped = false;      // the stop flag ended the run early
    int commands = 0;          // rows of TAutoDownCmd visited
    int pagesFetched = 0;
    int pagesFailed = 0;
    int linksCollected = 0;    // matching addresses, each once
    int tasksCreated = 0;
    int skipped = 0;           // already in the command's folder
    QStringList errors;        // one line per directory page that failed
};

class TAutoDownRun
{
public:
    TAutoDownRun(Connection &connection, IAutoDownTaskSink &tasks, const FetchSettings &settings = FetchSettings::fromGlobal());

    // The text of the status bar's fourth panel: "开始下载新闻" at the start, a failed page's
    // error while the run goes on, empty at the end.
    void setStatusFunction(std::function<void(const QString &)> status) { m_status = std::move(status); }
    // Set when the program shuts down: the run stops between commands and between attempts, and
    // a fetch in progress is dropped.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }
    void setToday(const QDate &today) { m_today = today; }

    TAutoDownRunResult run();

    static bool isRunning();

    struct Page
    {
        bool ok = false;
        QByteArray html;
        QString error;   // why it failed
    };
    // GET with the download settings in a worker thread while the calling thread's event loop
    // runs; socket-level and protocol errors are tried again at once, up to the retry count.
    static Page fetchDirectoryPage(const QString &url, const FetchSettings &settings, const std::atomic<bool> *stop);

private:
    void status(const QString &text) const;
    bool stopRequested() const { return m_stop && m_stop->load(); }

    Connection &m_connection;
    IAutoDownTaskSink &m_tasks;
    FetchSettings m_settings;
    std::function<void(const QString &)> m_status;
    const std::atomic<bool> *m_stop = nullptr;
    QDate m_today;
};

} // namespace kestrum
