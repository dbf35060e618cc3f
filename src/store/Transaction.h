#pragma once
// A transaction guard: everything done on the connection while it lives is one unit that is
// rolled back unless commit() is called. Guards nest: an inner guard becomes a savepoint of the
// outer transaction, so a routine can be one transaction alone and part of a larger one.

#include <QString>

struct sqlite3;

namespace kestrum {

class Connection;

class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool isActive() const { return m_active; }
    // An outermost transaction that ended without commit() or rollback(): SQLite rolled it back
    // by itself (it may, after a failed write) or the connection was closed under it. A savepoint
    // cannot tell, and answers false.
    bool isLost() const;

private:
    Connection &m_connection;
    QString m_savepoint;   // empty for the outermost guard
    bool m_active = false;
};

// One read snapshot for a run of many short reads (a search testing its candidates one by one):
// each statement outside a transaction takes and drops the file's read locks, system calls that
// cost a search by the index a sixth of its time. Nothing when a transaction is already open.
// Ends with the guard, unless the connection was closed or reopened meanwhile.
class ReadTransaction
{
public:
    explicit ReadTransaction(Connection &connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    Connection &m_connection;
    sqlite3 *m_handle = nullptr;   // the connection's handle when this began it
};

} // namespace kestrum
