// The search definition (".iss") reader over any file.
#include "FuzzInput.h"
#include "core/Error.h"
#include "search/SearchDefinitionFile.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        SearchDefinitionFile::read(fuzz::scratchFile(fuzz::bytes(data, size), QStringLiteral("input.iss")));
    } catch (const Error &) {
    }
    return 0;
}
