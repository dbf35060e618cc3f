#include "SharedBlock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum::tallyx {
namespace {

int lockRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// An open-file-description lock on the first byte serialises seeding between processes (being a
// record lock, it does not mix with the flock that keeps the block alive). Threads of one
// process share the description, so a mutex serialises them first.
class SeedLock
{
public:
    explicit SeedLock(int fd) : m_fd(fd) { apply(F_WRLCK); }
    ~SeedLock() { apply(F_UNLCK); }
    SeedLock(const SeedLock &) = delete;
    SeedLock &operator=(const SeedLock &) = delete;

private:
    void apply(short type)
    {
        struct flock l {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        l.l_start = 0;
        l.l_len = 1;
        while (::fcntl(m_fd, F_OFD_SETLKW, &l) != 0 && errno == EINTR) {
        }
    }
    int m_fd;
};

} // namespace

SharedBlock::~SharedBlock()
{
    close();
}

// True when the name still refers to the object we hold a lock on. The last user removes the
// name while holding its exclusive lock, so a process that opened the old object just before
// that finds out here and starts over with a new one.
bool SharedBlock::lockedStillNamed() const
{
    const int probe = ::shm_open(m_name.c_str(), O_RDONLY, 0);
    if (probe < 0)
        return false;
    struct stat mine {}, named {};
    const bool same = ::fstat(m_fd, &mine) == 0 && ::fstat(probe, &named) == 0
                      && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    ::close(probe);
    return same;
}

bool SharedBlock::open(const std::string &name, std::string *error)
{
    close();
    m_name = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            *error = systemError("shm_open");
            return false;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody else uses the block: whatever it holds was left by a process that died
            // without unloading, and a block nobody shares starts as zero bytes.
            if (::ftruncate(m_fd, 0) != 0 || ::ftruncate(m_fd, Size) != 0) {
                *error = systemError("ftruncate");
                ::close(m_fd);
                m_fd = -1;
                return false;
            }
            lockRetrying(m_fd, LOCK_SH);
        } else {
            lockRetrying(m_fd, LOCK_SH);
        }
        if (lockedStillNamed())
            break;
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        *error = "shm_open: the block kept disappearing while it was being opened";
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) < Size && ::ftruncate(m_fd, Size) != 0)) {
        *error = systemError("ftruncate");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    void *mapped = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (mapped == MAP_FAILED) {
        *error = systemError("mmap");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_data = static_cast<unsigned char *>(mapped);
    m_owner = static_cast<long>(::getpid());
    return true;
}

void SharedBlock::close()
{
    if (m_data) {
        ::munmap(m_data, Size);
        m_data = nullptr;
    }
    if (m_fd < 0)
        return;
    // A forked child shares its parent's lock, so it could wrongly believe it is alone.
    if (m_owner == static_cast<long>(::getpid()) && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0
        && lockedStillNamed())
        ::shm_unlink(m_name.c_str());
    ::close(m_fd);
    m_fd = -1;
}

std::int32_t *SharedBlock::counter(Counter c) const
{
    // The offsets are multiples of 4 in a page-aligned mapping.
    return reinterpret_cast<std::int32_t *>(m_data + static_cast<std::size_t>(c));
}

bool SharedBlock::fetchNext(Counter c, std::int32_t *value)
{
    std::atomic_ref<std::int32_t> slot(*counter(c));
    std::int32_t current = slot.load();
    do {
        if (current == INT32_MAX)
            return false;
    } while (!slot.compare_exchange_weak(current, current + 1));
    *value = current;
    return true;
}

void SharedBlock::seed(const std::string &path, std::int32_t folder, std::int32_t document,
                       std::int32_t resource)
{
    static std::mutex threads;
    const std::lock_guard<std::mutex> inProcess(threads);
    SeedLock lock(m_fd);
    const std::size_t n = path.size() < PathField ? path.size() : PathField - 1;
    std::memset(m_data, 0, PathField);
    std::memcpy(m_data, path.data(), n);
    std::atomic_ref<std::int32_t>(*counter(Folder)).store(folder);
    std::atomic_ref<std::int32_t>(*counter(Document)).store(document);
    std::atomic_ref<std::int32_t>(*counter(Resource)).store(resource);
}

} // namespace kestrum::tallyx
