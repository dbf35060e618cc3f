#pragma once
// Patterns with the meaning the old Jet "like" gave them: "*" any run of characters, "?" any one
// character, "#" one digit, "[...]" one character of a set ("[!...]" not of it, "a-z" ranges).
// Letters A to Z match either case. Exclude words are matched this way, so a word keeps the
// meaning its wildcards had, while the word itself is only ever a bound value.

#include <QByteArray>
#include <string>
#include <vector>

struct sqlite3;

namespace kestrum {

class JetPattern
{
public:
    explicit JetPattern(const QByteArray &utf8Pattern);

    bool matches(const char *utf8, qsizetype size) const;
    bool matches(const QByteArray &utf8) const { return matches(utf8.constData(), utf8.size()); }

    // Registers "jet_like(pattern, text)" on the connection: 1 when the text matches, 0 when not,
    // null for a null text. Usable only in statements the program prepares itself.
    static void registerFunction(sqlite3 *db);
    static constexpr const char *FunctionName = "jet_like";

private:
    enum class Kind { Literal, AnyOne, Digit, Set, Star };
    struct Range { char32_t from; char32_t to; };
    struct Token
    {
        Kind kind = Kind::Literal;
        char32_t ch = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };

    bool tokenMatches(const Token &token, char32_t c) const;

    std::vector<Token> m_tokens;
};

} // namespace kestrum
