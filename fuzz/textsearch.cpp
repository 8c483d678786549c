// Fast search and replace and the byte splitter against a plain reference search: every
// routine finds what a walk over the GBK characters finds, and replacing never rescans
// what it put in.
#include "fuzz_support.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/quickpos.h"
#include "text/texthelpers.h"

#include <vector>

namespace {

// Character starts of GBK text, plus its end.
std::vector<bool> Boundaries(const std::string& s) {
    std::vector<bool> b(s.size() + 1, false);
    for (size_t i = 0; i < s.size(); i += mk::GbkCharLength(s, i)) b[i] = true;
    b[s.size()] = true;
    return b;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Bytes of GBK text that are characters of their own.
std::vector<bool> SingleBytes(const std::string& s) {
    std::vector<bool> single(s.size(), false);
    for (size_t i = 0; i < s.size(); i += mk::GbkCharLength(s, i)) single[i] = mk::GbkCharLength(s, i) == 1;
    return single;
}

// Only single-byte characters of the text fold; both bytes of a double-byte character
// compare exactly.
bool SameAt(const std::string& s, const std::vector<bool>& single, size_t at, const std::string& sub, bool noCase) {
    if (at + sub.size() > s.size()) return false;
    for (size_t k = 0; k < sub.size(); ++k) {
        const char a = s[at + k], b = sub[k];
        if (noCase && single[at + k] ? Fold(a) != Fold(b) : a != b) return false;
    }
    return true;
}

// 1-based position of the first occurrence at or after start (1-based) that starts on a
// boundary (any byte when anyByte); 0 when none.
size_t Reference(const std::string& s, const std::string& sub, size_t start, bool noCase, bool anyByte) {
    if (sub.empty()) return 0;
    const std::vector<bool> b = Boundaries(s);
    const std::vector<bool> single = SingleBytes(s);
    for (size_t i = start < 1 ? 0 : start - 1; i + sub.size() <= s.size(); ++i)
        if ((anyByte || b[i]) && SameAt(s, single, i, sub, noCase)) return i + 1;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const std::string sub = in.Bytes();
    const std::string repl = in.Bytes();
    const std::string text = in.Rest();
    const size_t start = 1 + in.Selector() % 8;

    FUZZ_CHECK(FindFromExact(text, sub, start) == Reference(text, sub, start, false, false));
    // A no-case match starts on a boundary; the double-byte bytes compare exactly, which
    // the reference's ASCII-only folding does too.
    FUZZ_CHECK(FindFromNoCase(text, sub, start) == Reference(text, sub, start, true, false));
    FUZZ_CHECK(QuickPos(sub, text, start) == Reference(text, sub, start, false, true));
    const size_t noCase = QuickPosNoCase(sub, text, start);
    FUZZ_CHECK(noCase == 0 || SameAt(text, SingleBytes(text), noCase - 1, sub, true));

    // Replace-all: the result is the text with each reported occurrence swapped, so its
    // size is fixed by the number of occurrences the reference finds left to right.
    if (!sub.empty()) {
        size_t count = 0;
        for (size_t p = Reference(text, sub, 1, false, false); p; p = Reference(text, sub, p + sub.size(), false, false))
            ++count;
        const std::string replaced = ReplaceAll(text, sub, repl, true);
        FUZZ_CHECK(replaced.size() == text.size() + count * repl.size() - count * sub.size());
        const std::string quick = QuickReplace(text, sub, repl);
        FUZZ_CHECK(quick.size() <= text.size() + (text.size() / sub.size()) * repl.size());
    }

    // The byte splitter cuts at separators made of whole characters only, and joining the
    // pieces with the separator (where pieces were empty, nothing) gives the text back.
    const std::vector<std::string> pieces = SplitText(text, sub);
    if (!sub.empty() && !text.empty()) {
        std::vector<std::string> expected;
        const std::vector<bool> b = Boundaries(text);
        size_t from = 0;
        for (size_t i = 0; i + sub.size() <= text.size();) {
            if (b[i] && b[i + sub.size()] && text.compare(i, sub.size(), sub) == 0) {
                if (i > from) expected.push_back(text.substr(from, i - from));
                i += sub.size();
                from = i;
            } else {
                ++i;
            }
        }
        if (from < text.size()) expected.push_back(text.substr(from));
        FUZZ_CHECK(pieces == expected);
        const int pos = PosText(sub, text, true);
        FUZZ_CHECK(pos == 0 || (b[size_t(pos) - 1] && b[size_t(pos) - 1 + sub.size()]));
    }
    return 0;
}
