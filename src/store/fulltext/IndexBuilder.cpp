/*
 * Runs FullTextIndex::build on a worker thread with a connection of its own, opened on the
 * caller's path and key and set to yield to other writers. The worker shares only atomics with its
 * owner (cancel, running, progress counts) and the error text, which the mutex guards.
 */
#include "store/fulltext/IndexBuilder.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextIndex.h"

namespace kestrum {

TIndexBuilder::~TIndexBuilder()
{
    stop();
}

void TIndexBuilder::start(const Connection &connection)
{
    // Joining any earlier worker first means the assignment to m_thread below never replaces a
    // thread that can still be joined.
    stop();
    Connection &open = const_cast<Connection &>(connection);
    // A cap of one only asks whether anything is queued, without counting a long queue.
    if (!FullTextIndex::exists(open) || FullTextIndex::pendingCount(open, 1) == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_error.clear();
    }
    m_cancel = false;
    m_stoppedByUser = false;
    m_done = 0;
    m_total = 0;
    m_running = true;
    m_thread = std::thread([this, path = connection.path(), key = connection.key()] {
        try {
            Connection own;
            own.openWithKey(path, key);
            own.setYieldsToOtherWriters(true);
            FullTextIndex::TIndexControl control;
            control.cancel = &m_cancel;
            control.progress = [this](qint64 done, qint64 total) {
                m_done = done;
                m_total = total;
            };
            FullTextIndex::build(own, control);
        } catch (const Error &e) {
            std::lock_guard lock(m_mutex);
            m_error = e.message();
            DebugLog::writeLineNoThrow(QStringLiteral("Building the full-text index of %1 failed: %2").arg(path, e.message()));
        }
        m_running = false;
    });
}

void TIndexBuilder::stop()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString TIndexBuilder::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace kestrum
