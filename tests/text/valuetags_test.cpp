/*
 * Checks the text tag expanders against fixed inputs: time tags are formatted from a pinned clock,
 * random tags draw from a scripted source, and number sequences step their parameter text and
 * write it back. Most tests are tables of cases run in a loop, and each failure is labelled with
 * the case's name or parameter. The list-address tests build on sequence stepping: NextListUrl
 * returns one address per call and rewrites the counters in the template it is given, and
 * ExpandListUrls lists many addresses at once. FixedClock and ScriptedRandom are held in scope
 * while the code under test runs, and the expected outputs depend on them.
 */
#include "text/valuetags.h"

#include "text/texthelpers.h"

#include <gtest/gtest.h>
#include "fixtures/scripted.h"

#include <deque>
#include <string>
#include <vector>

using namespace mk;

namespace {

using mktest::FixedClock;
using mktest::ScriptedRandom;

// Builds the date and time from separate fields with no time zone given, so Qt treats the result
// as local time.
QDateTime At(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

}  // namespace

// ---- time tags --------------------------------------------------------------------------

TEST(TimeTags, FormatsOnFixedClock) {
    struct Case {
        const char* name;
        QDateTime now;
        QString text;
        QString expected;
    };
    // 10 March 2026 is a Tuesday, so the weekday cases can reuse this one moment.
    const QDateTime tuesday = At(2026, 3, 10, 23, 5, 40);
    // The cases show how tag letters behave. y alone and yyyy give all four year digits, while yy
    // gives the last two. Y and YYYY give the year in Chinese digits, and YY gives its first two.
    // Doubled m, d, h, i and s pad to two places, and single ones do not. For u, 1773183940 is
    // 20522 days of 86400 seconds plus 83140 seconds for 23:05:40, which is the count since the
    // epoch when the time is read as UTC. Other letters, such as t, o and a in today, are copied.
    const Case cases[] = {
        {"YY is the first two year digits in Chinese", tuesday, "<[time=YY]>", "二零"},
        {"yy is the last two year digits", tuesday, "<[time=yy]>", "26"},
        {"YYYY and Y", tuesday, "<[time=YYYY|Y]>", "二零二六|二零二六"},
        {"Chinese date", At(2026, 3, 9, 8, 0, 0), "<[time=Y年M月D日]>", "二零二六年三月九日"},
        {"Chinese time and weekday", tuesday, "<[time=H:I:S W]>", "二十三:五:四十 星期二"},
        {"English weekday keeps its letters", tuesday, "<[time=w]>", "Tuesday"},
        {"u, blank, w", tuesday, "<[time=u w]>", "1773183940 Tuesday"},
        {"padded and plain numbers", At(2026, 3, 9, 8, 5, 7), "<[time=y-mm-dd hh:ii:ss|m/d h.i.s]>",
         "2026-03-09 08:05:07|3/9 8.5.7"},
        {"year 2005 gives yy 05", At(2005, 1, 2, 0, 0, 0), "<[time=yy]>", "05"},
        {"letters in words are replaced too", tuesday, "<[time=today]>", "to10a2026"},
        {"tag word in capitals", tuesday, "<[TIME=yyyy]>", "2026"},
        {"format is trimmed, text around stays", tuesday, "a<[time= mm ]>b<[time=dd]>c", "a03b10c"},
        {"no tag", tuesday, "plain <[times=y]>", "plain <[times=y]>"},
        {"unclosed tag stays", tuesday, "x<[time=yyyy", "x<[time=yyyy"},
    };
    // Each case gets a fresh FixedClock set to its own moment. ExpandTimeTags edits its argument
    // in place, so a copy of the case text is passed.
    for (const Case& c : cases) {
        FixedClock clock(c.now);
        QString text = c.text;
        ExpandTimeTags(text);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(TimeTags, NumberWordsAndPadding) {
    // ChineseNumeral covers 0 to 59, and 60 and -1 give an empty string. Tens are written without
    // a leading one, so 10 is a single character and 11 is two.
    const std::pair<int, QString> numerals[] = {{0, "零"},    {7, "七"},     {10, "十"},      {11, "十一"},
                                                {19, "十九"}, {20, "二十"}, {21, "二十一"}, {59, "五十九"},
                                                {60, ""},     {-1, ""}};
    for (const auto& [n, word] : numerals) EXPECT_EQ(ChineseNumeral(n), word) << n;

    // ChineseDigits keeps the leading digits. A count of 2 gives the first two digits of 2026, 0
    // still gives one digit, and a count above the digit total, such as 4 for 7, adds no padding.
    EXPECT_EQ(ChineseDigits(2026, 4), "二零二六");
    EXPECT_EQ(ChineseDigits(2026, 2), "二零");
    EXPECT_EQ(ChineseDigits(2026, 0), "二");
    EXPECT_EQ(ChineseDigits(7, 4), "七");

    // Both en and an empty language give the English name. 8 March 2026 is a Sunday and the 14th
    // is a Saturday.
    EXPECT_EQ(WeekdayName(u"zh", QDate(2026, 3, 8)), "星期日");
    EXPECT_EQ(WeekdayName(u"en", QDate(2026, 3, 8)), "Sunday");
    EXPECT_EQ(WeekdayName(u"", QDate(2026, 3, 14)), "Saturday");

    // With padding on, PadNumber pads 5 to 05 and cuts 2026 to its last two digits. Without
    // padding it gives the plain number.
    EXPECT_EQ(PadNumber(5, 2, true), "05");
    EXPECT_EQ(PadNumber(5, 2, false), "5");
    EXPECT_EQ(PadNumber(2026, 2, true), "26");
    // ZeroPadInt puts zeros in front of the text form, sign included, so -5 becomes 0-5, and 123
    // is not cut to width 2.
    EXPECT_EQ(ZeroPadInt(3, 5), "005");
    EXPECT_EQ(ZeroPadInt(3, -5), "0-5");
    EXPECT_EQ(ZeroPadInt(2, 123), "123");
    // A width of 40 yields only 21 characters, twenty zeros and the digit, so the width is held at
    // 21.
    EXPECT_EQ(ZeroPadInt(40, 1), QString(20, u'0') + "1");
}

// ---- random tags ------------------------------------------------------------------------

TEST(RandomTags, ExpandWithScriptedSource) {
    // answers are the values ScriptedRandom hands out in order, one per draw. A case that needs no
    // draw gives none.
    struct Case {
        const char* name;
        QString text;
        std::deque<int> answers;
        QString expected;
    };
    // The whole parameter is trimmed but the comma items are not, so " a, b " yields " b" and "
    // word " yields "word". An answer is an index into the item list. For a range it is an offset
    // from the low end, whichever order the ends are written in: 5-1 with 0 gives 1, and c-a with
    // 2 gives c. Only two pieces of one kind and one letter case form a range, so -5, a-C and
    // 1-2-3 are copied. A chosen item that is itself a range takes a second draw, as in 10-12,x
    // with 0 then 2.
    const Case cases[] = {
        {"comma list", "<%r=a,b,c%>", {1}, "b"},
        {"items are not trimmed", "<%r= a, b %>", {1}, " b"},
        {"empty items dropped", "<%r=,,x,,y%>", {1}, "y"},
        {"range in reverse order, low end", "<%r=5-1%>", {0}, "1"},
        {"range in reverse order, high end", "<%r=5-1%>", {4}, "5"},
        {"equal bounds", "<%r=7-7%>", {0}, "7"},
        {"leading dash is one piece", "<%r=-5%>", {}, "-5"},
        {"letter range", "<%r=c-a%>", {2}, "c"},
        {"upper-case letter range", "<%r=X-Z%>", {1}, "Y"},
        {"mixed-case letters stay", "<%r=a-C%>", {}, "a-C"},
        {"three pieces stay", "<%r=1-2-3%>", {}, "1-2-3"},
        {"chosen item may be a range", "<%r=10-12,x%>", {0, 2}, "12"},
        {"single item", "<%r= word %>", {}, "word"},
        {"empty tag removed", "a<%r=%>b", {}, "ab"},
        {"tag word in capitals", "<%R=p,q%>", {1}, "q"},
        {"identical tags get their own values", "<%r=a,b%>-<%r=a,b%>", {0, 1}, "a-b"},
        {"no tag", "x <%rr=1%>", {}, "x <%rr=1%>"},
    };
    // Each case gets its own scripted source holding its answers, live while ExpandRandomTags
    // runs.
    for (const Case& c : cases) {
        ScriptedRandom random(c.answers);
        EXPECT_EQ(ExpandRandomTags(c.text), c.expected) << c.name;
    }
}

TEST(RandomTags, RangeBoundsAreReachable) {
    // draws records the span asked for in each draw. 10-50 and 50-10 both ask for 41 values, so
    // answers 0 and 40 reach the two ends.
    ScriptedRandom random({0, 40});
    EXPECT_EQ(ExpandRandomTags(u"<%r=10-50%>|<%r=50-10%>"), "10|50");
    EXPECT_EQ(random.draws, (std::vector<int>{41, 41}));
}

TEST(RandomTags, FreshValuesAcrossCalls) {
    // The thread's generator is seeded once, not again per call: two calls in the same
    // millisecond still differ.
    const QString a = ExpandRandomTags(u"<%r=1-1000000000%>");
    // With a billion possible values, equal results would occur by chance only once in a billion
    // runs.
    const QString b = ExpandRandomTags(u"<%r=1-1000000000%>");
    EXPECT_NE(a, b);
}

// ---- sequences --------------------------------------------------------------------------

TEST(Sequence, StepTable) {
    // param is the five-field text mode,start,end,step,current. value is what StepSequence
    // returns, and after is param as StepSequence rewrites it.
    struct Case {
        QString param;
        bool forceLoop;
        QString value;
        QString after;
    };
    // A current value outside the range is first clamped into it, so loop,01,10,1,50 returns 10
    // and then wraps to 01. A step that passes the end stops on the end, and only from the end
    // does loop go back to the start: 10,1,3 at 2 goes to 1, and at 1 goes to 10. noloop, and any
    // other mode word, stays at the end and is written back as noloop, while forceLoop turns it
    // into loop. Zero padding follows the written bounds, so 001..100 gives 007, and blanks around
    // the fields are dropped on rewrite.
    const Case cases[] = {
        {"loop,1,3,1,3", false, "3", "loop,1,3,1,1"},
        {"noloop,1,3,1,3", false, "3", "noloop,1,3,1,3"},
        {"loop,01,10,1,5", false, "05", "loop,01,10,1,06"},
        {"loop,01,10,1,50", false, "10", "loop,01,10,1,01"},
        {"loop,001,100,1,7", false, "007", "loop,001,100,1,008"},
        {"loop,1,100,1,7", false, "7", "loop,1,100,1,8"},
        {"loop,10,1,3,2", false, "2", "loop,10,1,3,1"},
        {"loop,10,1,3,1", false, "1", "loop,10,1,3,10"},
        {"noloop,10,1,3,99", false, "10", "noloop,10,1,3,7"},
        {"noloop,5,9,1,2", false, "5", "noloop,5,9,1,6"},
        {"noloop,1,5,0,2", false, "2", "noloop,1,5,0,2"},
        {"noloop,1,5,3,4", false, "4", "noloop,1,5,3,5"},
        {"loop,4,4,1,9", false, "4", "loop,4,4,1,4"},
        {"noloop,1,3,1,2", true, "2", "loop,1,3,1,3"},
        {"noloop,1,3,1,3", true, "3", "loop,1,3,1,1"},
        {"other,1,3,1,3", false, "3", "noloop,1,3,1,3"},
        {" loop , 1 , 3 , 1 , 2 ", false, "2", "loop,1,3,1,3"},
        {"loop,-3,3,2,-3", false, "-3", "loop,-3,3,2,-1"},
        // Arithmetic that would leave the 64-bit range stops at the end.
        {"noloop,0,9223372036854775807,9223372036854775807,1", false, "1",
         "noloop,0,9223372036854775807,9223372036854775807,9223372036854775807"},
        {"noloop,9223372036854775807,-9223372036854775808,9223372036854775807,-9223372036854775000", false,
         "-9223372036854775000",
         "noloop,9223372036854775807,-9223372036854775808,9223372036854775807,-9223372036854775808"},
    };
    // StepSequence returns the current value and rewrites param in place with the next one.
    for (const Case& c : cases) {
        QString param = c.param;
        EXPECT_EQ(StepSequence(param, c.forceLoop), c.value) << c.param.toStdString();
        EXPECT_EQ(param, c.after) << c.param.toStdString();
    }
}

TEST(Sequence, InvalidParametersGiveNothing) {
    // Each of these inputs makes StepSequence return empty and leave param as it was, even with
    // forceLoop set, and makes ParseSequenceTag fail. The inputs are empty or blank text, four or
    // six fields, a field that is not a whole number, and a number beyond 64 bits.
    for (const QString& bad : {QString(""), QString("   "), QString("loop,1,3,1"), QString("loop,1,3,1,2,5"),
                               QString("loop,a,3,1,1"), QString("loop,1,3,1,1.5"),
                               QString("loop,1,3,1,99999999999999999999")}) {
        QString param = bad;
        EXPECT_EQ(StepSequence(param, true), "") << bad.toStdString();
        EXPECT_EQ(param, bad);
        SequenceTag tag;
        EXPECT_FALSE(ParseSequenceTag(bad, tag)) << bad.toStdString();
    }
}

TEST(Sequence, ParseClampsAndMeasuresWidth) {
    SequenceTag t;
    // Start 10 above end 1 makes the sequence descending. The width comes out as 1 although start
    // is written 010, and current 50 is clamped to 10, the top of the range.
    ASSERT_TRUE(ParseSequenceTag(u"noloop,010,1,2,50", t));
    EXPECT_FALSE(t.loop);
    EXPECT_FALSE(t.ascending);
    EXPECT_EQ(t.width, 1);
    EXPECT_EQ(t.current, 10);
    // The same tag object is reused here, and -4 clamps to 1, the bottom of the range.
    ASSERT_TRUE(ParseSequenceTag(u"loop,010,1,2,-4", t));
    EXPECT_TRUE(t.loop);
    EXPECT_EQ(t.current, 1);
}

// An <%s= counter is outer and an <%l= counter is inner. Each call returns the address with the
// current values, then steps the inner counter, and the outer counter moves only when the inner
// one wraps from its end. Once the outer noloop counter reaches 2 it stays there while the inner
// one keeps cycling 1, 2.
TEST(ListUrl, InnerAndOuterWalk) {
    QString templ = "http://h/<%s=noloop,1,2,1,1%>/p<%l=loop,1,2,1,1%>.html";
    // Each row holds the outer and inner value of the address returned at that step, and templates
    // holds the template after the same step.
    const char* expected[][2] = {{"1", "1"}, {"1", "2"}, {"2", "1"}, {"2", "2"}, {"2", "1"}, {"2", "2"}};
    const char* templates[] = {
        "http://h/<%s=noloop,1,2,1,1%>/p<%l=loop,1,2,1,2%>.html",
        "http://h/<%s=noloop,1,2,1,2%>/p<%l=loop,1,2,1,1%>.html",
        "http://h/<%s=noloop,1,2,1,2%>/p<%l=loop,1,2,1,2%>.html",
        "http://h/<%s=noloop,1,2,1,2%>/p<%l=loop,1,2,1,1%>.html",
        "http://h/<%s=noloop,1,2,1,2%>/p<%l=loop,1,2,1,2%>.html",
        "http://h/<%s=noloop,1,2,1,2%>/p<%l=loop,1,2,1,1%>.html",
    };
    for (int step = 0; step < 6; ++step) {
        const QString address = NextListUrl(templ);
        EXPECT_EQ(address, QStringLiteral("http://h/%1/p%2.html").arg(expected[step][0], expected[step][1]))
            << "step " << step;
        EXPECT_EQ(templ, templates[step]) << "step " << step;
    }
}

TEST(ListUrl, SingleCounterTemplates) {
    struct Case {
        const char* name;
        QString templ;
        std::vector<QString> addresses;
        QString finalTempl;
    };
    // Without an inner counter, every outer counter steps on each call. An inner counter on its
    // own is stepped as loop, and its mode word is rewritten to loop. Identical outer tags are
    // stepped once and both are rewritten. An invalid inner tag is copied as text and leaves the
    // outer counters stepping each call. An outer tag with an empty parameter is removed from both
    // the address and the template. Only lower-case s and l mark counters.
    const Case cases[] = {
        {"inner only wraps to its start", "p<%l=noloop,1,3,1,2%>",
         {"p2", "p3", "p1", "p2"}, "p<%l=loop,1,3,1,3%>"},
        {"outer loop starts again", "p<%s=loop,1,2,1,2%>", {"p2", "p1", "p2"}, "p<%s=loop,1,2,1,1%>"},
        {"outer noloop repeats its end", "p<%s=noloop,08,10,1,09%>", {"p09", "p10", "p10"},
         "p<%s=noloop,08,10,1,10%>"},
        {"two outer counters advance together", "<%s=noloop,1,3,1,1%>/<%s=loop,1,2,1,2%>",
         {"1/2", "2/1", "3/2"}, "<%s=noloop,1,3,1,3%>/<%s=loop,1,2,1,1%>"},
        {"repeated outer tag shares one value", "<%s=noloop,1,3,1,1%>-<%s=noloop,1,3,1,1%>",
         {"1-1", "2-2"}, "<%s=noloop,1,3,1,3%>-<%s=noloop,1,3,1,3%>"},
        {"invalid inner stays, outer advances", "a<%l=bad%>b<%s=noloop,1,3,1,1%>",
         {"a<%l=bad%>b1", "a<%l=bad%>b2"}, "a<%l=bad%>b<%s=noloop,1,3,1,3%>"},
        {"empty outer parameter is dropped from the template", "x<%s=%>y<%s=noloop,1,2,1,1%>",
         {"xy1", "xy2"}, "xy<%s=noloop,1,2,1,2%>"},
        {"no counters", "http://h/list.html", {"http://h/list.html"}, "http://h/list.html"},
        {"counters in other letter case are not counters", "a<%S=loop,1,3,1,1%>", {"a<%S=loop,1,3,1,1%>"},
         "a<%S=loop,1,3,1,1%>"},
    };
    // Each call both returns an address and rewrites templ, so successive calls share state
    // through it.
    for (const Case& c : cases) {
        QString templ = c.templ;
        for (size_t k = 0; k < c.addresses.size(); ++k)
            EXPECT_EQ(NextListUrl(templ), c.addresses[k]) << c.name << " use " << k;
        EXPECT_EQ(templ, c.finalTempl) << c.name;
    }
}

// Time tags are expanded in the returned address but left as tags in the template, which only has
// its counter advanced. A template with no counter is left unchanged.
TEST(ListUrl, TimeTagsExpandInAddressOnly) {
    FixedClock clock(At(2026, 3, 9, 8, 0, 0));
    QString templ = "/<[time=yyyymmdd]>/<%s=noloop,1,5,1,1%>";
    EXPECT_EQ(NextListUrl(templ), "/20260309/1");
    EXPECT_EQ(templ, "/<[time=yyyymmdd]>/<%s=noloop,1,5,1,2%>");
    QString plain = "/<[time=yyyy]>/";
    EXPECT_EQ(NextListUrl(plain), "/2026/");
    EXPECT_EQ(plain, "/<[time=yyyy]>/");
}

// ExpandListUrls ends each line with CR LF, except for the single line of a counter-free template.
TEST(ListUrl, PreviewLines) {
    struct Case {
        const char* name;
        QString templ;
        int count;
        QString expected;
    };
    // The first outer counter drives: for each of its values up to its end, the inner counter runs
    // to its end, and other outer counters take one step per value. Driving values use up count
    // too, so with count 3, value 1 and its two lines spend it and 2-1 never appears. A step of
    // zero repeats 1 until count runs out, and a descending step that overshoots stops on the end,
    // giving 10, 6, 2, 1. An invalid first outer counter gives nothing even when a valid one
    // follows it.
    const Case cases[] = {
        {"no counters: one line, no break", "http://h/a", 5, "http://h/a"},
        {"inner only, from its current to its end", "p<%l=loop,1,3,1,2%>", 10, "p2\r\np3\r\n"},
        {"outer drives, inner per value", "<%s=noloop,1,2,1,1%>-<%l=loop,1,2,1,1%>", 100,
         "1-1\r\n1-2\r\n2-1\r\n2-2\r\n"},
        {"driving values count as lines", "<%s=noloop,1,2,1,1%>-<%l=loop,1,2,1,1%>", 3, "1-1\r\n1-2\r\n"},
        {"other outer counters step per value", "<%s=noloop,1,3,1,1%>_<%s=loop,1,2,1,1%>", 10,
         "1_1\r\n2_2\r\n3_1\r\n"},
        {"count stops a step that never reaches the end", "<%s=noloop,1,5,0,1%>", 3, "1\r\n1\r\n1\r\n"},
        {"descending", "<%s=noloop,10,1,4,10%>", 10, "10\r\n6\r\n2\r\n1\r\n"},
        {"invalid first outer counter", "<%s=x%><%s=noloop,1,2,1,1%>", 10, ""},
        {"zero count", "<%s=noloop,1,2,1,1%>", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandListUrls(c.templ, c.count), c.expected) << c.name;
}
