// The automatic-download command file over any XML.
#include "FuzzInput.h"
#include "autodown/AutoDownCmd.h"
#include "core/Error.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        TXMLAutoDownCmdType::fromXml(fuzz::bytes(data, size));
    } catch (const Error &) {
    }
    return 0;
}
