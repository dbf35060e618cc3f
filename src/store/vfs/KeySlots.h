#pragma once
// Keys reach the VFS through this in-process table: a connection's URI names a slot number, never
// the key or the password. A slot lives while its creator or any open file of the cabinet holds
// it, so the journal and WAL files opened later by the same connection still find the key.

#include <cstdint>
#include <memory>

namespace kestrum::cabvfs {

class PageKey;

namespace KeySlots {

// Returns the new slot's number, held once by the caller.
std::uint64_t create(std::shared_ptr<PageKey> key);
// Takes one more hold on the slot; nullptr when there is no such slot.
std::shared_ptr<PageKey> acquire(std::uint64_t slot);
void release(std::uint64_t slot);

// A slot for the length of a scope; no slot (number 0) for no key.
class Hold
{
public:
    explicit Hold(std::shared_ptr<PageKey> key) : m_slot(key ? create(std::move(key)) : 0) {}
    ~Hold()
    {
        if (m_slot)
            release(m_slot);
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    std::uint64_t slot() const { return m_slot; }

private:
    std::uint64_t m_slot;
};

} // namespace KeySlots

} // namespace kestrum::cabvfs
