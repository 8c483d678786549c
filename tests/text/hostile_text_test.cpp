// Text routines fed what random input and hostile rule texts once broke: list-address
// templates with a typo, block lists whose contents hold the list syntax, EUC-JP pages,
// byte splits at lead bytes and block names that made the marker search backtrack.
#include "text/codec.h"
#include "text/tagmaker.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/valuetags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mk;

// ---- list-address templates --------------------------------------------------------------

// The outer counter of this template lacks its "%": its span used to run over the inner
// counter, and each use rewrote the template with a piece of negative length.
TEST(ListTemplateTypo, TemplateNeverGrowsAndTheInnerCounterStillWorks) {
    const QString typo = QStringLiteral("http://h/list_<%s=noloop,1,10,1,1>_<%l=noloop,1,5,1,1%>.htm");
    QString templ = typo;
    QStringList addresses;
    for (int k = 0; k < 12; ++k) {
        addresses << NextListUrl(templ);
        ASSERT_LE(templ.size(), typo.size() + 4) << "use " << k << ": " << templ.toStdString();
    }
    // The broken opener is plain text; the inner counter walks 1..5 and wraps.
    EXPECT_EQ(addresses[0], "http://h/list_<%s=noloop,1,10,1,1>_1.htm");
    EXPECT_EQ(addresses[4], "http://h/list_<%s=noloop,1,10,1,1>_5.htm");
    EXPECT_EQ(addresses[5], "http://h/list_<%s=noloop,1,10,1,1>_1.htm");
    EXPECT_LE(ExpandListUrls(typo, 50).size(), 50 * (typo.size() + 2));
}

TEST(ListTemplateTypo, SyntaxCheckReportsTheUnclosedCounter) {
    struct Case {
        const char* name;
        QString text;
        int pos;
        int len;
    };
    const Case cases[] = {
        {"outer counter without %", QStringLiteral("http://h/list_<%s=noloop,1,10,1,1>_<%l=noloop,1,5,1,1%>.htm"), 15,
         23},
        {"last counter never closed", QStringLiteral("/a_<%s=loop,1,9,1,1%>_<%l=loop,1,3,1,1>.htm"), 23, 21},
        {"sound template", QStringLiteral("http://h/list_<%s=noloop,1,10,1,1%>_<%l=noloop,1,5,1,1%>.htm"), 0, 0},
        {"time and random tags", QStringLiteral("/<[time=yyyy]>/<%r=1-9%>/p<%s=loop,1,3,1,1%>"), 0, 0},
        {"no tags", QStringLiteral("http://h/a.htm?x=1>2"), 0, 0},
    };
    for (const Case& c : cases) {
        const TPosMsg m = CheckTagSyntax(c.text, kTagCheckListAddress);
        EXPECT_EQ(m.Pos, c.pos) << c.name;
        if (c.pos) { EXPECT_EQ(m.Len, c.len) << c.name; }
    }
}

// ---- block lists ------------------------------------------------------------------------

TEST(BlockListRoundTrip, ContentsReadBackExactly) {
    struct Block {
        QString name, content;
    };
    const std::vector<std::vector<Block>> lists = {
        {{"x", "y"}, {"g", "a<%~%>b"}},
        {{"g", "<%~%>"}, {"h", "<%~%><%~%>"}},
        {{"a", "one\r\n<@/b@>\r\n<@c@>two"}, {"b", "<@/a@>"}},
        {{"a", "\r\n\r\n"}, {"b", ""}, {"c", "tail<@"}},
        {{"标题", "中文<%~%>内容"}, {"x", "<@x>not a marker"}},
    };
    for (const auto& list : lists) {
        QString text;
        for (size_t k = 0; k < list.size(); ++k) {
            if (k) text += QStringLiteral("\r\n");
            text += QStringLiteral("<@") + list[k].name + QStringLiteral("@>") + list[k].content +
                    QStringLiteral("<@/") + list[k].name + QStringLiteral("@>");
        }
        QStringList names, contents;
        SplitBlocks(text, names, contents);
        ASSERT_EQ(names.size(), qsizetype(list.size())) << text.toStdString();
        for (size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(names[qsizetype(k)], list[k].name) << text.toStdString();
            EXPECT_EQ(contents[qsizetype(k)], list[k].content) << text.toStdString();
        }
    }
}

TEST(BlockListRoundTrip, TextBetweenBlocksStillJoinsThem) {
    QStringList names, contents;
    SplitBlocks(u"<@a@>1<@/a@> junk <@b@>2<@/b@>\r\n<@c@>3<@/c@>", names, contents);
    EXPECT_EQ(names, QStringList({"a", "c"}));
    EXPECT_EQ(contents, QStringList({"1", "3"}));
}

// A name with several line-break runs used to try every split of every blank run.
TEST(BlockMarkers, LineBreakRunsInNamesMatchAnyWhiteSpaceWithoutBacktracking) {
    struct Case {
        const char* name;
        QString blockName;
        QString text;
        QString content;
    };
    const QString blanks(20000, u' ');
    const Case cases[] = {
        {"run matches blanks and tabs", "a\r\nb", "<@a \t b@>x<@/a\nb@>", "x"},
        {"literal after a run starts with a blank", "a\n b", "<@a\r\n\r\n b@>x<@/a\n b@>", "x"},
        {"case of ASCII letters ignored", "Ab", "<@aB@>x<@/AB@>", "x"},
        {"run needs at least one blank", "a\nb", "<@ab@>x<@/ab@>", ""},
        // Runs with blanks between them: every blank could end any of the runs.
        {"blank-separated runs, long blank run, no match", "a\n \n \n \n \n b", "<@a" + blanks + "c@>", ""},
        {"blank-separated runs, long blank run, match", "a\n \n \n \n b",
         "<@a" + blanks + "b@>v<@/a" + QString(8, u' ') + "b@>", "v"},
    };
    for (const Case& c : cases) EXPECT_EQ(BlockContent(c.blockName, c.text), c.content) << c.name;
}

// ---- code pages ---------------------------------------------------------------------------

TEST(EucJpPages, BackslashAndTildeStayAscii) {
    const std::string page = "/~user/a\\b \xA4\xA2";  // with one Japanese character
    for (int cp : {kCpEucJp, kCpIso2022Jp}) {
        EXPECT_EQ(DecodeCodePage(page, cp), QStringLiteral("/~user/a\\b あ")) << cp;
        EXPECT_EQ(DecodeCodePage("/~user/", cp), QStringLiteral("/~user/")) << cp;
    }
    EXPECT_EQ(EncodeCodePage(u"~\\あ", kCpEucJp), "~\\\xA4\xA2");
    EXPECT_EQ(ConvertBytes(page, kCpEucJp, kCpGbk).substr(0, 7), "/~user/");
}

// ---- byte splits ------------------------------------------------------------------------

TEST(ByteSplit, SeparatorNeverTakesHalfACharacter) {
    struct Case {
        std::string text, separator;
        std::vector<std::string> pieces;
        int pos;  // PosText of the separator
    };
    const Case cases[] = {
        {"\xD6\xD6", "\xD6", {"\xD6\xD6"}, 0},
        {"\xD6\xD6\xD6", "\xD6", {"\xD6\xD6"}, 3},
        {"a\xD6", "\xD6", {"a"}, 2},
        {"\xD6\xD6|\xD6\xD6", "|", {"\xD6\xD6", "\xD6\xD6"}, 3},
        {"x\xD6\xD6y\xD6\xD6z", "\xD6\xD6", {"x", "y", "z"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitText(c.text, c.separator), c.pieces);
        EXPECT_EQ(PosText(c.separator, c.text, true), c.pos);
    }
}
