#pragma once
// The progress records of one task's fetches: one slot per fetch, written by the workers and read
// by whatever shows the task, always under the list's lock.

#include "core/Notifier.h"

#include <QList>
#include <QMutex>

namespace kestrum {

class TProgressList
{
public:
    int append(const FetchProgressInfo &info);          // returns the new slot
    void replace(int slot, const FetchProgressInfo &info);
    QList<FetchProgressInfo> snapshot() const;
    void clear();
    int size() const;

private:
    mutable QMutex m_lock;
    QList<FetchProgressInfo> m_records;
};

} // namespace kestrum
