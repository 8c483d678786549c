/*
 * Checks three helpers: MakeTag, which wraps a trimmed value in the tag form picked by a kind
 * name; CheckTagSyntax, which reports the first problem in a pattern as a position, a length and a
 * message for a given checking mode; and GbkSpanToWide, which turns a byte span into QString
 * indices. Each test walks a table and labels every row with SCOPED_TRACE. Checker positions are
 * 1-based and counted in encoded bytes, not in QChars, so GbkSpanToWide is needed before the span
 * can select text in a wide string.
 */
#include "text/tagmaker.h"

#include "text/codec.h"

#include <gtest/gtest.h>

using namespace mk;

TEST(MakeTag, KindsTable) {
    struct Case {
        const char* value;
        const char* kind;
        const char* expected;
    };
    // "data" gives <[v]> and "time" gives <[time=v]>, while the other kinds give <%...%> forms. A
    // value that is blank after trimming gives an empty result. The kind must match exactly:
    // "Data" gives "" just like an unknown kind.
    const Case cases[] = {
        {"title", "data", "<[title]>"},
        {"Y-m-d", "time", "<[time=Y-m-d]>"},
        {"abc", "noeq", "<%eq!=abc%>"},
        {"1,9", "random", "<%r=1,9%>"},
        {"a|b", "randompos", "<%p=a|b%>"},
        {"1,10", "step", "<%s=1,10%>"},
        {"1,3", "steploop", "<%l=1,3%>"},
        {" \t title\r\n", "data", "<[title]>"},
        {" \t\r\n", "data", ""},
        {"", "step", ""},
        {"title", "Data", ""},
        {"title", "other", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        EXPECT_EQ(MakeTag(QString::fromUtf8(c.value), c.kind), QString::fromUtf8(c.expected));
    }
    // Trimming also works around non-ASCII text, and the Chinese characters pass through
    // unchanged.
    EXPECT_EQ(MakeTag(QString::fromUtf8(" 标题 "), "data"), QString::fromUtf8("<[标题]>"));
}

TEST(CheckTagSyntax, Table) {
    // This is the only message the table expects to be non-empty. It comes from the mode 3 check
    // for a second inner counter.
    const char* kLoop = "，不能重复使用子循环";
    struct Case {
        const char* name;
        const char* text;  // UTF-8
        int mode;
        int pos, len;
        const char* msg;
    };
    // Pos 0 means nothing was found. For an unclosed opening, Len runs from that opening through
    // the next one: "<%title<%" is 9 bytes. With two Chinese characters in front, Pos moves from 1
    // to 5, because each character counts 2 bytes. Mode 0 returns Len 4 even when the pattern is
    // clean, and an unknown mode such as 9 finds nothing.
    const Case cases[] = {
        // Unclosed and unopened marks (modes 0, 1 and 3).
        {"unclosed opening", "<%title<%content%>", 0, 1, 9, ""},
        {"Chinese before the fault", "中文<%title<%content%>", 0, 5, 9, ""},
        {"unopened closing", "title%>abc%>", 0, 6, 7, ""},
        {"unclosed in find text", "a<%b<%", 1, 2, 5, ""},
        {"unclosed in list address", "a<%b<%", 3, 2, 5, ""},
        {"parenthesis hides the mark", "<%a(b<%", 0, 0, 4, ""},
        {"colon hides the mark", "%>a:b%>", 1, 0, 0, ""},
        {"not checked in posting values", "<%title<%", 2, 0, 0, ""},
        // Adjacent tags (mode 0 always sets the length).
        {"adjacent tags", "<%title%><%content%>", 0, 8, 4, ""},
        {"adjacent tags after Chinese", "标题<%title%><%content%>", 0, 12, 4, ""},
        {"clean pattern", "<div><%title%></div>", 0, 0, 4, ""},
        // Adjacent wildcards (mode 1).
        {"var var", "<%var%><%var%>", 1, 1, 14, ""},
        {"item item any number", "x<%itemdata3%><%ITEMDATA7%>", 1, 2, 26, ""},
        {"var item", "a<%var%><%itemdata2%>", 1, 2, 20, ""},
        {"item var", "<%itemdata9%><%var%>", 1, 1, 20, ""},
        {"wildcards apart", "<%var%>,<%itemdata1%>", 1, 0, 0, ""},
        // Not-equal and empty-value tags (mode 1).
        {"not-equal alone", "<%eq!=abc%>", 1, 0, 0, ""},
        {"not-equal alone with line breaks", "  <%eq!=abc%>\r\n", 1, 0, 0, ""},
        {"not-equal after text", "中x<%eq!=abc%>", 1, 4, 11, ""},
        {"not-equal never closed", "<%eq!=abc", 1, 1, 0, ""},
        {"empty-value alone", "<%null%>", 1, 0, 0, ""},
        // The rule engine takes only the lower-case form as the empty-value rule.
        {"empty-value in other case alone", " <%NULL%>", 1, 2, 8, ""},
        {"empty-value beside text", "a<%null%>", 1, 2, 8, ""},
        // Data tags (mode 2).
        {"unclosed data tag", "<[a<[b]>", 2, 1, 5, ""},
        {"unopened data tag", "a]>b]>", 2, 2, 5, ""},
        {"data tags fine", "<[title]> and <[time=Y]>", 2, 0, 0, ""},
        // Inner counters (mode 3).
        {"two inner counters", "p<%l=1,3%>/<%L=2,4%>", 3, 2, 9, kLoop},
        {"one inner counter", "p<%l=1,3%>/<%s=2,4%>", 3, 0, 0, ""},
        {"unknown mode", "<%a<%", 9, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wide QString goes in, but Pos and Len still come back in encoded bytes, as the
        // Chinese rows show.
        const TPosMsg r = CheckTagSyntax(QString::fromUtf8(c.text), c.mode);
        EXPECT_EQ(r.Pos, c.pos);
        EXPECT_EQ(r.Len, c.len);
        EXPECT_EQ(r.Msg, QString::fromUtf8(c.msg));
    }
}

TEST(CheckTagSyntax, MarksInsideDoubleByteCharactersAreNotTags) {
    // 0xB0 0x5D is one character whose second byte is "]".
    const std::string withTrail = "<[a]>\xB0]>x";
    // The byte form sees no unopened "]>", because that "]" is the second byte of a character.
    EXPECT_EQ(CheckTagSyntaxGbk(withTrail, 2).Pos, 0);
    // The 9 bytes become 8 QChars, because the two-byte character turns into one, and the wide
    // checker must give the same answer.
    const QString wide = GbkToWide(withTrail);
    ASSERT_EQ(wide.size(), 8);
    EXPECT_EQ(CheckTagSyntax(wide, 2).Pos, 0);
    // A lead byte before "<" is a character of its own; the tag after it still counts.
    const TPosMsg r = CheckTagSyntaxGbk("\xB0<%a<%", 0);
    // Pos 2 is the first "<" after the one-byte lead, and Len 5 covers "<%a<%".
    EXPECT_EQ(r.Pos, 2);
    EXPECT_EQ(r.Len, 5);
}

TEST(GbkSpanToWide, Table) {
    struct Case {
        const char* name;
        const char* text;  // UTF-8
        int pos, len;
        qsizetype start, length;
    };
    // pos is a 1-based byte position and len is a byte count; the result gives a 0-based QChar
    // index and a QChar count. For example, in "ab中c", bytes 3–4 are 中, so the result is start 2,
    // length 1. A span that cuts a character in half widens to cover all of it, and pos 0 gives
    // start -1. An emoji counts as one byte, so in "a😀b" byte 3 is "b" at index 3, after the
    // surrogate pair.
    const Case cases[] = {
        {"after Chinese", "中文<%a<%", 5, 5, 2, 5},
        {"covers a Chinese character", "ab中c", 3, 2, 2, 1},
        {"edge inside a character widens", "中文abc", 2, 2, 0, 2},
        {"cut at the end", "中文abc", 7, 5, 4, 1},
        {"starts past the end", "abc", 9, 2, 3, 0},
        {"no fault", "abc", 0, 4, -1, 0},
        {"empty selection", "中abc", 3, 0, 1, 0},
        {"unmappable counts one byte", "a\xF0\x9F\x98\x80" "b", 3, 1, 3, 1},
        {"euro is one byte", "€中x", 4, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WideSpan s = GbkSpanToWide(QString::fromUtf8(c.text), c.pos, c.len);
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.length, c.length);
    }
}
