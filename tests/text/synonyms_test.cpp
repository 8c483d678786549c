#include "text/synonyms.h"

#include "text/codec.h"

#include <gtest/gtest.h>
#include <deque>

using namespace mk;

namespace {

std::string G(const char* utf8) { return WideToGbk(QString::fromUtf8(utf8)); }

// Draws answered from a list (modulo n), recording every n asked for.
struct Draws {
    std::deque<int> answers;
    std::vector<int> asked;
    RandomSource Source() {
        return [this](int n) {
            asked.push_back(n);
            if (answers.empty()) return 0;
            const int v = answers.front();
            answers.pop_front();
            return v % n;
        };
    }
};

}  // namespace

TEST(SynonymTable, LinesApplyInOrderWithTheirForms) {
    struct Case { const char* name; std::string text, table, out; };
    const Case cases[] = {
        {"ASCII case ignored", "ABC abc", "abc=xyz", "xyz xyz"},
        {"chained lines", "a", "a=b\r\nb=c", "c"},
        {"deletion", "a-b-a", "a=", "-b-"},
        {"double equals is one", "a", "a==b", "b"},
        {"line without = ignored", "a", "a b\r\n=a=b", "a"},
        {"tabs and form feeds removed", "ab", "a\t=\fx", "xb"},
        {"right trim of a line", "a", "a=b  ", "b"},
        {"empty table", "a", "", "a"},
        {"Chinese words whole", G("中文中"), G("中=英"), G("英文英")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplySynonymTable(c.text, c.table, RandomSource()), c.out) << c.name;
}

TEST(SynonymTable, NeverMatchesAcrossCharacterBoundaries) {
    // "D6D0 CEC4" is 中文; the pair "D0CE" straddles the two characters and is not a word.
    const std::string text = G("中文");
    const std::string table = std::string("\xD0\xCE") + "=X";
    EXPECT_EQ(ApplySynonymTable(text, table, RandomSource()), text);
    // Two different characters whose upper-cased bytes would collide stay apart.
    EXPECT_EQ(ApplySynonymTable(G("乤"), G("丄") + "=X", RandomSource()), G("乤"));
}

TEST(SynonymTable, OneChoicePerPieceAndNoMatchAcrossPieces) {
    // Two pieces: 4999 x then "ab" (straddling), then a full second piece with "a".
    std::string text(4999, 'x');
    text += "ab";
    text += std::string(4998, 'y') + "a";
    Draws draws{{1, 2}, {}};
    const std::string out = ApplySynonymTable(text, "ab=Q\r\na=1=2=3", draws.Source());
    // The straddling "ab" is not replaced as a word; its "a" ends piece one and becomes "2".
    EXPECT_EQ(out.substr(4999, 2), "2b");
    EXPECT_EQ(out.back(), '3');
    EXPECT_EQ(draws.asked, (std::vector<int>{3, 3}));
}

TEST(SynonymTable, AbortSkipsTheRemainingLinesButKeepsTheText) {
    std::atomic<bool> abort{true};
    EXPECT_EQ(ApplySynonymTable("abc", "a=b", RandomSource(), &abort), "abc");
}

TEST(Shuffle, MoveCountsFollowTheBlockCount) {
    struct Case { const char* name; int blocks; int level; size_t draws; };
    const Case cases[] = {
        {"25 blocks level 1: 3 moves", 25, 1, 6},
        {"2 blocks: 1 move", 2, 1, 2},
        {"25 blocks level 9: capped at 24 moves", 25, 9, 48},
        {"one block: none", 1, 1, 0},
    };
    for (const Case& c : cases) {
        std::string para = "a heading";
        for (int i = 1; i < c.blocks; ++i) para += "<p>" + std::to_string(i);
        Draws draws;
        ShuffleBlocks(para, c.level, draws.Source());
        EXPECT_EQ(draws.asked.size(), c.draws) << c.name;
    }
}

TEST(Shuffle, MovesBlocksInsideParagraphsOnly) {
    Draws draws{{0, 1}, {}};  // take block 0, put it at place 1
    EXPECT_EQ(ShuffleBlocks("one<p>two#-0-##-0-#three<br>four", 1, draws.Source()),
              "<p>twoone#-0-#three<br>four");  // the second paragraph drew 0, 0: unchanged
}

TEST(Shuffle, ShortTextsAndParagraphsWithoutMarksStay) {
    Draws draws;
    EXPECT_EQ(ShuffleBlocks("a<p>b<br", 1, draws.Source()), "a<p>b<br");  // 8 characters
    EXPECT_EQ(ShuffleBlocks(G("中<p>文<p>"), 1, draws.Source()), G("中<p>文<p>"));
    EXPECT_TRUE(draws.asked.empty());
    EXPECT_EQ(ShuffleBlocks("no marks in this paragraph", 3, draws.Source()), "no marks in this paragraph");
    EXPECT_EQ(ShuffleBlocks("a<p>b<p>cdefgh", 0, draws.Source()), "a<p>b<p>cdefgh");
}
