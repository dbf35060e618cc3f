/*
 * Lowers only the ASCII letters A-Z, in byte arrays through the one-character inline helper and in
 * strings one UTF-16 unit at a time, leaving every other value unchanged.
 */
#include "AsciiCase.h"

namespace kestrum {

QByteArray asciiLower(const QByteArray &text)
{
    // Uninitialized is enough here, because the loop overwrites every byte.
    QByteArray out(text.size(), Qt::Uninitialized);
    const char *src = text.constData();
    char *dst = out.data();
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        dst[i] = asciiLower(src[i]);
    return out;
}

QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

} // namespace kestrum
