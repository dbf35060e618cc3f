/*
 * Lets fetches of one pool share the answer for an address instead of each asking the server.
 * claim either makes the caller the owner by putting an unfinished slot in the table, hands out a
 * finished kept answer, or waits until the owner's finish marks the slot done. finish stores the
 * answer, queues kept answers in arrival order against the byte budget, drops the rest from the
 * table, and wakes every waiter. evict trims that queue from its oldest end and expects m_lock to
 * be held.
 */
#include "capture/fetch/FetchShare.h"

#include "core/Clock.h"

#include <chrono>

namespace kestrum {

TFetchShare::TFetchShare(qint64 keepMs, qint64 budgetBytes)
    : m_keepMs(keepMs)
    , m_budget(budgetBytes)
{
}

TFetchShare::AnswerPtr TFetchShare::claim(const QString &url, bool reuseKept, const std::function<bool()> &keepWaiting,
                                          bool *owner)
{
    *owner = false;
    std::unique_lock<std::mutex> l(m_lock);
    for (;;) {
        evict(Clock::now());
        // operator[] inserts a null slot for an address not seen yet, so the check below makes the
        // caller its owner.
        std::shared_ptr<Slot> &slot = m_slots[url];
        // Without reuseKept a finished slot is replaced by a fresh one; its old queue entry stays
        // until evicted, and the identity check in evict keeps that entry from erasing the new
        // slot.
        if (!slot || (slot->done && !reuseKept)) {
            slot = std::make_shared<Slot>();
            *owner = true;
            return {};
        }
        if (slot->done)
            return slot->answer;
        // Someone fetches it now; its answer comes, or its slot goes and we try again. The wait
        // wakes now and then to see whether our own fetch was stopped meanwhile.
        const std::shared_ptr<Slot> running = slot;
        while (!running->done) {
            if (!keepWaiting())
                return {};
            // A timed wait, so keepWaiting is asked roughly every 100 ms even when no finish
            // comes.
            m_changed.wait_for(l, std::chrono::milliseconds(100));
        }
        // A null answer means the owner stopped; finish erased its slot, so the next pass makes
        // this caller the owner.
        if (running->answer)
            return running->answer;
    }
}

void TFetchShare::finish(const QString &url, AnswerPtr answer, bool keep)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        const auto it = m_slots.find(url);
        std::shared_ptr<Slot> slot = it != m_slots.end() ? it.value() : std::make_shared<Slot>();
        slot->done = true;
        slot->answer = answer;
        slot->doneAt = Clock::now();
        const qint64 size = answer ? answer->body.size() : 0;
        // With the default budget of 32 MiB, a body over 8 MiB is never kept.
        if (keep && answer && size <= m_budget / 4) {
            m_kept.emplace_back(url, slot);
            m_keptBytes += size;
            evict(slot->doneAt);
        } else if (it != m_slots.end()) {
            m_slots.erase(it);
        }
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    m_changed.notify_all();
}

void TFetchShare::evict(qint64 now)
{
    // Entries leave oldest first; the loop stops at the first entry that is fresh while the total
    // is within budget.
    while (!m_kept.empty() && (m_keptBytes > m_budget || now - m_kept.front().second->doneAt > m_keepMs)) {
        const auto &[url, slot] = m_kept.front();
        m_keptBytes -= slot->answer ? slot->answer->body.size() : 0;
        const auto it = m_slots.find(url);
        // Erased only when the table still points at this very slot, not at a newer one for the
        // same address.
        if (it != m_slots.end() && it.value() == slot)
            m_slots.erase(it);
        m_kept.pop_front();
    }
}

} // namespace kestrum
