/*
 * Rewrites the references css::references finds in style text to local names, for a whole style
 * sheet or for style inside HTML. styleEdits finds the references and picks the naming:
 * sheetLocalName while a style sheet is being parsed, localNameFor otherwise. rewriteStyle and
 * parseStyleSheet then apply the edits at once through applyNow.
 */
#include "capture/parser/HtmlParser.h"

#include "capture/parser/CssText.h"
#include "capture/parser/HtmlText.h"
#include "capture/parser/UrlCombine.h"

#include <QCryptographicHash>

// What the parser reads in style sheets, and the local names it gives.
namespace kestrum {

using namespace kestrum::html;

namespace {

// A browser opening a stored page decides a local file's kind by its extension alone.
QByteArray kindExtension(const QByteArray &type)
{
    // Only the types "css" and "script" force an extension; any other type leaves the name's own.
    const QByteArrayView t = QByteArrayView(type).trimmed();
    if (t.compare("css", Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral(".css");
    if (t.compare("script", Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral(".js");
    return {};
}

} // namespace

int THtmlParser::parseStyleSheet()
{
    if (!checkInputs())
        return m_code;
    // Setting m_styleSheet makes styleEdits use sheetLocalName, and the cleared prefix keeps names
    // bare. References default to type "image". Passing false marks the text as not an attribute
    // value, so no character references are decoded.
    m_styleSheet = true;
    m_prefix.clear();
    m_prefixBytes.clear();
    m_result = rewriteStyle(m_html, m_pageUrlBytes, QByteArrayLiteral("image"), false);
    m_code = Done;
    return m_code;
}

// Query and fragment are cut before taking the file name. The first 8 hex digits of the SHA-1 of
// the whole address keep names apart when only the query differs. E.g. ".../style.min.css?v=2"
// with type "css" gives "style.min_" plus 8 hex digits plus ".css". The stem keeps at most 40
// bytes, and an extension longer than 8 bytes is dropped.
QByteArray THtmlParser::sheetLocalName(const QByteArray &address, const QByteArray &type)
{
    qsizetype end = address.size();
    for (const char stop : {'?', '#'}) {
        const qsizetype at = address.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    const QByteArray file = localFileName(address.left(end));
    const qsizetype dot = file.lastIndexOf('.');
    QByteArray stem = dot > 0 ? file.left(dot) : file;
    QByteArray ext = dot > 0 ? file.mid(dot) : QByteArray();
    const QByteArray kind = kindExtension(type);
    if (!kind.isEmpty())
        ext = kind;
    else if (ext.size() > 8)
        ext.clear();
    const QByteArray digest = QCryptographicHash::hash(address, QCryptographicHash::Sha1).toHex().left(8);
    return stem.left(40) + '_' + digest + ext;
}

QByteArray THtmlParser::localNameFor(const QByteArray &value, const QByteArray &type) const
{
    QByteArray file = localFileName(addressFromValue(value));
    const QByteArray ext = kindExtension(type);
    // Compared in lower case, so "app.JS" of type script keeps its name unchanged.
    if (!ext.isEmpty() && !asciiLower(file).endsWith(ext))
        file += ext;
    return m_prefixBytes + file;
}

void THtmlParser::styleEdits(const QByteArray &css, qsizetype offset, const UrlResolver &base, const QByteArray &type,
                            bool inAttribute, QList<Edit> &edits) const
{
    for (const css::Reference &ref : css::references(css)) {
        // Only a value taken from an HTML attribute still holds character references to decode.
        const QByteArray written = inAttribute ? addressFromValue(ref.address) : ref.address;
        const QByteArray address = base.combine(written);
        if (!isWebAddress(address))
            continue;
        // An import reference is typed css whatever the rule's type.
        const QByteArray kind = ref.import ? QByteArrayLiteral("css") : type;
        const QByteArray name = m_styleSheet ? sheetLocalName(address, kind) : localNameFor(written, kind);
        edits.append({offset + ref.begin, offset + ref.end, name, true, true, address, kind});
    }
}

QByteArray THtmlParser::rewriteStyle(const QByteArray &css, const QByteArray &base, const QByteArray &type, bool inAttribute)
{
    QList<Edit> edits;
    styleEdits(css, 0, UrlResolver(base), type, inAttribute, edits);
    QByteArray out = css;
    applyNow(out, std::move(edits));
    return out;
}

} // namespace kestrum
