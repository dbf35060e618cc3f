/*
 * Drives a separate renderer program. render queues a ticketed Job, and next starts the helper as
 * needed and sends jobs as framed JSON until m_pagesAtOnce are in flight. readOutput matches reply
 * frames to tickets by id, and complete queues the caller's done on its context object. The helper
 * is replaced between pages when it asks to be renewed, after m_pagesPerProcess pages, or when the
 * proxy key changes; a watchdog on the earliest deadline kills a helper that stops answering.
 * Follow-up work goes through a queued next, so next never runs inside complete or a process
 * signal.
 */
#include "RenderClient.h"

#include "RenderFrame.h"
#include "capture/fetch/HttpFetch.h"
#include "core/DebugLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaObject>
#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace kestrum {

namespace {

// Time the helper may take beyond the page's own limit: starting the browser engine, and the
// helper's own reply once the page's limit has passed.
constexpr int kGraceMs = 15000;
// The helper's own bound on pages at once (RenderSession::MaxPagesAtOnce).
constexpr int kMaxPagesAtOnce = 8;

// next restarts the helper when the next job's key differs. A blank proxy host gives "direct",
// whatever the other fields say; the user name and password count only when proxyVerify is set.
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
    // Job deadlines are milliseconds on this clock.
    m_clock.start();
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &TRenderClient::watchdogFired);
    // For measuring: how many pages the helper renders side by side.
    bool ok = false;
    // A value that is missing or not a number leaves the default; other values are clamped by
    // setPagesAtOnce.
    const int atOnce = qEnvironmentVariableIntValue("KESTRUM_RENDER_PAGES_AT_ONCE", &ok);
    if (ok)
        setPagesAtOnce(atOnce);
}

TRenderClient::~TRenderClient()
{
    // Emptied first, so no caller's done is queued during destruction.
    m_queue.clear();
    m_inFlight.clear();
    if (!m_process)
        return;
    // Makes processEnded ignore the finished signal this shutdown causes.
    m_stopping = true;
    // Its input ending ends the helper; one that does not end soon is killed.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(2000))
        stopProcess();
    delete m_process;
    m_process = nullptr;
}

void TRenderClient::setPagesAtOnce(int pages)
{
    // For example, 0 becomes 1 and 20 becomes 8. Queuing next lets a raised limit start waiting
    // jobs.
    m_pagesAtOnce = std::clamp(pages, 1, kMaxPagesAtOnce);
    QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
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
    // Created on first call and parented to the application object, which deletes it.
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
    // Queued, so a render made inside a done callback returns before anything is sent.
    QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
    return ticket;
}

void TRenderClient::cancel(quint64 ticket)
{
    std::erase_if(m_queue, [ticket](const Job &j) { return j.ticket == ticket; });
    // A page being rendered runs to its end: the helper is not killed for a stop, only the
    // answer is dropped.
    if (const auto it = m_inFlight.find(ticket); it != m_inFlight.end())
        it->second.done = nullptr;
}

void TRenderClient::next()
{
    // A return from inside this loop leaves the job queued; complete queues next again once the
    // last in-flight page ends.
    while (!m_queue.empty() && int(m_inFlight.size()) < m_pagesAtOnce) {
        const QString key = settingsKey(m_queue.front().request.settings);
        if (m_process && (m_renew || m_pagesInProcess >= m_pagesPerProcess || key != m_settingsKey)) {
            // Renewed between pages, never under them: the pages in flight finish first.
            if (!m_inFlight.empty())
                return;
            stopProcess();
        }
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Fails only when the program is missing. The job still goes into m_inFlight, because
        // complete delivers results only for tickets found there.
        if (!ensureProcess(job.request.settings)) {
            const quint64 ticket = job.ticket;
            m_inFlight.emplace(ticket, std::move(job));
            RenderResult r;
            r.error = QStringLiteral("the page renderer %1 is not installed").arg(programPath());
            complete(ticket, r);
            continue;
        }
        send(std::move(job));
    }
}

void TRenderClient::send(Job job)
{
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
    // Counts pages sent to this helper, for the renewal check in next.
    ++m_pagesInProcess;
    m_process->write(render::frame(message));
    const quint64 ticket = job.ticket;
    // For example, at elapsed 1000 with a 30000 ms limit, the deadline is 46000.
    job.deadline = m_clock.elapsed() + job.request.timeLimitMs + kGraceMs;
    m_inFlight.emplace(ticket, std::move(job));
    armWatchdog();
    Q_EMIT pageStarted(ticket);
}

bool TRenderClient::ensureProcess(const FetchSettings &settings)
{
    if (m_process)
        return true;
    if (!isAvailable())
        return false;
    // Records the key and resets the counters for the helper being started.
    m_settingsKey = settingsKey(settings);
    m_pagesInProcess = 0;
    m_renew = false;
    // Cleared so that a partial frame left by the previous helper is not read as the start of the
    // new helper's first reply.
    m_buffer.clear();
    m_process = new QProcess(this);
    // A group of its own, so that the browser engine's processes go with it when it is killed.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // The helper's stderr is discarded unless KESTRUM_RENDER_DEBUG is set, in which case it goes
    // to ours.
    if (qEnvironmentVariableIsEmpty("KESTRUM_RENDER_DEBUG"))
        m_process->setStandardErrorFile(QProcess::nullDevice());
    else
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TRenderClient::readOutput);
    connect(m_process, &QProcess::finished, this, &TRenderClient::processEnded);
    // A helper that fails to start never emits finished, so that case reaches processEnded here.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processEnded();
    });
    ++m_starts;
    m_process->start(programPath(), QStringList());
    // Returns true before the start is known to succeed; a later failure arrives through
    // processEnded, which fails the pages sent.
    return true;
}

void TRenderClient::readOutput()
{
    if (!m_process)
        return;
    m_buffer += m_process->readAllStandardOutput();
    // One read may hold part of a frame or several frames.
    for (;;) {
        QJsonObject reply;
        bool broken = false;
        if (!render::takeFrame(m_buffer, reply, broken)) {
            if (broken) {
                failInFlight(QStringLiteral("the page renderer sent a message that cannot be read"));
                // Once the framing is broken, later bytes cannot be lined up with frame
                // boundaries, so the helper is replaced.
                stopProcess();
                QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
            }
            return;
        }
        // The id is the ticket sent in send.
        const quint64 ticket = quint64(reply.value(QLatin1String("id")).toInteger());
        const auto it = m_inFlight.find(ticket);
        if (it == m_inFlight.end())
            continue; // the answer to a page given up already
        // Takes effect in next, before another page is sent to this helper.
        if (reply.value(QLatin1String("renew")).toBool())
            m_renew = true;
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
        // The limit is checked on the UTF-8 bytes: with a limit of 1000000, a 1200000-byte page
        // fails.
        if (r.ok && r.html.size() > it->second.request.settings.pageSizeLimit) {
            r.ok = false;
            r.error = QStringLiteral("the page as shown is larger than the page size limit");
        }
        if (r.ok && r.finalUrl.isEmpty())
            r.finalUrl = it->second.request.url;
        complete(ticket, r);
    }
}

void TRenderClient::processEnded()
{
    // The process was ended by us, so no failure is reported from here.
    if (m_stopping || !m_process)
        return;
    const bool started = m_process->error() != QProcess::FailedToStart;
    const QString why = started ? QStringLiteral("the page renderer ended unexpectedly (crashed or killed)")
                                : QStringLiteral("the page renderer could not be started: %1").arg(m_process->errorString());
    // Disconnected so the dying object signals nothing more, and deleted later because this may
    // run inside its own signal.
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    failInFlight(why);
    QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
}

void TRenderClient::armWatchdog()
{
    qint64 earliest = -1;
    for (const auto &[ticket, job] : m_inFlight) {
        if (earliest < 0 || job.deadline < earliest)
            earliest = job.deadline;
    }
    if (earliest < 0) {
        m_watchdog.stop();
        return;
    }
    // A deadline already past gives 0 and fires at once; very distant ones are capped at QTimer's
    // int range.
    m_watchdog.start(int(std::clamp<qint64>(earliest - m_clock.elapsed(), 0, std::numeric_limits<int>::max())));
}

// A page past its limit and the grace is one the helper no longer answers for: the helper is
// hung, and goes with every page it held.
void TRenderClient::watchdogFired()
{
    const qint64 now = m_clock.elapsed();
    QList<quint64> late;
    for (const auto &[ticket, job] : m_inFlight) {
        if (job.deadline <= now)
            late << ticket;
    }
    // Nothing is due yet, so the timer waits again for the earliest deadline.
    if (late.isEmpty()) {
        armWatchdog();
        return;
    }
    for (const quint64 ticket : late) {
        RenderResult r;
        // For example, a limit of 30000 reports 45 s.
        r.error = QStringLiteral("the page renderer did not answer within %1 s; it was stopped")
                      .arg((m_inFlight.at(ticket).request.timeLimitMs + kGraceMs) / 1000);
        complete(ticket, r);
    }
    failInFlight(QStringLiteral("the page renderer was stopped because it no longer answered for another page"));
    stopProcess();
    QMetaObject::invokeMethod(this, &TRenderClient::next, Qt::QueuedConnection);
}

void TRenderClient::failInFlight(const QString &why)
{
    // Takes begin each time, because complete erases the entry it finishes.
    while (!m_inFlight.empty()) {
        RenderResult r;
        r.error = why;
        complete(m_inFlight.begin()->first, r);
    }
}

void TRenderClient::complete(quint64 ticket, RenderResult result)
{
    const auto it = m_inFlight.find(ticket);
    if (it == m_inFlight.end())
        return;
    // Erased before the callback is queued, so a ticket completes at most once.
    Job job = std::move(it->second);
    m_inFlight.erase(it);
    armWatchdog();
    if (!result.ok)
        DebugLog::writeLineNoThrow(QStringLiteral("kestrum-render: %1: %2").arg(job.request.url, result.error));
    // A done set to null by cancel is skipped; the queued call runs only if the context still
    // exists.
    if (job.context && job.done) {
        QMetaObject::invokeMethod(
            job.context.data(),
            [context = job.context, done = std::move(job.done), result] {
                if (context)
                    done(result);
            },
            Qt::QueuedConnection);
    }
    // Fills the slot this page freed.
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
    // m_stopping keeps a finished signal emitted during this wait from reporting a failure.
    m_process->waitForFinished(3000);
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    // Reset so that an unexpected end of the next helper is reported.
    m_stopping = false;
}

} // namespace kestrum
