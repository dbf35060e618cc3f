#include "capture/fetch/HttpFetch.h"

#include "core/Clock.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace kestrum {

namespace {

// Why we cut a transfer ourselves; the message is made once the transfer is over, since a
// callback that has just run out of memory cannot be trusted to build a text.
enum class Cut { None, TooLarge, TooSlow, TimedOut, OutOfMemory, CallbackFailed };

struct Transfer
{
    CURL *curl = nullptr;
    const HttpFetch::Callbacks *callbacks = nullptr;
    const std::atomic<bool> *abort = nullptr;
    QByteArray body;
    QByteArray expiresHeader;
    bool begun = false;
    bool gotHeaders = false;
    Cut cut = Cut::None;
    qint64 maxBody = 0;
    qint64 deadline = 0;       // Clock milliseconds; 0: none
    qint64 headerBytes = 0;
    // The low-speed rule: from the first byte on, every window of lowSpeedMs must bring at
    // least lowSpeedBytes.
    qint64 lowSpeedMs = 0;
    qint64 lowSpeedBytes = 0;
    qint64 windowStart = -1;
    qint64 windowReceived = 0;
};

// Without a body cap, an announced length reserves no more than this.
constexpr qint64 kMaxReserve = 64 * 1024 * 1024;

size_t fail(Transfer *t, Cut why)
{
    t->cut = why;
    return 0;   // a short count ends the transfer with a write error
}

size_t onBody(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    try {
        if (!t->begun) {
            t->begun = true;
            curl_off_t total = -1;
            curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            if (t->callbacks->begin)
                t->callbacks->begin(total > 0 ? qint64(total) : 0);
            // The announced length sizes the body at once: grown piece by piece, a page of a few
            // megabytes is copied into ever larger fresh blocks, each one faulted in page by page.
            // A length that lies costs address space only, and never more than the cap.
            if (total > 0)
                t->body.reserve(qsizetype(std::min<qint64>(total, t->maxBody > 0 ? t->maxBody : kMaxReserve)));
        }
        // Checked on the decompressed bytes, so a small compressed answer cannot inflate past it.
        if (t->maxBody > 0 && t->body.size() + qint64(n) > t->maxBody)
            return fail(t, Cut::TooLarge);
        t->body.append(data, qsizetype(n));
        return n;
    } catch (const std::bad_alloc &) {
        return fail(t, Cut::OutOfMemory);
    } catch (...) {
        return fail(t, Cut::CallbackFailed);
    }
}

size_t onHeader(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    try {
        t->headerBytes += qint64(n);
        const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        t->gotHeaders = true;
        if (line.startsWith("HTTP/"))
            t->expiresHeader.clear();   // a new answer (after a redirect) starts
        else if (line.size() > 8 && qstrnicmp(line.constData(), "expires:", 8) == 0)
            t->expiresHeader = line.mid(8).trimmed();
        return n;
    } catch (const std::bad_alloc &) {
        return fail(t, Cut::OutOfMemory);
    }
}

bool tooSlow(Transfer *t, qint64 at, qint64 received)
{
    if (received <= 0 || t->lowSpeedMs <= 0)
        return false;   // before the first byte the read time-out is in charge
    if (t->windowStart < 0) {
        t->windowStart = at;
        t->windowReceived = received;
        return false;
    }
    if (at - t->windowStart < t->lowSpeedMs)
        return false;
    if (received - t->windowReceived < t->lowSpeedBytes)
        return true;
    t->windowStart = at;
    t->windowReceived = received;
    return false;
}

int onProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) noexcept
{
    auto *t = static_cast<Transfer *>(user);
    if (t->abort && t->abort->load())
        return 1;
    const qint64 at = Clock::now();
    if (t->deadline > 0 && at >= t->deadline) {
        t->cut = Cut::TimedOut;
        return 1;
    }
    if (tooSlow(t, at, t->headerBytes + qint64(now))) {
        t->cut = Cut::TooSlow;
        return 1;
    }
    try {
        if (t->begun && t->callbacks->progress)
            t->callbacks->progress(qint64(now), qint64(total));
    } catch (const std::bad_alloc &) {
        t->cut = Cut::OutOfMemory;
        return 1;
    } catch (...) {
        t->cut = Cut::CallbackFailed;
        return 1;
    }
    return 0;
}

HttpResult::Outcome classify(CURLcode code, bool gotHeaders)
{
    switch (code) {
    case CURLE_OK:
        return HttpResult::Fetched;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return HttpResult::ClosedByPeer;
    case CURLE_RECV_ERROR:
        return gotHeaders ? HttpResult::ClosedByPeer : HttpResult::Retryable;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_PROXY:
        return HttpResult::Retryable;
    default:
        return HttpResult::Failed;
    }
}

QString cutMessage(Cut cut, const FetchSettings &settings, const HttpFetch::Limits &limits)
{
    switch (cut) {
    case Cut::TooLarge:
        return QStringLiteral("the answer is larger than the limit of %1 bytes").arg(limits.maxBodyBytes);
    case Cut::TooSlow:
        return QStringLiteral("the answer came slower than %1 bytes a second for %2 s")
            .arg(settings.lowSpeedLimit).arg(settings.lowSpeedSeconds);
    case Cut::TimedOut:
        return QStringLiteral("no complete answer within %1 s").arg(limits.overallSeconds);
    case Cut::OutOfMemory:
        return QStringLiteral("out of memory");
    case Cut::CallbackFailed:
        return QStringLiteral("the transfer was ended by an internal error");
    case Cut::None:
        break;
    }
    return {};
}

// Name look-ups, open connections and TLS sessions are shared by every client of the process, so
// a worker that takes up a fetch reuses the connection another worker opened to that server.
struct SharedState
{
    CURLSH *handle = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

void lockShared(CURL *, curl_lock_data data, curl_lock_access, void *user)
{
    static_cast<SharedState *>(user)->locks[data].lock();
}

void unlockShared(CURL *, curl_lock_data data, void *user)
{
    static_cast<SharedState *>(user)->locks[data].unlock();
}

// Never freed: clients may still be ending while static objects are destroyed at exit.
SharedState *sharedState()
{
    static SharedState *state = [] {
        auto *s = new SharedState;
        s->handle = curl_share_init();
        if (s->handle) {
            curl_share_setopt(s->handle, CURLSHOPT_LOCKFUNC, lockShared);
            curl_share_setopt(s->handle, CURLSHOPT_UNLOCKFUNC, unlockShared);
            curl_share_setopt(s->handle, CURLSHOPT_USERDATA, s);
            curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        return s;
    }();
    return state;
}

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        sharedState();
    });
}

// One client per thread, kept between fetches so that its connections and name look-ups are
// reused; every option is cleared after each fetch, so none outlives the request it was set for.
struct ThreadClient
{
    CURL *curl = nullptr;
    ~ThreadClient()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

CURL *threadClient()
{
    thread_local ThreadClient client;
    if (!client.curl)
        client.curl = curl_easy_init();
    return client.curl;
}

struct ResetAfterUse
{
    CURL *curl;
    ~ResetAfterUse() { curl_easy_reset(curl); }
};

} // namespace

QByteArray HttpFetch::userAgent()
{
    return QByteArrayLiteral("Kestrum/" KESTRUM_VERSION_TEXT);
}

HttpResult HttpFetch::get(const QString &url, const FetchSettings &settings, const Limits &limits,
                          const Callbacks &callbacks, const std::atomic<bool> *abort)
{
    globalInit();
    HttpResult result;
    result.finalUrl = url;
    CURL *curl = threadClient();
    if (!curl) {
        result.error = QStringLiteral("cannot create an HTTP client");
        return result;
    }
    const ResetAfterUse reset{curl};
    Transfer t;
    t.curl = curl;
    t.callbacks = &callbacks;
    t.abort = abort;
    t.maxBody = limits.maxBodyBytes;
    if (limits.overallSeconds > 0)
        t.deadline = Clock::now() + qint64(limits.overallSeconds) * 1000;
    t.lowSpeedMs = qint64(std::max(0, settings.lowSpeedSeconds)) * 1000;
    t.lowSpeedBytes = qint64(std::max(0, settings.lowSpeedLimit)) * std::max(0, settings.lowSpeedSeconds);
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.trimmed().toUtf8();
    const QByteArray agent = userAgent();
    const QByteArray proxy = settings.proxy.trimmed().toUtf8();
    const QByteArray proxyUser = settings.proxyUserName.toUtf8();
    const QByteArray proxyPassword = settings.proxyPassword.toUtf8();
    const long timeout = std::max(1, settings.readTimeoutSeconds);

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    if (CURLSH *share = sharedState()->handle)
        curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Pages name their resources; none of them may make us read a local file or another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // The read time-out: the answer may not stand still for that long, nor may connecting take it.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    // An announced length past the cap is refused before the body comes.
    if (limits.maxBodyBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(std::clamp(settings.receiveBufferSize, 1024, 512 * 1024)));
    if (settings.useProxy && !proxy.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(settings.proxyPort));
        if (settings.proxyVerify) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    } else {
        // No proxy means none, whatever the environment says.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char *effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.finalUrl = QString::fromUtf8(effective);
    if (code == CURLE_FILESIZE_EXCEEDED)
        t.cut = Cut::TooLarge;
    if (t.cut != Cut::None) {
        t.body = QByteArray();   // give back what an oversized answer took before anything else
        result.outcome = HttpResult::Failed;
        result.error = cutMessage(t.cut, settings, limits);
        return result;
    }
    result.outcome = classify(code, t.gotHeaders && result.status > 0);
    if (code != CURLE_OK)
        result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
    if (result.outcome == HttpResult::Fetched) {
        result.body = std::move(t.body);
        char *type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            result.contentType = QByteArray(type);
        if (!t.expiresHeader.isEmpty()) {
            const time_t when = curl_getdate(t.expiresHeader.constData(), nullptr);
            if (when > 0)
                result.expires = QDateTime::fromSecsSinceEpoch(qint64(when));
        }
    }
    return result;
}

} // namespace kestrum
