#pragma once
// Copies a folder tree with its documents, their resources and dependency links from one
// cabinet into a folder of another: export to another cabinet, and in the other direction
// import from one. A resource the target already holds under the same address is linked, not
// copied again, so a resource shared by several copied documents is stored once.

#include "exchange/ExchangeProgress.h"

namespace kestrum {

class Connection;
class IIdentifierSource;

// Copies SOURCEFOLDER of SOURCE (with sub-folders: every folder below it) into TARGET as a new
// child of TARGETPARENT, taking new identifiers from IDS. Each document is written with its
// resources and links as one unit, so an error or a stop keeps the documents done before it and
// never half of one. Throws kestrum::Error on a database error.
TExchangeCounts CopyFolderTree(int sourceFolder, int targetParent, bool withSubFolders, Connection &source,
                               Connection &target, IIdentifierSource &ids, const TExchangeControl &control = {});

} // namespace kestrum
