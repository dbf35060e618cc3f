/*
 * Reads and changes the documents of one cabinet through a Connection: list rows for
 * TDocListModel, new documents, read state, labels, moves, copies, deletion through the recycle
 * bin, properties, content, and clipboard copy and paste. Writes run inside a Transaction, and
 * updateEach is the shared loop for one-column updates over a list of documents. Statements are
 * prepared once and reset for each document. List rows always come back as the same eleven
 * columns, so readItem can read either the plain TDoc query or the indexed one. New and copied
 * rows take their identifiers from nextDocId.
 */
#include "store/DocFunctions.h"

#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "store/Connection.h"
#include "store/DocClipboard.h"
#include "store/DocListModel.h"
#include "store/FolderFunctions.h"
#include "store/FolderItemData.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/IdentifierSource.h"

#include <QDateTime>

namespace kestrum::DocFunctions {

namespace {

// Every column but the key and the folder, in the order both sides of a copy name them.
const QString kCopiedColumns = QStringLiteral(
    "FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, FModifyTime, "
    "FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil");

// The byte length of FContent. length() of a blob is taken from the record header, so the
// content is never loaded; a value some other writer stored as text is measured in bytes all
// the same.
const QString kContentSize = QStringLiteral(
    "CASE WHEN typeof(FContent)='blob' THEN length(FContent) ELSE coalesce(length(CAST(FContent AS BLOB)), 0) END");

// The body stored as FContent of each document newDocument creates.
const QByteArray kNewBody = QByteArrayLiteral("<HTML><BODY></BODY></HTML>");

// The connection's own identifier source; a second cabinet (a tool's, a test's) has none, and
// the largest identifier plus one is safe there inside the caller's transaction.
int nextDocId(Connection &connection)
{
    // Identifiers come from the connection's source when it has one, so identifiers handed out
    // before are not reused; otherwise from the largest stored FDocID, which holds only because
    // callers hold a transaction.
    if (IIdentifierSource *ids = connection.identifiers())
        return ids->nextDocumentId();
    Statement st(connection, QStringLiteral("SELECT max(FDocID) FROM TDoc"));
    st.step();
    return nextIdentifierAfter(st.int64Value(0), QStringLiteral("document"));
}

bool isBlankNote(const QString &note)
{
    // A note made only of whitespace counts as no note, which matches setDocNote storing notes
    // trimmed.
    return note.trimmed().isEmpty();
}

void bindParams(Statement &st, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        st.bindVariant(i + 1, params.at(i));
}

// A cabinet with the full-text index keeps each content size in TDocSize and has an index of
// TDoc holding every other column of a list row: a folder of 100,000 documents is then listed
// without reading one page of TDoc itself, where each row shares its page with content.
const QString kListedColumns = QStringLiteral(
    "FDocID, FDirID, FFormat, FState, FPostil, FLabel, coalesce(TDocSize.FSize, 0), FCreateTime, FAuthor, FFrom, "
    "FDocName FROM TDoc LEFT JOIN TDocSize ON TDocSize.FKey = TDoc.FDocID");

std::vector<TDocItemData> readRows(Connection &connection, const QString &where, const QVariantList &params)
{
    // Both column lists give the same eleven columns in the same order, so readItem reads either;
    // WHERE is appended after the FROM clause of the chosen list, and PARAMS bind to ?1, ?2, ...
    // in order.
    Statement st(connection, FullTextIndex::exists(connection)
                                 ? QStringLiteral("SELECT %1 %2").arg(kListedColumns, where)
                                 : QStringLiteral("SELECT %1 FROM TDoc %2").arg(itemColumns(), where));
    bindParams(st, params);
    std::vector<TDocItemData> rows;
    while (st.step())
        rows.push_back(readItem(st));
    return rows;
}

int folderOf(Connection &connection, int docId, bool *found)
{
    Statement st(connection, QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    *found = st.step();
    // Returns 0 when the document is missing; FOUND tells that apart from a document that is in
    // folder 0.
    return *found ? st.intValue(0) : 0;
}

// Runs SQL (?1 the value, ?2 a document) for each document in one transaction. Returns the
// number of rows changed.
template<typename Value>
int updateEach(Connection &connection, const QString &sql, const QList<int> &docIds, const Value &value)
{
    Transaction tx(connection);
    Statement st(connection, sql);
    int changed = 0;
    for (int docId : docIds) {
        // The one prepared statement is reset before each document; a document that does not exist
        // adds 0, so the count can be smaller than the list.
        st.reset();
        changed += st.bindAll(value, docId).exec();
    }
    tx.commit();
    return changed;
}

// Copies one document inside an open transaction. Returns the new identifier or 0.
int copyInside(Connection &connection, int docId, int folderId)
{
    {
        Statement exists(connection, QStringLiteral("SELECT 1 FROM TDoc WHERE FDocID=?1"));
        exists.bind(1, docId);
        // Checking first means a missing source returns 0 before nextDocId hands out an
        // identifier.
        if (!exists.step())
            return 0;
    }
    const int newId = nextDocId(connection);
    // The copy keeps every column in kCopiedColumns, including state, label and dates; only the
    // key and the folder are new.
    Statement doc(connection, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, %1) SELECT ?1, ?2, %1 FROM TDoc WHERE FDocID=?3")
                                  .arg(kCopiedColumns));
    doc.bindAll(newId, folderId, docId);
    doc.exec();
    // Dependency rows are copied in the source's FID order and point at the same resources under
    // the new document.
    Statement deps(connection, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) "
                                              "SELECT ?1, FResID, FResName FROM TDep WHERE FDocID=?2 ORDER BY FID"));
    deps.bindAll(newId, docId);
    deps.exec();
    return newId;
}

void deleteForGoodInside(Connection &connection, int docId)
{
    // Removes the row and its dependency rows; the caller's transaction makes both go or neither.
    Statement doc(connection, QStringLiteral("DELETE FROM TDoc WHERE FDocID=?1"));
    doc.bind(1, docId);
    doc.exec();
    Statement deps(connection, QStringLiteral("DELETE FROM TDep WHERE FDocID=?1"));
    deps.bind(1, docId);
    deps.exec();
}

} // namespace

QString formatName(int format)
{
    // Formats 1, 2 and 6 have their own names; 0 and any other value take the text name.
    switch (format) {
    case 1: return lang("DocFormatTextHtml");
    case 2: return lang("DocFormatTextMhtml");
    case 6: return lang("DocFormatTextImg");
    default: return lang("DocFormatTextText");
    }
}

QString itemColumns()
{
    // Unlike kListedColumns, this measures the size from FContent itself (see kContentSize), so it
    // works without TDocSize.
    return QStringLiteral(
        "FDocID, FDirID, FFormat, FState, FPostil, FLabel, %1, FCreateTime, FAuthor, FFrom, FDocName").arg(kContentSize);
}

// Reads eleven columns starting at C in itemColumns order: identifier, folder, format, state,
// note, label, size, creation time, author, source, title. Bit 0 of the state is the read flag.
TDocItemData readItem(const Statement &st, int c)
{
    TDocItemData d;
    d.docId = st.intValue(c);
    d.dirId = st.intValue(c + 1);
    d.format = st.intValue(c + 2);
    d.state = st.intValue(c + 3);
    d.read = bit(d.state, 0) != 0;
    d.hasNote = !isBlankNote(st.textValue(c + 4));
    d.label = st.intValue(c + 5);
    d.size = st.int64Value(c + 6);
    d.created = st.doubleValue(c + 7);
    d.author = st.textValue(c + 8);
    d.source = st.textValue(c + 9);
    d.title = st.textValue(c + 10);
    return d;
}

bool readItemOf(Connection &connection, int docId, TDocItemData *item)
{
    Statement st(connection, QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(itemColumns()));
    st.bind(1, docId);
    // A missing document returns false and leaves ITEM untouched.
    if (!st.step())
        return false;
    *item = readItem(st);
    return true;
}

void fillList(Connection &connection, const QString &where, const QVariantList &params, TDocListModel &list)
{
    // Rows are read before the list is cleared, so a failing query throws while the list still
    // shows its old rows.
    std::vector<TDocItemData> rows = readRows(connection, where, params);
    list.clear();
    list.appendRows(std::move(rows));
}

void appendRows(Connection &connection, const QString &where, const QVariantList &params, TDocListModel &list)
{
    list.appendRows(readRows(connection, where, params));
}

void fillListFromIds(Connection &connection, TDocListModel &list, const QStringList &ids)
{
    list.clear();
    Statement st(connection, QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(itemColumns()));
    // Rows go in small batches so a view shows a long result growing: after the 2nd, the 12th,
    // the 22nd identifier, ...
    std::vector<TDocItemData> batch;
    for (int i = 0; i < ids.size(); ++i) {
        bool ok = false;
        const int id = ids.at(i).trimmed().toInt(&ok);
        if (ok) {
            st.reset();
            st.bind(1, id);
            if (st.step())
                batch.push_back(readItem(st));
        }
        if (i % 10 == 1) {
            list.appendRows(std::move(batch));
            batch.clear();
        }
    }
    list.appendRows(std::move(batch));
}


void refreshRows(Connection &connection, TDocListModel &list, const QList<int> &docIds)
{
    for (int docId : docIds) {
        // Documents the list does not show are skipped; one that no longer exists is taken out of
        // the list.
        const int row = list.rowOfDoc(docId);
        if (row < 0)
            continue;
        TDocItemData item;
        if (readItemOf(connection, docId, &item))
            list.setItem(row, item);
        else
            list.removeDocs({docId});
    }
}

int newDocument(Connection &connection, int folderId)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Without a global instance the author is empty.
    const QString author = TGlobal::exists() ? TGlobal::instance().userName : QString();
    Transaction tx(connection);
    const int id = nextDocId(connection);
    // ?6 puts an empty string in each text column without a value. Both times are NOW as an OLE
    // date. The state 6 has bit 0 clear, so the new document lists as unread.
    Statement st(connection, QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, "
        "FCreateTime, FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?6, 0, ?7, ?7, 0, ?6, 0, 6, 0, ?6, ?8, ?6)"));
    // A null user name becomes an empty string, the same kind of value as the other text columns
    // bound to ?6.
    st.bindAll(id, folderId, TLanguage::instance().defaultDocName(now), QStringLiteral(".htm"),
               author.isNull() ? QStringLiteral("") : author, QStringLiteral(""), toOleDate(now), kNewBody);
    st.exec();
    tx.commit();
    return id;
}

bool docInRecycleBin(Connection &connection, int docId)
{
    bool found = false;
    const int folder = folderOf(connection, docId, &found);
    // A missing document counts as not in the recycle bin.
    return found && folderInRecycle(connection, folder);
}

int markDocsRead(Connection &connection, const QList<int> &docIds, bool read)
{
    Transaction tx(connection);
    Statement get(connection, QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"));
    Statement put(connection, QStringLiteral("UPDATE TDoc SET FState=?1 WHERE FDocID=?2"));
    int written = 0;
    for (int docId : docIds) {
        get.reset();
        get.bind(1, docId);
        if (!get.step())
            continue;
        int state = get.intValue(0);
        // Documents already in the wanted state, like missing ones, are not written, so the count
        // covers only real changes: marking 5 documents read when 2 already are returns 3.
        if ((bit(state, 0) != 0) == read)
            continue;
        setBit(state, 0, read);
        put.reset();
        written += put.bindAll(state, docId).exec();
    }
    tx.commit();
    return written;
}

int setDocsLabel(Connection &connection, const QList<int> &docIds, int label)
{
    return updateEach(connection, QStringLiteral("UPDATE TDoc SET FLabel=?1 WHERE FDocID=?2"), docIds, label);
}

int moveDocuments(Connection &connection, const QList<int> &docIds, int folderId)
{
    // IS NOT leaves out documents already in the folder, so they do not count as moved; it also
    // treats a NULL folder as different.
    return updateEach(connection, QStringLiteral("UPDATE TDoc SET FDirID=?1 WHERE FDocID=?2 AND FDirID IS NOT ?1"),
                      docIds, folderId);
}

QList<int> copyDocuments(Connection &connection, const QList<int> &docIds, int folderId)
{
    QList<int> copies;
    Transaction tx(connection);
    // A missing source gets no copy, so the result can be shorter than DOCIDS; all copies commit
    // together.
    for (int docId : docIds)
        if (const int copy = copyInside(connection, docId, folderId))
            copies.append(copy);
    tx.commit();
    return copies;
}

int deleteDocuments(Connection &connection, const QList<int> &docIds)
{
    int deleted = 0;
    Transaction tx(connection);
    Statement recycle(connection, QStringLiteral("UPDATE TDoc SET FDirID=?1 WHERE FDocID=?2"));
    for (int docId : docIds) {
        bool found = false;
        const int folder = folderOf(connection, docId, &found);
        if (!found)
            continue;
        // A document whose folder passes folderInRecycle is deleted for good with its dependency
        // rows; any other moves to the recycle bin. Both count as deleted.
        if (folderInRecycle(connection, folder)) {
            deleteForGoodInside(connection, docId);
        } else {
            recycle.reset();
            recycle.bindAll(FolderId::RecycleBin, docId).exec();
        }
        ++deleted;
    }
    tx.commit();
    return deleted;
}

bool renameDocument(Connection &connection, int docId, const QString &name)
{
    const QString title = name.trimmed();
    // A blank name is refused without writing; the result is true only when a row changed.
    if (title.isEmpty())
        return false;
    return updateEach(connection, QStringLiteral("UPDATE TDoc SET FDocName=?1 WHERE FDocID=?2"), {docId}, title) > 0;
}

int setAuthor(Connection &connection, const QList<int> &docIds, const QString &author)
{
    const QString text = author.trimmed();
    // A blank author writes nothing and returns 0.
    if (text.isEmpty())
        return 0;
    return updateEach(connection, QStringLiteral("UPDATE TDoc SET FAuthor=?1 WHERE FDocID=?2"), docIds, text);
}

bool setDocNote(Connection &connection, int docId, const QString &note)
{
    // Unlike name and author, an empty note is written, which clears it.
    return updateEach(connection, QStringLiteral("UPDATE TDoc SET FPostil=?1 WHERE FDocID=?2"), {docId},
                      note.trimmed()) > 0;
}

bool readProperties(Connection &connection, int docId, TDocProperties *properties)
{
    Statement st(connection, QStringLiteral(
        "SELECT FDocName, %1, FFormat, FDirID, FCreateTime, FModifyTime, FFrom, FKeyword, FAuthor, FPostil "
        "FROM TDoc WHERE FDocID=?1").arg(kContentSize));
    st.bind(1, docId);
    if (!st.step())
        return false;
    TDocProperties &p = *properties;
    p.name = st.textValue(0);
    p.size = st.int64Value(1);
    p.format = st.intValue(2);
    p.folderId = st.intValue(3);
    p.created = st.doubleValue(4);
    p.modified = st.doubleValue(5);
    p.from = st.textValue(6);
    p.keyword = st.textValue(7);
    p.author = st.textValue(8);
    p.note = st.textValue(9);
    // The location is folderPath's text joined directly with the name.
    p.location = folderPath(connection, p.folderId) + p.name;
    // Keeps the editable values as read, for writeProperties to compare against.
    p.loaded = TDocProperties::Editable{p.name, p.keyword, p.author, p.note};
    return true;
}

void writeProperties(Connection &connection, int docId, const TDocProperties &properties)
{
    Transaction tx(connection);
    TDocProperties stored;
    // A missing document throws ErrInner before anything is written.
    if (!readProperties(connection, docId, &stored))
        throw Error(langArg("ErrInner", {QStringLiteral("TfrmMain.cmDocPropertyExecute"), QStringLiteral("rs.Eof=true")}));
    // Compares against the values PROPERTIES was loaded with when it has them, and otherwise
    // against what is stored now. Only fields the caller changed are written, so a field another
    // writer changed since loading survives unless this caller changed it too.
    const TDocProperties::Editable &was = properties.loaded ? *properties.loaded : *stored.loaded;
    const struct
    {
        const char *column;
        const QString &now, &was;
    } fields[] = {{"FDocName", properties.name, was.name},
                  {"FKeyword", properties.keyword, was.keyword},
                  {"FAuthor", properties.author, was.author},
                  {"FPostil", properties.note, was.note}};
    for (const auto &f : fields) {
        if (f.now == f.was)
            continue;
        const bool isNote = qstrcmp(f.column, "FPostil") == 0;
        // Each update runs inside the outer transaction, so all changed fields commit together;
        // only the note is trimmed.
        updateEach(connection, QStringLiteral("UPDATE TDoc SET %1=?1 WHERE FDocID=?2").arg(QLatin1String(f.column)),
                   {docId}, isNote ? f.now.trimmed() : f.now);
    }
    tx.commit();
}

void setContent(Connection &connection, int docId, const QByteArray &content)
{
    Transaction tx(connection);
    Statement st(connection, QStringLiteral("SELECT FFormat FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    if (!st.step())
        throw Error(QStringLiteral("No document %1 in this cabinet.").arg(docId));
    const int format = st.intValue(0);
    // Only formats 0 and 1 take new content; any other format throws with the format's name.
    if (format != 0 && format != 1)
        throw Error(QStringLiteral("Document %1 is a %2 and cannot be edited as text.").arg(docId).arg(formatName(format)));
    updateEach(connection, QStringLiteral("UPDATE TDoc SET FContent=?1 WHERE FDocID=?2"), {docId}, content);
    tx.commit();
}

int latestDocByAddress(Connection &connection, const QString &url)
{
    // FFrom compares without ASCII case (its collation), so this also uses its index.
    Statement st(connection, QStringLiteral(
        "SELECT FDocID FROM TDoc WHERE FFrom=?1 ORDER BY FModifyTime DESC, FDocID DESC LIMIT 1"));
    st.bind(1, url);
    // Returns 0 when no document has this address; a tie on modification time goes to the larger
    // identifier.
    return st.step() ? st.intValue(0) : 0;
}

QList<QPair<QString, QString>> dailyReloadDocs(Connection &connection)
{
    // Only format 1 documents in the daily-reload folder are returned, as name and address pairs
    // in identifier order.
    Statement st(connection, QStringLiteral("SELECT FDocName, FFrom FROM TDoc WHERE FFormat=1 AND FDirID=?1 ORDER BY FDocID"));
    st.bind(1, FolderId::DailyReload);
    QList<QPair<QString, QString>> docs;
    while (st.step())
        docs.append({st.textValue(0), st.textValue(1)});
    return docs;
}

QByteArray clipboardPayload(const Connection &connection, const QList<int> &docIds)
{
    TKS_CB_DOC record;
    // The path lets pasteDocuments refuse identifiers from another cabinet.
    record.cabinetPath = connection.path();
    record.docIds = docIds;
    return record.toBytes();
}

QList<int> pasteDocuments(Connection &connection, int folderId, const QByteArray &payload)
{
    const std::optional<TKS_CB_DOC> record = TKS_CB_DOC::fromBytes(payload);
    // Data that is not a clipboard record pastes nothing.
    if (!record)
        return {};
    // The paths must match exactly as strings.
    if (record->cabinetPath != connection.path())
        throw Error(lang("ErrMsg_9"));
    return copyDocuments(connection, record->docIds, folderId);
}

} // namespace kestrum::DocFunctions
