/*
 * Saves the folder tree as a checksummed blob in TCache and restores it at the next open only when
 * the previous close set CloseOK to 'true'. Otherwise, or when the blob fails any check, the tree
 * is rebuilt from the tables by fillTree. Every restore first sets the marker to 'false', so a
 * session that ends without saveTreeCache leaves a cache that will not be trusted. Encoding writes
 * each node with its child count, and decoding rebuilds the shape from those counts with an
 * explicit stack.
 */
#include "TreeCache.h"

#include "Connection.h"
#include "FolderFunctions.h"
#include "FolderTree.h"
#include "Statement.h"
#include "Transaction.h"

#include <QDataStream>
#include <algorithm>
#include <QIODevice>

namespace kestrum {

namespace {

constexpr quint32 kMagic = 0x4B465443;   // "KFTC"
constexpr quint32 kVersion = 1;
constexpr quint32 kMaxNodes = 1000000;

enum NodeFlag : quint8 { Expanded = 1, HasCheckBox = 2, Checked = 4 };

QByteArray encodeNodes(const TFolderTree &tree)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(tree.nodeCount()) << quint32(tree.topLevelCount());
    // decodeTree reads a node's children right after the node itself, so this layout needs the
    // walk to visit each parent before its whole subtree.
    tree.visit([&out](TFolderNode *n) {
        const quint8 flags = (n->expanded ? Expanded : 0) | (n->hasCheckBox ? HasCheckBox : 0)
                             | (n->checked ? Checked : 0);
        out << qint32(n->data.id) << qint32(n->data.property) << n->data.name << flags
            << quint32(n->childCount());
        return true;
    });
    return payload;
}

} // namespace

QByteArray encodeTree(const TFolderTree &tree)
{
    const QByteArray payload = encodeNodes(tree);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // The payload is written as a length-prefixed array, so it can be read back whole and its
    // qChecksum compared before any node is parsed.
    out << kMagic << kVersion << payload << quint32(qChecksum(payload));
    return bytes;
}

bool decodeTree(const QByteArray &bytes, TFolderTree &tree)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, checksum = 0;
    QByteArray payload;
    in >> magic >> version >> payload >> checksum;
    // atEnd rejects any bytes after the checksum.
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || !in.atEnd()
        || checksum != quint32(qChecksum(payload)))
        return false;

    QDataStream body(payload);
    body.setVersion(QDataStream::Qt_6_0);
    quint32 total = 0, topCount = 0;
    body >> total >> topCount;
    // These limits are checked before any node is built.
    if (body.status() != QDataStream::Ok || total > kMaxNodes || topCount > total)
        return false;

    // Read everything into a scratch tree first, so a damaged cache leaves TREE as it was.
    TFolderTree scratch;
    struct Level
    {
        TFolderNode *parent;
        quint32 remaining;
    };
    // Each level holds a parent and the number of its children still to read. For two top nodes
    // where the first has one child, the stack goes [{null,2}] to [{null,1},{A,1}] to
    // [{null,1},{A,0}], then A's level is popped.
    std::vector<Level> stack{{nullptr, topCount}};
    quint32 read = 0;
    while (!stack.empty()) {
        if (stack.back().remaining == 0) {
            stack.pop_back();
            continue;
        }
        --stack.back().remaining;
        qint32 id = 0, property = 0;
        QString name;
        quint8 flags = 0;
        quint32 children = 0;
        body >> id >> property >> name >> flags >> children;
        // Together, the count, child and depth limits keep a corrupt count from growing the stack
        // without end.
        if (body.status() != QDataStream::Ok || ++read > total || children > total
            || stack.size() > size_t(MaxFolderDepth))
            return false;
        TFolderNode *node = scratch.addNode(stack.back().parent, {id, property, name});
        node->expanded = flags & Expanded;
        node->hasCheckBox = flags & HasCheckBox;
        node->checked = flags & Checked;
        if (children > 0)
            stack.push_back({node, children});
    }
    // Exactly the announced number of nodes must have been read, with no bytes left over.
    if (read != total || !body.atEnd())
        return false;

    tree.beginReset();
    tree.clear();
    // Move the nodes over by re-adding them in tree order (cheap next to the database work).
    std::vector<std::pair<const TFolderNode *, TFolderNode *>> todo;
    for (const auto &top : scratch.topLevelNodes())
        todo.emplace_back(top.get(), nullptr);
    // Reversing lets popping from the back yield the top nodes in their stored order. Children are
    // pushed reversed for the same reason, which gives a parent-first copy.
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        const auto [source, parent] = todo.back();
        todo.pop_back();
        TFolderNode *copy = tree.addNode(parent, source->data);
        copy->expanded = source->expanded;
        copy->hasCheckBox = source->hasCheckBox;
        copy->checked = source->checked;
        for (auto it = source->children().rbegin(); it != source->children().rend(); ++it)
            todo.emplace_back(it->get(), copy);
    }
    tree.endReset();
    return true;
}

void saveTreeCache(Connection &connection, const TFolderTree &tree)
{
    const QByteArray bytes = encodeTree(tree);
    // The cache and the marker change in one transaction, so the marker never says 'true' over a
    // cache that was not written.
    Transaction transaction(connection);
    Statement update(connection, QStringLiteral("UPDATE TCache SET FContent = ?1 WHERE FName = 'Favorite' COLLATE NOCASE"));
    // The insert runs only when the update changed no row, so the row is created once.
    if (update.bind(1, bytes).exec() == 0) {
        Statement insert(connection, QStringLiteral("INSERT INTO TCache (FName, FContent) VALUES ('Favorite', ?1)"));
        insert.bind(1, bytes).exec();
    }
    Statement marker(connection, QStringLiteral("UPDATE TSysParam SET FValue = 'true' WHERE FName = 'CloseOK' COLLATE NOCASE"));
    if (marker.exec() == 0) {
        Statement insert(connection, QStringLiteral("INSERT INTO TSysParam (FName, FValue) VALUES ('CloseOK', 'true')"));
        insert.exec();
    }
    transaction.commit();
}

bool restoreTree(Connection &connection, TFolderTree &tree)
{
    bool trusted = false;
    {
        Transaction transaction(connection);
        Statement read(connection, QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'CloseOK' COLLATE NOCASE"));
        if (read.step()) {
            trusted = read.textValue(0) == QStringLiteral("true");
            // The SELECT is finished before the same table is written.
            read.reset();
            Statement reset(connection, QStringLiteral(
                "UPDATE TSysParam SET FValue = 'false' WHERE FName = 'CloseOK' COLLATE NOCASE"));
            reset.exec();
        } else {
            Statement insert(connection, QStringLiteral("INSERT INTO TSysParam (FName, FValue) VALUES ('CloseOK', 'false')"));
            insert.exec();
        }
        // The marker is committed as 'false' before the cache is read, so a crash from here on
        // makes the next open distrust the cache.
        transaction.commit();
    }
    if (trusted) {
        Statement cache(connection, QStringLiteral("SELECT FContent FROM TCache WHERE FName = 'Favorite' COLLATE NOCASE"));
        // An empty cached tree can only come from a close after a failed fill; the table knows
        // better.
        if (cache.step() && decodeTree(cache.blobValue(0), tree) && !tree.isEmpty())
            return true;
    }
    fillTree(tree, connection, false);
    // false tells the caller that the tree came from the tables, not from the cache.
    return false;
}

} // namespace kestrum
