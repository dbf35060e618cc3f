#pragma once
// Brings a directory tree from disk into a cabinet: one folder per directory, below a chosen
// parent folder, and the files whose extension is listed as documents of their folder.

#include "exchange/ExchangeProgress.h"

#include <QString>
#include <QStringList>

namespace kestrum {

class Connection;
class IIdentifierSource;

// Walks DIRECTORY (and, with sub-directories, every real directory below it: symbolic links and
// hidden directories are left out), creating a folder for each under TARGETPARENT, then imports
// the files whose lower-cased extension is in EXTENSIONS and whose format is known. Files are
// taken in name order. Pages may link files anywhere inside DIRECTORY. Throws kestrum::Error
// on a database or file error; what was imported before stays. INLINELIMIT as for ImportFiles.
TExchangeCounts ImportDirectory(int targetParent, Connection &connection, IIdentifierSource &ids,
                                const QString &directory, const QStringList &extensions, bool withSubDirs,
                                const TExchangeControl &control = {}, int inlineLimit = 0);

} // namespace kestrum
