/*
 * Exports one stored document as a single file that a browser can open offline. readPage loads the
 * document row and its linked resources in link order, each as a local name, a type guessed from
 * that name, and its bytes; a page whose own address is not http or https gets a made-up one.
 * ExportDocumentToMhtml writes this as a multipart/related message, with the page first and each
 * resource placed at its local name resolved against the page address. ExportDocumentToSingleHtml
 * instead replaces each local name in the page, and in style sheets, with a base64 data: address.
 * Both write through writeAll, which replaces the target only after a complete write.
 */
#include "exchange/SingleFile.h"

#include "core/Error.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDateTime>
#include <QList>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>
#include <algorithm>

namespace kestrum {

namespace {

// A resource as the page refers to it; its type is not stored but guessed from the name's
// extension.
struct Part
{
    QString name; // the local name the page uses, "temp.files\\a.gif"
    QByteArray type;
    QByteArray bytes;
};

// The document row with its resources; a format of 0 is exported as text/plain, and any other
// value as text/html.
struct Page
{
    QString title;
    QString address; // where the page's parts are placed
    int format = 1;
    QByteArray content;
    QList<Part> parts;
};

bool isWebAddress(const QString &uri)
{
    return uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QByteArray typeOf(const QString &name)
{
    static const QMimeDatabase mimes;
    // Only the text after the last backslash or slash is looked up. For "temp.files\a.gif" the
    // backslash is at index 10, so mid(11) gives "a.gif"; with neither separator, max is -1 and
    // the whole name is used.
    const QString file = name.mid(std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
    const QMimeType t = mimes.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    // Matching goes by extension only; an unknown extension yields the default type, which is
    // reported as application/octet-stream.
    return t.isDefault() ? QByteArray("application/octet-stream") : t.name().toLatin1();
}

Page readPage(Connection &db, int docId)
{
    Page page;
    {
        Statement st(db, QStringLiteral("SELECT FDocName, FFrom, FFormat, FContent FROM TDoc WHERE FDocID=?1"));
        st.bind(1, docId);
        if (!st.step())
            throw Error(QStringLiteral("No document %1 in this cabinet.").arg(docId));
        page.title = st.textValue(0);
        page.address = st.textValue(1);
        page.format = st.intValue(2);
        page.content = st.blobValue(3);
    }
    // A document without a web address gets one under the reserved .invalid domain, so its parts
    // still resolve to absolute addresses.
    if (!isWebAddress(page.address))
        page.address = QStringLiteral("http://doc-%1.kestrum.invalid/page.htm").arg(docId);
    // Ordered by TDep.FID, so resources come in the order they were linked, one row per link.
    Statement res(db,
        QStringLiteral("SELECT TDep.FResName, TRes.FRes FROM TDep JOIN TRes ON TRes.FResID = TDep.FResID "
                       "WHERE TDep.FDocID=?1 ORDER BY TDep.FID"));
    res.bind(1, docId);
    while (res.step()) {
        const QString name = res.textValue(0);
        page.parts.append({name, typeOf(name), res.blobValue(1)});
    }
    return page;
}

// Where a part lies: its local name read from the page's address, as a browser resolves it
// (a backslash is a slash in web addresses).
QString partAddress(const QString &page, const QString &name)
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl(page).resolved(QUrl(relative)).toString(QUrl::FullyEncoded);
}

QByteArray base64Lines(const QByteArray &bytes)
{
    // Output lines hold 76 characters, the MIME limit for base64. For 200 encoded characters the
    // loop writes 76, 76 and 48, each followed by CRLF.
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// RFC 2047 for a header holding any text.
QByteArray encodedWord(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Only printable ASCII passes unchanged; any control or non-ASCII byte sends the whole UTF-8
    // text as one base64 encoded word.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 32 && c < 127; });
    return ascii ? utf8 : "=?utf-8?B?" + utf8.toBase64() + "?=";
}

void writeAll(const QString &file, const std::function<void(QSaveFile &)> &write)
{
    // QSaveFile writes to a temporary file and replaces FILE only on commit, so a failure part way
    // leaves any earlier file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1: %2").arg(file, out.errorString()));
    write(out);
    if (!out.commit())
        throw Error(QStringLiteral("%1: %2").arg(file, out.errorString()));
}

QByteArray pageType(int format)
{
    return format == 0 ? "text/plain" : "text/html";
}

} // namespace

void ExportDocumentToMhtml(Connection &connection, int docId, const QString &file)
{
    const Page page = readPage(connection, docId);
    // Base64 bodies cannot contain "--", so this boundary cannot occur inside a part.
    const QByteArray boundary = "----=_Kestrum_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    writeAll(file, [&](QSaveFile &out) {
        // Snapshot-Content-Location names the page's address, and the type parameter gives the
        // root part's type.
        out.write("From: <Saved by Kestrum>\r\nSnapshot-Content-Location: " + page.address.toUtf8() + "\r\nSubject: "
            + encodedWord(page.title) + "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1()
            + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\ttype=\"" + pageType(page.format)
            + "\";\r\n\tboundary=\"" + boundary + "\"\r\n\r\n");
        auto part = [&](const QByteArray &type, const QString &address, const QByteArray &bytes) {
            out.write("--" + boundary + "\r\nContent-Type: " + type
                + "\r\nContent-Transfer-Encoding: base64\r\nContent-Location: " + address.toUtf8() + "\r\n\r\n");
            out.write(base64Lines(bytes));
            out.write("\r\n");
        };
        // The page is written as the first part, ahead of its resources.
        part(pageType(page.format), page.address, page.content);
        for (const Part &p : page.parts)
            part(p.type, partAddress(page.address, p.name), p.bytes);
        out.write("--" + boundary + "--\r\n");
    });
}

void ExportDocumentToSingleHtml(Connection &connection, int docId, const QString &file)
{
    Page page = readPage(connection, docId);
    // Longer names first, so a name that ends another is not cut out of it.
    std::sort(page.parts.begin(), page.parts.end(), [](const Part &a, const Part &b) { return a.name.size() > b.name.size(); });
    // A style sheet names its pictures relative to itself: those go into the sheet first.
    for (Part &sheet : page.parts) {
        if (sheet.type != "text/css")
            continue;
        // The folder keeps its trailing backslash: for temp.files\css\s.css it is temp.files\css\.
        // A sheet name without a backslash gives an empty folder, so every part matches it.
        const QString folder = sheet.name.left(sheet.name.lastIndexOf(QLatin1Char('\\')) + 1);
        for (const Part &p : std::as_const(page.parts)) {
            // Other sheets are skipped, so no sheet is inlined into another sheet.
            if (&p == &sheet || !p.name.startsWith(folder) || p.type == "text/css")
                continue;
            const QByteArray own = p.name.mid(folder.size()).toUtf8();
            sheet.bytes.replace(own, "data:" + p.type + ";base64," + p.bytes.toBase64());
        }
    }
    // Sheets already carry their pictures by now, so a sheet's data: address includes them.
    for (const Part &p : std::as_const(page.parts)) {
        const QByteArray data = "data:" + p.type + ";base64," + p.bytes.toBase64();
        page.content.replace(p.name.toUtf8(), data);
        QString slashed = p.name;
        slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A name with backslashes is also replaced in its slash form, since the page may write
        // either.
        if (slashed != p.name)
            page.content.replace(slashed.toUtf8(), data);
    }
    writeAll(file, [&](QSaveFile &out) { out.write(page.content); });
}

} // namespace kestrum
