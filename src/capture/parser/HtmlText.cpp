/*
 * Scans page bytes for tags, attributes and character references, turns attribute values into
 * addresses and local file names, and extracts a readable page title. findTag and attributeSpan
 * together locate a value, and addressFromValue and localFileName turn it into an address and a
 * file name. documentTitle chains findTag, findEndTag, a charset found in the head, decoding and
 * linkTitle. Searches compare names against ASCII-lower-cased bytes, so the names passed in must
 * be lower case.
 */
#include "capture/parser/HtmlText.h"

#include "core/TextCodec.h"

#include <QStringDecoder>
#include <cctype>
#include <cstring>

namespace kestrum::html {

// Nothing is trimmed, so an address with a leading blank is not a web address.
bool isWebAddress(const QByteArray &address)
{
    const auto startsWith = [&address](QByteArrayView scheme) {
        return address.size() >= scheme.size()
            && QByteArrayView(address).first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
    };
    return startsWith("http://") || startsWith("https://");
}

// Needs at least one byte after the name, so a "<name" at the very end of the text is not found. A
// negative from counts as 0, and an empty name finds nothing. E.g. "x<IMG src" with name "img"
// returns 1.
qsizetype findTag(const QByteArray &text, const QByteArray &name, qsizetype from)
{
    if (name.isEmpty())
        return -1;
    const char *data = text.constData();
    const qsizetype size = text.size();
    const qsizetype n = name.size();
    qsizetype at = std::max<qsizetype>(from, 0);
    while (at < size) {
        const void *hit = std::memchr(data + at, '<', size_t(size - at));
        if (!hit)
            return -1;
        at = static_cast<const char *>(hit) - data;
        const qsizetype after = at + 1 + n;
        if (after < size) {
            qsizetype k = 0;
            while (k < n && asciiLower(data[at + 1 + k]) == name[k])
                ++k;
            if (k == n && (isBlank(data[after]) || data[after] == '>'))
                return at;
        }
        ++at;
    }
    return -1;
}

// Unlike findTag, a name that ends the text counts. E.g. in "a</TITLE>" from 0 the result is 1.
qsizetype findEndTag(const QByteArray &text, const QByteArray &name, qsizetype from)
{
    const qsizetype size = text.size();
    const qsizetype n = name.size();
    for (qsizetype at = text.indexOf("</", from); at >= 0; at = text.indexOf("</", at + 2)) {
        qsizetype k = 0;
        while (k < n && at + 2 + k < size && asciiLower(text[at + 2 + k]) == name[k])
            ++k;
        const qsizetype after = at + 2 + n;
        if (k == n && (after >= size || isBlank(text[after]) || text[after] == '>'))
            return at;
    }
    return size;
}

namespace {

bool isNameChar(char c)
{
    return !isBlank(c) && c != '=' && c != '>' && c != '/' && c != '"' && c != '\'';
}

qsizetype endOfValue(const QByteArray &text, qsizetype from, qsizetype limit)
{
    qsizetype i = from;
    while (i < limit && !isBlank(text[i]) && text[i] != '>')
        ++i;
    return i;
}

} // namespace

ValueSpan attributeSpan(const QByteArray &text, const QByteArray &lower, qsizetype tagStart,
                        const QByteArray &attribute)
{
    ValueSpan span;
    if (tagStart < 0 || tagStart >= text.size())
        return span;
    // The first ">" ends the tag even inside a quoted value, so quoted values are read only up to
    // it.
    qsizetype limit = lower.indexOf('>', tagStart);
    if (limit < 0)
        limit = text.size();
    qsizetype i = tagStart + 1;
    while (i < limit && isNameChar(lower[i]))   // the tag name
        ++i;
    while (i < limit) {
        // Blanks, "/" and stray quotes between attributes are skipped.
        while (i < limit && (isBlank(lower[i]) || lower[i] == '/' || lower[i] == '"' || lower[i] == '\''))
            ++i;
        const qsizetype nameStart = i;
        while (i < limit && isNameChar(lower[i]))
            ++i;
        const qsizetype nameEnd = i;
        if (nameEnd == nameStart) {
            ++i;   // a stray "=": step over it
            continue;
        }
        while (i < limit && isBlank(lower[i]))
            ++i;
        qsizetype vBegin = -1, vEnd = -1;
        if (i < limit && lower[i] == '=') {
            ++i;
            while (i < limit && isBlank(lower[i]))
                ++i;
            // Quotes are read from text and names from lower; both hold the same byte positions.
            if (i < limit && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i];
                const qsizetype close = text.indexOf(quote, i + 1);
                if (close >= 0 && close < limit) {
                    vBegin = i + 1;
                    vEnd = close;
                    i = close + 1;
                } else {
                    vBegin = i + 1;
                    vEnd = endOfValue(text, vBegin, limit);
                    i = vEnd;
                }
                while (vBegin < vEnd && isBlank(text[vBegin]))
                    ++vBegin;
                while (vEnd > vBegin && isBlank(text[vEnd - 1]))
                    --vEnd;
            } else {
                vBegin = i;
                vEnd = endOfValue(text, i, limit);
                i = vEnd;
            }
        }
        // The first attribute with the wanted name decides. Present without "=", it returns a span
        // that is not found, and later duplicates are never seen. E.g. `<a HREF = " x.htm ">`
        // gives the span of "x.htm".
        if (nameEnd - nameStart == attribute.size()
            && std::equal(attribute.begin(), attribute.end(), lower.begin() + nameStart,
                          [](char a, char t) { return a == asciiLower(t); })) {
            if (vBegin >= 0) {
                span.begin = vBegin;
                span.end = vEnd;
            }
            return span;
        }
    }
    return span;
}

// Only the first such tag in the text is read.
QByteArray attributeValue(const QByteArray &text, const QByteArray &tag, const QByteArray &attribute)
{
    const qsizetype at = findTag(text, tag);
    if (at < 0)
        return {};
    const ValueSpan span = attributeSpan(text, text, at, attribute);
    return span.found() ? text.mid(span.begin, span.size()) : QByteArray();
}

namespace {

// The text of one character reference without its "&" and ";" ("amp", "#38", "#x26"), as
// UTF-8; empty when it is none the program knows.
QByteArray referenceText(const QByteArray &ref)
{
    // E.g. "#x26" parses 26 in base 16 to 0x26 and gives "&". Zero, values above 0x10FFFF and
    // surrogates give empty, as do names other than the five listed, which are compared in lower
    // case.
    if (ref.startsWith('#')) {
        bool ok = false;
        const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
        const uint code = hex ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        const char32_t c = code;
        return QString::fromUcs4(&c, 1).toUtf8();
    }
    static const struct { const char *name; const char *text; } named[] = {
        {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"},
    };
    const QByteArray lower = asciiLower(ref);
    for (const auto &n : named)
        if (lower == n.name)
            return n.text;
    return {};
}

} // namespace

QByteArray addressFromValue(const QByteArray &value)
{
    // Without any "&", the value is returned as it is.
    if (!value.contains('&'))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '&') {
            // A reference is short: its ";" is looked for nearby only.
            const qsizetype near = QByteArrayView(value).sliced(i + 1, std::min<qsizetype>(10, value.size() - i - 1)).indexOf(';');
            // The ";" must lie within 10 bytes after the "&" and not directly after it. Unknown
            // references are copied byte by byte, so "a?x=1&amp;y=2" becomes "a?x=1&y=2" while
            // "&copy;" stays as written.
            const QByteArray text = near > 0 ? referenceText(value.mid(i + 1, near)) : QByteArray();
            if (!text.isEmpty()) {
                out += text;
                i += near + 1;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

QByteArray localFileName(const QByteArray &value)
{
    // With no separator, cut is -1 and the whole value is used. A query, if any, stays in the
    // name, and its "?" becomes "_".
    const qsizetype cut = std::max(value.lastIndexOf('/'), value.lastIndexOf('\\'));
    QByteArray name = value.mid(cut + 1);
    if (name.trimmed().isEmpty())
        return QByteArrayLiteral("temp.tmp");
    // A leading dot would make a hidden file on Unix-like systems.
    if (name.startsWith('.'))
        name[0] = '_';
    for (char &c : name) {
        switch (c) {
        case '\t': case '\n': case '\r': case '"': case '*': case '/': case ':':
        case '<': case '>': case '?': case '\\': case '|':
        // A browser reads these in the page's relative link as fragment, reference, escape.
        case '#': case '&': case '%':
            c = '_';
            break;
        default:
            // Any other control byte also becomes "_". Bytes of 0x80 and up are kept, so UTF-8
            // names survive.
            if (static_cast<unsigned char>(c) < 0x20)
                c = '_';
        }
    }
    // Long query strings make names no file system takes (255 bytes on Linux): keep the head and
    // the extension, cutting only between characters.
    constexpr qsizetype MaxName = 120;
    if (name.size() > MaxName) {
        const qsizetype dot = name.lastIndexOf('.');
        // The extension, dot included, is kept when it is at most 10 bytes, and the cut then backs
        // off from UTF-8 continuation bytes. E.g. a 200-byte name ending ".png" keeps its first
        // 116 bytes plus ".png", 120 in all.
        QByteArray ext = (dot > 0 && name.size() - dot <= 10) ? name.mid(dot) : QByteArray();
        qsizetype keep = MaxName - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name = name.left(keep) + ext;
    }
    return name;
}

QString pageText(const QByteArray &bytes)
{
    return decodeLegacyText(bytes);
}

} // namespace kestrum::html

namespace kestrum::html {

namespace {

// The QString counterpart of addressFromValue's decoding: numeric references, decimal or "#x"
// hexadecimal in any case, and six names compared in any case. Anything unrecognised is copied as
// it is.
QString decodeEntities(const QString &s)
{
    if (!s.contains(QLatin1Char('&')))
        return s;
    static const struct { const char *name; char16_t ch; } named[] = {
        {"nbsp", u' '}, {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''},
    };
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('&')) {
            out.append(s[i]);
            continue;
        }
        // A reference is short: look for its ";" nearby only.
        const qsizetype near = QStringView(s).mid(i + 1, 10).indexOf(QLatin1Char(';'));
        const qsizetype semi = near < 0 ? -1 : i + 1 + near;
        bool done = false;
        // semi > i + 1 rejects an empty "&;".
        if (semi > i + 1 && semi - i <= 10) {
            const QString ref = s.mid(i + 1, semi - i - 1);
            if (ref.startsWith(QLatin1Char('#'))) {
                bool ok = false;
                const uint code = ref.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? ref.mid(2).toUInt(&ok, 16)
                                                                                           : ref.mid(1).toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10FFFF) {
                    out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1));
                    done = true;
                }
            } else {
                for (const auto &n : named) {
                    if (ref.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
                        out.append(QChar(n.ch));
                        done = true;
                        break;
                    }
                }
            }
        }
        // On success, i jumps to the ";" and the loop's increment moves past it.
        if (done)
            i = semi;
        else
            out.append(s[i]);
    }
    return out;
}

} // namespace

// Each complete tag becomes one blank, so words on both sides stay apart. E.g. "<b>Hi</b>there"
// becomes " Hi there" and then "Hi there". Once a search finds no ">", none lies after any later
// "<" either, so the scan stays linear.
QString linkTitle(const QString &htmlText)
{
    QString text;
    text.reserve(htmlText.size());
    bool noMoreGt = false;   // once none is found, none is looked for again
    for (qsizetype i = 0; i < htmlText.size(); ++i) {
        if (htmlText[i] == QLatin1Char('<')) {
            const qsizetype gt = noMoreGt ? -1 : htmlText.indexOf(QLatin1Char('>'), i + 1);
            noMoreGt = gt < 0;
            if (gt < 0)
                continue;   // a "<" with no ">" after it goes alone
            i = gt;
            text.append(QLatin1Char(' '));
            continue;
        }
        text.append(htmlText[i]);
    }
    return decodeEntities(text).simplified();
}

} // namespace kestrum::html

namespace kestrum::html {

namespace {

// The charset= of a <meta> in the head; GB2312 and GBK pages are read as GB18030, which holds
// both and which they often use without saying so.
QByteArray declaredCharset(const QByteArray &head)
{
    const QByteArray lower = asciiLower(head);
    // The first "charset=" anywhere in the given head counts. Quotes and blanks before the name
    // are skipped, and the name ends at the first byte that is not a letter, digit, "-" or "_".
    const qsizetype at = lower.indexOf("charset=");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < lower.size() && (lower[i] == '"' || lower[i] == '\'' || lower[i] == ' '))
        ++i;
    qsizetype end = i;
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || lower[end] == '-' || lower[end] == '_'))
        ++end;
    const QByteArray name = lower.mid(i, end - i);
    if (name == "gb2312" || name == "gbk" || name == "x-gbk")
        return QByteArrayLiteral("GB18030");
    return name;
}

} // namespace

QString documentTitle(const QByteArray &page)
{
    // The title runs from the ">" of "<title" to "</title" or the end of the page, at most 4096
    // bytes. The charset is sought in at least the first 4096 bytes, or up to the title when it
    // lies further. A declared charset that QStringDecoder does not know leaves text null, so
    // pageText decodes instead. The result keeps at most 250 characters.
    const qsizetype open = findTag(page, QByteArrayLiteral("title"));
    const qsizetype gt = open < 0 ? -1 : page.indexOf('>', open);
    if (gt < 0)
        return {};
    const qsizetype close = findEndTag(page, QByteArrayLiteral("title"), gt + 1);
    const QByteArray raw = page.mid(gt + 1, std::min<qsizetype>(close - gt - 1, 4096));
    const QByteArray charset = declaredCharset(page.left(std::max<qsizetype>(open, 4096)));
    QString text;
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            text = decoder.decode(raw);
    }
    if (text.isNull())
        text = pageText(raw);
    return linkTitle(text).left(250);
}

} // namespace kestrum::html
