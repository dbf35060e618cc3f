#pragma once
// The document functions: create, list, copy, move, label, mark and delete TDoc rows together
// with their TDep links, keeping a document list in step with what they write. Every change of
// more than one row is one transaction, so a crash leaves the cabinet as before or as after.

#include "store/DocItemData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestrum {

class Connection;
class Statement;
class TDocListModel;

namespace DocFunctions {

// "HTML 文档" for 1, "MHtml 文档" for 2, "图片文档" for 6, "文本文档" for anything else.
QString formatName(int format);

// The columns a list row is filled from, in the order readItem() expects them. The size is taken
// from the database, so filling a list never reads a document's content.
QString itemColumns();
TDocItemData readItem(const Statement &st, int firstColumn = 0);
// The row of one document; false when there is none.
bool readItemOf(Connection &connection, int docId, TDocItemData *item);

// WHERE is SQL text written by the program (never outside input) with ?1, ?2, ... for the bound
// PARAMS, for example "where FDirID=?1 order by FDocID". fillList empties the list first;
// appendRows adds to it.
void fillList(Connection &connection, const QString &where, const QVariantList &params, TDocListModel &list);
void appendRows(Connection &connection, const QString &where, const QVariantList &params, TDocListModel &list);
// Empties the list and adds the documents named by the texts, in their order; texts that are not
// numbers or name no document add nothing.
void fillListFromIds(Connection &connection, TDocListModel &list, const QStringList &ids);

// A new empty HTML document in FOLDER; its row is appended, selected alone and brought into
// sight. Returns the row.
int newDocument(Connection &connection, TDocListModel &list, int folderId);
// Into the recycle bin, or for good when it is already there; the row goes.
void deleteDocument(Connection &connection, TDocListModel &list, int row);
// The same for a document without a list. Returns true when it was deleted for good.
bool deleteDocumentById(Connection &connection, int docId);
bool docInRecycleBin(Connection &connection, int docId);
// The document and its links go; its resources stay, other documents may share them.
void deleteForGood(Connection &connection, int docId);

// On the selected rows. Only rows whose read flag changes are written; the other state bits stay.
// Returns the number of documents written.
int markRead(Connection &connection, TDocListModel &list, bool read);
void setLabel(Connection &connection, TDocListModel &list, int label);
// Single documents, without a list. Return false when there is no such document.
bool markDocRead(Connection &connection, int docId, bool read);
bool setDocLabel(Connection &connection, int docId, int label);
bool setDocNote(Connection &connection, int docId, const QString &note);

// Returns false when there is no such document.
bool moveDocument(Connection &connection, int docId, int folderId);
// Moves the selected rows' documents and removes their rows. Returns the number of selected rows.
int moveSelected(Connection &connection, TDocListModel &list, int folderId);

// A new document with every column of DOCID and the same resource links (resources are
// shared, not copied). Returns the new identifier, or 0 when DOCID does not exist.
int copyDocument(Connection &connection, int docId, int folderId);
// Copies the selected rows' documents; the list does not change. Returns the number of rows.
int copySelected(Connection &connection, TDocListModel &list, int folderId);

// The clipboard payload (TKS_CB_DOC::mimeType()) naming the selected rows in selection order.
QByteArray copyToClipboard(const Connection &connection, const TDocListModel &list);
// Copies the documents named by a payload into FOLDER and appends their rows. A payload that
// is not ours does nothing; one from another cabinet throws ErrMsg_9. Returns the documents copied.
int pasteFromClipboard(Connection &connection, TDocListModel &list, int folderId, const QByteArray &payload);

} // namespace DocFunctions
} // namespace kestrum
