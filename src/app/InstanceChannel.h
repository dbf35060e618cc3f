#pragma once
// One Kestrum per user folder. The first start listens on a local socket in the user's runtime
// folder (named after the user folder, so separate homes never meet); a later start hands its
// request (come to the front, or capture this address) to the first over the socket and ends
// without touching settings, registry or cabinet. The listener cannot be worn down by its
// callers: it serves a few connections at a time, drops one that sends no whole line within a
// second, and listens again should the system ever close its socket.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace kestrum {

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    // KEY names the user folder (e.g. the settings file path).
    explicit InstanceChannel(const QString &key, QObject *parent = nullptr);
    ~InstanceChannel() override;

    enum class Delivery {
        Delivered,    // the running instance read the message
        NoInstance,   // nobody listens on the socket
        Refused,      // somebody listens but refused the message or did not answer in time
        Started,      // (handOverLink) nobody listened, so PROGRAM was started with the link
        NotStarted,   // (handOverLink) nobody listened and PROGRAM could not be started
    };

    // Hands MESSAGE to a running instance.
    Delivery deliver(const QJsonObject &message, int timeoutMs = 2000);
    // True when a running instance took MESSAGE.
    bool sendToRunning(const QJsonObject &message, int timeoutMs = 2000)
    {
        return deliver(message, timeoutMs) == Delivery::Delivered;
    }
    // Hands the link to the running instance, or, when none runs, starts PROGRAM (kestrum) with
    // the link as its arguments, in a session of its own so it outlives the caller.
    Delivery handOverLink(const QString &address, const QString &title, const QString &program);
    // Becomes the running instance. False when another one holds the socket.
    bool listen();
    QString socketPath() const { return m_path; }

    // The messages a start sends.
    static QJsonObject raiseMessage();
    static QJsonObject linkMessage(const QString &address, const QString &title);
    // The browser's host: a snapshot of a tab waits in the spool as entry NAME.
    static QJsonObject snapshotMessage(const QString &entry);
    // LINE (one message, with or without its line end) as a message the listener takes: a
    // JSON object of type "raise", "link" with a string "url", or "snapshot" with a string
    // "entry". Null for anything else.
    static std::optional<QJsonObject> parseMessage(const QByteArray &line);

    // Connections served at once; more are closed as they come.
    static constexpr int kMaxClients = 16;
    // A caller must send its whole line within this time.
    static constexpr int kLineTimeoutMs = 1000;
    // A message is one JSON line; anything longer is not ours.
    static constexpr qint64 kMaxMessage = 64 * 1024;

Q_SIGNALS:
    // A well-formed message from another start; type "raise", "link" (with "url", "title") or
    // "snapshot" (with "entry").
    void received(const QJsonObject &message);

private:
    bool startListening();
    void acceptPending();
    void readFrom(QLocalSocket *socket);
    void keepListening();

    QString m_path;
    QLocalServer *m_server = nullptr;
    QTimer *m_watch = nullptr;
    int m_clients = 0;
};

} // namespace kestrum
