#include "text/freplace.h"

#include "text/freplace_gbk.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mk {
namespace gbk {

namespace {

inline bool IsAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Walks characters from boundary e until reaching or passing target; returns the
// boundary reached (target itself, or target + 1 when target is a trail byte).
inline std::size_t WalkTo(std::string_view text, std::size_t e, std::size_t target) {
    const char* s = text.data();
    while (e < target) {
        if (e + 8 <= target) {
            std::uint64_t w;
            std::memcpy(&w, s + e, 8);
            if ((w & 0x8080808080808080ull) == 0) {  // eight single-byte characters
                e += 8;
                continue;
            }
        }
        e += CharLen(text, e);
    }
    return e;
}

}  // namespace

std::size_t AlignToBoundary(std::string_view s, std::size_t i) {
    if (i == 0 || i >= s.size())
        return i;
    // A byte outside the lead range ends a character (it stands alone or is a trail
    // byte), so a character starts right after it.
    std::size_t f = i;
    while (f > 0 && IsLeadByte(static_cast<unsigned char>(s[f - 1])))
        --f;
    return WalkTo(s, f, i);
}

Searcher::Searcher(std::string_view pattern, bool ignoreCase)
    : pat_(pattern), fold_(pattern.size(), '\0'), ignoreCase_(ignoreCase) {
    if (!ignoreCase_)
        return;
    for (std::size_t i = 0; i < pat_.size();) {
        const std::size_t len = CharLen(pat_, i);
        const auto b = static_cast<unsigned char>(pat_[i]);
        if (len == 1 && IsAsciiLetter(b)) {
            fold_[i] = 1;
            pat_[i] = static_cast<char>(b | 0x20);
        }
        i += len;
    }
    foldFirst_ = !pat_.empty() && fold_[0];
}

bool Searcher::MatchesAt(const unsigned char* s) const {
    const std::size_t m = pat_.size();
    const auto* p = reinterpret_cast<const unsigned char*>(pat_.data());
    if (!ignoreCase_)
        return std::memcmp(s + 1, p + 1, m - 1) == 0;
    for (std::size_t j = m - 1; j >= 1; --j) {
        const unsigned char c = fold_[j] ? static_cast<unsigned char>(s[j] | 0x20) : s[j];
        if (c != p[j])
            return false;
    }
    return true;
}

std::size_t Searcher::NextCandidate(const unsigned char* s, std::size_t from, std::size_t last) const {
    const auto first = static_cast<unsigned char>(pat_[0]);
    if (!foldFirst_) {
        while (from <= last) {
            const void* hit = std::memchr(s + from, first, last - from + 1);
            if (!hit)
                return npos;
            const std::size_t c = static_cast<const unsigned char*>(hit) - s;
            if (MatchesAt(s + c))
                return c;
            from = c + 1;
        }
        return npos;
    }
    // First byte is a letter: look for either case.
    std::size_t i = from;
#if defined(__SSE2__)
    const std::size_t end = last + pat_.size();  // bytes that may be read
    const __m128i lower = _mm_set1_epi8(static_cast<char>(first));
    const __m128i bit = _mm_set1_epi8(0x20);
    while (i + 16 <= end && i <= last) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, bit), lower)));
        while (mask) {
            const std::size_t c = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (c > last)
                return npos;
            if (MatchesAt(s + c))
                return c;
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    for (; i <= last; ++i)
        if (static_cast<unsigned char>(s[i] | 0x20) == first && MatchesAt(s + i))
            return i;
    return npos;
}

std::size_t Searcher::Find(std::string_view text, std::size_t from, std::size_t boundary) const {
    const std::size_t n = text.size();
    const std::size_t m = pat_.size();
    if (m == 0 || m > n || from > n - m)
        return npos;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = n - m;
    std::size_t b = boundary;
    std::size_t st = from;
    while (st <= last) {
        const std::size_t c = NextCandidate(s, st, last);
        if (c == npos)
            return npos;
        // Is c a character start? Resynchronise after the nearest byte outside the
        // lead range (or at the known boundary) and walk forward.
        std::size_t f = c;
        while (f > b && IsLeadByte(s[f - 1]))
            --f;
        const std::size_t e = WalkTo(text, f, c);
        if (e == c)
            return c;
        b = e;  // c was a trail byte; the next character starts at c + 1
        st = c + 1;
    }
    return npos;
}

}  // namespace gbk

namespace {

std::size_t FindFrom(std::string_view text, std::string_view find, std::size_t start, bool ignoreCase) {
    if (find.empty() || text.empty())
        return 0;
    if (start < 1)
        start = 1;
    if (find.size() > text.size() || start - 1 > text.size() - find.size())
        return 0;
    const std::size_t from = gbk::AlignToBoundary(text, start - 1);
    const std::size_t r = gbk::Searcher(find, ignoreCase).Find(text, from, from);
    return r == gbk::Searcher::npos ? 0 : r + 1;
}

}  // namespace

std::size_t FindFromExact(std::string_view text, std::string_view find, std::size_t start) {
    return FindFrom(text, find, start, false);
}

std::size_t FindFromNoCase(std::string_view text, std::string_view find, std::size_t start) {
    return FindFrom(text, find, start, true);
}

void CopyChars(const char* source, char* dest, std::size_t n) {
    if (n)
        std::memmove(dest, source, n);
}

void ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                std::string& result, bool caseSensitive) {
    result.clear();
    if (find.empty()) {
        result.assign(text);
        return;
    }
    const gbk::Searcher searcher(find, !caseSensitive);
    const std::size_t m = find.size();
    result.reserve(replacement.size() > m ? text.size() + text.size() / 4 : text.size());
    std::size_t copied = 0;  // bytes of text already in result; also where the next search starts
    std::size_t bound = 0;   // a known character start at or before 'copied'
    std::size_t c;
    while ((c = searcher.Find(text, copied, bound)) != gbk::Searcher::npos) {
        result.append(text.data() + copied, c - copied);
        result.append(replacement);
        bound = c;
        copied = c + m;
    }
    result.append(text.data() + copied, text.size() - copied);
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                       bool caseSensitive) {
    std::string r;
    ReplaceAll(text, find, replacement, r, caseSensitive);
    return r;
}

}  // namespace mk
