/*
 * Turns an MHT archive, a MIME message holding a page and the files it uses, into a page with
 * local resources, and stores that page as a new HTML document. parse splits the header, flattens
 * nested multipart bodies into a list of decoded parts and picks the root part. toWebPage gives
 * every other part a distinct file name and rewrites the addresses in HTML and CSS to point at
 * those names. ConvertMhtToWebPage reads an MHT document from TDoc, runs parse and then toWebPage,
 * and writes the new document, its resources and their links inside one transaction.
 */
#include "exchange/MhtArchive.h"

#include "core/AsciiCase.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "store/Connection.h"
#include "store/IdentifierSource.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QDateTime>
#include <QHash>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace kestrum::mht {

namespace {

// Nested multipart bodies deeper than this are not opened.
constexpr int kMaxDepth = 8;

// One header block. When a field name repeats, only its first value is kept (see flush in
// splitMessage); value() returns an empty array for an absent field.
struct Headers
{
    QHash<QByteArray, QByteArray> fields; // lower-cased names, unfolded values
    QByteArray value(const char *name) const { return fields.value(QByteArray(name)); }
};

// Splits BYTES at the blank line ending the header; HEADERS gets the fields, BODY what follows.
void splitMessage(const QByteArray &bytes, Headers *headers, QByteArray *body)
{
    // The loop looks for "\n\n" or "\n\r\n". For "A: b\r\n\r\nx", the newline at index 5 is
    // followed by "\r\n", so end is 5 and bodyAt is 8. END stays -1 when no blank line exists;
    // then everything is header and BODY is empty.
    qsizetype end = -1, bodyAt = bytes.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '\n')
            continue;
        const qsizetype next = i + 1;
        if (next < bytes.size() && bytes.at(next) == '\n') {
            end = i;
            bodyAt = next + 1;
            break;
        }
        if (next + 1 < bytes.size() && bytes.at(next) == '\r' && bytes.at(next + 1) == '\n') {
            end = i;
            bodyAt = next + 2;
            break;
        }
    }
    // The loop only looks after a newline, so it cannot see a blank line at the very start. That
    // case means no header at all, and it overrides whatever the loop found.
    if (bytes.startsWith("\r\n") || bytes.startsWith("\n")) {
        end = 0;
        bodyAt = bytes.startsWith("\r\n") ? 2 : 1;
    }
    const QByteArray head = end < 0 ? bytes : bytes.left(end);
    *body = end < 0 ? QByteArray() : bytes.mid(bodyAt);
    QByteArray name, value;
    // Saves the field gathered so far under its lower-cased name, skipping names already present
    // so the first occurrence wins.
    auto flush = [&] {
        if (!name.isEmpty() && !headers->fields.contains(name))
            headers->fields.insert(name, value.trimmed());
        name.clear();
        value.clear();
    };
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A line that starts with a blank or a tab continues the previous field; it is joined with
        // a single space.
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            value += ' ' + line.trimmed();
            continue;
        }
        flush();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with a colon first, has no name and is dropped.
        if (colon <= 0)
            continue;
        name = asciiLower(line.left(colon).trimmed());
        value = line.mid(colon + 1);
    }
    flush();
}

// A parameter of a header value ("boundary", "charset", "start"), quotes taken off.
QByteArray parameter(const QByteArray &value, const char *key)
{
    const QByteArray lower = asciiLower(value);
    const QByteArray wanted = QByteArray(key) + '=';
    qsizetype at = 0;
    // A match counts only where the key starts a parameter, at the start or after ';' or a blank,
    // so "start=" inside "restart=" is skipped. Positions found in the lower-cased copy are
    // applied to VALUE, so the result keeps its case.
    while ((at = lower.indexOf(wanted, at)) >= 0) {
        if (at > 0 && lower.at(at - 1) != ';' && lower.at(at - 1) != ' ' && lower.at(at - 1) != '\t') {
            at += wanted.size();
            continue;
        }
        qsizetype start = at + wanted.size();
        // A quoted value runs to the next quote, or to the end when the quote is never closed.
        // Quoted values are not trimmed; bare values end at ';' and are trimmed.
        if (start < value.size() && value.at(start) == '"') {
            const qsizetype close = value.indexOf('"', start + 1);
            return value.mid(start + 1, close < 0 ? -1 : close - start - 1);
        }
        qsizetype end = value.indexOf(';', start);
        return value.mid(start, end < 0 ? -1 : end - start).trimmed();
    }
    return {};
}

QByteArray mediaType(const QByteArray &contentType)
{
    const qsizetype semi = contentType.indexOf(';');
    return asciiLower((semi < 0 ? contentType : contentType.left(semi)).trimmed());
}

QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // An '=' before a line end is a soft break and disappears. An '=' followed by two hex digits
    // becomes one byte: "=3D" gives 3*16+13 = 61, which is '='. Any other '=' is copied as it is.
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < in.size() && in.at(i + 1) == '\n') { // soft line break
            i += 1;
            continue;
        }
        if (i + 2 < in.size() && in.at(i + 1) == '\r' && in.at(i + 2) == '\n') {
            i += 2;
            continue;
        }
        const int high = i + 1 < in.size() ? hex(in.at(i + 1)) : -1;
        const int low = i + 2 < in.size() ? hex(in.at(i + 2)) : -1;
        if (high < 0 || low < 0) {
            out += c;
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// Encodings other than base64 and quoted-printable, or no encoding at all, leave the body
// unchanged.
QByteArray decodeBody(const QByteArray &body, const QByteArray &encoding)
{
    const QByteArray e = asciiLower(encoding.trimmed());
    if (e == "base64")
        return QByteArray::fromBase64(body);
    if (e == "quoted-printable")
        return decodeQuotedPrintable(body);
    return body;
}

QString decodeWords(const QByteArray &text)
{
    // =?charset?B|Q?...?= as mail programs write a subject; UTF-8 and Latin-1 are all browsers use.
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
    // Text outside encoded words is read as Latin-1. A word's bytes are read as UTF-8 only when
    // its charset is utf-8, and as Latin-1 otherwise. In the Q form, underscores become spaces
    // before the =XX decoding.
    const QString latin = QString::fromLatin1(text);
    QString out;
    qsizetype copied = 0;
    for (auto it = word.globalMatch(latin); it.hasNext();) {
        const auto m = it.next();
        out += latin.mid(copied, m.capturedStart() - copied);
        const QByteArray payload = m.captured(3).toLatin1();
        QByteArray bytes;
        if (m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0)
            bytes = QByteArray::fromBase64(payload);
        else
            bytes = decodeQuotedPrintable(QByteArray(payload).replace('_', ' '));
        out += m.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ? QString::fromUtf8(bytes)
                                                                                       : QString::fromLatin1(bytes);
        copied = m.capturedEnd();
    }
    out += latin.mid(copied);
    return out;
}

QString angleless(const QByteArray &id)
{
    QByteArray v = id.trimmed();
    if (v.startsWith('<') && v.endsWith('>'))
        v = v.mid(1, v.size() - 2);
    return QString::fromUtf8(v);
}

// Each part runs from the line after a delimiter to the newline before the next one, and a CR
// before that newline is dropped. Nested multiparts are flattened into PARTS in order; below
// kMaxDepth levels they are skipped whole. Without a closing delimiter, the last part runs to the
// end of BODY.
void readMultipart(const QByteArray &body, const QByteArray &boundary, int depth, QList<Part> *parts)
{
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        qsizetype start = at + delimiter.size();
        // "--" right after the delimiter marks the closing delimiter, so no more parts follow.
        if (body.mid(start, 2) == "--")
            break; // the closing delimiter
        const qsizetype lineEnd = body.indexOf('\n', start);
        if (lineEnd < 0)
            break;
        start = lineEnd + 1;
        qsizetype next = body.indexOf("\n" + delimiter, start);
        qsizetype end = next < 0 ? body.size() : next;
        if (end > start && body.at(end - 1) == '\r')
            --end;
        Headers headers;
        QByteArray content;
        splitMessage(body.mid(start, end - start), &headers, &content);
        const QByteArray contentType = headers.value("content-type");
        const QByteArray type = mediaType(contentType);
        if (type.startsWith("multipart/")) {
            if (depth < kMaxDepth)
                readMultipart(content, parameter(contentType, "boundary"), depth + 1, parts);
        } else {
            Part part;
            // A part without a Content-Type is treated as text/plain.
            part.type = type.isEmpty() ? QByteArray("text/plain") : type;
            part.charset = parameter(contentType, "charset");
            part.location = QString::fromUtf8(headers.value("content-location")).trimmed();
            part.contentId = angleless(headers.value("content-id"));
            part.bytes = decodeBody(content, headers.value("content-transfer-encoding"));
            parts->append(part);
        }
        // next points at the newline before the delimiter, so next + 1 lands on the delimiter
        // itself.
        at = next < 0 ? -1 : next + 1;
    }
}

QString withoutFragment(const QString &address)
{
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    return hash < 0 ? address : address.left(hash);
}

// A file name for a part: the last segment of its address made safe, or "partN" with the
// extension its type has.
QString fileNameFor(const Part &part, int index)
{
    // Characters other than ASCII letters, digits, '.', '-' and '_' become '_'. For example, a
    // location ending in "logo (1).png" gives "logo__1_.png". Leading dots are stripped. Long
    // names keep their last 60 characters so the extension survives. A name without a dot gets its
    // type's preferred suffix, and an empty name becomes "part" plus the index.
    static const QMimeDatabase mimes;
    QString name = QUrl(part.location).fileName();
    QString safe;
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
                && c.unicode() < 128
            ? c
            : QLatin1Char('_');
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    if (safe.size() > 60)
        safe = safe.right(60);
    const QMimeType t = mimes.mimeTypeForName(QString::fromLatin1(part.type));
    const QString suffix = t.isValid() ? t.preferredSuffix() : QString();
    if (safe.isEmpty())
        safe = QStringLiteral("part%1").arg(index);
    if (!suffix.isEmpty() && !safe.contains(QLatin1Char('.')))
        safe += QLatin1Char('.') + suffix;
    return safe;
}

QString decodeEntities(QString v)
{
    // Attribute values may write '&' as "&amp;" or "&#38;". Addresses are matched with the plain
    // character, so only these two forms are decoded.
    v.replace(QLatin1String("&amp;"), QLatin1String("&"));
    v.replace(QLatin1String("&#38;"), QLatin1String("&"));
    return v;
}

} // namespace

Archive parse(const QByteArray &bytes)
{
    Headers headers;
    QByteArray body;
    splitMessage(bytes, &headers, &body);
    Archive archive;
    archive.subject = decodeWords(headers.value("subject"));
    const QByteArray contentType = headers.value("content-type");
    const QByteArray type = mediaType(contentType);
    if (type.startsWith("multipart/")) {
        const QByteArray boundary = parameter(contentType, "boundary");
        // A multipart body cannot be split without a boundary, so this is an error rather than an
        // empty archive.
        if (boundary.isEmpty())
            throw Error(QStringLiteral("The MHT archive names no boundary between its parts."));
        readMultipart(body, boundary, 0, &archive.parts);
    } else if (!type.isEmpty()) {
        Part part;
        part.type = type;
        part.charset = parameter(contentType, "charset");
        part.location = QString::fromUtf8(headers.value("content-location")).trimmed();
        part.bytes = decodeBody(body, headers.value("content-transfer-encoding"));
        archive.parts.append(part);
    }
    if (archive.parts.isEmpty())
        throw Error(QStringLiteral("The file is not an MHT archive: it holds no MIME parts."));
    // The root is the part whose Content-ID matches the "start" parameter. Failing that, it is the
    // first HTML or XHTML part, and failing that, part 0.
    const QString start = angleless(parameter(contentType, "start"));
    for (int i = 0; i < archive.parts.size() && archive.root < 0 && !start.isEmpty(); ++i)
        if (archive.parts.at(i).contentId == start)
            archive.root = i;
    for (int i = 0; i < archive.parts.size() && archive.root < 0; ++i)
        if (archive.parts.at(i).type == "text/html" || archive.parts.at(i).type == "application/xhtml+xml")
            archive.root = i;
    if (archive.root < 0)
        archive.root = 0;
    return archive;
}

WebPage toWebPage(const Archive &archive)
{
    WebPage page;
    const Part &root = archive.parts.at(archive.root);
    page.address = root.location;
    page.charset = root.charset;
    page.title = archive.subject;

    // Each other part's file name, once however many addresses name it.
    QHash<QString, int> byAddress;
    QHash<QString, int> byId;
    QHash<int, QString> names;
    QSet<QString> taken;
    // The next number to try for a name already taken: counting up from 2 for every clash again
    // would make an archive of thousands of same-named parts take minutes to open.
    QHash<QString, int> nextNumber;
    for (int i = 0; i < archive.parts.size(); ++i) {
        const Part &p = archive.parts.at(i);
        if (!p.location.isEmpty() && !byAddress.contains(withoutFragment(p.location)))
            byAddress.insert(withoutFragment(p.location), i);
        if (!p.contentId.isEmpty())
            byId.insert(p.contentId, i);
        // The root gets no file name because it becomes the page itself. Addresses pointing at it
        // are left as written (see localFor).
        if (i == archive.root)
            continue;
        QString name = fileNameFor(p, i);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot > 0 ? name.left(dot) : name, ext = dot > 0 ? name.mid(dot) : QString();
        const QString wanted = name.toLower();
        // Names are compared case-insensitively. On a clash, "_N" goes before the extension: a
        // second "logo.png" becomes "logo_2.png", and a third starts at nextNumber 3 and becomes
        // "logo_3.png". The loop keeps counting if that name is also taken.
        for (int n = nextNumber.value(wanted, 2); taken.contains(name.toLower()); ++n) {
            name = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
            nextNumber.insert(wanted, n + 1);
        }
        taken.insert(name.toLower());
        names.insert(i, name);
    }

    // ADDRESS as written in part FROM, turned into the local name of the part it names; empty
    // when it names none.
    auto localFor = [&](int from, const QString &written) -> QString {
        // A cid: address is looked up by Content-ID after percent-decoding. Any other address is
        // resolved against the location of the part it is written in. It is then tried fully
        // encoded, as displayed, and finally as written, so a part is found whether its
        // Content-Location was stored percent-encoded or not.
        QString address = decodeEntities(written.trimmed());
        int target = -1;
        if (address.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) {
            target = byId.value(QUrl::fromPercentEncoding(address.mid(4).toUtf8()), -1);
        } else {
            // A backslash is a slash in web addresses, as browsers read them.
            address.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString base = archive.parts.at(from).location;
            const QUrl resolved = base.isEmpty() ? QUrl(address) : QUrl(base).resolved(QUrl(address));
            target = byAddress.value(withoutFragment(resolved.toString(QUrl::FullyEncoded)), -1);
            if (target < 0)
                target = byAddress.value(withoutFragment(resolved.toString()), -1);
            if (target < 0)
                target = byAddress.value(withoutFragment(address), -1);
        }
        // An empty result tells the callers to leave the address untouched. This happens for
        // addresses that name no part and for addresses that name the root.
        if (target < 0 || target == archive.root)
            return {};
        // A fragment written after the address is carried over to the local name; cid: addresses
        // keep none.
        const qsizetype hash = address.indexOf(QLatin1Char('#'));
        const QString fragment
            = hash < 0 || address.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive) ? QString() : address.mid(hash);
        // The page sits above the folder of the parts; the parts sit in it together.
        return (from == archive.root ? QStringLiteral("temp.files/") : QString()) + names.value(target) + fragment;
    };

    // Each of the three value forms (double-quoted, single-quoted, bare) has its own group: 4 to 6
    // for attributes, 3 to 5 for url(). @import has only groups 3 and 4, and the missing group 5
    // simply never matches.
    static const QRegularExpression attribute(
        QStringLiteral("(?i)\\b(src|href|background|poster|data|srcset)(\\s*=\\s*)(\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"));
    static const QRegularExpression cssUrl(QStringLiteral("(?i)(url\\(\\s*)(\"([^\"]*)\"|'([^']*)'|([^)\\s\"']*))"));
    static const QRegularExpression cssImport(QStringLiteral("(?i)(@import\\s+)(\"([^\"]*)\"|'([^']*)')"));

    // Rewrites the addresses in the bytes of part FROM; HTML also has attributes.
    auto rewrite = [&](int from, const QByteArray &bytes, bool html) {
        // Latin-1 maps each byte to one character and back, whatever the page's own charset.
        QString text = QString::fromLatin1(bytes);
        // Builds the new text from the untouched stretches plus the replaced values. Matches that
        // are left alone are copied along with the next stretch. TEXT changes only if something
        // was replaced, and each later pass works on the result of the earlier one.
        auto apply = [&](const QRegularExpression &re, int valueGroupFirst, bool srcset) {
            QString out;
            qsizetype copied = 0;
            for (auto it = re.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                int group = valueGroupFirst;
                // The value is held by the first value group that took part in the match; groups
                // that did not match report a start of -1.
                while (group <= valueGroupFirst + 2 && m.capturedStart(group) < 0)
                    ++group;
                if (group > valueGroupFirst + 2)
                    continue;
                const QString value = m.captured(group);
                QString replaced;
                // A srcset lists candidates separated by commas, each an address optionally
                // followed by a blank and a descriptor. Only the address is replaced, keeping the
                // leading blanks and the descriptor. In the root, "a.png 1x, b.png 2x" becomes
                // "temp.files/a.png 1x, temp.files/b.png 2x" when both parts are known.
                if (srcset && m.captured(1).compare(QLatin1String("srcset"), Qt::CaseInsensitive) == 0) {
                    QStringList items = value.split(QLatin1Char(','));
                    bool any = false;
                    for (QString &item : items) {
                        qsizetype lead = 0;
                        while (lead < item.size() && item.at(lead).isSpace())
                            ++lead;
                        const QString rest = item.mid(lead);
                        const qsizetype space = rest.indexOf(QLatin1Char(' '));
                        const QString local = localFor(from, space < 0 ? rest : rest.left(space));
                        if (!local.isEmpty()) {
                            item = item.left(lead) + local + (space < 0 ? QString() : rest.mid(space));
                            any = true;
                        }
                    }
                    if (!any)
                        continue;
                    replaced = items.join(QLatin1Char(','));
                } else {
                    replaced = localFor(from, value);
                    if (replaced.isEmpty())
                        continue;
                }
                // Copies the text up to the value, then the new value, so the quotes and the
                // attribute name stay as they were.
                out += text.mid(copied, m.capturedStart(group) - copied);
                out += replaced;
                copied = m.capturedEnd(group);
            }
            if (copied > 0) {
                out += text.mid(copied);
                text = out;
            }
        };
        if (html)
            apply(attribute, 4, true);
        apply(cssUrl, 3, false);
        apply(cssImport, 3, false);
        return text.toLatin1();
    };

    // A root that is not HTML or XHTML is kept byte for byte. Among the other parts, text/html
    // gets attribute, url() and @import rewriting, text/css gets url() and @import only, and
    // everything else is stored unchanged.
    const bool rootIsHtml = root.type == "text/html" || root.type == "application/xhtml+xml";
    page.html = rootIsHtml ? rewrite(archive.root, root.bytes, true) : root.bytes;
    for (int i = 0; i < archive.parts.size(); ++i) {
        if (i == archive.root)
            continue;
        const Part &p = archive.parts.at(i);
        const bool html = p.type == "text/html";
        const QByteArray bytes = html || p.type == "text/css" ? rewrite(i, p.bytes, html) : p.bytes;
        // The stored resource name joins the folder with a backslash, while rewritten links use
        // '/'.
        page.resources.append({QStringLiteral("temp.files\\") + names.value(i), p.location, p.type, bytes});
    }
    return page;
}

} // namespace kestrum::mht

namespace kestrum {

int ConvertMhtToWebPage(Connection &connection, IIdentifierSource &ids, int docId)
{
    int folder = 0, format = -1, label = 0, state = 6;
    QString name, from, note, keywords, author;
    QByteArray content;
    {
        // The statement is scoped to this block, so it is destroyed before the transaction below
        // opens.
        Statement st(connection,
            QStringLiteral("SELECT FDirID, FFormat, FDocName, FFrom, FPostil, FKeyword, FAuthor, FLabel, FState, FContent "
                           "FROM TDoc WHERE FDocID=?1"));
        st.bind(1, docId);
        if (!st.step())
            throw Error(QStringLiteral("No document %1 in this cabinet.").arg(docId));
        folder = st.intValue(0);
        format = st.intValue(1);
        name = st.textValue(2);
        from = st.textValue(3);
        note = st.textValue(4);
        keywords = st.textValue(5);
        author = st.textValue(6);
        label = st.intValue(7);
        state = st.intValue(8);
        content = st.blobValue(9);
    }
    // Only format 2 is converted. Parse errors throw here, before anything is written.
    if (format != 2)
        throw Error(QStringLiteral("Document %1 is not an MHT archive.").arg(docId));
    const mht::WebPage page = mht::toWebPage(mht::parse(content));

    const QString empty = QStringLiteral("");
    const double now = toOleDate(QDateTime::currentDateTime());
    Transaction transaction(connection);
    // The source document stays in place. The page becomes a new document in the same folder with
    // format 1 and extension ".htm", keeping the name, author, label, state, keywords and note.
    // Its source address is the root's location when there is one, and the old FFrom otherwise.
    const int newId = ids.nextDocumentId();
    Statement insert(connection,
        QStringLiteral(
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
            "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
            "VALUES (?1, ?2, ?3, '.htm', ?4, 1, ?5, '', ?6, ?7, ?7, 0, ?8, 0, ?9, 0, '', ?10, ?11)"));
    // Null texts read from the row are bound as empty strings, not as null.
    insert.bindAll(newId, folder, name.isNull() ? empty : name, author.isNull() ? empty : author,
        page.address.isEmpty() ? (from.isNull() ? empty : from) : page.address, label, now, keywords.isNull() ? empty : keywords,
        state, page.html, note.isNull() ? empty : note);
    insert.exec();
    for (const mht::WebPage::Resource &r : page.resources) {
        // A part without a Content-Location gets an address built from the source document's ID
        // and its local name, so only a later conversion of that same document can match it again.
        const QString address = r.from.isEmpty() ? QStringLiteral("mht-part:%1/%2").arg(docId).arg(r.localName) : r.from;
        int resId = 0;
        // An existing resource is reused only when both its address and its bytes are equal;
        // otherwise a new one is added.
        Statement find(connection, QStringLiteral("SELECT FResID, FRes FROM TRes WHERE FFrom=?1"));
        find.bind(1, address);
        while (resId == 0 && find.step())
            if (find.blobValue(1) == r.bytes)
                resId = find.intValue(0);
        if (resId == 0) {
            resId = ids.nextResourceId();
            Statement add(connection,
                QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) VALUES (?1, ?2, ?3, "
                               "?4, 0, ?5)"));
            // HTML parts are stored with resource type 0 and all others with 1.
            add.bindAll(resId, r.type == "text/html" ? 0 : 1, address, now, r.bytes);
            add.exec();
        }
        Statement dep(connection, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
        dep.bindAll(newId, resId, r.localName);
        dep.exec();
    }
    // The new document, its resources and all its links are committed together.
    transaction.commit();
    return newId;
}

} // namespace kestrum
