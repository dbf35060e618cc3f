/*
 * Every member holds m_lock for its whole body, so workers writing records never race a reader;
 * snapshot returns a copy taken under the lock.
 */
#include "ProgressList.h"

namespace kestrum {

int TProgressList::append(const FetchProgressInfo &info)
{
    QMutexLocker l(&m_lock);
    m_records.append(info);
    return int(m_records.size() - 1);
}

void TProgressList::replace(int slot, const FetchProgressInfo &info)
{
    QMutexLocker l(&m_lock);
    // A slot that is out of range, for example after clear, is ignored.
    if (slot >= 0 && slot < m_records.size())
        m_records[slot] = info;
}

QList<FetchProgressInfo> TProgressList::snapshot() const
{
    QMutexLocker l(&m_lock);
    return m_records;
}

void TProgressList::clear()
{
    QMutexLocker l(&m_lock);
    m_records.clear();
}

int TProgressList::size() const
{
    QMutexLocker l(&m_lock);
    return int(m_records.size());
}

} // namespace kestrum
