#pragma once
// A stored document and its resources answered straight from the cabinet, for a browser that asks
// for them by the relative names the page uses: nothing is written to disk on the way.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kestrum {

class Connection;

namespace DocServing {

struct TServedDoc
{
    int format = 0;
    QString fileName;     // as Rendering names the document's file
    QByteArray content;
};

// False when there is no such document.
bool readDocument(Connection &connection, int docId, TServedDoc *doc);

// The key a resource name is looked up by: separators as "/", no "." parts or leading "/",
// ASCII case ignored (the pages were written on a system that ignores it). Empty for a name
// that climbs out with "..".
QString resourceKey(const QString &name);

// Resource identifiers of DOCID by resourceKey() of their names.
QHash<QString, int> resourceIndex(Connection &connection, int docId);
QByteArray resourceBytes(Connection &connection, int resId);

// The MIME type a browser is told for FILENAME; text gets CHARSET when given.
QByteArray mimeType(const QString &fileName, int format, const QByteArray &charset = {});

} // namespace DocServing
} // namespace kestrum
