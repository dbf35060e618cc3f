#pragma once
// Writes a stored document out as ordinary files: its content as one file in the target folder
// and each resource at the relative name the document refers to it by, so a browser shows the
// page from disk. A resource name that would land outside the target folder is refused.

#include <QString>

namespace kestrum {

class Connection;

namespace Rendering {

// Writes BYTES to the file PATH, never through a symbolic link standing there (nor at a name a
// NUL would cut short): REPLACE truncates a file found there, otherwise one found there is an
// error. Throws Error naming the path.
void writeFileNoFollow(const QString &path, const QByteArray &bytes, bool replace = true);

// A stored extension made safe for a file name: it may name a file but never a folder, and it
// leaves room for the title.
QString safeExtension(const QString &ext);

// The document file's name: the title made safe for a file name, "_", the identifier and the
// extension (".htm" for HTML, otherwise the stored one). Kept within the file system's limit on
// name length by shortening the title.
QString documentFileName(const QString &title, int docId, int format, const QString &storedExt);

// The path a stored resource name maps to under TARGETDIR (which ends in "/"), or an empty text
// when the name is absolute, has a drive prefix, climbs with "..", or is empty.
QString resourcePath(const QString &targetDir, const QString &resName);

// Writes document DOCID and its resources into TARGETDIR and returns the document file's path,
// or an empty text when there is no such document (its resources are still written). Nothing
// happens for DOCID <= 0. Throws Error when a file or folder cannot be written; files written
// before stay. Refused resource names are skipped and noted in the debug log.
QString writeDocumentFiles(Connection &connection, int docId, const QString &targetDir);

} // namespace Rendering
} // namespace kestrum
