#pragma once
// A clock that stands still until the test moves it: while one exists, every time-out of the
// engine is measured by it, so a test reaches a time-out by advancing it instead of waiting.

#include "core/Clock.h"

#include <atomic>

namespace kestrum::test {

class FakeClock : public Clock
{
public:
    FakeClock();    // starts at the system's steady time and installs itself
    ~FakeClock() override;
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    qint64 msecs() const override { return m_now.load(); }
    void advance(qint64 ms) { m_now += ms; }

private:
    std::atomic<qint64> m_now;
};

} // namespace kestrum::test
