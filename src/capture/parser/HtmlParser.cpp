/*
 * Keeps one page's address, command table, bytes and a resource prefix made from the local file
 * name, together with parallel lists of resource addresses, local names and types. checkInputs
 * validates the inputs and empties those lists only when all pass. registerResource gives each
 * distinct address one local name, numbered by uniqueName when the name clashes, and the three
 * list accessors return the lists in the same index order.
 */
#include "capture/parser/HtmlParser.h"

#include "capture/parser/HtmlText.h"
#include "capture/parser/UrlCombine.h"

#include <algorithm>

namespace kestrum {

using namespace kestrum::html;

THtmlParser::THtmlParser(const QString &pageUrl, const ParseCommandTable &table, const QString &localFileName,
                         const QByteArray &html)
    : m_pageUrl(pageUrl)
    , m_pageUrlBytes(pageUrl.trimmed().toUtf8())
    , m_table(table)
    , m_html(html)
{
    QString name = localFileName;
    // Drops everything up to the last "/" or "\"; when neither is found, lastIndexOf gives -1 and
    // the whole name stays.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (!name.trimmed().isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // "C:/saves/page.html" ends up as the prefix "page.files\".
        if (dot >= 0)
            name.truncate(dot);
        // A blank file name leaves the prefix empty, which checkInputs reports as
        // NoResourcePrefix.
        m_prefix = name + QStringLiteral(".files\\");
    }
    m_prefixBytes = m_prefix.toUtf8();
}

bool THtmlParser::checkInputs()
{
    // Each failed check overwrites the code, so with several failures the last one checked is
    // reported.
    m_code = Parsing;
    bool failed = false;
    if (m_pageUrl.trimmed().isEmpty()) {
        m_code = NoPageUrl;
        failed = true;
    }
    // A page may be large: look for its first non-blank byte rather than copy it trimmed.
    if (std::all_of(m_html.cbegin(), m_html.cend(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); })) {
        m_code = NoHtml;
        failed = true;
    }
    if (m_prefix.trimmed().isEmpty()) {
        m_code = NoResourcePrefix;
        failed = true;
    }
    if (failed)
        return false;
    m_urls.clear();
    m_names.clear();
    m_types.clear();
    m_urlIndex.clear();
    m_nameSet.clear();
    m_lastNumber.clear();
    return true;
}

QByteArray THtmlParser::registerResource(const QByteArray &address, const QByteArray &name, const QByteArray &type)
{
    // Addresses that differ only in ASCII case share one entry and one local name.
    const QByteArray key = asciiLower(address);
    const auto it = m_urlIndex.constFind(key);
    if (it != m_urlIndex.constEnd())
        return m_names.at(it.value());
    // Clashes are found case-insensitively, matching file systems that ignore case.
    QByteArray unique = m_nameSet.contains(asciiLower(name)) ? uniqueName(name) : name;
    // The new entry's index, the same in all three parallel lists.
    m_urlIndex.insert(key, m_urls.size());
    m_urls.append(address);
    m_names.append(unique);
    m_types.append(type);
    m_nameSet.insert(asciiLower(unique));
    return unique;
}

QByteArray THtmlParser::uniqueName(const QByteArray &name)
{
    // An extension counts only when its dot is in the last path part, so "a.b/c" has none.
    const qsizetype fileStart = std::max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype split = dot >= fileStart ? dot : name.size();
    const QByteArray stem = name.left(split);
    const QByteArray ext = name.mid(split);
    // Numbering goes on from the last number this name got, so a thousand pictures of one name
    // cost a thousand look-ups, not half a million.
    int &last = m_lastNumber[asciiLower(name)];
    // With "x.png" taken, the first clash gives "x(1).png"; the next clash of "x.png" starts at 2.
    for (int n = last + 1;; ++n) {
        const QByteArray candidate = stem + '(' + QByteArray::number(n) + ')' + ext;
        if (!m_nameSet.contains(asciiLower(candidate))) {
            last = n;
            return candidate;
        }
    }
}

QStringList THtmlParser::resourceUrls() const
{
    QStringList out;
    out.reserve(m_urls.size());
    for (const QByteArray &u : m_urls)
        out.append(QString::fromUtf8(u));
    return out;
}

QStringList THtmlParser::localNames() const
{
    QStringList out;
    // Each name's first m_prefixBytes.size() bytes are replaced by m_prefix and the rest is
    // decoded with pageText.
    out.reserve(m_names.size());
    // The prefix came from our own (UTF-8) name; the rest is the page's bytes.
    for (const QByteArray &n : m_names)
        out.append(m_prefix + pageText(n.mid(m_prefixBytes.size())));
    return out;
}

QStringList THtmlParser::resourceTypes() const
{
    QStringList out;
    out.reserve(m_types.size());
    for (const QByteArray &t : m_types)
        out.append(QString::fromUtf8(t));
    return out;
}

} // namespace kestrum
