#include "Transaction.h"

#include "Connection.h"
#include "core/Error.h"
#include "store/FullTextIndex.h"

#include <sqlite3.h>
#include <atomic>

namespace kestrum {

namespace {
std::atomic<quint64> g_savepointCounter{0};
}

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    if (!connection.isOpen())
        throw Error(QStringLiteral("The cabinet is not open."));
    if (sqlite3_get_autocommit(connection.handle())) {
        // IMMEDIATE takes the write lock now, so two writers wait for each other at the start
        // instead of one failing half-way with SQLITE_BUSY.
        connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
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
    if (m_savepoint.isEmpty())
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

} // namespace kestrum
