#pragma once
// Letter case as the cabinet compares it: only the ASCII letters A-Z fold, so the bytes of UTF-8
// and GBK text, and every other letter, stay as they are.

#include <QByteArray>
#include <QString>

namespace kestrum {

inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

QByteArray asciiLower(const QByteArray &text);
QString asciiLower(const QString &text);

} // namespace kestrum
