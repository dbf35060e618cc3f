#pragma once
// A loopback HTTP server for tests, on 127.0.0.1 and an ephemeral port, with scripted answers:
// pages and pictures, redirects, error statuses, answers that stall past a read time-out, bodies
// cut off in the middle, slow bodies, and the hostile ones: a body without end, a compressed
// body that inflates far past its size, a drip feed. Paths are matched without their query;
// every request is counted per path.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace kestrum::test {

class HttpTestServer
{
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    quint16 port() const;
    QString url(const QString &path) const;   // "http://127.0.0.1:PORT" + path

    using Headers = QList<QPair<QByteArray, QByteArray>>;
    void addPage(const QString &path, const QByteArray &body,
                 const QByteArray &contentType = QByteArrayLiteral("text/html"), int status = 200,
                 const Headers &headers = {});
    void addRedirect(const QString &path, const QString &target, int status = 302);
    // Answers only after waiting `ms` milliseconds (cut short when the server stops).
    void addStall(const QString &path, int ms, const QByteArray &body = QByteArrayLiteral("late"));
    // Announces the whole body's length, sends its first half and closes the connection.
    void addDrop(const QString &path, const QByteArray &body);
    // Sends the body in chunks of `chunk` bytes with `delayMs` between them.
    void addSlow(const QString &path, const QByteArray &body, int chunk, int delayMs);
    // Sends bytes as fast as the client takes them, without end (until the client or the server
    // goes). No length is announced.
    void addEndless(const QString &path);
    // A gzip-encoded answer of zero bytes that inflates to `inflatedBytes` (about a thousandth
    // of that on the wire).
    void addGzipBomb(const QString &path, qint64 inflatedBytes);
    // Sends `chunk` bytes every `delayMs` milliseconds, without end.
    void addDrip(const QString &path, int chunk, int delayMs);

    int hits(const QString &path) const;
    // A header of the last request for the path, as the client sent it; empty when absent.
    QByteArray lastHeader(const QString &path, const QByteArray &name) const;
    int totalHits() const;

    // A port on 127.0.0.1 on which nothing listens, so connecting is refused.
    static quint16 refusedPort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kestrum::test
