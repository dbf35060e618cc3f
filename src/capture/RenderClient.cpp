#include "RenderClient.h"

#include "RenderFrame.h"
#include "capture/fetch/HttpFetch.h"
#include "core/DebugLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaObject>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kestrum {

namespace {

// Time the helper may take beyond the page's own limit: starting the browser engine, and the
// helper's own reply once the page's limit has passed.
constexpr int kGraceMs = 15000;

QString settingsKey(const FetchSettings &s)
{
    if (!s.useProxy || s.proxy.trimmed().isEmpty())
        return QStringLiteral("direct");
    return s.proxy.trimmed() + QLatin1Char('\n') + QString::number(s.proxyPort) + QLatin1Char('\n')
        + (s.proxyVerify ? s.proxyUserName + QLatin1Char('\n') + s.proxyPassword : QString());
}

} // namespace

TRenderClient::TRenderClient(QObject *parent)
    : QObject(parent)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &TRenderClient::watchdogFired);
}

TRenderClient::~TRenderClient()
{
    m_queue.clear();
    m_current.reset();
    if (!m_process)
        return;
    m_stopping = true;
    // Its input ending ends the helper; one that does not end soon is killed.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(2000))
        stopProcess();
    delete m_process;
    m_process = nullptr;
}

QString TRenderClient::programPath()
{
    const QString chosen = qEnvironmentVariable("KESTRUM_RENDER_PROGRAM");
    if (!chosen.isEmpty())
        return chosen;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kestrum-render");
}

bool TRenderClient::isAvailable()
{
    const QFileInfo info(programPath());
    return info.isFile() && info.isExecutable();
}

TRenderClient &TRenderClient::standalone()
{
    static TRenderClient *client = new TRenderClient(QCoreApplication::instance());
    return *client;
}

qint64 TRenderClient::processId() const
{
    return m_process ? m_process->processId() : 0;
}

quint64 TRenderClient::render(const RenderRequest &request, QObject *context, Done done)
{
    const quint64 ticket = m_nextTicket++;
    m_queue.push_back(Job {ticket, request, context, std::move(done)});
    QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
    return ticket;
}

void TRenderClient::cancel(quint64 ticket)
{
    std::erase_if(m_queue, [ticket](const Job &j) { return j.ticket == ticket; });
    // The page being rendered runs to its end: the helper is not killed for a stop, only the
    // answer is dropped.
    if (m_current && m_current->ticket == ticket)
        m_current->done = nullptr;
}

void TRenderClient::next()
{
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    const Job &job = *m_current;
    if (!ensureProcess(job))
        return;
    const FetchSettings &s = job.request.settings;
    QJsonObject message {
        {QStringLiteral("id"), qint64(job.ticket)},
        {QStringLiteral("url"), job.request.url},
        {QStringLiteral("timeLimitMs"), job.request.timeLimitMs},
        {QStringLiteral("quietMs"), job.request.quietMs},
        {QStringLiteral("width"), job.request.width},
        {QStringLiteral("height"), job.request.height},
        {QStringLiteral("userAgentSuffix"), QString::fromLatin1(HttpFetch::userAgent())},
    };
    if (s.useProxy && !s.proxy.trimmed().isEmpty()) {
        QJsonObject proxy {{QStringLiteral("host"), s.proxy.trimmed()}, {QStringLiteral("port"), s.proxyPort}};
        if (s.proxyVerify) {
            proxy.insert(QStringLiteral("user"), s.proxyUserName);
            proxy.insert(QStringLiteral("password"), s.proxyPassword);
        }
        message.insert(QStringLiteral("proxy"), proxy);
    }
    ++m_pagesInProcess;
    m_process->write(render::frame(message));
    m_watchdog.start(job.request.timeLimitMs + kGraceMs);
    Q_EMIT pageStarted(job.ticket);
}

bool TRenderClient::ensureProcess(const Job &job)
{
    const QString key = settingsKey(job.request.settings);
    if (m_process && (m_pagesInProcess >= m_pagesPerProcess || key != m_settingsKey))
        stopProcess();
    if (m_process)
        return true;
    if (!isAvailable()) {
        RenderResult r;
        r.error = QStringLiteral("the page renderer %1 is not installed").arg(programPath());
        complete(r);
        return false;
    }
    m_settingsKey = key;
    m_pagesInProcess = 0;
    m_buffer.clear();
    m_process = new QProcess(this);
    // A group of its own, so that the browser engine's processes go with it when it is killed.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    if (qEnvironmentVariableIsEmpty("KESTRUM_RENDER_DEBUG"))
        m_process->setStandardErrorFile(QProcess::nullDevice());
    else
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TRenderClient::readOutput);
    connect(m_process, &QProcess::finished, this, &TRenderClient::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processEnded();
    });
    ++m_starts;
    m_process->start(programPath(), QStringList());
    return m_process != nullptr;
}

void TRenderClient::readOutput()
{
    if (!m_process)
        return;
    m_buffer += m_process->readAllStandardOutput();
    for (;;) {
        QJsonObject reply;
        bool broken = false;
        if (!render::takeFrame(m_buffer, reply, broken)) {
            if (broken) {
                RenderResult r;
                r.error = QStringLiteral("the page renderer sent a message that cannot be read");
                complete(r);
            }
            return;
        }
        if (!m_current || reply.value(QLatin1String("id")).toInteger() != qint64(m_current->ticket))
            continue; // the answer to a page given up already
        RenderResult r;
        r.ok = reply.value(QLatin1String("ok")).toBool();
        r.error = reply.value(QLatin1String("error")).toString();
        r.finalUrl = reply.value(QLatin1String("finalUrl")).toString();
        r.title = reply.value(QLatin1String("title")).toString();
        r.html = reply.value(QLatin1String("html")).toString().toUtf8();
        const QJsonArray frames = reply.value(QLatin1String("frames")).toArray();
        for (const QJsonValue &f : frames) {
            const QJsonObject o = f.toObject();
            r.frames.insert(o.value(QLatin1String("url")).toString(), o.value(QLatin1String("html")).toString().toUtf8());
        }
        if (r.ok && r.html.size() > m_current->request.settings.pageSizeLimit) {
            r.ok = false;
            r.error = QStringLiteral("the page as shown is larger than the page size limit");
        }
        if (r.ok && r.finalUrl.isEmpty())
            r.finalUrl = m_current->request.url;
        complete(r);
        if (!m_process)
            return;
    }
}

void TRenderClient::processEnded()
{
    if (m_stopping || !m_process)
        return;
    const bool started = m_process->error() != QProcess::FailedToStart;
    const QString why = started ? QStringLiteral("the page renderer ended unexpectedly (crashed or killed)")
                                : QStringLiteral("the page renderer could not be started: %1").arg(m_process->errorString());
    m_process->deleteLater();
    m_process = nullptr;
    if (m_current) {
        RenderResult r;
        r.error = why;
        complete(r);
    }
}

void TRenderClient::watchdogFired()
{
    if (!m_current)
        return;
    RenderResult r;
    r.error = QStringLiteral("the page renderer did not answer within %1 s; it was stopped")
                  .arg((m_current->request.timeLimitMs + kGraceMs) / 1000);
    complete(r);
}

void TRenderClient::complete(RenderResult result)
{
    m_watchdog.stop();
    if (!m_current)
        return;
    Job job = std::move(*m_current);
    m_current.reset();
    // Whatever failed may have left a page running or a renderer hung: the next page gets a
    // fresh helper.
    if (!result.ok) {
        if (m_process)
            DebugLog::writeLineNoThrow(QStringLiteral("kestrum-render: %1: %2").arg(job.request.url, result.error));
        stopProcess();
    }
    if (job.context && job.done) {
        QMetaObject::invokeMethod(
            job.context.data(),
            [context = job.context, done = std::move(job.done), result] {
                if (context)
                    done(result);
            },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
}

void TRenderClient::stopProcess()
{
    if (!m_process)
        return;
    m_stopping = true;
    const qint64 pid = m_process->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    m_process->kill();
    m_process->waitForFinished(3000);
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    m_stopping = false;
}

} // namespace kestrum
