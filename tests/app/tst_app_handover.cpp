// Between programs: the single-instance socket under callers that hold it open or flood it, the
// messages it takes, the link queue file where hand-overs wait for a cabinet, and the cabinet
// lock that keeps a second window off an open cabinet.
#include "../store/CabinetFixture.h"
#include "InstanceChannel.h"
#include "core/CabinetLock.h"
#include "core/Error.h"
#include "core/LinkQueue.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <dirent.h>
#include <sys/resource.h>

using namespace kestrum;

namespace {

// Delivers MESSAGE from a thread of its own, as another start would, while the listener's event
// loop runs here.
InstanceChannel::Delivery deliverAside(const QString &key, const QJsonObject &message)
{
    InstanceChannel::Delivery result = InstanceChannel::Delivery::NoInstance;
    QThread *sender = QThread::create([&] { result = InstanceChannel(key).deliver(message); });
    sender->start();
    [[maybe_unused]] const bool ended = QTest::qWaitFor([sender] { return sender->isFinished(); }, 15000);
    sender->wait();
    delete sender;
    return result;
}

int openDescriptors()
{
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// The child that holds connections: connects COUNT times to PATH, sends half a message on each,
// and waits to be ended.
int holdConnections(const QString &path, int count)
{
    // The limit the listener set for itself is not this process's.
    rlimit all{};
    if (::getrlimit(RLIMIT_NOFILE, &all) == 0) {
        all.rlim_cur = all.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &all);
    }
    QList<QLocalSocket *> sockets;
    QElapsedTimer spent;
    spent.start();
    for (int i = 0; i < count && spent.elapsed() < 10000; ++i) {
        auto *s = new QLocalSocket;
        s->connectToServer(path);
        if (s->waitForConnected(50)) {
            s->write("{\"type\":");
            s->flush();
        }
        sockets.append(s);
    }
    std::puts("holding");
    std::fflush(stdout);
    QThread::sleep(60);
    return 0;
}

} // namespace

class TestAppHandover : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messagesTheListenerTakes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("taken");
        QTest::newRow("raise") << QByteArray("{\"type\":\"raise\"}\n") << true;
        QTest::newRow("link") << QByteArray("{\"type\":\"link\",\"url\":\"https://a.example/\",\"title\":\"t\"}") << true;
        QTest::newRow("link without address") << QByteArray("{\"type\":\"link\",\"title\":\"t\"}\n") << false;
        QTest::newRow("address not text") << QByteArray("{\"type\":\"link\",\"url\":7}\n") << false;
        QTest::newRow("snapshot") << QByteArray("{\"type\":\"snapshot\",\"entry\":\"0123456789abcdef0123456789abcdef\"}\n")
                                  << true;
        QTest::newRow("snapshot without entry")
            << QByteArray("{\"type\":\"snapshot\",\"url\":\"https://a.example/\"}\n") << false;
        QTest::newRow("unknown type") << QByteArray("{\"type\":\"quit\"}\n") << false;
        QTest::newRow("array") << QByteArray("[{\"type\":\"raise\"}]\n") << false;
        QTest::newRow("half") << QByteArray("{\"type\":") << false;
        QTest::newRow("binary") << QByteArray("\x00\xff{\"type\":\"raise\"}", 18) << false;
        QTest::newRow("too long") << QByteArray("{\"type\":\"raise\",\"x\":\"") + QByteArray(InstanceChannel::kMaxMessage, 'x')
                + "\"}\n" << false;
    }
    void messagesTheListenerTakes()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, taken);
        QCOMPARE(InstanceChannel::parseMessage(line).has_value(), taken);
    }

    // A caller that connects and never finishes its line is dropped after a second, and a crowd
    // of them (in another process, while this one may hold few files) neither shuts the socket
    // nor keeps the next start from being answered.
    void heldAndFloodedSocketStillAnswers()
    {
        test::TestHome home;
        const QString key = home.file(QStringLiteral("Kestrum.ini"));
        InstanceChannel running(key);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &InstanceChannel::received);

        QLocalSocket idle;
        idle.connectToServer(running.socketPath());
        QVERIFY(idle.waitForConnected(2000));
        idle.write("{\"type\":\"li");
        idle.flush();
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QLocalSocket::UnconnectedState, 3000);

        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit few = old;
        few.rlim_cur = rlim_t(openDescriptors() + 48);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &few), 0);
        QProcess crowd;
        crowd.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), running.socketPath(), QStringLiteral("300")});
        QVERIFY(crowd.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += crowd.readAllStandardOutput()).contains("holding"), 30000);
        QTest::qWait(1500);
        const InstanceChannel::Delivery delivery = deliverAside(key, InstanceChannel::raiseMessage());
        crowd.kill();
        crowd.waitForFinished();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
        QCOMPARE(delivery, InstanceChannel::Delivery::Delivered);
        QCOMPARE(received.size(), 1);
    }

    // Links wait in the queue file across programs, oldest first, until taken; the file is
    // bounded and a link past its bound is refused, not swapped for an older one.
    void linkQueueKeepsLinksUntilTaken()
    {
        test::TestHome home;
        QVERIFY(LinkQueue::take().isEmpty());
        QVERIFY(LinkQueue::append({{QStringLiteral("https://a.example/1"), QStringLiteral("一")}}));
        QVERIFY(LinkQueue::append({{QStringLiteral("https://a.example/2"), QString(5000, QLatin1Char('t'))}}));
        QCOMPARE(LinkQueue::count(), 2);
        QFile file(LinkQueue::filePath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("not json\n{\"url\":7}\n");
        file.close();
        const QList<TQueuedLink> taken = LinkQueue::take();
        QCOMPARE(taken.size(), 2);
        QCOMPARE(taken[0], (TQueuedLink{QStringLiteral("https://a.example/1"), QStringLiteral("一")}));
        QCOMPARE(taken[1].title.size(), LinkQueue::kMaxTitleChars);
        QVERIFY(!QFile::exists(LinkQueue::filePath()));

        QList<TQueuedLink> many;
        for (qsizetype i = 0; i < LinkQueue::kMaxLinks; ++i)
            many.append({QStringLiteral("https://a.example/%1").arg(i), QString()});
        QVERIFY(LinkQueue::append(many));
        QString error;
        QVERIFY(!LinkQueue::append({{QStringLiteral("https://a.example/late"), QString()}}, &error));
        QVERIFY(error.contains(QLatin1String("full")));
        QVERIFY(!LinkQueue::append({{QStringLiteral("https://a.example/") + QString(9000, QLatin1Char('x')), QString()}}));
        QCOMPARE(LinkQueue::take().first().url, QStringLiteral("https://a.example/0"));
    }

    // A data module that holds its cabinets refuses one another holder has, naming it, and takes
    // it once the holder closed it; tools that do not hold cabinets are not held up.
    void heldCabinetOpensOnceAtATime()
    {
        test::CabinetFixture cab;   // a tool's data module: holds nothing
        TdmData window;
        window.setHoldCabinets(true);
        window.openCabinet(cab.path(), false);
        QVERIFY(QFile::exists(CabinetLock::lockFilePath(cab.path())));

        TdmData second;
        second.setHoldCabinets(true);
        try {
            second.openCabinet(cab.path(), false);
            QFAIL("a held cabinet opened twice");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())), qPrintable(e.message()));
        }
        QVERIFY(!second.isOpen());
        QString holder;
        QVERIFY(!CabinetLock::take(cab.path(), &holder));
        QVERIFY(holder.contains(cab.home().path()));

        window.closeCabinet();
        second.openCabinet(cab.path(), false);
        QVERIFY(second.isOpen());
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdConnections(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestAppHandover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_handover.moc"
