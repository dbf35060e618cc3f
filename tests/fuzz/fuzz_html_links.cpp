// Link extraction from any directory page.
#include "FuzzInput.h"
#include "autodown/GetHtmlLinks.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TGetHtmlLinks links(fuzz::bytes(data, size), QStringLiteral("http://www.example.com/dir/index.htm"));
    // The comparison is there only to use the count; the target returns 0 either way.
    return links.count() >= 0 ? 0 : 0;
}
