#include "SecretWipe.h"

#include <cstring>

namespace kestrum {

void wipeSecret(QString &text)
{
    if (text.isDetached() && !text.isEmpty())
        explicit_bzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipeSecret(QByteArray &bytes)
{
    if (bytes.isDetached() && !bytes.isEmpty())
        explicit_bzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void wipeSecret(std::string &text)
{
    // The whole buffer: a shorter password may have followed a longer one in it.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace kestrum
