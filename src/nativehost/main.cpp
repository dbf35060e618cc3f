// kestrum-native-host: started by Firefox or Chromium for the Kestrum browser extension. Reads
// the extension's requests on standard input, answers each on standard output, and hands the
// links to the running Kestrum over its local socket, starting Kestrum when none runs. A program
// of its own, so a browser message costs no window system or web engine start.
#include "InstanceChannel.h"
#include "NativeMessage.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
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

class Forwarder
{
public:
    // Hands LINK over; false with *ERROR set when Kestrum did not take it.
    bool forward(const TLink &link, QString *error)
    {
        InstanceChannel::Delivery d = InstanceChannel::Delivery::NoInstance;
        if (m_started) {
            // The Kestrum started for an earlier link takes the rest once it listens, rather
            // than each link starting one more.
            QDeadlineTimer deadline(30000);
            while ((d = m_channel.deliver(InstanceChannel::linkMessage(link.url, link.title))) == InstanceChannel::Delivery::NoInstance
                   && !deadline.hasExpired())
                QThread::msleep(200);
        } else {
            const QString program = kestrumProgram();
            d = m_channel.handOverLink(link.url, link.title, program.isEmpty() ? QStringLiteral("kestrum") : program);
            m_started = d == InstanceChannel::Delivery::Started;
        }
        switch (d) {
        case InstanceChannel::Delivery::Delivered:
        case InstanceChannel::Delivery::Started:
            return true;
        case InstanceChannel::Delivery::NotStarted:
        case InstanceChannel::Delivery::NoInstance:
            *error = QStringLiteral("Kestrum is not running and could not be started");
            return false;
        default:
            *error = QStringLiteral("Kestrum did not take the link");
            return false;
        }
    }

private:
    InstanceChannel m_channel{Paths::settingsFile()};
    bool m_started = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrum"));
    Forwarder forwarder;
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
        const TRequest request = parseRequest(body);
        if (!request.error.isEmpty()) {
            answer(failure(request.error));
            continue;
        }
        int sent = 0;
        QString error;
        for (const TLink &link : request.links) {
            if (!forwarder.forward(link, &error))
                break;
            ++sent;
        }
        if (!error.isEmpty() && sent == 0) {
            answer(failure(error));
            continue;
        }
        QJsonObject reply{{QStringLiteral("ok"), error.isEmpty()}, {QStringLiteral("sent"), sent}};
        if (request.skipped)
            reply.insert(QStringLiteral("skipped"), request.skipped);
        if (!error.isEmpty())
            reply.insert(QStringLiteral("error"), error);
        answer(reply);
    }
}
