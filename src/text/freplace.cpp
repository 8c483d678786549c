// Character-boundary search and replace over GBK bytes: candidates found a vector width at
// a time on three bytes of the find text, then checked whole and for a character start.
#include "text/freplace.h"

#include "text/freplace_gbk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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
    if (ignoreCase_) {
        for (std::size_t i = 0; i < pat_.size();) {
            const std::size_t len = CharLen(pat_, i);
            const auto b = static_cast<unsigned char>(pat_[i]);
            if (len == 1 && IsAsciiLetter(b)) {
                fold_[i] = 0x20;
                folds_ = true;
                pat_[i] = static_cast<char>(b | 0x20);
            }
            i += len;
        }
    }
    if (pat_.empty())
        return;
    second_ = pat_.size() - 1;
    for (std::size_t j = pat_.size() - 1; j >= 1; --j) {
        if (pat_[j] != pat_[0]) {
            second_ = j;
            break;
        }
    }
    // A third filter byte, different from the other two where the pattern has one, for
    // patterns whose first and last bytes are common in the text.
    third_ = second_;
    for (std::size_t j = 1; j < pat_.size(); ++j) {
        if (j != second_ && pat_[j] != pat_[0] && pat_[j] != pat_[second_]) {
            third_ = j;
            break;
        }
    }
}

namespace {

// The pattern as the scan loops read it. A candidate must agree with the pattern on the
// first byte and the bytes at 'second' and 'third' before the rest is compared; a letter
// byte of the pattern is lower case and its fold mask (0x20) makes the text byte lower case
// too, every other byte compares exactly.
struct ScanPattern {
    const unsigned char* pat;
    const unsigned char* fold;
    std::size_t m, second, third;
    bool folds;  // some byte folds
};

template <bool Fold = true>
inline bool MatchesAt(const ScanPattern& p, const unsigned char* s) {
    for (std::size_t j = 1; j < p.m; ++j) {
        const unsigned char b = Fold ? static_cast<unsigned char>(s[j] | p.fold[j]) : s[j];
        if (b != p.pat[j])
            return false;
    }
    return true;
}

// The walks below take the positions i..last 64 at a time, keep those that agree on the
// three filter bytes and then on every byte, and pass each full match to on(c), which
// returns where to go on (npos: stop). Each returns where it stopped (npos when told to
// stop); the loads at i + second and i + third stay inside the text while i + 63 <= last.

// One step of the vector walks: the candidates among the 64 positions from i as a bit mask.
// Each is checked whole and a full match goes to on; returns where the walk goes on, or npos.
template <bool Fold, class OnMatch>
inline std::size_t TakeCandidates(std::uint64_t mask, const ScanPattern& p, const unsigned char* s, std::size_t i,
                                  OnMatch& on) {
    while (mask) {
        const std::size_t c = i + static_cast<std::size_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        if (!MatchesAt<Fold>(p, s + c))
            continue;
        const std::size_t after = on(c);
        if (after == Searcher::npos || after >= i + 64)
            return after;
        mask &= ~((std::uint64_t(1) << (after - i)) - 1);
    }
    return i + 64;
}

#if defined(__x86_64__) || defined(__i386__)
struct Filter32 {
    __m256i first, second, third, firstFold, secondFold, thirdFold;
};

// Positions at..at+31 whose three filter bytes agree with the pattern, as a byte mask.
template <bool Fold>
__attribute__((target("avx2"), always_inline)) inline __m256i Candidates32(const Filter32& v, const ScanPattern& p,
                                                                            const unsigned char* at) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + p.second));
    __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + p.third));
    if constexpr (Fold) {
        x = _mm256_or_si256(x, v.firstFold);
        y = _mm256_or_si256(y, v.secondFold);
        z = _mm256_or_si256(z, v.thirdFold);
    }
    return _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, v.first), _mm256_cmpeq_epi8(y, v.second)),
                            _mm256_cmpeq_epi8(z, v.third));
}

template <bool Fold, class OnMatch>
__attribute__((target("avx2"))) std::size_t WalkAvx2(const ScanPattern& p, const unsigned char* s, std::size_t i,
                                                     std::size_t last, OnMatch& on) {
    const Filter32 v{_mm256_set1_epi8(static_cast<char>(p.pat[0])),
                     _mm256_set1_epi8(static_cast<char>(p.pat[p.second])),
                     _mm256_set1_epi8(static_cast<char>(p.pat[p.third])),
                     _mm256_set1_epi8(static_cast<char>(p.fold[0])),
                     _mm256_set1_epi8(static_cast<char>(p.fold[p.second])),
                     _mm256_set1_epi8(static_cast<char>(p.fold[p.third]))};
    // Two vectors per step: one test tells whether any of 64 positions is a candidate.
    while (i + 63 <= last) {
        const __m256i lo = Candidates32<Fold>(v, p, s + i);
        const __m256i hi = Candidates32<Fold>(v, p, s + i + 32);
        const __m256i any = _mm256_or_si256(lo, hi);
        if (_mm256_testz_si256(any, any)) {
            i += 64;
            continue;
        }
        const std::uint64_t mask = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lo))) |
                                   (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hi))) << 32);
        i = TakeCandidates<Fold>(mask, p, s, i, on);
        if (i == Searcher::npos)
            return i;
    }
    return i;
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();  // may run before the runtime's own start-up code did
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

#if defined(__SSE2__)
struct Filter16 {
    __m128i first, second, third, firstFold, secondFold, thirdFold;
};

template <bool Fold>
inline std::uint64_t CandidateBits16(const Filter16& v, const ScanPattern& p, const unsigned char* at) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + p.second));
    __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + p.third));
    if constexpr (Fold) {
        x = _mm_or_si128(x, v.firstFold);
        y = _mm_or_si128(y, v.secondFold);
        z = _mm_or_si128(z, v.thirdFold);
    }
    const __m128i eq =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(x, v.first), _mm_cmpeq_epi8(y, v.second)), _mm_cmpeq_epi8(z, v.third));
    return std::uint64_t(std::uint32_t(_mm_movemask_epi8(eq)));
}

template <bool Fold, class OnMatch>
std::size_t WalkSse2(const ScanPattern& p, const unsigned char* s, std::size_t i, std::size_t last, OnMatch& on) {
    const Filter16 v{_mm_set1_epi8(static_cast<char>(p.pat[0])),  _mm_set1_epi8(static_cast<char>(p.pat[p.second])),
                     _mm_set1_epi8(static_cast<char>(p.pat[p.third])), _mm_set1_epi8(static_cast<char>(p.fold[0])),
                     _mm_set1_epi8(static_cast<char>(p.fold[p.second])),
                     _mm_set1_epi8(static_cast<char>(p.fold[p.third]))};
    while (i + 63 <= last) {
        const std::uint64_t mask = CandidateBits16<Fold>(v, p, s + i) | (CandidateBits16<Fold>(v, p, s + i + 16) << 16) |
                                   (CandidateBits16<Fold>(v, p, s + i + 32) << 32) |
                                   (CandidateBits16<Fold>(v, p, s + i + 48) << 48);
        if (!mask) {
            i += 64;
            continue;
        }
        i = TakeCandidates<Fold>(mask, p, s, i, on);
        if (i == Searcher::npos)
            return i;
    }
    return i;
}
#endif

template <class OnMatch>
void Walk(const ScanPattern& p, const unsigned char* s, std::size_t i, std::size_t last, OnMatch& on) {
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx2())
        i = p.folds ? WalkAvx2<true>(p, s, i, last, on) : WalkAvx2<false>(p, s, i, last, on);
#endif
#if defined(__SSE2__)
    if (i != Searcher::npos)
        i = p.folds ? WalkSse2<true>(p, s, i, last, on) : WalkSse2<false>(p, s, i, last, on);
#endif
    // The last positions (fewer than a step) one at a time.
    while (i <= last) {
        if (static_cast<unsigned char>(s[i] | p.fold[0]) == p.pat[0] && MatchesAt(p, s + i))
            i = on(i);
        else
            ++i;
    }
}

}  // namespace

template <class OnMatch>
void Searcher::ForEach(std::string_view text, std::size_t from, std::size_t boundary, OnMatch&& on) const {
    const std::size_t n = text.size();
    const std::size_t m = pat_.size();
    if (m == 0 || m > n || from > n - m)
        return;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const ScanPattern p{reinterpret_cast<const unsigned char*>(pat_.data()),
                        reinterpret_cast<const unsigned char*>(fold_.data()), m, second_, third_, folds_};
    std::size_t b = boundary;  // a known character start at or before every candidate still to come
    auto atBoundary = [&](std::size_t c) -> std::size_t {
        // A candidate right after a byte outside the lead range starts a character.
        // Otherwise resynchronise after the nearest byte outside the lead range (or at the
        // known boundary) and walk forward.
        if (c != b && IsLeadByte(s[c - 1])) {
            std::size_t f = c;
            while (f > b && IsLeadByte(s[f - 1]))
                --f;
            const std::size_t e = WalkTo(text, f, c);
            if (e != c) {
                b = e;  // c was a trail byte; the next character starts at c + 1
                return c + 1;
            }
        }
        b = c;
        return on(c);
    };
    Walk(p, s, from, n - m, atBoundary);
}

std::size_t Searcher::Find(std::string_view text, std::size_t from, std::size_t boundary) const {
    std::size_t found = npos;
    ForEach(text, from, boundary, [&](std::size_t c) {
        found = c;
        return npos;
    });
    return found;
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
    const std::size_t r = replacement.size();
    result.reserve(r > m ? text.size() + text.size() / 4 : text.size());
    // The result is written through a pointer: it is sized one step ahead of the writing
    // (so the fill that sizing does lands in cache just before the bytes overwrite it) and cut
    // to the written length at the end. Per occurrence that is one copy of the text before it
    // and a short copy of the replacement, with no call into the string in between.
    constexpr std::size_t kStep = 8 * 1024;
    std::size_t w = 0;
    auto room = [&](std::size_t need) {
        if (w + need > result.size())
            result.resize(std::max(w + need, std::min(w + need + kStep, result.capacity())));
        return result.data() + w;
    };
    const char* s = text.data();
    std::size_t copied = 0;  // bytes of text already in result
    searcher.ForEach(text, 0, 0, [&](std::size_t c) {
        const std::size_t len = c - copied;
        char* out = room(len + r);
        std::memcpy(out, s + copied, len);
        out += len;
        if (r <= 16) {
            for (std::size_t k = 0; k < r; ++k)
                out[k] = replacement[k];
        } else {
            std::memcpy(out, replacement.data(), r);
        }
        w += len + r;
        copied = c + m;
        return copied;
    });
    const std::size_t tail = text.size() - copied;
    std::memcpy(room(tail), s + copied, tail);
    w += tail;
    result.resize(w);
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                       bool caseSensitive) {
    std::string r;
    ReplaceAll(text, find, replacement, r, caseSensitive);
    return r;
}

}  // namespace mk
