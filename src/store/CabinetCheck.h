#pragma once
// A health check of an open cabinet that changes nothing: SQLite's own page check, then the
// rules between the tables that a crash or a faulty writer would break (links to documents or
// resources that are gone, documents or folders hanging from folders that are gone, folders in
// a circle or below one, which the tree never shows), triggers another program put into the
// schema, and the full-text index against the rows it describes (whether its queue drains is
// tried in a transaction that is rolled back). A page naming a local resource it holds no link to is not a
// fault: a resource that could not be fetched is simply missing from the stored page.

#include <QStringList>

namespace kestrum {

class Connection;

// One line per problem found; empty when the cabinet is sound. Throws Error when the cabinet
// cannot be read at all.
QStringList checkCabinet(Connection &connection);

} // namespace kestrum
