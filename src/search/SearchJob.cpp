/*
 * Runs a search on a worker thread through TLongWorkRunner and hands its results back to the
 * thread that owns the job. start copies the form and connection details into a task that opens
 * its own Connection and engine. The worker's callbacks queue rows and progress under m_mutex and
 * keep at most one deliver call posted at a time; deliver emits found() and progress() on the
 * owner's thread. When the runner finishes, the last queue is flushed and finished() reports
 * elapsed time, count and stop state.
 */
#include "SearchJob.h"

#include "core/LongWork.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"

#include <QDateTime>

namespace kestrum {

TSearchJob::TSearchJob(QObject *parent) : QObject(parent), m_runner(new TLongWorkRunner(this))
{
    connect(m_runner, &TLongWorkRunner::finished, this, [this](const QString &error, bool cancelled) {
        deliver();   // whatever the worker queued last
        TOutcome outcome;
        outcome.elapsedMs = QDateTime::currentMSecsSinceEpoch() - m_startedMs;
        outcome.error = error;
        {
            // m_found and m_stopped are written by the worker, so they are read under the lock.
            std::lock_guard lock(m_mutex);
            outcome.found = m_found;
            outcome.stopped = cancelled || m_stopped;
        }
        Q_EMIT finished(outcome);
    });
}

TSearchJob::~TSearchJob()
{
    // The worker posts to this object's members: it must be gone before they are.
    delete m_runner;
}

bool TSearchJob::isRunning() const
{
    return m_runner->isRunning();
}

void TSearchJob::stop()
{
    m_runner->stop();
}

void TSearchJob::start(const Connection &main, Kind kind, const TSearchForm &form, int sid, int currentSearch)
{
    // Before anything is reset: a run still delivering must keep its rows.
    TBusyState::instance().requireIdle();
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        m_progress = {};
        m_progressPending = false;
        m_deliveryPosted = false;
        m_found = 0;
        m_stopped = false;
    }
    const QString path = main.path();
    const auto key = main.key();
    const QDate today = m_today;
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    const LongWork work = kind == Kind::Standard ? LongWork::StandardSearch : LongWork::Search;
    // The capture copies the form, path, key, date and identifiers, so the task does not depend on
    // the caller's objects after start returns.
    m_runner->start(work, path, [=, this](const std::atomic<bool> *cancel) {
        // The worker opens its own connection on the same file with the same key; MAIN is used
        // only for its path and key.
        Connection own;
        own.openWithKey(path, key);
        TISSEARCH engine(own);
        if (today.isValid())
            engine.setToday(today);
        engine.setCurrentSearch(currentSearch);
        // Rows are read on the worker through its own connection. A document whose row cannot be
        // read is neither queued nor counted in m_found.
        engine.setOnFound([this, &own](int docId) {
            TDocItemData row;
            if (DocFunctions::readItemOf(own, docId, &row))
                queueRow(row);
        });
        TSearchControl control;
        control.cancel = cancel;
        control.progress = [this](const TSearchProgress &p) { queueProgress(p); };
        if (kind == Kind::Saved)
            engine.runSavedSearch(sid, control);
        else
            engine.runNewSearch(kind == Kind::Standard ? 0 : 1, form, control);
        std::lock_guard lock(m_mutex);
        m_stopped = engine.wasStopped();
    });
    // When requireIdle throws, this line is not reached and cabinet() still names the previous
    // run's file.
    m_cabinet = path;
}

void TSearchJob::queueRow(const TDocItemData &row)
{
    std::lock_guard lock(m_mutex);
    m_pending.append(row);
    ++m_found;
    // Coalesces hand-overs: if three rows arrive before the owner's thread runs deliver, only the
    // first posts a call and one found() carries all three.
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &TSearchJob::deliver, Qt::QueuedConnection);
    }
}

void TSearchJob::queueProgress(const TSearchProgress &progress)
{
    std::lock_guard lock(m_mutex);
    m_progress = progress;
    m_progressPending = true;
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &TSearchJob::deliver, Qt::QueuedConnection);
    }
}

void TSearchJob::deliver()
{
    QList<TDocItemData> rows;
    TSearchProgress latest;
    bool progressPending;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties m_pending under the lock, so the worker can keep queuing while the
        // signals below are emitted outside it.
        rows.swap(m_pending);
        latest = m_progress;
        progressPending = m_progressPending;
        m_progressPending = false;
        // Clearing the flag here lets the next queued row or progress post a fresh deliver call.
        m_deliveryPosted = false;
    }
    if (!rows.isEmpty())
        Q_EMIT found(rows);
    if (progressPending)
        Q_EMIT progress(latest);
}

} // namespace kestrum
