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

// Non-empty lines, without their CR.
QStringList lines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (!l.isEmpty())
            out << l;
    }
    return out;
}

// "address\ntitle" pairs (Firefox puts one pair per dragged link).
QList<TDroppedLink> addressTitlePairs(const QString &text)
{
    QList<TDroppedLink> links;
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString address = parts[i].trimmed();
        if (!address.isEmpty())
            links.append({address, i + 1 < parts.size() ? parts[i + 1].trimmed() : QString()});
    }
    return links;
}

QList<TDroppedLink> uriList(const QString &text)
{
    QList<TDroppedLink> links;
    for (const QString &line : lines(text)) {
        if (!line.startsWith(QLatin1Char('#')))
            links.append({line, QString()});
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
    return text;
}

TDropContent decodeDrop(const QHash<QString, QByteArray> &payloads)
{
    TDropContent drop;
    for (auto it = payloads.begin(); it != payloads.end(); ++it) {
        if (it.value().size() > kMaxDropBytes) {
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
        drop.links = addressTitlePairs(dropText(payloads.value(kMozUrl)));
    if (drop.links.isEmpty() && payloads.contains(kNetscapeUrl))
        drop.links = addressTitlePairs(dropText(payloads.value(kNetscapeUrl)));
    if (drop.links.isEmpty() && payloads.contains(kUriList))
        drop.links = uriList(dropText(payloads.value(kUriList)));
    if (drop.links.isEmpty() && drop.fragment.isEmpty() && payloads.contains(kPlain))
        drop.links = plainAddress(dropText(payloads.value(kPlain)));
    return drop;
}

} // namespace kestrum
