#include "DropPayload.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace kestrum {

namespace {

const QString kHtml = QStringLiteral("text/html");
const QString kMozUrl = QStringLiteral("text/x-moz-url");
const QString kMozUrlPriv = QStringLiteral("text/x-moz-url-priv");
const QString kNetscapeUrl = QStringLiteral("_NETSCAPE_URL");
const QString kUriList = QStringLiteral("text/uri-list");
const QString kPlain = QStringLiteral("text/plain");

// Without a byte-order mark, UTF-16 text of mostly ASCII markup has a zero in every other byte;
// UTF-8 has none at all. A quarter of the sampled pairs is plenty to tell them apart.
QStringConverter::Encoding guessEncoding(const QByteArray &bytes)
{
    const qsizetype sample = std::min<qsizetype>(bytes.size() & ~qsizetype(1), 1024);
    if (sample < 2)
        return QStringConverter::Utf8;
    int evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < sample; i += 2) {
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    const int pairs = int(sample / 2);
    if (oddZeros * 4 >= pairs && oddZeros > evenZeros)
        return QStringConverter::Utf16LE;
    if (evenZeros * 4 >= pairs && evenZeros > oddZeros)
        return QStringConverter::Utf16BE;
    return QStringConverter::Utf8;
}

// Lines ending at CR, LF or CRLF (a drag from another program may use any of them; a CR read
// as part of an address would smuggle a second one in).
QStringList allLines(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        out << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        out << text.mid(start);
    return out;
}

// Non-empty lines, trimmed.
QStringList lines(const QString &text)
{
    QStringList out;
    for (const QString &line : allLines(text)) {
        const QString l = line.trimmed();
        if (!l.isEmpty())
            out << l;
    }
    return out;
}

// Keeps LINK unless the drop has its fill of links already.
void keep(TDropContent &drop, QList<TDroppedLink> &links, TDroppedLink link)
{
    if (links.size() < kMaxDropLinks)
        links.append(std::move(link));
    else
        ++drop.linksLeftOut;
}

// "address\ntitle" pairs (Firefox puts one pair per dragged link).
QList<TDroppedLink> addressTitlePairs(TDropContent &drop, const QString &text)
{
    QList<TDroppedLink> links;
    const QStringList parts = allLines(text);
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString address = parts[i].trimmed();
        if (!address.isEmpty())
            keep(drop, links, {address, i + 1 < parts.size() ? parts[i + 1].trimmed() : QString()});
    }
    return links;
}

QList<TDroppedLink> uriList(TDropContent &drop, const QString &text)
{
    QList<TDroppedLink> links;
    for (const QString &line : lines(text)) {
        if (!line.startsWith(QLatin1Char('#')))
            keep(drop, links, {line, QString()});
    }
    return links;
}

// Plain text counts only when it is one address and nothing else.
QList<TDroppedLink> plainAddress(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QRegularExpression(QStringLiteral("\\s"))) || !t.contains(QLatin1String("://")))
        return {};
    return {{t, QString()}};
}

} // namespace

QStringList dropFormats()
{
    return {kHtml, kMozUrl, kMozUrlPriv, kNetscapeUrl, kUriList, kPlain};
}

QString dropText(const QByteArray &bytes)
{
    QByteArray body = bytes;
    QStringConverter::Encoding encoding;
    if (body.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        body.remove(0, 2);
    } else if (body.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        body.remove(0, 2);
    } else if (body.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringConverter::Utf8;
        body.remove(0, 3);
    } else {
        encoding = guessEncoding(body);
    }
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(body);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    // The UTF-16 decoder passes half a surrogate pair through; what follows wants whole text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

TDropContent decodeDrop(const QHash<QString, QByteArray> &payloads)
{
    TDropContent drop;
    // Only the formats read count: a drag may carry pictures beside its links.
    qsizetype total = 0;
    for (const QString &format : dropFormats()) {
        total += payloads.value(format).size();
        if (total > kMaxDropBytes) {
            drop.tooLarge = true;
            return drop;
        }
    }
    const QString html = dropText(payloads.value(kHtml));
    if (!html.trimmed().isEmpty()) {
        const QString source = lines(dropText(payloads.value(kMozUrlPriv))).value(0);
        drop.fragment = source.isEmpty() ? html : QStringLiteral("SourceURL:%1\r\n%2").arg(source, html);
    }
    // The first format that names an address wins; they all name the same link(s).
    if (payloads.contains(kMozUrl))
        drop.links = addressTitlePairs(drop, dropText(payloads.value(kMozUrl)));
    if (drop.links.isEmpty() && payloads.contains(kNetscapeUrl))
        drop.links = addressTitlePairs(drop, dropText(payloads.value(kNetscapeUrl)));
    if (drop.links.isEmpty() && payloads.contains(kUriList))
        drop.links = uriList(drop, dropText(payloads.value(kUriList)));
    if (drop.links.isEmpty() && drop.fragment.isEmpty() && payloads.contains(kPlain))
        drop.links = plainAddress(dropText(payloads.value(kPlain)));
    return drop;
}

} // namespace kestrum
