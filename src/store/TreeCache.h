#pragma once
// The folder tree cache of a cabinet (TCache row "Favorite") and its clean-close marker
// (TSysParam row "CloseOK"). The cache is only trusted when the cabinet was closed in order;
// a damaged cache is ignored and the tree filled from the folder table.

#include <QByteArray>

namespace kestrum {

class Connection;
class TFolderTree;

// The tree as bytes: a versioned header, every node's record (identifier, property, name), its
// nesting and expanded state, and a checksum.
QByteArray encodeTree(const TFolderTree &tree);
// Replaces TREE's nodes with those in BYTES; false (and TREE untouched) when the bytes are
// damaged, truncated or of another version.
bool decodeTree(const QByteArray &bytes, TFolderTree &tree);

// Writes the cache and sets the marker to "true", in one transaction.
void saveTreeCache(Connection &connection, const TFolderTree &tree);
// Reads the marker and sets it to "false" (appending the row when missing), then fills TREE
// from the cache when the marker was "true" and the cache is sound, otherwise from the table.
// Returns true when the tree came from the cache.
bool restoreTree(Connection &connection, TFolderTree &tree);

} // namespace kestrum
