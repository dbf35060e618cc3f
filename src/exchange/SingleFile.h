#pragma once
// One document as one file a browser opens offline with the look it has in the cabinet: an MHTML
// archive (the page and each resource a part of a multipart/related message, as browsers save
// them) or a single HTML file whose resources are inlined as data: addresses. The page keeps the
// bytes Kestrum stores; its resources are found at the local names it refers to.

#include <QString>

namespace kestrum {

class Connection;

// Both throw Error when the document is missing or the file cannot be written; the file appears
// only when complete.
void ExportDocumentToMhtml(Connection &connection, int docId, const QString &file);
void ExportDocumentToSingleHtml(Connection &connection, int docId, const QString &file);

} // namespace kestrum
