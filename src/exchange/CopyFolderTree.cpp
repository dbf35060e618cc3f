/*
 * Copies a snapshot of a folder tree from one cabinet connection into another. CopyFolderTree
 * walks the snapshot entries in order and inserts each folder in its own transaction. It records
 * the new identifier at the entry's index so that children find their new parent. Each document is
 * copied by copyDocument in a transaction of its own, inside the TExchangeBatch transaction that
 * groups several documents into one commit. A resource is reused when the target already holds one
 * with exactly the same address. Progress and cancellation go through the control before each
 * document.
 */
#include "exchange/CopyFolderTree.h"

#include "core/Language.h"
#include "exchange/ExchangeBatch.h"
#include "exchange/FolderSnapshot.h"
#include "store/Connection.h"
#include "store/IdentifierSource.h"
#include "store/Statement.h"
#include "store/Transaction.h"

namespace kestrum {

namespace {

// The statements of one copy, prepared once.
struct CopyStatements
{
    // Prepared once per copy and reset before each use; the SELECT column order matches the INSERT
    // placeholders after the new ids, so docs column 1 (FDocName) goes to addDoc ?3.
    explicit CopyStatements(Connection &source, Connection &target)
        : folder(source, QStringLiteral(
              "SELECT FDirName, FPath, FSort, FCreateTime, FModifyTime, FProperty, FPassword, FMemo "
              "FROM TDirectory WHERE FDirID=?1"))
        , docs(source, QStringLiteral(
              "SELECT FDocID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, FModifyTime, "
              "FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil "
              "FROM TDoc WHERE FDirID=?1 ORDER BY FDocID"))
        , deps(source, QStringLiteral(
              "SELECT TDep.FResName, TRes.FResType, TRes.FFrom, TRes.FCreateTime, TRes.FExpiresTime, TRes.FRes "
              "FROM TDep, TRes WHERE TDep.FResID=TRes.FResID AND TDep.FDocID=?1 ORDER BY TDep.FID"))
        , addFolder(target, QStringLiteral(
              "INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FPath, FSort, FCreateTime, FModifyTime, FProperty, "
              "FPassword, FMemo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"))
        , addDoc(target, QStringLiteral(
              "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, "
              "FCreateTime, FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, "
              "FPostil) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)"))
        , findRes(target, QStringLiteral("SELECT FResID, FFrom FROM TRes WHERE FFrom=?1"))
        , addRes(target, QStringLiteral(
              "INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"))
        , addDep(target, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"))
    {
    }

    Statement folder, docs, deps, addFolder, addDoc, findRes, addRes, addDep;
};

// The target's resource with exactly this address (the column itself ignores case).
int findResource(Statement &findRes, const QString &from)
{
    findRes.reset();
    findRes.bind(1, from);
    // The column comparison may match addresses that differ only in case, so the loop keeps only
    // an exact text match; 0 means none was found.
    while (findRes.step())
        if (findRes.textValue(1) == from)
            return findRes.intValue(0);
    return 0;
}

void copyDocument(CopyStatements &s, Connection &target, IIdentifierSource &ids, int newFolder)
{
    // The caller has already stepped s.docs onto a row; column 0 is the source FDocID, used below
    // to find its dependencies.
    const int sourceDoc = s.docs.intValue(0);
    // Commits only after the document, its new resources and its links are all written, so these
    // form one unit.
    Transaction transaction(target);
    const int docId = ids.nextDocumentId();
    s.addDoc.reset();
    s.addDoc.bind(1, docId);
    s.addDoc.bind(2, newFolder);
    // Columns 1 to 17 (FDocName to FPostil) map to ?3 to ?19; FDocID and FDirID are replaced by
    // the new ids.
    for (int column = 1; column < s.docs.columnCount(); ++column)
        s.addDoc.bindVariant(column + 2, s.docs.value(column));
    s.addDoc.exec();

    s.deps.reset();
    s.deps.bind(1, sourceDoc);
    while (s.deps.step()) {
        const QString from = s.deps.textValue(2);
        int resId = findResource(s.findRes, from);
        // No exact match: the resource gets a new id, and deps columns 1 to 5 (type, address,
        // times, data) map to ?2 to ?6.
        if (resId == 0) {
            resId = ids.nextResourceId();
            s.addRes.reset();
            s.addRes.bind(1, resId);
            for (int column = 1; column <= 5; ++column)
                s.addRes.bindVariant(column + 1, s.deps.value(column));
            s.addRes.exec();
        }
        s.addDep.reset();
        s.addDep.bindAll(docId, resId);
        // The link's name comes from deps column 0, TDep.FResName.
        s.addDep.bindVariant(3, s.deps.value(0));
        s.addDep.exec();
    }
    transaction.commit();
}

} // namespace

TExchangeCounts CopyFolderTree(int sourceFolder, int targetParent, bool withSubFolders, Connection &source,
                               Connection &target, IIdentifierSource &ids, const TExchangeControl &control)
{
    TExchangeCounts counts;
    control.show(counts, lang("Str_31"));
    // Checked before the snapshot is read, so a stop here copies nothing.
    if (control.cancelRequested()) {
        counts.cancelled = true;
        return counts;
    }
    const TFolderSnapshot tree = TFolderSnapshot::read(source, sourceFolder, withSubFolders);
    counts.foldersTotal = tree.folderTotal();
    counts.docsTotal = tree.documentTotal();

    CopyStatements s(source, target);
    TExchangeBatch batch(target);
    // Parallel to tree.entries; 0 marks an entry that was not copied.
    QList<int> newIds(tree.entries.size(), 0);
    for (qsizetype i = 0; i < tree.entries.size(); ++i) {
        const TFolderSnapshot::Entry &entry = tree.entries.at(i);
        // For example, with entries [root, A(parent 0), B(parent 1)]: the root goes under
        // targetParent as 501, A goes under 501 as 502, and B goes under 502. An entry whose
        // parent entry has no id yet is skipped.
        const int parent = entry.parentIndex < 0 ? targetParent : newIds.at(entry.parentIndex);
        if (parent == 0)
            continue;   // its parent vanished before it was copied
        s.folder.reset();
        s.folder.bind(1, entry.id);
        // A folder deleted from the source after the snapshot is skipped; its newIds entry stays
        // 0, so its whole subtree is skipped too.
        if (!s.folder.step())
            continue;
        // Committed on its own, so the folder exists before any of its documents are added.
        Transaction addingFolder(target);
        const int folderId = ids.nextFolderId();
        s.addFolder.reset();
        s.addFolder.bindAll(folderId, parent);
        // Snapshot columns 0 to 7 (FDirName to FMemo) map to ?3 to ?10.
        for (int column = 0; column < 8; ++column)
            s.addFolder.bindVariant(column + 3, s.folder.value(column));
        s.addFolder.exec();
        addingFolder.commit();
        newIds[i] = folderId;
        // The top folder (index 0) is not counted as done.
        if (i > 0)
            ++counts.foldersDone;

        s.docs.reset();
        s.docs.bind(1, entry.id);
        while (s.docs.step()) {
            // Shows the name of the document about to be copied, before the stop check.
            control.show(counts, s.docs.textValue(1));
            if (control.cancelRequested()) {
                // Commits the finished documents of the open batch, so a stop keeps them.
                batch.commit();
                counts.cancelled = true;
                return counts;
            }
            // Opens a batch transaction only when none is open; documentDone commits it after 64
            // documents or 50 ms.
            batch.begin();
            copyDocument(s, target, ids, folderId);
            batch.documentDone();
            ++counts.docsDone;
        }
    }
    // Commits the last partial batch; the empty text in the final show marks the end.
    batch.commit();
    control.show(counts, QString());
    return counts;
}

} // namespace kestrum
