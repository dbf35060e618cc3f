/*
 * Resolves links against a base address in the manner of browsers. clean strips edge blanks and
 * line breaks, schemeOf and splitTail cut a link into scheme, authority, path, query and fragment,
 * and removeDotSegments and assemble rebuild it. On rebuild the host is lower-cased, default ports
 * dropped and unsafe bytes percent-encoded. UrlResolver parses its base once, keeps the normalised
 * origin and caches up to 4096 resolved links; combineUrl resolves one link without the cache.
 * isWebUrl separately checks that text is a usable http or https address.
 */
#include "capture/parser/UrlCombine.h"

#include <QList>
#include <QUrl>

#include <algorithm>

namespace kestrum {

namespace {

using UrlParts = UrlResolver::Parts;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only these schemes get backslashes read as slashes, extra slashes skipped before the host, and a
// "/" for an empty path.
bool isSpecial(const QByteArray &scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss"
        || scheme == "file";
}

// Browsers drop C0 controls and blanks at both ends and tabs and line breaks anywhere.
QByteArray clean(const QByteArray &in)
{
    // Fast path: nothing to strip when both ends are above 0x20 and no tab or line break occurs.
    // E.g. " a\tb.png\n" becomes "ab.png".
    bool plain = !in.isEmpty() && static_cast<unsigned char>(in.front()) > 0x20 && static_cast<unsigned char>(in.back()) > 0x20;
    for (qsizetype i = 0; plain && i < in.size(); ++i)
        plain = in[i] != '\t' && in[i] != '\n' && in[i] != '\r';
    if (plain || in.isEmpty())
        return in;
    qsizetype b = 0, e = in.size();
    while (b < e && static_cast<unsigned char>(in[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20)
        --e;
    QByteArray out;
    out.reserve(e - b);
    for (qsizetype i = b; i < e; ++i) {
        const char c = in[i];
        if (c != '\t' && c != '\n' && c != '\r')
            out.append(c);
    }
    return out;
}

// The scheme of a link, lower-cased, or empty when it has none; *rest gets what follows ":".
QByteArray schemeOf(const QByteArray &s, QByteArray *rest)
{
    // A scheme starts with a letter and holds only letters, digits, "+", "-" and "."; without a
    // ":" there is none. E.g. "mailto:x" gives "mailto" and rest "x", while "a/b:c" has no scheme.
    if (s.isEmpty() || !isAlpha(s[0]))
        return {};
    for (qsizetype i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') {
            if (rest)
                *rest = s.mid(i + 1);
            return s.left(i).toLower();
        }
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

// Splits what follows "scheme:" (or a whole scheme-less reference resolved against SCHEME)
// into its parts.
void splitTail(const QByteArray &tail, const QByteArray &scheme, UrlParts &p)
{
    const bool special = isSpecial(scheme);
    QByteArray t = tail;
    // The fragment is cut first, so a "?" after "#" stays in the fragment. Only what is left
    // before the query has backslashes turned to slashes.
    qsizetype hash = t.indexOf('#');
    if (hash >= 0) {
        p.hasFragment = true;
        p.fragment = t.mid(hash + 1);
        t.truncate(hash);
    }
    qsizetype q = t.indexOf('?');
    if (q >= 0) {
        p.hasQuery = true;
        p.query = t.mid(q + 1);
        t.truncate(q);
    }
    if (special)
        t.replace('\\', '/');
    if (t.startsWith("//")) {
        p.hasAuthority = true;
        qsizetype s = 2;
        // "http:///host" means "http://host"; "file:///etc" has an empty host.
        if (special && scheme != "file") {
            while (s < t.size() && t[s] == '/')
                ++s;
        }
        // The authority runs to the next "/"; the rest, "/" included, is the path.
        qsizetype end = t.indexOf('/', s);
        if (end < 0)
            end = t.size();
        p.authority = t.mid(s, end - s);
        p.path = t.mid(end);
    } else {
        p.path = t;
    }
}

// Whether a segment of the path is "." or "..".
bool hasDotSegment(const QByteArray &path)
{
    // A quick test so paths without "." or ".." segments are returned untouched. A dot counts only
    // at a segment start and when followed by "/" or the end.
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (path[i] != '.' || (i > 0 && path[i - 1] != '/'))
            continue;
        const qsizetype end = (i + 1 < n && path[i + 1] == '.') ? i + 2 : i + 1;
        if (end == n || path[end] == '/')
            return true;
    }
    return false;
}

// E.g. "/a/b/../c/./" splits into a, b, .., c, . and an empty last segment. ".." drops b, "." adds
// nothing, and the empty segment keeps the final slash, giving "/a/c/". A ".." at the root is
// dropped, and a final "." or ".." leaves a trailing "/".
QByteArray removeDotSegments(const QByteArray &path)
{
    if (!hasDotSegment(path))
        return path;
    const bool absolute = path.startsWith('/');
    QList<QByteArray> segments = path.split('/');
    if (absolute)
        segments.removeFirst();
    QList<QByteArray> out;
    bool trailingSlash = false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray &seg = segments[i];
        const bool last = i == segments.size() - 1;
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            if (!out.isEmpty())
                out.removeLast();
            trailingSlash = last;
        } else {
            out.append(seg);
            trailingSlash = false;
        }
    }
    QByteArray result = absolute ? QByteArray("/") : QByteArray();
    result += out.join('/');
    if (trailingSlash && !result.endsWith('/'))
        result += '/';
    return result;
}

// Bytes up to 0x20, from 0x7F, quotes and angle brackets become %XX, as does "`" outside the
// fragment. "%" itself is left alone, so escapes already present are kept. E.g. a blank gives
// "%20".
QByteArray encode(const QByteArray &s, bool isFragment)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto needsEscape = [isFragment](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || (!isFragment && c == '`');
    };
    if (std::none_of(s.begin(), s.end(), needsEscape))
        return s;
    QByteArray out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(ch)) {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        } else {
            out.append(ch);
        }
    }
    return out;
}

QByteArray normalisedAuthority(const QByteArray &authority, const QByteArray &scheme)
{
    const qsizetype at = authority.lastIndexOf('@');
    const QByteArray userInfo = at >= 0 ? authority.left(at + 1) : QByteArray();
    QByteArray host = authority.mid(at + 1).toLower();
    if ((scheme == "http" && host.endsWith(":80")) || (scheme == "https" && host.endsWith(":443")))
        host.truncate(host.lastIndexOf(':'));
    else if (host.endsWith(':'))
        host.chop(1);
    return encode(userInfo + host, false);
}

// origin: "scheme://authority" already normalised, when the parts have the base's.
QByteArray assemble(const UrlParts &p, const QByteArray *origin = nullptr)
{
    QByteArray out;
    out.reserve(p.scheme.size() + p.authority.size() + p.path.size() + p.query.size() + p.fragment.size() + 8);
    // A given origin stands for both scheme and authority, which are then not written again.
    if (origin)
        out += *origin;
    else
        out += p.scheme + ':';
    if (p.hasAuthority && !origin)
        out += "//" + normalisedAuthority(p.authority, p.scheme);
    QByteArray path = p.path;
    if (p.hasAuthority && isSpecial(p.scheme) && path.isEmpty())
        path = "/";
    out += encode(path, false);
    if (p.hasQuery)
        out += '?' + encode(p.query, false);
    if (p.hasFragment)
        out += '#' + encode(p.fragment, true);
    return out;
}

bool parseAbsolute(const QByteArray &url, UrlParts &p)
{
    QByteArray rest;
    p.scheme = schemeOf(url, &rest);
    if (p.scheme.isEmpty())
        return false;
    splitTail(rest, p.scheme, p);
    return true;
}

} // namespace

UrlResolver::UrlResolver(const QByteArray &base)
    : m_text(base)
{
    // The base is cleaned before parsing. m_origin is set only for bases with an authority, and
    // combineNow relies on both.
    m_ok = parseAbsolute(clean(base), m_base);
    if (m_ok && m_base.hasAuthority)
        m_origin = m_base.scheme + "://" + normalisedAuthority(m_base.authority, m_base.scheme);
}

// Results are cached by the raw link text. Once 4096 are stored, new links are still resolved but
// not remembered.
QByteArray UrlResolver::combine(const QByteArray &link) const
{
    const auto it = m_seen.constFind(link);
    if (it != m_seen.constEnd())
        return it.value();
    const QByteArray address = combineNow(link);
    if (m_seen.size() < 4096)
        m_seen.insert(link, address);
    return address;
}

QByteArray UrlResolver::combineNow(const QByteArray &linkIn) const
{
    const QByteArray link = clean(linkIn);
    const UrlParts &base = m_base;
    const bool baseOk = m_ok;

    QByteArray rest;
    const QByteArray scheme = schemeOf(link, &rest);
    QByteArray relative = link;
    if (!scheme.isEmpty()) {
        // Links with other schemes, such as mailto:, come back cleaned but otherwise unchanged.
        if (!isSpecial(scheme))
            return link;
        QByteArray slashed = rest;
        slashed.replace('\\', '/');
        // A link like "http:img.png" on an http base with a host is treated as relative. Any other
        // link with a scheme is resolved on its own.
        const bool sameSchemeRelative = baseOk && scheme == base.scheme && base.hasAuthority
            && !slashed.startsWith("//");
        if (!sameSchemeRelative) {
            UrlParts p;
            p.scheme = scheme;
            splitTail(rest, scheme, p);
            if (!p.hasAuthority) {
                // "http:host/x" without a usable base: browsers take the first segment as the host.
                p.hasAuthority = true;
                const QByteArray trimmed = p.path.startsWith('/') ? p.path.mid(1) : p.path;
                const qsizetype cut = trimmed.indexOf('/');
                p.authority = cut < 0 ? trimmed : trimmed.left(cut);
                p.path = cut < 0 ? QByteArray() : trimmed.mid(cut);
            }
            p.path = removeDotSegments(p.path);
            return assemble(p);
        }
        relative = rest;
    }

    // Relative links need a base with a host; otherwise the cleaned link is returned unresolved.
    if (!baseOk || !base.hasAuthority)
        return link;

    UrlParts r;
    splitTail(relative, base.scheme, r);
    UrlParts t;
    t.scheme = base.scheme;
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    // A scheme-relative link such as "//cdn/x.js" takes only the base's scheme.
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = r.authority;
        t.path = removeDotSegments(r.path);
        t.hasQuery = r.hasQuery;
        t.query = r.query;
        return assemble(t);
    }
    t.hasAuthority = true;
    t.authority = base.authority;
    const QByteArray *origin = &m_origin;
    if (r.path.isEmpty()) {
        t.path = base.path;
        t.hasQuery = r.hasQuery ? true : base.hasQuery;
        t.query = r.hasQuery ? r.query : base.query;
    } else {
        if (r.path.startsWith('/')) {
            t.path = removeDotSegments(r.path);
        } else {
            QByteArray basePath = base.path.isEmpty() ? QByteArray("/") : base.path;
            basePath.truncate(basePath.lastIndexOf('/') + 1);
            t.path = removeDotSegments(basePath + r.path);
        }
        t.hasQuery = r.hasQuery;
        t.query = r.query;
    }
    return assemble(t, origin);
}

QByteArray combineUrl(const QByteArray &base, const QByteArray &link)
{
    // A fresh resolver is built for each call and combineNow is used directly, so nothing is
    // cached between calls.
    return UrlResolver(base).combineNow(link);
}

QString combineUrl(const QString &base, const QString &link)
{
    // Both texts go through UTF-8 bytes and the result comes back the same way.
    return QString::fromUtf8(combineUrl(base.toUtf8(), link.toUtf8()));
}

// True only for text that, once trimmed, holds no control character or line or paragraph
// separator, and that QUrl reads as a valid http or https address with a non-empty host.
bool isWebUrl(const QString &address)
{
    const QString a = address.trimmed();
    // A control character inside (a line break, a NUL) would cut the address in two somewhere
    // further on, and the second part could be anything.
    for (const QChar c : a) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return false;
    }
    const QUrl url(a);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace kestrum
