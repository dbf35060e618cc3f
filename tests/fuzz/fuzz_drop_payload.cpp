// The drop decoder over any mix of drag formats: the input is cut into payloads at each 0xFE 0xFD
// pair, the byte before each cut naming its format. Whatever arrives, the caps hold and no
// address keeps a line break inside.
#include "FuzzInput.h"
#include "capture/CaptureRequests.h"
#include "capture/DropPayload.h"
#include "capture/parser/UrlCombine.h"

#include <cstdlib>

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QStringList formats = dropFormats();
    QHash<QString, QByteArray> payloads;
    qsizetype from = 0;
    for (;;) {
        const qsizetype cut = input.indexOf("\xFE\xFD", from);
        const QByteArray part = input.mid(from, cut < 0 ? -1 : cut - from);
        if (!part.isEmpty())
            payloads.insert(formats.at(uchar(part.back()) % formats.size()), part.chopped(1));
        if (cut < 0)
            break;
        from = cut + 2;
    }
    const TDropContent drop = decodeDrop(payloads);
    if (drop.links.size() > kMaxDropLinks || (drop.tooLarge && !drop.isEmpty()))
        std::abort();
    for (const TDroppedLink &link : drop.links) {
        if (link.address.contains(QLatin1Char('\r')) || link.address.contains(QLatin1Char('\n')))
            std::abort();
        if (addressForDisplay(link.address).size() > kShownAddressChars + 1)
            std::abort();
        (void)isWebUrl(link.address);
    }
    return 0;
}
