#pragma once
// What the automatic-download settings show and save: the command file's sites and classes as a
// tree, each class with its chosen state and the folder that receives its documents, and the
// saving of the chosen classes as the new content of the cabinet's TAutoDownCmd table.

#include "autodown/AutoDownCmd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestrum {

class Connection;

struct TAutoDownNode
{
    enum Kind { WebSite, Class };

    Kind kind = WebSite;
    QString name;
    int folder = 0;               // classes with directory pages only
    QString folderPath;           // display path of that folder, when a path function was given
    QStringList dirPages;         // DirPageUrl values in file order
    QStringList docFilters;       // DocPageFilter values, parallel to dirPages
    bool checked = false;
    QList<TAutoDownNode> children;   // classes of a site; nested classes of a class

    bool hasDirPages() const { return !dirPages.isEmpty(); }
    QString kindText() const { return kind == WebSite ? QStringLiteral("WebSite") : QStringLiteral("Class"); }
};

namespace AutoDownConfig {

using FolderPathFunction = std::function<QString(int folderId)>;

// The tree of the command file with the choices stored in the cabinet: a class with directory
// pages is chosen, with that row's folder, when TAutoDownCmd holds a row whose FDirPage equals
// its first directory page exactly (case counts; the first such row wins); otherwise it is not
// chosen and shows DEFAULTFOLDER.
QList<TAutoDownNode> fillTree(const TXMLAutoDownCmdType &commands, Connection &connection, int defaultFolder,
                              const FolderPathFunction &folderPath = {});

// Rewrites TAutoDownCmd as one unit: every row goes, then each checked class (tree order, depth
// first) adds one row per directory page. Sites and classes without pages add nothing. Returns
// the number of rows written. On an error the table keeps its old rows.
int save(Connection &connection, const QList<TAutoDownNode> &tree);

// The node named by a path of names joined with "/" (site, class, nested class ...), or a class
// name alone when exactly one class in the tree bears it. Null when none or ambiguous.
TAutoDownNode *findNode(QList<TAutoDownNode> &tree, const QString &path);

// Every node in tree order with its path ("Site/Class/Nested"), for listings.
void forEachNode(const QList<TAutoDownNode> &tree,
                 const std::function<void(const TAutoDownNode &node, const QString &path, int depth)> &visit);

} // namespace AutoDownConfig
} // namespace kestrum
