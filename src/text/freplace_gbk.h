#pragma once
// Character-boundary search over GBK bytes, shared by the fast search routines.
#include <cstddef>
#include <string>
#include <string_view>

namespace mk::gbk {

inline bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Byte length (1 or 2) of the character that starts at i (i < s.size()).
inline std::size_t CharLen(std::string_view s, std::size_t i) {
    return (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
            IsTrailByte(static_cast<unsigned char>(s[i + 1])))
               ? 2
               : 1;
}

// Smallest character boundary at or after i (0-based), characters counted from the
// start of s. i >= s.size() gives i.
std::size_t AlignToBoundary(std::string_view s, std::size_t i);

// A prepared search text. Finds occurrences that start on a character boundary.
class Searcher {
public:
    Searcher(std::string_view pattern, bool ignoreCase);

    // First occurrence at or after 'from' (0-based). 'boundary' <= from must be a
    // character boundary of text (the scan uses it to tell lead and trail bytes
    // apart). Returns npos when absent.
    std::size_t Find(std::string_view text, std::size_t from, std::size_t boundary) const;

    // Calls on(c) for each occurrence c at or after 'from' that starts on a character
    // boundary, left to right; on returns where the search goes on (at least c + 1), or
    // npos to stop. 'boundary' as for Find.
    template <class OnMatch>
    void ForEach(std::string_view text, std::size_t from, std::size_t boundary, OnMatch&& on) const;

    std::size_t size() const { return pat_.size(); }
    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string pat_;   // pattern; single-byte letters lower-cased when ignoring case
    std::string fold_;  // per byte: 0x20 when the byte is a single-byte ASCII letter to fold
    bool ignoreCase_ = false;
    bool folds_ = false;  // some byte of the pattern folds
    // A candidate must agree with the pattern on the first byte, the one at second_ (the
    // last byte that differs from the first, else the last) and the one at third_ before the
    // rest is compared.
    std::size_t second_ = 0;
    std::size_t third_ = 0;
};

}  // namespace mk::gbk
