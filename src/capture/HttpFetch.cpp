/*
 * Runs one blocking GET through a libcurl easy handle. A Transfer record on get's stack is shared
 * by the three callbacks: onBody collects the body, onHeader keeps the last answer's Expires value
 * and notes that headers arrived, and onProgress polls the abort flag. After curl_easy_perform
 * returns, classify turns libcurl's code into an outcome, and the body and expiry date are kept
 * only for Fetched. globalInit runs before any handle is created.
 */
#include "HttpFetch.h"

#include <curl/curl.h>

#include <mutex>

namespace kestrum {

namespace {

// State for one get. It lives on get's stack, and curl_easy_perform is synchronous, so the
// callbacks never see it after get returns.
struct Transfer
{
    CURL *curl = nullptr;
    const HttpFetch::Callbacks *callbacks = nullptr;
    // May be null, meaning the fetch cannot be aborted.
    const std::atomic<bool> *abort = nullptr;
    QByteArray body;
    QByteArray expiresHeader;
    // Set by the first body chunk, so begin fires at most once and progress is reported only after
    // it.
    bool begun = false;
    // Used by classify to tell whether a receive error came after the answer had begun.
    bool gotHeaders = false;
};

// Returning the full byte count keeps the transfer going; any other count makes libcurl stop with
// a write error.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (!t->begun) {
        t->begun = true;
        curl_off_t total = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        if (t->callbacks->begin)
            t->callbacks->begin(total > 0 ? qint64(total) : 0);
    }
    t->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    t->gotHeaders = true;
    // Trimming drops the CRLF. Without the reset, an Expires header from a redirect answer would
    // survive into the final one.
    if (line.startsWith("HTTP/"))
        t->expiresHeader.clear();   // a new answer (after a redirect) starts
    else if (line.size() > 8 && qstrnicmp(line.constData(), "expires:", 8) == 0)
        t->expiresHeader = line.mid(8).trimmed();
    return n;
}

// libcurl calls this often during the transfer, even while no data flows. Returning non-zero
// aborts with CURLE_ABORTED_BY_CALLBACK, which classify leaves as Failed.
int onProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    if (t->abort && t->abort->load())
        return 1;
    if (t->begun && t->callbacks->progress)
        t->callbacks->progress(qint64(now), qint64(total));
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
        // Before any answer, a receive error is treated as a connection problem; once headers are
        // in, it is treated as the peer closing mid-answer.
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
    // Includes CURLE_HTTP_RETURNED_ERROR from FAILONERROR, CURLE_OPERATION_TIMEDOUT from the speed
    // limit, and the abort.
    default:
        return HttpResult::Failed;
    }
}

void globalInit()
{
    // curl_global_init is not thread-safe and must come before any other libcurl call; call_once
    // makes it run once, even when several threads fetch first at the same moment.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QByteArray HttpFetch::userAgent()
{
    return QByteArrayLiteral("Kestrum/" KESTRUM_VERSION_TEXT);
}

HttpResult HttpFetch::get(const QString &url, const FetchSettings &settings, const Callbacks &callbacks,
                          const std::atomic<bool> *abort)
{
    globalInit();
    HttpResult result;
    // Starts as the requested address, so a failure before any answer still reports one.
    result.finalUrl = url;
    CURL *curl = curl_easy_init();
    // The outcome stays at its default, Failed.
    if (!curl) {
        result.error = QStringLiteral("cannot create an HTTP client");
        return result;
    }
    Transfer t;
    t.curl = curl;
    t.callbacks = &callbacks;
    t.abort = abort;
    // libcurl writes its detailed failure text here. Zero-filled, so an empty buffer means no
    // text, and curl_easy_strerror is used instead.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.trimmed().toUtf8();
    const QByteArray agent = userAgent();
    const QByteArray proxy = settings.proxy.trimmed().toUtf8();
    const QByteArray proxyUser = settings.proxyUserName.toUtf8();
    const QByteArray proxyPassword = settings.proxyPassword.toUtf8();
    // At least one second, so a zero or negative setting never reaches libcurl, where zero does
    // not mean an immediate time-out.
    const long timeout = std::max(1, settings.readTimeoutSeconds);

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals, as needed when fetches run on several threads.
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
    // Any status of 400 or more makes the transfer fail, so an error page is never returned as a
    // body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // The read time-out: the answer may not stand still for that long, nor may connecting take it.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    // Fewer than 1 byte per second over `timeout` seconds aborts the transfer; with 30, thirty
    // silent seconds end it.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    // For example, 0 becomes 1024 and 1,000,000 becomes 524288.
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
    // Without this, libcurl never calls onProgress, and setting *abort would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    // Stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char *effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.finalUrl = QString::fromUtf8(effective);
    // Header lines alone are not enough; an answer also needs a status code.
    result.outcome = classify(code, t.gotHeaders && result.status > 0);
    if (code != CURLE_OK)
        result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
    // On any other outcome, the partial body is dropped.
    if (result.outcome == HttpResult::Fetched) {
        result.body = std::move(t.body);
        if (!t.expiresHeader.isEmpty()) {
            const time_t when = curl_getdate(t.expiresHeader.constData(), nullptr);
            // curl_getdate gives -1 for text it cannot parse; that value is skipped here.
            if (when > 0)
                result.expires = QDateTime::fromSecsSinceEpoch(qint64(when));
        }
    }
    // Comes after every getinfo, because the effective-URL pointer belongs to the handle and was
    // copied into a QString above.
    curl_easy_cleanup(curl);
    return result;
}

} // namespace kestrum
