#pragma once
// Search definition files (".iss") and their template "model.srh": a self-describing JSON table
// with the columns FSId, FMethod and FParam, one row per stored criterion.
//
//   {"format": "Kestrum search definition", "version": 1,
//    "fields": [{"name": "FSId", "type": "integer"}, {"name": "FMethod", "type": "string"},
//               {"name": "FParam", "type": "string"}],
//    "rows": [{"FSId": 2, "FMethod": "SRH_NAME", "FParam": "news"}, ...]}

#include "SearchCommand.h"

#include <QString>

namespace kestrum::SearchDefinitionFile {

// Writes the rows of search SID to FILE, starting from the template (its first row, the
// placeholder, dropped). The template is left as it is. Throws Error when the template is missing
// or malformed or the file cannot be written; nothing is written then.
void write(const QString &templatePath, const QString &fileName, int sid, const TSearchCommands &rows);

// Reads and checks every row of FILE, in file order. A file that is not such a table, names an
// unknown criterion, holds a parameter the program could not run, or lacks exactly one search
// name is refused with an Error that says why.
TSearchCommands read(const QString &fileName);

// The largest file accepted: far beyond any real search, small enough to refuse a stray upload.
constexpr qint64 MaxFileSize = 32 * 1024 * 1024;

} // namespace kestrum::SearchDefinitionFile
