#pragma once
// The text of a stored text or HTML document as the text page edits it, and back. Stored bytes
// keep the character set the page was written in (often GBK); the text is decoded in that set and
// written back in it, so a page is never left declaring one set while holding another.

#include <QByteArray>
#include <QString>

namespace kestrum {

class Connection;

namespace DocText {

// The character set of stored content: a byte order mark, then (HTML) the <meta> declaration,
// then UTF-8 when the bytes are valid UTF-8, otherwise GB18030. Always a name Qt can decode.
QByteArray detectCharset(const QByteArray &content, int format);

// PAGE as received in an HTTP answer of CONTENTTYPE. When the header names the character set of
// an HTML page that declares none and would otherwise be read in another set, a <meta> naming it
// is written at the start of the page's head: the stored copy then reads as the page was sent,
// in the pane, in its title and in every export. Any other page comes back unchanged.
QByteArray declareSentCharset(const QByteArray &page, const QByteArray &contentType);

// The content as text, in its own character set; a byte order mark is not part of the text.
QString decode(const QByteArray &content, int format);

// TEXT as bytes for a document first stored as ORIGINAL: HTML in the set its own <meta> declares,
// otherwise in the set of ORIGINAL, with the same byte order mark. When the text holds characters
// that set cannot carry, it is written as UTF-8 and an HTML <meta> declaration is rewritten (or
// added) to say so.
QByteArray encode(const QString &text, const QByteArray &original, int format);

// Writes TEXT, edited from document DOCID, into that document in one transaction, encoded as
// above. Returns false when the document already holds exactly those bytes (nothing written).
// Throws for a document that is gone or is not a text or HTML document.
bool saveText(Connection &connection, int docId, const QString &text);

} // namespace DocText
} // namespace kestrum
