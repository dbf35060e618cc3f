// kestrum-render: renders web pages for the capture engine, one at a time, and returns each as
// it was shown. The engine starts it and speaks to it over standard input and output in framed
// JSON messages (capture/RenderFrame.h); it ends when its input ends. Anything else the browser
// engine would print goes to standard error, never into the message stream.
#include "RenderSession.h"
#include "capture/RenderFrame.h"

#include <QApplication>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

int g_out = -1; // the message stream; descriptor 1 is standard error from the start on

bool writeAll(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(g_out, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads the requests on a thread of its own, so that a slow writer never stalls the pages.
class Reader : public QThread
{
public:
    explicit Reader(QObject *target)
        : m_target(target)
    {
    }

protected:
    void run() override
    {
        QByteArray buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            buffer.append(chunk, n);
            QJsonObject message;
            bool broken = false;
            while (kestrum::render::takeFrame(buffer, message, broken)) {
                QMetaObject::invokeMethod(
                    m_target,
                    [message] {
                        auto *session = qApp->findChild<kestrum::render::RenderSession *>();
                        if (session)
                            session->handle(message);
                    },
                    Qt::QueuedConnection);
            }
            if (broken)
                break;
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

private:
    QObject *m_target;
};

} // namespace

int main(int argc, char **argv)
{
    g_out = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    if (g_out < 0)
        return 2;
    // Nothing is ever shown: the pages are laid out and painted off screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium will not start as root with its sandbox; a root user runs it without one, as the
    // test script does. Every other user keeps the sandbox.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // No graphics card off screen; and a page's script heap is bounded, so a page that allocates
    // without end loses its renderer instead of the machine losing its memory.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --js-flags=--max-old-space-size=512";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrum-render"));
    QApplication::setQuitOnLastWindowClosed(false);

    auto *session = new kestrum::render::RenderSession(
        [](const QJsonObject &reply) {
            if (!writeAll(kestrum::render::frame(reply)))
                QCoreApplication::quit(); // the engine has gone
        },
        &app);
    Q_UNUSED(session);
    Reader reader(&app);
    reader.start();
    const int code = QApplication::exec();
    // The reader may still wait on its input; the process ends without waiting for it.
    std::fflush(nullptr);
    ::_exit(code);
}
