/*
 * Helpers for folder operations on the cabinet database and the loaded folder tree: renaming a
 * folder, emptying the recycle bin and reading one folder's row. Writes go to the database first
 * and then to the tree, whose signals update FolderTreeModel.
 */
#pragma once
// TEMPORARY: stand-ins for folder operations the store is gaining (rename, empty the recycle
// bin, read one folder row). Removed when those land in store/FolderFunctions.h.

#include "core/Notifier.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/Statement.h"

namespace kestrum {

struct TFolderRow
{
    int parentId = 0;
    int property = 0;
    QString name;
};

// The row is written first, then the node's name; nodeChanged makes the model emit dataChanged for
// that node.
inline void renameFolder(Connection &connection, TFolderTree &tree, int id, const QString &name)
{
    Statement st(connection, QStringLiteral("UPDATE TDirectory SET FDirName = ?1 WHERE FDirID = ?2"));
    st.bindAll(name, id).exec();
    if (TFolderNode *node = findFolderNode(&tree, id)) {
        node->data.name = name;
        Q_EMIT tree.nodeChanged(node);
    }
}

inline void emptyRecycleBin(Connection &connection, TFolderTree &tree)
{
    if (TFolderNode *bin = findFolderNode(&tree, FolderId::RecycleBin)) {
        // Always deleting child 0 ends only as deleteFolder takes each child out of the bin node.
        while (bin->childCount() > 0)
            deleteFolder(connection, tree, bin->child(0));
    }
    // Dependency rows go first: their subquery reads TDoc, which would find nothing once the
    // documents were deleted.
    Statement deps(connection, QStringLiteral("DELETE FROM TDep WHERE FDocID IN (SELECT FDocID FROM TDoc WHERE FDirID = 3)"));
    deps.exec();
    Statement docs(connection, QStringLiteral("DELETE FROM TDoc WHERE FDirID = 3"));
    docs.exec();
}

inline bool readFolder(Connection &connection, int id, TFolderRow *row)
{
    Statement st(connection, QStringLiteral("SELECT FPDirID, FProperty, FDirName FROM TDirectory WHERE FDirID = ?1"));
    st.bind(1, id);
    // On no row the function returns false and leaves ROW as it was.
    if (!st.step())
        return false;
    *row = {st.intValue(0), st.intValue(1), st.textValue(2)};
    return true;
}

} // namespace kestrum
