/*
 * Reads and changes the folder table TDirectory and keeps a TFolderTree in step with it. Tree
 * fills walk TDirectory by parent identifier with an explicit stack and a set of folders already
 * shown, and every walk up parent links keeps a seen set, so a table with loops or self-parents
 * cannot make a fill or a path run forever; nesting past MaxFolderDepth throws. Creating,
 * renaming, moving and deleting write the table first and then update the given tree nodes. A
 * deletion removes the TDep links, documents and rows of every folder in a subtree in one
 * transaction and leaves resources alone. captureFolder picks, and when needed creates, the folder
 * new captures go to.
 */
#include "FolderFunctions.h"

#include "Connection.h"
#include "Statement.h"
#include "Transaction.h"
#include "IdentifierSource.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "core/Notifier.h"

#include <QDateTime>
#include <QSet>

namespace kestrum {

namespace {

Error innerError(const char *routine, const char *condition)
{
    // The routine and condition texts become the arguments of the language entry ErrInner.
    return Error(langArg("ErrInner", {QLatin1String(routine), QLatin1String(condition)}));
}

Error tooDeep()
{
    return Error(QStringLiteral("The folder tree of this cabinet is nested deeper than %1 levels.").arg(MaxFolderDepth));
}

// Children of PARENTID in the order the tree shows them. A row naming itself as its own parent
// is left out, or a fill would never end.
QList<TFolderItemData> childRows(Statement &st, int parentId)
{
    // Resetting lets one prepared statement serve every parent in turn.
    st.reset();
    st.bind(1, parentId);
    QList<TFolderItemData> rows;
    while (st.step()) {
        TFolderItemData d{st.intValue(0), st.intValue(1), st.textValue(2)};
        if (d.id != parentId)
            rows.append(d);
    }
    return rows;
}

// FOLDERID and every folder below it in the table, parents before children.
QList<int> subtreeIds(Connection &connection, int folderId)
{
    Statement st(connection, QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID = ?1"));
    QList<int> ids{folderId};
    QSet<int> seen{folderId};
    // The list grows while it is read, giving a breadth-first walk; seen stops a loop from adding
    // a folder twice. Example: 5 with children 8 and 9 gives [5, 8, 9, then their children].
    for (qsizetype i = 0; i < ids.size(); ++i) {
        st.reset();
        st.bind(1, ids.at(i));
        while (st.step()) {
            const int child = st.intValue(0);
            if (!seen.contains(child)) {
                seen.insert(child);
                ids.append(child);
            }
        }
    }
    return ids;
}

double now()
{
    // Stored times are OLE dates: days since 1899-12-30 with the time of day as a fraction.
    return toOleDate(QDateTime::currentDateTime());
}

void postFolderAdded(int id)
{
    // Posted, not sent: the tree learns of the folder after the command that made it is done.
    QMetaObject::invokeMethod(
        &Notifier::instance(), [id] { Q_EMIT Notifier::instance().folderAdded(id); }, Qt::QueuedConnection);
}

} // namespace

QString systemFolderName(int id, const QString &storedName)
{
    // These system folders show a localised name whatever is stored; every other folder keeps its
    // stored name.
    switch (id) {
    case FolderId::NewlyCollected:
        return lang("FolderNameLog");
    case FolderId::Favorites:
        return lang("FolderNameFavorite");
    case FolderId::RecycleBin:
        return lang("FolderNameRecycle");
    case FolderId::DailyReload:
        return lang("FolderNameDailyReload");
    default:
        return storedName;
    }
}

namespace {

// Adds the folders below PARENT, depth first in the shown order, without recursion (a hostile
// cabinet may nest deeply). SHOWN holds the folders already in the tree: a folder reached twice
// through a loop in a damaged table is shown once. Returns the number of direct children.
int fillBelow(Statement &children, TFolderTree &tree, TFolderNode *parent, bool withCheckBoxes, QSet<int> &shown)
{
    struct Pending
    {
        TFolderNode *node;
        int depth;
    };
    int depth = 0;
    // The starting depth is the number of ancestors, so a top-level node starts at 0 and the depth
    // limit counts from the root even for a fill lower down.
    for (const TFolderNode *n = parent; n->parent(); n = n->parent())
        ++depth;
    std::vector<Pending> stack{{parent, depth}};
    int direct = 0;
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        std::vector<Pending> added;
        for (const TFolderItemData &d : childRows(children, p.node->data.id)) {
            if (shown.contains(d.id))
                continue;
            // The check runs before the node is added, so a too-deep table throws with the
            // shallower levels already in the tree.
            if (p.depth + 1 >= MaxFolderDepth)
                throw tooDeep();
            shown.insert(d.id);
            TFolderNode *child = tree.addNode(p.node, d);
            child->hasCheckBox = withCheckBoxes;
            added.push_back({child, p.depth + 1});
            // Only the starting parent's own children are counted; deeper additions are not.
            if (p.node == parent)
                ++direct;
        }
        // Pushing in reverse makes the first child pop first, so the walk is depth first in the
        // shown order.
        stack.insert(stack.end(), added.rbegin(), added.rend());
    }
    return direct;
}

QString childrenSql()
{
    // Children sort by FSort and then by name; the top-level query sorts by FSort alone.
    return QStringLiteral("SELECT FDirID, FProperty, FDirName FROM TDirectory WHERE FPDirID = ?1 ORDER BY FSort, FDirName");
}

} // namespace

void fillTree(TFolderTree &tree, Connection &connection, bool withCheckBoxes)
{
    // The catch below pairs endReset with beginReset even when the fill throws, then rethrows.
    tree.beginReset();
    try {
        tree.clear();
        Statement top(connection, QStringLiteral(
            "SELECT FDirID, FProperty, FDirName FROM TDirectory WHERE FPDirID = 0 ORDER BY FSort"));
        QList<TFolderItemData> rows;
        while (top.step())
            rows.append({top.intValue(0), top.intValue(1), top.textValue(2)});
        Statement children(connection, childrenSql());
        QSet<int> shown;
        for (TFolderItemData d : rows) {
            if (d.id == 0 || shown.contains(d.id))
                continue;   // folder 0 would list the top level again below itself
            shown.insert(d.id);
            d.name = systemFolderName(d.id, d.name);
            TFolderNode *node = tree.addNode(nullptr, d);
            node->hasCheckBox = withCheckBoxes;
            fillBelow(children, tree, node, withCheckBoxes, shown);
            // Only Favorites starts expanded.
            if (d.id == FolderId::Favorites)
                node->expanded = true;
        }
    } catch (...) {
        tree.endReset();
        throw;
    }
    tree.endReset();
}

int fillTreeNode(Connection &connection, TFolderTree &tree, TFolderNode *parent, bool withCheckBoxes)
{
    if (!parent)
        throw innerError("Directoris.FillTreeNode", "ATreeNode=nil");
    Statement children(connection, childrenSql());
    QSet<int> shown;
    // Every folder already in the tree counts as shown, so filling one node lazily never repeats a
    // folder shown elsewhere.
    tree.visit([&shown](TFolderNode *n) {
        shown.insert(n->data.id);
        return true;
    });
    return fillBelow(children, tree, parent, withCheckBoxes, shown);
}

void createFolderWithId(Connection &connection, int id, int parentId, int property, const QString &name)
{
    // A parent of 0 or below is refused: this path never makes a top-level folder.
    if (parentId <= 0)
        throw innerError("Directoris.CreateFolder", "APDirID<=0");
    const double time = now();
    Statement st(connection, QStringLiteral(
        "INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FCreateTime, FModifyTime, FProperty) "
        "VALUES (?1, ?2, ?3, 100, ?4, ?4, ?5)"));
    st.bindAll(id, parentId, name, time, property).exec();
}

int createFolder(Connection &connection, int parentId, int property, const QString &name)
{
    if (parentId <= 0)
        throw innerError("Directoris.CreateFolder", "APDirID<=0");
    Transaction tx(connection);
    int id = 0;
    // An identifier source on the connection decides the identifier; otherwise the search starts
    // after the table's highest FDirID, never lower than 10.
    if (IIdentifierSource *ids = connection.identifiers()) {
        id = ids->nextFolderId();
    } else {
        // The first eleven identifiers belong to the folders every cabinet is made with.
        Statement st(connection, QStringLiteral("SELECT max(FDirID) FROM TDirectory"));
        st.step();
        id = nextIdentifierAfter(std::max<qint64>(st.int64Value(0), 10), QStringLiteral("folder"));
    }
    // The identifier choice and the insert share the transaction.
    createFolderWithId(connection, id, parentId, property, name);
    tx.commit();
    return id;
}

TFolderNode *createFolderNode(Connection &connection, TFolderTree &tree, TFolderNode *parent)
{
    // With no parent, parentId is 0 and createFolder throws before anything is written.
    const int parentId = parent ? parent->data.id : 0;
    const int property = parent ? parent->data.property : 0;
    const QString name = TLanguage::instance().defaultFolderName(QDate::currentDate());
    const int id = createFolder(connection, parentId, property, name);
    return tree.addNode(parent, {id, property, name});
}

void renameFolder(Connection &connection, TFolderTree &tree, int folderId, const QString &name)
{
    if (isProtectedFolder(folderId))
        throw innerError("Directoris.RenameFolder", "protected folder");
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    Statement st(connection, QStringLiteral("UPDATE TDirectory SET FDirName = ?1 WHERE FDirID = ?2"));
    // No row changed means the folder is gone; the tree is then left untouched.
    if (st.bindAll(trimmed, folderId).exec() == 0)
        return;
    TFolderNode *node = findFolderNode(&tree, folderId);
    // Top-level nodes keep their name in the tree, since system folders show localised names.
    if (node && !node->isTopLevel())
        tree.setNodeData(node, {node->data.id, node->data.property, trimmed});
}

bool readFolder(Connection &connection, int folderId, TFolderRow *row)
{
    Statement st(connection, QStringLiteral("SELECT FPDirID, FProperty, FDirName FROM TDirectory WHERE FDirID = ?1"));
    st.bind(1, folderId);
    if (!st.step())
        return false;
    *row = {folderId, st.intValue(0), st.intValue(1), st.textValue(2)};
    return true;
}

TFolderNode *findFolderNode(const TFolderTree *tree, int id)
{
    if (!tree)
        throw innerError("Directoris.FindNodeOfID", "ATree=nil");
    TFolderNode *found = nullptr;
    tree->visit([&](TFolderNode *n) {
        if (n->data.id == id)
            found = n;
        // Returning false ends the visit, so the first match is kept.
        return found == nullptr;
    });
    return found;
}

bool nodeInRecycle(const TFolderNode *node)
{
    return node && node->topLevelAncestor()->data.id == FolderId::RecycleBin;
}

bool folderIsWithin(Connection &connection, int folderId, int ancestorId)
{
    Statement st(connection, QStringLiteral("SELECT FPDirID FROM TDirectory WHERE FDirID = ?1"));
    QSet<int> seen;
    // The walk up stops at 0, at a missing row or at a repeat. Example: 20 under 12 under 3 makes
    // folderIsWithin(20, 3) true.
    for (int id = folderId; id > 0 && !seen.contains(id);) {
        if (id == ancestorId)
            return true;
        seen.insert(id);
        st.reset();
        st.bind(1, id);
        id = st.step() ? st.intValue(0) : 0;
    }
    return false;
}

bool folderInRecycle(Connection &connection, int id)
{
    return folderIsWithin(connection, id, FolderId::RecycleBin);
}

void moveFolder(Connection &connection, int id, int newParentId)
{
    // Moving a folder into itself or its own subtree is refused; a new parent of 0 (top level)
    // skips the check.
    if (newParentId > 0 && folderIsWithin(connection, newParentId, id))
        throw innerError("Directoris.MoveFolder", "APDirID inside ADirID");
    Statement st(connection, QStringLiteral("UPDATE TDirectory SET FPDirID = ?1 WHERE FDirID = ?2"));
    st.bindAll(newParentId, id).exec();
}

void moveFolderToRecycle(Connection &connection, TFolderTree &tree, TFolderNode *node)
{
    TFolderNode *recycle = findFolderNode(&tree, FolderId::RecycleBin);
    if (!recycle)
        throw innerError("Directoris.MoveFolderToRecycle", "NodeRecycle=nil");
    // A node that holds the bin, or a null node, cannot be moved into the bin.
    if (!node || node->contains(recycle))
        throw innerError("Directoris.MoveFolderToRecycle", "ANode contains NodeRecycle");
    moveFolder(connection, node->data.id, FolderId::RecycleBin);
    // The bin keeps the expanded state it had before the move.
    const bool expanded = recycle->expanded;
    tree.moveNode(node, recycle);
    recycle->expanded = expanded;
}

namespace {

// Deletes the dependency links and documents of each folder and then the folder rows, in one
// transaction. Resources stay: other documents may use them.
void deleteFolderRows(Connection &connection, const QList<int> &ids)
{
    Transaction transaction(connection);
    Statement deps(connection, QStringLiteral(
        "DELETE FROM TDep WHERE FDocID IN (SELECT FDocID FROM TDoc WHERE FDirID = ?1)"));
    Statement docs(connection, QStringLiteral("DELETE FROM TDoc WHERE FDirID = ?1"));
    Statement dirs(connection, QStringLiteral("DELETE FROM TDirectory WHERE FDirID = ?1"));
    for (const int id : ids) {
        // Protected folders are passed over with their documents and links.
        if (isProtectedFolder(id))
            continue;
        // Links go before documents, because their subquery finds the folder's documents, and the
        // folder row goes last.
        for (Statement *st : {&deps, &docs, &dirs}) {
            st->reset();
            st->bind(1, id);
            st->exec();
        }
    }
    transaction.commit();
}

void refuseProtected(int id)
{
    // An identifier of 0 or below is refused like a protected folder.
    if (id <= 0 || isProtectedFolder(id))
        throw innerError("Directoris.DeleteFolder", "protected folder");
}

} // namespace

void deleteFolderById(Connection &connection, int id)
{
    refuseProtected(id);
    deleteFolderRows(connection, subtreeIds(connection, id));
}

void emptyRecycleBin(Connection &connection, TFolderTree &tree)
{
    Transaction transaction(connection);
    // Every folder below the bin, and the bin's own documents: deleteFolderRows passes over
    // the protected bin itself, so its documents go here.
    deleteFolderRows(connection, subtreeIds(connection, FolderId::RecycleBin));
    for (const QString &sql : {QStringLiteral("DELETE FROM TDep WHERE FDocID IN (SELECT FDocID FROM TDoc WHERE FDirID = ?1)"),
                               QStringLiteral("DELETE FROM TDoc WHERE FDirID = ?1")}) {
        Statement st(connection, sql);
        st.bind(1, FolderId::RecycleBin).exec();
    }
    transaction.commit();
    // The tree changes only after the commit; the bin's children are removed from the last.
    if (TFolderNode *bin = findFolderNode(&tree, FolderId::RecycleBin))
        while (bin->childCount() > 0)
            tree.removeNode(bin->child(bin->childCount() - 1));
}

bool deleteFolder(Connection &connection, TFolderTree &tree, TFolderNode *node,
                  const std::function<bool(const QString &question)> &askFirst)
{
    if (!node)
        return false;
    refuseProtected(node->data.id);
    // Without askFirst the folder is deleted without asking; a refusal returns false with nothing
    // changed.
    if (askFirst && !askFirst(langArg("Str_49", {node->data.name})))
        return false;
    // The folders below it in the table, and any the tree shows that the table no longer puts
    // there (a cache from an older state): all of them go.
    QList<int> ids = subtreeIds(connection, node->data.id);
    QSet<int> listed(ids.cbegin(), ids.cend());
    // Tree nodes missing from the table walk are added, so the deletion covers both views of the
    // subtree.
    std::vector<const TFolderNode *> stack{node};
    while (!stack.empty()) {
        const TFolderNode *n = stack.back();
        stack.pop_back();
        if (!listed.contains(n->data.id)) {
            listed.insert(n->data.id);
            ids.append(n->data.id);
        }
        for (const auto &c : n->children())
            stack.push_back(c.get());
    }
    deleteFolderRows(connection, ids);
    tree.removeNode(node);
    return true;
}

QString folderPath(Connection &connection, int id)
{
    Statement st(connection, QStringLiteral("SELECT FDirName, FPDirID FROM TDirectory WHERE FDirID = ?1"));
    // The path is built by prepending, so "资料" under Favorites gives "/<localised Favorites>/资料/",
    // with a trailing slash.
    QString text = QStringLiteral("/");
    QSet<int> seen;
    while (id > 0 && !seen.contains(id)) {
        seen.insert(id);
        st.reset();
        st.bind(1, id);
        if (!st.step())
            break;
        // The daily reload folder shows its stored name in a path, unlike in systemFolderName.
        const QString name = id == FolderId::DailyReload ? st.textValue(0) : systemFolderName(id, st.textValue(0));
        text.prepend(QLatin1Char('/') + name);
        id = st.intValue(1);
    }
    return text;
}

TFolderCounts folderCounts(int id, Connection &connection, bool withDescendants)
{
    const QList<int> ids = withDescendants ? subtreeIds(connection, id) : QList<int>{id};
    Statement exists(connection, QStringLiteral("SELECT 1 FROM TDirectory WHERE FDirID = ?1"));
    Statement count(connection, QStringLiteral("SELECT count(*) AS FSum FROM TDoc WHERE FDirID = ?1"));
    int folders = 0;
    qint64 documents = 0;
    for (const int folder : ids) {
        exists.reset();
        exists.bind(1, folder);
        if (!exists.step())
            continue;
        ++folders;
        count.reset();
        count.bind(1, folder);
        if (count.step())
            documents += count.int64Value(0);
    }
    // The folder itself is not counted among folders, and a missing folder gives 0. Example: two
    // subfolders holding five documents give {2, 5}; document counts are capped at the int
    // maximum.
    return {std::max(folders - 1, 0), int(std::min<qint64>(documents, std::numeric_limits<int>::max()))};
}

int captureFolder(Connection &connection)
{
    TGlobal &global = TGlobal::instance();
    int folder = global.defaultDirId();
    int property = 0;
    {
        Statement st(connection, QStringLiteral("SELECT FProperty FROM TDirectory WHERE FDirID = ?1"));
        st.bind(1, folder);
        const bool exists = st.step();
        if (exists)
            property = st.intValue(0);
        // A default folder in the recycle bin would hide new captures where the next emptying
        // deletes them; such a folder is treated like one that is gone.
        if (!exists || (folder != FolderId::NewlyCollected && folderInRecycle(connection, folder))) {
            global.setDefaultDirId(FolderId::NewlyCollected);
            folder = FolderId::NewlyCollected;
            property = 0;
        }
    }
    if (!global.autoSubDir)
        return folder;
    const QString today = shortDate(QDate::currentDate());
    {
        // An existing child named with today's date, in any case, is reused.
        Statement st(connection, QStringLiteral(
            "SELECT FDirID FROM TDirectory WHERE FPDirID = ?1 AND FDirName = ?2 COLLATE NOCASE"));
        st.bindAll(folder, today);
        if (st.step())
            return st.intValue(0);
    }
    // The day folder takes its parent's property, and the tree is told of it only after this
    // command ends.
    const int id = createFolder(connection, folder, property, today);
    postFolderAdded(id);
    return id;
}

} // namespace kestrum
