#include "Notifier.h"

namespace kestrum {

Notifier::Notifier()
{
    qRegisterMetaType<FetchProgressInfo>();
}

Notifier &Notifier::instance()
{
    static Notifier notifier;
    return notifier;
}

} // namespace kestrum
