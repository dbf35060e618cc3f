// kestrum-native-host: started by Firefox or Chromium for the Kestrum browser extension. Reads
// the extension's requests on standard input, answers each on standard output, and hands the
// links to the running Kestrum over its local socket, starting Kestrum when none runs. A link is
// answered "ok" only once Kestrum took it; one that could not be handed over waits in the link
// queue for the next Kestrum. A snapshot of a tab is written into the spool as its parts come
// and handed over by its entry's name once whole. A program of its own, so a browser message
// costs no window system or web engine start.
#include "InstanceChannel.h"
#include "NativeMessage.h"
#include "SnapshotStream.h"
#include "capture/SnapshotSpool.h"
#include "core/Error.h"
#include "core/LinkQueue.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>

using namespace kestrum;
using namespace kestrum::nativehost;

namespace {

QString kestrumProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/kestrum");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("kestrum"));
}

void answer(const QJsonObject &message)
{
    const QByteArray out = frame(message);
    std::fwrite(out.constData(), 1, out.size(), stdout);
    std::fflush(stdout);
}

QJsonObject failure(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// Whether process PID still runs (a zombie nobody reaped has ended too).
bool processRuns(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

class Forwarder
{
public:
    // How it went for one link: taken by Kestrum, kept in the queue, or lost.
    enum class Outcome { Taken, Queued, Failed };

    // Hands LINK to Kestrum, starting one when none runs (and once more should that one end
    // before it listens). A link Kestrum did not take goes into the link queue, which the
    // window empties when it can. *ERROR says why a link was not taken.
    Outcome forward(const TLink &link, QString *error)
    {
        const InstanceChannel::Delivery d = deliver(InstanceChannel::linkMessage(link.url, link.title));
        if (d == InstanceChannel::Delivery::Delivered)
            return Outcome::Taken;
        *error = d == InstanceChannel::Delivery::NoInstance ? QStringLiteral("Kestrum is not running and could not be started")
                                                             : QStringLiteral("Kestrum did not take the link");
        QString queueError;
        if (LinkQueue::append({{link.url, link.title}}, &queueError)) {
            *error += QStringLiteral("; the link waits in Kestrum's queue");
            return Outcome::Queued;
        }
        *error += QStringLiteral("; ") + queueError;
        return Outcome::Failed;
    }

    // Hands MESSAGE to Kestrum, starting one when none runs.
    InstanceChannel::Delivery deliver(const QJsonObject &message)
    {
        InstanceChannel::Delivery d = m_channel.deliver(message);
        while (d == InstanceChannel::Delivery::NoInstance && startOrWait())
            d = m_channel.deliver(message);
        return d;
    }

private:
    // True once a Kestrum this host started listens, or may soon: false when none could be
    // started, or the ones started ended without listening.
    bool startOrWait()
    {
        if (!processRuns(m_pid)) {
            if (m_starts >= kMaxStarts)
                return false;
            ++m_starts;
            m_pid = 0;
            const QString found = kestrumProgram();
            QProcess kestrum;
            kestrum.setProgram(found.isEmpty() ? QStringLiteral("kestrum") : found);
            // Not this host's pipes: the browser reads them as messages.
            kestrum.setStandardInputFile(QProcess::nullDevice());
            kestrum.setStandardOutputFile(QProcess::nullDevice());
            kestrum.setStandardErrorFile(QProcess::nullDevice());
            if (!kestrum.startDetached(&m_pid))
                return true;   // the next delivery fails and tries the next start
        }
        // Until it listens, or ends.
        QDeadlineTimer deadline(kListenWaitMs);
        while (!deadline.hasExpired()) {
            QThread::msleep(100);
            if (listening() || !processRuns(m_pid))
                return true;   // delivered next, or the next start is tried
        }
        return false;
    }

    bool listening()
    {
        QLocalSocket probe;
        probe.connectToServer(m_channel.socketPath());
        return probe.waitForConnected(100);
    }

    static constexpr int kMaxStarts = 2;
    static constexpr int kListenWaitMs = 30000;
    InstanceChannel m_channel{Paths::settingsFile()};
    qint64 m_pid = 0;
    int m_starts = 0;
};

// One message of a snapshot; a whole one is handed to Kestrum, and is removed from the spool
// when Kestrum could not take it, as nobody else would.
QJsonObject takeSnapshotMessage(TSnapshotStream &stream, const QJsonObject &message, Forwarder &forwarder)
{
    std::optional<QString> entry;
    const QJsonObject reply = stream.take(message, &entry);
    if (!entry)
        return reply;
    const InstanceChannel::Delivery d = forwarder.deliver(InstanceChannel::snapshotMessage(*entry));
    if (d == InstanceChannel::Delivery::Delivered)
        return {{QStringLiteral("ok"), true}, {QStringLiteral("sent"), 1}};
    try {
        QDir(spool::folder() + *entry).removeRecursively();
    } catch (const Error &) {
    }
    return failure(d == InstanceChannel::Delivery::NoInstance ? QStringLiteral("Kestrum is not running and could not be started")
                                                              : QStringLiteral("Kestrum did not take the snapshot"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrum"));
    Forwarder forwarder;
    // Declared before its return paths: a snapshot the browser cut short is removed on the way out.
    TSnapshotStream snapshot;
    QByteArray body;
    for (;;) {
        switch (readFrame(stdin, &body)) {
        case FrameStatus::End:
            return 0;
        case FrameStatus::Truncated:
            return 1;
        case FrameStatus::TooLarge:
            answer(failure(QStringLiteral("message larger than %1 bytes").arg(kMaxMessageBytes)));
            return 1;
        case FrameStatus::Ok:
            break;
        }
        const QJsonObject message = QJsonDocument::fromJson(body).object();
        if (TSnapshotStream::isSnapshotMessage(message)) {
            answer(takeSnapshotMessage(snapshot, message, forwarder));
            continue;
        }
        const TRequest request = parseRequest(body);
        if (!request.error.isEmpty()) {
            answer(failure(request.error));
            continue;
        }
        int sent = 0;
        int queued = 0;
        QString error;
        for (const TLink &link : request.links) {
            switch (forwarder.forward(link, &error)) {
            case Forwarder::Outcome::Taken: ++sent; break;
            case Forwarder::Outcome::Queued: ++queued; break;
            case Forwarder::Outcome::Failed: break;
            }
        }
        if (!error.isEmpty() && sent == 0 && queued == 0) {
            answer(failure(error));
            continue;
        }
        // "ok" only when Kestrum itself took every link.
        QJsonObject reply{{QStringLiteral("ok"), error.isEmpty()}, {QStringLiteral("sent"), sent}};
        if (queued)
            reply.insert(QStringLiteral("queued"), queued);
        if (request.skipped)
            reply.insert(QStringLiteral("skipped"), request.skipped);
        if (!error.isEmpty())
            reply.insert(QStringLiteral("error"), error);
        answer(reply);
    }
}
