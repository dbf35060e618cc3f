#pragma once
// The folder tree below one folder, read once before an engine writes anything: the folders to
// visit (each before its children, children in table order) with their document counts. Taking
// the tree first keeps a copy into the same cabinet from visiting what it has just written, and
// a damaged table whose parents form a loop is visited once per folder.

#include <QList>

namespace kestrum {

class Connection;

struct TFolderSnapshot
{
    struct Entry
    {
        int id = 0;
        int parentIndex = -1;   // index of the parent entry; -1 for the root
        int documents = 0;
    };
    QList<Entry> entries;   // empty when the root folder does not exist

    int folderTotal() const { return entries.isEmpty() ? 0 : int(entries.size()) - 1; }
    int documentTotal() const;

    static TFolderSnapshot read(Connection &connection, int rootId, bool withSubFolders);
};

} // namespace kestrum
