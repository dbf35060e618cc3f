#pragma once
// Writes documents to a WARC 1.1 ".warc.gz": a warcinfo record; for each document a response
// record at its address with a made-up HTTP head (status, type, length) and its stored bytes,
// and a metadata record (JSON) with what only the cabinet knows: title, folder path, label, note,
// read mark and the other columns, and its links (local name and resource record); for each
// resource, once however many documents link it, a response record at its address. An address
// that is not a web one (a file imported from disk) gets one under the reserved ".invalid" domain;
// the metadata keeps the real one. Kestrum's import of the file restores all of it byte for byte.

#include "exchange/ExchangeProgress.h"

#include <QList>
#include <QString>

namespace kestrum {

class Connection;

// FOLDER (its own name first in each document's folder path) and, WITHSUBFOLDERS, the folders
// below it. Throws Error when the file cannot be written; a stopped export leaves no file.
TExchangeCounts ExportFolderToWarc(
    int folderId, bool withSubFolders, Connection &connection, const QString &file, const TExchangeControl &control = {});
// The documents DOCIDS, in that order, without folder paths.
TExchangeCounts ExportDocumentsToWarc(
    const QList<int> &docIds, Connection &connection, const QString &file, const TExchangeControl &control = {});

// The marker of the metadata records Kestrum writes.
inline constexpr const char *kWarcMetadataKey = "kestrum";

} // namespace kestrum
