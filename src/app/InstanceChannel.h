#pragma once
// One Kestrum per user folder. The first start listens on a local socket in the user's runtime
// folder (named after the user folder, so separate homes never meet); a later start hands its
// request (come to the front, or capture this address) to the first over the socket and ends
// without touching settings, registry or cabinet.

#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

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

Q_SIGNALS:
    // A well-formed message from another start; type "raise" or "link" (with "url", "title").
    void received(const QJsonObject &message);

private:
    void readFrom(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace kestrum
