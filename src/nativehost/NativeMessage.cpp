/*
 * Reads and writes native messaging frames and turns a frame's JSON into a TRequest. readFrame
 * reads the 4-byte length and then the body, and frame builds the same layout for an answer.
 * parseRequest checks each address with isAcceptedAddress and tidies each title with cleanTitle.
 * The request it returns carries either links or an error text.
 */
#include "NativeMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <cstring>

namespace kestrum::nativehost {

FrameStatus readFrame(std::FILE *in, QByteArray *body)
{
    char prefix[4];
    const size_t got = std::fread(prefix, 1, sizeof prefix, in);
    // No bytes at all means the input ended cleanly between frames; one to three bytes is a broken
    // prefix.
    if (got == 0)
        return FrameStatus::End;
    if (got < sizeof prefix)
        return FrameStatus::Truncated;
    quint32 length = 0;
    std::memcpy(&length, prefix, sizeof length);   // native byte order, as the browsers write it
    // Checked before resize, so the body buffer is never sized beyond kMaxMessageBytes.
    if (length > kMaxMessageBytes)
        return FrameStatus::TooLarge;
    body->resize(length);
    // A zero-length frame counts as Ok with an empty body, which parseRequest then answers with
    // "not a JSON object".
    if (length && std::fread(body->data(), 1, length, in) != length)
        return FrameStatus::Truncated;
    return FrameStatus::Ok;
}

QByteArray frame(const QJsonObject &message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The length counts bytes of compact UTF-8 JSON, not characters.
    const quint32 length = static_cast<quint32>(json.size());
    QByteArray out(sizeof length, '\0');
    std::memcpy(out.data(), &length, sizeof length);
    return out + json;
}

bool isAcceptedAddress(const QString &address, QString *why)
{
    // WHY may be null; the reason is written only when the caller asked for it.
    const auto refuse = [why](const char *text) {
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    if (address.isEmpty())
        return refuse("no address");
    if (address.size() > kMaxAddressChars)
        return refuse("address too long");
    for (const QChar c : address) {
        // Any whitespace, non-breaking spaces included, or any control character refuses the whole
        // address rather than being trimmed.
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return refuse("address holds blanks or control characters");
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse("only http and https addresses are taken");
    // A URL such as "http:foo" is valid for QUrl but has no host, so it is refused here.
    if (url.host().isEmpty())
        return refuse("address without a host");
    return true;
}

QString cleanTitle(const QString &title)
{
    QString text = title;
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    // "  A\tB\n\nC " becomes "A B C" and is then cut to its first kMaxTitleChars characters.
    return text.simplified().left(kMaxTitleChars);
}

TRequest parseRequest(const QByteArray &body)
{
    TRequest request;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        request.error = QStringLiteral("not a JSON object");
        return request;
    }
    const QJsonObject message = doc.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    // A missing url or title reads as an empty string; trimming the url keeps surrounding blanks
    // from failing the blank check.
    const auto linkOf = [](const QJsonValue &v) {
        const QJsonObject o = v.toObject();
        return TLink{o.value(QStringLiteral("url")).toString().trimmed(), cleanTitle(o.value(QStringLiteral("title")).toString())};
    };
    // A single link fails the whole request, carrying the address's own reason.
    if (type == QLatin1String("link")) {
        const TLink link = linkOf(message);
        if (!isAcceptedAddress(link.url, &request.error))
            return request;
        request.links.append(link);
    } else if (type == QLatin1String("links")) {
        const QJsonArray links = message.value(QStringLiteral("links")).toArray();
        // The limit counts entries before filtering, so 1001 entries are refused even if most
        // would be skipped.
        if (links.size() > kMaxLinks) {
            request.error = QStringLiteral("more than %1 links").arg(kMaxLinks);
            return request;
        }
        for (const QJsonValue &v : links) {
            const TLink link = linkOf(v);
            if (isAcceptedAddress(link.url))
                request.links.append(link);
            else
                ++request.skipped;
        }
        if (request.links.isEmpty())
            request.error = QStringLiteral("no http or https link in the selection");
    } else {
        request.error = QStringLiteral("unknown request");
    }
    return request;
}

} // namespace kestrum::nativehost
