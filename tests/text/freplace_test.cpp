/*
 * Tests the GBK-aware search and replace routines and the no-case position search. A fixed table
 * pins down edge positions. Seeded random texts then compare FindFromExact, FindFromNoCase and
 * QuickPosNoCase with NaiveFind, a slow reference walk that steps one character at a time, so no
 * match can begin on a trail byte. ReplaceAll is checked the same way against a replace built on
 * NaiveFind, and by a table that also calls its output-parameter overload. Positions are 1-based,
 * and 0 means not found.
 */
#include "text/freplace.h"
#include "text/quickpos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace mk;

namespace {

// Reference search: walks the text character by character from its start and compares
// at every character start; folds single-byte ASCII letters when asked.
std::size_t NaiveFind(const std::string& text, const std::string& find, std::size_t start, bool noCase) {
    // A lead byte is 0x81-0xFE and a trail byte is 0x40-0xFE without 0x7F, so 0x80 and 0xFF are
    // always characters of their own.
    auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    auto isTrail = [](unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; };
    // A lead byte counts as two bytes only when a valid trail byte follows inside the string. In
    // "\xB0<", '<' is 0x3C, below 0x40, so 0xB0 stands alone with length 1.
    auto charLen = [&](const std::string& s, std::size_t i) -> std::size_t {
        return isLead(s[i]) && i + 1 < s.size() && isTrail(s[i + 1]) ? 2 : 1;
    };
    // Only A-Z fold, so '[' and '{' or '@' and '`' never become equal.
    auto fold = [](unsigned char b) -> unsigned char { return (b >= 'A' && b <= 'Z') ? b + 32 : b; };
    if (find.empty())
        return 0;
    // The loop steps by whole characters and stops once fewer bytes than the find text remain.
    // With "\xD6\xD0A" and find "\xD0A", the only full candidate is at 0, where 0xD0 meets 0xD6,
    // so the result is 0.
    for (std::size_t i = 0; i + find.size() <= text.size(); i += charLen(text, i)) {
        // i is 0-based and start is 1-based. A start of 0 acts like 1, and a start inside a
        // character moves on to the next character start.
        if (i + 1 < start)
            continue;
        bool ok = true;
        // The find text is split into its own characters. Case folding applies only to single-byte
        // ones, so a trail byte such as the 'a' in "\xB0a" is compared exactly.
        for (std::size_t j = 0; j < find.size() && ok;) {
            const std::size_t len = charLen(find, j);
            for (std::size_t k = 0; k < len; ++k) {
                unsigned char a = text[i + j + k], b = find[j + k];
                if (noCase && len == 1) {
                    a = fold(a);
                    b = fold(b);
                }
                ok = ok && a == b;
            }
            j += len;
        }
        if (ok)
            return i + 1;
    }
    return 0;
}

}  // namespace

TEST(FindFrom, PositionsTable) {
    struct Case {
        const char* name;
        std::string text, find;
        std::size_t start;
        std::size_t exact, noCase;
    };
    // In "\xB0AA", 0x41 is a valid trail byte, so "\xB0A" is one character and the first candidate
    // for "A" is at position 3.
    const Case cases[] = {
        {"plain", "xxab", "ab", 1, 3, 3},
        {"start past last candidate", "xxab", "ab", 4, 0, 0},
        {"start on the last candidate", "xxab", "ab", 3, 3, 3},
        {"start below one", "xxab", "ab", 0, 3, 3},
        {"empty find", "xxab", "", 1, 0, 0},
        {"empty text", "", "a", 1, 0, 0},
        {"find longer than text", "ab", "abc", 1, 0, 0},
        {"match at text end", "abc", "c", 1, 3, 3},
        {"never on a trail byte", "\xB0" "AA", "A", 1, 3, 3},
        {"start inside a character", "\xB0" "AA", "A", 2, 3, 3},
        {"pattern straddling characters", "\xD6\xD0" "A", "\xD0" "A", 1, 0, 0},
        {"double-byte character found whole", "a\xD6\xD0\xCE\xC4", "\xCE\xC4", 1, 4, 4},
        {"lead byte before '<' stands alone", "\xB0<b>", "<", 1, 2, 2},
        {"0x80 is a character of its own", "\x80" "A", "A", 1, 2, 2},
        {"0xFF is a character of its own", "\xFF" "A", "A", 1, 2, 2},
        {"letters differ in case", "xaBx", "Ab", 1, 0, 2},
        {"line mark in upper case", "a#-O-#", "#-o-#", 1, 0, 2},
        {"brackets stay different", "{", "[", 1, 0, 0},
        {"@ and ` stay different", "@", "`", 1, 0, 0},
        {"trail letters never fold", "\xB0" "a", "\xB0" "A", 1, 0, 0},
        {"single letter in a trail byte", "\xB0" "a", "A", 1, 0, 0},
        {"first match after a trail candidate", "\xB0" "ax" "a", "A", 1, 0, 4},
        {"never reads past the text end", std::string(15, 'x') + "a", std::string("a\0", 2), 1, 0, 0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the row name to any failure in this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindFromExact(c.text, c.find, c.start), c.exact);
        EXPECT_EQ(FindFromNoCase(c.text, c.find, c.start), c.noCase);
    }
}

TEST(FindFrom, AgreesWithCharacterWalkOnRandomText) {
    // Random mixes of letters, punctuation and double-byte characters, long enough to
    // cross the block scans, checked against a plain character walk.
    std::mt19937 rng(12345);
    // The parts include lone lead bytes, 0x80, 0xFF, NUL, and trail bytes equal to ASCII letters.
    // When a lone 0xB0 is followed by "a", the two join into one double-byte character across part
    // boundaries.
    const std::string alphabet[] = {"a", "A", "b", "B", "<", "%", " ", "@", "\xB0", "\x41", "\x61", "\xD6\xD0",
                                    "\xB0\x61", "\xB0\xB0", "\xB0@", "\x80", "\x81", "\xFF", std::string(1, '\0')};
    auto randomText = [&](std::size_t parts) {
        std::string s;
        for (std::size_t i = 0; i < parts; ++i)
            s += alphabet[rng() % std::size(alphabet)];
        return s;
    };
    // Each round uses 5 to 64 text parts, 1 to 3 find parts, and a start from 1 to 8.
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(5 + rng() % 60);
        const std::string find = randomText(1 + rng() % 3);
        const std::size_t start = 1 + rng() % 8;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        EXPECT_EQ(FindFromExact(text, find, start), NaiveFind(text, find, start, false));
        EXPECT_EQ(FindFromNoCase(text, find, start), NaiveFind(text, find, start, true));
        // QuickPosNoCase takes the find text first and the text second.
        EXPECT_EQ(QuickPosNoCase(find, text, start), NaiveFind(text, find, start, true));
    }
}

TEST(ReplaceAll, AgreesWithCharacterWalkOnLongRandomText) {
    // Texts long enough for many vector blocks, with occurrences packed closely (several in
    // one block, one straddling two) and trail bytes equal to the find text's first byte.
    std::mt19937 rng(2024);
    const std::string alphabet[] = {"a", "A", "#", "-", "0", "\xB0", "\xB0" "a", "\xB0#", "\xD6\xD0", "#-0-#", "aa", "\x81"};
    auto randomText = [&](std::size_t parts) {
        std::string s;
        for (std::size_t i = 0; i < parts; ++i)
            s += alphabet[rng() % std::size(alphabet)];
        return s;
    };
    // After a match at 1-based p, the bytes from start up to p are copied, repl is appended, and
    // the search resumes just past the match. Matches never overlap and repl is never rescanned:
    // "aaaa" with "aa" matches at 1, then at 3, then stops.
    auto naiveReplace = [](const std::string& text, const std::string& find, const std::string& repl, bool noCase) {
        std::string out;
        std::size_t start = 1;
        for (std::size_t p; (p = NaiveFind(text, find, start, noCase)) != 0; start = p + find.size())
            out += text.substr(start - 1, p - start) + repl;
        return out + text.substr(std::min(start - 1, text.size()));
    };
    const std::string finds[] = {"a", "#", "aa", "#-0-#", "A#", "\xB0" "a", "-0"};
    for (int round = 0; round < 400; ++round) {
        const std::string text = randomText(rng() % 300);
        const std::string& find = finds[rng() % std::size(finds)];
        // Two rounds in three use the short "\r\n", and every third round uses a 40-byte
        // replacement.
        const std::string repl = round % 3 ? "\r\n" : std::string(40, 'r');
        SCOPED_TRACE(::testing::Message() << "round " << round << " find " << find);
        // ReplaceAll takes a case-sensitive flag, the opposite sense of NaiveFind's noCase, so
        // true here pairs with false there.
        EXPECT_EQ(ReplaceAll(text, find, repl, true), naiveReplace(text, find, repl, false));
        EXPECT_EQ(ReplaceAll(text, find, repl, false), naiveReplace(text, find, repl, true));
    }
}

TEST(ReplaceAll, Table) {
    struct Case {
        const char* name;
        std::string text, find, repl;
        bool caseSensitive;
        std::string expected;
    };
    const Case cases[] = {
        {"delete, case ignored", "aXbxc", "x", "", false, "abc"},
        {"delete, case kept", "aXbxc", "x", "", true, "aXbc"},
        {"replacement at text end", "ab#-0-#", "#-0-#", "\r\n", true, "ab\r\n"},
        {"replacement at text start", "#-0-#ab", "#-0-#", "\r\n", true, "\r\nab"},
        {"empty find leaves text", "abc", "", "x", true, "abc"},
        {"empty text", "", "a", "x", true, ""},
        {"longer replacement", "a,b,c", ",", "--", true, "a--b--c"},
        {"no overlap", "aaaa", "aa", "a", true, "aa"},
        {"replacement not searched again", "ab", "a", "aa", true, "aab"},
        {"whole text removed", "abab", "AB", "", false, ""},
        {"trail byte left alone", "\xB0" "AA", "A", "z", true, "\xB0" "Az"},
        {"no occurrence", "abc", "x", "y", false, "abc"},
        {"header markers", ">>TITLE:x", ">>title:", "<h1>", false, "<h1>x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceAll(c.text, c.find, c.repl, c.caseSensitive), c.expected);
        // "stale" shows that the overload replaces the output rather than appending to it.
        std::string out = "stale";
        ReplaceAll(c.text, c.find, c.repl, out, c.caseSensitive);
        EXPECT_EQ(out, c.expected);
    }
}

// CopyChars copies exactly n bytes and writes no terminator, so dest keeps its trailing dashes and
// its own NUL.
TEST(CopyChars, CopiesExactlyN) {
    char dest[6] = "-----";
    CopyChars("abc", dest, 0);
    EXPECT_STREQ(dest, "-----");
    CopyChars("abc", dest, 3);
    EXPECT_STREQ(dest, "abc--");
}
