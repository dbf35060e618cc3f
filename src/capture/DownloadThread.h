#pragma once
// Fetches one address for a capture task (the page, a frame page or one resource) on a worker of
// a fetch pool, retrying network failures, publishes its progress as queued notices, and parses
// the content when it is a page. It never touches the cabinet: when it ends, its end handler runs
// in the thread of the context object, where the task reads what it fetched. Whatever goes wrong
// on the worker (no thread to be had, no memory, any exception) ends it as a failed fetch.

#include "capture/fetch/FetchSettings.h"
#include "capture/fetch/FetchSource.h"
#include "capture/parser/HtmlParser.h"
#include "core/Notifier.h"
#include "core/ParseCommandTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrum {

class TFetchPool;
class TProgressList;

class TDownloadThread
{
public:
    enum FetchState { Created = 1, Fetching = 2, Fetched = 3, Failed = 4, ClosedByPeer = 5 };

    struct Setup
    {
        QString url;
        bool isResource = false;
        bool isBinary = false;          // not parsed (its type is neither "html" nor "css")
        bool isStyleSheet = false;      // read as a style sheet rather than a page
        int sheetDepth = 0;             // style sheets above this one (imports nest); 0 for the rest
        bool reuseFetched = true;       // may take an answer another fetch got a moment ago
        // The content is had already (a page snapshotted as shown): nothing is fetched, and the
        // content is parsed as if it had been, with givenFinalUrl as its address.
        bool given = false;
        QByteArray givenContent;
        QString givenFinalUrl;
        QString localFileName = QStringLiteral("temp.tmp");
        quint64 taskId = 0;
        const std::atomic<int> *taskState = nullptr;   // read without a lock; 3, 4, 5 stop the work
        TProgressList *progress = nullptr;             // may be null
        TFetchPool *pool = nullptr;                    // null: the pool of fetches without a task list
        FetchSettings settings;
        ParseCommandTable table;
        std::shared_ptr<IFetchSource> source;          // null: the network
    };
    using EndHandler = std::function<void(TDownloadThread *)>;

    // Publishes the "准备下载" registration at once; the work starts with start(). The end handler
    // runs in the context object's thread, and is dropped when the context is gone.
    TDownloadThread(Setup setup, QObject *context, EndHandler onEnded);
    // Drops the connection, asks the work to end and waits for it (or takes it out of the line).
    ~TDownloadThread();
    TDownloadThread(const TDownloadThread &) = delete;
    TDownloadThread &operator=(const TDownloadThread &) = delete;

    void start();
    // Cuts the running HTTP transfer: the fetch fails at once, without retries.
    void dropConnection();
    // Asks the work to stop: nothing more is fetched, retried or parsed.
    void terminate();
    // Waits until the work has returned, or takes it out of the pool's line when it has not
    // begun (the end handler calls this before freeing us).
    void join();

    bool shouldContinue() const;
    int fetchState() const { return m_state.load(); }
    // When the current HTTP attempt began, in Clock milliseconds; 0 before the first.
    qint64 startedAt() const { return m_startMs.load(); }

    quint64 fetchId() const { return m_fetchId; }
    const QString &url() const { return m_setup.url; }
    const QString &finalUrl() const { return m_finalUrl; }
    const QString &localFileName() const { return m_setup.localFileName; }
    QString localFolder() const;   // "temp.files\" for "temp.files\a.gif", empty for "temp.tmp"
    bool isResource() const { return m_setup.isResource; }
    bool isBinary() const { return m_setup.isBinary; }
    bool isStyleSheet() const { return m_setup.isStyleSheet; }
    int sheetDepth() const { return m_setup.sheetDepth; }
    // Imports nested deeper than this are stored as fetched, unread: a loop of imports ends there.
    static constexpr int MaxSheetDepth = 8;
    const QByteArray &content() const { return m_content; }
    const QDateTime &expires() const { return m_expires; }
    const QString &lastError() const { return m_lastError; }
    THtmlParser *parser() const { return m_parser.get(); }

private:
    struct Completion;
    void run() noexcept;
    void work();
    void fetchShared();
    void fetch();
    void parse();
    void fail(const char *reason) noexcept;
    void postEnd() noexcept;
    void publish(bool registration, const QString &status, qint64 received);
    bool pause(int seconds);

    Setup m_setup;
    QPointer<QObject> m_context;
    EndHandler m_onEnded;
    quint64 m_fetchId;
    int m_slot = -1;

    TFetchPool *m_pool;
    quint64 m_ticket = 0;
    std::shared_ptr<Completion> m_completion;   // outlives us while the worker finishes
    std::atomic<int> m_state{Created};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<qint64> m_startMs{0};
    std::mutex m_waitLock;
    std::condition_variable m_wake;

    qint64 m_workMax = 0;
    QString m_finalUrl;
    QByteArray m_content;
    QDateTime m_expires;
    QString m_lastError;
    std::unique_ptr<THtmlParser> m_parser;
};

} // namespace kestrum
