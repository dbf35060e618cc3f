/*
 * Rewrites a page so it can be stored locally. Each row of the parse command table is one pass
 * over a working copy: a tag pass for a named tag, or a wildcard pass when the tag is "*". Rows
 * with cmd "rs" replace an address with a local name and record it, "css" hands the value to
 * rewriteStyle, and "ap" (tag passes only) makes a link absolute. registerResource keeps three
 * parallel lists of address, local name and type, with a case-insensitive index by address and a
 * set of names, so that each address gets one name and no two addresses share a name. A <base>
 * element changes, from where it appears, the address that values are resolved against.
 */
#include "HtmlParser.h"

#include "HtmlText.h"
#include "UrlCombine.h"


namespace kestrum {

using namespace kestrum::html;

namespace {

// Replaces [begin, end) of text; spans are applied from the back so earlier ones stay valid.
void replaceSpan(QByteArray &text, const ValueSpan &span, const QByteArray &with)
{
    text.replace(span.begin, span.size(), with);
}

// The row's condition on the tag at tagAt of the piece ("rel:stylesheet", "!rel:icon").
bool conditionHolds(const QByteArray &when, const QByteArray &piece, qsizetype tagAt)
{
    if (when.isEmpty())
        return true;
    const bool negate = when.startsWith('!');
    const qsizetype colon = when.indexOf(':');
    const QByteArray attribute = when.mid(negate ? 1 : 0, colon - (negate ? 1 : 0)).trimmed();
    // The words are not lowered while the attribute's tokens are, so an uppercase word in a row
    // never matches.
    const QList<QByteArray> words = when.mid(colon + 1).simplified().split(' ');
    const ValueSpan span = attributeSpan(piece, piece, tagAt, attribute);
    bool holds = false;
    if (span.found()) {
        for (const QByteArray &token : asciiLower(piece.mid(span.begin, span.size())).simplified().split(' '))
            holds = holds || words.contains(token);
    }
    // Example: for "!rel:icon" and rel="shortcut icon", a token matches, so holds is true, and
    // with negate the result is false; the tag is copied unchanged.
    return holds != negate;
}

} // namespace

THtmlParser::THtmlParser(const QString &pageUrl, const ParseCommandTable &table, const QString &localFileName,
                         const QByteArray &html)
    : m_pageUrl(pageUrl)
    , m_pageUrlBytes(pageUrl.trimmed().toUtf8())
    , m_table(table)
    , m_html(html)
{
    QString name = localFileName;
    // Both separators count. When there is none, max gives -1 and the whole name is kept.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (!name.trimmed().isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
        // For example, "temp.files\a.htm" yields the prefix "a.files\"; a name without a dot keeps
        // all of it.
        m_prefix = name + QStringLiteral(".files\\");
    }
    m_prefixBytes = m_prefix.toUtf8();
}

bool THtmlParser::checkInputs()
{
    m_code = Parsing;
    bool failed = false;
    // All three inputs are checked. When several are missing, the last check wins, so m_code
    // reports NoResourcePrefix over NoHtml over NoPageUrl.
    if (m_pageUrl.trimmed().isEmpty()) {
        m_code = NoPageUrl;
        failed = true;
    }
    if (m_html.trimmed().isEmpty()) {
        m_code = NoHtml;
        failed = true;
    }
    if (m_prefix.trimmed().isEmpty()) {
        m_code = NoResourcePrefix;
        failed = true;
    }
    if (failed)
        return false;
    // The lists are cleared only when the inputs pass, so a rejected call leaves an earlier
    // parse's registrations in place.
    m_urls.clear();
    m_names.clear();
    m_types.clear();
    m_urlIndex.clear();
    m_nameSet.clear();
    m_lastNumber.clear();
    return true;
}

int THtmlParser::parse()
{
    if (!checkInputs())
        return m_code;
    m_work = m_html;
    // Rows run in table order, and each pass reads what the previous passes wrote.
    for (const ParseCommand &row : m_table.rows()) {
        if (row.tag.trimmed() == "*")
            wildcardPass(row);
        else
            tagPass(row);
    }
    m_result = m_work;
    m_work.clear();
    m_code = Done;
    return m_code;
}

void THtmlParser::rewriteSrcset(QByteArray &piece, qsizetype begin, qsizetype end, const QByteArray &base,
                                const QByteArray &type)
{
    // Candidates are "address [descriptor]" separated by commas; an address may hold commas itself,
    // so it runs to the next blank, less the commas that end it.
    QByteArray out;
    qsizetype i = begin, copied = begin;
    while (i < end) {
        // Example "a.jpg 1x, b.jpg 2x": the first token is "a.jpg", the descriptor loop stops at
        // the comma, and the next round skips ", " and takes "b.jpg".
        while (i < end && (isBlank(piece[i]) || piece[i] == ','))
            ++i;
        const qsizetype from = i;
        while (i < end && !isBlank(piece[i]))
            ++i;
        qsizetype to = i;
        while (to > from && piece[to - 1] == ',')
            --to;
        if (to > from) {
            const QByteArray value = piece.mid(from, to - from);
            const QByteArray address = resolve(base, value);
            if (isWebAddress(address)) {
                // Commas in the local name become '_' so the name cannot split a candidate.
                const QByteArray name = registerResource(address, localNameFor(value, type).replace(',', '_'), type);
                // Only the candidates that resolve to a web address are replaced. The text between
                // them is copied from copied onward, untouched.
                out.append(piece.constData() + copied, from - copied);
                out.append(name);
                copied = to;
            }
        }
        // The descriptor runs to the comma that ends the candidate.
        while (i < end && piece[i] != ',')
            ++i;
    }
    out.append(piece.constData() + copied, end - copied);
    piece.replace(begin, end - begin, out);
}

QByteArray THtmlParser::resolve(const QByteArray &base, const QByteArray &value) const
{
    return combineUrl(base, addressFromValue(value));
}

void THtmlParser::tagPass(const ParseCommand &row)
{
    // The scan reads the page itself (tag and attribute names compare in any case), so a pass
    // costs one read of the page and one copy into the result.
    const QByteArray &work = m_work;
    const QByteArray tag = asciiLower(row.tag.trimmed());
    const QByteArray param = asciiLower(row.param.trimmed());
    const QByteArray cmd = asciiLower(row.cmd.trimmed());
    const bool isIframe = tag == "iframe";
    // base starts as the page address and follows each <base> the scan passes.
    QByteArray base = m_pageUrlBytes;
    QByteArray out;
    bool touched = false;
    qsizetype pos = 0;

    for (;;) {
        const qsizetype lt = findTag(work, tag, pos);
        if (lt < 0)
            break;
        touched = true;
        const qsizetype gt = work.indexOf('>', lt);
        if (gt < 0) {
            // A tag that never closes is left alone; the scan goes on after its "<".
            out.append(work.constData() + pos, lt + 1 - pos);
            pos = lt + 1;
            continue;
        }
        // A piece runs from the end of the previous tag through this tag's '>', so the text before
        // the tag goes out with it.
        QByteArray piece = work.mid(pos, gt + 1 - pos);
        pos = gt + 1;
        // The <base> tags are removed from the stored copy after their href has updated base.
        handleBase(piece, base, true);

        // The tag is found again inside the piece, whose offsets differ from the page's and shift
        // when a <base> was removed.
        const qsizetype tagAt = findTag(piece, tag);
        if (!conditionHolds(row.when, piece, tagAt)) {
            out.append(piece);
            continue;
        }
        if (cmd == "css" && param == "#text") {
            // The element's text, up to its end tag, is a style sheet.
            const qsizetype close = findEndTag(work, tag, pos);
            out.append(piece);
            out.append(rewriteStyle(work.mid(pos, close - pos), base, row.type, false));
            pos = close;
            continue;
        }
        const ValueSpan span = attributeSpan(piece, piece, tagAt, param);
        const QByteArray value = span.found() ? piece.mid(span.begin, span.size()) : QByteArray();

        if (cmd == "rs" && !value.isEmpty() && param == "srcset") {
            rewriteSrcset(piece, span.begin, span.end, base, row.type);
        } else if (cmd == "rs" && !value.isEmpty()) {
            const QByteArray address = resolve(base, value);
            if (isWebAddress(address)) {
                QByteArray name = localNameFor(value, row.type);
                // A frame's name ends in ".htm" so that the frame page is stored as a page.
                if (isIframe)
                    name += ".htm";
                // An address seen before gets back the name it was first given.
                name = registerResource(address, name, row.type);
                replaceSpan(piece, span, name);
            }
        } else if (cmd == "css" && !value.isEmpty()) {
            replaceSpan(piece, span, rewriteStyle(value, base, row.type, true));
        } else if (cmd == "ap" && !value.isEmpty() && !value.startsWith('#')) {
            // In-page anchors stay as they are, so they keep working in the stored copy.
            const QByteArray address = resolve(base, value);
            ValueSpan target;
            // target is considered only when the parser was told to rewrite targets, and only when
            // its value, lowercased, is "_blank" or "blank".
            if (m_targetRewriting) {
                target = attributeSpan(piece, piece, tagAt, QByteArrayLiteral("target"));
                if (target.found()) {
                    const QByteArray t = asciiLower(piece.mid(target.begin, target.size()));
                    if (t != "_blank" && t != "blank")
                        target = ValueSpan();
                }
            }
            // Whichever of target and the address stands later in the tag is replaced first.
            if (target.found() && target.begin > span.begin) {
                replaceSpan(piece, target, QByteArrayLiteral("_self"));
                replaceSpan(piece, span, address);
            } else {
                replaceSpan(piece, span, address);
                if (target.found())
                    replaceSpan(piece, target, QByteArrayLiteral("_self"));
            }
        }
        out.append(piece);
    }
    // When no tag was found, m_work is left as it was and no copy is made.
    if (touched) {
        out.append(work.constData() + pos, work.size() - pos);
        m_work = out;
    }
}

void THtmlParser::wildcardPass(const ParseCommand &row)
{
    const QByteArray &work = m_work;
    const QByteArray param = asciiLower(row.param.trimmed());
    if (param.isEmpty())
        return;
    const qsizetype n = param.size();
    const char *data = work.constData();
    QByteArray base = m_pageUrlBytes;
    QByteArray out;
    bool touched = false;
    qsizetype pos = 0;        // start of what is not yet in `out`
    qsizetype from = 0;       // where the next search starts
    qsizetype scanned = 0;    // lastLt/lastGt cover [0, scanned)
    qsizetype lastLt = -1, lastGt = -1;

    for (;;) {
        // An occurrence only counts when "=" follows it, so look for each "=" and compare the
        // name in front of it, in any case.
        const qsizetype eq = work.indexOf('=', std::max(from + n, qsizetype(1)));
        if (eq < 0)
            break;
        const qsizetype occ = eq - n;
        // occ >= from stops a match from overlapping text already written out.
        bool same = occ >= from;
        for (qsizetype k = 0; same && k < n; ++k)
            same = asciiLower(data[occ + k]) == param[k];
        if (!same) {
            from = occ + 1;
            continue;
        }
        // scanned only moves forward, so each byte is classified once across the whole pass.
        for (; scanned < occ; ++scanned) {
            if (data[scanned] == '<')
                lastLt = scanned;
            else if (data[scanned] == '>')
                lastGt = scanned;
        }
        // The occurrence counts only inside a tag, where the last '<' comes after the last '>'. In
        // "<img src=" it does; in "a>src=" it does not.
        if (lastLt < 0 || lastLt < lastGt) {
            from = occ + 1;
            continue;
        }
        touched = true;
        QByteArray prefix = work.mid(pos, eq - pos);
        // cut is false, so a <base> here updates base but stays in the page.
        handleBase(prefix, base, false);
        out.append(prefix);

        qsizetype v = eq + 1;
        while (v < work.size() && (work[v] == ' ' || work[v] == '\t'))
            ++v;
        qsizetype vEnd = -1;
        // A quoted value ends at its matching quote only when that quote comes before the next
        // '>'. Otherwise it is read as an unquoted run up to a blank or '>'.
        if (v < work.size() && (work[v] == '"' || work[v] == '\'')) {
            const qsizetype close = work.indexOf(work[v], v + 1);
            const qsizetype gt = work.indexOf('>', v + 1);
            if (close >= 0 && (gt < 0 || close < gt))
                vEnd = close + 1;
        }
        if (vEnd < 0) {
            vEnd = v;
            while (vEnd < work.size() && !isBlank(work[vEnd]) && work[vEnd] != '>')
                ++vEnd;
        }
        QByteArray valueText = work.mid(eq, vEnd - eq);
        // The value itself: after "=" and blanks, less one pair of quotes, trimmed.
        qsizetype b = 1, e = valueText.size();
        while (b < e && isBlank(valueText[b]))
            ++b;
        while (e > b && isBlank(valueText[e - 1]))
            --e;
        if (b < e && (valueText[b] == '"' || valueText[b] == '\''))
            ++b;
        if (e > b && (valueText[e - 1] == '"' || valueText[e - 1] == '\''))
            --e;
        while (b < e && isBlank(valueText[b]))
            ++b;
        while (e > b && isBlank(valueText[e - 1]))
            --e;
        if (b < e && asciiLower(row.cmd.trimmed()) == "css") {
            valueText.replace(b, e - b, rewriteStyle(valueText.mid(b, e - b), base, row.type, true));
        } else if (b < e) {
            const QByteArray value = valueText.mid(b, e - b);
            const QByteArray address = resolve(base, value);
            if (isWebAddress(address)) {
                const QByteArray name = registerResource(address, localNameFor(value, row.type), row.type);
                valueText.replace(b, e - b, name);
            }
        }
        out.append(valueText);
        // The next search starts after this value, so an "=" inside it is not read as another
        // attribute.
        pos = vEnd;
        from = vEnd;
    }
    if (touched) {
        out.append(work.constData() + pos, work.size() - pos);
        m_work = out;
    }
}

bool THtmlParser::handleBase(QByteArray &piece, QByteArray &base, bool cut) const
{
    static const QByteArray baseTag = QByteArrayLiteral("base");
    const qsizetype first = findTag(piece, baseTag);
    if (first < 0)
        return false;
    // The last <base> in the piece decides base; only the first one is removed.
    qsizetype last = first;
    for (qsizetype at = first; (at = findTag(piece, baseTag, at + 1)) >= 0;)
        last = at;
    const ValueSpan span = attributeSpan(piece, piece, last, QByteArrayLiteral("href"));
    if (span.found() && span.size() > 0) {
        // A relative base is relative to the page, as in a browser.
        base = resolve(m_pageUrlBytes, piece.mid(span.begin, span.size()));
    }
    if (!cut)
        return false;
    const qsizetype end = piece.indexOf('>', first);
    if (end < 0)
        return false;
    piece.remove(first, end + 1 - first);
    return true;
}

QByteArray THtmlParser::registerResource(const QByteArray &address, const QByteArray &name, const QByteArray &type)
{
    // The index key is lowercased, so the same address written in another case shares one name.
    const QByteArray key = asciiLower(address);
    const auto it = m_urlIndex.constFind(key);
    if (it != m_urlIndex.constEnd())
        return m_names.at(it.value());
    // The name check is case-insensitive as well. For example, a second address called "a.gif"
    // becomes "a(1).gif".
    QByteArray unique = m_nameSet.contains(asciiLower(name)) ? uniqueName(name) : name;
    m_urlIndex.insert(key, m_urls.size());
    m_urls.append(address);
    m_names.append(unique);
    m_types.append(type);
    m_nameSet.insert(asciiLower(unique));
    return unique;
}

QByteArray THtmlParser::uniqueName(const QByteArray &name)
{
    const qsizetype fileStart = std::max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1;
    const qsizetype dot = name.lastIndexOf('.');
    // A dot counts only in the last path part. "x.y\pic" gets no extension and becomes
    // "x.y\pic(1)".
    const qsizetype split = dot >= fileStart ? dot : name.size();
    const QByteArray stem = name.left(split);
    const QByteArray ext = name.mid(split);
    // Numbering goes on from the last number this name got, so a thousand pictures of one name
    // cost a thousand look-ups, not half a million.
    int &last = m_lastNumber[asciiLower(name)];
    for (int n = last + 1;; ++n) {
        const QByteArray candidate = stem + '(' + QByteArray::number(n) + ')' + ext;
        if (!m_nameSet.contains(asciiLower(candidate))) {
            last = n;
            return candidate;
        }
    }
}

// The three lists share one order: entry i of resourceUrls, localNames and resourceTypes describes
// one registered resource.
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
