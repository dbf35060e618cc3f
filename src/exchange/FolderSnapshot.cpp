/*
 * Reads a folder tree into a flat list before any engine writes. read checks that the root exists,
 * then walks depth first with an explicit stack, counting each folder's documents and recording
 * the index of its parent's entry. documentTotal sums those counts.
 */
#include "exchange/FolderSnapshot.h"

#include "store/Connection.h"
#include "store/Statement.h"

#include <QSet>

namespace kestrum {

int TFolderSnapshot::documentTotal() const
{
    int sum = 0;
    for (const Entry &e : entries)
        sum += e.documents;
    return sum;
}

TFolderSnapshot TFolderSnapshot::read(Connection &connection, int rootId, bool withSubFolders)
{
    TFolderSnapshot snapshot;
    Statement exists(connection, QStringLiteral("SELECT 1 FROM TDirectory WHERE FDirID=?1"));
    exists.bind(1, rootId);
    // A missing root leaves entries empty, so both totals are 0.
    if (!exists.step())
        return snapshot;

    Statement children(connection, QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID=?1 ORDER BY rowid"));
    Statement count(connection, QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID=?1"));
    QSet<int> seen;
    // Depth first, each folder before its children, like the recursive copy it stands for.
    QList<Entry> stack{Entry{rootId, -1, 0}};
    while (!stack.isEmpty()) {
        Entry e = stack.takeLast();
        // A folder reached a second time through a loop of parents is skipped, so each identifier
        // gets exactly one entry.
        if (seen.contains(e.id))
            continue;
        seen.insert(e.id);
        count.reset();
        count.bind(1, e.id);
        count.step();
        e.documents = count.intValue(0);
        // Children store this index as their parentIndex, so every parent precedes its children in
        // entries.
        const int index = int(snapshot.entries.size());
        snapshot.entries.append(e);
        if (!withSubFolders)
            continue;
        children.reset();
        children.bind(1, e.id);
        QList<Entry> found;
        while (children.step())
            found.append(Entry{children.intValue(0), index, 0});
        // Pushed in reverse so the first child in rowid order is popped, and visited, first.
        for (auto it = found.crbegin(); it != found.crend(); ++it)
            stack.append(*it);
    }
    return snapshot;
}

} // namespace kestrum
