/*
 * Table-driven tests for QuickPos and QuickReplace, each with an exact and a no-case form. Every
 * case runs through both forms, and SCOPED_TRACE tags failures with the case name. Positions are
 * 1-based, and 0 means not found.
 */
#include "text/quickpos.h"

#include <gtest/gtest.h>

#include <string>

using namespace mk;

TEST(QuickPos, PositionsTable) {
    struct Case {
        const char* name;
        std::string sub, s;
        // The 1-based place where the search begins. The table shows that 0 acts as 1 and that an
        // offset past the last possible start finds nothing.
        std::size_t offset;
        std::size_t exact, noCase;
    };
    // "Needle" starts at position 41, after the first 16-byte block, and the first 'y' is at 47.
    const std::string longText = std::string(40, 'x') + "Needle" + std::string(3, 'y');
    // In the trail-byte rows, the no-case search reads "\xB0" "A" as one character. So it finds
    // the standalone A at 3, while the exact search stops at 2.
    const Case cases[] = {
        {"plain", "ab", "xxab", 1, 3, 3},
        {"offset past last start", "ab", "xxab", 4, 0, 0},
        {"offset on last start", "ab", "xxab", 3, 3, 3},
        {"offset zero counts as one", "ab", "xxab", 0, 3, 3},
        {"empty sub", "", "xxab", 1, 0, 0},
        {"empty text", "ab", "", 1, 0, 0},
        {"sub longer than text", "abc", "ab", 1, 0, 0},
        {"huge offset", "a", "aaa", 1000, 0, 0},
        {"letters differ in case", "ABC", "xabcx", 1, 0, 2},
        {"found after a block of 16", "needle", longText, 1, 0, 41},
        {"last byte of text", "y", longText, 1, 47, 47},
        {"0xE0 and 0xC0 stay different", "\xE0", "\xC0", 1, 0, 0},
        {"plain search may hit a trail byte", "A", "\xB0" "A", 1, 2, 0},
        {"no-case search skips trail bytes", "A", "\xB0" "AA", 1, 2, 3},
        {"no-case offset inside a character", "A", "\xB0" "AA", 2, 2, 3},
        {"different characters stay different", "\xB0" "A", "\xB0" "a", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickPos(c.sub, c.s, c.offset), c.exact);
        EXPECT_EQ(QuickPosNoCase(c.sub, c.s, c.offset), c.noCase);
    }
}

TEST(QuickReplace, Table) {
    struct Case {
        const char* name;
        std::string s, oldText, newText;
        // These are the whole expected results after every non-overlapping occurrence is replaced.
        std::string exact, noCase;
    };
    // At 40 bytes, this replacement is longer than the 1-byte text it replaces.
    const std::string big(40, 'N');  // longer than a short copy
    const Case cases[] = {
        {"empty old", "abc", "", "x", "abc", "abc"},
        {"empty text", "", "a", "x", "", ""},
        {"no overlap, no re-scan", "aaaa", "aa", "a", "aa", "aa"},
        {"remove every byte", "abab", "ab", "", "", ""},
        {"at text end", "x\r\n", "\r\n", "#-0-#", "x#-0-#", "x#-0-#"},
        {"long replacement", "a.b", ".", big, "a" + big + "b", "a" + big + "b"},
        {"letters without case", "Hello hello HELLO", "hello", "x", "Hello x HELLO", "x x x"},
        {"NUL bytes", std::string("a\0b\0", 4), std::string("\0", 1), "", "ab", "ab"},
        {"UTF-8 no-break space", "a\xC2\xA0" "b", "\xC2\xA0", " ", "a b", "a b"},
        {"trail byte", "\xB0" "aa", "A", "z", "\xB0" "aa", "\xB0" "az"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickReplace(c.s, c.oldText, c.newText), c.exact);
        EXPECT_EQ(QuickReplaceNoCase(c.s, c.oldText, c.newText), c.noCase);
    }
}
