/*
 * Gives milliseconds from a test clock when one is installed, otherwise from the system steady
 * clock, with the installed pointer held in an atomic that every thread reads.
 */
#include "Clock.h"

#include <atomic>
#include <chrono>

namespace kestrum {

namespace {

std::atomic<const Clock *> g_installed{nullptr};

} // namespace

qint64 Clock::now()
{
    if (const Clock *clock = g_installed.load(std::memory_order_acquire))
        return clock->msecs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Clock::install(const Clock *clock)
{
    g_installed.store(clock, std::memory_order_release);
}

} // namespace kestrum
