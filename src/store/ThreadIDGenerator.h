#pragma once
// A counter that hands out folder, document or resource identifiers of one cabinet. Every
// request and reset takes the generator's own lock, so concurrent callers never get the same
// value. The counter never wraps: past 2147483647 a request fails with a clear error.
//
// Other processes may write the same cabinet file (the desktop program and kestrum-cli side by
// side), so an identifier for a row about to be written is taken with next(writer): inside the
// writer's write transaction it is the larger of the counter and the cabinet's largest
// identifier plus one. Under that lock no other process can insert until the row is committed,
// and the counter keeps identifiers this process handed out (and deleted) from coming back.

#include <QMutex>
#include <QString>

namespace kestrum {

class Connection;

enum class IdKind { Folder, Document, Resource };

class TThreadIDGenerator
{
public:
    TThreadIDGenerator(qint64 firstValue, IdKind kind);

    // The next identifier for a row WRITER inserts before its transaction ends. Throws Error
    // when WRITER holds no write transaction: an identifier read outside the lock may be taken
    // by another process before the row is written.
    int next(Connection &writer);
    // The counter alone, for a cabinet no other connection writes (a file being built).
    int next();
    void reset(qint64 value);
    qint64 peek() const;   // the value the next counter-only request returns

private:
    int take(qint64 floor);

    mutable QMutex m_lock;
    qint64 m_next;
    IdKind m_kind;
};

// The identifier that follows MAXIMUM, or an error naming WHAT when none fits 32 bits.
int nextIdentifierAfter(qint64 maximum, const QString &what);

} // namespace kestrum
