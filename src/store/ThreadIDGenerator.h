#pragma once
// A counter that hands out folder, document or resource identifiers of the open cabinet. Every
// request and reset takes the generator's own lock, so concurrent callers never get the same
// value. The counter never wraps: past 2147483647 a request fails with a clear error.

#include <QMutex>
#include <QString>

namespace kestrum {

class TThreadIDGenerator
{
public:
    // WHAT names the identifiers in the error text ("folder", "document", "resource").
    TThreadIDGenerator(qint64 firstValue, const QString &what);

    int next();
    void reset(qint64 value);
    qint64 peek() const;   // the value the next request returns

private:
    mutable QMutex m_lock;
    qint64 m_next;
    QString m_what;
};

// The identifier that follows MAXIMUM, or an error naming WHAT when none fits 32 bits.
int nextIdentifierAfter(qint64 maximum, const QString &what);

} // namespace kestrum
