/*
 * Builds the settings tree from the command file and the cabinet's TAutoDownCmd rows, and writes
 * the tree back. fillTree maps each stored page to its folder, and classNode marks a class as
 * checked with that folder when its first directory page is in the map. save replaces the table's
 * rows inside one transaction. findNode and forEachNode walk the same tree by name paths.
 */
#include "autodown/AutoDownConfig.h"

#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QHash>

namespace kestrum::AutoDownConfig {

namespace {

// Children are built first, then the class's own choice; a class without pages keeps folder 0 and
// stays unchecked, whatever the table holds.
TAutoDownNode classNode(const TXMLClassType &c, const QHash<QString, int> &chosen, int defaultFolder,
                        const FolderPathFunction &folderPath)
{
    TAutoDownNode node;
    node.kind = TAutoDownNode::Class;
    node.name = c.className;
    for (const TXMLDirPageType &page : c.dirPages) {
        node.dirPages.append(page.dirPageUrl);
        node.docFilters.append(page.docPageFilter);
    }
    for (const TXMLClassType &nested : c.classes)
        node.children.append(classNode(nested, chosen, defaultFolder, folderPath));
    if (node.hasDirPages()) {
        node.folder = defaultFolder;
        // Only the first page ties a class to its rows: a class with pages A and B is chosen when
        // a row holds A, while a row holding only B leaves it unchecked.
        const auto it = chosen.constFind(c.firstDirPageUrl());
        if (it != chosen.constEnd()) {
            node.folder = it.value();
            node.checked = true;
        }
        if (folderPath)
            node.folderPath = folderPath(node.folder);
    }
    return node;
}

// An absent element reads as empty text, and is stored as such rather than as NULL.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

void appendRows(Statement &insert, const TAutoDownNode &node, int *count)
{
    if (node.kind == TAutoDownNode::Class && node.checked) {
        for (qsizetype i = 0; i < node.dirPages.size(); ++i) {
            insert.reset();
            // docFilters.value(i) yields a null string when the list is shorter, and text() stores
            // that as empty.
            insert.bindAll(text(node.dirPages.at(i)), text(node.docFilters.value(i)), node.folder);
            insert.exec();
            ++*count;
        }
    }
    for (const TAutoDownNode &child : node.children)
        appendRows(insert, child, count);
}

void collect(QList<TAutoDownNode> &nodes, const QStringList &names, int at, QList<TAutoDownNode *> *found)
{
    for (TAutoDownNode &node : nodes) {
        // names.at(at) stays in range because the search starts at 0, and split always gives at
        // least one name; recursion stops when at + 1 equals the count.
        if (node.name != names.at(at))
            continue;
        if (at + 1 == names.size())
            found->append(&node);
        else
            collect(node.children, names, at + 1, found);
    }
}

void collectClasses(QList<TAutoDownNode> &nodes, const QString &name, QList<TAutoDownNode *> *found)
{
    for (TAutoDownNode &node : nodes) {
        // Classes are matched at every depth, so a name used under two sites gives two hits, and
        // findNode then returns null.
        if (node.kind == TAutoDownNode::Class && node.name == name)
            found->append(&node);
        collectClasses(node.children, name, found);
    }
}

void visitAll(const QList<TAutoDownNode> &nodes, const QString &prefix, int depth,
              const std::function<void(const TAutoDownNode &, const QString &, int)> &visit)
{
    for (const TAutoDownNode &node : nodes) {
        // For site S with class C nesting N, the paths read S, S/C and S/C/N, at depths 0, 1 and
        // 2.
        const QString path = prefix.isEmpty() ? node.name : prefix + QLatin1Char('/') + node.name;
        visit(node, path, depth);
        visitAll(node.children, path, depth + 1, visit);
    }
}

} // namespace

QList<TAutoDownNode> fillTree(const TXMLAutoDownCmdType &commands, Connection &connection, int defaultFolder,
                              const FolderPathFunction &folderPath)
{
    // The column compares without regard to case, but a class is tied to its rows by an exact
    // match, so the lookup is done here rather than in SQL.
    QHash<QString, int> chosen;
    // Reading in rowid order and skipping pages already seen keeps the earliest row when a page
    // appears twice.
    Statement rows(connection, QStringLiteral("SELECT FDirPage, FDirID FROM TAutoDownCmd ORDER BY rowid"));
    while (rows.step()) {
        const QString page = rows.textValue(0);
        if (!chosen.contains(page))
            chosen.insert(page, rows.intValue(1));
    }

    QList<TAutoDownNode> tree;
    for (const TXMLWebSiteType &site : commands.webSites) {
        TAutoDownNode node;
        node.kind = TAutoDownNode::WebSite;
        node.name = site.webSiteName;
        for (const TXMLClassType &c : site.classes)
            node.children.append(classNode(c, chosen, defaultFolder, folderPath));
        tree.append(node);
    }
    return tree;
}

int save(Connection &connection, const QList<TAutoDownNode> &tree)
{
    Transaction transaction(connection);
    // The delete and every insert lie in the one transaction, which is committed only after all
    // the rows are written.
    Statement(connection, QStringLiteral("DELETE FROM TAutoDownCmd")).exec();
    Statement insert(connection, QStringLiteral("INSERT INTO TAutoDownCmd (FDirPage, FDocPage, FDirID) VALUES (?1, ?2, ?3)"));
    int count = 0;
    for (const TAutoDownNode &node : tree)
        appendRows(insert, node, &count);
    transaction.commit();
    return count;
}

TAutoDownNode *findNode(QList<TAutoDownNode> &tree, const QString &path)
{
    QList<TAutoDownNode *> found;
    const QStringList names = path.split(QLatin1Char('/'));
    collect(tree, names, 0, &found);
    // The bare-name fallback is tried only for a path without "/" that named no site, e.g. "News"
    // naming a class.
    if (found.isEmpty() && names.size() == 1)
        collectClasses(tree, path, &found);
    // Two or more matches, such as two sites with the same name, give null rather than a guess.
    return found.size() == 1 ? found.first() : nullptr;
}

void forEachNode(const QList<TAutoDownNode> &tree,
                 const std::function<void(const TAutoDownNode &, const QString &, int)> &visit)
{
    visitAll(tree, QString(), 0, visit);
}

} // namespace kestrum::AutoDownConfig
