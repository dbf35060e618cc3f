#pragma once
// The text a content search looks at: what a reader of the page sees. HTML is decoded by the
// character set it declares (UTF-8, GBK/GB18030, Big5, ...), its markup, scripts, styles and
// comments dropped, character references resolved and white space made single blanks; plain
// text is decoded the same way. Words typed in UTF-8 then find GBK pages, and markup never
// answers a search. The full-text index holds exactly this text, and the searches test their
// words against it, so the index and a scan agree by construction.

#include <QByteArray>
#include <QString>

namespace kestrum::SearchableText {

// Document formats whose content is text (plain text, HTML); other formats (archives,
// pictures) are searched byte for byte as they are stored.
bool isTextFormat(int format);

// The readable text of HTML source.
QString fromHtml(const QString &html);

// The readable text of a document's content (formats 0 and 1); null for other formats.
QString ofDocument(const QByteArray &content, int format);

// The readable text of a text resource (a frame page: rewritten HTML).
QString ofResource(const QByteArray &bytes);

} // namespace kestrum::SearchableText
