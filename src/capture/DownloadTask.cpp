#include "DownloadTask.h"

#include "capture/parser/HtmlText.h"
#include "CaptureWay.h"
#include "StoreBatch.h"
#include "TaskList.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/dmData.h"

#include <algorithm>
#include <optional>

namespace kestrum {

namespace {

std::atomic<quint64> g_nextTaskId{1};

// The ErrInner line of the debug log; given up quietly when even that cannot be built.
void logInner(const char *where, const char *what) noexcept
{
    try {
        DebugLog::writeLineNoThrow(langArg("ErrInner", {QString::fromLatin1(where), QString::fromLocal8Bit(what)}));
    } catch (...) {
    }
}

double oleDateOrZero(const QDateTime &when)
{
    return when.isValid() ? toOleDate(when.toLocalTime()) : 0.0;
}

} // namespace

TStatementCache::Use TDownloadTask::reused(const QString &sql)
{
    return (m_list ? m_list->statements() : m_statements).get(cabinetConnection(), sql);
}

TDownloadTask::TDownloadTask(const Options &options, TdmData &data, TTaskList *list)
    : m_options(options)
    , m_data(data)
    , m_cabinet(data.connection().path())
    , m_list(list)
    , m_id(g_nextTaskId.fetch_add(1))
    , m_docId(options.docId)
    , m_newDocument(options.docId == 0)
{
    m_options.url = m_options.url.trimmed();
    if (m_list) {
        m_list->append(this);
        addLog(Notice::TaskCreated, langArg("Str_8", {m_options.title}));
    } else {
        start();
    }
}

TDownloadTask::~TDownloadTask()
{
    if (m_renderTicket && m_renderClient)
        m_renderClient->cancel(m_renderTicket);
    // Workers end before the task goes: each drops its connection and is joined.
    for (auto &t : m_running) {
        t->dropConnection();
        t->terminate();
    }
    m_running.clear();
}

void TDownloadTask::setState(int state)
{
    if (m_state.exchange(state) != state)
        Q_EMIT stateChanged(state);
}

Connection &TDownloadTask::cabinetConnection()
{
    Connection &db = m_data.connection();
    if (!db.isOpen() || db.path() != m_cabinet)
        throw Error(QStringLiteral("The cabinet %1 of the task is closed.").arg(m_cabinet));
    return db;
}

void TDownloadTask::addLog(Notice notice, const QString &text)
{
    m_log.append({text, QDateTime::currentDateTime()});
    if (notice == Notice::TaskCreated)
        Q_EMIT Notifier::instance().taskCreated(m_id, m_options.url);
    else
        Q_EMIT Notifier::instance().taskLogLine(m_id, text);
    Q_EMIT logLineAdded(text);
}

void TDownloadTask::start()
{
    try {
        m_log.clear();
        m_progress.clear();
        m_missing.clear();
        m_queued.clear();
        m_pageStored = false;
        m_pageInBatch = m_endAfterBatch = false;
        m_resourcesInBatch.clear();
        m_snapshots.clear();
        if (m_newDocument)
            m_docId = 0;   // a restarted capture stores another new document
        setState(Downloading);
        addLog(Notice::TaskLogLine, langArg("Str_11", {m_options.title}));
        if (m_options.snapshot) {
            m_snapshots = m_options.snapshot->resources;
            m_snapshots.insert(m_options.url, m_options.snapshot->page);
            m_renderedUrl = m_options.url;
        } else if (m_options.rendered) {
            startRendering();
            return;
        }
        fetch(Wanted{m_options.url});
        startPending();
    } catch (const std::exception &e) {
        // Started from a timer or a window: the task fails, the program goes on.
        dropPending();
        logInner("TDownloadTask.Start", e.what());
        if (m_running.empty())
            finish();
    }
}

void TDownloadTask::stop()
{
    const int s = state();
    if (s == Done || s == Failed || s == Stopped)
        return;
    setState(Stopped);
    if (m_renderTicket && m_renderClient) {
        m_renderClient->cancel(m_renderTicket);
        m_renderTicket = 0;
    }
    for (auto &t : m_running) {
        t->dropConnection();
        t->terminate();
    }
}

void TDownloadTask::requeue()
{
    if (!m_running.empty())
        return;
    setState(Waiting);
}

void TDownloadTask::fetch(const Wanted &wanted)
{
    const int s = state();
    if (s == Done || s == Failed || s == Stopped)
        return;
    if (wanted.isResource) {
        const QString key = wanted.url + QLatin1Char('\n') + wanted.localFileName;
        if (m_queued.contains(key))
            return;
        m_queued.insert(key);
    }
    if (m_options.useCabinetCache && wanted.isResource && wanted.isBinary) {
        // FFrom compares without regard to ASCII case (NOCASE), like every address lookup here.
        std::optional<int> resId;
        {
            const TStatementCache::Use st = reused(QStringLiteral("SELECT FResID FROM TRes WHERE FFrom = ?1 LIMIT 1"));
            st->bind(1, wanted.url);
            if (st->step())
                resId = st->intValue(0);
        }
        if (resId) {
            linkResource(*resId, wanted.localFileName);
            if (m_inBatch)
                m_resourcesInBatch.append(wanted.url);
            addLog(Notice::TaskLogLine, langArg("Str_12", {wanted.url}));
            return;
        }
    }
    TDownloadThread::Setup setup;
    setup.url = wanted.url;
    setup.isResource = wanted.isResource;
    setup.isBinary = wanted.isBinary;
    setup.isStyleSheet = wanted.isStyleSheet;
    setup.sheetDepth = wanted.sheetDepth;
    setup.reuseFetched = m_options.useCabinetCache;
    setup.localFileName = wanted.localFileName;
    setup.taskId = m_id;
    setup.taskState = &m_state;
    setup.progress = &m_progress;
    setup.pool = m_list ? &m_list->pool() : nullptr;
    setup.settings = FetchSettings::fromGlobal();
    setup.table = ParseCommandTable::shared();
    setup.source = m_options.source;
    if (const auto given = m_snapshots.constFind(wanted.url); given != m_snapshots.constEnd()) {
        setup.given = true;
        setup.givenContent = given.value();
        setup.givenFinalUrl = wanted.isResource ? wanted.url : m_renderedUrl;
    }
    auto thread = std::make_unique<TDownloadThread>(setup, this, [this](TDownloadThread *t) { threadEnded(t); });
    m_pending.push_back(thread.get());
    m_running.push_back(std::move(thread));
}

void TDownloadTask::startRendering()
{
    if (!TRenderClient::isAvailable()) {
        addLog(Notice::TaskLogLine,
               TLanguageApply::componentText("frmTask", "MsgRenderMissing",
                                             QStringLiteral("找不到页面渲染程序 kestrum-render, 不能按显示内容保存页面.")));
        finish();
        return;
    }
    m_renderClient = m_list ? &m_list->renderer() : &TRenderClient::standalone();
    RenderRequest request;
    request.url = m_options.url;
    request.settings = FetchSettings::fromGlobal();
    if (TGlobal::exists()) {
        const TGlobal &g = TGlobal::instance();
        request.timeLimitMs = g.renderTimeLimit * 1000;
        request.quietMs = g.renderQuietTime;
        m_renderClient->setPagesPerProcess(g.renderPagesPerProcess);
    }
    m_renderTicket = m_renderClient->render(request, this, [this](const RenderResult &r) { renderEnded(r); });
}

// An event boundary, like the end of a fetch: the snapshot goes the way of a fetched page.
void TDownloadTask::renderEnded(const RenderResult &result)
{
    m_renderTicket = 0;
    if (state() != Downloading)
        return;
    try {
        if (!result.ok) {
            addLog(Notice::TaskLogLine, TLanguageApply::componentText("frmTask", "MsgRenderFailed",
                                                                      QStringLiteral("按显示内容载入页面出错: %1"))
                                            .arg(result.error));
            m_pageStored = false;
            finish();
            return;
        }
        m_snapshots = result.frames;
        m_snapshots.insert(m_options.url, result.html);
        m_renderedUrl = result.finalUrl;
        fetch(Wanted{m_options.url});
        startPending();
    } catch (const std::exception &e) {
        dropPending();
        logInner("TDownloadTask.Render", e.what());
        if (m_running.empty())
            finish();
    }
}

void TDownloadTask::startPending()
{
    for (TDownloadThread *t : m_pending)
        t->start();
    m_pending.clear();
}

void TDownloadTask::dropPending() noexcept
{
    // Called when a store step fails, maybe for want of memory: sorting in place allocates nothing.
    std::sort(m_pending.begin(), m_pending.end());
    std::erase_if(m_running, [this](const std::unique_ptr<TDownloadThread> &p) {
        return std::binary_search(m_pending.begin(), m_pending.end(), p.get());
    });
    m_pending.clear();
}

// An event boundary: nothing may leave it, and the task ends however its last worker ended.
void TDownloadTask::threadEnded(TDownloadThread *ended)
{
    std::unique_ptr<TDownloadThread> thread;
    try {
        thread = takeRunning(ended);
        if (!thread)
            return;
        thread->join();
        const bool stored = storeFetched(*thread);
        if (!thread->isResource())
            m_pageStored = stored;
        else if (!stored)
            reportMissing(*thread);
    } catch (const std::exception &e) {
        dropPending();
        logInner("TDownloadTask.DoThreadTerminate", e.what());
        try {
            if (thread && thread->isResource())
                m_missing.append(thread->url());
        } catch (...) {
            m_pageStored = false;   // the task must not end as a clean success all the same
        }
    }
    Q_EMIT fetchEnded();
    if (m_running.empty())
        endOrWaitForBatch();
}

void TDownloadTask::joinBatch()
{
    if (!m_list || !m_list->storeBatch().isEnabled())
        return;
    m_list->storeBatch().join(cabinetConnection(), this);
    m_inBatch = true;
}

void TDownloadTask::endOrWaitForBatch()
{
    if (m_inBatch)
        m_endAfterBatch = true;
    else
        finish();
}

void TDownloadTask::batchEnded(bool kept)
{
    m_inBatch = false;
    if (!kept) {
        try {
            if (m_pageInBatch) {
                m_pageStored = false;
                if (m_newDocument)
                    m_docId = 0;   // the row is gone: later resources have nothing to join
            }
            for (const QString &url : std::as_const(m_resourcesInBatch)) {
                m_missing.append(url);
                if (state() == Downloading)
                    addLog(Notice::TaskLogLine, url + QLatin1Char(' ') + lang("Str_15"));
            }
        } catch (...) {
            m_pageStored = false;
        }
    }
    m_pageInBatch = false;
    m_resourcesInBatch.clear();
    if (m_endAfterBatch) {
        m_endAfterBatch = false;
        finish();
    }
}

std::unique_ptr<TDownloadThread> TDownloadTask::takeRunning(TDownloadThread *thread)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [thread](const std::unique_ptr<TDownloadThread> &p) { return p.get() == thread; });
    if (it == m_running.end())
        return {};
    std::unique_ptr<TDownloadThread> taken = std::move(*it);
    m_running.erase(it);
    return taken;
}

// Stores what the worker fetched (the page, a frame page or a resource) and starts the fetches it
// queued; false when nothing was stored.
bool TDownloadTask::storeFetched(TDownloadThread &thread)
{
    if (thread.fetchState() != TDownloadThread::Fetched)
        return false;
    try {
        bool stored = true;
        joinBatch();
        if (!thread.isResource()) {
            storePage(thread);
        } else if (m_docId <= 0) {
            stored = false;
        } else if (thread.isBinary()) {
            stored = storeResource(thread, nullptr);
        } else {
            Transaction tx(cabinetConnection());
            const QByteArray html = (thread.parser() && m_options.downloadResources) ? queueResources(thread) : thread.content();
            stored = storeResource(thread, &html);
            tx.commit();
            if (stored && m_inBatch)
                m_list->storeBatch().pageStored();
        }
        if (stored && m_inBatch && thread.isResource())
            m_resourcesInBatch.append(thread.url());
        startPending();
        return stored;
    } catch (const Error &e) {
        dropPending();
        DebugLog::writeLineNoThrow(langArg("ErrInner", {QStringLiteral("TDownloadTask.DoThreadTerminate"), e.message()}));
        return false;
    }
}

// One log line for every resource the stored page names but the cabinet did not get.
void TDownloadTask::reportMissing(const TDownloadThread &thread)
{
    m_missing.append(thread.url());
    if (state() != Downloading)
        return;   // stopped: the user knows why its resources are missing
    QString line = thread.url() + QLatin1Char(' ') + lang("Str_15");
    if (!thread.lastError().isEmpty())
        line += QStringLiteral(": ") + thread.lastError();
    addLog(Notice::TaskLogLine, line);
}

// A clean success needs the page and every resource it names; anything less fails the task,
// and the document stored so far stays.
void TDownloadTask::finish() noexcept
{
    m_statements.clear();
    const bool done = m_pageStored && m_missing.isEmpty();
    try {
        setState(done ? Done : Failed);
        addLog(Notice::TaskLogLine, lang(done ? "Str_9" : "Str_10"));
    } catch (...) {
        m_state = done ? Done : Failed;
        DebugLog::writeLineNoThrow(QStringLiteral("TDownloadTask: %1: its end could not be logged").arg(m_options.url));
    }
}

// The page, its document row and the links to resources the cabinet already holds are one unit:
// a crash never leaves the document without them, nor them without the document.
void TDownloadTask::storePage(TDownloadThread &thread)
{
    Transaction tx(cabinetConnection());
    // Whether a document is replaced is the task's own choice: a new document never takes over a
    // row whose identifier happens to exist. A replaced document deleted meanwhile comes back as
    // a new one, so the fetched page is not lost. The write lock holds until the commit, so the
    // row found here stays.
    const bool replace = !m_newDocument && documentExists(m_options.docId);
    m_docId = replace ? m_options.docId : m_data.docIds().next(cabinetConnection());
    if (!replace && m_options.titleFromPage) {
        const QString title = html::documentTitle(thread.content());
        if (!title.isEmpty())
            m_options.title = title;
    }
    const QByteArray html = (thread.parser() && m_options.downloadResources) ? queueResources(thread) : thread.content();
    std::optional<FullTextIndex::DocumentValues> indexed = storeDocument(replace, html, thread.finalUrl(), thread.expires());
    const bool asShown = m_options.rendered || m_options.snapshot;
    if (asShown || replace)
        rememberCaptureWay(cabinetConnection(), m_docId, asShown ? CaptureWay::AsShown : CaptureWay::AsSent);
    tx.commit();
    if (m_inBatch) {
        m_pageInBatch = true;
        if (indexed)
            m_list->storeBatch().indexDocument(cabinetConnection(), std::move(*indexed));
        m_list->storeBatch().pageStored();
    }
    if (!replace)
        Q_EMIT Notifier::instance().docStored(m_docId, m_options.folderId);
}

bool TDownloadTask::documentExists(int docId)
{
    Statement st(cabinetConnection(), QStringLiteral("SELECT 1 FROM TDoc WHERE FDocID = ?1"));
    st.bind(1, docId);
    return st.step();
}

QByteArray TDownloadTask::queueResources(TDownloadThread &thread)
{
    const THtmlParser &parser = *thread.parser();
    const QStringList urls = parser.resourceUrls();
    const QStringList names = parser.localNames();
    const QStringList types = parser.resourceTypes();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        Wanted w{urls[i], true, thread.localFolder() + names[i]};
        // Frame pages and style sheets are read in turn; the rest is stored as received.
        w.isStyleSheet = types[i].compare(QLatin1String("css"), Qt::CaseInsensitive) == 0;
        w.isBinary = !w.isStyleSheet && types[i].compare(QLatin1String("html"), Qt::CaseInsensitive) != 0;
        w.sheetDepth = w.isStyleSheet ? thread.sheetDepth() + 1 : 0;
        fetch(w);
    }
    return parser.resultHtml();
}

std::optional<FullTextIndex::DocumentValues> TDownloadTask::storeDocument(bool replace, const QByteArray &html,
                                                                         const QString &finalUrl, const QDateTime &expires)
{
    int format = 1;
    QString ext = QStringLiteral(".htm");
    QString author;
    if (TGlobal::exists()) {
        const TGlobal &g = TGlobal::instance();
        const TGlobal::TExtensionResult r = g.extensionRule(finalUrl, 1, ext);
        format = r.format;
        ext = r.ext;
        author = g.userName;
    }
    const double now = toOleDate(QDateTime::currentDateTime());
    Connection &db = cabinetConnection();
    if (replace) {
        Statement st(db, QStringLiteral("UPDATE TDoc SET FDirID = ?2, FDocExt = ?3, FAuthor = ?4, FFormat = ?5, "
                                        "FModifyTime = ?6, FExpiresTime = ?7, FContent = ?8 WHERE FDocID = ?1"));
        st.bindAll(m_docId, m_options.folderId, ext, author, format, now, oleDateOrZero(expires), html);
        st.exec();
        return std::nullopt;   // the texts it keeps are the index's to read
    }
    // The page address is kept as given: lookups by address compare without regard to case.
    const TStatementCache::Use st = reused(QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
        "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', 0, ?8, ?8, ?9, '', 0, 6, 0, '', ?10, '')"));
    const double created = m_options.capturedAt.isValid() ? toOleDate(m_options.capturedAt.toLocalTime()) : now;
    st->bindAll(m_docId, m_options.folderId, m_options.title, ext, author, format, m_options.url, created,
                oleDateOrZero(expires), html);
    st->exec();
    const QString none = QStringLiteral("");
    return FullTextIndex::DocumentValues{m_docId, m_options.title, author, none, m_options.url, none, html, format};
}

bool TDownloadTask::storeResource(TDownloadThread &thread, const QByteArray *html)
{
    if (m_docId <= 0 || thread.fetchState() != TDownloadThread::Fetched)
        return false;
    Connection &db = cabinetConnection();
    Transaction tx(db);
    int resId = 0;
    {
        const TStatementCache::Use st = reused(QStringLiteral("SELECT FResID FROM TRes WHERE FFrom = ?1 LIMIT 1"));
        st->bind(1, thread.url());
        if (st->step())
            resId = st->intValue(0);
    }
    if (resId == 0) {
        resId = m_data.resIds().next(db);
        try {
            const TStatementCache::Use st = reused(QStringLiteral(
                "INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
            // A rewritten style sheet is still a file of bytes, not a page to search.
            const int resType = (html && !thread.isStyleSheet()) ? 0 : 1;
            st->bindAll(resId, resType, thread.url(), toOleDate(QDateTime::currentDateTime()),
                        oleDateOrZero(thread.expires()), html ? *html : thread.content());
            st->exec();
        } catch (const Error &) {
            DebugLog::writeLineNoThrow(QStringLiteral("StroreRes[TRes] Error: ResID=%1").arg(resId));
            return false;   // no link to a row that is not there
        }
    }
    try {
        linkResource(resId, thread.localFileName());
    } catch (const Error &) {
        DebugLog::writeLineNoThrow(QStringLiteral("StroreRes[TDep] Error: ResID=%1, %2").arg(resId).arg(m_docId));
        return false;
    }
    tx.commit();
    return true;
}

// One link per document, resource and local name: two frames may use one picture under two names.
void TDownloadTask::linkResource(int resId, const QString &localName)
{
    {
        // By the document: "+" keeps the planner off the resource index, whose rows for a style
        // sheet every page shares grow with the cabinet.
        const TStatementCache::Use find = reused(QStringLiteral("SELECT 1 FROM TDep WHERE FDocID = ?1 AND +FResID = ?2 AND FResName = ?3"));
        find->bindAll(m_docId, resId, localName);
        if (find->step())
            return;
    }
    const TStatementCache::Use st = reused(QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
    st->bindAll(m_docId, resId, localName);
    st->exec();
}

} // namespace kestrum
