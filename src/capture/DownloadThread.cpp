/*
 * Runs one fetch on a worker of a fetch pool. start() submits run(), which calls work(); work()
 * takes given content, an answer shared by another fetch, or a fresh HTTP fetch with retries,
 * publishes the outcome and then parses pages and style sheets. Stopping goes through two atomic
 * flags, m_abort to cut the transfer and m_terminated to stop everything, together with the task's
 * own state; shouldContinue() and pause() read them. A Completion shared with the worker lets
 * join() wait until the worker no longer touches the object, or return at once when the pool
 * cancels a job that never began.
 */
#include "DownloadThread.h"

#include "capture/fetch/FetchPool.h"
#include "capture/fetch/HttpFetch.h"
#include "ProgressList.h"
#include "core/Clock.h"
#include "core/DebugLog.h"
#include "core/Language.h"
#include "store/DocText.h"

#include <QMetaObject>
#include <chrono>

namespace kestrum {

namespace {

// Shared by every thread object in the process. fetch_add gives each one a distinct id, counting
// from 1.
std::atomic<quint64> g_nextFetchId{1};

} // namespace

// Set by the worker once it no longer touches the thread object, so that join() can tell when
// the object may go.
struct TDownloadThread::Completion
{
    std::mutex lock;
    std::condition_variable signal;
    // Only ever goes from false to true. Because wait() checks it under the lock, a finish() that
    // comes before any wait() is not lost.
    bool done = false;

    void finish()
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
        signal.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> l(lock);
        // The predicate guards against spurious wakeups, and it returns at once when finish() has
        // already run.
        signal.wait(l, [this] { return done; });
    }
};

// When no pool is given, m_pool falls back to the standalone pool. m_finalUrl starts as the
// requested address, so finalUrl() has a value even when nothing is fetched.
TDownloadThread::TDownloadThread(Setup setup, QObject *context, EndHandler onEnded)
    : m_setup(std::move(setup))
    , m_context(context)
    , m_onEnded(std::move(onEnded))
    , m_fetchId(g_nextFetchId.fetch_add(1))
    , m_pool(m_setup.pool ? m_setup.pool : &TFetchPool::standalone())
    , m_finalUrl(m_setup.url)
{
    // m_state is still Created and m_slot is -1 here, so this call appends a new progress slot and
    // emits fetchRegistered.
    publish(true, lang("Str_17"), 0);
}

TDownloadThread::~TDownloadThread()
{
    // Raising both flags first wakes a pending pause() and cuts a running transfer, so join() does
    // not wait out a retry span or a download.
    dropConnection();
    terminate();
    join();
}

void TDownloadThread::start()
{
    // A second start() does nothing. Until the first start(), m_completion is null and join()
    // returns at once.
    if (m_completion)
        return;
    auto completion = std::make_shared<Completion>();
    m_completion = completion;
    // The lambda holds its own reference to the Completion, so finish() has a live object to
    // signal after run() returns.
    m_ticket = m_pool->submit([this, completion] {
        run();
        completion->finish();
    });
    // A ticket of 0 means submit() found no worker.
    if (m_ticket == 0) {
        // No worker could be started: the fetch fails here, and the task hears of it as of any
        // other failure, through the end handler.
        fail("no worker thread could be started");
        postEnd();
        completion->finish();
    }
}

void TDownloadThread::dropConnection()
{
    m_abort = true;
    m_wake.notify_all();
}

void TDownloadThread::terminate()
{
    m_terminated = true;
    m_wake.notify_all();
}

void TDownloadThread::join()
{
    if (!m_completion)
        return;
    // cancel() succeeds only for a job still waiting in the pool's line. Marking it finished makes
    // any later join(), such as the destructor's, return at once.
    if (m_ticket && m_pool->cancel(m_ticket)) {
        m_completion->finish();   // it never began, and now never will
        return;
    }
    m_completion->wait();
}

bool TDownloadThread::shouldContinue() const
{
    // m_abort is not part of this check, so callers that must also stop on a dropped connection
    // test it separately.
    if (m_terminated.load())
        return false;
    if (m_setup.taskState) {
        const int s = m_setup.taskState->load();
        if (s == 3 || s == 4 || s == 5)
            return false;
    }
    return true;
}

QString TDownloadThread::localFolder() const
{
    const QString &name = m_setup.localFileName;
    // Without a backslash, lastIndexOf gives -1, so left(0) returns an empty string.
    return name.left(name.lastIndexOf(QLatin1Char('\\')) + 1);
}

void TDownloadThread::run() noexcept
{
    // Every exception is turned into a failure here, so postEnd() runs after each run() however
    // work() ended.
    try {
        work();
    } catch (const std::bad_alloc &) {
        fail("out of memory");
    } catch (const std::exception &e) {
        fail(e.what());
    } catch (...) {
        fail("internal error");
    }
    postEnd();
}

void TDownloadThread::work()
{
    m_state = Fetching;
    // Given content skips the network. m_workMax takes its size, so the published total matches
    // what is parsed.
    if (shouldContinue() && m_setup.given) {
        m_content = std::move(m_setup.givenContent);
        m_finalUrl = m_setup.givenFinalUrl.isEmpty() ? m_setup.url : m_setup.givenFinalUrl;
        m_workMax = m_content.size();
        m_state = Fetched;
    } else if (shouldContinue()) {
        fetchShared();
    }
    else
        m_state = Failed;
    QString status;
    // Any other state (Fetching, Created) publishes an empty status.
    switch (m_state.load()) {
    case Fetched: status = lang("Str_13"); break;
    case Failed: status = lang("Str_15"); break;
    case ClosedByPeer: status = lang("Str_14"); break;
    default: break;
    }
    publish(false, status, m_workMax);

    // Binary resources are stored as fetched; pages and style sheets are parsed only while the
    // task may go on.
    if (shouldContinue() && !(m_setup.isResource && m_setup.isBinary))
        parse();
}

void TDownloadThread::parse()
{
    if (m_setup.isStyleSheet) {
        // A sheet nested past the limit keeps its fetched content but gets no parser, so parser()
        // stays null.
        if (m_setup.sheetDepth > MaxSheetDepth)
            return;
        m_parser = std::make_unique<THtmlParser>(m_finalUrl, m_setup.table, m_setup.localFileName, m_content);
        m_parser->parseStyleSheet();
        return;
    }
    const QString &local = m_setup.localFileName;
    // A page gets only the part after the last backslash, for example "a.htm" from
    // "temp.files\a.htm".
    const QString fileName = local.mid(local.lastIndexOf(QLatin1Char('\\')) + 1);
    m_parser = std::make_unique<THtmlParser>(m_finalUrl, m_setup.table, fileName, m_content);
    // With target rewriting on, "ap" rows also turn target="_blank" into "_self".
    m_parser->setTargetRewriting(true);
    m_parser->parse();
}

// Another fetch of this pool that wants the same address gets this answer instead of a request
// of its own; this one may likewise get another's.
void TDownloadThread::fetchShared()
{
    // A custom source never takes part in sharing.
    if (m_setup.source) {
        fetch();
        return;
    }
    TFetchShare &share = m_pool->share();
    bool owner = false;
    // claim() sets owner when this fetch must do the request. The lambda lets a fetch waiting on
    // another give up once it is stopped or aborted.
    const TFetchShare::AnswerPtr shared = share.claim(
        m_setup.url, m_setup.reuseFetched, [this] { return shouldContinue() && !m_abort.load(); }, &owner);
    if (!owner) {
        if (!shared) {
            m_state = Failed;
            return;
        }
        // The whole answer is copied, state included, so a shared Failed or ClosedByPeer ends this
        // fetch the same way.
        m_content = shared->body;
        m_finalUrl = shared->finalUrl;
        m_expires = shared->expires;
        m_lastError = shared->error;
        m_state = shared->state;
        return;
    }
    TFetchShare::AnswerPtr answer;
    try {
        fetch();
        // A stopped owner hands on a null answer, so the fetches waiting on it do not take a
        // cut-short result.
        const bool stopped = !shouldContinue() || m_abort.load();
        if (!stopped) {
            auto a = std::make_shared<TFetchShare::Answer>();
            a->state = m_state.load();
            a->body = m_content;
            a->finalUrl = m_finalUrl;
            a->expires = m_expires;
            a->error = m_lastError;
            answer = std::move(a);
        }
    } catch (...) {
        // The claim is released before the exception reaches run(), which reports it as a failure.
        share.finish(m_setup.url, nullptr, false);
        throw;
    }
    // Only resources are kept for later fetches: a page is always asked for anew.
    share.finish(m_setup.url, answer, m_setup.isResource && m_state.load() == Fetched);
}

// Whatever the work held is given back first: the failure may be a lack of memory.
void TDownloadThread::fail(const char *reason) noexcept
{
    m_parser.reset();
    m_state = Failed;
    try {
        // Allocation may throw again, which is why this step sits inside the try.
        m_content = QByteArray();
        m_lastError = QString::fromLocal8Bit(reason);
        publish(false, lang("Str_15"), m_workMax);
    } catch (...) {
        DebugLog::writeLineNoThrow(QStringLiteral("TDownloadThread: %1: the failure could not be reported").arg(m_setup.url));
    }
}

void TDownloadThread::postEnd() noexcept
{
    // With no context there is nowhere to post the handler, so the end goes unannounced.
    if (!m_context)
        return;
    try {
        // The handler runs in the context's thread; if the context goes first, the call is dropped.
        QMetaObject::invokeMethod(m_context.data(), [context = m_context, handler = m_onEnded, self = this] {
            if (context && handler)
                handler(self);
        }, Qt::QueuedConnection);
    } catch (...) {
        DebugLog::writeLineNoThrow(QStringLiteral("TDownloadThread: %1: its end could not be announced").arg(m_setup.url));
    }
}

void TDownloadThread::fetch()
{
    const FetchSettings &s = m_setup.settings;
    HttpFetch::Callbacks callbacks;
    callbacks.begin = [this](qint64 total) {
        m_workMax = total;
        if (shouldContinue())
            publish(false, lang("Str_18"), 0);
    };
    // The callbacks capture this local by reference; that is sound only because HttpFetch::get
    // uses them within this call. Progress is published at most once per 100 ms.
    auto lastReport = std::chrono::steady_clock::now();
    callbacks.progress = [this, &lastReport](qint64 now, qint64 total) {
        if (total > 0)
            m_workMax = total;
        const auto t = std::chrono::steady_clock::now();
        if (t - lastReport < std::chrono::milliseconds(100) || !shouldContinue())
            return;
        lastReport = t;
        publish(false, langArg("Str_19", {now, m_workMax}), now);
    };

    HttpFetch::Limits limits;
    // Binary resources are capped by resourceSizeLimit; pages, style sheets and other parsed
    // content by pageSizeLimit.
    limits.maxBodyBytes = (m_setup.isResource && m_setup.isBinary) ? s.resourceSizeLimit : s.pageSizeLimit;
    // A custom source gets exactly one attempt, with no retries and no progress callbacks.
    if (m_setup.source) {
        m_startMs = Clock::now();
        HttpResult r = m_setup.source->get(m_setup.url, limits);
        m_lastError = r.error;
        if (r.outcome == HttpResult::Fetched) {
            m_workMax = r.body.size();
            m_content = DocText::declareSentCharset(r.body, r.contentType);
            m_finalUrl = r.finalUrl;
            m_expires = r.expires;
            m_state = Fetched;
        } else {
            m_state = Failed;
        }
        return;
    }
    // Attempt 0 is the first request. With retryTimes 3, a retryable failure leads to attempts 1,
    // 2 and 3; after attempt 3, 3 >= 4 is false, so four requests are made in all. With retryTimes
    // 0, only one request is made.
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            if (!shouldContinue() || m_abort.load()) {
                m_state = Failed;
                return;
            }
            publish(false, langArg("Str_36", {s.retrySpanSeconds}), m_workMax);
            // pause() returns false when terminate() or dropConnection() woke it, and the fetch
            // then fails without another request.
            if (!pause(s.retrySpanSeconds)) {
                m_state = Failed;
                return;
            }
            publish(false, langArg("Str_35", {attempt}), m_workMax);
        }
        m_state = Fetching;
        m_startMs = Clock::now();
        // Passing &m_abort lets dropConnection() cut this transfer while it runs.
        HttpResult r = HttpFetch::get(m_setup.url, s, limits, callbacks, &m_abort);
        m_lastError = r.error;
        switch (r.outcome) {
        case HttpResult::Fetched:
            m_content = DocText::declareSentCharset(r.body, r.contentType);
            m_finalUrl = r.finalUrl;
            m_expires = r.expires;
            m_state = Fetched;
            return;
        case HttpResult::ClosedByPeer:
            m_state = ClosedByPeer;
            return;
        case HttpResult::Retryable:
            if (m_abort.load()) {
                m_state = Failed;
                return;
            }
            publish(false, r.error, m_workMax);
            if (s.retryTimes >= attempt + 1)
                continue;
            m_state = Failed;
            return;
        case HttpResult::Failed:
            m_state = Failed;
            return;
        }
    }
}

// wait_for with a predicate returns true when the predicate held, so pause() is true only after
// the full span. A negative span is clamped to 0.
bool TDownloadThread::pause(int seconds)
{
    std::unique_lock<std::mutex> l(m_waitLock);
    return !m_wake.wait_for(l, std::chrono::seconds(std::max(0, seconds)),
                            [this] { return m_terminated.load() || m_abort.load(); });
}

void TDownloadThread::publish(bool registration, const QString &status, qint64 received)
{
    FetchProgressInfo info;
    info.taskId = m_setup.taskId;
    info.fetchId = m_fetchId;
    info.url = m_setup.url;
    info.state = m_state.load();
    info.status = status;
    info.received = received;
    info.total = m_workMax;
    if (m_setup.progress) {
        // The slot index from the first append is reused, so one fetch keeps one row in the
        // progress list.
        if (registration || m_slot < 0)
            m_slot = m_setup.progress->append(info);
        else
            m_setup.progress->replace(m_slot, info);
    }
    if (registration)
        Q_EMIT Notifier::instance().fetchRegistered(info);
    else
        Q_EMIT Notifier::instance().fetchProgress(info);
}

} // namespace kestrum
