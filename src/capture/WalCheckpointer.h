#pragma once
// Copies a connection's write-ahead log back into the cabinet file on a thread of its own, with
// a connection of its own, instead of inside the commit that fills the log: SQLite's automatic
// checkpoint would run (and wait for the disk) on the thread that commits. A passive checkpoint
// never waits for the writer, nor the writer for it; the log starts over once everything in it
// was copied. Taken over for as long as the checkpointer lives, which must end before the
// connection closes; when its own connection cannot be opened, the automatic one stays.

#include "store/Connection.h"

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace kestrum {

class TWalCheckpointer
{
public:
    explicit TWalCheckpointer(Connection &connection);
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer &) = delete;
    TWalCheckpointer &operator=(const TWalCheckpointer &) = delete;

    bool serves(const Connection &connection) const { return &connection == &m_connection && connection.handle() == m_handle; }
    const QString &path() const { return m_path; }

private:
    static int walHook(void *self, sqlite3 *db, const char *schema, int frames);
    void run();

    Connection &m_connection;
    sqlite3 *m_handle;
    QString m_path;
    Connection m_own;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kestrum
