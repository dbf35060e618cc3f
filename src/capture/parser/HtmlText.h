#pragma once
// Byte-level helpers shared by the HTML parser, link resolution and link extraction. They work on
// the page's bytes and fold only the ASCII letters A-Z, which is safe for UTF-8 and GBK pages
// alike. Positions are 0-based; -1 means "not found".

#include "core/AsciiCase.h"

#include <QByteArray>
#include <QString>

namespace kestrum::html {

using kestrum::asciiLower;
// Blank, tab, line feed, carriage return.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True for an address that begins with http:// or https:// (any case).
bool isWebAddress(const QByteArray &address);

// The "<" of the first "<name" at or after `from` that is followed by a blank, tab, line break or
// ">" (so "<imgx" is not "<img"). The text may be in any case; `name` is lower case.
qsizetype findTag(const QByteArray &text, const QByteArray &name, qsizetype from = 0);

// The "<" of the first "</name" at or after `from` (a blank or ">" after the name); the size of
// the text when there is none, so an unclosed element runs to the end.
qsizetype findEndTag(const QByteArray &text, const QByteArray &name, qsizetype from);

// Where the value of one attribute of a tag lies: [begin, end) in the text, without quotes.
struct ValueSpan
{
    qsizetype begin = -1;
    qsizetype end = -1;
    bool found() const { return begin >= 0; }
    qsizetype size() const { return end - begin; }
};

// The value of `attribute` (lower case) in the tag whose "<" is at tagStart. The tag runs to its
// first ">". `lower` is the text itself or its lower-cased copy; names compare in any case. Only a real attribute name counts, never a word inside another attribute's value.
// Quoted values run to the matching quote; unquoted ones to the first blank or ">".
ValueSpan attributeSpan(const QByteArray &text, const QByteArray &lower, qsizetype tagStart,
                        const QByteArray &attribute);
// The same for the first `tag` of the text; empty when the tag or the attribute is missing.
QByteArray attributeValue(const QByteArray &text, const QByteArray &tag, const QByteArray &attribute);

// The address an attribute value stands for, its character references ("&amp;", "&#38;",
// "&#x26;", "&quot;"...) decoded as a browser decodes them.
QByteArray addressFromValue(const QByteArray &value);

// The file name a resource gets: the part of the address text after its last "/" or "\", made
// safe for a file system and for a relative link in the page ("#", "&", "%" and "?" become "_";
// "temp.tmp" when empty), kept to a length every file system takes.
QByteArray localFileName(const QByteArray &value);

// Text of a page or fragment as the user should read it: UTF-8 when valid, GB18030 otherwise.
QString pageText(const QByteArray &bytes);

} // namespace kestrum::html

namespace kestrum::html {

// Text of a link as a reader sees it: tags removed, the common character references (&nbsp;
// &amp; &lt; &gt; &quot; &#39; and numeric ones) decoded, runs of white space made one blank,
// trimmed.
QString linkTitle(const QString &htmlText);

// The text of the page's <title>, decoded by the character set the page declares (UTF-8, or
// GB18030, when it declares none or one we do not know); empty when it has none.
QString documentTitle(const QByteArray &page);

} // namespace kestrum::html
