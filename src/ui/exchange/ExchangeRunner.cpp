/*
 * Bridges an exchange engine on a worker thread to a progress window. start() resets the shared
 * counts, creates the window and starts the body on TLongWorkRunner. The body's progress callback
 * stores the latest counts and message under the mutex, and posts at most one queued showLatest()
 * until the window's thread takes them. onFinished() hides and deletes the window, then emits
 * finished() with the last counts.
 */
#include "ExchangeRunner.h"

#include "ProgressWindow.h"

#include <QWidget>

namespace kestrum::ui {

namespace {
// Each run copies the hook into its lambda at start(), so setting it during a run affects only
// later runs.
std::function<void(const TExchangeCounts &)> g_workerHook;
}

void ExchangeRunner::setWorkerHook(std::function<void(const TExchangeCounts &)> hook)
{
    g_workerHook = std::move(hook);
}

ExchangeRunner::ExchangeRunner(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
    , m_runner(new TLongWorkRunner(this))
{
    connect(m_runner, &TLongWorkRunner::finished, this, [this](const QString &error, bool) { onFinished(error); });
}

ExchangeRunner::~ExchangeRunner()
{
    // The worker reports into this object: it must end first.
    delete m_runner;
}

bool ExchangeRunner::isRunning() const
{
    return m_runner->isRunning();
}

void ExchangeRunner::stop()
{
    m_runner->stop();
}

void ExchangeRunner::start(LongWork work, const QString &cabinet, const QString &firstMessage, Body body)
{
    {
        std::lock_guard lock(m_mutex);
        m_counts = {};
        m_message = firstMessage;
        m_posted = false;
    }
    auto *window = new ProgressWindow(m_owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &ProgressWindow::stopRequested, this, &ExchangeRunner::stop);
    window->showProgress({}, firstMessage);
    m_window = window;
    try {
        m_runner->start(work, cabinet, [this, body = std::move(body), hook = g_workerHook](const std::atomic<bool> *cancel) {
            TExchangeControl control;
            control.cancel = cancel;
            control.progress = [this, hook](const TExchangeCounts &counts, const QString &message) {
                if (hook)
                    hook(counts);
                std::lock_guard lock(m_mutex);
                m_counts = counts;
                m_message = message;
                // A call already queued will read these newer values, so none is posted again.
                if (m_posted)
                    return;
                m_posted = true;
                QMetaObject::invokeMethod(this, &ExchangeRunner::showLatest, Qt::QueuedConnection);
            };
            const TExchangeCounts counts = body(control);
            std::lock_guard lock(m_mutex);
            // The body's return value replaces whatever the last progress report left, so
            // finished() carries the engine's totals.
            m_counts = counts;
        });
    } catch (...) {
        // If the runner refuses to start, the window, never shown, is deleted before the error
        // goes on.
        delete window;
        throw;
    }
    window->show();
}

void ExchangeRunner::showLatest()
{
    TExchangeCounts counts;
    QString message;
    {
        std::lock_guard lock(m_mutex);
        counts = m_counts;
        message = m_message;
        m_posted = false;
    }
    if (m_window)
        m_window->showProgress(counts, message);
}

void ExchangeRunner::onFinished(const QString &error)
{
    if (m_window) {
        // Not close(): a visible dialog turns that into reject(), which is the Stop request.
        m_window->hide();
        m_window->deleteLater();
    }
    TExchangeCounts counts;
    {
        std::lock_guard lock(m_mutex);
        counts = m_counts;
    }
    Q_EMIT finished(error, counts);
}

} // namespace kestrum::ui
