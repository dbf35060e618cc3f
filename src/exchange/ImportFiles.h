#pragma once
// Brings files from disk into a folder of a cabinet as documents. An HTML file is parsed like a
// captured page: the pictures, style sheets and frame pages it names on the local disk are stored
// as its resources and the page is rewritten to refer to them by local names.

#include "exchange/ExchangeProgress.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace kestrum {

class Connection;
class IIdentifierSource;

// Imports each file of FILES, in order, into FOLDER; files of an unknown format are skipped.
// Every new document is announced through Notifier::docStored. A file that cannot be read
// throws kestrum::Error and ends the import; the documents imported before it stay.
// With INLINELIMIT above 0, the large pictures, fonts and style sheets a page carries inline as
// data: addresses (more than INLINELIMIT bytes) become its resources (see InlineData.h).
TExchangeCounts ImportFiles(int folderId, Connection &connection, IIdentifierSource &ids, const QStringList &files,
                            const TExchangeControl &control = {}, int inlineLimit = 0);

// Imports one file as a document of FOLDER in FORMAT and returns its FDocID; 0 when the path is
// an empty "file://" address. The file is read from PATH as given; its name, extension and
// source address are stored in lower case. The document, its resources and links are one unit.
// Linked files are taken only from LINKROOT and below (the file's own directory when empty).
int ImportFile(Connection &connection, IIdentifierSource &ids, int folderId, const QString &path, int format,
               const QString &linkRoot = QString(), int inlineLimit = 0);

// Stores the local file that a page of document DOCID links to (ADDRESS as the parser made it
// absolute) as a resource of that document under LOCALNAME; a page of TYPE "html" is parsed in
// turn. A file that does not exist, lies outside LINKROOT or was visited before in this import
// (VISITED) is not read again. A malformed %-escape throws kestrum::Error.
void ImportLinkedFile(Connection &connection, IIdentifierSource &ids, const QString &address, const QString &type,
                      const QString &localName, int docId, const QString &linkRoot, QSet<QString> &visited);

} // namespace kestrum
