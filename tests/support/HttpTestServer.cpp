/*
 * Serves scripted HTTP answers from a loopback port on a thread of its own, so tests can fetch
 * from a server whose behaviour they choose. The add methods put a Route under a path into a table
 * guarded by a mutex; a path may be added while the server runs. Each GET request goes through
 * Impl::handle, which counts it, keeps its headers, copies the route and answers by the route's
 * kind. Handlers that wait do so through pause, which the destructor wakes at once, so the server
 * can stop and its thread be joined.
 */
#include "HttpTestServer.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMutex>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kestrum::test {

namespace {

// Picks the branch of handle that answers a path.
enum class Kind { Page, Redirect, Stall, Drop, Slow, Endless, Drip };

// The fields a kind reads: ms is the wait for Stall, Slow and Drip, and chunk the block size for
// Slow and Drip; Page and Redirect use status.
struct Route
{
    Kind kind = Kind::Page;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("text/html");
    int status = 200;
    HttpTestServer::Headers headers;
    QString target;
    int ms = 0;
    int chunk = 0;
};

// `size` zero bytes, gzip-compressed a block at a time so that they are never all in memory.
QByteArray gzipOfZeros(qint64 size)
{
    // A windowBits of 15 + 16 asks zlib for a gzip header and trailer rather than the zlib
    // wrapper, which Content-Encoding: gzip requires.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib");
    // One mebibyte of zeros is fed again for each block, so 3 MiB asked for means three passes of
    // the loop, the last with Z_FINISH.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    for (qint64 left = size;;) {
        const qint64 n = std::min<qint64>(left, zeros.size());
        left -= n;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = uInt(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // Deflate is called until it leaves room in the output buffer, which shows that it has
        // taken all of the block's input.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (rc == Z_STREAM_END || left == 0)
            break;
    }
    deflateEnd(&z);
    return out;
}

} // namespace

// lock guards routes, hits, lastHeaders and total; stopLock, stopSignal and stopping exist only so
// that waits end when the server stops.
struct HttpTestServer::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable QMutex lock;
    QHash<QString, Route> routes;
    QHash<QString, int> hits;
    QHash<QString, httplib::Headers> lastHeaders;
    int total = 0;
    std::mutex stopLock;
    std::condition_variable stopSignal;
    std::atomic<bool> stopping{false};

    // Sleeps, but wakes at once when the server stops; false when it did.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> l(stopLock);
        // wait_for with a predicate returns true when stopping became true, so pause(500) gives
        // true after half a second undisturbed and false as soon as the server stops.
        return !stopSignal.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        const QString path = QString::fromStdString(req.path);
        // Taken as a copy so the answer, which may wait, is served after the lock is released and
        // cannot hold up other requests or the add methods.
        Route route;
        {
            QMutexLocker l(&lock);
            // Counted before the lookup, so requests to unknown paths show in hits and totalHits
            // too.
            ++hits[path];
            ++total;
            lastHeaders.insert(path, req.headers);
            const auto it = routes.constFind(path);
            if (it == routes.constEnd()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            route = it.value();
        }
        // The route's own headers are set first and apply to every kind.
        for (const auto &h : route.headers)
            res.set_header(h.first.toStdString(), h.second.toStdString());
        const std::string type = route.contentType.toStdString();
        switch (route.kind) {
        case Kind::Page:
            res.status = route.status;
            res.set_content(route.body.constData(), size_t(route.body.size()), type);
            break;
        case Kind::Redirect:
            res.set_redirect(route.target.toStdString(), route.status);
            break;
        case Kind::Stall:
            // The result of pause is ignored: the body goes out after the wait, or at once if the
            // server is stopping.
            pause(route.ms);
            res.set_content(route.body.constData(), size_t(route.body.size()), type);
            break;
        case Kind::Drop: {
            const QByteArray body = route.body;
            // The declared length is the whole body, but only half is written: a 10-byte body
            // announces 10 and sends 5, leaving the client short of data.
            res.set_content_provider(size_t(body.size()), type,
                [body](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset > 0)
                        return false;   // the connection closes with half the body sent
                    sink.write(body.constData(), size_t(body.size() / 2));
                    return true;
                });
            break;
        }
        case Kind::Endless: {
            const QByteArray chunk(64 * 1024, 'e');
            // Sends 64 KiB blocks of 'e' with no end until the server stops or a write to the
            // client fails.
            res.set_chunked_content_provider(type, [this, chunk](size_t, httplib::DataSink &sink) {
                return !stopping.load() && sink.write(chunk.constData(), size_t(chunk.size()));
            });
            break;
        }
        case Kind::Drip: {
            // At least one byte per block. The first block goes out at once and each later one
            // after the delay; the stream ends only when the server stops or the client goes.
            const QByteArray chunk(std::max(1, route.chunk), 'd');
            const int delay = route.ms;
            res.set_chunked_content_provider(type, [this, chunk, delay](size_t offset, httplib::DataSink &sink) {
                if (offset > 0 && !pause(delay))
                    return false;
                return sink.write(chunk.constData(), size_t(chunk.size()));
            });
            break;
        }
        case Kind::Slow: {
            const QByteArray body = route.body;
            const int chunk = std::max(1, route.chunk);
            const int delay = route.ms;
            // The length is known ahead, and each call writes up to chunk bytes from offset; with
            // a 10-byte body and chunk 4 it sends 4, 4 and 2 bytes, waiting the delay before the
            // second and the third.
            res.set_content_provider(size_t(body.size()), type,
                [this, body, chunk, delay](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset > 0 && !pause(delay))
                        return false;
                    const size_t n = std::min(size_t(chunk), size_t(body.size()) - offset);
                    sink.write(body.constData() + offset, n);
                    return true;
                });
            break;
        }
        }
    }
};

HttpTestServer::HttpTestServer()
    : d(std::make_unique<Impl>())
{
    // Every GET path reaches handle; routing is done by the table, not by httplib.
    d->server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); });
    // One answer per connection: a kept connection holds a server thread that stopping waits
    // for, and closing one while the client reuses it would fail fetches by chance.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // See the comment above: one request per connection.
    d->server.set_keep_alive_max_count(1);
    // Lets the system pick a free port on the loopback address only.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("the test server cannot bind to 127.0.0.1");
    // The listening loop runs on its own thread so the constructor returns to the test.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // stop() does nothing until the listening loop runs, so a test that ends quickly would
    // otherwise leave the loop running and the destructor waiting for it forever.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    {
        // stopping is set under the same mutex that pause waits with, so a waiter cannot test the
        // flag and then miss the signal.
        std::lock_guard<std::mutex> l(d->stopLock);
        d->stopping = true;
    }
    // Waiting handlers are woken before stop so their threads finish and the join below does not
    // wait out their delays.
    d->stopSignal.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

quint16 HttpTestServer::port() const { return quint16(d->port); }

QString HttpTestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(path);
}

void HttpTestServer::addPage(const QString &path, const QByteArray &body, const QByteArray &contentType, int status,
                             const Headers &headers)
{
    Route r;
    r.body = body;
    r.contentType = contentType;
    r.status = status;
    r.headers = headers;
    QMutexLocker l(&d->lock);
    // A later add for the same path replaces the route.
    d->routes.insert(path, r);
}

void HttpTestServer::addRedirect(const QString &path, const QString &target, int status)
{
    Route r;
    r.kind = Kind::Redirect;
    r.target = target;
    r.status = status;
    QMutexLocker l(&d->lock);
    d->routes.insert(path, r);
}

void HttpTestServer::addStall(const QString &path, int ms, const QByteArray &body)
{
    Route r;
    r.kind = Kind::Stall;
    r.ms = ms;
    r.body = body;
    QMutexLocker l(&d->lock);
    d->routes.insert(path, r);
}

void HttpTestServer::addDrop(const QString &path, const QByteArray &body)
{
    Route r;
    r.kind = Kind::Drop;
    r.body = body;
    QMutexLocker l(&d->lock);
    d->routes.insert(path, r);
}

void HttpTestServer::addSlow(const QString &path, const QByteArray &body, int chunk, int delayMs)
{
    Route r;
    r.kind = Kind::Slow;
    r.body = body;
    r.chunk = chunk;
    r.ms = delayMs;
    QMutexLocker l(&d->lock);
    d->routes.insert(path, r);
}

void HttpTestServer::addEndless(const QString &path)
{
    Route r;
    r.kind = Kind::Endless;
    r.contentType = QByteArrayLiteral("application/octet-stream");
    QMutexLocker l(&d->lock);
    d->routes.insert(path, r);
}

void HttpTestServer::addGzipBomb(const QString &path, qint64 inflatedBytes)
{
    // A type the server never compresses on its own, so the body goes out as it is given.
    addPage(path, gzipOfZeros(inflatedBytes), QByteArrayLiteral("application/octet-stream"), 200,
            {{"Content-Encoding", "gzip"}});
}

void HttpTestServer::addDrip(const QString &path, int chunk, int delayMs)
{
    Route r;
    r.kind = Kind::Drip;
    r.contentType = QByteArrayLiteral("application/octet-stream");
    r.chunk = chunk;
    r.ms = delayMs;
    QMutexLocker l(&d->lock);
    d->routes.insert(path, r);
}

// Zero for a path never requested.
int HttpTestServer::hits(const QString &path) const
{
    QMutexLocker l(&d->lock);
    return d->hits.value(path);
}

// The headers of the most recent request to PATH; an empty array when none came or it lacked NAME.
QByteArray HttpTestServer::lastHeader(const QString &path, const QByteArray &name) const
{
    QMutexLocker l(&d->lock);
    const auto it = d->lastHeaders.constFind(path);
    if (it == d->lastHeaders.constEnd())
        return {};
    const auto h = it->find(name.toStdString());   // httplib compares header names without case
    return h == it->end() ? QByteArray() : QByteArray::fromStdString(h->second);
}

int HttpTestServer::totalHits() const
{
    QMutexLocker l(&d->lock);
    return d->total;
}

// Asks the system for a free loopback port by binding to port 0, then closes the socket without
// listening; if the socket cannot be made or bound, 9 is returned instead.
quint16 HttpTestServer::refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 9;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    quint16 port = 9;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);   // bound but never listening, and now closed: connections are refused
    return port;
}

} // namespace kestrum::test
