#pragma once
// Captures one web page into one folder of the open cabinet: fetches the page, stores it as a
// document (new, or over an existing one when reloading), then fetches and stores every resource
// the parser found, recursing into frame pages, and links each to the document. Resources the
// cabinet already holds under the same address are linked instead of fetched. A resource that
// cannot be had is named in the task log, and the task then ends failed, its document kept.
// Lives in the event-loop thread; only the fetching and parsing happen on worker threads. A task
// is bound to the cabinet open when it was created and never writes into another one: with that
// cabinet closed, whatever it fetched is dropped and the task fails.

#include "DownloadThread.h"
#include "RenderClient.h"
#include "SnapshotSpool.h"
#include "ProgressList.h"
#include "StatementCache.h"
#include "store/fulltext/PreparedIndexRow.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class Connection;
class TdmData;
class TTaskList;

struct TTaskLogEntry
{
    QString text;
    QDateTime time;
};

class TDownloadTask : public QObject
{
    Q_OBJECT
public:
    enum State { Waiting = 1, Downloading = 2, Done = 3, Failed = 4, Stopped = 5 };

    struct Options
    {
        QString url;
        QString title;
        int folderId = 0;
        int docId = 0;                  // 0: a new document
        bool downloadResources = true;
        bool useBrowserCache = true;    // there is no browser cache here; kept for the callers
        bool useCabinetCache = true;
        // A new document is named by its page's <title> when it has one; title is the fallback.
        bool titleFromPage = false;
        // Answers the page and its resources instead of the network (an imported archive).
        std::shared_ptr<IFetchSource> source;
        // When the page was captured, for a new document; invalid: now.
        QDateTime capturedAt;
        // As shown: the page is loaded in a browser engine (kestrum-render) with its scripts, and
        // its snapshot is the page that is parsed and stored. Frame pages of its own origin come
        // with the snapshot; everything else is fetched as for any page.
        bool rendered = false;
        // A snapshot taken in the user's browser (capture this page from the extension): the
        // page and the resources it holds are stored as given, as a page captured as shown;
        // what it lacks is fetched.
        std::shared_ptr<const spool::TSnapshot> snapshot;
    };

    // With a task list the task joins it (the list owns it) and waits for its turn; without one
    // it starts at once and the caller owns it.
    TDownloadTask(const Options &options, TdmData &data, TTaskList *list = nullptr);
    ~TDownloadTask() override;

    void start();
    void stop();
    // Back to waiting, for a restart from the task window.
    void requeue();

    quint64 id() const { return m_id; }
    int state() const { return m_state.load(); }
    bool isFinished() const { const int s = state(); return s == Done || s == Failed; }
    const Options &options() const { return m_options; }
    QString title() const { return m_options.title; }
    QString url() const { return m_options.url; }
    int folderId() const { return m_options.folderId; }
    // The cabinet file the task stores into.
    QString cabinet() const { return m_cabinet; }
    int docId() const { return m_docId; }
    bool isNewDocument() const { return m_newDocument; }
    const QList<TTaskLogEntry> &log() const { return m_log; }
    // The last run stored its page (its document exists, complete or not).
    bool pageStored() const { return m_pageStored; }
    // Addresses of the resources the last run did not store (each also named in the log).
    const QStringList &missingResources() const { return m_missing; }
    TProgressList &progressList() { return m_progress; }

    // Workers of this task that have not ended yet (read by the task list's checks), in order of
    // creation, which is about the order in which they end.
    const std::list<std::unique_ptr<TDownloadThread>> &runningThreads() const { return m_running; }

Q_SIGNALS:
    void stateChanged(int state);
    // One of its fetches has ended (so the fetch count went down).
    void fetchEnded();
    void logLineAdded(const QString &line);

private:
    friend class TStoreBatch;
    // The store batch this task wrote into has committed (KEPT) or been rolled back.
    void batchEnded(bool kept);
    // Store steps go into the list's batch when it has one.
    void joinBatch();
    void endOrWaitForBatch();
    void addLog(Notice notice, const QString &text);
    void setState(int state);
    // The data module's connection while it is open on this task's cabinet; throws Error otherwise.
    Connection &cabinetConnection();
    struct Wanted
    {
        QString url;
        bool isResource = false;
        QString localFileName = QStringLiteral("temp.tmp");
        bool isBinary = false;
        bool isStyleSheet = false;
        int sheetDepth = 0;
    };
    void fetch(const Wanted &wanted);
    void startRendering();
    void renderEnded(const RenderResult &result);
    void threadEnded(TDownloadThread *thread);
    std::unique_ptr<TDownloadThread> takeRunning(TDownloadThread *thread);
    bool storeFetched(TDownloadThread &thread);
    void reportMissing(const TDownloadThread &thread);
    void finish() noexcept;
    void storePage(TDownloadThread &thread);
    QByteArray queueResources(TDownloadThread &thread);
    bool documentExists(int docId);
    // The values of a new document's row, for its index entry.
    std::optional<FullTextIndex::DocumentValues> storeDocument(bool replace, const QByteArray &html,
                                                               const QString &finalUrl, const QDateTime &expires);
    // html: the rewritten frame page or style sheet; null for a resource stored as received.
    bool storeResource(TDownloadThread &thread, const QByteArray *html);
    void linkResource(int resId, const QString &localName);
    void startPending();
    void dropPending() noexcept;
    // A statement run for every page or resource: prepared once for the list (or the task).
    TStatementCache::Use reused(const QString &sql);

    Options m_options;
    TdmData &m_data;
    QString m_cabinet;
    TTaskList *m_list = nullptr;
    quint64 m_id;
    int m_docId = 0;
    bool m_newDocument = false;
    bool m_pageStored = false;
    QStringList m_missing;
    std::atomic<int> m_state{Waiting};
    QList<TTaskLogEntry> m_log;
    TProgressList m_progress;
    std::list<std::unique_ptr<TDownloadThread>> m_running;   // a page may name tens of thousands
    std::vector<TDownloadThread *> m_pending;   // created inside a store step, started after it
    // Address and local name of every resource queued by this run: style sheets that import each
    // other name the same files, and each is fetched and linked once.
    QSet<QString> m_queued;
    TStatementCache m_statements;   // for a task without a list
    // Capture as shown: the page being rendered, and the snapshots (the page's and its frames')
    // by address, which stand in for fetching those addresses.
    TRenderClient *m_renderClient = nullptr;
    quint64 m_renderTicket = 0;
    QHash<QString, QByteArray> m_snapshots;
    QString m_renderedUrl;
    // What this run stored into the open batch, taken back when its commit fails.
    bool m_inBatch = false;
    bool m_pageInBatch = false;
    QStringList m_resourcesInBatch;
    bool m_endAfterBatch = false;
};

} // namespace kestrum
