/*
 * Applies document operations to lists of document identifiers in an open cabinet: read flags,
 * labels, deletion, authors and properties. It also builds the clipboard record for copied
 * documents and pastes such a record into a folder. Every function works on the connection the
 * caller passes in. The bulk writes that open a Transaction handle every identifier before the
 * single commit.
 */
#include "PendingDocFunctions.h"

#include "store/Connection.h"
#include "store/DocClipboard.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "core/Error.h"
#include "core/Language.h"

namespace kestrum::DocFunctions {

// Counts only the documents whose stored read flag differed and was changed. An identifier that
// readItemOf cannot read is skipped. For example, ids {1,2,3} with 2 already read and READ true
// returns 2.
int markDocsRead(Connection &connection, const QList<int> &ids, bool read)
{
    Transaction tx(connection);
    int n = 0;
    for (int id : ids) {
        TDocItemData d;
        if (readItemOf(connection, id, &d) && d.read != read) {
            markDocRead(connection, id, read);
            ++n;
        }
    }
    tx.commit();
    return n;
}

void setDocsLabel(Connection &connection, const QList<int> &ids, int label)
{
    Transaction tx(connection);
    for (int id : ids)
        setDocLabel(connection, id, label);
    tx.commit();
}

// No Transaction is opened around these deletions, unlike the other bulk writes here.
void deleteDocuments(Connection &connection, const QList<int> &ids)
{
    for (int id : ids)
        deleteDocumentById(connection, id);
}

// The record names the cabinet file the identifiers belong to, so pasteDocuments can tell whether
// they refer to the cabinet it pastes into.
QByteArray clipboardPayload(const Connection &connection, const QList<int> &ids)
{
    TKS_CB_DOC record;
    record.cabinetPath = connection.path();
    record.docIds = ids;
    return record.toBytes();
}

QList<int> pasteDocuments(Connection &connection, int folderId, const QByteArray &payload)
{
    const auto record = TKS_CB_DOC::fromBytes(payload);
    // A payload that does not parse as a record pastes nothing and raises nothing.
    if (!record)
        return {};
    // Identifiers only mean something in the cabinet they were copied from, so a record from
    // another cabinet file raises an Error instead of copying whatever rows carry those numbers
    // there.
    if (record->cabinetPath != connection.path())
        throw Error(lang("ErrMsg_9"));
    QList<int> made;
    // copyDocument returning 0 counts as a failed copy and is left out, so the result may be
    // shorter than the record's list.
    for (int id : record->docIds)
        if (const int n = copyDocument(connection, id, folderId))
            made << n;
    return made;
}

// The list model exists only to receive the new row; the document identifier of that row is
// returned.
int newDocument(Connection &connection, int folderId)
{
    TDocListModel list;
    const int row = newDocument(connection, list, folderId);
    return list.item(row).docId;
}

// True only when a row with DOCID existed and was updated.
bool renameDocument(Connection &connection, int docId, const QString &name)
{
    Statement st(connection, QStringLiteral("UPDATE TDoc SET FDocName=?1 WHERE FDocID=?2"));
    st.bindAll(name, docId);
    return st.exec() > 0;
}

void setAuthor(Connection &connection, const QList<int> &ids, const QString &author)
{
    Transaction tx(connection);
    for (int id : ids) {
        Statement st(connection, QStringLiteral("UPDATE TDoc SET FAuthor=?1 WHERE FDocID=?2"));
        st.bindAll(author, id);
        st.exec();
    }
    tx.commit();
}

// P is filled only when the row exists; on false it is left untouched. size is whatever SQL
// length() gives for FContent.
bool readProperties(Connection &connection, int docId, TDocProperties *p)
{
    Statement st(connection, QStringLiteral("SELECT FDocName, length(FContent), FFormat, FDirID, FCreateTime, FModifyTime, "
                                            "FFrom, FKeyword, FAuthor, FPostil FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    if (!st.step())
        return false;
    p->name = st.textValue(0);
    p->size = st.int64Value(1);
    p->format = st.intValue(2);
    p->dirId = st.intValue(3);
    p->created = st.doubleValue(4);
    p->modified = st.doubleValue(5);
    p->source = st.textValue(6);
    p->keywords = st.textValue(7);
    p->author = st.textValue(8);
    p->note = st.textValue(9);
    return true;
}

// Only the fields set in C are written, each as its own UPDATE inside one transaction. An unset
// field leaves its column as it was, while a set empty string is stored as empty.
void writeProperties(Connection &connection, int docId, const TDocPropertyChanges &c)
{
    Transaction tx(connection);
    auto write = [&](const char *column, const std::optional<QString> &value) {
        if (!value)
            return;
        // The column name spliced into the SQL comes only from the four literals below.
        Statement st(connection, QStringLiteral("UPDATE TDoc SET %1=?1 WHERE FDocID=?2").arg(QLatin1String(column)));
        st.bindAll(*value, docId);
        st.exec();
    };
    write("FDocName", c.name);
    write("FKeyword", c.keywords);
    write("FAuthor", c.author);
    // Only the note is trimmed before it is stored; the other fields are written as given.
    write("FPostil", c.note ? std::optional<QString>(c.note->trimmed()) : std::nullopt);
    tx.commit();
}

} // namespace kestrum::DocFunctions
