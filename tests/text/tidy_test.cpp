/*
 * Checks the tidy rules in text/tidy.h. ApplyTidyGroup finds a named <@group@> block in a group
 * list and applies its rules to a value. Rules are separated by <%~%>, and each one has a find
 * text and a new text split by <%=%>. Lower-level helpers are tested on their own:
 * ApplyReplaceRule, ExpandReplacement, ItemTagsToGroups, TidyEmptyValue, ApplyNotEqualRule and
 * IsInsideTag. Random draws are scripted with ScriptedRandom and the clock is fixed. The global
 * Settings.istrimrule is set for each case through TrimRules, which restores the saved value when
 * it goes out of scope.
 */
#include "text/tidy.h"

#include "text/texthelpers.h"
#include "text/valuetags.h"
#include "common/settings.h"

#include <gtest/gtest.h>
#include "fixtures/scripted.h"

#include <deque>
#include <vector>

using namespace mk;

namespace {

using mktest::ScriptedRandom;

class TrimRules {
public:
    // Saves the global setting before overwriting it, so the destructor can put it back even when
    // an assertion ends the case early.
    explicit TrimRules(bool on) : saved_(Settings.istrimrule) { Settings.istrimrule = on; }
    ~TrimRules() { Settings.istrimrule = saved_; }

private:
    bool saved_;
};

// 9 March 2026, 08:05:07.
class FixedClock : public mktest::FixedClock {
public:
    // Time tags in the rules are expanded against this moment.
    FixedClock() : mktest::FixedClock(QDateTime(QDate(2026, 3, 9), QTime(8, 5, 7))) {}
};

// A tidy-group list with the group "g" between two other groups.
QString Groups(const QString& rules) {
    // The neighbouring groups would write WRONG, so any output containing it shows that the wrong
    // group was read.
    return "<@other@>a<%=%>WRONG<@/other@>\r\n<@g@>" + rules + "<@/g@>\r\n<@last@>b<%=%>WRONG<@/last@>";
}

}  // namespace

TEST(TidyGroup, Rules) {
    struct Case {
        const char* name;
        QString rules;
        QString value;
        QString expected;
        // The scripted answers are handed out in order, one for each random draw the rule makes.
        std::deque<int> answers = {};
        bool trim = true;
    };
    // Two worked rows. In "random find value once", answer 1 picks "b" as the find text, and then
    // answers 0 and 1 pick "1" and "2" for the two replacements, giving "a1a2". In "insert at
    // drawn places", answers 0 and 3 place X before "abc" and after it.
    const Case cases[] = {
        // Empty values.
        {"null rule fills an empty value", "<%null%><%=%>暂无", "", "暂无"},
        {"null rule leaves a value alone", "<%null%><%=%>暂无", "有", "有"},
        {"empty old text means null", "<%=%>暂无", "", "暂无"},
        {"var rule fills an empty value", "<%var%><%=%>N", "", "N"},
        {"item tag rule on an empty value", "<%itemdata1%><%=%>[<%itemdata1%>]", "", "[]"},
        {"other rules keep the value empty", "x<%=%>N", "", ""},
        {"random tag in the filler", "<%null%><%=%><%r=a,b%>", "", "b", {1}},
        // Not-equal rules.
        {"eq: listed value stays", "<%eq!=1,3-5%><%=%>N", "1", "1"},
        {"eq: range start stays", "<%eq!=1,3-5%><%=%>N", "3", "3"},
        {"eq: number inside the range stays", "<%eq!=1,3-5%><%=%>N", "4.5", "4.5"},
        {"eq: range end stays", "<%eq!=1,3-5%><%=%>N", "5", "5"},
        {"eq: gap is replaced", "<%eq!=1,3-5%><%=%>N", "2", "N"},
        {"eq: above the range is replaced", "<%eq!=1,3-5%><%=%>N", "6", "N"},
        {"eq: reversed range", "<%eq!=5-3%><%=%>N", "4", "4"},
        {"eq: lower-case letter range", "<%eq!=a-c%><%=%>N", "b", "b"},
        {"eq: other letter case is outside", "<%eq!=a-c%><%=%>N", "B", "N"},
        {"eq: values compare exactly", "<%eq!=abc%><%=%>N", "ABC", "N"},
        // Item tags.
        {"swap with item tags", "<%itemdata2%>-<%itemdata1%><%=%><%itemdata1%>/<%itemdata2%>", "a-b", "b/a"},
        {"itemdata is itemdata1", "<%itemdata%>:<%=%>[<%itemdata1%>]", "k:v", "[k]v"},
        {"a repeated item tag keeps the numbering",
         "<%itemdata1%>-<%itemdata1%>-<%itemdata2%><%=%><%itemdata2%>|<%itemdata1%>", "a-b-c", "c|a"},
        {"literal dollar with item tags", "<%itemdata1%>元<%=%>$<%itemdata1%>", "5元", "$5"},
        {"dollar group ref without item tags inserts nothing", "x<%=%>[$1]", "axb", "a[]b"},
        {"escaped dollar in a plain rule", "x<%=%>\\$1", "axb", "a$1b"},
        // Leftover tags.
        {"item tag the find text lacks is removed", "a<%=%>b<%itemdata3%>", "xa", "xb"},
        {"tags already in the value are removed", "z<%=%>y", "a<%foo%>z<[bar]>", "ay"},
        // Find texts.
        {"letters ignore case", "ABC<%=%>x", "xabcx", "xxx"},
        {"pattern characters are literal", "a.b(<%=%>X", "axb( a.b(", "axb( X"},
        {"var wildcard", "<b><%var%></b><%=%>X", "1<b>2</b>3<b>4</b>", "1X3X"},
        {"blank run", "a<%blank%>b<%=%>ab", "a \u3000\tb", "ab"},
        {"crlf run", "a<%crlf%>b<%=%>a b", "a\r\n\r\nb", "a b"},
        {"crlf needs line breaks", "a<%crlf%>b<%=%>X", "a  b", "a  b"},
        {"stored line break matches any white space", "a<%br%>b<%=%>X", "a b", "X"},
        {"rules apply in order", "a<%=%>b<%~%>junk<%~%>b<%=%>c", "a", "c"},
        {"later separator belongs to the new text (then goes as a leftover)", "a<%=%>b<%=%>c", "a", "bc"},
        {"random find value once, new value per replacement", "<%r=a,b%><%=%><%r=1,2%>", "abab",
         "a1a2", {1, 0, 1}},
        // Limited replacement and insertion.
        {"p=1 replaces exactly one", "<%p=1%>a<%=%>b", "aaa", "baa", {0}},
        {"skipped matches force the rest", "<%p=1%>a<%=%>b", "aaa", "aab", {3, 3}},
        {"p above the match count replaces all", "<%p=5%>a<%=%>b", "aa", "bb"},
        {"p=0 changes nothing", "<%p=0%>a<%=%>b", "aa", "aa"},
        {"p range with a bad second bound uses the first", "<%p=3-x%>a<%=%>b", "aaaa", "bbba"},
        {"insert at drawn places", "<%p=2%><%=%>X", "abc", "XabcX", {0, 3}},
        {"insertion moves out of a tag", "<%p=2%><%=%>X", "<span>a</span>", "<span>Xa</span>", {1}},
        {"insertion never splits digits", "<%p=1%><%=%>X", "a12b", "a12Xb", {2}},
        {"insertion skips a link with its text", "<%p=1%><%=%>X", "<a href=x>link</a>z",
         "<a href=x>link</a>Xz", {1}},
        {"nothing outside tags, nothing inserted", "<%p=3%><%=%>X", "<b></b>", "<b></b>"},
        {"stray < sends the insertion to the end", "<%p=1%><%=%>X", "ab<c", "ab<cX", {3}},
        {"group refs are dropped from inserted text", "<%p=1%><%=%>[$1]", "a", "[]a", {0}},
        // Trimming and line breaks around separators.
        {"trimmed rules", "a<%=%>b\r\n<%~%>\r\nc<%=%>d", "a c", "b d"},
        {"untrimmed rules keep their line breaks", "a<%=%>b\r\n<%~%>\r\nc<%=%>d", "a c", "bd", {}, false},
        {"trimmed old text matches alone", "a<%=%>b\r\n<%~%>\r\nc<%=%>d", "xc", "xd"},
        {"untrimmed old text needs white space", "a<%=%>b\r\n<%~%>\r\nc<%=%>d", "xc", "xc", {}, false},
    };
    for (const Case& c : cases) {
        // The setting stays in force for this row only and is restored at the end of the
        // iteration.
        TrimRules trim(c.trim);
        ScriptedRandom random(c.answers);
        EXPECT_EQ(ApplyTidyGroup(Groups(c.rules), c.value, u"g"), c.expected) << c.name;
    }
}

// An empty, blank or unknown group name leaves the value unchanged, while the name " g " is
// trimmed and found. A group whose rules are only white space turns an empty value into "".
TEST(TidyGroup, MissingGroupsLeaveTheValue) {
    const QString groups = Groups("a<%=%>b");
    EXPECT_EQ(ApplyTidyGroup(groups, u"a", u""), "a");
    EXPECT_EQ(ApplyTidyGroup(groups, u"a", u"  "), "a");
    EXPECT_EQ(ApplyTidyGroup(groups, u"a", u"nope"), "a");
    EXPECT_EQ(ApplyTidyGroup(u"<@g@> \r\n<@/g@>", u"", u"g"), "");
    EXPECT_EQ(ApplyTidyGroup(groups, u"a", u" g "), "b");
}

TEST(TidyGroup, TimeAndArticleValues) {
    FixedClock clock;
    ArticleView art;
    // The values hold "$1", a backslash, a var tag and "(", so the rows can check that page values
    // are inserted and matched literally.
    art.WorkTitle = "T$1\\";
    art.link = "http://h/a.html";
    art.litpic = "<%var%>";
    art.paras = "<@附加信息1@>(x<@/附加信息1@>";
    struct Case {
        const char* name;
        QString rules;
        QString value;
        QString expected;
    };
    const Case cases[] = {
        {"time tag in the new text", "x<%=%><[time=yyyy-mm]>", "axb", "a2026-03b"},
        {"time tag in the find text", "<[time=yyyy]><%=%>Y", "in 2026", "in Y"},
        {"page value in a plain replacement is literal", "x<%=%><[标题]>", "axb", "aT$1\\b"},
        {"page value beside item tags is literal", "<%itemdata1%>x<%=%><%itemdata1%>=<[标题]>", "axb",
         "a=T$1\\b"},
        {"page value in the find text is literal", "<[附加信息1]><%=%>Y", "a(xb", "aYb"},
        {"page value is no wildcard", "<[缩略图]>b<%=%>Y", "zzb<%var%>b", "zzbY"},
        {"page value fills an empty value", "<%null%><%=%><[标题]>", "", "T$1\\"},
        {"page value in a not-equal rule", "<%eq!=a%><%=%><[文章网址]>", "b", "http://h/a.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyTidyGroup(Groups(c.rules), c.value, u"g", &art), c.expected) << c.name;

    // Without an article the data tags are leftovers and go.
    EXPECT_EQ(ApplyTidyGroup(Groups("x<%=%>[<[标题]>]"), u"x", u"g"), "[]");
}

TEST(TidyGroup, InsertionStaysOutsideTagsAndNumbers) {
    const QString content = "<p class=\"c\">ab12</p><a href=\"u\">k</a>";
    // The placement is random, so it is repeated 200 times. Removing the two X must always give
    // back the content unchanged.
    for (int run = 0; run < 200; ++run) {
        const QString out = ApplyTidyGroup(Groups("<%p=2%><%=%>X"), content, u"g");
        ASSERT_EQ(out.count(u'X'), 2) << out.toStdString();
        QString without = out;
        without.remove(u'X');
        ASSERT_EQ(without, content);
        // Each pattern here would mean X landed inside a tag or attribute, between digits, or
        // inside the link text.
        for (const char* bad : {"<pX", "1X2", "\"cX", "X\">", "kX<", "aX h"})
            ASSERT_FALSE(out.contains(QLatin1String(bad))) << out.toStdString();
    }
}

TEST(ReplaceRule, PatternsAndLimits) {
    // A find text that does not compile as a regex leaves the text unchanged, and so does an empty
    // find text.
    EXPECT_EQ(ApplyReplaceRule(u"abc", u"(", u"x"), "abc");  // does not compile
    EXPECT_EQ(ApplyReplaceRule(u"abc", u"", u"x"), "abc");
    EXPECT_EQ(ApplyReplaceRule(u"a1b22", u"(\\d+)", u"<$1>"), "a<1>b<22>");
    EXPECT_EQ(ApplyReplaceRule(u"ab", u"b", u"[$0]"), "a[b]");
    {
        ScriptedRandom random({2});  // N drawn from 2..5
        // The range is written reversed, as 5-2. With the scripted answer 2, four of the six "a"
        // become "b".
        const QString out = ApplyReplaceRule(u"aaaaaa", u"<%p=5-2%>a", u"b");
        EXPECT_EQ(out.count(u'b'), 4) << out.toStdString();
    }
    for (int run = 0; run < 50; ++run) {
        // The capital "P" form is accepted too, and it replaces exactly three matches on every
        // run.
        const QString out = ApplyReplaceRule(u"a,a,a,a,a,a,a", u"<%P=3%>a", u"b");
        ASSERT_EQ(out.count(u'b'), 3) << out.toStdString();
    }
}

TEST(ReplaceRule, ExpandReplacement) {
    const QStringList groups = {"whole", "one", "two"};
    // "$n" takes one digit only, so "$12" gives group 1 followed by "2". "${n}" is also read. A
    // missing group inserts nothing. A lone "$" or "$x" stays as written. "\$" gives "$", "\\"
    // gives one backslash, and other backslashes are kept.
    const std::pair<QString, QString> cases[] = {
        {"$1-$2", "one-two"},          {"${2}${0}", "twowhole"}, {"$9|$", "|$"},
        {"\\$1", "$1"},                {"\\\\", "\\"},           {"a\\b", "a\\b"},
        {"$x${x}", "$x${x}"},          {"$12", "one2"},
    };
    for (const auto& [tpl, expected] : cases) EXPECT_EQ(ExpandReplacement(tpl, groups), expected) << tpl.toStdString();
}

TEST(ReplaceRule, ItemTagsToGroups) {
    QString find = "<%itemdata2%>-<%ITEMDATA1%>", repl = "<%itemdata1%>/<%itemdata2%>$";
    // Groups are numbered in the order the item tags appear in the find text. itemdata2 comes
    // first and becomes $1, so itemdata1 in the new text becomes $2. The plain "$" is escaped.
    ItemTagsToGroups(find, repl);
    EXPECT_EQ(find, "([\\s\\S]*?)-([\\s\\S]*?)");
    EXPECT_EQ(repl, "$2/$1\\$");

    find = "plain";
    repl = "a<%itemdata1%>b<%itemdata%>c$";
    // Without item tags in the find text, the tags in the new text are removed and the "$" is left
    // as it is.
    ItemTagsToGroups(find, repl);
    EXPECT_EQ(find, "plain");
    EXPECT_EQ(repl, "abc$");

    repl = "<%itemdata4%><%ItemData4%>";
    // Every copy of the tag, in any letter case, becomes a reference to index + 1, so 2 becomes
    // "$3".
    ItemTagToGroupRef(u"<%itemdata4%>", 2, repl);
    EXPECT_EQ(repl, "$3$3");
}

TEST(ReplaceRule, EmptyValuesAndNotEqual) {
    struct EmptyCase {
        QString find, repl, expected;
    };
    // A bare null or var find text sets the value to the new text. A bare item tag also fills the
    // value, but with every item tag removed from the new text. A find text with anything else
    // beside the tag leaves the value empty. Only the lower-case null tag is recognized.
    const EmptyCase empties[] = {
        {"<%null%>", "N", "N"},
        {"<%var%>", "N", "N"},
        {"<%null%>", "", ""},
        {"<%itemdata2%>", "a<%itemdata2%>b<%itemdata1%>", "ab"},
        {"<%itemdata2%>", "a<%itemdata1%>", ""},
        {"x<%itemdata2%>", "a<%itemdata2%>", ""},
        {"<%NULL%>", "N", ""},
    };
    for (const EmptyCase& c : empties) {
        QString value;
        TidyEmptyValue(c.find, c.repl, value);
        EXPECT_EQ(value, c.expected) << c.find.toStdString() << " / " << c.repl.toStdString();
    }

    struct NotEqualCase {
        QString value, find, expected;
    };
    // Without the tag, or with a blank list, the value is unchanged. The tag name ignores letter
    // case, but the value is compared exactly, so " 1" does not match "1". Malformed ranges such
    // as "1-2-3", as well as "-5--1" and "a-cc", cause replacement, while "1e1" counts as inside
    // 5-20.
    const NotEqualCase notEqual[] = {
        {"v", "no tag", "v"},
        {"v", "<%eq!=  %>", "v"},
        {"1", "<%EQ!=1%>", "1"},
        {" 1", "<%eq!=1%>", "N"},
        {"2", "<%eq!=1-2-3%>", "N"},
        {"-2", "<%eq!=-5--1%>", "N"},
        {"1e1", "<%eq!=5-20%>", "1e1"},
        {"x", "<%eq!=a-cc%>", "N"},
    };
    for (const NotEqualCase& c : notEqual)
        EXPECT_EQ(ApplyNotEqualRule(c.value, c.find, u"N"), c.expected) << c.find.toStdString();
}

TEST(ReplaceRule, IsInsideTag) {
    struct Case {
        QString text;
        int position;
        bool inside;
    };
    // A position counts as inside a tag once a "<" before it has no ">" yet. A ">" at the position
    // still counts as inside. A position past the end counts as inside when the text ends in an
    // unclosed "<".
    const Case cases[] = {
        {"", 3, false},   {"abc", 3, false},  {"<ab", 1, false}, {"<ab", 2, true},
        {"<ab", 3, true}, {"<a>b", 4, false}, {"<a>b", 3, true}, {"<a>b<", 9, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInsideTag(c.text, c.position), c.inside) << c.text.toStdString() << " @" << c.position;
}
