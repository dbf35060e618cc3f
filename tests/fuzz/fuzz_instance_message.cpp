// The single-instance socket's line reader over any line: what it takes is always a message the
// window knows.
#include "FuzzInput.h"
#include "InstanceChannel.h"

#include <cstdlib>

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonObject> message = InstanceChannel::parseMessage(fuzz::bytes(data, size));
    if (message) {
        const QString type = message->value(QStringLiteral("type")).toString();
        if (type != QLatin1String("raise") && !(type == QLatin1String("link") && message->value(QStringLiteral("url")).isString()))
            std::abort();
    }
    return 0;
}
