/*
 * Checks the small helpers in text/texthelpers.h. Many come in a byte form, which never matches
 * inside a double-byte character, and a QString form. They cover page cleanup, splitting, counting
 * and finding, keyword search, trimming, chunking, number sorting, rounding, random numbers drawn
 * from a per-thread source that can be replaced, and folder creation. W and G turn UTF-8 literals
 * into QString and encoded bytes, so the byte tests can hold Chinese text.
 */
#include "text/codec.h"
#include "text/texthelpers.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <climits>
#include <set>
#include <thread>

using namespace mk;

namespace {
QString W(const char* utf8) { return QString::fromUtf8(utf8); }
std::string G(const char* utf8) { return WideToGbk(W(utf8)); }
}  // namespace

TEST(CleanPageText, Table) {
    struct Case { std::string in, want; };
    // NUL bytes are dropped first, and then each "\xC2\xA0" pair becomes one space. That is why
    // "\xC2\0\xA0" also gives " ". A lone "\xC2" before a pair is kept.
    const Case cases[] = {
        {std::string("a\0b\0", 4), "ab"},
        {"a\xC2\xA0" "b", "a b"},
        {std::string("\xC2\0\xA0", 3), " "},  // the NUL goes first, then the pair is joined
        {"\xC2\xC2\xA0", "\xC2 "},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanPageText(c.in), c.want);
}

TEST(SplitText, Table) {
    struct Case { std::string text, sep; std::vector<std::string> want; };
    // Empty pieces are dropped, and an empty separator or empty text gives no pieces. The
    // separator is matched case-sensitively. It is never matched on a second byte, which is why
    // "\x81@" stays together.
    const Case cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"a<br>b<BR>c", "<br>", {"a", "b<BR>c"}},  // case-sensitive
        {"abc", "", {}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        // "@" is also the second byte of this character: no split inside it.
        {"\x81@x@y", "@", {"\x81@x", "y"}},
        {G("甲，乙"), G("，"), {G("甲"), G("乙")}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, c.sep), c.want) << c.text;

    // The QString form also drops the empty pieces between repeated blanks, and a null view gives
    // an empty list.
    EXPECT_EQ(SplitText(u" a  b ", u" "), QStringList({"a", "b"}));
    EXPECT_EQ(SplitText(QStringView(), u" "), QStringList());
}

TEST(CountAndPos, Table) {
    struct Case { const char* sub; const char* text; bool cs; int count; int posW; };
    // CountText counts matches that do not overlap: "aa" is found twice in "aaaa". PosTextW gives
    // a 1-based QChar position, or 0 when the text is missing or the search text is empty.
    // Ignoring case does not fold Cyrillic letters.
    const Case cases[] = {
        {"aa", "aaaa", true, 2, 1},       // no overlap
        {"aa", "aaa", true, 1, 1},
        {"Ab", "xaBab", false, 2, 2},
        {"Ab", "xaBab", true, 0, 0},
        {"", "abc", false, 0, 0},
        {"я", "Я я", false, 1, 3},        // Cyrillic is not folded
        {"新闻", "今日新闻，新闻", true, 2, 3},
        {"x", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountText(W(c.sub), W(c.text), c.cs), c.count) << c.sub << " in " << c.text;
        EXPECT_EQ(PosTextW(W(c.sub), W(c.text), c.cs), c.posW) << c.sub << " in " << c.text;
    }

    struct ByteCase { std::string sub, text; bool cs; int pos; };
    // PosText gives a 1-based byte position. In "\x81Aa", the "A" is the second byte of a
    // character and is skipped, so the case-insensitive search finds "a" at 3.
    const ByteCase bytes[] = {
        {"b", "abc", true, 2},
        {"B", "abc", false, 2},
        {"B", "abc", true, 0},
        {G("闻"), G("新闻"), true, 3},  // byte position
        {"A", "\x81" "Aa", false, 3},   // never inside a character, never folding its second byte
        {"\x81" "a", "\x81" "A", false, 0},
        {"", "abc", true, 0},
    };
    for (const ByteCase& c : bytes) EXPECT_EQ(PosText(c.sub, c.text, c.cs), c.pos) << c.sub;
}

TEST(ContainsAnyKeyword, Table) {
    struct Case { const char* text; const char* keywords; bool want; };
    // Keywords are split on runs of blanks, and <%space%> in any letter case stands for a space
    // inside a keyword. An empty or blank keyword list matches nothing.
    const Case cases[] = {
        {"Hello World", "foo lo<%space%>w", true},
        {"Hello World", "foo lo<%SPACE%>w", true},
        {"Hello World", "foo bar", false},
        {"Hello World", "", false},
        {"Hello World", "   ", false},
        {"体育新闻", "财经  新闻", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ContainsAnyKeyword(W(c.text), W(c.keywords)), c.want) << c.keywords;
}

TEST(TrimHelpers, Table) {
    // The ideographic space is trimmed from the ends like other white space but kept inside the
    // text.
    EXPECT_EQ(TrimSpaceW(W("\t　 标题 　\r\n")), W("标题"));
    EXPECT_EQ(TrimSpaceW(W(" 　 ")), "");
    EXPECT_EQ(TrimSpaceW(W("a　b")), W("a　b"));
    // Only "?" characters at the ends are removed; those inside stay.
    EXPECT_EQ(TrimQuestionMarks(std::string_view("??a?b??")), "a?b");
    EXPECT_EQ(TrimQuestionMarks(std::string_view("???")), "");
    EXPECT_EQ(TrimQuestionMarks(QStringView(u"?1[ok]?")), "1[ok]");
}

TEST(ChunkText, Table) {
    struct Case { int length, width; std::vector<int> sizes; };
    // Each piece holds at most width characters. An empty text gives one empty piece, and a width
    // of 0 returns the whole text.
    const Case cases[] = {
        {10000, 5000, {5000, 5000}},
        {10001, 5000, {5000, 5000, 1}},
        {0, 5000, {0}},
        {3, 0, {3}},  // no width: the whole text
    };
    for (const Case& c : cases) {
        const QStringList pieces = ChunkText(QStringView(QString(c.length, u'字')), c.width);
        std::vector<int> sizes;
        for (const QString& p : pieces) sizes.push_back(int(p.size()));
        EXPECT_EQ(sizes, c.sizes) << c.length << "/" << c.width;
    }
    // A surrogate pair stays whole.
    const QString withPair = QString::fromUtf8("a\xF0\x9F\x98\x80" "b");
    // A width of 2 cannot fit "a" together with the two-QChar pair, so the pair forms a piece of
    // its own.
    EXPECT_EQ(ChunkText(QStringView(withPair), 2), QStringList({"a", QString::fromUtf8("\xF0\x9F\x98\x80"), "b"}));
    // The byte form counts characters, not bytes.
    EXPECT_EQ(ChunkText(G("甲乙丙"), 2), (std::vector<std::string>{G("甲乙"), G("丙")}));
}

TEST(SortNumberList, Table) {
    struct Case { QStringList in, want; };
    // Each entry is trimmed and read as an integer, and the list is rewritten sorted and in plain
    // form, so "+2" becomes "2". Text that is not a number, or an out-of-range number, becomes
    // "0". A one-entry list is left as it is.
    const Case cases[] = {
        {{"10", "x", "2"}, {"0", "2", "10"}},
        {{"x"}, {"x"}},
        {{}, {}},
        {{" 3 ", "-1", "+2"}, {"-1", "2", "3"}},
        {{"99999999999", "1"}, {"0", "1"}},  // out of range counts as 0
    };
    for (Case c : cases) {
        SortNumberList(c.in);
        EXPECT_EQ(c.in, c.want);
    }
}

TEST(RoundUp, Table) {
    // The result is the ceiling, so -1.5 gives -1, and values too large for an int are clamped to
    // INT_MAX.
    const std::pair<double, int> cases[] = {{2.0, 2}, {2.01, 3}, {-1.5, -1}, {0.0, 0}, {0.2, 1}, {1e12, INT_MAX}};
    for (auto [x, want] : cases) EXPECT_EQ(RoundUp(x), want) << x;
}

TEST(RandomInt, RangeAndInjectedSource) {
    for (int i = 0; i < 200; ++i) {
        const int v = RandomInt(3);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 3);
    }
    // A bound of 1 or less, including a negative one, always gives 0.
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-5), 0);
    EXPECT_EQ(RandomInt(1), 0);

    int calls = 0;
    // The injected source receives the bound, and its answer is returned directly when it lies in
    // 0..n-1.
    SetThreadRandomSource([&](int n) { ++calls; return n - 1; });
    EXPECT_EQ(RandomInt(10), 9);
    EXPECT_EQ(RandomInt(4), 3);
    EXPECT_EQ(calls, 2);
    // Another thread keeps its own source.
    int other = -1;
    std::thread([&] { SetThreadRandomSource([](int) { return 0; }); other = RandomInt(10); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(RandomInt(10), 9);
    // An answer equal to the bound is outside 0..n-1, so RandomInt returns 0 instead.
    SetThreadRandomSource([](int n) { return n; });  // out of range is not passed on
    EXPECT_EQ(RandomInt(10), 0);
    // Clearing the source brings back the default, so later tests do not see the scripted answers.
    SetThreadRandomSource(nullptr);
}

TEST(RandomInt, DefaultSourceIsNotReseededPerCall) {
    // Calls in quick succession must not repeat one value (a per-call clock seed would).
    std::set<int> seen;
    for (int i = 0; i < 50; ++i) seen.insert(RandomInt(1000000));
    // More than 40 distinct values out of 50 draws from a million.
    EXPECT_GT(seen.size(), 40u);
}

// Creates missing parents and succeeds when the folder already exists. It fails for an existing
// file, for a path below a file, and for an empty path.
TEST(EnsureFolder, CreatesParentsAndRefusesFiles) {
    mktest::TempDir tmp;
    const QString deep = tmp.path() + "/a/b/c";
    EXPECT_TRUE(EnsureFolder(deep));
    EXPECT_TRUE(QDir(deep).exists());
    EXPECT_TRUE(EnsureFolder(deep));  // already there
    QFile f(tmp.path() + "/file");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(EnsureFolder(tmp.path() + "/file"));
    EXPECT_FALSE(EnsureFolder(tmp.path() + "/file/sub"));
    EXPECT_FALSE(EnsureFolder(QString()));
}
