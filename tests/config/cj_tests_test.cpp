// Step tests of the collection-rule editor with the run-road routines replaced by small
// fakes: what the list steps print and in which colours, where each stops, the testurl
// stored for the tested rule alone, and a second test started during one.
#include "common/settings.h"
#include "config/cj_tests.h"
#include "config/test_windows.h"
#include "config/ui_helpers.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tags.h"
#include "text/tidy.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// One printed piece of the test output, together with the colour it was printed in as a BGR value.
struct Line {
    QString text;
    uint32_t bgr;
};

// Uses a test database holding two list rules, a print hook that records every output piece in
// order, and fake hooks in place of fetching, cutting and matching. The fakes are steered through
// the page, reachable and fetches members.
class CjStepTest : public ::testing::Test {
public:
    // SetUp is called again inside a test loop below, so each call adds two more rules and
    // installs fresh fakes over whatever a case changed.
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        SetTestPrint([this](const QString& t, uint32_t c) { out.push_back({t, c}); });
        ruleA = AddRule("A");
        ruleB = AddRule("B");
        CjTestHooks& h = TestHooks();
        // The fake list address is the first line of the rule's Urllist, converted from GBK.
        h.listUrl = [](const TRDataCj& r) { return GbkToWide(r.Urllist).section(QStringLiteral("\r\n"), 0, 0); };
        // The fake fetch counts its calls, hands back the page member as the page, and reports
        // success or failure according to reachable.
        h.fetchPage = [this](const TRDataCj&, const QString&, QString& p) {
            ++fetches;
            p = page;
            return reachable;
        };
        // Returns the text between the first <ul> and the first </ul>; the +4 skips the four
        // characters of "<ul>". The result is empty when either tag is missing, and the rule's own
        // area pattern is not used.
        h.cutRegion = [](const TRDataCj&, const QString& p) {
            const int a = p.indexOf(QStringLiteral("<ul>")), b = p.indexOf(QStringLiteral("</ul>"));
            return a < 0 || b < 0 ? QString() : p.mid(a + 4, b - a - 4);
        };
        h.listItems = [](const TRDataCj& r, const QString& listUrl, const QString& area, std::vector<CjTestItem>& items) {
            if (r.RLlisttitle.rfind("<a", 0) != 0) return false;
            static const QRegularExpression re(QStringLiteral("<a href=\"([^\"]*)\">([^<]*)</a>"));
            for (auto it = re.globalMatch(area); it.hasNext();) {
                const auto m = it.next();
                CjTestItem i;
                i.fileid = m.captured(1);
                i.title = m.captured(2);
                i.address = QUrl(listUrl).resolved(QUrl(i.fileid)).toString();
                items.push_back(i);
            }
            return !items.empty();
        };
        // Stand-ins of the data paging's cuts: the rule's first tag is the group.
        h.pagingArea = [](const TRDataCj& r, const QString& p) {
            // The area is the first capture of the rule's paging-area pattern, with <%content%> as
            // the group.
            return RegexFirstGroup(TagGroupPattern(GbkToWide(r.RLpage), u"<%content%>", false), p, true);
        };
        // Every capture of the paging-link pattern, with <%fileid%> as the group, is joined with
        // \r\n.
        h.pagingLinks = [](const TRDataCj& r, const QString& area) {
            return RegexJoinGroup(TagGroupPattern(GbkToWide(r.RLpageurl), u"<%fileid%>", false), area,
                                  QStringLiteral("\r\n"), true);
        };
    }
    // Puts back the default print hook and default fakes, and clears Running, so that a test which
    // ended mid-run does not leave a run marked as active for the next test.
    void TearDown() override {
        SetTestPrint(nullptr);
        TestHooks() = CjTestHooks();
        Running = false;
    }
    int AddRule(const char* name) {
        return mktest::AddListRule(db, name, QStringLiteral("http://h/list/index.html"),
                                   QStringLiteral("<a href=\"<%fileid%>\"><%title%></a>"), QString());
    }
    TRDataCj Load(int id) { return mktest::LoadRule(id); }
    // Writes one column of rule_c directly. The column name is pasted into the SQL, while the
    // value and id are bound; the rule is reloaded with Load afterwards, because a loaded TRDataCj
    // is not updated.
    void SetField(int id, const char* column, const QString& value) {
        AdHocQuery q;
        q.SetSql(QStringLiteral("update rule_c set %1=:v where id=:id").arg(QLatin1String(column)));
        q.Bind(QStringLiteral("v"), value);
        q.Bind(QStringLiteral("id"), id);
        ASSERT_TRUE(q.Exec()) << q.LastError().toStdString();
    }
    QString TestUrl(int id) { return mktest::StoredTestUrl(id); }
    // Index of the first printed piece equal to text, -1 when none.
    int Find(const QString& text) const {
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i].text == text) return int(i);
        return -1;
    }
    // Joins all printed pieces with '|' so that failure messages show the whole output.
    QString All() const {
        QString s;
        for (const Line& l : out) s += l.text + QLatin1Char('|');
        return s;
    }

    mktest::TestDb db;
    std::vector<Line> out;
    int ruleA = 0, ruleB = 0, fetches = 0;
    bool reachable = true;
    // The default page holds three links, one of which is root-relative, so the resolved addresses
    // differ in their directory.
    QString page = QStringLiteral(
        "<html><ul><a href=\"a1.html\">一</a><a href=\"/b2.html\">二</a><a href=\"c3.html\">三</a></ul></html>");
};

TEST_F(CjStepTest, ThreeMatchesNumberedFromZeroAndFirstAddressStoredForTheTestedRuleOnly) {
    TRDataCj r = Load(ruleA);
    RunListTest(r, 3);
    EXPECT_FALSE(Running);
    // Level 3 prints the analysis header, then the matches, and then nothing further.
    const int head = Find(QStringLiteral(">>列表分析结果："));
    ASSERT_GE(head, 0) << All().toStdString();
    EXPECT_EQ(out[size_t(head)].bgr, TestColour::Header);
    int last = head;
    // Each numbered match must come after the one before it. It must be printed in the header
    // colour, have a dash line just before it, and have a line in the label colour just after it.
    for (const char* n : {"0.", "1.", "2."}) {
        const int at = Find(QLatin1String(n));
        ASSERT_GT(at, last) << n;
        EXPECT_EQ(out[size_t(at)].bgr, TestColour::Header);
        EXPECT_EQ(out[size_t(at - 1)].text, TestDashLine());
        EXPECT_EQ(out[size_t(at + 1)].bgr, TestColour::Label);
        last = at;
    }
    // Only three links exist, so numbering stops at 2.
    EXPECT_EQ(Find(QStringLiteral("3.")), -1);
    EXPECT_EQ(out.back().text, TestEqLine());
    EXPECT_EQ(out.back().bgr, TestColour::Line);
    EXPECT_EQ(Find(QStringLiteral(">>文章网址合成：")), -1);  // level 3 stops before the addresses
    // The first match's resolved address becomes the tested rule's testurl, both in the database
    // and in the loaded copy. Rule B keeps its earlier address, and the page is fetched only once.
    EXPECT_EQ(TestUrl(ruleA), QStringLiteral("http://h/list/a1.html"));
    EXPECT_EQ(GbkToWide(r.testurl), QStringLiteral("http://h/list/a1.html"));
    EXPECT_EQ(TestUrl(ruleB), QStringLiteral("http://old/"));
    EXPECT_EQ(fetches, 1);
}

TEST_F(CjStepTest, ListStepsStopWhereTheirInputFails) {
    struct Case {
        const char* name;
        const char* column;
        QString value;
        int level;
        // When the field is set, it holds the text of the last output piece, which must also be
        // printed in the error colour.
        QString lastRed;   // empty: no error expected
        bool areaShown;
    };
    const Case cases[] = {
        {"item pattern without address tag", "RLlisttitle", QStringLiteral("<a><%title%></a>"), 3,
         QStringLiteral(">>错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"), true},
        {"same rule at the area level", "RLlisttitle", QStringLiteral("<a><%title%></a>"), 2, QString(), true},
        {"no list address", "Urllist", QString(), 4, QStringLiteral(">>错误：未取得有效的列表网址，请检查规则设置！"),
         false},
        {"area not found", "RLlist", QStringLiteral("<ol><%content%></ol>"), 4,
         QStringLiteral(">>错误：列表区域分析无结果，请检查列表区域规则！"), false},
        {"page not reached", "Urlfile", QString(), 4, QStringLiteral(">>错误：访问列表网址失败！"), false},
        {"empty page", "RLlist", QString(), 4, QStringLiteral(">>错误：未采集到列表网页！"), false},
        {"items not found", "RLlisttitle", QStringLiteral("<b href=\"<%fileid%>\"><%title%></b>"), 4,
         QStringLiteral(">>错误：列表分析无结果，请检查列表分析规则！"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        // The fake fetch fails only in the "page not reached" case.
        reachable = QLatin1String(c.name) != QLatin1String("page not reached");
        const QString fullPage = page;
        // The empty-page case fetches an empty text; the full page is put back at the end of the
        // loop.
        if (QLatin1String(c.name) == QLatin1String("empty page")) page.clear();
        const int id = AddRule(c.name);
        SetField(id, c.column, c.value);
        // The fake cut ignores RLlist, so the "area not found" case has to be made to fail by
        // replacing the cut itself.
        if (QLatin1String(c.column) == QLatin1String("RLlist") && c.value.contains(QLatin1String("<ol>")))
            TestHooks().cutRegion = [](const TRDataCj&, const QString&) { return QString(); };
        TRDataCj r = Load(id);
        RunListTest(r, c.level);
        EXPECT_EQ(Find(QStringLiteral(">>列表区域（<%content%>）：")) >= 0, c.areaShown) << All().toStdString();
        if (c.lastRed.isEmpty()) {
            for (const Line& l : out) EXPECT_NE(l.bgr, TestColour::Error) << l.text.toStdString();
        } else {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back().text, c.lastRed);
            EXPECT_EQ(out.back().bgr, TestColour::Error);
        }
        // No failing case may store a testurl.
        EXPECT_EQ(TestUrl(id), QStringLiteral("http://old/"));
        page = fullPage;
        // Calling SetUp again undoes the cut replaced above and makes the fixture's state fresh
        // for the next case.
        SetUp();  // fresh hooks for the next case
    }
}

TEST_F(CjStepTest, ArticleAddressesAndMissingAreaPattern) {
    // RLlist is emptied, so the list is analysed without an area rule; this produces a warning,
    // not an error.
    SetField(ruleA, "Urlfile", QStringLiteral("<%fileid%>?p=1"));
    SetField(ruleA, "RLlist", QString());
    TRDataCj r = Load(ruleA);
    RunListTest(r, 4);
    const int warn = Find(QStringLiteral(">>警告：未设置列表区域规则！"));
    ASSERT_GE(warn, 0);
    EXPECT_EQ(out[size_t(warn)].bgr, TestColour::Warning);
    const int head = Find(QStringLiteral(">>文章网址合成："));
    ASSERT_GE(head, 0) << All().toStdString();
    // The composed addresses are printed as one piece, each followed by \r\n.
    EXPECT_EQ(out[size_t(head + 1)].text, QStringLiteral("http://h/list/a1.html\r\nhttp://h/b2.html\r\nhttp://h/list/c3.html\r\n"));

    out.clear();
    // With no composition template, the run ends on a warning in the warning colour.
    SetField(ruleA, "Urlfile", QString());
    r = Load(ruleA);
    RunListTest(r, 4);
    EXPECT_EQ(out.back().text, QStringLiteral(">>警告：无有效文章网址合成规则"));
    EXPECT_EQ(out.back().bgr, TestColour::Warning);
}

TEST_F(CjStepTest, OnlyNetworkAddressesAreStoredOrPrefilled) {
    struct Case {
        QString url;
        bool stored;
    };
    // Only http, https (in any letter case) and ftp addresses count. The file scheme, a bare path
    // and a javascript address are refused by both the store and the pre-fill.
    const Case cases[] = {{QStringLiteral("http://x/1"), true},    {QStringLiteral("HTTPS://x/1"), true},
                          {QStringLiteral("ftp://x/1"), true},     {QStringLiteral("file:///etc/passwd"), false},
                          {QStringLiteral("/etc/passwd"), false},  {QStringLiteral("javascript:alert(1)"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // testurl is reset before each case, so a refused store can be checked by finding the old
        // value still in place.
        SetField(ruleA, "testurl", QStringLiteral("http://old/"));
        EXPECT_EQ(StoreTestUrl(ruleA, c.url), c.stored);
        EXPECT_EQ(TestUrl(ruleA), c.stored ? c.url : QStringLiteral("http://old/"));
        TRDataCj r;
        r.testurl = WideToGbk(c.url);
        EXPECT_EQ(PrefillTestUrl(r), c.stored ? c.url : QString());
    }
    // A page whose first item is a local address leaves testurl alone.
    page = QStringLiteral("<ul><a href=\"file:///etc/passwd\">x</a></ul>");
    TRDataCj r = Load(ruleB);
    RunListTest(r, 3);
    EXPECT_EQ(TestUrl(ruleB), QStringLiteral("http://old/"));
}

TEST_F(CjStepTest, SecondTestDuringOneDoesNothingAndStopEndsIt) {
    TRDataCj inner = Load(ruleB);
    // The fake fetch starts a second test while the first one is inside its fetch, then sets
    // StopRequest the way closing the information window would.
    TestHooks().fetchPage = [&](const TRDataCj&, const QString&, QString& p) {
        ++fetches;
        p = page;
        if (fetches == 1) RunListTest(inner, 3);  // started while the first runs
        StopRequest = true;                       // the information window was closed
        return true;
    };
    TRDataCj r = Load(ruleA);
    RunListTest(r, 3);
    // The inner test returns without fetching. The outer test stops after the fetch, before the
    // page source is printed and before any testurl is stored, and it clears Running.
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(Find(QStringLiteral("列表网页源文件：")), -1);
    EXPECT_EQ(TestUrl(ruleA), QStringLiteral("http://old/"));
    EXPECT_FALSE(Running);
    // A later test runs again.
    TestHooks().fetchPage = [this](const TRDataCj&, const QString&, QString& p) {
        p = page;
        return true;
    };
    out.clear();
    RunListTest(r, 3);
    EXPECT_GE(Find(QStringLiteral("2.")), 0);
}

TEST_F(CjStepTest, SequencePreviewFromTheSplitAddress) {
    struct Case {
        const char* name;
        const char* split;
        const char* start;
        const char* end;
        int step;
        const char* templ;
        QString input;
        // When a message box is expected, its text is given in this field and is compared with
        // what inform received.
        QString message;   // a message box instead of output
        QString part;      // printed split result
        QString preview;   // printed preview ("" = no preview)
    };
    const QString addr = QStringLiteral("http://h/news/list_7.html");
    const Case cases[] = {
        {"start 1 end 5 step 2, end included", "http://h/news/list_<%fileid%>.html", "1", "5", 2,
         "p<%fileid%>/page_<%step%>.html", addr, QString(), QStringLiteral("7"),
         QStringLiteral("p7/page_1.html\r\np7/page_3.html\r\np7/page_5.html\r\n")},
        {"template without the part", "<%var%>list_<%fileid%>.html", "1", "5", 2, "page_<%step%>.html", addr,
         QString(), QStringLiteral("7"), QString()},
        {"part composed in", "<%var%>/list_<%fileid%>.html", "2", "3", 1, "l<%fileid%>_<%step%>", addr, QString(),
         QStringLiteral("7"), QStringLiteral("l7_2\r\nl7_3\r\n")},
        {"split finds nothing", "http://x/<%fileid%>.htm", "1", "5", 1, "p<%fileid%>", addr, QString(),
         QStringLiteral("无数据"), QString()},
        {"start not a number", "<%var%>list_<%fileid%>.html", "a", "5", 1, "p<%fileid%>", addr,
         QStringLiteral("分页增量起始编号必须为数字"), QStringLiteral("7"), QString()},
        {"end missing", "<%var%>list_<%fileid%>.html", "1", "", 1, "p<%fileid%>", addr,
         QStringLiteral("未填写分页增量结束编号"), QStringLiteral("7"), QString()},
        {"no split pattern", "", "1", "5", 1, "p<%fileid%>", addr, QStringLiteral("未填写网址分解规则"), QString(),
         QString()},
        {"nothing typed", "<%var%>list_<%fileid%>.html", "1", "5", 1, "p<%fileid%>", QStringLiteral("  "),
         QStringLiteral("没有输入用于测试的网址"), QString(), QString()},
    };
    QStringList messages;
    // Message boxes are captured as text instead of being shown.
    Prompts().inform = [&](const QString& t) { messages << t; };
    int askedMode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        messages.clear();
        // The fake input window hands back the case's text and records the mode it was asked in.
        // Every case that prints a split must have asked in mode 2.
        SetTestAsk([&](const QString&, int mode, QString& input, QString&) {
            askedMode = mode;
            input = c.input;
            return true;
        });
        TRDataCj r = Load(ruleA);
        // These fields are set on the loaded copy only, so the stored rule, including its testurl,
        // stays as it was.
        r.spfrompage = "采集页1";
        r.subpageRL2 = c.split;
        r.subpagestart = c.start;
        r.subpageend = c.end;
        r.subpagestep = c.step;
        r.subpageurl2 = c.templ;
        RunSplitTest(r, true);
        EXPECT_FALSE(Running);
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        const int split = Find(QStringLiteral(">>网址分解分页地址（<%fileid%>）："));
        if (c.part.isEmpty()) {
            EXPECT_EQ(split, -1);
        } else {
            ASSERT_GE(split, 0) << All().toStdString();
            EXPECT_EQ(askedMode, 2);
            EXPECT_EQ(out[size_t(split + 1)].text, c.part);
        }
        const int head = Find(QStringLiteral(">>分页网址合成结果部分预览："));
        if (c.preview.isEmpty()) {
            EXPECT_EQ(head, -1);
        } else {
            ASSERT_GE(head, 0) << All().toStdString();
            EXPECT_EQ(out[size_t(head + 1)].text, c.preview);
        }
    }
    EXPECT_EQ(TestUrl(ruleA), QStringLiteral("http://old/"));
    SetTestAsk(nullptr);
    Prompts().inform = nullptr;
}

TEST_F(CjStepTest, TidyTestGivesWhatTheRunsTidyStepGives) {
    QStringList messages;
    Prompts().inform = [&](const QString& t) { messages << t; };
    const QString input = QStringLiteral("<p>Hello  World</p>\r\n<p>二</p>");
    // The tidy test must ask for its input in mode 0.
    SetTestAsk([&](const QString&, int mode, QString& in, QString&) {
        EXPECT_EQ(mode, 0);
        in = input;
        return true;
    });
    const std::vector<std::pair<QString, QString>> pairs{
        {QStringLiteral("<p><%itemdata%></p>"), QStringLiteral("[<%itemdata%>]")},
        {QStringLiteral("hello<%blank%>"), QStringLiteral("Hi ")}};
    TRDataCj r = Load(ruleA);
    RunTidyTest(r, QStringLiteral("组1"), pairs);
    EXPECT_TRUE(messages.isEmpty());
    const int head = Find(QStringLiteral(">>“组1”整理结果："));
    ASSERT_GE(head, 0) << All().toStdString();
    // The stored form of the two pairs is built by hand so the test output can be compared with
    // the run's own tidy step, ApplyTidyGroup, on the same input.
    const QString stored =
        QStringLiteral("<@组1@><%~%><p><%itemdata%></p><%=%>[<%itemdata%>]<%~%>hello<%blank%><%=%>Hi <@/组1@>");
    EXPECT_EQ(out[size_t(head + 1)].text, ApplyTidyGroup(stored, input, QStringLiteral("组1")));
    // The first pair puts each paragraph in brackets. hello<%blank%> also matches Hello with its
    // two spaces, and the replacement's trailing space is dropped, which gives HiWorld.
    EXPECT_EQ(out[size_t(head + 1)].text, QStringLiteral("[HiWorld]\r\n[二]"));  // cells trimmed under istrimrule

    // A pair without a find text is refused before anything is asked.
    out.clear();
    int bad = -1;
    // The empty find text is in the second pair. bad receives the 0-based index 1, the message
    // names 第2条, and nothing is printed.
    RunTidyTest(r, QStringLiteral("组1"), {{QStringLiteral("a"), QStringLiteral("b")}, {QString(), QStringLiteral("c")}},
                &bad);
    EXPECT_EQ(messages, QStringList{QStringLiteral("规则不能为空，请修改第2条替换规则")});
    EXPECT_EQ(bad, 1);
    EXPECT_TRUE(out.empty());
    SetTestAsk(nullptr);
    Prompts().inform = nullptr;
}

// The test input window pre-fills the rule's testurl only for a network address, in the
// address bar (mode 1) or the content box (mode 2); cancelling ends the test.
TEST_F(CjStepTest, InputWindowPrefillsOnlyNetworkAddresses) {
    struct Case {
        const char* testurl;
        int mode;
        QString bar, content;
        bool barShown;
    };
    const Case cases[] = {
        {"http://h/a1.html", 1, QStringLiteral("http://h/a1.html"), QString(), true},
        {"file:///etc/passwd", 1, QString(), QString(), true},
        {"http://h/a1.html", 2, QString(), QStringLiteral("http://h/a1.html"), false},
        {"/etc/passwd", 2, QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.testurl) + " mode " + std::to_string(c.mode));
        TRDataCj r = Load(ruleA);
        r.testurl = c.testurl;
        QString bar, content;
        bool barShown = false, seen = false;
        // A zero-delay timer fires inside the input window's modal loop. It reads the visible
        // window's fields and then rejects the window, so AskTestInput returns false.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* in = qobject_cast<Tfrm_TestIn*>(w); in && in->isVisible()) {
                    seen = true;
                    bar = in->mlink->text();
                    content = in->Mcontent->toPlainText();
                    // The check is made relative to the window, so it shows whether the address
                    // panel is laid out as part of it.
                    barShown = in->fp_url->isVisibleTo(in);
                    in->reject();
                }
        });
        EXPECT_FALSE(AskTestInput(r, QStringLiteral("请输入"), c.mode));
        EXPECT_TRUE(seen);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(barShown, c.barShown);
    }
}

TEST_F(CjStepTest, PagingByLinksAreaLinksAndAddresses) {
    QStringList messages;
    Prompts().inform = [&](const QString& t) { messages << t; };
    // Paging asks for the page in mode 1, and the fake answers with a paging area whose links use
    // single quotes.
    SetTestAsk([](const QString&, int mode, QString& in, QString&) {
        EXPECT_EQ(mode, 1);
        in = QStringLiteral("<div class=pages><a href='p2.html'>2</a><a href='p3.html'>3</a></div>");
        return true;
    });
    TRDataCj r = Load(ruleA);
    r.spfrompage = "采集页1";
    r.RLpage = "<div class=pages><%content%></div>";
    r.RLpageurl = "<a href='<%fileid%>'>";
    r.URLpage = "http://h/<%fileid%>";
    RunPagingTest(r, 3);
    const int area = Find(QStringLiteral(">>分页区域（<%content%>）："));
    const int links = Find(QStringLiteral(">>分页地址（<%fileid%>）："));
    const int urls = Find(QStringLiteral(">>分页网址合成结果："));
    // The area, the links and the composed addresses must be printed in that order.
    ASSERT_TRUE(area >= 0 && links > area && urls > links) << All().toStdString();
    EXPECT_EQ(out[size_t(links + 1)].text, QStringLiteral("p2.html\r\np3.html"));
    // Each link is put into the template in place of <%fileid%>.
    EXPECT_EQ(out[size_t(urls + 1)].text, QStringLiteral("http://h/p2.html\r\nhttp://h/p3.html"));

    // Links not found: "无数据" and no composition.
    out.clear();
    r.RLpageurl = "<b href='<%fileid%>'>";
    RunPagingTest(r, 3);
    const int none = Find(QStringLiteral(">>分页地址（<%fileid%>）："));
    ASSERT_GE(none, 0);
    EXPECT_EQ(out[size_t(none + 1)].text, QStringLiteral("无数据"));
    EXPECT_EQ(Find(QStringLiteral(">>分页网址合成结果：")), -1);

    // A template without the address tag: the red error after the links.
    out.clear();
    r.RLpageurl = "<a href='<%fileid%>'>";
    r.URLpage = "http://h/x.html";
    RunPagingTest(r, 3);
    // A template without <%fileid%> ends the output with the error line after the links, printed
    // in the error colour, and no message box is shown.
    EXPECT_EQ(out.back().text, QStringLiteral(">>错误：分页网址合成规则无分页地址标记，规则无效"));
    EXPECT_EQ(out.back().bgr, TestColour::Error);
    EXPECT_TRUE(messages.isEmpty());
    SetTestAsk(nullptr);
    Prompts().inform = nullptr;
}

}  // namespace
