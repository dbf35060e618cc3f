#pragma once
// The memory block that every process loading Tallyx shares: the cabinet path the counters came
// from and the three next identifiers. Its lifetime follows the processes that use it: each user
// holds a shared flock on the block's descriptor, and whoever finds itself alone (an exclusive
// lock succeeds) starts from zero on load or removes the name on unload.

#include <cstdint>
#include <string>

namespace kestrum::tallyx {

class SharedBlock
{
public:
    static constexpr std::size_t Size = 276;
    static constexpr std::size_t PathField = 264;
    enum Counter { Folder = 264, Document = 268, Resource = 272 };   // byte offsets

    SharedBlock() = default;
    ~SharedBlock();
    SharedBlock(const SharedBlock &) = delete;
    SharedBlock &operator=(const SharedBlock &) = delete;

    // Opens or creates the named block and maps it. On failure returns false and fills *error.
    bool open(const std::string &name, std::string *error);
    void close();
    bool isOpen() const { return m_data != nullptr; }

    // Returns the counter and adds 1, or nothing (false) when the counter stands at INT32_MAX.
    bool fetchNext(Counter counter, std::int32_t *value);
    // Replaces the path and the three counters as one step against other InitIDs callers.
    void seed(const std::string &path, std::int32_t folder, std::int32_t document, std::int32_t resource);

private:
    std::int32_t *counter(Counter c) const;
    bool lockedStillNamed() const;

    std::string m_name;
    int m_fd = -1;
    unsigned char *m_data = nullptr;
    long m_owner = 0;   // pid of the process that opened it; a forked child never removes it
};

} // namespace kestrum::tallyx
