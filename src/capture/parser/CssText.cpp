/*
 * Scans a style sheet's bytes once from left to right, stepping over comments and strings, and
 * collects @import targets and url() tokens as references carrying their byte range. Each address
 * goes through unescape and is kept only when wanted, which drops empty, fragment-only and data:
 * addresses. urlToken works the other way, writing a local path as an unquoted url() token.
 */
#include "capture/parser/CssText.h"

#include "core/AsciiCase.h"

#include <QString>

namespace kestrum::css {

namespace {

bool isSpace(char c)
{
    // Vertical tab is not counted as a blank here.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isNameChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Every byte from 0x80 up counts, so all bytes of a UTF-8 sequence are name characters.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || u >= 0x80;
}

// "\26 " is "&", "\)" is ")", a backslash before a line break joins the lines.
QByteArray unescape(const QByteArray &text)
{
    if (!text.contains('\\'))
        return text;
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash as the last byte is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        ++i;
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\f')
            continue;
        if (!isHex(text[i])) {
            out += text[i];
            continue;
        }
        qsizetype k = i;
        // At most six hex digits: "\26 x" reads 0x26, gives "&", and the blank after it is
        // consumed, leaving "&x".
        while (k < text.size() && k - i < 6 && isHex(text[k]))
            ++k;
        const uint code = text.mid(i, k - i).toUInt(nullptr, 16);
        // Zero, surrogates and values past 0x10FFFF produce no output at all.
        if (code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1).toUtf8();
        }
        // k is past the digits; the --i undoes the loop's ++i unless a blank follows, which is
        // then skipped with the escape.
        i = k;
        if (i < text.size() && isSpace(text[i]))
            ;   // the one blank that ends the escape belongs to it
        else
            --i;
    }
    return out;
}

// The end of the string whose opening quote is at `at` (one past its closing quote); a string cut
// by a line break or the end of the sheet ends there.
qsizetype stringEnd(const QByteArray &s, qsizetype at)
{
    const char quote = s[at];
    qsizetype i = at + 1;
    while (i < s.size() && s[i] != quote && s[i] != '\n') {
        // The byte after a backslash is skipped, so an escaped quote does not close the string.
        if (s[i] == '\\')
            ++i;
        ++i;
    }
    // For a string cut by a line break the range takes in that break; at the end of the sheet it
    // is clamped to its size.
    return std::min(i + 1, s.size());
}

bool wanted(const QByteArray &address)
{
    if (address.isEmpty() || address.startsWith('#'))
        return false;
    // Compared in lower case, so "DATA:" is dropped as well.
    return asciiLower(address.left(5)) != "data:";
}

} // namespace

QList<Reference> references(const QByteArray &s)
{
    QList<Reference> refs;
    bool importPending = false;
    const qsizetype n = s.size();
    auto add = [&](qsizetype begin, qsizetype end, QByteArray raw, bool import) {
        QByteArray address = unescape(raw).trimmed();
        if (wanted(address))
            refs.append({begin, end, std::move(address), import});
    };
    for (qsizetype i = 0; i < n;) {
        const char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const qsizetype close = s.indexOf("*/", i + 2);
            // An unclosed comment swallows the rest of the sheet.
            i = close < 0 ? n : close + 2;
        } else if (c == '"' || c == '\'') {
            const qsizetype end = stringEnd(s, i);
            // Only a string right after @import names something; every other string is stepped
            // over whole, so a url( inside it is never read.
            if (importPending) {
                // The closing quote is left out only when the string actually has one.
                const qsizetype inner = (end > i + 1 && s[end - 1] == c) ? end - 1 : end;
                add(i, end, s.mid(i + 1, inner - i - 1), true);
                importPending = false;
            }
            i = end;
        } else if (c == '@' && i + 7 <= n && asciiLower(s.mid(i, 7)) == "@import" && (i + 7 == n || !isNameChar(s[i + 7]))) {
            importPending = true;
            i += 7;
        } else if ((c == 'u' || c == 'U') && i + 4 <= n && asciiLower(s.mid(i, 4)) == "url(" && (i == 0 || !isNameChar(s[i - 1]))) {
            qsizetype j = i + 4;
            while (j < n && isSpace(s[j]))
                ++j;
            QByteArray raw;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                const qsizetype end = stringEnd(s, j);
                // Anything between the closing quote and ")" is passed over.
                raw = s.mid(j + 1, (end > j + 1 && s[end - 1] == s[j] ? end - 1 : end) - j - 1);
                j = end;
                while (j < n && s[j] != ')')
                    ++j;
            } else {
                const qsizetype from = j;
                while (j < n && s[j] != ')') {
                    // An escaped ")" does not end an unquoted url.
                    if (s[j] == '\\')
                        ++j;
                    ++j;
                }
                // Skipping an escaped last byte can carry j to n + 1.
                j = std::min(j, n);
                raw = s.mid(from, j - from);
            }
            const qsizetype end = std::min(j + 1, n);
            // A url() right after @import is an import too.
            add(i, end, raw, importPending);
            importPending = false;
            i = end;
        } else {
            // The end of a statement or block cancels an @import that named nothing.
            if (c == ';' || c == '{' || c == '}')
                importPending = false;
            ++i;
        }
    }
    return refs;
}

QByteArray urlToken(const QByteArray &path)
{
    QByteArray out("url(");
    for (const char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Controls, blank, quotes, parentheses, backslash, "%" and DEL are encoded: "a b" becomes
        // "url(a%20b)", and a tab gives "%09" through the padding to two digits.
        if (u <= 0x20 || c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\' || c == '%' || c == 0x7F) {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    out += ')';
    return out;
}

} // namespace kestrum::css
