// The collection-rule editor's step tests with the run road's own routines (as the
// program hands them over), on pages served by the fixture HTTP server: list steps on
// GBK and UTF-8 pages, the Trojan re-fetch, a stalled request ended by closing the
// information window, and list addresses, page text, data-item, next-level and paging
// results equal to the run's.
#include "mk/cj_test_hooks.h"
#include "common/settings.h"
#include "config/cj_pages.h"
#include "config/cj_tests.h"
#include "config/test_windows.h"
#include "fixtures/http_server.h"
#include "fixtures/log_recorder.h"
#include "fixtures/rule_rows.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_db.h"
#include "runner/article_step.h"
#include "runner/data_items.h"
#include "runner/list_step.h"
#include "runner/page_fetch.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "text/codec.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace mk;

namespace {

struct Line {
    QString text;
    uint32_t bgr;
};

const char* kListPage =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\"></head><body>"
    "<p>导航</p><ul>"
    "<li><a href=\"a/1.html\">第一篇</a></li>"
    "<li><a href=\"/b/2.html\">第二篇</a></li>"
    "<li><a href=\"http://other.example/c/3.html\">第三篇</a></li>"
    "</ul></body></html>";

// Fixture shared by all the tests below. Each test starts with two list rules on one server: ruleA
// reads a GBK page and ruleB a UTF-8 page. Printed output is collected in out, and the test input
// window is replaced by Answer. TearDown puts back every global that SetUp or a test changes.
class CjStepRoad : public ::testing::Test {
public:
    // The database is checked first, so a broken fixture stops the test before any hook is
    // installed. TryCount is set to 1 so a failed fetch is not tried again; only the retry case
    // near the end raises it. The same list page is served twice, as GBK bytes declaring gb2312
    // and as UTF-8 declaring utf-8, so the two rules exercise both decodings.
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        InstallCjTestHooks();
        SetTestPrint([this](const QString& t, uint32_t c) { out.push_back({t, c}); });
        savedTrojan = Settings.Trojancode;
        savedTries = TryCount;
        savedTimeout = Settings.readtimeout;
        TryCount = 1;
        const QString gbk = QString::fromUtf8(kListPage).arg(QStringLiteral("gb2312"));
        const QString utf8 = QString::fromUtf8(kListPage).arg(QStringLiteral("utf-8"));
        server.route("/gbk/list.html").header("Content-Type", "text/html").body(WideToGbk(gbk));
        server.route("/utf8/list.html").header("Content-Type", "text/html").body(utf8.toStdString());
        ruleA = AddRule("A", server.url("/gbk/list.html"));
        ruleB = AddRule("B", server.url("/utf8/list.html"));
    }
    // Clearing the print and ask hooks makes later code see the real windows again. Running and
    // StopRequest are reset so the next test starts with no run in progress and no stop pending.
    void TearDown() override {
        SetTestPrint(nullptr);
        SetTestAsk(nullptr);
        TestHooks() = CjTestHooks();
        Settings.Trojancode = savedTrojan;
        Settings.readtimeout = savedTimeout;
        TryCount = savedTries;
        Running = false;
        StopRequest = false;
    }
    // Adds a list rule for listUrl whose item pattern takes <%fileid%> and <%title%> from each
    // list entry. Returns the new rule's id, which Load and TestUrl use.
    int AddRule(const char* name, const std::string& listUrl) {
        return mktest::AddListRule(db, name, QString::fromStdString(listUrl),
                                   QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>"),
                                   QStringLiteral("<%fileid%>"));
    }
    TRDataCj Load(int id) { return mktest::LoadRule(id); }
    QString TestUrl(int id) { return mktest::StoredTestUrl(id); }
    // Index of the first printed piece exactly equal to text, or -1. Because the match is exact,
    // looking for "3." does not hit a piece that only contains it.
    int Find(const QString& text) const {
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i].text == text) return int(i);
        return -1;
    }
    // The piece printed right after the first piece equal to header.
    QString After(const QString& header) const {
        const int at = Find(header);
        return at < 0 || size_t(at) + 1 >= out.size() ? QStringLiteral("<none>") : out[size_t(at) + 1].text;
    }
    // Every printed piece joined with '|'. Used only to make failure messages readable.
    QString All() const {
        QString s;
        for (const Line& l : out) s += l.text + QLatin1Char('|');
        return s;
    }
    // The test input window answered with this text (and address bar).
    void Answer(const QString& text, const QString& pageUrl = {}) {
        // Each call replaces the previous hook. The caption and mode of every question are
        // recorded, then the window is answered with OK (true) and the given text and address.
        SetTestAsk([this, text, pageUrl](const QString& caption, int mode, QString& input, QString& url) {
            asked << caption;
            askedModes << mode;
            input = text;
            url = pageUrl;
            return true;
        });
    }

    // Fields set up and read by the tests. out keeps the printed pieces in order and is cleared by
    // the tests that loop over cases.
    mktest::TestDb db;
    mktest::HttpServer server;
    std::vector<Line> out;
    QStringList asked;
    QList<int> askedModes;
    int ruleA = 0, ruleB = 0;
    // Values the tests change, restored in TearDown.
    QString savedTrojan;
    int savedTries = 0, savedTimeout = 0;
};

// The same list test runs on both encodings. Pieces "0." to "2." and no "3." mean exactly the
// three links of kListPage are listed.
TEST_F(CjStepRoad, ListStepsOnGbkAndUtf8Pages) {
    for (int id : {ruleA, ruleB}) {
        SCOPED_TRACE(id == ruleA ? "GBK page" : "UTF-8 page");
        out.clear();
        TRDataCj r = Load(id);
        RunListTest(r, 4);
        EXPECT_GE(Find(QStringLiteral("第一篇")), 0) << All().toStdString();
        EXPECT_GE(Find(QStringLiteral("第三篇")), 0);
        for (const char* n : {"0.", "1.", "2."}) EXPECT_GE(Find(QString::fromLatin1(n)), 0) << n;
        EXPECT_EQ(Find(QStringLiteral("3.")), -1);
        // Example for ruleA: folder is base+"/gbk", so "a/1.html" becomes base/gbk/a/1.html.
        // "/b/2.html" becomes base/b/2.html, and the absolute address stays as it is.
        const QString base = QString::fromStdString(server.base());
        const QString folder = base + (id == ruleA ? "/gbk" : "/utf8");
        EXPECT_EQ(After(QStringLiteral(">>文章网址合成：")),
                  folder + "/a/1.html\r\n" + base + "/b/2.html\r\nhttp://other.example/c/3.html\r\n")
            << "addresses completed against the list address";
        EXPECT_EQ(TestUrl(id), folder + "/a/1.html");
        if (id == ruleA) EXPECT_EQ(TestUrl(ruleB), QStringLiteral("http://old/"));
        EXPECT_FALSE(Running);
    }
}

// The code is "EvilScript" while the pages contain evilscript and EVILSCRIPT, so the check ignores
// case. The once route carries the script on its first request only: two requests, and the clean
// page is printed. The always route is requested six times in one list test, the page is printed
// as fetched with the script, and the list is still analysed ("2." printed).
TEST_F(CjStepRoad, TrojanPagesAreFetchedAgain) {
    Settings.Trojancode = QStringLiteral("EvilScript");
    const std::string clean = WideToGbk(QString::fromUtf8(kListPage).arg(QStringLiteral("gbk")));
    std::atomic<int> once{0}, always{0};
    server.route("/trojan/once.html").handler([&](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
        reply.body(++once == 1 ? "<script>evilscript()</script>" + clean : clean);
    });
    server.route("/trojan/always.html").handler([&](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
        ++always;
        reply.body("<script>EVILSCRIPT()</script>" + clean);
    });
    const int onceRule = AddRule("once", server.url("/trojan/once.html"));
    TRDataCj r = Load(onceRule);
    RunListTest(r, 3);
    EXPECT_EQ(once.load(), 2);
    EXPECT_FALSE(After(QStringLiteral("列表网页源文件：")).contains(QStringLiteral("evilscript")));
    EXPECT_GE(Find(QStringLiteral("2.")), 0);

    out.clear();
    const int alwaysRule = AddRule("always", server.url("/trojan/always.html"));
    TRDataCj a = Load(alwaysRule);
    RunListTest(a, 3);
    EXPECT_EQ(always.load(), 6);
    EXPECT_TRUE(After(QStringLiteral("列表网页源文件：")).contains(QStringLiteral("EVILSCRIPT")))
        << "printed as fetched";
    EXPECT_GE(Find(QStringLiteral("2.")), 0);
}

// Closing the information window while the list page hangs ends the test at once; the
// rule keeps its testurl.
TEST_F(CjStepRoad, StalledRequestEndsWhenTheInformationWindowCloses) {
    // With no print hook the output goes to the real information window, which the poll below
    // closes. The timeout is raised to 60, so the stalled request is not ended by its own timeout
    // within the 20-second bound checked below.
    SetTestPrint(nullptr);  // the real window
    Settings.readtimeout = 60;
    // The server sends the headers and part of the body, then holds the connection open.
    server.route("/stall/list.html").body("<html>").stallAfterHeaders();
    const int id = AddRule("stall", server.url("/stall/list.html"));
    QString shown;
    QTimer poll;
    poll.setInterval(20);
    // Every 20 ms the poll waits until both the information window exists and the server has seen
    // the request. It then keeps the window's text, closes the window and stops polling. The kept
    // text must already show the list address.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TFrm_info* info = InfoWindow();
        if (!info || server.requestCount() == 0) return;
        shown = info->minfo->toPlainText();
        info->close();
        poll.stop();
    });
    poll.start();
    QElapsedTimer clock;
    clock.start();
    TRDataCj r = Load(id);
    RunListTest(r, 3);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(shown.contains(QStringLiteral(">>列表网址："))) << shown.toStdString();
    EXPECT_TRUE(!InfoWindow() || !InfoWindow()->isVisible());
    EXPECT_FALSE(Running);
    // The test ended before listing anything, so the rule's test address is not replaced.
    EXPECT_EQ(TestUrl(id), QStringLiteral("http://old/"));
}

// The information window after a list test, rendered for anyone to look at.
TEST_F(CjStepRoad, InformationWindowAfterAListTestRenders) {
    // Output goes to the real information window. The resize is followed by processEvents so the
    // new layout is applied before grab(). The picture is saved under
    // MK_PROGRAM_DIR/../screenshots, and mkpath creates that folder when it is missing.
    SetTestPrint(nullptr);
    TRDataCj r = Load(ruleA);
    RunListTest(r, 4);
    TFrm_info* info = InfoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->minfo->toPlainText().contains(QStringLiteral("第三篇")));
    info->resize(760, 520);
    QApplication::processEvents();
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    const QPixmap pm = info->grab();
    ASSERT_FALSE(pm.isNull());
    EXPECT_TRUE(pm.save(dir + QStringLiteral("/cj_list_test_info.png")));
    info->close();
}

// Each case gives a pattern, options and the page typed into the input window. An empty analysis
// means the test must stop after one warning without asking. "#-0-#" joins the matches when global
// is set. Without trim it stands on its own line between untrimmed values. With trim, ideographic
// spaces go and a match left empty is dropped.
TEST_F(CjStepRoad, DataItemTestPrintsWhatItsOptionsGive) {
    struct Case {
        const char* name;
        const char* pattern;
        bool global, trim;
        const char* source;
        const char* analysis;  // "" when the test stops before it
    } cases[] = {
        {"fixed value", "2", false, false, "<b>x</b>", ""},
        {"first match", "<b><%content%></b>", false, false, "<b> a </b><b> b </b>", " a "},
        {"every match trimmed", "<b><%content%></b>", true, true, "<b> a </b><b> b </b>", "a#-0-#b"},
        {"separator on its own line", "<b><%content%></b>", true, false, "<b> a </b><b> b </b>", " a \r\n#-0-#\r\n b "},
        {"ideographic spaces trimmed", "<b><%content%></b>", true, true, "<b>　a　</b><b>\r\n</b><b>b</b>", "a#-0-#b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        asked.clear();
        Answer(QString::fromUtf8(c.source));
        CjItemOptions o;
        o.global = c.global;
        o.trim = c.trim;
        TRDataCj r = Load(ruleA);
        RunDataItemTest(r, QStringLiteral(" 作者 "), QString::fromUtf8(c.pattern), o);
        if (!*c.analysis) {
            ASSERT_EQ(out.size(), 1u) << All().toStdString();
            EXPECT_EQ(out[0].bgr, TestColour::Warning);
            EXPECT_TRUE(asked.isEmpty());
            continue;
        }
        // The name is passed as " 作者 " but the caption shows “作者”, so the name is trimmed before
        // use.
        EXPECT_EQ(asked, QStringList{QStringLiteral("请在内容栏输入“作者”数据项所在网页的源代码")});
        EXPECT_EQ(After(QStringLiteral(">>“作者”数据项分析结果：")), QString::fromUtf8(c.analysis)) << All().toStdString();
        // No tidy group is chosen in these cases, so the tidy step reports "未关联整理组".
        EXPECT_EQ(After(QStringLiteral(">>“作者”数据项整理结果：")), QStringLiteral("未关联整理组"));
    }
}

// Cut, decoded, tidied, decoded and trimmed: the test ends with the value the run's data
// item step gives for the same page.
TEST_F(CjStepRoad, DataItemTestEndsWithTheRunsValue) {
    // A tidy group 整理一 with two pairs, 元→圆 and <%crlf%>→space, is built into the two column texts
    // and stored in ruleA.
    QString names, items;
    QStringList groups{QStringLiteral("整理一")};
    const std::vector<TidyPair> pairs{{QStringLiteral("元"), QStringLiteral("圆")},
                                      {QStringLiteral("<%crlf%>"), QStringLiteral(" ")}};
    ASSERT_TRUE(SaveTidyGroupBlocks(names, items, groups, 0, QStringLiteral("整理一"), pairs).saved);
    AdHocQuery q;
    q.SetSql(QStringLiteral("update rule_c set zhengliname=:n, zhengliitem=:i where id=:id"));
    q.Bind(QStringLiteral("n"), names);
    q.Bind(QStringLiteral("i"), items);
    q.Bind(QStringLiteral("id"), ruleA);
    ASSERT_TRUE(q.Exec());

    const QString pattern = QStringLiteral("<b><%content%></b>\r\n");
    // The third match is blank and is dropped by trim. "&amp;#20108;" becomes "&#20108;" on the
    // first decode and 二 on the second, which is why the expected value holds 二 next to "20圆".
    const QString page = QStringLiteral("<b> 10元\n&#20013; </b><i>x</i><b> &amp;#20108;20元 </b><b> </b>");
    CjItemOptions o;
    o.global = o.trim = o.decode = true;
    o.tidyGroup = QStringLiteral("整理一");
    Answer(page);
    TRDataCj r = Load(ruleA);
    RunDataItemTest(r, QStringLiteral("作者"), pattern, o);
    const QString shown = After(QStringLiteral(">>“作者”数据项整理结果解码："));

    // The run's side of the comparison: item names and values are GBK-encoded as the run keeps
    // them. PageLevel 1 makes the item read PageTexts[1], the page typed into the test.
    // AnalyseDataItems is expected to return 0.
    TRDataFile a;
    a.Cj = Load(ruleA);
    a.title = QStringLiteral("标题一");
    a.PageTexts = {QString(), page};
    a.PageUrls = {"http://h/list.html", "http://h/a/1.html"};
    TRParaItem title, item;
    title.name = WideToGbk(QStringLiteral("标题"));
    title.Used = true;
    item.name = WideToGbk(QStringLiteral("作者"));
    item.rule = WideToGbk(pattern.trimmed());  // as the rule loader gives it
    item.PageLevel = 1;
    item.Used = item.itemglobal = item.itemtrim = item.itemdecode = true;
    item.itemglz = WideToGbk(o.tidyGroup);
    a.Items = {title, item};
    ASSERT_EQ(AnalyseDataItems(a), 0);
    EXPECT_EQ(shown, GbkToWide(a.Items[1].value)) << All().toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("10圆中#-0-#二20圆"))) << shown.toStdString();
}

// The next-level address the test composes is the one the run goes on to fetch.
TEST_F(CjStepRoad, NextLevelTestComposesTheAddressTheRunFetches) {
    // Two levels are saved: 首页 with the next-level rule and the template "<%fileid%>?part=2", and
    // 内页 with neither. The column texts are then stored in a new rule.
    CjPageColumns cols;
    QStringList levels{QStringLiteral("首页"), QStringLiteral("内页")};
    const QString rule = QStringLiteral("<a class=\"next\" href=\"<%fileid%>\">\r\n");
    const QString templ = QStringLiteral("<%fileid%>?part=2");
    ASSERT_TRUE(SavePageBlocks(cols, levels, 0, levels[0], {}, rule, templ).saved);
    ASSERT_TRUE(SavePageBlocks(cols, levels, 1, levels[1], {}, QString(), QString()).saved);
    const std::string first = "<html><a class=\"next\" href=\"p/2.html\">下一页</a></html>";
    server.route("/dir/1.html").body(first);
    server.route("/dir/p/2.html?part=2").body("<html>内页</html>");
    // The rule's list address is never served. This test starts from the article address and never
    // fetches the list.
    const int id = AddRule("levels", server.url("/dir/list.html"));
    AdHocQuery q;
    q.SetSql(QStringLiteral("update rule_c set pagesname=:n, pagesitem=:i, pagesrule=:r, pagesurl=:u where id=:id"));
    q.Bind(QStringLiteral("n"), cols.pagesname);
    q.Bind(QStringLiteral("i"), cols.pagesitem);
    q.Bind(QStringLiteral("r"), cols.pagesrule);
    q.Bind(QStringLiteral("u"), cols.pagesurl);
    q.Bind(QStringLiteral("id"), id);
    ASSERT_TRUE(q.Exec());

    // The page is answered together with its address. The ask is expected in mode 3, and
    // "p/2.html" resolved against /dir/1.html plus "?part=2" gives /dir/p/2.html?part=2.
    const QString pageUrl = QString::fromStdString(server.url("/dir/1.html"));
    Answer(QString::fromStdString(first), pageUrl);
    TRDataCj r = Load(id);
    RunNextLevelTest(r, QStringLiteral("首页"), rule, templ, true);
    EXPECT_EQ(askedModes, QList<int>{3});
    EXPECT_EQ(After(QStringLiteral("fileid：")), QStringLiteral("p/2.html\r\n"));
    const QString composed = After(QStringLiteral(">>“首页”的下级页面网址合成结果："));
    EXPECT_EQ(composed, QString::fromStdString(server.url("/dir/p/2.html?part=2"))) << All().toStdString();

    // The run starting from the same article fetches two pages. The second request must be the
    // address the test composed.
    TRDataFile a;
    a.Cj = Load(id);
    a.link = pageUrl;
    server.clearRequests();
    ASSERT_TRUE(FetchArticlePages(a));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(QString::fromStdString(server.base() + requests[1].target), composed);
}

// Each case is checked by its first printed piece and colour. A pattern without <%fileid%> is an
// error. So is composing with a template that lacks it. A page with no match opens with the plain
// header.
TEST_F(CjStepRoad, NextLevelTestStopsOnFaultyInput) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* templ;
        bool compose;
        const char* source;
        const char* expected;  // first printed piece
        uint32_t colour;
    } cases[] = {
        {"no address tag", "<a href=\"<%title%>\">", "", false, "x", ">>错误：“首页”的下级页面网址规则无页面地址标记，规则无效",
         TestColour::Error},
        {"template without tag", "<a href=\"<%fileid%>\">", "page.html", true, "x",
         ">>错误：“首页”的下级页面网址合成规则无页面地址标记，规则无效", TestColour::Error},
        {"nothing found", "<a href=\"<%fileid%>\">", "<%fileid%>", true, "<p>none</p>", ">>“首页”的下级页面网址分析结果",
         TestColour::Header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        Answer(QString::fromUtf8(c.source));
        TRDataCj r = Load(ruleA);
        RunNextLevelTest(r, QStringLiteral("首页"), QString::fromUtf8(c.pattern), QString::fromUtf8(c.templ), c.compose);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0].text, QString::fromUtf8(c.expected));
        EXPECT_EQ(out[0].bgr, c.colour);
    }
    // Nothing found: no data for the links and none for the address.
    EXPECT_EQ(After(QStringLiteral(">>“首页”的下级页面网址分析结果")), QStringLiteral("无数据"));
    EXPECT_EQ(After(QStringLiteral(">>“首页”的下级页面网址合成结果：")), QStringLiteral("无数据"));
}

// The list test takes the list address and its page as the list step does: the first
// line ends at a lone CR too, and a local file typed into the rule is read.
TEST_F(CjStepRoad, ListTestTakesTheListAddressAndPageAsTheRunDoes) {
    // The local list file is written as GBK. The inner braces close the QFile so its contents are
    // on disk before the test reads them.
    mktest::TempDir dir;
    const QString local = dir.file("list.html");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(WideToGbk(QString::fromUtf8(kListPage).arg(QStringLiteral("gbk"))).c_str());
    }
    const QString served = QString::fromStdString(server.url("/gbk/list.html"));
    // Each case stores a two-line Urllist. Only its first line is the list address, whether it
    // ends at a lone CR or at CRLF.
    struct Case {
        const char* name;
        QString urllist;
        QString address;
    } cases[] = {
        {"first line ended by a lone CR", served + "\rhttp://second.example/", served},
        {"local file typed into the rule", local + "\r\nhttp://second.example/", local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        AdHocQuery q;
        q.SetSql(QStringLiteral("update rule_c set Urllist=:u where id=:id"));
        q.Bind(QStringLiteral("u"), c.urllist);
        q.Bind(QStringLiteral("id"), ruleA);
        ASSERT_TRUE(q.Exec());
        TRDataCj r = Load(ruleA);
        RunListTest(r, 2);
        EXPECT_EQ(After(QStringLiteral(">>列表网址：")), c.address) << All().toStdString();
        const QString shown = After(QStringLiteral("列表网页源文件："));

        // The run's own routines take the address and fetch the page. Running is cleared by hand
        // because only this part of a run was started. The test printed the page with "\r\n"
        // appended.
        TRDataFile f;
        f.Cj = Load(ruleA);
        BeginRun();
        TakeListUrl(f);
        EXPECT_EQ(GbkToWide(f.listlink), c.address);
        const QString page = FetchListPage(f);
        Running = false;
        EXPECT_TRUE(page.contains(QStringLiteral("第三篇")));
        EXPECT_EQ(shown, page + QStringLiteral("\r\n"));
    }
}

// A page fetched in the test input window reads as the run reads the same page.
TEST_F(CjStepRoad, TestWindowReadsAPageAsTheRunDoes) {
    // "图" in GBK (cd bc) is also valid UTF-8; the last character of the other page is not in GBK.
    server.route("/dec/gb2312.html")
        .body(WideToGbk(QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><p>图</p>")));
    // A UTF-8 page with no charset declared. A '?' in what is read would show a character lost in
    // decoding.
    server.route("/dec/utf8.html").body("<p>\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80</p>");
    for (const char* path : {"/dec/gb2312.html", "/dec/utf8.html"}) {
        SCOPED_TRACE(path);
        TRDataCj r = Load(ruleA);
        QString shown;
        ASSERT_TRUE(FetchTestPage(r, QString::fromStdString(server.url(path)), false, &shown));
        std::string url = server.url(path);
        QString run;
        // FetchRulePage returns FetchEnd::Fetched when it got the page. The text it gives must
        // equal what the test window showed.
        ASSERT_EQ(FetchRulePage(r, url, std::string(), false, run), FetchEnd::Fetched);
        EXPECT_EQ(shown, run);
        EXPECT_FALSE(shown.contains(u'?')) << shown.toStdString();
    }
}

// The paging test cuts the area and the links as the data paging does: only the rule's
// first tag is the group, a second one is plain text.
TEST_F(CjStepRoad, PagingTestCutsAsTheRunCuts) {
    struct Case {
        const char* name;
        const char* area;
        const char* link;
        const char* page;
        const char* links;
    } cases[] = {
        {"area tag twice", "<div class=pages><%content%></div><!--<%content%>-->", "<a href='<%fileid%>'>",
         "<div class=pages><a href='p2.html'>2</a></div><!--<%content%>-->", "p2.html"},
        {"link tag twice", "<div class=pages><%content%></div>", "<a href='<%fileid%>'><%fileid%></a>",
         "<div class=pages><a href='p2.html'><%fileid%></a><a href='p3.html'><%fileid%></a></div>",
         "p2.html\r\np3.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        TRDataCj r = Load(ruleA);
        r.spfrompage = WideToGbk(QStringLiteral("采集页1"));
        r.RLpage = c.area;
        r.RLpageurl = c.link;
        Answer(QString::fromLatin1(c.page));
        RunPagingTest(r, 2);
        EXPECT_EQ(After(QStringLiteral(">>分页地址（<%fileid%>）：")), QString::fromLatin1(c.links)) << All().toStdString();

        QStringList urls{QStringLiteral("http://h/a/1.html")};
        AnalysePageLinks(r, QString::fromLatin1(c.page), urls);
        QStringList expected{QStringLiteral("http://h/a/1.html")};
        for (const QString& l : QString::fromLatin1(c.links).split(QStringLiteral("\r\n")))
            expected << QStringLiteral("http://h/a/") + l;
        EXPECT_EQ(urls, expected);
    }
}

// What the step tests print goes to their own output. The run's routines they share
// write nothing into the main window's views then, save the retry line of a fetch that
// tries again; a warning of theirs (a cut stopped at the engine's work limit) is printed
// among the test's output instead, once.
TEST_F(CjStepRoad, StepTestsWriteNothingIntoTheMainLogButTheRetryLine) {
    // Rows of "<p>x<b>y</b>z</p>"; several wildcards whose end the page lacks backtrack
    // against each other until the engine's work limit.
    QString big;
    while (big.size() < 200 * 1024) big += QStringLiteral("<p>x<b>y</b>z</p>\r\n");
    const char* runaway = "<p><%var%><b><%var%></b><%var%><%content%></em>";
    const char* runawayLink = "<p><%var%><b><%var%></b><%var%><%fileid%></em>";
    server.route("/big/list.html").body(WideToGbk(big));
    std::atomic<int> tries{0};
    // The first request gets status 500 with no body, and every later one gets the list. With
    // TryCount 2 the list test retries once and then succeeds.
    server.route("/flaky/list.html").handler([&](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
        // The first request fails (an error status, no page), the next gets the list.
        if (++tries == 1)
            reply.status(500).body(std::string());
        else
            reply.body(WideToGbk(QString::fromUtf8(kListPage).arg(QStringLiteral("gbk"))));
    });
    TryCount = 2;
    const QString retry = QStringLiteral("状态：访问网页失败，尝试重新访问");
    const QString limit = QStringLiteral("采集规则在此页面上达到匹配运算上限");
    // field: nullptr means no limit warning is expected, "" means one warning without a field name
    // checked, and a text means one warning naming that field in brackets. printed is a line that
    // must appear in the test's output. retried tells whether the main log must hold the retry
    // line.
    struct Case {
        const char* name;
        std::function<void(TRDataCj&)> run;
        const char* field;  // the field the limit warning names ("" none); nullptr: no warning
        QString printed;    // a line of the test's own output that must be there
        bool retried;
    };
    // Adds a rule for path and stores area as its list area rule (RLlist) and items as its list
    // item rule (RLlisttitle). Returns the new rule's id.
    auto rule = [&](const char* path, const char* area, const char* items) {
        const int id = AddRule(path, server.url(path));
        AdHocQuery q;
        q.SetSql(QStringLiteral("update rule_c set RLlist=:a, RLlisttitle=:i where id=:id"));
        q.Bind(QStringLiteral("a"), QString::fromLatin1(area));
        q.Bind(QStringLiteral("i"), QString::fromLatin1(items));
        q.Bind(QStringLiteral("id"), id);
        EXPECT_TRUE(q.Exec());
        return id;
    };
    const int areaRule = rule("/big/list.html", runaway, "<a href=\"<%fileid%>\">");
    const int itemsRule = rule("/big/list.html", "", runawayLink);
    const int flakyRule = rule("/flaky/list.html", "<ul><%content%></ul>", "<li><a href=\"<%fileid%>\"><%title%></a></li>");
    // The list cases load their own rule into r (the comma runs the load first), then run the
    // test. The other cases run on ruleA as loaded by the loop.
    const Case cases[] = {
        {"list area", [&](TRDataCj& r) { r = Load(areaRule), RunListTest(r, 2); }, "列表区域",
         QStringLiteral(">>错误：列表区域分析无结果，请检查列表区域规则！"), false},
        {"list items", [&](TRDataCj& r) { r = Load(itemsRule), RunListTest(r, 3); }, "列表分析",
         QStringLiteral(">>错误：列表分析无结果，请检查列表分析规则！"), false},
        {"list retried", [&](TRDataCj& r) { r = Load(flakyRule), RunListTest(r, 4); }, nullptr,
         QStringLiteral(">>文章网址合成："), true},
        {"data item",
         [&](TRDataCj& r) {
             Answer(big);
             RunDataItemTest(r, QStringLiteral("正文"), QString::fromLatin1(runaway), CjItemOptions());
         },
         "", QStringLiteral(">>“正文”数据项分析结果："), false},
        {"paging area",
         [&](TRDataCj& r) {
             r.spfrompage = WideToGbk(QStringLiteral("采集页1"));
             r.RLpage = runaway;
             Answer(big);
             RunPagingTest(r, 2);
         },
         "分页区域", QStringLiteral(">>分页区域（<%content%>）："), false},
        {"next level",
         [&](TRDataCj& r) {
             Answer(big);
             RunNextLevelTest(r, QStringLiteral("首页"), QString::fromLatin1(runawayLink), QString(), false);
         },
         "", QStringLiteral(">>“首页”的下级页面网址分析结果"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        // Reset for every case, so the flaky route's first request fails again whenever its rule
        // is run.
        tries = 0;
        // Records what the main window's log receives during this case only.
        mktest::LogRecorder mainLog;
        TRDataCj r = Load(ruleA);
        c.run(r);
        EXPECT_FALSE(Running);
        EXPECT_GE(Find(c.printed), 0) << All().left(3000).toStdString();
        // The main log must stay empty, except for exactly the retry line in the retried case,
        // which is shown green.
        EXPECT_EQ(mainLog.Texts().join(u'|').toStdString(), c.retried ? retry.toStdString() : "")
            << "the main log took lines from the test";
        if (c.retried && !mainLog.entries.empty()) EXPECT_EQ(mainLog.entries.front().bgr, LogColour::Green);
        int warnings = 0;
        for (const Line& l : out) {
            // No line of the run's step narration ("执行：") may reach the test's output.
            EXPECT_FALSE(l.text.contains(QStringLiteral("执行："))) << "the run's narration: " << l.text.toStdString();
            if (l.text.contains(limit)) {
                ++warnings;
                EXPECT_EQ(l.bgr, TestColour::Warning);
                EXPECT_TRUE(l.text.startsWith(QStringLiteral(">>警告：")));
                if (c.field && *c.field)
                    EXPECT_TRUE(l.text.contains(QStringLiteral("[") + QString::fromUtf8(c.field) + "]"))
                        << l.text.toStdString();
            }
        }
        // The limit warning is printed once when one is expected and never otherwise. It is
        // coloured as a warning and starts with ">>警告：".
        EXPECT_EQ(warnings, c.field ? 1 : 0) << All().toStdString();
    }
}

}  // namespace
