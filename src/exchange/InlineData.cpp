#include "exchange/InlineData.h"

#include "core/AsciiCase.h"
#include "core/Helpers.h"
#include "store/Connection.h"
#include "store/IdentifierSource.h"
#include "store/Statement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMimeDatabase>
#include <QUrl>

namespace kestrum {

namespace {

const QString kFolder = QStringLiteral("temp.files");

// Sheets inlined in sheets are taken out this many levels deep; deeper ones stay inline in the
// last sheet taken out. A level written plain is hardly smaller than its parent, so without a
// bound a crafted page would recurse once for every few bytes it holds, copying itself each time.
constexpr int kMaxSheetDepth = 4;

bool takesOut(const QByteArray &type)
{
    return type.startsWith("image/") || type.startsWith("font/") || type == "text/css" || type == "application/font-woff"
        || type == "application/font-woff2" || type == "application/x-font-woff" || type == "application/x-font-ttf"
        || type == "application/x-font-otf" || type == "application/font-sfnt" || type == "application/vnd.ms-fontobject";
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='
        || c == '-' || c == '_';
}

// The bytes of a data: address's payload; false when it does not decode.
bool decodePayload(const QByteArray &payload, bool base64, QByteArray *bytes)
{
    if (!base64) {
        *bytes = QByteArray::fromPercentEncoding(payload);
        return true;
    }
    QByteArray clean;
    clean.reserve(payload.size());
    for (char c : payload) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (!isBase64Char(c))
            return false;
        clean += c;
    }
    const auto result = QByteArray::fromBase64Encoding(clean,
        QByteArray::AbortOnBase64DecodingErrors
            | (clean.contains('-') || clean.contains('_') ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding));
    if (!result)
        return false;
    *bytes = result.decoded;
    return true;
}

QString suffixOf(const QByteArray &type)
{
    static const QMimeDatabase mimes;
    const QMimeType t = mimes.mimeTypeForName(QString::fromLatin1(type));
    const QString suffix = t.isValid() ? t.preferredSuffix() : QString();
    return suffix.isEmpty() ? QStringLiteral("bin") : suffix;
}

// PREFIX is how the content names the resource folder: "temp.files/" from the page, "" from a
// sheet that lies in it. DEPTH counts the sheets CONTENT lies in.
QByteArray extract(const QByteArray &content, int minBytes, const QString &prefix, int depth, QList<TInlinePart> *parts)
{
    const QByteArray lower = asciiLower(content);
    QByteArray out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lower.indexOf("data:", from);
        if (at < 0)
            break;
        from = at + 5;
        // Only where an address starts: after a quote, a bracket, "=" or a blank.
        const char before = at > 0 ? content.at(at - 1) : ' ';
        if (before != '"' && before != '\'' && before != '(' && before != '=' && before != ' ' && before != '\n' && before != '\t'
            && before != '\r')
            continue;
        const qsizetype comma = content.indexOf(',', at + 5);
        if (comma < 0)
            break;
        const QByteArray head = content.mid(at + 5, comma - at - 5);
        if (head.size() > 200 || head.contains('"') || head.contains('\'') || head.contains(')') || head.contains('>'))
            continue;
        const QList<QByteArray> fields = head.split(';');
        const QByteArray type = asciiLower(fields.first().trimmed());
        if (!takesOut(type))
            continue;
        bool base64 = false;
        for (qsizetype i = 1; i < fields.size(); ++i)
            base64 = base64 || asciiLower(fields.at(i).trimmed()) == "base64";
        // The address ends where its quote closes, or at a bracket, a blank or the tag's end.
        qsizetype end = comma + 1;
        if (before == '"' || before == '\'') {
            end = content.indexOf(before, comma + 1);
            if (end < 0)
                break;
        } else {
            while (end < content.size()) {
                const char c = content.at(end);
                if (c == ')' || c == '"' || c == '\'' || c == '>' || c == ' ' || c == '\n' || c == '\r' || c == '\t')
                    break;
                ++end;
            }
        }
        QByteArray bytes;
        if (!decodePayload(content.mid(comma + 1, end - comma - 1), base64, &bytes) || bytes.size() <= minBytes) {
            from = end;
            continue;
        }
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
        const QString fileName = QStringLiteral("inline-%1.%2").arg(QString::fromLatin1(digest.left(16)), suffixOf(type));
        const QString localName = kFolder + QLatin1Char('\\') + fileName;
        bool known = false;
        for (const TInlinePart &p : std::as_const(*parts))
            known = known || p.localName == localName;
        if (!known) {
            // A sheet's own pictures and fonts lie beside it.
            if (type == "text/css" && depth < kMaxSheetDepth)
                bytes = extract(bytes, minBytes, QString(), depth + 1, parts);
            parts->append({localName,
                QStringLiteral("data:%1;sha1,%2").arg(QString::fromLatin1(type), QString::fromLatin1(digest)), type, bytes});
        }
        out += content.mid(copied, at - copied);
        out += (prefix + fileName).toUtf8();
        copied = end;
        from = end;
    }
    if (copied == 0)
        return content;
    out += content.mid(copied);
    return out;
}

} // namespace

QByteArray extractInlineData(const QByteArray &content, int minBytes, QList<TInlinePart> *parts)
{
    return extract(content, minBytes, kFolder + QLatin1Char('/'), 0, parts);
}

void storeInlineParts(Connection &connection, IIdentifierSource &ids, int docId, const QList<TInlinePart> &parts)
{
    for (const TInlinePart &part : parts) {
        int resId = 0;
        Statement find(connection, QStringLiteral("SELECT FResID, FRes FROM TRes WHERE FFrom=?1"));
        find.bind(1, part.from);
        while (resId == 0 && find.step())
            if (find.blobValue(1) == part.bytes)
                resId = find.intValue(0);
        if (resId == 0) {
            resId = ids.nextResourceId();
            Statement add(connection,
                QStringLiteral(
                    "INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) VALUES (?1, 1, ?2, ?3, 0, ?4)"));
            add.bindAll(resId, part.from, toOleDate(QDateTime::currentDateTime()), part.bytes);
            add.exec();
        }
        Statement dep(connection, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
        dep.bindAll(docId, resId, part.localName);
        dep.exec();
    }
}

} // namespace kestrum
