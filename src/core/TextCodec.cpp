/*
 * Reads legacy text: it strips a UTF-8 byte order mark and decodes as UTF-8 when every byte is
 * valid UTF-8. Otherwise it decodes as GB18030, or as Latin-1 when no GB18030 decoder is
 * available.
 */
#include "TextCodec.h"

#include <QStringDecoder>

namespace kestrum {

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString decodeLegacyText(const QByteArray &bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    if (isValidUtf8(data))
        return QString::fromUtf8(data);
    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb.decode(data);
    return QString::fromLatin1(data);
}

} // namespace kestrum
