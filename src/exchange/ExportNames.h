#pragma once
// The names a folder tree gets on disk when it is exported: one directory per folder (made
// unique with "(1)", "(2)", ...), one file per document named with its title and identifier,
// and each resource at the relative name its document refers to it by. Every name comes from a
// cabinet, which may have been made by anyone, so none of them may leave the export directory.

#include <QString>

namespace kestrum::ExportNames {

// The directory for a folder named NAME below PARENTDIR (which ends in "/"): the name made
// file-safe, then "(1)", "(2)", ... until no such entry exists. Ends in "/". A name that is
// empty after that (or "." / "..") becomes "_"; an overlong name is cut to fit.
QString folderDir(const QString &parentDir, const QString &name);

// "%s%s(%d)%s": the folder's directory, the document name made file-safe, the identifier in
// parentheses and the extension (".htm" for HTML, otherwise the stored one, kept from naming a
// directory). Overlong titles are cut so the name fits the file system.
QString documentFile(const QString &dir, const QString &docName, int docId, int format, const QString &storedExt);

// DIR (ending in "/") followed by the stored resource name with "\" turned into "/"; empty when
// the name is empty, absolute, has a drive prefix or a ".." component.
QString resourceFile(const QString &dir, const QString &resName);

} // namespace kestrum::ExportNames
