/*
 * Compiles a document filter once with PCRE2 and matches addresses against it, each match bounded
 * by the limits set in its match context. urlMatches compiles per call and logs a pattern that
 * fails to compile.
 */
#include "UrlFilter.h"

#include "core/DebugLog.h"

// PCRE2 needs its code unit width chosen before its header is included; 8 means patterns and
// subjects are passed as UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kestrum {

namespace {

// Enough for any sensible filter over an address; a catastrophic pattern stops here instead.
constexpr uint32_t MatchLimit = 1000000;
// Caps the nesting depth of backtracking, alongside the cap on match steps above.
constexpr uint32_t DepthLimit = 10000;

} // namespace

// Holds the compiled pattern with the match context that carries the limits; both are freed
// together when the filter goes.
struct TUrlFilter::Compiled
{
    pcre2_code *code = nullptr;
    pcre2_match_context *context = nullptr;
    ~Compiled()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

TUrlFilter::TUrlFilter(const QString &pattern)
{
    const QByteArray p = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The flags make every filter case-insensitive and let a dot match line breaks too.
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.constData()), PCRE2_SIZE(p.size()),
                                     PCRE2_CASELESS | PCRE2_DOTALL, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR text[256] = {};
        pcre2_get_error_message(error, text, sizeof text);
        // The message names where compiling stopped, for example "... at offset 3" when the fourth
        // byte of the pattern is at fault.
        m_error = QStringLiteral("%1 at offset %2").arg(QString::fromUtf8(reinterpret_cast<const char *>(text))).arg(offset);
        return;
    }
    // Its result is not checked: the pattern matches through the interpreter when JIT is not
    // available.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);   // the study step; without JIT it still matches
    m_compiled = std::make_unique<Compiled>();
    m_compiled->code = code;
    // Every match passes this context, so both limits apply to each call of matches().
    m_compiled->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(m_compiled->context, MatchLimit);
    pcre2_set_depth_limit(m_compiled->context, DepthLimit);
}

TUrlFilter::~TUrlFilter() = default;

bool TUrlFilter::isValid() const { return m_compiled != nullptr; }
QString TUrlFilter::errorText() const { return m_error; }

bool TUrlFilter::matches(const QString &address) const
{
    if (!m_compiled)
        return false;
    const QByteArray subject = address.toUtf8();
    // Match data is created and freed per call, sized from the pattern.
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(m_compiled->code, nullptr);
    const int rc = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                               PCRE2_SIZE(subject.size()), 0, 0, data, m_compiled->context);
    pcre2_match_data_free(data);
    // A negative code covers no match and errors alike, including a hit limit, so each counts as
    // no match.
    return rc >= 0;
}

bool urlMatches(const QString &address, const QString &filter)
{
    // The filter is compiled again on every call.
    const TUrlFilter f(filter);
    if (!f.isValid()) {
        DebugLog::writeLineNoThrow(QStringLiteral("<Regular Expression Error> Pattern Compile errored"));
        DebugLog::writeLineNoThrow(QStringLiteral("    Pattern = ") + filter);
        DebugLog::writeLineNoThrow(QStringLiteral("    Url = ") + address);
        return false;
    }
    return f.matches(address);
}

} // namespace kestrum
