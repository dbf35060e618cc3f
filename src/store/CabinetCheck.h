#pragma once
// A read-only health check of an open cabinet: SQLite's own page check, then the rules between
// the tables that a crash or a faulty writer would break (links to documents or resources that
// are gone, documents or folders hanging from folders that are gone), and the full-text index
// against the rows it describes. A page naming a local resource it holds no link to is not a
// fault: a resource that could not be fetched is simply missing from the stored page.

#include <QStringList>

namespace kestrum {

class Connection;

// One line per problem found; empty when the cabinet is sound. Throws Error when the cabinet
// cannot be read at all.
QStringList checkCabinet(Connection &connection);

} // namespace kestrum
