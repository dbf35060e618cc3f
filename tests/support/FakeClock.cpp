/*
 * Starts at the current reading of the real clock and installs itself as the clock until
 * destroyed.
 */
#include "FakeClock.h"

namespace kestrum::test {

FakeClock::FakeClock()
    : m_now(Clock::now())
{
    Clock::install(this);
}

FakeClock::~FakeClock()
{
    Clock::install(nullptr);
}

} // namespace kestrum::test
