#pragma once
// What a web browser puts on a drag, read into what can be captured. Firefox and Chromium on
// Linux offer, depending on what is dragged: "text/html" (a selection, or an anchor for a single
// link; UTF-8 from Chromium, UTF-16 without a byte-order mark from Firefox), "text/x-moz-url"
// (UTF-16 "address\ntitle" pairs), "text/x-moz-url-priv" (the page the selection came from),
// "_NETSCAPE_URL" (UTF-8 "address\ntitle"), "text/uri-list" (CRLF lines, "#" comments) and
// "text/plain". Lines end at CR, LF or CRLF, whatever the format promises. Nothing here checks
// schemes: the capture rules decide what is queued.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrum {

struct TDroppedLink
{
    QString address;
    QString title;
};

struct TDropContent
{
    // A dropped selection as an HTML fragment, headed by "SourceURL:" when the page is known, so
    // its relative links resolve; empty when the drag carried no HTML.
    QString fragment;
    // The addresses the drag named directly, in the order of the first format that had any.
    QList<TDroppedLink> links;
    // The payloads together held over kMaxDropBytes and were left unread.
    bool tooLarge = false;
    // Addresses past the first kMaxDropLinks, counted but not kept.
    qsizetype linksLeftOut = 0;

    bool isEmpty() const { return fragment.isEmpty() && links.isEmpty(); }
};

// A selection of a few thousand links is well under this; a drop whose formats together come
// past it is refused rather than parsed while the window waits.
constexpr qsizetype kMaxDropBytes = 16 * 1024 * 1024;
// The most links one drop makes tasks of; a drag naming more is a mistake or a hostile page.
constexpr qsizetype kMaxDropLinks = 1000;

// The formats decodeDrop reads, for a window to copy out of its drag data.
QStringList dropFormats();

// PAYLOADS maps a MIME type to the bytes the drag holds for it.
TDropContent decodeDrop(const QHash<QString, QByteArray> &payloads);

// Bytes of a drag as text: UTF-16 in either byte order (with or without a byte-order mark, as
// Firefox sends it), otherwise UTF-8; cut at the first NUL, half surrogate pairs replaced.
QString dropText(const QByteArray &bytes);

} // namespace kestrum
