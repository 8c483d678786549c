#include "text/codec.h"
#include "text/regex.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

using namespace mk;

namespace {

QString W(const char* utf8) { return QString::fromUtf8(utf8); }

std::vector<std::vector<QString>> Rows(std::initializer_list<std::vector<const char*>> rows) {
    std::vector<std::vector<QString>> out;
    for (const auto& r : rows) {
        std::vector<QString> row;
        for (const char* cell : r) row.push_back(W(cell));
        out.push_back(row);
    }
    return out;
}

// The byte form's cells decoded one by one, as the wide form gives them.
Tregarray Decoded(const Tregbytes& rows) {
    Tregarray out;
    for (const auto& row : rows) {
        std::vector<QString> cells;
        for (const std::string& cell : row) cells.push_back(GbkToWide(cell));
        out.push_back(cells);
    }
    return out;
}

}  // namespace

TEST(RegexMatchAll, Table) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* subject;
        bool all;
        std::vector<std::vector<QString>> want;
    };
    const Case cases[] = {
        {"match without a group adds no row", "a(b)?", "a", false, {}},
        {"optional group that took part", "a(b)?", "ab", false, Rows({{"ab", "b"}})},
        {"first match only", "(\\d)", "a1b2", false, Rows({{"1", "1"}})},
        {"every match", "(\\d)", "a1b2", true, Rows({{"1", "1"}, {"2", "2"}})},
        {"group-less matches skipped", "x|(y)", "xyx", true, Rows({{"y", "y"}})},
        {"unset group inside the count", "(a)?(b)", "b", false, Rows({{"b", "", "b"}})},
        {"count stops at the highest set group", "(a)(b)?", "ac", false, Rows({{"a", "a"}})},
        {"ASCII letters fold", "(abc)", "xABCx", false, Rows({{"ABC", "ABC"}})},
        {"Cyrillic does not fold", "(я)", "Я", false, {}},
        {"Chinese with a letter second byte does not fold", "(丄)", "乤", false, {}},
        {"Chinese literal", "(文)", "中文", false, Rows({{"文", "文"}})},
        {"Chinese groups", "<b>(.+?)</b>", "<b>标题一</b><B>标题二</B>", true,
         Rows({{"<b>标题一</b>", "标题一"}, {"<B>标题二</B>", "标题二"}})},
        {"dot stops at CR (any newline)", "(a.b)", "a\rb", false, {}},
        {"dot stops at VT (any newline)", "(a.b)", "a\vb", false, {}},
        {"$ before a final CR LF", "(c)$", "abc\r\n", false, Rows({{"c", "c"}})},
        {"$ before a final CR", "(c)$", "abc\r", false, Rows({{"c", "c"}})},
        {"no multi-line: $ not before an inner break", "(b)$", "ab\r\nc", false, {}},
        {"bad pattern gives nothing", "(a", "aaa", true, {}},
        {"empty pattern", "", "abc", true, {}},
        {"empty subject", "(a)?", "", true, {}},
        {"duplicate group name gives nothing", "(?<t>a)(?<t>b)", "ab", true, {}},
        {"a letter never matches inside a character", "(A)", "丄", true, {}},
        {"second byte that is a backslash stays literal", "(乗)a", "乗a", false, Rows({{"乗a", "乗"}})},
        {"escaped character class", "([丄乗]+)", "x丄乗x", false, Rows({{"丄乗", "丄乗"}})},
        {"quoted text", "\\Q乗|\\E(x)", "乗|x", false, Rows({{"乗|x", "x"}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegexMatchAll(W(c.pattern), W(c.subject), c.all), c.want) << c.name;
        EXPECT_EQ(Decoded(RegexMatchAll(W(c.pattern), WideToGbk(W(c.subject)), c.all)), c.want) << c.name;
    }
}

TEST(RegexMatchAll, GroupLimit) {
    QString pattern;
    for (int i = 0; i < 99; ++i) pattern += "(a)";
    const QString subject(99, u'a');
    ASSERT_EQ(RegexMatchAll(pattern, subject, false).size(), 1u);
    EXPECT_EQ(RegexMatchAll(pattern, subject, false)[0].size(), 100u);
    EXPECT_TRUE(RegexMatchAll(pattern + "(a)", subject + "a", false).empty());
}

TEST(RegexMatchAll, EmptyMatchesAdvanceByWholeCharacters) {
    // Every position is an empty match; none may fall between the bytes of a character.
    const Tregarray rows = RegexMatchAll(u"()", W("中a文"), true);
    EXPECT_EQ(rows.size(), 4u);  // before 中, a, 文 and at the end
}

TEST(RegexLimits, RunawayPatternGivesNoMatch) {
    // Nested repeats over a subject that fails only at its end: exponential backtracking.
    const QString subject = QString(30, u'a') + QStringLiteral("cb");
    const QString pattern = QStringLiteral("(a+)+b");
    EXPECT_FALSE(RegexIsMatch(pattern, subject));
    EXPECT_TRUE(RegexMatchAll(pattern, subject, true).empty());
    EXPECT_EQ(RegexReplace(subject, pattern, u"x", false, true), subject);
    EXPECT_TRUE(RegexFirstGroup(pattern, subject, false).isEmpty());
    // A repeated group over a long page is deep but not runaway: it still matches.
    const QString page = u'x' + QString(300000, u'a') + u'y';
    EXPECT_EQ(RegexFirstGroup(u"x((?:.|\n)*?)y", page, false).size(), 300000);
    EXPECT_TRUE(RegexIsMatch(u"^(?:a|b)*y$", page.mid(1)));
}

TEST(RegexLimits, WalkOverItsTimeBudgetGivesNoMatch) {
    // Thousands of empty alternatives make every one of many searches slow; the walk
    // gives up once its time budget is spent instead of freezing a run.
    const QString pattern = QString(1900, u'|') + u'z';
    const QString subject = QString(11000, u'a');
    const int64_t saved = SetRegexWalkBudgetMs(200);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(RegexReplace(subject, pattern, u"x", false, true), subject);
    EXPECT_TRUE(RegexMatchAll(pattern, subject, true).empty());
    EXPECT_LT(t.elapsed(), 5000);
    SetRegexWalkBudgetMs(saved);
    // An ordinary walk over a page is far inside the budget.
    EXPECT_EQ(RegexReplace(u"a1b2c3", u"\\d", u"#", false, true), QString("a#b#c#"));
}

TEST(RegexLimits, CutWrappersSayWhenTheyStoppedAtALimit) {
    // A 16 MB article page where the content's end marker is missing: the lazy group runs to
    // the end of the page and past the engine's work limit.
    const std::string huge = "<div>" + std::string(16 * 1024 * 1024, 'a') + "</div>";
    // An ordinary list page and a cut pattern of several wildcards whose end is missing:
    // the wildcards backtrack against each other until the limit.
    std::string list;
    while (list.size() < 200 * 1024) list += "<p>x<b>y</b>z</p>\r\n";
    const QString listWide = QString::fromLatin1(list);
    const QString wildcards = QStringLiteral("<p><%var%><b><%var%></b><%var%><%content%></em>");
    const QString toSpan = QStringLiteral("<div>([\\s\\S]*?)</span>");
    const QString lazyRuns = QStringLiteral("<p>[\\s\\S]*?<b>[\\s\\S]*?</b>[\\s\\S]*?([\\s\\S]*?)</em>");
    // A short page whose only "@" is the second byte of a double-byte character (B0 40): the
    // first search finds that split match at once, and the check for whole characters then
    // lets the wildcards backtrack against each other until the work limit.
    const std::string split = "<p>" + std::string(200, 'x') + "\xB0@";
    const QString splitWide = GbkToWide(split);
    ASSERT_EQ(WideToGbk(splitWide), split);
    const QString splitRegex = QStringLiteral("<p>") + QString(QStringLiteral("[\\s\\S]*?")).repeated(5) +
                               QStringLiteral("([\\s\\S]*?)@");
    const QString splitCut = QStringLiteral("<p>") + QString(QStringLiteral("<%var%>")).repeated(5) +
                             QStringLiteral("<%title%>@");

    struct Case {
        const char* name;
        std::function<size_t(bool*)> run;  // the size of the result
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"first group, huge page", [&](bool* s) { return RegexFirstGroup(toSpan, huge, true, s).size(); }, true},
        {"cut fields, bytes", [&](bool* s) { return RegexMatchTags(wildcards, list, true, s).size(); }, true},
        {"cut fields, wide", [&](bool* s) { return RegexMatchTags(wildcards, listWide, false, s).size(); }, true},
        {"join, bytes", [&](bool* s) { return RegexJoinGroup(lazyRuns, list, u",", false, s).size(); }, true},
        {"join, wide", [&](bool* s) { return size_t(RegexJoinGroup(lazyRuns, listWide, u",", false, s).size()); }, true},
        {"first group, wide", [&](bool* s) { return size_t(RegexFirstGroup(lazyRuns, listWide, false, s).size()); }, true},
        {"whole-character check, cut fields, bytes",
         [&](bool* s) { return RegexMatchTags(splitCut, split, true, s).size(); }, true},
        {"whole-character check, cut fields, wide",
         [&](bool* s) { return RegexMatchTags(splitCut, splitWide, false, s).size(); }, true},
        {"whole-character check, join, bytes",
         [&](bool* s) { return RegexJoinGroup(splitRegex, split, u",", true, s).size(); }, true},
        {"whole-character check, join, wide",
         [&](bool* s) { return size_t(RegexJoinGroup(splitRegex, splitWide, u",", true, s).size()); }, true},
        {"whole-character check, first group, bytes",
         [&](bool* s) { return RegexFirstGroup(splitRegex, split, true, s).size(); }, true},
        {"whole-character check, first group, wide",
         [&](bool* s) { return size_t(RegexFirstGroup(splitRegex, splitWide, true, s).size()); }, true},
        {"plain miss", [&](bool* s) { return RegexFirstGroup(toSpan, list, true, s).size(); }, false},
        {"miss on the huge page", [&](bool* s) { return RegexFirstGroup(u"<span>(a)", huge, false, s).size(); }, false},
        {"bad pattern", [&](bool* s) { return RegexMatchTags(u"<%title%><%title%>", list, true, s).size(); }, false},
        {"empty subject", [&](bool* s) { return RegexJoinGroup(u"(a)", std::string_view(), u",", false, s).size(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stopped = !c.stopped;  // the wrapper sets it either way
        EXPECT_EQ(c.run(&stopped), 0u);
        EXPECT_EQ(stopped, c.stopped);
    }
    bool stopped = true;
    EXPECT_EQ(RegexMatchTags(u"<b><%title%></b>", list, true, &stopped).size(), list.size() / 19);
    EXPECT_FALSE(stopped);
    // With a whole "@" after the split one the check finds it at once.
    stopped = true;
    EXPECT_EQ(RegexFirstGroup(splitRegex, split + "@", true, &stopped), split.substr(3, 202));
    EXPECT_FALSE(stopped);
}

// A pattern whose first match is empty: the walk then looks for a non-empty match at the
// same place, finds the split one and checks it for whole characters until the work limit.
// That limit ends the walk as one in the first search does; the walk does not step on
// past it as if nothing had matched there.
TEST(RegexLimits, WholeCharacterCheckAfterAnEmptyMatchStopsAtALimit) {
    const std::string split = "<p>" + std::string(200, 'x') + "\xB0@";
    const QString splitWide = GbkToWide(split);
    const QString lazyOptional = QStringLiteral("(?:<p>") + QString(QStringLiteral("[\\s\\S]*?")).repeated(5) +
                                 QStringLiteral("([\\s\\S]*?)@)??");
    struct Case {
        const char* name;
        std::function<size_t(bool*)> run;
    };
    const std::vector<Case> cases = {
        {"join, bytes", [&](bool* s) { return RegexJoinGroup(lazyOptional, split, u",", false, s).size(); }},
        {"join, wide", [&](bool* s) { return size_t(RegexJoinGroup(lazyOptional, splitWide, u",", false, s).size()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stopped = false;
        EXPECT_EQ(c.run(&stopped), 0u);
        EXPECT_TRUE(stopped);
    }
    // With a whole "@" after the split one the same walk finds its group.
    bool stopped = true;
    EXPECT_EQ(RegexJoinGroup(lazyOptional, split + "@", u",", false, &stopped), split.substr(3, 202));
    EXPECT_FALSE(stopped);
}

TEST(RegexLimits, WalkPastItsTimeBudgetCountsAsStoppedAtALimit) {
    const QString pattern = QString(1900, u'|') + QStringLiteral("(z)");
    const std::string subject(11000, 'a');
    const int64_t saved = SetRegexWalkBudgetMs(100);
    bool stopped = false;
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(RegexJoinGroup(pattern, subject, u",", false, &stopped).empty());
    EXPECT_TRUE(stopped);
    // The budget is read before every search: the walk ends soon after it, not at the end
    // of the page.
    EXPECT_LT(t.elapsed(), 3000);
    SetRegexWalkBudgetMs(saved);
}

TEST(RegexWalks, WalkRunFromTheEventPumpInsideAnotherKeepsBothResults) {
    // A long walk lets window events run; an event that walks another pattern must not
    // disturb the outer walk's matches, nor the outer walk the inner one's.
    std::string page;
    page.reserve(6 * 1024 * 1024);
    for (int i = 0; page.size() < 6 * 1024 * 1024; ++i) page += "<i>" + std::to_string(i % 10) + "</i>";
    const size_t items = page.size() / 8;
    // A walk gives its match data back to a pool that the next walk of the thread takes
    // from: put a free block there first, so that the outer walk and the nested ones take
    // theirs from the pool rather than each making a new one.
    ASSERT_EQ(RegexMatchAll(u"(a)", std::string_view("aa"), true).size(), 2u);
    int nestedRuns = 0;
    bool nestedRight = true;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++nestedRuns;
        const Tregbytes inner = RegexMatchAll(u"(b)(c)(d)", std::string_view("xbcdxbcd"), true);
        nestedRight = nestedRight && inner.size() == 2 && inner[1][3] == "d";
    });
    timer.start();
    const Tregpara rows = RegexMatchTags(u"<i><%title%></i>", page, true);
    timer.stop();
    ASSERT_EQ(rows.size(), items);
    EXPECT_EQ(rows[123][0][1], "3");
    EXPECT_EQ(rows.back()[0][1], std::to_string((items - 1) % 10));
    EXPECT_GT(nestedRuns, 0) << "the walk never let events run";
    EXPECT_TRUE(nestedRight);
}

TEST(RegexMatchTags, Table) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* subject;
        bool all;
        std::vector<std::vector<std::pair<std::string, const char*>>> want;
    };
    const char* list = "<ul>\r\n<li><a href=\"/1.htm\">一</a></li>\r\n<li><a href=\"/2.htm\">二</a></li>\r\n</ul>";
    const Case cases[] = {
        {"list items in field order", "<li><a href=\"<%fileid%>\"><%title%></a></li>", list, true,
         {{{"fileid", "/1.htm"}, {"title", "一"}}, {{"fileid", "/2.htm"}, {"title", "二"}}}},
        {"fields written in capitals, title first", "<a href=\"<%FileID%>\"><%TITLE%></a>", list, false,
         {{{"fileid", "/1.htm"}, {"title", "一"}}}},
        {"order is fixed, not the pattern's", "\"><%title%></a></li>\n<li><a href=\"<%fileid%>\"", list, false,
         {{{"fileid", "/2.htm"}, {"title", "一"}}}},
        {"var wildcard and a line-break run", "<ul><%var%><li><a href=\"<%fileid%>\"", list, false,
         {{{"fileid", "/1.htm"}}}},
        {"itemdata is itemdata1", "href=\"<%itemdata%>\"><%itemdata3%></a>", list, false,
         {{{"itemdata1", "/1.htm"}, {"itemdata3", "一"}}}},
        {"leading tag anchors at the start", "<%content%><li>", list, false, {{{"content", "<ul>\r\n"}}}},
        {"trailing tag anchors at the end", "</li><%content%>", list, false,
         {{{"content", "\r\n<li><a href=\"/2.htm\">二</a></li>\r\n</ul>"}}}},
        {"duplicate field tag", "<%title%>x<%title%>", "axb", true, {}},
        {"pattern text is literal", "(<%title%>)", "(a)", false, {{{"title", "a"}}}},
        {"no field tag: no row", "<li>", list, true, {}},
        {"character outside GBK is literal, not a quantifier", "x\u00A0<%title%>b", "ax\u00A0Tb", false,
         {{{"title", "T"}}}},
        {"character outside GBK at the start", "\u00A0<%title%>b", "a\u00A0Tb", false, {{{"title", "T"}}}},
    };
    for (const Case& c : cases) {
        const Tregpara got = RegexMatchTags(W(c.pattern), W(c.subject), c.all);
        EXPECT_EQ(RegexMatchTags(W(c.pattern), WideToGbk(W(c.subject)), c.all), got) << c.name;
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t r = 0; r < got.size(); ++r) {
            ASSERT_EQ(got[r].size(), c.want[r].size()) << c.name;
            for (size_t k = 0; k < got[r].size(); ++k) {
                EXPECT_EQ(got[r][k][0], c.want[r][k].first) << c.name;
                EXPECT_EQ(got[r][k][1], WideToGbk(W(c.want[r][k].second))) << c.name;  // GBK bytes
            }
        }
    }
}

TEST(RegexReplace, Table) {
    struct Case {
        const char* name;
        const char* subject;
        const char* pattern;
        const char* replacement;
        bool refs;
        bool all;
        const char* want;
    };
    const Case cases[] = {
        {"first only", "a1a2", "a", "b", false, false, "b1a2"},
        {"all", "a1a2", "a", "b", false, true, "b1b2"},
        {"case ignored", "Abc", "a", "x", false, true, "xbc"},
        {"backslash is literal", "ab", "b", "\\n\\", false, true, "a\\n\\"},
        {"backslash is literal with refs", "ab", "(b)", "\\$1", true, true, "a\\b"},
        {"dollar literal without refs", "ab", "(b)", "$1", false, true, "a$1"},
        {"group reference", "k=v", "(\\w)=(\\w)", "$2=$1", true, true, "v=k"},
        {"braced reference", "ab", "(b)", "${1}0", true, true, "ab0"},
        {"whole match", "ab", "b", "[$0]", true, true, "a[b]"},
        {"named reference", "ab", "(?<x>b)", "<${x}>", true, true, "a<b>"},
        {"missing group inserts nothing", "ab", "(b)", "[$5]", true, true, "a[]"},
        {"unset group inserts nothing", "ab", "a(x)?", "[$1]", true, true, "[]b"},
        {"two digits only when that group exists", "ab", "(b)", "$10", true, true, "ab0"},
        {"unknown name inserts nothing", "ab", "(b)", "${zz}", true, true, "a"},
        {"lone dollar stays", "ab", "b", "$", true, true, "a$"},
        {"captured dollar text stays literal", "x$1y", "(\\$1)", "[$1]", true, true, "x[$1]y"},
        {"empty matches between characters", "中a", "x*", "-", false, true, "-中-a-"},
        {"empty match after a non-empty one", "aa", "a*", "-", false, true, "--"},
        {"CR LF is one step", "a\r\nb", "x*", "-", false, true, "-a-\r\n-b-"},
        {"no match keeps the text", "abc", "z", "y", false, true, "abc"},
        {"bad pattern keeps the text", "abc", "(a", "y", false, true, "abc"},
        {"empty pattern keeps the text", "abc", "", "y", false, true, "abc"},
        {"Chinese", "标题：新闻", "标题：", "", false, true, "新闻"},
        {"chinese replacement", "a", "a", "中", false, true, "中"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegexReplace(W(c.subject), W(c.pattern), W(c.replacement), c.refs, c.all), W(c.want)) << c.name;
        EXPECT_EQ(RegexReplace(WideToGbk(W(c.subject)), W(c.pattern), W(c.replacement), c.refs, c.all),
                  WideToGbk(W(c.want)))
            << c.name;
    }
}

TEST(RegexJoinAndFirst, Table) {
    struct Join {
        const char16_t* pattern;
        const char* subject;
        const char16_t* separator;
        bool anchor;
        const char* want;
    };
    const Join joins[] = {
        {u"<i>(.)</i>", "<i>x</i><i>y</i><i>z</i>", u",", false, "x,y,z"},
        {u"(a)(b)?", "ab", u",", false, ""},  // two groups took part
        {u"(a)(b)?", "a-ab-a", u",", false, "a,a"},
        {u"x|(y)", "xyxy", u"", false, "yy"},
        {u"(a", "a", u",", false, ""},
        // Anchored: a leading wildcard group starts at the very beginning.
        {u"([\\s\\S]*?)c", "abcabc", u"|", true, "ab"},
        {u"([\\s\\S]*?)c", "abcabc", u"|", false, "ab|ab"},
        {u"<b>(.+?)</b>", "<b>标题</b><b>新闻</b>", u"，", false, "标题，新闻"},
    };
    for (const Join& c : joins) {
        EXPECT_EQ(RegexJoinGroup(c.pattern, W(c.subject), c.separator, c.anchor), W(c.want)) << c.subject;
        EXPECT_EQ(RegexJoinGroup(c.pattern, WideToGbk(W(c.subject)), c.separator, c.anchor), WideToGbk(W(c.want)))
            << c.subject;
    }

    struct First {
        const char* pattern;
        const char* subject;
        bool anchor;
        const char* want;
    };
    const First firsts[] = {
        {"id=(\\d+)", "id=12&id=34", false, "12"},
        {"(a)(b)", "ab", false, ""},
        {"(x)?a", "ab", false, ""},
        {"b([\\s\\S]*?)", "abc", true, "c"},  // "$" added: runs to the end
        {"b([\\s\\S]*?)", "abc", false, ""},  // lazy group takes nothing
        {"a([\\s\\S]*?)", "abc", true, "bc"},
        {"：([\\s\\S]*?)。", "标题：新闻。", false, "新闻"},
    };
    for (const First& c : firsts) {
        EXPECT_EQ(RegexFirstGroup(W(c.pattern), W(c.subject), c.anchor), W(c.want)) << c.pattern;
        EXPECT_EQ(RegexFirstGroup(W(c.pattern), WideToGbk(W(c.subject)), c.anchor), WideToGbk(W(c.want)))
            << c.pattern;
    }

    struct IsMatch {
        const char16_t* pattern;
        const char* subject;
        bool want;
    };
    const IsMatch tests[] = {{u"B", "abc", true}, {u"d", "abc", false}, {u"(", "(", false}, {u"", "abc", false},
                             {u"a", "", false}};
    for (const IsMatch& c : tests) {
        EXPECT_EQ(RegexIsMatch(c.pattern, W(c.subject)), c.want) << c.subject;
        EXPECT_EQ(RegexIsMatch(c.pattern, std::string(c.subject)), c.want) << c.subject;
    }
}

// A match never starts on the second byte of a double-byte character, even where that byte
// equals the pattern's first byte, however long the run of double-byte characters before it
// is: "癆" is B0 41, so its second byte is the letter A; "中文" is D6 D0 CE C4.
TEST(RegexPageBytes, NoMatchStartsOnASecondByte) {
    const std::string trapA = "\xB0" "A";
    const std::string han = "\xD6\xD0";  // 中
    struct Case {
        const char* name;
        std::string subject;
        const char* pattern;
        std::string want;  // the subject with every match replaced by "#"
    };
    const Case cases[] = {
        {"second byte skipped, next A found", trapA + "A", "A", trapA + "#"},
        {"only second bytes", trapA + trapA, "a", trapA + trapA},
        {"after a run of pairs the A stands alone", std::string(2000, '\xD6') + "A",
         "A", std::string(2000, '\xD6') + "#"},
        {"after an odd run the A is a second byte", std::string(2001, '\xD6') + "A",
         "A", std::string(2001, '\xD6') + "A"},
        {"pair after a pair: the second half of 中 and 文 is no 文", "\xD6\xCE\xC4", "文", "\xD6\xCE\xC4"},
        {"文 after 中", han + "\xCE\xC4", "文", han + "#"},
        {"traps between matches", "A" + trapA + "xA" + trapA + trapA + "A", "A",
         "#" + trapA + "x#" + trapA + trapA + "#"},
        {"a class of letters", trapA + "ab" + trapA, "[a-z]+", trapA + "#" + trapA},
        {"0xFF and 0x80 stand alone", "\xFF" "A\x80" "A", "A", "\xFF#\x80#"},
        {"lead byte before a byte that cannot trail", "\xB0<A", "<A", "\xB0#"},
        {"empty matches step whole characters", trapA + "x", "", trapA + "x"},
        {"empty-capable pattern between characters", trapA + "A", "A*", "#" + trapA + "##"},
    };
    for (const Case& c : cases) {
        const std::string got = RegexReplace(c.subject, W(c.pattern), u"#", false, true);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(GbkToWide(got), RegexReplace(GbkToWide(c.subject), W(c.pattern), u"#", false, true)) << c.name;
    }

    // Cut patterns: the A of 癆 cannot open an item.
    const Tregpara rows = RegexMatchTags(u"A<%title%>B", trapA + "xB" + "AyB", true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0][1], "y");
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A group never ends between the two bytes of a character: the lazy group goes on to the
// next A that is a character of its own, and a match with none is no match.
TEST(RegexPageBytes, NoGroupEndsOnAFirstByte) {
    const std::string trapA = "\xB0" "A";  // 癆: its second byte is an A
    struct Case {
        const char* name;
        std::string subject;
        const char* pattern;
        std::string want;  // group 1 of the first match, "<none>" when nothing matches
    };
    const Case cases[] = {
        {"only a second-byte A", "<b>" + trapA + "</b>", "<b>([\\s\\S]*?)A</b>", "<none>"},
        {"a real A further on", "<b>" + trapA + "</b>x" + "A</b>", "<b>([\\s\\S]*?)A</b>",
         trapA + "</b>x"},
        {"group closed before a second byte", "x" + trapA + "yA", "x([\\s\\S]*?)A", trapA + "y"},
        {"plain text untouched", "<b>tA</b>", "<b>([\\s\\S]*?)A</b>", "t"},
        {"a whole A after a thousand split ones", "<b>" + Repeat(trapA, 1000) + "zA</b>", "<b>([\\s\\S]*?)A</b>",
         Repeat(trapA, 1000) + "z"},
        {"a page of split As only", Repeat(trapA, 5000), "([\\s\\S]*?)A", "<none>"},
    };
    for (const Case& c : cases) {
        const Tregbytes rows = RegexMatchAll(W(c.pattern), c.subject, false);
        const std::string got = rows.empty() ? "<none>" : rows[0][1];
        EXPECT_EQ(got, c.want) << c.name;
    }
    // After an empty match the non-empty try at the same place takes whole characters too.
    for (const auto& row : RegexMatchAll(u"(x|.|)", std::string_view("\xD6\xD0"), true))
        EXPECT_TRUE(row[1].empty()) << row[1];
    // The cut pattern of a data item: the content ends where a whole A follows.
    const Tregpara rows = RegexMatchTags(u"<b><%content%>A</b>", "<b>" + trapA + "</b>" + "<b>zA</b>", true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0][1], trapA + "</b><b>z");
}

TEST(RegexEscapeAndPatterns, Table) {
    EXPECT_EQ(RegexEscape(u".?[]\\^{}|$()*+"), "\\.\\?\\[\\]\\\\\\^\\{\\}\\|\\$\\(\\)\\*\\+");
    EXPECT_EQ(RegexEscape(u"-/# \r\n"), "-/# \r\n");
    const QChar nulAndDigit[] = {QChar(u'a'), QChar(0), QChar(u'1')};
    EXPECT_EQ(RegexEscape(QStringView(nulAndDigit, 3)), "a\\x001");
    // The escaped NUL still matches exactly one NUL, not an octal escape with the digit.
    EXPECT_TRUE(RegexIsMatch(RegexEscape(QStringView(nulAndDigit, 3)), QStringView(nulAndDigit, 3)));

    EXPECT_EQ(TextToPattern(u""), "");
    EXPECT_EQ(TextToPattern(u"a.b\r\nc"), "a\\.b\\s+c");
    EXPECT_EQ(TextToPattern(u"a\f\v\n\rb\tc d"), "a\\s+b\tc d");
    // A literal text matches itself, whatever it holds, with any line-break run.
    const QString text = W("价格(元)：$5 [特价]\r\n*注*");
    EXPECT_TRUE(RegexIsMatch(TextToPattern(text), W("价格(元)：$5 [特价]\n\n*注*")));

    EXPECT_EQ(AnchorPattern(u"[\\s\\S]*?a"), "^[\\s\\S]*?a");
    EXPECT_EQ(AnchorPattern(u"a([\\s\\S]*?)"), "a([\\s\\S]*?)$");
    EXPECT_EQ(AnchorPattern(u"([\\s\\S]*?)a[\\s\\S]*?"), "^([\\s\\S]*?)a[\\s\\S]*?$");
    EXPECT_EQ(AnchorPattern(u"a(b)"), "a(b)");
}
