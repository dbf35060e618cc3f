#include "ResolveLink.h"

#include "capture/parser/HtmlText.h"
#include "capture/parser/UrlCombine.h"

namespace kestrum {

using namespace kestrum::html;

namespace {

const Qt::CaseSensitivity CI = Qt::CaseInsensitive;

// The value of one attribute of the tag text "<name ...>", read as the parser reads it.
QString attribute(const QString &tagText, const char *tag, const char *name)
{
    const QByteArray bytes = tagText.toUtf8();
    return QString::fromUtf8(attributeValue(bytes, QByteArray(tag), QByteArray(name)));
}

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The next "<a" that starts an anchor (followed by white space), at or after `from`.
qsizetype nextAnchor(const QString &text, qsizetype from)
{
    for (qsizetype at = from; (at = text.indexOf(QLatin1String("<a"), at, CI)) >= 0; ++at) {
        if (at + 2 < text.size() && isSpace(text[at + 2]))
            return at;
    }
    return -1;
}

qsizetype closingAnchor(const QString &text, qsizetype from)
{
    for (qsizetype at = from; (at = text.indexOf(QLatin1String("</a"), at, CI)) >= 0; ++at) {
        if (at + 3 < text.size() && (text[at + 3] == QLatin1Char('>') || isSpace(text[at + 3])))
            return at;
    }
    return -1;
}

} // namespace

TResolveLink::TResolveLink(const QString &fragment)
{
    QString text = fragment;

    const qsizetype source = text.indexOf(QLatin1String("sourceurl:"), 0, CI);
    if (source >= 0) {
        text = text.mid(source + 10);
        qsizetype eol = 0;
        while (eol < text.size() && text[eol] != QLatin1Char('\r') && text[eol] != QLatin1Char('\n'))
            ++eol;
        m_sourceUrl = text.left(eol).trimmed();
    }

    // The base tag usually sits in the header part, before the fragment; read it wherever it is.
    const qsizetype base = text.indexOf(QLatin1String("<base"), 0, CI);
    if (base >= 0) {
        const qsizetype gt = text.indexOf(QLatin1Char('>'), base);
        const QString tag = gt >= 0 ? text.mid(base, gt + 1 - base) : text.mid(base);
        const QString href = attribute(tag, "base", "href");
        if (!href.isEmpty()) {
            m_baseUrl = combineUrl(m_sourceUrl, href);   // a relative base is relative to the page
            m_baseFound = true;
        }
    }

    const qsizetype start = text.indexOf(QLatin1String("<!--startfragment-->"), 0, CI);
    if (start >= 0)
        text = text.mid(start + 20);
    const qsizetype end = text.indexOf(QLatin1String("<!--endfragment-->"), 0, CI);
    if (end >= 0)
        text.truncate(end);

    // An anchor runs to its closing tag or to the next anchor, whichever comes first, as a
    // browser reads it: an unclosed one never takes the rest of the text. Each search goes on from
    // where the last one stopped, so the whole text is read a bounded number of times.
    qsizetype close = closingAnchor(text, 0);
    for (qsizetype at = nextAnchor(text, 0); at >= 0;) {
        const qsizetype next = nextAnchor(text, at + 2);
        if (close >= 0 && close < at)
            close = closingAnchor(text, at);
        qsizetype end = close >= 0 ? close : text.size();
        if (next >= 0 && next < end)
            end = next;
        const QStringView item = QStringView(text).mid(at, end - at);
        const qsizetype gt = item.indexOf(QLatin1Char('>'));
        const QString href = attribute(item.left(gt >= 0 ? gt + 1 : item.size()).toString(), "a", "href");
        add(gt >= 0 ? linkTitle(item.mid(gt + 1).toString()) : QString(), href);
        at = next;
    }
    // Likewise an area tag without its ">" ends where the next one starts.
    qsizetype gt = text.indexOf(QLatin1Char('>'));
    for (qsizetype at = text.indexOf(QLatin1String("<area"), 0, CI); at >= 0;) {
        const qsizetype next = text.indexOf(QLatin1String("<area"), at + 5, CI);
        if (gt >= 0 && gt < at)
            gt = text.indexOf(QLatin1Char('>'), at);
        qsizetype end = gt >= 0 ? gt + 1 : text.size();
        if (next >= 0 && next < end)
            end = next;
        const QString item = text.mid(at, end - at);
        add(linkTitle(attribute(item, "area", "alt")), attribute(item, "area", "href"));
        at = next;
    }
}

void TResolveLink::add(const QString &title, const QString &href)
{
    // Anchors without an address (named anchors) are not links.
    if (href.trimmed().isEmpty())
        return;
    // A title is for reading in a list: a whole page of text is cut to its beginning.
    constexpr qsizetype kMaxTitle = 1000;
    m_titles.append(title.left(kMaxTitle));
    m_addresses.append(combineUrl(m_baseFound ? m_baseUrl : m_sourceUrl, href));
}

} // namespace kestrum
