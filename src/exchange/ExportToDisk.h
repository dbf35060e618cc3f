#pragma once
// Writes a folder tree of a cabinet to a directory on disk: one directory per folder, one file
// per document holding its stored content, and beside it every resource the document uses at
// the relative name the stored page refers to, so an exported page opens from disk whole.

#include "exchange/ExchangeProgress.h"

#include <QString>

namespace kestrum {

class Connection;

// Exports FOLDER (and, with sub-folders, every folder below it) into DIRECTORY, which is created
// when missing. A folder that does not exist writes nothing. An existing document file of the
// same name is replaced; a resource file that already exists is kept. Stops between documents
// when the cancel flag is set. Throws kestrum::Error on a database or file error; what was
// written before stays.
TExchangeCounts ExportFolderToDisk(int folderId, bool withSubFolders, Connection &connection,
                                   const QString &directory, const TExchangeControl &control = {});

} // namespace kestrum
