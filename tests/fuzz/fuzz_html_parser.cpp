// The HTML parser over any page, with the shipped parse command table; the first byte chooses
// whether links that open a new window are rewritten.
#include "FuzzInput.h"
#include "capture/parser/HtmlParser.h"
#include "core/ParseCommandTable.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ParseCommandTable table = ParseCommandTable::load(QStringLiteral(KESTRUM_SOURCE_DIR "/data/xml/HtmlParseCmd.xml"));
    if (size == 0)
        return 0;
    THtmlParser parser(QStringLiteral("http://www.example.com/news/index.htm"), table, QStringLiteral("temp.tmp"),
                       fuzz::bytes(data + 1, size - 1));
    parser.setTargetRewriting(data[0] & 1);
    parser.parse();
    parser.resourceUrls();
    parser.localNames();
    return 0;
}
