#pragma once
// The document functions: create, list, copy, move, label, mark, rename and delete TDoc rows
// together with their TDep links. They take document identifiers, never list rows: a window
// passes the identifiers of its selection and then brings its list up to date (refreshRows,
// TDocListModel::removeDocs). Every change of more than one row is one transaction, so a crash
// leaves the cabinet as before or as after.

#include "store/DocItemData.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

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
// Reads again the rows LIST shows for DOCIDS (after a change written through the functions
// below); a document that is gone loses its row.
void refreshRows(Connection &connection, TDocListModel &list, const QList<int> &docIds);

// A new empty HTML document in FOLDER, titled with the default document name. Returns its id.
int newDocument(Connection &connection, int folderId);

// Only documents whose read flag changes are written; the other state bits stay. Returns the
// number of documents written.
int markDocsRead(Connection &connection, const QList<int> &docIds, bool read);
// Returns the number of documents that exist (and now carry LABEL).
int setDocsLabel(Connection &connection, const QList<int> &docIds, int label);
// Moves the documents not yet in FOLDER. Returns the number moved.
int moveDocuments(Connection &connection, const QList<int> &docIds, int folderId);
// New documents in FOLDER with every column of the originals and the same resource links
// (resources are shared, not copied). Returns the new identifiers in the order of DOCIDS;
// documents that no longer exist are skipped.
QList<int> copyDocuments(Connection &connection, const QList<int> &docIds, int folderId);
// Into the recycle bin; a document already in it (or below it) is deleted for good with its
// links, its resources stay. Returns the number of documents that existed.
int deleteDocuments(Connection &connection, const QList<int> &docIds);
bool docInRecycleBin(Connection &connection, int docId);

// The title trimmed; a blank one changes nothing. False when nothing was written.
bool renameDocument(Connection &connection, int docId, const QString &name);
// The author trimmed, on every document; a blank one changes nothing. Returns the number written.
int setAuthor(Connection &connection, const QList<int> &docIds, const QString &author);
// The note trimmed (blank clears it). False when there is no such document.
bool setDocNote(Connection &connection, int docId, const QString &note);

// What the property dialog shows of a document. Only name, keyword, author and note can be
// written back.
struct TDocProperties
{
    QString name;
    qint64 size = 0;          // bytes of FContent
    int format = 0;
    int folderId = 0;
    QString location;         // folder path followed by the name: "/我的收藏/资料/Title"
    double created = 0.0;
    double modified = 0.0;
    QString from, keyword, author, note;

    // The editable fields as readProperties found them, so that a field the user left alone is
    // not written back over a change another command made meanwhile.
    struct Editable
    {
        QString name, keyword, author, note;
    };
    std::optional<Editable> loaded;
};
// False when there is no such document.
bool readProperties(Connection &connection, int docId, TDocProperties *properties);
// Writes, in one transaction, the name, keyword and author as given and the note trimmed, each
// only when the user changed it: when it differs from PROPERTIES.loaded (or, without that, from
// the stored value). Throws ErrInner when the document is gone.
void writeProperties(Connection &connection, int docId, const TDocProperties &properties);

// Saves edited content of a text or HTML document (the only kinds that can be edited). The
// modification time stays: it is the time the page was stored, which picks the newest copy of
// an address. Throws for other formats and for a document that is gone.
void setContent(Connection &connection, int docId, const QByteArray &content);

// The most recently stored document whose address is URL (ASCII case ignored); 0 when none.
int latestDocByAddress(Connection &connection, const QString &url);
// (title, address) of the HTML documents in the daily reload folder, oldest first.
QList<QPair<QString, QString>> dailyReloadDocs(Connection &connection);

// The clipboard payload (TKS_CB_DOC::mimeType()) naming DOCIDS in the order given.
QByteArray clipboardPayload(const Connection &connection, const QList<int> &docIds);
// Copies the documents named by a payload into FOLDER and returns the new identifiers. A payload
// that is not ours does nothing; one from another cabinet throws ErrMsg_9.
QList<int> pasteDocuments(Connection &connection, int folderId, const QByteArray &payload);

} // namespace DocFunctions
} // namespace kestrum
