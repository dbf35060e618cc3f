/*
 * Turns rows of the parse table into Rule values and produces the edits one rule makes to a tag or
 * to style text. Tag rules find one attribute by name, and wildcard rules find any "name="
 * occurrence. Both pass the value through resolve and emit Edits that hold a byte range and the
 * new text; resource edits also carry the absolute address and type. applyNow registers each
 * resource to get its final name, then splices all edits back to front, so every edit position
 * must refer to the text as it was before any edit. NamedText keeps slots, ordered by position,
 * that follow the text through replace and append.
 */
#include "capture/parser/HtmlParser.h"

#include "capture/parser/CssText.h"
#include "capture/parser/HtmlText.h"
#include "capture/parser/UrlCombine.h"

#include <algorithm>
#include <cstring>

// What one row of the table does to one tag, as edits; the single pass and the row-by-row passes
// both apply these, so they differ only in when names are given.
namespace kestrum {

using namespace kestrum::html;

namespace htmlparser {

// Names are trimmed and lower-cased so later matching compares lower-case text. A "*" row with no
// attribute name becomes Nothing and any other "*" row becomes Wildcard. A css row whose attribute
// is "#text" becomes StyleText, and every other row becomes TagRow.
Rule Rule::from(const ParseCommand &row)
{
    Rule rule;
    rule.tag = asciiLower(row.tag.trimmed());
    rule.param = asciiLower(row.param.trimmed());
    rule.cmd = asciiLower(row.cmd.trimmed());
    rule.type = row.type;
    rule.when = row.when;
    // Marks rules whose resource names get ".htm" appended in tagEdits.
    rule.iframe = rule.tag == "iframe";
    if (rule.tag == "*")
        rule.kind = rule.param.isEmpty() ? Nothing : Wildcard;
    else
        rule.kind = rule.cmd == "css" && rule.param == "#text" ? StyleText : TagRow;
    return rule;
}

QByteArray nameText(const QByteArray &name, bool css)
{
    // A style sheet names files by a slash-separated path.
    return css ? css::urlToken(QByteArray(name).replace('\\', '/')) : name;
}

void applyEdits(QByteArray &text, QList<Edit> edits)
{
    // Edits are applied from the highest start down, so a replacement never moves the positions of
    // the edits still waiting. E.g. with edits at 2..4 and 10..15, the one at 10 goes first and
    // 2..4 still points at the original bytes.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin > b.begin; });
    for (const Edit &e : edits)
        text.replace(e.begin, e.end - e.begin, e.text);
}

// Replaces [begin, end) and keeps the slots in step. A slot wholly before the edit stays, one
// starting at or after end moves by delta, and one overlapping the range is dropped. E.g.
// replacing 5..10 with 8 bytes gives delta 3, so a slot at 20 moves to 23. Returns the change in
// length.
qsizetype NamedText::replace(qsizetype begin, qsizetype end, const QByteArray &with, int reg)
{
    text.replace(begin, end - begin, with);
    edited = true;
    const qsizetype delta = with.size() - (end - begin);
    // Slots past the edit move; one the edit rewrote keeps its proposed name.
    qsizetype keep = 0, insertAt = -1;
    for (qsizetype i = 0; i < slots.size(); ++i) {
        Slot s = slots[i];
        if (s.at >= end) {
            // insertAt is the index, in the kept list, of the first slot at or past end. A new
            // slot for reg goes there, so the list stays ordered by position.
            if (insertAt < 0)
                insertAt = keep;
            s.at += delta;
        } else if (s.at + s.size > begin) {
            continue;
        }
        slots[keep++] = s;
    }
    slots.resize(keep);
    if (reg >= 0)
        slots.insert(insertAt < 0 ? keep : insertAt, Slot{begin, int(with.size()), reg});
    return delta;
}

// Appends bytes [begin, end) of another text together with each of its slots that starts in that
// range. shift is taken before the append and maps a position in from to one in this text. The
// binary search needs from.slots ordered by position.
void NamedText::append(const NamedText &from, qsizetype begin, qsizetype end)
{
    const qsizetype shift = text.size() - begin;
    text.append(from.text.constData() + begin, end - begin);
    auto it = std::lower_bound(from.slots.begin(), from.slots.end(), begin,
                               [](const Slot &s, qsizetype at) { return s.at < at; });
    for (; it != from.slots.end() && it->at < end; ++it)
        slots.append({it->at + shift, it->size, it->reg});
}

// A when clause has the form "[!]attribute: word word ...". It holds when any blank-separated word
// of that attribute's value, lower-cased, is among the listed words, which are compared as
// written. A leading "!" inverts the result, so a tag lacking the attribute satisfies a negated
// clause. E.g. "!rel: stylesheet" with rel="Stylesheet" finds "stylesheet" and returns false.
bool conditionHolds(const QByteArray &when, const QByteArray &text, qsizetype tagAt)
{
    if (when.isEmpty())
        return true;
    const bool negate = when.startsWith('!');
    const qsizetype colon = when.indexOf(':');
    const QByteArray attribute = when.mid(negate ? 1 : 0, colon - (negate ? 1 : 0)).trimmed();
    const QList<QByteArray> words = when.mid(colon + 1).simplified().split(' ');
    const ValueSpan span = attributeSpan(text, text, tagAt, attribute);
    bool holds = false;
    if (span.found()) {
        for (const QByteArray &token : asciiLower(text.mid(span.begin, span.size())).simplified().split(' '))
            holds = holds || words.contains(token);
    }
    return holds != negate;
}

// Reads the value after the "=" at eq. textEnd is where scanning resumes: past the closing quote
// when a quote opens the value and closes before the next ">", otherwise at the first blank or
// ">". E.g. for `x= " a.png ">` with eq 1, textEnd is 12 and the value is [5, 10), "a.png".
WildcardValue wildcardValue(const QByteArray &text, qsizetype eq)
{
    qsizetype v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t'))
        ++v;
    qsizetype vEnd = -1;
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
        const qsizetype close = text.indexOf(text[v], v + 1);
        const qsizetype gt = text.indexOf('>', v + 1);
        if (close >= 0 && (gt < 0 || close < gt))
            vEnd = close + 1;
    }
    // An unclosed quote falls back to the unquoted scan, which then includes the quote; the
    // trimming below strips it.
    if (vEnd < 0) {
        vEnd = v;
        while (vEnd < text.size() && !isBlank(text[vEnd]) && text[vEnd] != '>')
            ++vEnd;
    }
    // The value itself: after "=" and blanks, less one pair of quotes, trimmed.
    qsizetype b = eq + 1, e = vEnd;
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    if (b < e && (text[b] == '"' || text[b] == '\''))
        ++b;
    if (e > b && (text[e - 1] == '"' || text[e - 1] == '\''))
        --e;
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return {vEnd, b, e};
}

// Returns the position of the "=", or -1. Scanning starts at from + n, the first place an "=" can
// follow a whole name. A match needs the n bytes right before the "=" to equal param, which must
// be lower case, so "src =" with a blank is not found. E.g. param "src" in `<img SRC=a>` finds the
// "=" at 8.
qsizetype nextWildcard(const QByteArray &text, const QByteArray &param, qsizetype from, qsizetype end)
{
    // An occurrence only counts when "=" follows it, so look for each "=" and compare the name in
    // front of it, in any case.
    const qsizetype n = param.size();
    const char *data = text.constData();
    for (qsizetype at = std::max(from + n, qsizetype(1)); at < end;) {
        const void *hit = std::memchr(data + at, '=', size_t(end - at));
        if (!hit)
            return -1;
        const qsizetype eq = static_cast<const char *>(hit) - data;
        const qsizetype occ = eq - n;
        bool same = occ >= from;
        for (qsizetype k = 0; same && k < n; ++k)
            same = asciiLower(data[occ + k]) == param[k];
        if (same)
            return eq;
        at = eq + 1;
    }
    return -1;
}

} // namespace htmlparser

// One Rule for each table row, in table order.
QList<htmlparser::Rule> THtmlParser::rules() const
{
    QList<Rule> out;
    for (const ParseCommand &row : m_table.rows())
        out.append(Rule::from(row));
    return out;
}

// Character references in the value are decoded before joining it to the base, so
// "a.php?x=1&amp;y=2" resolves as "a.php?x=1&y=2".
QByteArray THtmlParser::resolve(const UrlResolver &base, const QByteArray &value) const
{
    return base.combine(addressFromValue(value));
}

// Adds to edits what one tag rule does to the tag at tagAt; edit positions are offsets in piece.
// An absent or empty attribute adds nothing. "rs" rules get resource edits only for http or https
// addresses, carrying the proposed local name plus the address and type for applyNow. "ap" rules
// replace the value with the absolute address as plain text.
void THtmlParser::tagEdits(const Rule &rule, const QByteArray &piece, qsizetype tagAt, const UrlResolver &base,
                           QList<Edit> &edits) const
{
    const ValueSpan span = attributeSpan(piece, piece, tagAt, rule.param);
    if (!span.found() || span.size() == 0)
        return;
    const QByteArray value = piece.mid(span.begin, span.size());
    if (rule.cmd == "rs" && rule.param == "srcset") {
        srcsetEdits(piece, span, base, rule.type, edits);
    } else if (rule.cmd == "rs") {
        const QByteArray address = resolve(base, value);
        if (isWebAddress(address)) {
            QByteArray name = localNameFor(value, rule.type);
            // Frame sources get ".htm" appended to the proposed name, whatever the address ends
            // in.
            if (rule.iframe)
                name += ".htm";
            edits.append({span.begin, span.end, name, true, false, address, rule.type});
        }
    } else if (rule.cmd == "css") {
        // Style references found in the value are shifted by span.begin so their positions are
        // offsets in piece.
        styleEdits(value, span.begin, base, rule.type, true, edits);
    } else if (rule.cmd == "ap" && !value.startsWith('#')) {
        // In-page anchors stay as they are, so they keep working in the stored copy.
        edits.append({span.begin, span.end, resolve(base, value)});
        // Only "_blank" or "blank" targets become "_self". The target edit lies outside the href
        // span, so both edits apply independently.
        if (m_targetRewriting) {
            const ValueSpan target = attributeSpan(piece, piece, tagAt, QByteArrayLiteral("target"));
            if (target.found()) {
                const QByteArray t = asciiLower(piece.mid(target.begin, target.size()));
                if (t == "_blank" || t == "blank")
                    edits.append({target.begin, target.end, QByteArrayLiteral("_self")});
            }
        }
    }
}

// Handles one "name=" found by nextWildcard and returns where its value ends, so the caller can
// resume after it even when nothing was added. Unlike tagEdits, non-css wildcard rules always make
// resource edits, with no srcset or frame handling.
qsizetype THtmlParser::wildcardEdits(const Rule &rule, const QByteArray &text, qsizetype eq, const UrlResolver &base,
                                     QList<Edit> &edits) const
{
    const htmlparser::WildcardValue v = htmlparser::wildcardValue(text, eq);
    if (v.begin == v.end)
        return v.textEnd;
    const QByteArray value = text.mid(v.begin, v.end - v.begin);
    if (rule.cmd == "css") {
        styleEdits(value, v.begin, base, rule.type, true, edits);
    } else {
        const QByteArray address = resolve(base, value);
        if (isWebAddress(address))
            edits.append({v.begin, v.end, localNameFor(value, rule.type), true, false, address, rule.type});
    }
    return v.textEnd;
}

// E.g. "a.png 1x, b,c.png 2x" gives the candidates "a.png" and "b,c.png". Commas in the proposed
// name become "_" so the rewritten list does not split it into two candidates.
void THtmlParser::srcsetEdits(const QByteArray &piece, const ValueSpan &span, const UrlResolver &base,
                              const QByteArray &type, QList<Edit> &edits) const
{
    // Candidates are "address [descriptor]" separated by commas; an address may hold commas itself,
    // so it runs to the next blank, less the commas that end it.
    qsizetype i = span.begin;
    const qsizetype end = span.end;
    while (i < end) {
        while (i < end && (isBlank(piece[i]) || piece[i] == ','))
            ++i;
        const qsizetype from = i;
        while (i < end && !isBlank(piece[i]))
            ++i;
        qsizetype to = i;
        // Trailing commas end a candidate, as in "a.png," with no descriptor.
        while (to > from && piece[to - 1] == ',')
            --to;
        if (to > from) {
            const QByteArray value = piece.mid(from, to - from);
            const QByteArray address = resolve(base, value);
            if (isWebAddress(address))
                edits.append({from, to, localNameFor(value, type).replace(',', '_'), true, false, address, type});
        }
        // The descriptor runs to the comma that ends the candidate.
        while (i < end && piece[i] != ',')
            ++i;
    }
}

// Each resource edit's text becomes the name registerResource returns for its address, proposed
// name and type. That name is written as a CSS url token when the edit came from style text, and
// then all edits are spliced back to front.
void THtmlParser::applyNow(QByteArray &text, QList<Edit> edits)
{
    for (Edit &e : edits) {
        if (e.resource)
            e.text = htmlparser::nameText(registerResource(e.address, e.text, e.type), e.css);
    }
    htmlparser::applyEdits(text, std::move(edits));
}

} // namespace kestrum
