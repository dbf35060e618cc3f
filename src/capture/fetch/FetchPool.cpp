#include "capture/fetch/FetchPool.h"

#include "core/DebugLog.h"

#include <QString>
#include <algorithm>

namespace kestrum {

TFetchPool::TFetchPool(int maxWorkers)
    : m_maxWorkers(std::max(1, maxWorkers))
{
}

TFetchPool::~TFetchPool()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &w : m_workers)
        w.join();
}

TFetchPool &TFetchPool::standalone()
{
    // Never freed: a worker may still be ending while static objects are destroyed at exit.
    static TFetchPool *pool = new TFetchPool(8);
    return *pool;
}

quint64 TFetchPool::submit(Job job)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (m_stopping)
        return 0;
    const quint64 ticket = m_nextTicket++;
    m_queue.emplace(ticket, std::move(job));
    const int waiting = int(m_queue.size());
    if (waiting > m_idle && int(m_workers.size()) < m_maxWorkers) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::exception &e) {
            // The system has no thread to give (or no memory for one): the job waits for a
            // worker that runs, or fails when there is none.
            DebugLog::writeLineNoThrow(QStringLiteral("TFetchPool: no worker thread: %1").arg(QString::fromLocal8Bit(e.what())));
            if (m_workers.empty()) {
                m_queue.erase(ticket);
                return 0;
            }
        }
    }
    l.unlock();
    m_wake.notify_one();
    return ticket;
}

bool TFetchPool::cancel(quint64 ticket)
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_queue.erase(ticket) > 0;
}

void TFetchPool::setMaxWorkers(int maxWorkers)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_maxWorkers = std::max(1, maxWorkers);
}

int TFetchPool::workerCount() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return int(m_workers.size());
}

int TFetchPool::waitingCount() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return int(m_queue.size());
}

void TFetchPool::work()
{
    std::unique_lock<std::mutex> l(m_lock);
    for (;;) {
        ++m_idle;
        m_wake.wait(l, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_stopping)
            return;
        Job job = std::move(m_queue.begin()->second);
        m_queue.erase(m_queue.begin());
        l.unlock();
        try {
            job();
        } catch (...) {
            // A job ends its own failures; one that escapes must not take the process along.
            DebugLog::writeLineNoThrow(QStringLiteral("TFetchPool: a fetch ended with an exception"));
        }
        job = nullptr;   // what it holds goes outside the lock
        l.lock();
    }
}

} // namespace kestrum
