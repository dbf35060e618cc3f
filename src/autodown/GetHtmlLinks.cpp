/*
 * Walks a directory page's anchors in order, pairing each resolved address with a title from the
 * anchor's inner text; base tags are read as the walk passes them.
 */
#include "GetHtmlLinks.h"

#include "capture/parser/HtmlText.h"
#include "capture/parser/UrlCombine.h"

namespace kestrum {

using namespace kestrum::html;

TGetHtmlLinks::TGetHtmlLinks(const QByteArray &html, const QString &pageUrl)
{
    const QByteArray page = pageUrl.trimmed().toUtf8();
    // Tags are searched in the lower-cased copy, while attribute values and titles are cut from
    // the original bytes at the same offsets.
    const QByteArray lower = asciiLower(html);
    static const QByteArray a = QByteArrayLiteral("a");
    static const QByteArray closeA = QByteArrayLiteral("/a");
    static const QByteArray base = QByteArrayLiteral("base");
    // With no base tag, links resolve against the page's own address.
    QByteArray baseUrl = page;

    qsizetype pos = 0;
    qsizetype nextBase = findTag(lower, base, 0);
    for (;;) {
        const qsizetype open = findTag(lower, a, pos);
        if (open < 0)
            break;
        // A base tag between the last link and this one changes the base from here on.
        for (; nextBase >= 0 && nextBase < open; nextBase = findTag(lower, base, nextBase + 1)) {
            const ValueSpan href = attributeSpan(html, lower, nextBase, QByteArrayLiteral("href"));
            if (href.found() && href.size() > 0)
                baseUrl = combineUrl(page, html.mid(href.begin, href.size()));
        }
        const qsizetype close = findTag(lower, closeA, open);
        if (close < 0)
            break;   // an anchor that never closes ends the list
        // The next search starts after this anchor's closing tag, so an anchor nested before it is
        // not read separately.
        pos = close + 1;

        const ValueSpan href = attributeSpan(html, lower, open, QByteArrayLiteral("href"));
        const QByteArray address = href.found() ? html.mid(href.begin, href.size()) : QByteArray();
        // Anchors with no href, an empty one, or a mailto address yield no entry.
        if (address.isEmpty() || asciiLower(address.left(6)) == "mailto")
            continue;
        const qsizetype gt = lower.indexOf('>', open);
        // The title is the text between the end of the opening tag and the closing tag; with no
        // '>' before the closing tag it is empty.
        const QByteArray inner = (gt >= 0 && gt < close) ? html.mid(gt + 1, close - gt - 1) : QByteArray();
        m_addresses.append(QString::fromUtf8(combineUrl(baseUrl, addressFromValue(address))));
        m_titles.append(linkTitle(pageText(inner)));
    }
}

} // namespace kestrum
