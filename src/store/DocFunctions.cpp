#include "store/DocFunctions.h"

#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "store/Connection.h"
#include "store/DocClipboard.h"
#include "store/DocListModel.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/dmData.h"

#include <QDateTime>

namespace kestrum::DocFunctions {

namespace {

// Every column but the key and the folder, in the order both sides of a copy name them.
const QString kCopiedColumns = QStringLiteral(
    "FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, FModifyTime, "
    "FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil");

const QByteArray kNewBody = QByteArrayLiteral("<HTML><BODY></BODY></HTML>");

// The open cabinet's generator; a second cabinet (a tool's, a test's) has no generator of its
// own, and the largest identifier plus one is safe there inside the caller's transaction.
int nextDocId(Connection &connection)
{
    if (TdmData::exists() && &TdmData::instance().connection() == &connection)
        return TdmData::instance().docIds().next();
    Statement st(connection, QStringLiteral("SELECT max(FDocID) FROM TDoc"));
    st.step();
    return nextIdentifierAfter(st.int64Value(0), QStringLiteral("document"));
}

bool isBlankNote(const QString &note)
{
    return note.trimmed().isEmpty();
}

void bindParams(Statement &st, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        st.bindVariant(i + 1, params.at(i));
}

std::vector<TDocItemData> readRows(Connection &connection, const QString &where, const QVariantList &params)
{
    Statement st(connection, QStringLiteral("SELECT %1 FROM TDoc %2").arg(itemColumns(), where));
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
    return *found ? st.intValue(0) : 0;
}

void writeState(Connection &connection, int docId, int state)
{
    Statement st(connection, QStringLiteral("UPDATE TDoc SET FState=?1 WHERE FDocID=?2"));
    st.bindAll(state, docId);
    st.exec();
}

void writeLabel(Connection &connection, int docId, int label)
{
    Statement st(connection, QStringLiteral("UPDATE TDoc SET FLabel=?1 WHERE FDocID=?2"));
    st.bindAll(label, docId);
    st.exec();
}

// Copies one document inside an open transaction. Returns the new identifier or 0.
int copyInside(Connection &connection, int docId, int folderId)
{
    {
        Statement exists(connection, QStringLiteral("SELECT 1 FROM TDoc WHERE FDocID=?1"));
        exists.bind(1, docId);
        if (!exists.step())
            return 0;
    }
    const int newId = nextDocId(connection);
    Statement doc(connection, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, %1) SELECT ?1, ?2, %1 FROM TDoc WHERE FDocID=?3")
                                  .arg(kCopiedColumns));
    doc.bindAll(newId, folderId, docId);
    doc.exec();
    Statement deps(connection, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) "
                                              "SELECT ?1, FResID, FResName FROM TDep WHERE FDocID=?2 ORDER BY FID"));
    deps.bindAll(newId, docId);
    deps.exec();
    return newId;
}

void deleteForGoodInside(Connection &connection, int docId)
{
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
    switch (format) {
    case 1: return lang("DocFormatTextHtml");
    case 2: return lang("DocFormatTextMhtml");
    case 6: return lang("DocFormatTextImg");
    default: return lang("DocFormatTextText");
    }
}

QString itemColumns()
{
    // length() of a blob is taken from the record header, so the content is never loaded; a
    // value some other writer stored as text is measured in bytes all the same.
    return QStringLiteral(
        "FDocID, FDirID, FFormat, FState, FPostil, FLabel, "
        "CASE WHEN typeof(FContent)='blob' THEN length(FContent) ELSE coalesce(length(CAST(FContent AS BLOB)), 0) END, "
        "FCreateTime, FAuthor, FFrom, FDocName");
}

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
    if (!st.step())
        return false;
    *item = readItem(st);
    return true;
}

void fillList(Connection &connection, const QString &where, const QVariantList &params, TDocListModel &list)
{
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

int newDocument(Connection &connection, TDocListModel &list, int folderId)
{
    const QDateTime now = QDateTime::currentDateTime();
    const double created = toOleDate(now);
    const QString title = TLanguage::instance().defaultDocName(now);
    const QString author = TGlobal::exists() ? TGlobal::instance().userName : QString();
    const int id = nextDocId(connection);
    Statement st(connection, QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, "
        "FCreateTime, FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?6, 0, ?7, ?7, 0, ?6, 0, 6, 0, ?6, ?8, ?6)"));
    st.bindAll(id, folderId, title, QStringLiteral(".htm"), author.isNull() ? QStringLiteral("") : author,
               QStringLiteral(""), created, kNewBody);
    st.exec();

    TDocItemData d;
    d.docId = id;
    d.dirId = folderId;
    d.format = 1;
    d.state = 6;
    d.created = created;
    d.author = author;
    d.title = title;
    // The true size of the fresh body, as a later fill of the list would show it.
    d.size = kNewBody.size();
    const int row = list.append(d);
    list.select(list.focusRow(), false);
    list.select(row);
    list.setFocusRow(row);
    Q_EMIT list.scrollToRequested(row);
    return row;
}

bool docInRecycleBin(Connection &connection, int docId)
{
    bool found = false;
    const int folder = folderOf(connection, docId, &found);
    return found && folderInRecycle(connection, folder);
}

void deleteForGood(Connection &connection, int docId)
{
    Transaction tx(connection);
    deleteForGoodInside(connection, docId);
    tx.commit();
}

bool deleteDocumentById(Connection &connection, int docId)
{
    if (docInRecycleBin(connection, docId)) {
        deleteForGood(connection, docId);
        return true;
    }
    moveDocument(connection, docId, 3);
    return false;
}

void deleteDocument(Connection &connection, TDocListModel &list, int row)
{
    if (row < 0 || row >= list.count())
        return;
    deleteDocumentById(connection, list.item(row).docId);
    list.removeRow(row);
}

int markRead(Connection &connection, TDocListModel &list, bool read)
{
    Transaction tx(connection);
    std::vector<std::pair<int, TDocItemData>> changed;
    for (int row : list.selectedRows()) {
        TDocItemData d = list.item(row);
        if (d.read == read)
            continue;
        setBit(d.state, 0, read);
        d.read = read;
        writeState(connection, d.docId, d.state);
        changed.emplace_back(row, d);
    }
    tx.commit();
    // The rows change only once the cabinet holds the new states.
    for (const auto &[row, d] : changed)
        list.setItem(row, d);
    return static_cast<int>(changed.size());
}

void setLabel(Connection &connection, TDocListModel &list, int label)
{
    Transaction tx(connection);
    const QList<int> rows = list.selectedRows();
    for (int row : rows)
        writeLabel(connection, list.item(row).docId, label);
    tx.commit();
    for (int row : rows) {
        TDocItemData d = list.item(row);
        d.label = label;
        list.setItem(row, d);
    }
}

bool markDocRead(Connection &connection, int docId, bool read)
{
    Statement st(connection, QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    if (!st.step())
        return false;
    int state = st.intValue(0);
    if ((bit(state, 0) != 0) != read) {
        setBit(state, 0, read);
        writeState(connection, docId, state);
    }
    return true;
}

bool setDocLabel(Connection &connection, int docId, int label)
{
    Statement st(connection, QStringLiteral("UPDATE TDoc SET FLabel=?1 WHERE FDocID=?2"));
    st.bindAll(label, docId);
    return st.exec() > 0;
}

bool setDocNote(Connection &connection, int docId, const QString &note)
{
    Statement st(connection, QStringLiteral("UPDATE TDoc SET FPostil=?1 WHERE FDocID=?2"));
    st.bindAll(note.trimmed(), docId);
    return st.exec() > 0;
}

bool moveDocument(Connection &connection, int docId, int folderId)
{
    Statement st(connection, QStringLiteral("UPDATE TDoc SET FDirID=?1 WHERE FDocID=?2"));
    st.bindAll(folderId, docId);
    return st.exec() > 0;
}

int moveSelected(Connection &connection, TDocListModel &list, int folderId)
{
    const QList<int> rows = list.selectedRows();
    QList<int> moved;
    Transaction tx(connection);
    for (int row : rows) {
        if (list.item(row).dirId == folderId)
            continue;
        moveDocument(connection, list.item(row).docId, folderId);
        moved.append(row);
    }
    tx.commit();
    // Highest first, so the remaining row numbers stay valid.
    std::sort(moved.begin(), moved.end(), std::greater<int>());
    for (int row : moved)
        list.removeRow(row);
    return static_cast<int>(rows.size());
}

int copyDocument(Connection &connection, int docId, int folderId)
{
    Transaction tx(connection);
    const int newId = copyInside(connection, docId, folderId);
    tx.commit();
    return newId;
}

int copySelected(Connection &connection, TDocListModel &list, int folderId)
{
    const QList<int> rows = list.selectedRows();
    Transaction tx(connection);
    for (int row : rows)
        copyInside(connection, list.item(row).docId, folderId);
    tx.commit();
    return static_cast<int>(rows.size());
}

QByteArray copyToClipboard(const Connection &connection, const TDocListModel &list)
{
    TKS_CB_DOC record;
    record.cabinetPath = connection.path();
    for (int row : list.selectedRows())
        record.docIds.append(list.item(row).docId);
    return record.toBytes();
}

int pasteFromClipboard(Connection &connection, TDocListModel &list, int folderId, const QByteArray &payload)
{
    const std::optional<TKS_CB_DOC> record = TKS_CB_DOC::fromBytes(payload);
    if (!record)
        return 0;
    if (record->cabinetPath != connection.path())
        throw Error(lang("ErrMsg_9"));
    std::vector<TDocItemData> rows;
    Transaction tx(connection);
    for (qint32 id : record->docIds) {
        TDocItemData source;
        if (!readItemOf(connection, id, &source))
            continue;
        const int newId = copyInside(connection, id, folderId);
        source.docId = newId;
        source.dirId = folderId;
        rows.push_back(source);
    }
    tx.commit();
    const int pasted = static_cast<int>(rows.size());
    list.appendRows(std::move(rows));
    return pasted;
}

} // namespace kestrum::DocFunctions
