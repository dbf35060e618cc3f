#pragma once
// The folder functions: they keep the TDirectory table and the folder trees that show it in step.
// Every change is written to the cabinet at once; a change of several rows is one transaction.

#include "FolderTree.h"

#include <QString>
#include <functional>

namespace kestrum {

class Connection;

// Trees deeper than this are refused with an error instead of exhausting memory or stack.
constexpr int MaxFolderDepth = 4096;

// The shown name of a top-level folder: the language text for 1..4, otherwise STOREDNAME.
QString systemFolderName(int id, const QString &storedName);

// Clears TREE and fills it from the table: top-level folders by FSort, children by FSort and
// name; folder 2 expanded.
void fillTree(TFolderTree &tree, Connection &connection, bool withCheckBoxes = false);
// Adds the sub-folders of PARENT (and theirs) below it; returns the number of direct children.
int fillTreeNode(Connection &connection, TFolderTree &tree, TFolderNode *parent, bool withCheckBoxes = false);

// A new folder row below PARENTID (which must be above 0); returns its identifier, taken from
// the data module's folder generator.
int createFolder(Connection &connection, int parentId, int property, const QString &name);
// The same with the identifier given by the caller (export targets count their own).
void createFolderWithId(Connection &connection, int id, int parentId, int property, const QString &name);
// A folder named "新文件夹 <date>" below PARENT's folder, appended to the tree as its last child.
TFolderNode *createFolderNode(Connection &connection, TFolderTree &tree, TFolderNode *parent);

// Renames folder FOLDERID to NAME trimmed; a blank name changes nothing. Folders 1, 2 and 3 are
// refused with an error. The folder's node in TREE takes the name, except at the top level,
// where the tree shows the language text (folder 4) whatever is stored.
void renameFolder(Connection &connection, TFolderTree &tree, int folderId, const QString &name);

// One row of the folder table.
struct TFolderRow
{
    int id = 0;
    int parentId = 0;
    int property = 0;
    QString name;   // as stored
};
// False when there is no such folder.
bool readFolder(Connection &connection, int folderId, TFolderRow *row);

TFolderNode *findFolderNode(const TFolderTree *tree, int id);
bool nodeInRecycle(const TFolderNode *node);
bool folderInRecycle(Connection &connection, int id);
// True when FOLDERID is ANCESTORID or lies below it in the table.
bool folderIsWithin(Connection &connection, int folderId, int ancestorId);

// Gives folder ID the parent NEWPARENTID in the table. Refuses a move into the folder itself or
// below it, which would cut the folder off from the tree. The caller moves the tree node.
void moveFolder(Connection &connection, int id, int newParentId);
// Makes NODE the last child of the recycle bin, in the table and in the tree.
void moveFolderToRecycle(Connection &connection, TFolderTree &tree, TFolderNode *node);
// Deletes NODE's folder and every folder below it, with their documents and dependency links
// (resources stay), in one transaction, and removes the node. With ASKFIRST, the question
// "您确定要永久删除文件夹：%s 吗?" goes to it first and only a yes deletes. Returns whether it
// deleted.
bool deleteFolder(Connection &connection, TFolderTree &tree, TFolderNode *node,
                  const std::function<bool(const QString &question)> &askFirst = {});
// The same for a folder that has no node in any tree (command line, imports).
void deleteFolderById(Connection &connection, int id);
// Deletes every folder below the recycle bin and every document in it, with their links
// (resources stay), in one transaction, and removes the nodes below the recycle bin's node.
void emptyRecycleBin(Connection &connection, TFolderTree &tree);

// "/我的收藏/资料/": a slash before every name and one at the end; folder 4 by its stored name.
QString folderPath(Connection &connection, int id);

struct TFolderCounts
{
    int folders = 0;     // folders below the folder (not counting itself)
    int documents = 0;   // documents in it and, with descendants, below it
};
TFolderCounts folderCounts(int id, Connection &connection, bool withDescendants);

// The folder new captures go to: the default folder, or with AutoSubDir its sub-folder named
// after today's date, created on first use and announced by Notifier::folderAdded (posted).
// A default folder that no longer exists or lies in the recycle bin falls back to folder 1,
// which becomes the default folder.
int captureFolder(Connection &connection);

} // namespace kestrum
