/*
 * Imports files from disk as documents. ImportFile reads one file; for HTML (format 1) it parses
 * the page as if it lay on a host that cannot exist, so the parser gathers its resources,
 * optionally pulls inline data out, and writes the TDoc row, the resource links and the inline
 * parts in one transaction. ImportLinkedFile stores or reuses one linked file as a TRes row, links
 * it with a TDep row and recurses into linked pages, with a shared visited set and a root
 * directory bounding the walk. ImportFiles drives ImportFile over a list of paths through a
 * TExchangeBatch.
 */
#include "exchange/ImportFiles.h"

#include "capture/parser/HtmlParser.h"
#include "core/AsciiCase.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "core/Notifier.h"
#include "core/Paths.h"
#include "exchange/ExchangeBatch.h"
#include "exchange/ImportFormats.h"
#include "exchange/InlineData.h"
#include "store/Connection.h"
#include "store/IdentifierSource.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace kestrum {

namespace {

// Where a file is read from, and the text its stored names and source address come from.
struct ImportPath
{
    QString real;   // read from here
    QString from;   // stored: the path as given (file names differ by case here)
};

ImportPath importPath(const QString &text)
{
    const QString lower = asciiLower(text);
    const qsizetype at = lower.indexOf(QLatin1String("file://"));
    if (at < 0)
        return {text, text};
    QString rest = text.mid(at + 7);
    if (asciiLower(rest).startsWith(QLatin1String("localhost/")))
        rest = rest.mid(9);
    // "file:///C:/x" names a drive path elsewhere; here "file:///home/x" keeps its root slash.
    if (rest.size() >= 3 && rest.at(0) == QLatin1Char('/') && rest.at(1).isLetter() && rest.at(2) == QLatin1Char(':'))
        rest = rest.mid(1);
    return {rest, rest};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Works on the UTF-8 bytes, decoding "+" as a space and "%XX" as one byte, so "a%20b+c" gives "a b
// c"; a "%" not followed by two hex digits throws.
QByteArray urlDecode(const QString &address)
{
    const QByteArray in = address.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%') {
            // The bounds test also makes a "%" among the last two bytes an error.
            const int hi = i + 2 < in.size() ? hexValue(in.at(i + 1)) : -1;
            const int lo = i + 2 < in.size() ? hexValue(in.at(i + 2)) : -1;
            if (hi < 0 || lo < 0)
                throw Error(QStringLiteral("Invalid URL encoding: %1").arg(address));
            out.append(char(hi * 16 + lo));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    QByteArray bytes = file.readAll();
    // A failure while reading throws as well, so partial content is never stored.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return bytes;
}

// Uses the shared command table when one is loaded, otherwise loads it from the program's xml file
// on every call.
ParseCommandTable parseTable()
{
    ParseCommandTable table = ParseCommandTable::shared();
    if (table.isEmpty())
        table = ParseCommandTable::load(Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml")));
    return table;
}

// The parser collects web resources only, so a page on disk is parsed as if it lay on a host
// that cannot exist (".invalid" is reserved); its addresses are turned back into local ones.
const QString kDiskOrigin = QStringLiteral("http://kestrum-import.invalid");

// Percent-encodes the absolute path except its slashes, so "/home/a b.htm" gives the fake origin
// followed by "/home/a%20b.htm".
QString pageUrl(const QString &path)
{
    return kDiskOrigin + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/"));
}

QString localAddress(const QString &address)
{
    if (address.startsWith(kDiskOrigin + QLatin1Char('/'), Qt::CaseInsensitive))
        return QStringLiteral("file://") + address.mid(kDiskOrigin.size());
    return address;
}

// Resolving links makes the prefix test in ImportLinkedFile compare canonical paths on both sides;
// the trailing slash keeps "/a/bc" from passing as inside "/a/b".
QString canonicalRoot(const QString &dir)
{
    QString root = QFileInfo(dir).canonicalFilePath();
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// The folder part of a local name ("temp.files\" of "temp.files\frame.htm").
QString localFolderOf(const QString &localName)
{
    const qsizetype cut = qMax(localName.lastIndexOf(QLatin1Char('\\')), localName.lastIndexOf(QLatin1Char('/')));
    // With no separator cut is -1 and the folder part is empty.
    return localName.left(cut + 1);
}

struct ParsedPage
{
    QByteArray content;
    QStringList urls, types, names;
};

ParsedPage parsePage(const QString &path, const QString &localFileName, const QByteArray &bytes)
{
    ParsedPage page;
    THtmlParser parser(pageUrl(path), parseTable(), localFileName, bytes);
    // A page the parser cannot finish is stored exactly as read, with no resources.
    if (parser.parse() != THtmlParser::Done) {
        page.content = bytes;
        return page;
    }
    // Links made absolute point at the files on disk.
    page.content = parser.resultHtml();
    page.content.replace(kDiskOrigin.toLatin1() + '/', QByteArrayLiteral("file:///"));
    for (const QString &url : parser.resourceUrls())
        page.urls.append(localAddress(url));
    page.types = parser.resourceTypes();
    page.names = parser.localNames();
    return page;
}

// Each local name is prefixed with nameFolder, so the resources of a frame page stored under
// "temp.files\" get names inside that folder.
void linkResources(Connection &connection, IIdentifierSource &ids, const ParsedPage &page, const QString &nameFolder,
                   int docId, const QString &linkRoot, QSet<QString> &visited)
{
    for (qsizetype i = 0; i < page.urls.size(); ++i)
        ImportLinkedFile(connection, ids, page.urls.at(i), page.types.value(i), nameFolder + page.names.value(i), docId,
                         linkRoot, visited);
}

} // namespace

// Returns the new document's identifier, or 0 when the path reduces to nothing; with an empty
// linkRoot the file's own directory bounds its resources.
int ImportFile(Connection &connection, IIdentifierSource &ids, int folderId, const QString &path, int format,
               const QString &linkRoot, int inlineLimit)
{
    const ImportPath where = importPath(path);
    if (where.real.isEmpty())
        return 0;
    const QByteArray bytes = readWholeFile(where.real);

    ParsedPage page;
    if (format == 1)
        page = parsePage(where.real, QStringLiteral("temp.htm"), bytes);
    else
        page.content = bytes;
    QList<TInlinePart> inlineParts;
    if (format == 1 && inlineLimit > 0)
        page.content = extractInlineData(page.content, inlineLimit, &inlineParts);

    // The name comes from the last component after either separator: "C:/d/Page.HTM" gives the
    // name "Page" and the extension ".htm".
    const QString fileName = where.from.mid(qMax(where.from.lastIndexOf(QLatin1Char('/')),
                                                 where.from.lastIndexOf(QLatin1Char('\\'))) + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : asciiLower(fileName.mid(dot));
    const double now = toOleDate(QDateTime::currentDateTime());
    const QString author = TGlobal::exists() ? TGlobal::instance().userName : QString();
    // Null strings, such as a missing extension or author, are replaced by this non-null empty one
    // before binding.
    const QString empty = QStringLiteral("");

    // The document row, its resources, links and inline parts commit together or not at all;
    // inside a batch this is the document's savepoint.
    Transaction transaction(connection);
    const int docId = ids.nextDocumentId();
    Statement insert(connection, QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
        "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?9, 0, ?10, 0, 6, 0, ?11, ?12, ?13)"));
    insert.bindAll(docId, folderId, name, ext.isNull() ? empty : ext, author.isNull() ? empty : author, format,
                   where.from, empty, now, empty, empty, page.content, empty);
    insert.exec();

    if (format == 1) {
        QSet<QString> visited;
        // The page itself counts as visited, so a frame linking back to it is not read again.
        visited.insert(QFileInfo(where.real).canonicalFilePath());
        const QString root = canonicalRoot(linkRoot.isEmpty() ? QFileInfo(where.real).absolutePath() : linkRoot);
        linkResources(connection, ids, page, QString(), docId, root, visited);
        storeInlineParts(connection, ids, docId, inlineParts);
    }
    transaction.commit();
    return docId;
}

// The address is percent-decoded before the file prefix is stripped; only absolute paths naming a
// regular file are considered.
void ImportLinkedFile(Connection &connection, IIdentifierSource &ids, const QString &address, const QString &type,
                      const QString &localName, int docId, const QString &linkRoot, QSet<QString> &visited)
{
    const ImportPath where = importPath(QString::fromUtf8(urlDecode(address)));
    if (where.real.isEmpty() || !QDir::isAbsolutePath(where.real))
        return;
    const QFileInfo info(where.real);
    if (!info.isFile())
        return;
    // A page may name any file on the disk; only those beside it (or below) belong to it.
    const QString canonical = info.canonicalFilePath();
    // Links that resolve outside the root, including through symbolic links, are ignored.
    if (!canonical.startsWith(linkRoot))
        return;
    const bool isPage = type.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    // Frame pages that name each other would otherwise be read for ever.
    const bool again = visited.contains(canonical);
    visited.insert(canonical);

    ParsedPage page;
    Statement find(connection, QStringLiteral("SELECT FResID, FFrom FROM TRes WHERE FFrom=?1"));
    find.bind(1, where.from);
    // A resource with the same source is reused; the query's match is rechecked so only a row
    // whose stored source equals exactly is taken.
    int resId = 0;
    while (resId == 0 && find.step())
        if (find.textValue(1) == where.from)
            resId = find.intValue(0);

    // A file already visited is not read again, so looping frame pages end here.
    if (!again) {
        const QByteArray bytes = readWholeFile(where.real);
        if (isPage) {
            const QString nameOnly = localName.mid(localFolderOf(localName).size());
            page = parsePage(where.real, nameOnly, bytes);
        } else {
            page.content = bytes;
        }
    }
    if (resId == 0) {
        if (again)
            return;   // only a resource stored earlier can be linked without reading the file
        // A new resource row is typed 0 for a page and 1 for anything else.
        resId = ids.nextResourceId();
        Statement add(connection, QStringLiteral(
            "INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) VALUES (?1, ?2, ?3, ?4, 0, ?5)"));
        add.bindAll(resId, isPage ? 0 : 1, where.from, toOleDate(QDateTime::currentDateTime()), page.content);
        add.exec();
    }
    // A link row is added on every call that gets this far, whether the resource is new or reused.
    Statement dep(connection, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
    dep.bindAll(docId, resId, localName);
    dep.exec();

    // The page names its own resources relative to itself, so they sit in its folder.
    if (isPage && !again)
        linkResources(connection, ids, page, localFolderOf(localName), docId, linkRoot, visited);
}

// Files of unknown format are skipped without counting as done, though they stay in docsTotal, so
// a run with skipped files ends below 100%.
TExchangeCounts ImportFiles(int folderId, Connection &connection, IIdentifierSource &ids, const QStringList &files,
                            const TExchangeControl &control, int inlineLimit)
{
    TExchangeCounts counts;
    counts.docsTotal = int(files.size());
    control.show(counts, lang("Str_34"));
    TExchangeBatch batch(connection);
    for (const QString &file : files) {
        const int format = ImportFormats::formatOf(file);
        if (format < 0)
            continue;
        control.show(counts, file);
        if (control.cancelRequested()) {
            // Committing before the return keeps every document imported before the stop.
            batch.commit();
            counts.cancelled = true;
            return counts;
        }
        batch.begin();
        const int docId = ImportFile(connection, ids, folderId, file, format, QString(), inlineLimit);
        ++counts.docsDone;
        // The notice is queued and emitted only after the batch commits, so the windows never show
        // an uncommitted document; a docId of 0 sends none.
        batch.documentDone([docId, folderId] {
            if (docId > 0)
                Q_EMIT Notifier::instance().docStored(docId, folderId);
        });
    }
    batch.commit();
    control.show(counts, QString());
    return counts;
}

} // namespace kestrum
