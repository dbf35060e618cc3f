#pragma once
// One HTTP GET over libcurl with the program's client set-up: its own User-Agent, compressed
// answers accepted, TLS certificates verified, redirects followed (at most 15), only http and
// https, proxy and proxy authentication, read time-out and receive buffer from the settings.
// Failures are sorted into the three kinds the capture task relies on.

#include "FetchSettings.h"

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
        Failed,         // an error status, a time-out, the connection dropped by us, ...
    };
    Outcome outcome = Failed;
    long status = 0;
    QByteArray body;
    QString finalUrl;
    QDateTime expires;   // from the Expires header of the last answer; invalid when none
    QString error;       // libcurl's message for a failure
};

class HttpFetch
{
public:
    struct Callbacks
    {
        std::function<void(qint64 total)> begin;                 // first bytes of the body
        std::function<void(qint64 now, qint64 total)> progress;  // bytes so far
    };

    // Blocks until the answer is complete or the fetch fails. Setting *abort from any thread
    // drops the connection (the fetch then fails within about a second).
    static HttpResult get(const QString &url, const FetchSettings &settings, const Callbacks &callbacks,
                          const std::atomic<bool> *abort);

    static QByteArray userAgent();   // "Kestrum/" and the version
};

} // namespace kestrum
