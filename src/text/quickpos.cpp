/*
 * Searches and replace-alls on plain bytes go through std::string_view::find, while the no-case
 * forms hand off to FindFromNoCase and ReplaceAll. QuickReplace first collects every match start,
 * then BuildReplaced sizes the result once and copies gaps and new text into it.
 */
#include "text/quickpos.h"

#include "text/freplace.h"

#include <vector>

namespace mk {

namespace {

// Offset checks of the position search; returns false when nothing can match.
bool CheckBounds(std::string_view sub, std::string_view s, std::size_t& offset) {
    if (sub.empty() || s.empty())
        return false;
    if (offset < 1)
        offset = 1;
    // The size test comes first so that s.size() - sub.size() cannot wrap. For a 10-byte s and a
    // 3-byte sub, offsets 1 to 8 pass.
    return sub.size() <= s.size() && offset - 1 <= s.size() - sub.size();
}

// Builds the result of a replace-all from the match starts, with one allocation.
std::string BuildReplaced(std::string_view s, const std::vector<std::size_t>& hits, std::size_t oldLen,
                          std::string_view newText) {
    if (hits.empty())
        return std::string(s);
    // Hits never overlap, so the subtraction cannot wrap. For example, 10 bytes with two 3-byte
    // hits and a 1-byte newText give 10 - 6 + 2 = 6.
    const std::size_t len = s.size() - hits.size() * oldLen + hits.size() * newText.size();
    std::string out;
    // An empty result returns here, before resize and data().
    if (len == 0)
        return out;
    out.resize(len);
    char* d = out.data();
    std::size_t from = 0;
    for (std::size_t h : hits) {
        CopyChars(s.data() + from, d, h - from);
        d += h - from;
        CopyChars(newText.data(), d, newText.size());
        d += newText.size();
        from = h + oldLen;
    }
    CopyChars(s.data() + from, d, s.size() - from);
    return out;
}

}  // namespace

std::size_t QuickPos(std::string_view sub, std::string_view s, std::size_t offset) {
    if (!CheckBounds(sub, s, offset))
        return 0;
    const std::size_t r = s.find(sub, offset - 1);
    // find gives a 0-based index, so adding 1 makes it 1-based and npos becomes 0.
    return r == std::string_view::npos ? 0 : r + 1;
}

std::size_t QuickPosNoCase(std::string_view sub, std::string_view s, std::size_t offset) {
    return FindFromNoCase(s, sub, offset);
}

std::string QuickReplace(std::string_view s, std::string_view oldText, std::string_view newText) {
    if (oldText.empty() || s.empty())
        return std::string(s);
    std::vector<std::size_t> hits;
    // Resuming after the whole match keeps hits apart, so "aa" in "aaaa" gives starts 0 and 2.
    for (std::size_t r = s.find(oldText); r != std::string_view::npos; r = s.find(oldText, r + oldText.size()))
        hits.push_back(r);
    return BuildReplaced(s, hits, oldText.size(), newText);
}

std::string QuickReplaceNoCase(std::string_view s, std::string_view oldText, std::string_view newText) {
    return ReplaceAll(s, oldText, newText, false);
}

}  // namespace mk
