#pragma once
// The document filters of automatic download: Perl-compatible regular expressions, caseless and
// dot-all, matched anywhere in an address. A match limit keeps a hostile filter from hanging a
// run: a match that hits it counts as no match.

#include <QString>
#include <memory>

namespace kestrum {

class TUrlFilter
{
public:
    explicit TUrlFilter(const QString &pattern);
    ~TUrlFilter();
    TUrlFilter(const TUrlFilter &) = delete;
    TUrlFilter &operator=(const TUrlFilter &) = delete;

    bool isValid() const;
    QString errorText() const;   // why the pattern did not compile
    bool matches(const QString &address) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
    QString m_error;
};

// Compiles the filter and matches the address. A filter that does not compile matches nothing and
// writes "<Regular Expression Error> Pattern Compile errored", "    Pattern = ..." and
// "    Url = ..." to the debug log.
bool urlMatches(const QString &address, const QString &filter);

} // namespace kestrum
