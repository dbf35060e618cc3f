/*
 * Keeps a process-wide table from slot numbers to keys, each with a count of holds, guarded by one
 * mutex. create adds a slot with one hold, acquire adds a hold and returns the key, and release
 * drops a hold, erasing the slot when none remain. Numbers start at 1, so 0 never names a slot.
 */
#include "KeySlots.h"

#include "PageCipher.h"

#include <map>
#include <mutex>

namespace kestrum::cabvfs::KeySlots {

namespace {

struct Slot
{
    std::shared_ptr<PageKey> key;
    int holds = 0;
};

std::mutex &tableMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::uint64_t, Slot> &table()
{
    static std::map<std::uint64_t, Slot> t;
    return t;
}

// Read and advanced only inside create, while the table mutex is held.
std::uint64_t g_next = 1;

} // namespace

std::uint64_t create(std::shared_ptr<PageKey> key)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    const std::uint64_t slot = g_next++;
    table()[slot] = Slot{std::move(key), 1};
    return slot;
}

std::shared_ptr<PageKey> acquire(std::uint64_t slot)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    const auto it = table().find(slot);
    // An unknown or already erased slot yields null.
    if (it == table().end())
        return nullptr;
    ++it->second.holds;
    return it->second.key;
}

void release(std::uint64_t slot)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    const auto it = table().find(slot);
    // Releasing an unknown slot does nothing.
    if (it != table().end() && --it->second.holds <= 0)
        table().erase(it);
}

} // namespace kestrum::cabvfs::KeySlots
