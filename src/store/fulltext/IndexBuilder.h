#pragma once
// Builds a cabinet's full-text index in the background: a worker thread with a connection of its
// own drains the index queue in short transactions, so captures, edits and searches on the
// program's connection go on meanwhile (searches look at the rows still queued themselves). It
// stops at once when asked, or when the cabinet closes; the queue keeps what is left for the
// next start.
//
// It does not take the program's busy state (core/LongWork.h): that allows one long operation at
// a time, and a build of a large cabinet would then lock out searches and imports for minutes.

#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace kestrum {

class Connection;

class TIndexBuilder
{
public:
    TIndexBuilder() = default;
    ~TIndexBuilder();
    TIndexBuilder(const TIndexBuilder &) = delete;
    TIndexBuilder &operator=(const TIndexBuilder &) = delete;

    // Starts on the cabinet CONNECTION has open (same file, same key), stopping a build that
    // runs first. Nothing when the cabinet has no index or nothing is queued.
    void start(const Connection &connection);
    // Cancels and waits for the worker.
    void stop();
    // Cancels without waiting: the worker ends after the batch it is writing. The user's stop:
    // remembered until the next start.
    void requestStop()
    {
        m_stoppedByUser = true;
        m_cancel = true;
    }
    bool stoppedByUser() const { return m_stoppedByUser.load(); }

    bool isRunning() const { return m_running.load(); }
    // Rows indexed so far by this build, and rows queued when it started.
    qint64 done() const { return m_done.load(); }
    qint64 total() const { return m_total.load(); }
    // Why the last build ended early; empty when it finished or was stopped.
    QString error() const;

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_stoppedByUser{false};
    std::atomic<bool> m_running{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    mutable std::mutex m_mutex;
    QString m_error;
};

} // namespace kestrum
