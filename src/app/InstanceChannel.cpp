#include "InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace kestrum {

namespace {

QString runtimeDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

InstanceChannel::InstanceChannel(const QString &key, QObject *parent)
    : QObject(parent)
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_path = QStringLiteral("%1/kestrum-%2.sock").arg(runtimeDir(), QString::fromLatin1(hash));
}

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

QJsonObject InstanceChannel::raiseMessage()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("raise")}};
}

QJsonObject InstanceChannel::linkMessage(const QString &address, const QString &title)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("link")},
                       {QStringLiteral("url"), address},
                       {QStringLiteral("title"), title}};
}

QJsonObject InstanceChannel::snapshotMessage(const QString &entry)
{
    return QJsonObject {{QStringLiteral("type"), QStringLiteral("snapshot")}, {QStringLiteral("entry"), entry}};
}

InstanceChannel::Delivery InstanceChannel::deliver(const QJsonObject &message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return Delivery::NoInstance;
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return Delivery::Refused;
    // The answer says the message was read, so the sender may end at once.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return Delivery::Refused;
    }
    return socket.readLine().startsWith("ok") ? Delivery::Delivered : Delivery::Refused;
}

InstanceChannel::Delivery InstanceChannel::handOverLink(const QString &address, const QString &title, const QString &program)
{
    const Delivery delivery = deliver(linkMessage(address, title));
    if (delivery != Delivery::NoInstance)
        return delivery;
    // "--" keeps an address that begins with a dash from being read as an option.
    QStringList arguments{QStringLiteral("--"), address};
    if (!title.isEmpty())
        arguments.append(title);
    QProcess kestrum;
    kestrum.setProgram(program);
    kestrum.setArguments(arguments);
    // Not the caller's pipes: a browser reads the host's output as messages, and once the
    // caller has ended, a write to its pipe would kill Kestrum.
    kestrum.setStandardInputFile(QProcess::nullDevice());
    kestrum.setStandardOutputFile(QProcess::nullDevice());
    kestrum.setStandardErrorFile(QProcess::nullDevice());
    return kestrum.startDetached() ? Delivery::Started : Delivery::NotStarted;
}

std::optional<QJsonObject> InstanceChannel::parseMessage(const QByteArray &line)
{
    if (line.size() > kMaxMessage + 1)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject message = doc.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    const bool known = type == QLatin1String("raise")
        || (type == QLatin1String("link") && message.value(QStringLiteral("url")).isString())
        || (type == QLatin1String("snapshot") && message.value(QStringLiteral("entry")).isString());
    if (!known)
        return std::nullopt;
    return message;
}

bool InstanceChannel::listen()
{
    if (!startListening())
        return false;
    // The system closes a listening socket when it cannot accept (out of file handles, say), and
    // Qt then removes it: without the watch the next start would find nobody and open a second
    // window.
    if (!m_watch) {
        m_watch = new QTimer(this);
        m_watch->setInterval(1000);
        connect(m_watch, &QTimer::timeout, this, &InstanceChannel::keepListening);
        m_watch->start();
    }
    return true;
}

bool InstanceChannel::startListening()
{
    // Two starts at the same moment must not both remove and re-create the socket.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(3000))
        return false;
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500))
            return false;   // somebody listens
    }
    QLocalServer::removeServer(m_path);   // left behind by a crash
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qWarning("Kestrum: cannot listen on %s: %s", qPrintable(m_path), qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptPending);
    return true;
}

void InstanceChannel::keepListening()
{
    if (m_server && m_server->isListening())
        return;
    // The old server's connections keep their own handles and end on their own.
    if (m_server) {
        m_server->setParent(nullptr);
        m_server->deleteLater();
        m_server = nullptr;
    }
    startListening();
}

void InstanceChannel::acceptPending()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Taken off the server: a replaced server must not take its connections with it.
        socket->setParent(this);
        if (m_clients >= kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_clients;
        connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A caller that holds the connection without finishing its line is dropped.
        QTimer::singleShot(kLineTimeoutMs, socket, [socket] {
            if (socket->property("answered").toBool())
                return;   // its answer is on the way out
            socket->abort();
            socket->deleteLater();
        });
        if (socket->bytesAvailable())
            readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessage) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const std::optional<QJsonObject> message = parseMessage(socket->readLine(kMaxMessage + 2));
    socket->setProperty("answered", true);
    socket->write(message ? "ok\n" : "refused\n");
    socket->flush();
    socket->disconnectFromServer();
    if (message)
        Q_EMIT received(*message);
}

} // namespace kestrum
