#include "store/StandardSearchMatcher.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrum {

namespace {

inline unsigned char foldByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

inline bool isLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

} // namespace

TFoldedMatcher::TFoldedMatcher(const QString &needle) : TFoldedMatcher(needle.toUtf8()) {}

TFoldedMatcher::TFoldedMatcher(QByteArray needle) : m_needle(fold(std::move(needle))) {}

QByteArray TFoldedMatcher::fold(QByteArray bytes)
{
    for (char &c : bytes)
        c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
    return bytes;
}

bool TFoldedMatcher::matchesAt(const unsigned char *p) const
{
    const auto *n = reinterpret_cast<const unsigned char *>(m_needle.constData());
    const qsizetype len = m_needle.size();
    for (qsizetype i = 0; i < len; ++i)
        if (foldByte(p[i]) != n[i])
            return false;
    return true;
}

bool TFoldedMatcher::contains(const char *data, std::size_t size) const
{
    const auto n = static_cast<std::size_t>(m_needle.size());
    if (n == 0)
        return true;
    if (size < n)
        return false;
    const auto *hay = reinterpret_cast<const unsigned char *>(data);
    const auto first = static_cast<unsigned char>(m_needle.front());
    const auto last = static_cast<unsigned char>(m_needle.back());
    // A byte b folds to a lower-case letter L exactly when (b | 0x20) == L, so letters are tested
    // with the 0x20 bit forced on and every other byte as it stands.
    const unsigned char firstMask = isLower(first) ? 0x20 : 0;
    const unsigned char lastMask = isLower(last) ? 0x20 : 0;
    const std::size_t end = size - n + 1;   // candidate start positions [0, end)
    std::size_t i = 0;
#if defined(__SSE2__)
    // Compare the first and the last needle byte at 16 positions at once and verify only the
    // positions where both agree.
    const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first));
    const __m128i vLast = _mm_set1_epi8(static_cast<char>(last));
    const __m128i vFirstMask = _mm_set1_epi8(static_cast<char>(firstMask));
    const __m128i vLastMask = _mm_set1_epi8(static_cast<char>(lastMask));
    for (; i + 16 <= end; i += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + i)), vFirstMask);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + i + n - 1)), vLastMask);
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vFirst), _mm_cmpeq_epi8(b, vLast))));
        while (mask != 0) {
            const unsigned bitPos = static_cast<unsigned>(__builtin_ctz(mask));
            if (matchesAt(hay + i + bitPos))
                return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < end; ++i) {
        if (static_cast<unsigned char>(hay[i] | firstMask) == first
            && static_cast<unsigned char>(hay[i + n - 1] | lastMask) == last && matchesAt(hay + i))
            return true;
    }
    return false;
}

} // namespace kestrum
