#pragma once
// Pages saved as one file carry their pictures, fonts and style sheets inline as data: addresses.
// Kept inline, every copy of a site's logo or font is stored again with each page and the page
// itself grows by a third; taken out, they become resources the cabinet stores once and the
// pages name by local names, as a captured page does.

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrum {

class Connection;
class IIdentifierSource;

// data: addresses whose bytes are larger than this are taken out by default.
inline constexpr int kInlineDataLimit = 4096;

struct TInlinePart
{
    QString localName; // as the resource's link names it: "temp.files\inline-<digest>.png"
    QString from; // the resource's address: "data:<type>;sha1,<digest>", the same for equal bytes
    QByteArray type;
    QByteArray bytes;
};

// CONTENT with each data: address of a picture, font or style sheet holding more than MINBYTES
// bytes replaced by the local name of a part (added to PARTS, once for equal bytes). A sheet
// taken out has its own large data: addresses taken out in turn. Addresses that do not decode
// stay as they are.
QByteArray extractInlineData(const QByteArray &content, int minBytes, QList<TInlinePart> *parts);

// Stores PARTS as resources linked to document DOCID; a part whose bytes the cabinet already
// holds under the same address is linked to that resource instead of being stored again.
void storeInlineParts(Connection &connection, IIdentifierSource &ids, int docId, const QList<TInlinePart> &parts);

} // namespace kestrum
