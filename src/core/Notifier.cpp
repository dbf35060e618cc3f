#include "Notifier.h"

#include "LongWork.h"

namespace kestrum {

Notifier::Notifier()
{
    qRegisterMetaType<FetchProgressInfo>();
}

Notifier &Notifier::instance()
{
    // Made by whichever thread notices first, often a download worker; it must still belong to
    // the application thread, or queued notices would wait for a thread that has ended.
    static Notifier *notifier = [] {
        auto *n = new Notifier;   // never destroyed: workers may notice while the program ends
        moveToApplicationThread(n);
        return n;
    }();
    return *notifier;
}

} // namespace kestrum
