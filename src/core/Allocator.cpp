#include "Allocator.h"

#include <cstdlib>   // defines __GLIBC__ on glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrum {

void tuneAllocator()
{
#ifdef __GLIBC__
    // A capture passes each page of up to a few megabytes through several buffers (the body, the
    // rewritten page, its readable text, SQLite's copies). glibc starts by mapping every block
    // over 128 KiB afresh and unmapping it when freed, raising that bound only as such blocks
    // are freed, and fresh memory comes in one page fault per 4 KiB: some 13 us each on the
    // virtual machines this was measured on. Blocks up to 8 MiB kept in the heap, and up to
    // 32 MiB of free heap top left in place, took a python3.11-doc capture (530 pages) from
    // 21,800 page faults to 13,400, its system time down a sixth and its CPU a few per cent.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // Every thread's arena keeps room for the largest buffers it ever held, so each arena
    // costs resident memory that only its threads reuse. Eight (glibc's own limit for one core)
    // still keeps the fetch workers off the storing thread's arena, and takes back what the
    // setting above adds: the 1,000-page capture's peak went from 91-94 MB to 87-91 MB.
    mallopt(M_ARENA_MAX, 8);
#endif
}

} // namespace kestrum
