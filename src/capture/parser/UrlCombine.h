#pragma once
// Joining a base address and a link the way a web browser does (RFC 3986 reference resolution
// with the browsers' leniency: blanks around the link and line breaks inside it are dropped,
// backslashes count as slashes in http and https addresses, "http:x" on an http page is
// relative, dot segments are removed). The result is plain ASCII: bytes outside it, blanks and
// quotes are percent-encoded exactly as the page spelled them, so a GBK or UTF-8 page asks the
// server for the same bytes a browser would.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kestrum {

// A link that cannot be resolved (no usable base and no scheme of its own) comes back cleaned
// but otherwise as written; a link with a scheme other than a web one (mailto:, javascript:,
// data:) comes back as written.
QByteArray combineUrl(const QByteArray &base, const QByteArray &link);

// combineUrl against one base, read once: for the many links of one page.
class UrlResolver
{
public:
    struct Parts
    {
        QByteArray scheme;   // lower case, without ":"
        bool hasAuthority = false;
        QByteArray authority;
        QByteArray path;
        bool hasQuery = false;
        QByteArray query;
        bool hasFragment = false;
        QByteArray fragment;
    };

    UrlResolver() : UrlResolver(QByteArray()) {}
    explicit UrlResolver(const QByteArray &base);
    const QByteArray &base() const { return m_text; }
    // Remembers what it gave, since a page names the same picture or sheet many times.
    QByteArray combine(const QByteArray &link) const;
    QByteArray combineNow(const QByteArray &link) const;

private:
    QByteArray m_text;
    Parts m_base;
    bool m_ok = false;
    QByteArray m_origin;   // "scheme://authority", normalised
    mutable QHash<QByteArray, QByteArray> m_seen;
};
QString combineUrl(const QString &base, const QString &link);

// True for an absolute http or https address (any case) with a host and no control characters.
bool isWebUrl(const QString &address);

} // namespace kestrum
