/*
 * Turns stored text or HTML bytes into editable text and back while keeping the bytes' character
 * set. detectCharset decides the set from a byte order mark, then a meta declaration in the first
 * 4096 bytes of HTML, then a UTF-8 validity test, else GB18030; decode reads with that set and
 * drops the mark. encode goes the other way, preferring the set the edited HTML now declares, and
 * falls back to UTF-8 only when a character would not survive, rewriting or adding the
 * declaration. saveText applies encode to a TDoc row, and declareSentCharset stamps fetched pages
 * so that later detection reads them in the set the server sent.
 */
#include "DocText.h"

#include "core/Error.h"
#include "core/TextCodec.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kestrum::DocText {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");
constexpr int kFormatHtml = 1;
// Browsers read only the start of a page for its declaration; so do we.
constexpr int kDeclarationWindow = 4096;

const QRegularExpression &metaCharset()
{
    // The lazy [^>]*? lets one pattern catch both <meta charset=x> and the http-equiv form
    // content="text/html; charset=x"; the captured name is limited to letters, digits and _ . : -.
    static const QRegularExpression re(
        QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Pages labelled GB2312 or GBK are in practice GBK, which GB18030 decodes and writes alike.
QByteArray canonicalName(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    // Names are compared lowercased, so "GB2312" becomes "GB18030"; any name not listed comes back
    // with its own case.
    if (lower == "gb2312" || lower == "gbk" || lower == "x-gbk" || lower == "cp936" || lower == "gb_2312-80")
        return "GB18030";
    if (lower == "utf8" || lower == "utf-8")
        return "UTF-8";
    return name;
}

QByteArray declaredIn(const QString &head)
{
    const QRegularExpressionMatch m = metaCharset().match(head);
    if (!m.hasMatch())
        return {};
    const QByteArray name = canonicalName(m.captured(1).toLatin1());
    // A name Qt cannot decode gives an empty result, so callers fall through to their next rule.
    return QStringDecoder(name.constData()).isValid() ? name : QByteArray();
}

QByteArray bomOf(const QByteArray &content)
{
    for (const QByteArray &bom : {kUtf8Bom, kUtf16LeBom, kUtf16BeBom})
        if (content.startsWith(bom))
            return bom;
    return {};
}

QByteArray charsetOfBom(const QByteArray &bom)
{
    if (bom == kUtf8Bom)
        return "UTF-8";
    if (bom == kUtf16LeBom)
        return "UTF-16LE";
    return "UTF-16BE";
}

// TEXT in CHARSET, or nothing when some character does not survive the trip.
std::optional<QByteArray> encodeExactly(const QString &text, const QByteArray &charset)
{
    QStringEncoder encoder(charset.constData());
    if (!encoder.isValid())
        return std::nullopt;
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    QStringDecoder decoder(charset.constData());
    // The encoder may substitute a character without flagging it; decoding the bytes back and
    // comparing with the input catches that.
    if (decoder.decode(bytes) != text || decoder.hasError())
        return std::nullopt;
    return bytes;
}

QString declareUtf8(const QString &text)
{
    const int window = int(qMin<qsizetype>(text.size(), kDeclarationWindow));
    const QRegularExpressionMatch m = metaCharset().match(text.left(window));
    QString out = text;
    if (m.hasMatch())
        return out.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("utf-8"));
    static const QRegularExpression head(QStringLiteral("<head\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch h = head.match(text.left(window));
    // Without a <head> in the window, the declaration goes at the very start of the text.
    const int at = h.hasMatch() ? int(h.capturedEnd()) : 0;
    return out.insert(at, QStringLiteral("<meta charset=\"utf-8\">"));
}

} // namespace

QByteArray detectCharset(const QByteArray &content, int format)
{
    const QByteArray bom = bomOf(content);
    if (!bom.isEmpty())
        return charsetOfBom(bom);
    if (format == kFormatHtml) {
        // fromLatin1 maps each byte to one character, so the ASCII declaration can be matched
        // whatever the page's real encoding is.
        const QByteArray declared = declaredIn(QString::fromLatin1(content.left(kDeclarationWindow)));
        if (!declared.isEmpty())
            return declared;
    }
    return isValidUtf8(content) ? QByteArray("UTF-8") : QByteArray("GB18030");
}

QByteArray declareSentCharset(const QByteArray &page, const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // split always returns at least one part, so first() is defined even for an empty header.
    const QByteArray media = parts.first().trimmed().toLower();
    if (media != "text/html" && media != "application/xhtml+xml")
        return page;
    QByteArray sent;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed();
        // The size test needs at least one character after "charset="; quotes are removed, so
        // charset="GBK" gives GB18030.
        if (p.size() > 8 && p.left(8).toLower() == "charset=")
            sent = canonicalName(p.mid(8).trimmed().replace('"', "").replace('\'', ""));
    }
    // A byte order mark already decides the set, so such a page is left as it is.
    if (sent.isEmpty() || !QStringDecoder(sent.constData()).isValid() || !bomOf(page).isEmpty())
        return page;
    const QString head = QString::fromLatin1(page.left(kDeclarationWindow));
    // Nothing is added when the page declares a set itself or when detection would already pick
    // the sent set.
    if (metaCharset().match(head).hasMatch() || sent.compare(detectCharset(page, kFormatHtml), Qt::CaseInsensitive) == 0)
        return page;
    // After <head>, else after <html>, else after the doctype: never before it, which would
    // throw the page into quirks mode.
    qsizetype at = 0;
    // The patterns are tried in turn and the first that matches decides; because of the Latin-1
    // mapping, a match's end is also a byte offset into PAGE.
    for (const char *pattern : {"<head\\b[^>]*>", "<html\\b[^>]*>", "<!doctype\\b[^>]*>"}) {
        const QRegularExpression re(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(head);
        if (m.hasMatch()) {
            at = m.capturedEnd();
            break;
        }
    }
    QByteArray out = page;
    return out.insert(at, "<meta charset=\"" + sent + "\">");
}

QString decode(const QByteArray &content, int format)
{
    const QByteArray bom = bomOf(content);
    QStringDecoder decoder(detectCharset(content, format).constData());
    // The set is detected on the whole content, mark included, but the mark's bytes are skipped
    // before decoding.
    return decoder.decode(content.mid(bom.size()));
}

QByteArray encode(const QString &text, const QByteArray &original, int format)
{
    const QByteArray bom = bomOf(original);
    // The choice goes: the original's mark, then the declaration in the edited HTML, then
    // detection on the original bytes.
    QByteArray charset = bom.isEmpty() ? QByteArray() : charsetOfBom(bom);
    if (charset.isEmpty() && format == kFormatHtml)
        charset = declaredIn(text.left(kDeclarationWindow));
    if (charset.isEmpty())
        charset = detectCharset(original, format);
    // The original mark is put back in front, so a UTF-16LE page with its mark keeps both.
    if (const auto bytes = encodeExactly(text, charset))
        return bom + *bytes;
    // Some character does not fit the page's set: the page becomes UTF-8 and says so.
    if (!bom.isEmpty())
        return kUtf8Bom + text.toUtf8();
    // With no mark, the UTF-8 fallback for HTML carries a declaration saying so, so later
    // detection reads it as UTF-8.
    return (format == kFormatHtml ? declareUtf8(text) : text).toUtf8();
}

bool saveText(Connection &connection, int docId, const QString &text)
{
    // The read and the write happen under one transaction; the early return and the throws leave
    // before commit.
    Transaction tx(connection);
    Statement st(connection, QStringLiteral("SELECT FFormat, FContent FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    if (!st.step())
        throw Error(QStringLiteral("No document %1 in this cabinet.").arg(docId));
    const int format = st.intValue(0);
    if (format != 0 && format != kFormatHtml)
        throw Error(QStringLiteral("Document %1 cannot be edited as text.").arg(docId));
    const QByteArray stored = st.blobValue(1);
    const QByteArray bytes = encode(text, stored, format);
    // Equal bytes mean the edit changed nothing the stored form can show, so no row is written.
    if (bytes == stored)
        return false;
    Statement up(connection, QStringLiteral("UPDATE TDoc SET FContent=?1 WHERE FDocID=?2"));
    up.bindAll(bytes, docId);
    up.exec();
    tx.commit();
    return true;
}

} // namespace kestrum::DocText
