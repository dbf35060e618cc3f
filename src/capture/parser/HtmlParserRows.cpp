#include "capture/parser/HtmlParser.h"

#include "capture/parser/HtmlText.h"

// The parser the plain way: each row of the table a pass over the page as the rows before it left
// it. The single pass must give exactly what these passes give.
namespace kestrum {

using namespace kestrum::html;

int THtmlParser::parseRowByRow()
{
    if (!checkInputs())
        return m_code;
    m_work = m_html;
    for (const Rule &rule : rules()) {
        if (rule.kind == Rule::Wildcard)
            wildcardPass(rule);
        else if (rule.kind != Rule::Nothing)
            tagPass(rule);
    }
    m_result = m_work;
    m_work.clear();
    m_code = Done;
    return m_code;
}

void THtmlParser::tagPass(const Rule &rule)
{
    const QByteArray &work = m_work;
    UrlResolver base(m_pageUrlBytes);
    QByteArray out;
    bool touched = false;
    qsizetype pos = 0;

    for (;;) {
        const qsizetype lt = findTag(work, rule.tag, pos);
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
        QByteArray piece = work.mid(pos, gt + 1 - pos);
        pos = gt + 1;
        handleBase(piece, base, true);

        const qsizetype tagAt = findTag(piece, rule.tag);
        if (!htmlparser::conditionHolds(rule.when, piece, tagAt)) {
            out.append(piece);
            continue;
        }
        if (rule.kind == Rule::StyleText) {
            // The element's text, up to its end tag, is a style sheet.
            const qsizetype close = findEndTag(work, rule.tag, pos);
            out.append(piece);
            out.append(rewriteStyle(work.mid(pos, close - pos), base.base(), rule.type, false));
            pos = close;
            continue;
        }
        QList<Edit> edits;
        tagEdits(rule, piece, tagAt, base, edits);
        applyNow(piece, std::move(edits));
        out.append(piece);
    }
    if (touched) {
        out.append(work.constData() + pos, work.size() - pos);
        m_work = out;
    }
}

void THtmlParser::wildcardPass(const Rule &rule)
{
    const QByteArray &work = m_work;
    const char *data = work.constData();
    UrlResolver base(m_pageUrlBytes);
    QByteArray out;
    bool touched = false;
    qsizetype pos = 0;        // start of what is not yet in `out`
    qsizetype from = 0;       // where the next search starts
    qsizetype scanned = 0;    // lastLt/lastGt cover [0, scanned)
    qsizetype lastLt = -1, lastGt = -1;

    for (;;) {
        const qsizetype eq = htmlparser::nextWildcard(work, rule.param, from, work.size());
        if (eq < 0)
            break;
        const qsizetype occ = eq - rule.param.size();
        for (; scanned < occ; ++scanned) {
            if (data[scanned] == '<')
                lastLt = scanned;
            else if (data[scanned] == '>')
                lastGt = scanned;
        }
        if (lastLt < 0 || lastLt < lastGt) {
            from = occ + 1;
            continue;
        }
        touched = true;
        QByteArray prefix = work.mid(pos, eq - pos);
        handleBase(prefix, base, false);
        out.append(prefix);

        QList<Edit> edits;
        const qsizetype vEnd = wildcardEdits(rule, work, eq, base, edits);
        QByteArray valueText = work.mid(eq, vEnd - eq);
        for (Edit &e : edits) {
            e.begin -= eq;
            e.end -= eq;
        }
        applyNow(valueText, std::move(edits));
        out.append(valueText);
        pos = vEnd;
        from = vEnd;
    }
    if (touched) {
        out.append(work.constData() + pos, work.size() - pos);
        m_work = out;
    }
}

void THtmlParser::handleBase(QByteArray &piece, UrlResolver &base, bool cut) const
{
    static const QByteArray baseTag = QByteArrayLiteral("base");
    const qsizetype first = findTag(piece, baseTag);
    if (first < 0)
        return;
    qsizetype last = first;
    for (qsizetype at = first; (at = findTag(piece, baseTag, at + 1)) >= 0;)
        last = at;
    const ValueSpan span = attributeSpan(piece, piece, last, QByteArrayLiteral("href"));
    if (span.found() && span.size() > 0) {
        // A relative base is relative to the page, as in a browser.
        base = UrlResolver(resolve(UrlResolver(m_pageUrlBytes), piece.mid(span.begin, span.size())));
    }
    if (!cut)
        return;
    const qsizetype end = piece.indexOf('>', first);
    if (end >= 0)
        piece.remove(first, end + 1 - first);
}

} // namespace kestrum
