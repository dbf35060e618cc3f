#include "ThreadIDGenerator.h"

#include "core/Error.h"

#include <limits>

namespace kestrum {

namespace {
constexpr qint64 kLastId = std::numeric_limits<int>::max();

Error exhausted(const QString &what)
{
    return Error(QStringLiteral("No %1 identifier is left in this cabinet: the largest one, %2, is in use.")
                     .arg(what)
                     .arg(kLastId));
}
} // namespace

TThreadIDGenerator::TThreadIDGenerator(qint64 firstValue, const QString &what)
    : m_next(firstValue), m_what(what)
{
}

int TThreadIDGenerator::next()
{
    QMutexLocker locker(&m_lock);
    if (m_next > kLastId || m_next < std::numeric_limits<int>::min())
        throw exhausted(m_what);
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
