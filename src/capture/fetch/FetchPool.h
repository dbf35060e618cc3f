#pragma once
// A bounded set of worker threads for fetches. A task list owns one, so however many resources
// its pages name, no more threads than the set number run; a fetch waits in line until a worker
// is free. Workers start as work arrives and stay until the pool goes, each keeping its HTTP
// client (and so its connections) between fetches. Its fetches share their answers: one request
// per address among them (TFetchShare).

#include "capture/fetch/FetchShare.h"

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum {

class TFetchPool
{
public:
    using Job = std::function<void()>;

    explicit TFetchPool(int maxWorkers);
    // Waits for the jobs that have begun; jobs still in line are dropped.
    ~TFetchPool();
    TFetchPool(const TFetchPool &) = delete;
    TFetchPool &operator=(const TFetchPool &) = delete;

    // Puts the job in line and returns its ticket (never 0). Returns 0 when no worker runs and
    // none could be started: the job will never run and the caller ends its work as failed.
    quint64 submit(Job job);
    // Takes a job that has not begun out of the line; false when it has begun or is unknown.
    bool cancel(quint64 ticket);

    void setMaxWorkers(int maxWorkers);   // takes effect as work arrives; running workers stay
    int workerCount() const;
    int waitingCount() const;
    TFetchShare &share() { return m_share; }

    // The pool of fetches that belong to no task list (it lives until the process ends).
    static TFetchPool &standalone();

private:
    void work();

    TFetchShare m_share;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<quint64, Job> m_queue;   // by ticket, so in order of arrival
    std::vector<std::thread> m_workers;
    int m_idle = 0;
    int m_maxWorkers;
    quint64 m_nextTicket = 1;
    bool m_stopping = false;
};

} // namespace kestrum
