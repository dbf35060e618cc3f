#pragma once
// A read-only health check of an open cabinet: SQLite's own page check, then the rules between
// the tables that a crash or a faulty writer would break (links to documents or resources that
// are gone, documents or folders hanging from folders that are gone, and pages that name a local
// resource they hold no link to, which would show as a missing picture), and the full-text index against the rows it describes.

#include <QStringList>

namespace kestrum {

class Connection;

// One line per problem found; empty when the cabinet is sound. Throws Error when the cabinet
// cannot be read at all.
QStringList checkCabinet(Connection &connection);

} // namespace kestrum
