#include "Transaction.h"

#include "Connection.h"
#include "core/Error.h"
#include "store/fulltext/FullTextIndex.h"

#include <QHash>
#include <sqlite3.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrum {

namespace {

std::atomic<quint64> g_savepointCounter{0};

// SQLite's busy handler polls by sleeping, so a loop that commits and begins again at once keeps
// the write lock for as long as it runs, and a writer waiting beside it fails with "database is
// locked" once its busy timeout is spent. Writers of this process therefore say when they wait,
// and a connection that yields begins only when none does.
class WriterQueue
{
public:
    void enter(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        ++m_waiting[path];
    }

    void leave(const QString &path)
    {
        {
            std::lock_guard lock(m_mutex);
            if (--m_waiting[path] == 0)
                m_waiting.remove(path);
        }
        m_left.notify_all();
    }

    // Bounded by the busy timeout: a writer still waiting by then has failed anyway.
    void letOthersFirst(const QString &path)
    {
        std::unique_lock lock(m_mutex);
        m_left.wait_for(lock, std::chrono::milliseconds(Connection::kBusyTimeoutMs),
                        [&] { return !m_waiting.contains(path); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_left;
    QHash<QString, int> m_waiting;
};

WriterQueue &writers()
{
    static WriterQueue queue;
    return queue;
}

void beginImmediate(Connection &connection)
{
    const QString path = connection.path();
    if (connection.yieldsToOtherWriters())
        writers().letOthersFirst(path);
    // Said by every writer, the yielding ones included: two loops then take turns.
    struct Waiting
    {
        const QString &path;
        explicit Waiting(const QString &p) : path(p) { writers().enter(path); }
        ~Waiting() { writers().leave(path); }
    } waiting(path);
    connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

} // namespace

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    if (!connection.isOpen())
        throw Error(QStringLiteral("The cabinet is not open."));
    if (sqlite3_get_autocommit(connection.handle())) {
        // IMMEDIATE takes the write lock now, so two writers wait for each other at the start
        // instead of one failing half-way with SQLITE_BUSY.
        beginImmediate(connection);
    } else {
        m_savepoint = QStringLiteral("kestrum_sp%1").arg(++g_savepointCounter);
        connection.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
    }
    m_active = true;
}

Transaction::~Transaction()
{
    if (m_active) {
        try {
            rollback();
        } catch (...) {
            // A destructor cannot report; the connection's own rollback on close takes over.
        }
    }
}

void Transaction::commit()
{
    if (!m_active)
        throw Error(QStringLiteral("Transaction::commit: no active transaction"));
    // What the index takes now goes into the same commit as the rows it describes.
    if (m_savepoint.isEmpty() && m_connection.indexesAtCommit())
        FullTextIndex::beforeCommit(m_connection);
    m_connection.exec(m_savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + m_savepoint);
    m_active = false;
}

bool Transaction::isLost() const
{
    return m_active && m_savepoint.isEmpty()
        && (!m_connection.isOpen() || sqlite3_get_autocommit(m_connection.handle()));
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (!m_connection.isOpen())
        return;
    if (m_savepoint.isEmpty()) {
        // SQLite may already have rolled back by itself after certain errors.
        if (!sqlite3_get_autocommit(m_connection.handle()))
            m_connection.exec(QStringLiteral("ROLLBACK"));
    } else {
        m_connection.exec(QStringLiteral("ROLLBACK TO ") + m_savepoint);
        m_connection.exec(QStringLiteral("RELEASE ") + m_savepoint);
    }
}

ReadTransaction::ReadTransaction(Connection &connection) : m_connection(connection)
{
    if (connection.isOpen() && sqlite3_get_autocommit(connection.handle())) {
        connection.exec(QStringLiteral("BEGIN"));
        m_handle = connection.handle();
    }
}

ReadTransaction::~ReadTransaction()
{
    if (!m_handle || !m_connection.isOpen() || m_connection.handle() != m_handle
        || sqlite3_get_autocommit(m_connection.handle()))
        return;
    try {
        m_connection.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            m_connection.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // A destructor cannot report; the close of the connection ends it.
        }
    }
}

} // namespace kestrum
