/*
 * Implements the identifier counters. next(writer) asks the cabinet for its largest identifier of
 * the kind, inside the writer's write transaction, and take raises the counter to that value plus
 * one. next() uses the counter alone. take, reset and peek all hold the mutex. nextIdentifierAfter
 * is a separate check-and-step for callers that keep their own counter.
 */
#include "ThreadIDGenerator.h"

#include "Connection.h"
#include "Statement.h"
#include "core/Error.h"

#include <sqlite3.h>
#include <limits>

namespace kestrum {

namespace {
constexpr qint64 kLastId = std::numeric_limits<int>::max();

QString nameOf(IdKind kind)
{
    switch (kind) {
    case IdKind::Folder: return QStringLiteral("folder");
    case IdKind::Document: return QStringLiteral("document");
    case IdKind::Resource: return QStringLiteral("resource");
    }
    return {};
}

QString largestQuery(IdKind kind)
{
    switch (kind) {
    case IdKind::Folder: return QStringLiteral("SELECT max(FDirID) FROM TDirectory");
    case IdKind::Document: return QStringLiteral("SELECT max(FDocID) FROM TDoc");
    case IdKind::Resource: return QStringLiteral("SELECT max(FResID) FROM TRes");
    }
    return {};
}

Error exhausted(const QString &what)
{
    return Error(QStringLiteral("No %1 identifier is left in this cabinet: the largest one, %2, is in use.")
                     .arg(what)
                     .arg(kLastId));
}
} // namespace

TThreadIDGenerator::TThreadIDGenerator(qint64 firstValue, IdKind kind)
    : m_next(firstValue), m_kind(kind)
{
}

int TThreadIDGenerator::next(Connection &writer)
{
    // A read transaction or autocommit on main throws, as does a closed connection.
    if (!writer.isOpen() || sqlite3_txn_state(writer.handle(), "main") != SQLITE_TXN_WRITE)
        throw Error(QStringLiteral("A %1 identifier was asked for outside a write transaction.").arg(nameOf(m_kind)));
    Statement st(writer, largestQuery(m_kind));
    // An empty table makes max() NULL, which reads as 0, so the floor becomes 1.
    const qint64 largest = st.step() ? st.int64Value(0) : 0;
    return take(largest + 1);
}

int TThreadIDGenerator::next()
{
    // The lowest qint64 as a floor leaves the counter untouched by the max.
    return take(std::numeric_limits<qint64>::min());
}

int TThreadIDGenerator::take(qint64 floor)
{
    QMutexLocker locker(&m_lock);
    // With a counter of 7 and a largest of 12, this returns 13 and leaves 14. With a counter of
    // 20, it returns 20.
    m_next = std::max(m_next, floor);
    if (m_next > kLastId || m_next < std::numeric_limits<int>::min())
        throw exhausted(nameOf(m_kind));
    return int(m_next++);
}

void TThreadIDGenerator::reset(qint64 value)
{
    QMutexLocker locker(&m_lock);
    m_next = value;
}

qint64 TThreadIDGenerator::peek() const
{
    QMutexLocker locker(&m_lock);
    return m_next;
}

int nextIdentifierAfter(qint64 maximum, const QString &what)
{
    if (maximum >= kLastId)
        throw exhausted(what);
    return int(maximum + 1);
}

} // namespace kestrum
