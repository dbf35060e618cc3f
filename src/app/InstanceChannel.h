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

    // Hands MESSAGE to a running instance; true when one took it.
    bool sendToRunning(const QJsonObject &message, int timeoutMs = 2000);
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
