#include "JetPattern.h"

#include "core/Error.h"

#include <QString>
#include <sqlite3.h>

namespace kestrum {

namespace {

char32_t foldAscii(char32_t c)
{
    return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

// UTF-8 to code points; a byte that does not start a valid sequence stands for itself, so GBK
// bytes stored in old cabinets still compare byte for byte.
std::u32string decode(const char *s, qsizetype n)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(n));
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        int extra = 0;
        char32_t c = b;
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07; }
        bool ok = i + extra < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) {
            out.push_back(b | 0x80000000u);   // a lone byte never equals a real character
            ++i;
            continue;
        }
        out.push_back(foldAscii(c));
        i += extra + 1;
    }
    return out;
}

} // namespace

JetPattern::JetPattern(const QByteArray &utf8Pattern)
{
    const std::u32string p = decode(utf8Pattern.constData(), utf8Pattern.size());
    for (size_t i = 0; i < p.size(); ++i) {
        Token t;
        const char32_t c = p[i];
        if (c == U'*') {
            // Runs of stars mean the same as one star.
            if (!m_tokens.empty() && m_tokens.back().kind == Kind::Star)
                continue;
            t.kind = Kind::Star;
        } else if (c == U'?') {
            t.kind = Kind::AnyOne;
        } else if (c == U'#') {
            t.kind = Kind::Digit;
        } else if (c == U'[') {
            const size_t close = p.find(U']', i + 2);
            // "[]" and an unclosed "[" have no set meaning: the bracket is an ordinary character.
            if (i + 1 >= p.size() || p[i + 1] == U']' || close == std::u32string::npos) {
                t.ch = c;
            } else {
                t.kind = Kind::Set;
                size_t k = i + 1;
                if (p[k] == U'!' && k + 1 < close) {
                    t.negated = true;
                    ++k;
                }
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == U'-')
                        t.ranges.push_back({p[k], p[k + 2]}), k += 2;
                    else
                        t.ranges.push_back({p[k], p[k]});
                }
                i = close;
            }
        } else {
            t.ch = c;
        }
        m_tokens.push_back(std::move(t));
    }
}

bool JetPattern::tokenMatches(const Token &token, char32_t c) const
{
    switch (token.kind) {
    case Kind::Literal:
        return token.ch == c;
    case Kind::AnyOne:
        return true;
    case Kind::Digit:
        return c >= U'0' && c <= U'9';
    case Kind::Set: {
        bool in = false;
        for (const Range &r : token.ranges) {
            if (c >= r.from && c <= r.to) {
                in = true;
                break;
            }
        }
        return in != token.negated;
    }
    case Kind::Star:
        break;
    }
    return false;
}

bool JetPattern::matches(const char *utf8, qsizetype size) const
{
    const std::u32string text = decode(utf8, size);
    const size_t n = m_tokens.size();
    size_t p = 0;
    size_t t = 0;
    size_t starP = n;   // none yet
    size_t starT = 0;
    // Every token but the star eats exactly one character, so going back to the last star and
    // letting it eat one more is enough: no deeper backtracking is ever needed.
    while (t < text.size()) {
        if (p < n && m_tokens[p].kind == Kind::Star) {
            starP = p++;
            starT = t;
        } else if (p < n && tokenMatches(m_tokens[p], text[t])) {
            ++p;
            ++t;
        } else if (starP != n) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < n && m_tokens[p].kind == Kind::Star)
        ++p;
    return p == n;
}

namespace {

void destroyPattern(void *p)
{
    delete static_cast<JetPattern *>(p);
}

void jetLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The pattern is the same bound value on every row: compile it once per statement.
    auto *pattern = static_cast<JetPattern *>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        pattern = new JetPattern(QByteArray(bytes, sqlite3_value_bytes(argv[0])));
        sqlite3_set_auxdata(ctx, 0, pattern, destroyPattern);
        pattern = static_cast<JetPattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    sqlite3_result_int(ctx, pattern->matches(text, sqlite3_value_bytes(argv[1])) ? 1 : 0);
}

} // namespace

void JetPattern::registerFunction(sqlite3 *db)
{
    const int rc = sqlite3_create_function_v2(db, FunctionName, 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                              nullptr, jetLike, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace kestrum
