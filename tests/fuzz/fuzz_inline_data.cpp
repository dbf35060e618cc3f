// The single-file page reader over any page: its data: addresses of pictures, fonts and sheets
// taken out above a limit the first byte picks (0 to 255, so small payloads are reached too).
// Whatever arrives, each part is named once, by the page or by one of the sheets taken out, and
// is larger than the limit (a sheet before its own parts were taken out of it).
#include "FuzzInput.h"
#include "exchange/InlineData.h"

#include <QSet>

#include <cstdlib>

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int limit = data[0];
    const QByteArray page = fuzz::bytes(data + 1, size - 1);
    QList<TInlinePart> parts;
    const QByteArray out = extractInlineData(page, limit, &parts);
    if (parts.isEmpty() && out != page)
        std::abort();
    QSet<QString> names;
    for (const TInlinePart &part : parts) {
        if ((part.bytes.size() <= limit && part.type != "text/css") || names.contains(part.localName)
            || !part.localName.startsWith(QLatin1String("temp.files\\inline-")))
            std::abort();
        names.insert(part.localName);
        const QByteArray file = part.localName.mid(11).toUtf8();
        bool named = out.contains(file);
        for (const TInlinePart &sheet : parts)
            named = named || (sheet.type == "text/css" && sheet.bytes.contains(file));
        if (!named)
            std::abort();
    }
    return 0;
}
