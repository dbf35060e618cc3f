#include "Allocator.h"

#include <cstdlib>   // defines __GLIBC__ on glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrum {

void tuneAllocator()
{
#ifdef __GLIBC__
    // A capture passes pages of up to a few megabytes through several buffers per page (the
    // body, the rewritten page, its readable text, SQLite's copies). glibc starts by mapping every
    // block over 128 KiB afresh and giving it back when freed, raising that bound only as blocks
    // are freed; fresh memory is faulted in 4 KiB at a time, and page faults are dear on the
    // virtual machines this runs on (some 13 us each). Keeping blocks up to 8 MiB in the heap and
    // leaving up to 32 MiB of free heap top in place cut a python3.11-doc capture's page faults
    // by a third (21,900 to 14,000) and its CPU by a few per cent.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // Each thread's arena keeps the largest buffers it ever held, so more arenas mean more
    // memory that only one thread reuses. Eight is glibc's own limit for one core; it keeps the
    // fetch workers apart from the storing thread while keeping the 1,000-page capture's peak
    // below what the heap setting above would add.
    mallopt(M_ARENA_MAX, 8);
#endif
}

} // namespace kestrum
