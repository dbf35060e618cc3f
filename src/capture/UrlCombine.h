#pragma once
// Joining a base address and a link the way a web browser does (RFC 3986 reference resolution
// with the browsers' leniency: blanks around the link and line breaks inside it are dropped,
// backslashes count as slashes in http and https addresses, "http:x" on an http page is
// relative, dot segments are removed). The result is plain ASCII: bytes outside it, blanks and
// quotes are percent-encoded exactly as the page spelled them, so a GBK or UTF-8 page asks the
// server for the same bytes a browser would.

#include <QByteArray>
#include <QString>

namespace kestrum {

// A link that cannot be resolved (no usable base and no scheme of its own) comes back cleaned
// but otherwise as written; a link with a scheme other than a web one (mailto:, javascript:,
// data:) comes back as written.
QByteArray combineUrl(const QByteArray &base, const QByteArray &link);
QString combineUrl(const QString &base, const QString &link);

// True for an address whose scheme is http or https (any case).
bool isWebUrl(const QString &address);

} // namespace kestrum
