#pragma once
// One automatic run: every subscribed directory page of the cabinet's TAutoDownCmd table is
// fetched (date macros filled in), its links that match the command's document filter are
// collected, each address once (the first command that finds it wins), and one capture task is
// queued per document not already in that command's folder.
//
// The run is event-driven and follows the long-work contract (core/LongWork.h): start() returns
// at once, each directory page is fetched on a worker thread, and the run goes on from the
// result in the event-loop thread; finished() reports the end. It marks the program busy
// (LongWork::AutoDown) until then. A stop, or the cabinet closing under it, ends the run before
// the next page and queues no task.

#include "capture/fetch/FetchSettings.h"
#include "core/LongWork.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

namespace kestrum {

class Connection;
class IAutoDownTaskSink;

struct TAutoDownRunResult
{
    bool refused = false;      // another long operation was in progress
    bool stopped = false;      // a stop, or the cabinet closing, ended the run early
    int commands = 0;          // rows of TAutoDownCmd visited
    int pagesFetched = 0;
    int pagesFailed = 0;
    int linksCollected = 0;    // matching addresses, each once
    int tasksCreated = 0;
    int skipped = 0;           // already in the command's folder
    QStringList errors;        // one line per directory page that failed
};

// The status bar's fourth panel is the progress: "开始下载新闻" at the start, a failed page's
// error while the run goes on, empty at the end.
using TAutoDownControl = TWorkControl<const QString &>;

class TAutoDownRun : public QObject
{
    Q_OBJECT
public:
    TAutoDownRun(Connection &connection, IAutoDownTaskSink &tasks, const FetchSettings &settings = FetchSettings::fromGlobal(),
                 QObject *parent = nullptr);
    // A fetch still running is dropped and its worker joined.
    ~TAutoDownRun() override;

    void setToday(const QDate &today) { m_today = today; }

    // Starts the run; false (and result().refused) when another long operation runs. CONTROL's
    // cancel token is read between pages and every 50 ms while a page is fetched.
    bool start(const TAutoDownControl &control = {});
    // The run ends at once (a fetch in progress is dropped); finished() still comes.
    void stop();
    bool isActive() const { return m_active; }
    const TAutoDownRunResult &result() const { return m_result; }

    // Whether an automatic run holds the busy state.
    static bool isRunning();

    struct Page
    {
        bool ok = false;
        QByteArray html;
        QString error;   // why it failed
    };
    // GET with the download settings, blocking: for worker threads. Socket-level and protocol
    // errors are tried again at once, up to the retry count. Each attempt is bounded like a
    // captured page (PageSizeLimit, the low-speed rule) and must end within Timeout seconds.
    static Page fetchDirectoryPage(const QString &url, const FetchSettings &settings, const std::atomic<bool> *stop);

Q_SIGNALS:
    void finished(const kestrum::TAutoDownRunResult &result);

private:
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

    void status(const QString &text) const { m_control.show(text); }
    bool mustStop() const;
    void fetchNext();
    void pageFetched(const QString &address, const QString &filter, int folder, const Page &page);
    void collectLinks(const QString &address, const QString &filterText, int folder, const QByteArray &html);
    void queueTasks();
    void finish();
    void joinWorker();

    Connection &m_connection;
    IAutoDownTaskSink &m_tasks;
    FetchSettings m_settings;
    TAutoDownControl m_control;
    QDate m_today;

    std::unique_ptr<TBusyScope> m_busy;
    QString m_cabinet;
    QList<Command> m_commands;
    qsizetype m_next = 0;
    QList<Collected> m_collected;
    QSet<QString> m_seen;       // lower-cased addresses
    TAutoDownRunResult m_result;
    std::thread m_worker;
    std::atomic<bool> m_dropFetch{false};   // what the worker's fetch reads
    QTimer m_watch;                          // passes a stop on to the fetch
    bool m_active = false;
};

} // namespace kestrum

Q_DECLARE_METATYPE(kestrum::TAutoDownRunResult)
