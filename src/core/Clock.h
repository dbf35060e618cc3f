#pragma once
// The monotonic time by which the engine measures its time-outs (fetch time-outs, the low-speed
// rule). A test installs a clock of its own so that a time-out passes without waiting for it.

#include <QtGlobal>

namespace kestrum {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 msecs() const = 0;

    // Milliseconds by the installed clock, or by the steady clock of the system when none is.
    static qint64 now();
    // Puts CLOCK in charge (null gives the system's back). The caller keeps it alive until then.
    static void install(const Clock *clock);
};

} // namespace kestrum
