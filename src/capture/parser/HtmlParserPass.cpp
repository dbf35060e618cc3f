#include "capture/parser/HtmlParser.h"

#include "capture/parser/HtmlText.h"

#include <sys/mman.h>
#include <algorithm>
#include <cstring>

// The single pass. The page is cut once into tag regions: each runs from the first "<" after a ">"
// to the next ">", and only there can a row match (a tag row at the first "<name" of a region, a
// wildcard row at "name=" anywhere in one). Every region that a row may touch is copied out and
// given the rows in table order, so each row sees the region as the rows before it left it; the
// rest of the page is copied through in bulk.
//
// What the rows register is only proposed during the pass: the row-by-row passes register all of
// one row's resources before the next row's, and a name's number ("a(1).gif") depends on that
// order. So every proposed name is a slot in the output, and once the pass is over the slots are
// registered row by row and filled with the names they get.
//
// Base tags are rare and need to know the future: the first tag row whose pass meets a base tag
// cuts it out of the page, and a later row never sees it. Which row that is follows from where the
// rows' tags lie, which the region list tells before any row runs.
namespace kestrum {

using namespace kestrum::html;

namespace {

// The output of a very large page (over 32 MB, where the C library maps every block afresh and
// unmaps it when freed) is supplied by the kernel one small page per first touch: for a 50 MB
// page that was a third of the parse. Asked for huge pages, it supplies the block in a few dozen
// steps. Only the aligned inside of the block is advised; untouched reserve stays unbacked.
void reserveOutput(QByteArray &out, qsizetype size)
{
    out.reserve(size);
    constexpr quintptr huge = quintptr(2) << 20;
    if (out.capacity() < qsizetype(16 * huge))
        return;
    const quintptr begin = (quintptr(out.data()) + huge - 1) & ~(huge - 1);
    const quintptr end = (quintptr(out.data()) + quintptr(out.capacity())) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);   // advice only: failure is harmless
}

} // namespace

struct THtmlParser::Pass
{
    using Slot = htmlparser::Slot;
    using NamedText = htmlparser::NamedText;

    struct Region
    {
        qsizetype begin;
        qsizetype end;       // exclusive
        quint64 names;       // the row tag names that start a tag in it
        quint64 params;      // the wildcard rows whose "name=" it holds
        bool closed() const { return names & ClosedBit; }
    };
    static constexpr quint64 ClosedBit = quint64(1) << 63;
    static constexpr int MaxNames = 62;   // more distinct names than that share the last bit

    struct BaseTag
    {
        qsizetype region;   // where its region ends
        QByteArray href;    // resolved; empty when the tag has none
        int cutBy = -1;     // the row that cuts it out of the page
    };

    struct Proposed
    {
        QByteArray address, name, type;
        bool css;   // named by a url() token: every place a row names it has the same form
    };

    // A <style> element's text, read by a style row once the earlier rows have seen it.
    struct StyleRegion
    {
        int row = -1;
    };

    THtmlParser &parser;
    QList<Rule> rules;
    QList<QByteArray> names;          // the tag rows' distinct names; the index is the bit
    QList<quint64> ruleBits;
    int baseName = -1;
    qsizetype longestName = 0;
    bool firstChars[256] = {};        // what the names begin with, in either case
    quint64 baseBit = 0;
    QList<int> wildcards;             // the wildcard rows; the index is the bit
    QList<quint64> paramBit;
    QList<Edit> edits;                // one row's edits of one tag, kept to spare allocations
    QList<UrlResolver> rowBase;
    QList<Proposed> proposed;
    QList<QList<int>> rowRegs;
    QList<QHash<QByteArray, int>> rowSeen;   // per row: lower-cased address -> what it proposed
    QList<int> regs;
    QList<BaseTag> bases;
    QList<QList<std::pair<qsizetype, QByteArray>>> basePlan;   // per row: region -> new base
    QList<qsizetype> planAt;
    QList<qsizetype> wildcardBaseAt;

    explicit Pass(THtmlParser &p)
        : parser(p)
        , rules(p.rules())
    {
        for (const Rule &rule : std::as_const(rules))
            ruleBits.append(rule.kind == Rule::TagRow || rule.kind == Rule::StyleText ? bitFor(rule.tag) : 0);
        baseBit = bitFor(QByteArrayLiteral("base"));
        baseName = int(names.indexOf(QByteArrayLiteral("base")));
        for (const QByteArray &n : std::as_const(names)) {
            longestName = std::max(longestName, n.size());
            if (n.isEmpty())
                continue;
            const auto c = static_cast<unsigned char>(n[0]);
            firstChars[c] = true;
            if (c >= 'a' && c <= 'z')
                firstChars[c - 'a' + 'A'] = true;
        }
        paramBit.fill(0, rules.size());
        for (int r = 0; r < rules.size(); ++r) {
            if (rules[r].kind == Rule::Wildcard) {
                paramBit[r] = quint64(1) << std::min<qsizetype>(wildcards.size(), 63);
                wildcards.append(r);
            }
        }
        rowBase.fill(UrlResolver(p.m_pageUrlBytes), rules.size());
        rowRegs.resize(rules.size());
        rowSeen.resize(rules.size());
        basePlan.resize(rules.size());
        planAt.fill(0, rules.size());
        wildcardBaseAt.fill(0, rules.size());
    }

    quint64 bitFor(const QByteArray &name)
    {
        qsizetype i = names.indexOf(name);
        if (i < 0) {
            names.append(name);
            i = names.size() - 1;
        }
        return quint64(1) << std::min<qsizetype>(i, MaxNames);
    }

    quint64 nameBit(const char *at, qsizetype size) const
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QByteArray &n = names[i];
            if (n.size() != size)
                continue;
            qsizetype k = 0;
            while (k < size && asciiLower(at[k]) == n[k])
                ++k;
            if (k == size)
                return quint64(1) << std::min<qsizetype>(i, MaxNames);
        }
        return 0;
    }

    // The next tag region at or after `from`; false when there is none. A region is known by
    // where it ends, which stays so when its front was read as a style element's text.
    bool nextRegion(const QByteArray &text, qsizetype from, Region &region, bool collectBases)
    {
        const char *data = text.constData();
        const qsizetype size = text.size();
        if (from >= size)
            return false;
        const void *lt = std::memchr(data + from, '<', size_t(size - from));
        if (!lt)
            return false;
        const qsizetype begin = static_cast<const char *>(lt) - data;
        const void *gt = std::memchr(data + begin + 1, '>', size_t(size - begin - 1));
        const qsizetype end = gt ? static_cast<const char *>(gt) - data + 1 : size;
        region = {begin, end, gt ? ClosedBit : 0, 0};
        // One read of the region: the names of its tags, the wildcard names before its "=".
        const bool params = !wildcards.isEmpty();
        for (qsizetype at = begin; at < end; ++at) {
            const char c = data[at];
            if (c == '=' && params)
                region.params |= paramsBefore(data, begin, at);
            if (c != '<' || at + 1 >= size || !firstChars[static_cast<unsigned char>(data[at + 1])])
                continue;
            // A tag's name runs to a blank or ">", which must be there.
            qsizetype q = at + 1;
            while (q < size && q - at - 1 <= longestName && !isBlank(data[q]) && data[q] != '>')
                ++q;
            if (q < size && (isBlank(data[q]) || data[q] == '>')) {
                const quint64 bit = nameBit(data + at + 1, q - at - 1);
                region.names |= bit;
                if (collectBases && bit && bit == baseBit && baseName < MaxNames)
                    baseTagAt(text, at);
            }
        }
        if (collectBases) {
            for (qsizetype b = bases.size() - 1; b >= 0 && bases[b].region < 0; --b)
                bases[b].region = region.end;
        }
        return true;
    }

    // The wildcard rows whose attribute name stands right before the "=" at eq.
    quint64 paramsBefore(const char *data, qsizetype regionBegin, qsizetype eq) const
    {
        quint64 found = 0;
        for (qsizetype w = 0; w < wildcards.size(); ++w) {
            const QByteArray &param = rules[wildcards[w]].param;
            const qsizetype occ = eq - param.size();
            if (occ <= regionBegin)
                continue;
            qsizetype k = 0;
            while (k < param.size() && asciiLower(data[occ + k]) == param[k])
                ++k;
            if (k == param.size())
                found |= quint64(1) << std::min<qsizetype>(w, 63);
        }
        return found;
    }

    void baseTagAt(const QByteArray &text, qsizetype at)
    {
        const ValueSpan span = attributeSpan(text, text, at, QByteArrayLiteral("href"));
        const QByteArray href = span.found() && span.size() > 0
            ? parser.resolve(UrlResolver(parser.m_pageUrlBytes), text.mid(span.begin, span.size()))
            : QByteArray();
        bases.append({-1, href});
    }

    // Which row cuts each base tag, and where each row takes a base address from one.
    void planBases(const QByteArray &text)
    {
        QList<Region> regs;
        for (Region reg; nextRegion(text, regs.isEmpty() ? 0 : regs.last().end, reg, true);)
            regs.append(reg);
        if (bases.isEmpty())
            return;
        for (int r = 0; r < rules.size(); ++r) {
            if (!ruleBits[r])
                continue;
            QList<qsizetype> matches;
            for (const Region &reg : std::as_const(regs)) {
                if (reg.closed() && (reg.names & ruleBits[r]))
                    matches.append(reg.end);
            }
            // The bases still in the page that lie before one match of the row make one piece;
            // its first base is cut, its last gives the address.
            qsizetype group = -1;
            int last = -1;
            auto close = [&] {
                if (last >= 0 && !bases[last].href.isEmpty())
                    basePlan[r].append({matches[group], bases[last].href});
            };
            for (int b = 0; b < bases.size(); ++b) {
                if (bases[b].cutBy >= 0)
                    continue;
                const qsizetype k = std::lower_bound(matches.begin(), matches.end(), bases[b].region) - matches.begin();
                if (k == matches.size())
                    break;
                if (k != group) {
                    close();
                    group = k;
                    bases[b].cutBy = r;
                }
                last = b;
            }
            close();
        }
    }

    qsizetype applyDeferred(int row, NamedText &buf, QList<Edit> &edits)
    {
        if (edits.isEmpty())
            return 0;
        std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
        // Registered front to back, as the row-by-row passes meet them; applied back to front.
        // An address the row met before gets the name its first place gets, so it is proposed
        // once.
        regs.resize(edits.size());
        for (qsizetype i = 0; i < edits.size(); ++i) {
            Edit &e = edits[i];
            regs[i] = -1;
            if (!e.resource)
                continue;
            const QByteArray key = asciiLower(e.address);
            auto seen = rowSeen[row].find(key);
            if (seen == rowSeen[row].end()) {
                seen = rowSeen[row].insert(key, int(proposed.size()));
                rowRegs[row].append(int(proposed.size()));
                proposed.append({e.address, e.text, e.type, e.css});
            }
            regs[i] = seen.value();
            e.text = htmlparser::nameText(e.text, e.css);
        }
        qsizetype delta = 0;
        for (qsizetype i = edits.size() - 1; i >= 0; --i) {
            const Edit &e = edits[i];
            delta += buf.replace(e.begin, e.end, e.text, regs[i]);
        }
        return delta;
    }

    void cutBases(int row, qsizetype region, NamedText &buf)
    {
        if (bases.isEmpty())
            return;
        for (const BaseTag &b : std::as_const(bases)) {
            if (b.region != region || b.cutBy != row)
                continue;
            const qsizetype at = findTag(buf.text, QByteArrayLiteral("base"));
            const qsizetype gt = at < 0 ? -1 : buf.text.indexOf('>', at);
            if (gt >= 0)
                buf.replace(at, gt + 1, QByteArray());
        }
    }

    void wildcardRow(int row, qsizetype region, NamedText &buf, bool main)
    {
        const Rule &rule = rules[row];
        for (qsizetype from = 1;;) {
            const qsizetype eq = htmlparser::nextWildcard(buf.text, rule.param, from, buf.text.size());
            if (eq < 0)
                return;
            if (main) {
                // The base tags between this occurrence and the last one; the last still in the
                // page is the one that counts.
                int last = -1;
                for (qsizetype &b = wildcardBaseAt[row]; b < bases.size() && bases[b].region < region; ++b) {
                    if (bases[b].cutBy < 0 || bases[b].cutBy > row)
                        last = int(b);
                }
                if (last >= 0 && !bases[last].href.isEmpty())
                    rowBase[row] = UrlResolver(bases[last].href);
            }
            edits.clear();
            const qsizetype end = parser.wildcardEdits(rule, buf.text, eq, rowBase[row], edits);
            from = end + applyDeferred(row, buf, edits);
        }
    }

    void tagRow(int row, const Region &reg, qsizetype region, NamedText &buf, bool main, StyleRegion &style)
    {
        const Rule &rule = rules[row];
        if (!reg.closed() || !(reg.names & ruleBits[row]))
            return;
        const qsizetype lt = findTag(buf.text, rule.tag);
        if (lt < 0)
            return;
        if (main) {
            auto &plan = basePlan[row];
            // A match read inside a style element's text comes late, but its base still holds.
            for (qsizetype &p = planAt[row]; p < plan.size() && plan[p].first <= region; ++p)
                rowBase[row] = UrlResolver(plan[p].second);
        }
        if (!htmlparser::conditionHolds(rule.when, buf.text, lt))
            return;
        if (rule.kind == Rule::StyleText) {
            if (style.row < 0)
                style.row = row;
            return;
        }
        edits.clear();
        parser.tagEdits(rule, buf.text, lt, rowBase[row], edits);
        applyDeferred(row, buf, edits);
    }

    // What rows [from, to) look for, so a region none of them can touch is passed over at once.
    quint64 tagsWanted(int rowFrom, int rowTo, bool main) const
    {
        quint64 tags = main ? baseBit : 0;
        for (int r = rowFrom; r < rowTo; ++r)
            tags |= ruleBits[r];
        return tags;
    }
    quint64 paramsWanted(int rowFrom, int rowTo) const
    {
        quint64 params = 0;
        for (qsizetype w = 0; w < wildcards.size(); ++w) {
            if (wildcards[w] >= rowFrom && wildcards[w] < rowTo)
                params |= quint64(1) << std::min<qsizetype>(w, 63);
        }
        return params;
    }

    // Gives rows [rowFrom, rowTo) the regions of `in`, appending the result to `out`.
    void runRows(const NamedText &in, int rowFrom, int rowTo, NamedText &out, bool main)
    {
        qsizetype copied = 0;
        NamedText buf;
        const quint64 tags = tagsWanted(rowFrom, rowTo, main);
        const quint64 params = paramsWanted(rowFrom, rowTo);
        Region reg;
        for (qsizetype next = 0; nextRegion(in.text, next, reg, false); next = std::max(reg.end, copied)) {
            const qsizetype i = reg.end;
            if (!(reg.names & tags) && !(reg.params & params))
                continue;
            out.append(in, copied, reg.begin);
            buf.text.resize(0);
            buf.slots.clear();
            buf.append(in, reg.begin, reg.end);
            buf.edited = false;
            StyleRegion style;
            for (int r = rowFrom; r < rowTo; ++r) {
                if (main)
                    cutBases(r, i, buf);
                if (rules[r].kind == Rule::Wildcard) {
                    // What the region held is known; only text the rows put in is read again.
                    if (buf.edited || (reg.params & paramBit[r]))
                        wildcardRow(r, i, buf, main);
                } else if (rules[r].kind != Rule::Nothing)
                    tagRow(r, reg, i, buf, main, style);
            }
            out.append(buf, 0, buf.text.size());
            copied = reg.end;
            if (style.row >= 0) {
                const qsizetype close = findEndTag(in.text, rules[style.row].tag, reg.end);
                styleText(in, reg.end, close, style.row, rowFrom, rowTo, out);
                copied = close;
            }
        }
        out.append(in, copied, in.text.size());
    }

    // The rows before the style row see the element's text as the page; then the style row
    // rewrites it; then the rows after it see the result.
    void styleText(const NamedText &in, qsizetype begin, qsizetype end, int row, int rowFrom, int rowTo, NamedText &out)
    {
        NamedText text;
        text.append(in, begin, end);
        if (text.text.contains('<')) {
            NamedText before;
            runRows(text, rowFrom, row, before, false);
            text = std::move(before);
        }
        edits.clear();
        parser.styleEdits(text.text, 0, rowBase[row], rules[row].type, false, edits);
        applyDeferred(row, text, edits);
        if (text.text.contains('<')) {
            NamedText after;
            runRows(text, row + 1, rowTo, after, false);
            text = std::move(after);
        }
        out.append(text, 0, text.text.size());
    }

    QByteArray run(const QByteArray &html)
    {
        NamedText in;
        in.text = html;
        if (baseName >= 0 && findTag(html, QByteArrayLiteral("base")) >= 0)
            planBases(html);
        NamedText out;
        reserveOutput(out.text, html.size() + html.size() / 4);
        runRows(in, 0, int(rules.size()), out, true);

        for (const QList<int> &regsOfRow : std::as_const(rowRegs)) {
            for (int reg : regsOfRow) {
                Proposed &p = proposed[reg];
                p.name = parser.registerResource(p.address, p.name, p.type);
            }
        }
        // Most places hold the name they get; then the output is the page as it stands.
        const auto holdsItsName = [&](const Slot &s) {
            return QByteArrayView(out.text).sliced(s.at, s.size) == htmlparser::nameText(proposed[s.reg].name, proposed[s.reg].css);
        };
        const bool asProposed = std::all_of(out.slots.cbegin(), out.slots.cend(), holdsItsName);
        if (asProposed)
            return out.text;
        QByteArray result;
        result.reserve(out.text.size() + out.text.size() / 16);
        qsizetype copied = 0;
        for (const Slot &s : std::as_const(out.slots)) {
            result.append(out.text.constData() + copied, s.at - copied);
            result.append(htmlparser::nameText(proposed[s.reg].name, proposed[s.reg].css));
            copied = s.at + s.size;
        }
        result.append(out.text.constData() + copied, out.text.size() - copied);
        return result;
    }
};

int THtmlParser::parse()
{
    if (!checkInputs())
        return m_code;
    Pass pass(*this);
    m_result = pass.run(m_html);
    m_code = Done;
    return m_code;
}

} // namespace kestrum
