#include "WalCheckpointer.h"

#include "core/DebugLog.h"
#include "core/Error.h"

#include <sqlite3.h>
#include <system_error>

namespace kestrum {

namespace {
// SQLite's own threshold for its automatic checkpoint, in pages of the log.
constexpr int kCheckpointPages = 1000;
// The log starts over only when a writer begins with everything in it copied back, which a
// checkpoint beside a busy writer seldom leaves it: past this size the committing thread copies
// the little the thread left (between its commit and its next begin), and the log starts over.
constexpr int kRestartPages = 4 * kCheckpointPages;
}

TWalCheckpointer::TWalCheckpointer(Connection &connection)
    : m_connection(connection)
    , m_handle(connection.handle())
    , m_path(connection.path())
{
    try {
        m_own.openWithKey(m_path, connection.key());
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(QStringLiteral("The log of %1 is copied back as it fills: %2").arg(m_path, e.message()));
        return;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        m_own.close();
        return;
    }
    sqlite3_wal_hook(m_handle, &TWalCheckpointer::walHook, this);
}

TWalCheckpointer::~TWalCheckpointer()
{
    if (!m_thread.joinable())
        return;
    // The connection's own checkpoints again (this also takes our hook off).
    if (m_connection.isOpen() && m_connection.handle() == m_handle)
        sqlite3_wal_autocheckpoint(m_handle, kCheckpointPages);
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_own.close();
}

int TWalCheckpointer::walHook(void *self, sqlite3 *db, const char *schema, int frames)
{
    if (frames >= kRestartPages) {
        // Busy while the thread copies: the next commit tries again.
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= kCheckpointPages) {
        auto *me = static_cast<TWalCheckpointer *>(self);
        {
            std::lock_guard<std::mutex> l(me->m_lock);
            me->m_wanted = true;
        }
        me->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void TWalCheckpointer::run()
{
    std::unique_lock<std::mutex> l(m_lock);
    for (;;) {
        m_wake.wait(l, [this] { return m_stopping || m_wanted; });
        if (m_stopping)
            return;
        m_wanted = false;
        l.unlock();
        // Busy (another checkpoint, a closing connection) is no fault: the next commit asks again.
        sqlite3_wal_checkpoint_v2(m_own.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        l.lock();
    }
}

} // namespace kestrum
