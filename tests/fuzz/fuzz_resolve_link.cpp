// Link resolution over any clipboard fragment.
#include "FuzzInput.h"
#include "capture/ResolveLink.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TResolveLink links(QString::fromUtf8(fuzz::bytes(data, size)));
    return links.count() >= 0 ? 0 : 0;
}
