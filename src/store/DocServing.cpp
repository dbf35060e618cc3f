/*
 * Answers a browser's requests for a stored document and its resources straight from TDoc, TDep
 * and TRes. resourceIndex maps, once per document, each resource name normalised by resourceKey to
 * its TRes identifier, so a relative name the page asks for is normalised the same way and looked
 * up; resourceBytes then fetches that resource's bytes. mimeType picks the content type to answer
 * with.
 */
#include "DocServing.h"

#include "store/Rendering.h"
#include "store/Statement.h"

#include <QMimeDatabase>

namespace kestrum::DocServing {

bool readDocument(Connection &connection, int docId, TServedDoc *doc)
{
    Statement st(connection, QStringLiteral("SELECT FDocName, FDocExt, FFormat, FContent FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    if (!st.step())
        return false;
    doc->format = st.intValue(2);
    // The column numbers follow the SELECT list: name 0, extension 1, format 2, content 3.
    doc->fileName = Rendering::documentFileName(st.textValue(0), docId, doc->format, st.textValue(1));
    doc->content = st.blobValue(3);
    return true;
}

QString resourceKey(const QString &name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // One ".." anywhere rejects the whole name: "a/../b" gives an empty key, not "b".
        if (part == QLatin1String(".."))
            return {};
        kept.append(part);
    }
    QString key = kept.join(QLatin1Char('/'));
    // Only ASCII is lowered, so "Img/Ä.PNG" becomes "img/Ä.png".
    for (QChar &c : key)
        if (c.unicode() < 128)
            c = c.toLower();
    return key;
}

QHash<QString, int> resourceIndex(Connection &connection, int docId)
{
    Statement st(connection, QStringLiteral("SELECT FResName, FResID FROM TDep WHERE FDocID=?1 ORDER BY FID"));
    st.bind(1, docId);
    QHash<QString, int> index;
    while (st.step()) {
        const QString key = resourceKey(st.textValue(0));
        // Rows come in FID order, so when two names fold to the same key the first link wins;
        // names that give an empty key are never indexed.
        if (!key.isEmpty() && !index.contains(key))
            index.insert(key, st.intValue(1));
    }
    return index;
}

QByteArray resourceBytes(Connection &connection, int resId)
{
    Statement st(connection, QStringLiteral("SELECT FRes FROM TRes WHERE FResID=?1"));
    st.bind(1, resId);
    // A missing resource yields an empty array, not an error.
    return st.step() ? st.blobValue(0) : QByteArray();
}

QByteArray mimeType(const QString &fileName, int format, const QByteArray &charset)
{
    QByteArray type;
    if (format == 1)
        type = "text/html";
    else if (format == 0)
        type = "text/plain";
    else if (format == 2)
        type = "multipart/related";
    else
        type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name().toLatin1();
    // The charset is added only to text/ types, so multipart/related and image types never get
    // one.
    if (!charset.isEmpty() && type.startsWith("text/"))
        type += "; charset=" + charset;
    return type;
}

} // namespace kestrum::DocServing
