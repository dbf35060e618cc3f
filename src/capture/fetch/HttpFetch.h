#pragma once
// One HTTP GET over libcurl with the program's client set-up: its own User-Agent, compressed
// answers accepted, TLS certificates verified, redirects followed (at most 15), only http and
// https, proxy and proxy authentication, read time-out and receive buffer from the settings.
// Every fetch is bounded: its body (after decompression) by a size cap, its pace by the
// low-speed rule, and, when asked, its whole length by a time-out; none of them can make the
// program hold an endless answer. Failures are sorted into the three kinds the capture task
// relies on. Connections, name look-ups and TLS sessions are shared by all clients and reused.

#include "capture/fetch/FetchSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>

namespace kestrum {

struct HttpResult
{
    enum Outcome {
        Fetched,        // a 2xx/3xx answer with its whole body
        ClosedByPeer,   // the server closed the connection while the answer was being read
        Retryable,      // a socket-level or protocol error: worth another attempt
        Failed,         // an error status, a time-out, a bound broken, the connection dropped by us, ...
    };
    Outcome outcome = Failed;
    long status = 0;
    QByteArray body;
    QString finalUrl;
    QDateTime expires;   // from the Expires header of the last answer; invalid when none
    QByteArray contentType;   // the Content-Type of the last answer as sent; empty when none
    QString error;       // why it failed: libcurl's message or the bound that was broken
};

class HttpFetch
{
public:
    struct Callbacks
    {
        std::function<void(qint64 total)> begin;                 // first bytes of the body
        std::function<void(qint64 now, qint64 total)> progress;  // bytes so far
    };

    struct Limits
    {
        qint64 maxBodyBytes = 0;   // the body as decompressed; 0: no cap
        int overallSeconds = 0;    // the whole fetch, by Clock; 0: none
    };

    // Blocks until the answer is complete or the fetch fails. Setting *abort from any thread
    // drops the connection (the fetch then fails within about a second). Throws nothing but
    // std::bad_alloc from setting up the request; the callbacks may throw, which fails the fetch.
    static HttpResult get(const QString &url, const FetchSettings &settings, const Limits &limits,
                          const Callbacks &callbacks, const std::atomic<bool> *abort);

    static QByteArray userAgent();   // "Kestrum/" and the version
};

} // namespace kestrum
