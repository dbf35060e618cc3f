/*
 * Writes documents and their resources as WARC records through warc::Writer. An Exporter holds
 * three statements, for a document by id, its links and a resource by id, plus caches of written
 * resource record ids and of types. begin must run first, then any number of document calls, then
 * finish. Each document becomes a response record with a synthetic HTTP head, followed by a
 * concurrent metadata record that lists its columns and its links to resource record ids. Each
 * resource is written once, and later links reuse its id. The two export functions drive an
 * Exporter over a folder tree or a list of ids, report progress and return on cancel without
 * calling finish.
 */
#include "exchange/warc/ExportWarc.h"

#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "exchange/FolderSnapshot.h"
#include "exchange/warc/WarcWriter.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUrl>
#include <optional>

namespace kestrum {

namespace {

bool isWebAddress(const QString &uri)
{
    return uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// An OLE date of zero or less counts as unset, and the record gets the current time instead.
QDateTime utcOf(double ole)
{
    return ole > 0 ? fromOleDate(ole).toUTC() : QDateTime::currentDateTimeUtc();
}

// The status is always 200, and the length is that of the stored bytes, so the HTTP block is this
// head followed by the unchanged content.
QByteArray httpHead(const QByteArray &contentType, qsizetype length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// The columns a document's records are made of, in the order Exporter::document reads them.
QString documentQuery(const char *where)
{
    return QStringLiteral("SELECT FDocID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FLabel, FCreateTime, FModifyTime, "
                          "FExpiresTime, FKeyword, FProperty, FState, FScript, FContent, FPostil FROM TDoc ")
        + QLatin1String(where);
}

// One writer and three statements are reused, by reset and bind, for every document and resource;
// m_written turns a resource shared by many documents into a single record.
class Exporter
{
public:
    Exporter(Connection &db, const QString &file)
        : m_writer(file)
        , m_docs(db, documentQuery("WHERE FDocID=?1"))
        , m_links(db, QStringLiteral("SELECT TDep.FResName, TDep.FResID FROM TDep WHERE TDep.FDocID=?1 ORDER BY TDep.FID"))
        , m_res(db, QStringLiteral("SELECT FResType, FFrom, FCreateTime, FExpiresTime, FRes FROM TRes WHERE FResID=?1"))
    {
    }

    // Must run before any document: it opens the writer and writes the warcinfo record first, with
    // no target address and no HTTP head.
    void begin()
    {
        m_writer.open();
        const QByteArray info = "software: Kestrum/" + QCoreApplication::applicationVersion().toUtf8()
            + "\r\nformat: WARC File Format 1.1\r\n"
              "conformsTo: http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/\r\n";
        m_writer.write("warcinfo", QString(), QDateTime::currentDateTimeUtc(), "application/warc-fields", QByteArray(), info);
    }

    // False when the document is gone.
    bool document(int docId, const QStringList &folderPath)
    {
        m_docs.reset();
        m_docs.bind(1, docId);
        // A missing id returns false without writing anything, and ExportDocumentsToWarc then does
        // not count it as done.
        if (!m_docs.step())
            return false;
        document(m_docs, folderPath);
        return true;
    }

    // The document on the current row of ROW, a statement over documentQuery().
    void document(Statement &row, const QStringList &folderPath)
    {
        const int docId = row.intValue(0);
        const QString name = row.textValue(1);
        const QString ext = row.textValue(2);
        const int format = row.intValue(4);
        const QString from = row.textValue(5);
        const QByteArray content = row.blobValue(14);
        QString uri = from;
        if (!isWebAddress(uri))
            uri = QStringLiteral("http://doc-%1.kestrum.invalid/%2")
                      .arg(docId)
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(name + ext)));
        // Every column is kept, including the real FFrom, so an import can rebuild the row. The
        // marker key tags the record, and read is bit 0 of FState.
        QJsonObject meta {{QLatin1String(kWarcMetadataKey), 1}, {QStringLiteral("title"), name}, {QStringLiteral("ext"), ext},
            {QStringLiteral("author"), row.textValue(3)}, {QStringLiteral("format"), format}, {QStringLiteral("from"), from},
            {QStringLiteral("label"), row.intValue(6)}, {QStringLiteral("created"), row.doubleValue(7)},
            {QStringLiteral("modified"), row.doubleValue(8)}, {QStringLiteral("expires"), row.doubleValue(9)},
            {QStringLiteral("keywords"), row.textValue(10)}, {QStringLiteral("property"), row.intValue(11)},
            {QStringLiteral("state"), row.intValue(12)}, {QStringLiteral("read"), (row.intValue(12) & 1) != 0},
            {QStringLiteral("script"), row.intValue(13)}, {QStringLiteral("note"), row.textValue(15)},
            {QStringLiteral("folder"), QJsonArray::fromStringList(folderPath)}};
        // Both records take the creation date, or the current time when it is unset.
        const QDateTime date = utcOf(row.doubleValue(7));
        const QByteArray type = contentType(format, name + ext, uri);
        // The returned record id ties the metadata record to this response through
        // WARC-Concurrent-To.
        const QByteArray pageId = m_writer.write(
            "response", uri, date, "application/http; msgtype=response", httpHead(type, content.size()), content);

        QJsonArray links;
        m_links.reset();
        m_links.bind(1, docId);
        while (m_links.step()) {
            const QString localName = m_links.textValue(0);
            const int resId = m_links.intValue(1);
            const QByteArray record = resource(resId, localName);
            // A link whose resource row is gone is left out of the metadata rather than failing
            // the export.
            if (record.isEmpty())
                continue;
            links.append(
                QJsonObject {{QStringLiteral("name"), localName}, {QStringLiteral("record"), QString::fromLatin1(record)}});
        }
        // links is always present, and it is empty for a document without resources.
        meta.insert(QStringLiteral("links"), links);
        m_writer.write("metadata", uri, date, "application/json", QByteArray(),
            QJsonDocument(meta).toJson(QJsonDocument::Compact), {{"WARC-Concurrent-To", pageId}});
    }

    void finish() { m_writer.finish(); }

private:
    // Formats 0 to 2 have fixed types. For any other format the type is guessed from the file
    // name, then from the address's file name, and falls back to application/octet-stream.
    QByteArray contentType(int format, const QString &fileName, const QString &uri)
    {
        switch (format) {
        case 0: return "text/plain";
        case 1: return "text/html";
        case 2: return "message/rfc822";
        default: break;
        }
        QByteArray type = typeByName(fileName);
        if (type.isEmpty())
            type = typeByName(QUrl(uri).fileName());
        return type.isEmpty() ? QByteArray("application/octet-stream") : type;
    }

    // The type a file name gives, empty when none, remembered by everything from the name's first
    // dot on: asked for every document and resource, the MIME database's glob matching would
    // otherwise be a good part of an export's time.
    QByteArray typeByName(const QString &fileName)
    {
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        // For "photo.JPG" the key is "x.jpg", and for "a.tar.gz" it is "x.tar.gz", so names
        // sharing an extension share one lookup; a name without a dot is its own key.
        const QString key = (dot < 0 ? fileName : QStringLiteral("x") + fileName.mid(dot)).toLower();
        const auto known = m_types.constFind(key);
        if (known != m_types.constEnd())
            return *known;
        static const QMimeDatabase mimes;
        const QMimeType t = mimes.mimeTypeForFile(key, QMimeDatabase::MatchExtension);
        // An unknown name is cached as empty too, so a miss is not looked up again.
        const QByteArray type = t.isDefault() ? QByteArray() : t.name().toLatin1();
        m_types.insert(key, type);
        return type;
    }

    // The record of resource RESID, written the first time a document links it.
    QByteArray resource(int resId, const QString &localName)
    {
        // A resource already written returns its first record id, so every document linking it
        // points at one record.
        const auto known = m_written.constFind(resId);
        if (known != m_written.constEnd())
            return *known;
        m_res.reset();
        m_res.bind(1, resId);
        // A missing row gives an empty id and is not cached, so a later link looks it up again.
        if (!m_res.step())
            return QByteArray();
        const int resType = m_res.intValue(0);
        const QString from = m_res.textValue(1);
        const QByteArray bytes = m_res.blobValue(4);
        // The last segment of the local name, split by backslash or slash, names the made-up
        // address.
        QString name = localName.mid(qMax(localName.lastIndexOf(QLatin1Char('\\')), localName.lastIndexOf(QLatin1Char('/'))) + 1);
        const QString uri = isWebAddress(from) ? from
                                               : QStringLiteral("http://res-%1.kestrum.invalid/%2")
                                                     .arg(resId)
                                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)));
        // Resource type 0 is written as HTML. Other types go through contentType with format 6,
        // which is not one of its fixed formats, so their type comes from the name.
        const QByteArray type = resType == 0 ? QByteArray("text/html") : contentType(6, name, uri);
        // The row's own type, times and real address go into an extra header. Times use 17
        // significant digits so the doubles read back exactly, and from is percent-encoded so its
        // semicolons cannot split the field.
        const warc::Fields extra {{"X-Kestrum-Resource",
            "type=" + QByteArray::number(resType) + "; created=" + QByteArray::number(m_res.doubleValue(2), 'g', 17)
                + "; expires=" + QByteArray::number(m_res.doubleValue(3), 'g', 17) + "; from=" + QUrl::toPercentEncoding(from)}};
        const QByteArray id = m_writer.write("response", uri, utcOf(m_res.doubleValue(2)), "application/http; msgtype=response",
            httpHead(type, bytes.size()), bytes, extra);
        m_written.insert(resId, id);
        return id;
    }

    warc::Writer m_writer;
    Statement m_docs, m_links, m_res;
    QHash<int, QByteArray> m_written;
    QHash<QString, QByteArray> m_types;
};

} // namespace

// Paths are built from the parent's entry, so the snapshot must list each folder after its parent.
TExchangeCounts ExportFolderToWarc(
    int folderId, bool withSubFolders, Connection &connection, const QString &file, const TExchangeControl &control)
{
    TExchangeCounts counts;
    control.show(counts, lang("Str_31"));
    const TFolderSnapshot tree = TFolderSnapshot::read(connection, folderId, withSubFolders);
    counts.foldersTotal = tree.folderTotal();
    counts.docsTotal = tree.documentTotal();
    Exporter out(connection, file);
    out.begin();
    Statement folder(connection, QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID=?1"));
    // One statement per folder hands over its documents, content and all.
    Statement docs(connection, documentQuery("WHERE FDirID=?1 ORDER BY FDocID"));
    QList<QStringList> paths(tree.entries.size());
    for (qsizetype i = 0; i < tree.entries.size(); ++i) {
        const TFolderSnapshot::Entry &entry = tree.entries.at(i);
        folder.reset();
        folder.bind(1, entry.id);
        // A folder deleted since the snapshot is skipped and its path left empty, so its
        // subfolders get paths without it.
        if (!folder.step())
            continue;
        QStringList path = entry.parentIndex < 0 ? QStringList() : paths.at(entry.parentIndex);
        path << folder.textValue(0);
        paths[i] = path;
        // Entry 0 is the starting folder itself, which is not counted among the folders done.
        if (i > 0)
            ++counts.foldersDone;
        // A folder's reads share one snapshot: each statement on its own would take and drop the
        // file's locks, and a large export is mostly such small reads.
        const ReadTransaction snapshot(connection);
        docs.reset();
        docs.bind(1, entry.id);
        while (docs.step()) {
            control.show(counts, docs.textValue(1));
            if (control.cancelRequested()) {
                counts.cancelled = true;
                return counts; // the part file goes with the writer
            }
            out.document(docs, paths.at(i));
            ++counts.docsDone;
        }
    }
    out.finish();
    control.show(counts, QString());
    return counts;
}

TExchangeCounts ExportDocumentsToWarc(
    const QList<int> &docIds, Connection &connection, const QString &file, const TExchangeControl &control)
{
    TExchangeCounts counts;
    counts.docsTotal = int(docIds.size());
    control.show(counts, lang("Str_31"));
    Exporter out(connection, file);
    out.begin();
    std::optional<ReadTransaction> snapshot; // renewed every hundred documents
    for (qsizetype i = 0; i < docIds.size(); ++i) {
        const int docId = docIds.at(i);
        // At i = 0, 100, 200 and so on, the old read transaction ends before a new one starts.
        // Locks are therefore held over at most a hundred documents.
        if (i % 100 == 0) {
            snapshot.reset();
            snapshot.emplace(connection);
        }
        control.show(counts, QString::number(docId));
        if (control.cancelRequested()) {
            counts.cancelled = true;
            return counts;
        }
        // Documents deleted meanwhile are not counted, so docsDone can end below docsTotal.
        if (out.document(docId, {}))
            ++counts.docsDone;
    }
    out.finish();
    control.show(counts, QString());
    return counts;
}

} // namespace kestrum
