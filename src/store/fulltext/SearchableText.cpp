#include "store/fulltext/SearchableText.h"

#include "store/DocText.h"

namespace kestrum::SearchableText {

namespace {

constexpr int kFormatText = 0;
constexpr int kFormatHtml = 1;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Tags that sit inside a word ("<b>W</b>ord") leave no gap; every other tag separates.
bool isInlineTag(QStringView name)
{
    static const QLatin1String kInline[] = {
        QLatin1String("a"), QLatin1String("abbr"), QLatin1String("b"), QLatin1String("big"),
        QLatin1String("em"), QLatin1String("font"), QLatin1String("i"), QLatin1String("s"),
        QLatin1String("small"), QLatin1String("span"), QLatin1String("strike"), QLatin1String("strong"),
        QLatin1String("sub"), QLatin1String("sup"), QLatin1String("tt"), QLatin1String("u")};
    for (const QLatin1String tag : kInline)
        if (name.size() == tag.size() && name.compare(tag, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where the tag starting at FROM ("<" position) ends: one past its ">", quotes respected.
qsizetype tagEnd(const QString &html, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            // A quote opens a value only after "=" (an apostrophe in a bare word does not).
            qsizetype j = i - 1;
            while (j > from && html.at(j).isSpace())
                --j;
            if (html.at(j) == u'=')
                quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return html.size();
}

// The character a reference at FROM ("&" position) stands for, and how many characters it
// takes; nothing when it is no reference we know.
bool decodeReference(const QString &html, qsizetype from, QString *out, qsizetype *length)
{
    const qsizetype semicolon = html.indexOf(u';', from + 1);
    if (semicolon < 0 || semicolon - from > 10)
        return false;
    const QStringView name = QStringView(html).mid(from + 1, semicolon - from - 1);
    *length = semicolon - from + 1;
    if (name.startsWith(u'#')) {
        const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
        const QStringView digits = name.mid(hex ? 2 : 1);
        // Plain digits are read by hand (eight at most: no overflow); the locale-aware conversion,
        // kept for anything else, cost more than the rest of the page.
        bool ok = !digits.isEmpty();
        uint code = 0;
        for (const QChar d : digits) {
            const int v = d >= u'0' && d <= u'9' ? d.unicode() - u'0'
                : hex && d >= u'a' && d <= u'f' ? d.unicode() - u'a' + 10
                : hex && d >= u'A' && d <= u'F' ? d.unicode() - u'A' + 10 : -1;
            if (v < 0) {
                code = digits.toUInt(&ok, hex ? 16 : 10);
                break;
            }
            code = code * (hex ? 16 : 10) + uint(v);
        }
        if (!ok || code == 0 || code > 0x10FFFF)
            return false;
        const char32_t c = code;
        *out = QString::fromUcs4(&c, 1);
        return true;
    }
    static const struct { QLatin1String name; char16_t c; } kNamed[] = {
        {QLatin1String("nbsp"), u' '}, {QLatin1String("amp"), u'&'}, {QLatin1String("lt"), u'<'},
        {QLatin1String("gt"), u'>'}, {QLatin1String("quot"), u'"'}, {QLatin1String("apos"), u'\''},
        {QLatin1String("copy"), u'\u00A9'}, {QLatin1String("reg"), u'\u00AE'}, {QLatin1String("middot"), u'\u00B7'},
        {QLatin1String("mdash"), u'\u2014'}, {QLatin1String("ndash"), u'\u2013'}, {QLatin1String("hellip"), u'\u2026'},
        {QLatin1String("ldquo"), u'\u201C'}, {QLatin1String("rdquo"), u'\u201D'}, {QLatin1String("lsquo"), u'\u2018'},
        {QLatin1String("rsquo"), u'\u2019'}};
    for (const auto &entry : kNamed) {
        if (name == entry.name) {
            *out = QChar(entry.c);
            return true;
        }
    }
    return false;
}

// Appends C, making every run of white space one blank and dropping it at the start.
void appendChar(QString &text, QChar c)
{
    if (c.isSpace()) {
        if (!text.isEmpty() && text.back() != u' ')
            text.append(u' ');
    } else {
        text.append(c);
    }
}

} // namespace

bool isTextFormat(int format)
{
    return format == kFormatText || format == kFormatHtml;
}

QString fromHtml(const QString &html)
{
    QString text;
    text.reserve(html.size() / 2);
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == u'&') {
            QString decoded;
            qsizetype length = 0;
            if (decodeReference(html, i, &decoded, &length)) {
                for (QChar d : decoded)
                    appendChar(text, d);
                i += length;
                continue;
            }
            appendChar(text, c);
            ++i;
            continue;
        }
        if (c != u'<' || i + 1 >= n) {
            if (c.isSpace() || c == u'<') {
                appendChar(text, c);
                ++i;
                continue;
            }
            // A run of plain characters goes in at once: one append per character was the
            // greater part of the time this takes.
            qsizetype end = i + 1;
            while (end < n && html.at(end) != u'&' && html.at(end) != u'<' && !html.at(end).isSpace())
                ++end;
            text.append(QStringView(html).sliced(i, end - i));
            i = end;
            continue;
        }
        const QChar next = html.at(i + 1);
        if (QStringView(html).mid(i, 4) == u"<!--") {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            appendChar(text, u' ');
            continue;
        }
        if (!(isAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?')) {
            appendChar(text, c);   // a bare "<" in the text
            ++i;
            continue;
        }
        qsizetype nameStart = i + 1 + (next == u'/' ? 1 : 0);
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && (html.at(nameEnd).isLetterOrNumber()))
            ++nameEnd;
        const QStringView name = QStringView(html).mid(nameStart, nameEnd - nameStart);
        i = tagEnd(html, i);
        if (next != u'/' && (name.compare(u"script", Qt::CaseInsensitive) == 0
                             || name.compare(u"style", Qt::CaseInsensitive) == 0)) {
            // Their content is code, not text: skip to the closing tag.
            const QString closing = QStringLiteral("</") + name.toString();
            const qsizetype close = html.indexOf(closing, i, Qt::CaseInsensitive);
            i = close < 0 ? n : tagEnd(html, close);
        }
        if (!isInlineTag(name))
            appendChar(text, u' ');
    }
    if (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

QString ofDocument(const QByteArray &content, int format)
{
    if (!isTextFormat(format))
        return {};
    const QString decoded = DocText::decode(content, format);
    QString text = format == kFormatHtml ? fromHtml(decoded) : decoded;
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

QString ofResource(const QByteArray &bytes)
{
    QString text = fromHtml(DocText::decode(bytes, kFormatHtml));
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

} // namespace kestrum::SearchableText
