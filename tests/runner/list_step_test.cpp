// The list run's stages: keyword lines, address rotation, page fetch, item building and
// filters, and the store under the plan's duplicate rule.
#include "net/http.h"
#include "runner/keyword_lines.h"
#include "runner/list_step.h"
#include "runner/page_fetch.h"
#include "fixtures/http_server.h"
#include "fixtures/scripted.h"
#include "road_fixture.h"
#include "storage/records.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using namespace mk;
using namespace mktest;

namespace {

TEST(KeywordLines, ListTestsTable) {
    struct Case {
        const char* list;
        const char* subject;
        bool contains;
        bool finds;
        const char* found;
    } cases[] = {
        {"", "anything", true, false, ""},
        {"apple\r\nPear", "a pear tree", true, true, "Pear"},
        {"apple\r\npear", "nothing here", false, false, ""},
        {"\r\n  \r\nkiwi", "KIWI juice", true, true, "kiwi"},
        {" kiwi", "kiwi", false, false, ""},  // a line is searched untrimmed
        {"敏感\r\n违禁", "这里有违禁词", true, true, "违禁"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(ContainsAnyLine(U(c.list), U(c.subject)), c.contains);
        QString found = "stale";
        EXPECT_EQ(FindAnyLine(U(c.list), U(c.subject), found), c.finds);
        EXPECT_EQ(found, U(c.found));
    }
}

TEST(PageDecoding, CharsetTable) {
    const std::string utf8 = "<p>\xe4\xb8\xad\xe6\x96\x87</p>";  // 中文
    const std::string gbk = Gbk("<p>中文</p>");
    struct Case {
        const char* name;
        std::string bytes;
        int charset;
        const char* text;
    } cases[] = {
        {"meta content charset", "<meta http-equiv=\"x\" content=\"text/html; charset=UTF-8\">" + utf8, 0,
         "<meta http-equiv=\"x\" content=\"text/html; charset=UTF-8\"><p>中文</p>"},
        {"meta charset attribute", "<meta charset=\"utf-8\">" + utf8, 0, "<meta charset=\"utf-8\"><p>中文</p>"},
        {"undeclared valid utf-8", "  " + utf8, 0, "<p>中文</p>"},
        {"undeclared gbk", gbk + " ", 0, "<p>中文</p>"},
        {"undeclared utf-8 with a 4-byte character", "\xf0\x9f\x98\x80" + utf8, 0, "\xf0\x9f\x98\x80<p>中文</p>"},
        {"meta says gb2312 on gbk bytes", "<meta content=\"charset=gb2312\">" + gbk, 0,
         "<meta content=\"charset=gb2312\"><p>中文</p>"},
        // "图" in GBK (cd bc) is also a valid UTF-8 sequence: the declaration decides.
        {"meta says gbk on gbk bytes that are valid utf-8", "<meta charset=\"GBK\">" + Gbk("<p>图</p>"), 0,
         "<meta charset=\"GBK\"><p>图</p>"},
        {"undeclared gbk bytes that are valid utf-8", Gbk("<p>图</p>"), 0, "<p>\u037c</p>"},
        {"forced utf-8 keeps blanks", " " + utf8, 1, " <p>中文</p>"},
        {"system code page", gbk, 2, "<p>中文</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodePageBytes(c.bytes, c.charset), U(c.text));
    }
}

class ListStepTest : public RoadTest {
protected:
    TRDataFile FileWith(const std::string& listlink) {
        TRDataFile f;
        f.listlink = listlink;
        f.Cj.lentl = 100;
        return f;
    }
    static Tregpara Matches(const std::vector<std::vector<std::pair<const char*, const char*>>>& rows) {
        Tregpara out;
        for (const auto& row : rows) {
            std::vector<Tsubpara> fields;
            for (const auto& [name, value] : row) fields.push_back({name, Gbk(value)});
            out.push_back(fields);
        }
        return out;
    }
};

TEST_F(ListStepTest, TakeListUrlRotatesAndAdvancesTheFirstLine) {
    const int cj = Insert("rule_c", {{"name", "c"},
                                     {"Urllist", "http://h/list_<%s=noloop,1,3,1,1%>.html\r\nhttp://h/b\r\nhttp://h/c"}});
    TRDataFile f;
    ASSERT_TRUE(LoadCjRule(QString::number(cj), f.Cj));
    TakeListUrl(f);
    EXPECT_EQ(f.listlink, "http://h/list_1.html");
    EXPECT_EQ(Scalar(QString("select Urllist from rule_c where id=%1").arg(cj)).toString(),
              "http://h/b\r\nhttp://h/c\r\nhttp://h/list_<%s=noloop,1,3,1,2%>.html");
    TakeListUrl(f);
    EXPECT_EQ(f.listlink, "http://h/b");

    f.Cj.Urllist.clear();
    TakeListUrl(f);
    EXPECT_TRUE(f.listlink.empty());
    EXPECT_TRUE(sink_.Has(U("错误：采集规则缺少列表网址！")));
}

TEST_F(ListStepTest, ItemsOrderCountAndCompletion) {
    const auto ten = [] {
        std::vector<std::vector<std::pair<const char*, const char*>>> rows;
        static const char* ids[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"};
        for (const char* id : ids) rows.push_back({{"fileid", id}});
        return Matches(rows);
    }();
    struct Case {
        const char* name;
        int sort;
        bool getall;
        int getnum;
        std::deque<int> random;
        QStringList links;
    } cases[] = {
        {"page order, all", 0, true, 3, {}, {}},
        {"reverse, three", 1, false, 3, {}, {"http://h/d/a9", "http://h/d/a8", "http://h/d/a7"}},
        {"page order, three", 0, false, 3, {}, {"http://h/d/a0", "http://h/d/a1", "http://h/d/a2"}},
        // Shuffle: each draw takes the entry at that index and moves it to the end.
        {"random, two", 2, false, 2, {9, 0}, {"http://h/d/a9", "http://h/d/a0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random(c.random);
        TRDataFile f = FileWith("http://h/d/list.html");
        f.Cj.sort = c.sort;
        f.Cj.getall = c.getall;
        f.Cj.getnum = c.getnum;
        ListItems items;
        ParseListItems(f, ten, items);
        if (c.links.isEmpty()) {
            EXPECT_EQ(items.size(), 10);
        } else {
            EXPECT_EQ(items.links, c.links);
        }
    }
}

TEST_F(ListStepTest, LinkCompletionAndTemplate) {
    struct Case {
        const char* urlfile;
        const char* fileid;
        const char* link;
    } cases[] = {
        {"", "p/1.html", "http://h/d/e/p/1.html"},
        {"", "/p/1.html", "http://h/p/1.html"},
        {"", "https://other/x.html", "https://other/x.html"},
        {"", "C:/pages/1.html", "C:/pages/1.html"},
        {"show.php?id=<%fileid%>&amp;x=1", "77", "http://h/d/e/show.php?id=77&x=1"},
        {"/a/<%fileid%>/<%title%>.html", "5", "http://h/a/5/T.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileid);
        TRDataFile f = FileWith("http://h/d/e/list.html?page=2");
        f.Cj.Urlfile = c.urlfile;
        ListItems items;
        ParseListItems(f, Matches({{{"fileid", c.fileid}, {"title", "T"}}}), items);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.links[0], U(c.link));
    }
}

TEST_F(ListStepTest, FiltersAndFields) {
    TRDataFile f = FileWith("http://h/list.html");
    f.Cj.len_t = 5;
    f.Cj.lentl = 8;
    f.Key.key_title = Gbk("新闻\r\n公告");
    f.Key.mg_title = Gbk("广告");
    const Tregpara matches = Matches({
        {{"fileid", "1"}, {"title", "四个字的新闻"}},       // 6 characters, keyword: kept
        {{"fileid", "2"}, {"title", "新闻四字"}},           // 4 characters: too short
        {{"fileid", "3"}, {"title", "九个字的新闻标题长了"}},  // too long
        {{"fileid", "4"}, {"title", "没有关键词的"}},        // no keyword
        {{"fileid", "5"}, {"title", "广告公告一则"}},        // sensitive word
        {{"fileid", "6"}},                                   // untitled: fileid is the title
        {{"fileid", ""}, {"title", "空地址的公告"}},          // no address
        {{"fileid", "8\r\n"}, {"title", "公告\t第八号"}, {"litpic", " pic.jpg\n"},
         {"itemdata1", "x"}, {"itemdata3", "z"}, {"itemdata4", "ignored"}},
    });
    ListItems items;
    ParseListItems(f, matches, items);
    EXPECT_EQ(items.titles, QStringList({U("四个字的新闻"), "6", U("公告第八号")}));
    EXPECT_EQ(items.links.last(), "http://h/8");
    EXPECT_EQ(items.litpics.last(), " pic.jpg");
    EXPECT_EQ(items.paras.last(), U("<@附加信息1@>x<@/附加信息1@>\r\n<@附加信息3@>z<@/附加信息3@>"));
}

TEST_F(ListStepTest, StoreFollowsTheDuplicateRule) {
    // Plan 1 already holds link L1 titled "Old"; plan 2 holds link L2 titled "Other".
    Insert("list", {{"planid", 1}, {"title", "Old"}, {"link", "http://h/L1"}, {"actionflag", -1}});
    Insert("list", {{"planid", 2}, {"title", "Other"}, {"link", "http://h/L2"}, {"actionflag", -1}});
    ListItems items;
    items.links = {"http://h/l1", "http://h/L2", "http://h/L3", "http://h/L4"};
    items.titles = {"new one", "Other", "old", "  "};
    items.litpics = items.paras = {"", "", "", ""};
    struct Case {
        int chkmode;
        bool selfchk;
        QStringList stored;  // links in row order (stored last item first)
    } cases[] = {
        // A blank title is skipped in every checked mode (L4).
        {0, true, {"http://h/L3", "http://h/L2"}},  // link, this plan (case-insensitive)
        {0, false, {"http://h/L3"}},                // link, all plans
        {1, true, {"http://h/L2", "http://h/l1"}},                  // title; blank title skipped
        {1, false, {"http://h/l1"}},
        {2, false, {"http://h/L3", "http://h/l1"}},                 // both must match
        {3, true, {"http://h/L4", "http://h/L3", "http://h/L2", "http://h/l1"}},  // no check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chkmode " << c.chkmode << " selfchk " << c.selfchk);
        QSqlQuery(db_.dm().Conn).exec("delete from list where planid=1 and id>2");
        TRDataPlan plan;
        plan.id = 1;
        plan.rulecj = 9;
        plan.chkmode = c.chkmode;
        plan.selfchk = c.selfchk;
        TRDataFile f;
        f.listlink = "http://h/list.html";
        EXPECT_TRUE(StoreListItems(f, plan, items));
        QStringList stored;
        QSqlQuery q(db_.dm().Conn);
        q.exec("select link, cid, listlink, actionflag, errflag from list where id>2 order by id");
        while (q.next()) {
            stored << q.value(0).toString();
            EXPECT_EQ(q.value(1).toInt(), 9);
            EXPECT_EQ(q.value(2).toString(), "http://h/list.html");
            EXPECT_EQ(q.value(3).toInt(), 0);
            EXPECT_EQ(q.value(4).toInt(), 0);
        }
        EXPECT_EQ(stored, c.stored);
    }
}

// A row the database refuses as a whole (here: too big for a file that may grow no
// further) ends the store there: the items after it on the way (earlier on the page) are
// not stored ahead of it, nor outside the transaction SQLite may have dropped on its own,
// and the red line counts what was kept.
TEST_F(ListStepTest, RowTheDatabaseRefusesEndsTheStoreThere) {
    RecordingFailed = false;
    AutoMode = true;
    ListItems items;
    items.links = {"http://h/1", "http://h/2", "http://h/3"};
    items.titles = {"a", "b", "c"};
    items.litpics = {"", "", ""};
    items.paras = {"", QString(300000, u'x'), ""};  // item 2 needs many new pages
    const int pages = Scalar("pragma page_count").toInt();
    ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec(QString("pragma max_page_count=%1").arg(pages + 2)));
    TRDataPlan plan;
    plan.id = 1;
    TRDataFile f;
    f.listlink = "http://h/list.html";
    EXPECT_FALSE(StoreListItems(f, plan, items));
    ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma max_page_count=1073741823"));

    QStringList links;
    QSqlQuery q(db_.dm().Conn);
    ASSERT_TRUE(q.exec("select link from list order by id"));
    while (q.next()) links << q.value(0).toString();
    EXPECT_FALSE(links.contains("http://h/1")) << links.join(",").toStdString();
    EXPECT_FALSE(links.contains("http://h/2"));
    EXPECT_TRUE(sink_.Has(U("错误：采集列表无法写入数据库，已入库") + QString::number(links.size()) +
                          U("篇，自动工作已停止：")));
    EXPECT_FALSE(AutoMode);
    AutoMode = false;
    RecordingFailed = false;
}

TEST_F(ListStepTest, StoreWithNothingOrAfterAStop) {
    TRDataPlan plan;
    plan.id = 1;
    TRDataFile f;
    ListItems none;
    EXPECT_FALSE(StoreListItems(f, plan, none));
    EXPECT_TRUE(sink_.Has(U("状态：无可用列表项")));

    ListItems two;
    two.links = {"http://h/1", "http://h/2"};
    two.titles = {"a", "b"};
    two.litpics = two.paras = {"", ""};
    StopRequest = true;
    EXPECT_FALSE(StoreListItems(f, plan, two));
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 0);
    EXPECT_TRUE(sink_.Has(U("状态：操作停止")));
}

TEST_F(ListStepTest, FetchRetriesAndSignaturePasses) {
    HttpServer server;
    int hits = 0;
    server.route("/sig").handler([&](const RecordedRequest&, HttpRoute& r) {
        ++hits;
        r.body("page " + std::to_string(hits) + " BAD-SIGN");
    });
    server.route("/dead").status(404);

    TRDataFile f;
    f.listlink = server.url("/dead");
    TryCount = 2;
    EXPECT_TRUE(FetchListPage(f).isEmpty());
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(sink_.Count(U("状态：访问网页失败，尝试重新访问")), 1);
    EXPECT_TRUE(sink_.Has(U("错误：访问列表网址失败！")));

    Settings.Trojancode = "bad-sign";
    f.listlink = server.url("/sig");
    EXPECT_EQ(FetchListPage(f), "page 6 BAD-SIGN");
    EXPECT_EQ(hits, 6);
}

TEST_F(ListStepTest, RegionAndItemPatterns) {
    TRDataFile f;
    f.listlink = "http://h/list.html";
    f.Cj.lentl = 100;
    f.Cj.RLlist = "<ul class=\"list\"><%content%></ul>";
    f.Cj.RLlisttitle = "<a href=\"<%fileid%>\"><%title%></a>";
    const QString page = "<a href=\"nav.html\">nav</a><ul class=\"list\"><li><a href=\"1.html\">One</a></li>"
                         "<li><a href=\"2.html\">Two</a></li></ul>";
    const QString region = CutListRegion(f, page);
    EXPECT_FALSE(region.contains("nav.html"));
    ListItems items;
    ASSERT_TRUE(CollectListItems(f, region, items));
    EXPECT_EQ(items.titles, QStringList({"One", "Two"}));

    f.Cj.RLlist = "<ol><%content%></ol>";
    EXPECT_TRUE(CutListRegion(f, page).isEmpty());
    EXPECT_TRUE(sink_.Has(U("错误：列表区域分析无结果，请检查列表区域规则！")));

    f.Cj.RLlisttitle = "<a href=\"<%var%>\"><%title%></a>";
    EXPECT_FALSE(CollectListItems(f, region, items));
    EXPECT_TRUE(sink_.Has(U("错误：列表分析规则中缺少文章地址标记（<%fileid%>）！")));
    f.Cj.RLlisttitle = "<b><%fileid%></b>";
    EXPECT_FALSE(CollectListItems(f, region, items));
    EXPECT_TRUE(sink_.Has(U("错误：列表分析无结果，请检查采集规则-列表设置中的列表分析规则！")));
}

}  // namespace

namespace {

TEST_F(ListStepTest, StopDuringTheStoreKeepsTheRowsStoredBeforeIt) {
    TRDataPlan plan;
    plan.id = 1;
    plan.chkmode = 3;
    TRDataFile f;
    ListItems three;
    three.links = {"http://h/1", "http://h/2", "http://h/3"};
    three.titles = {"a", "b", "c"};
    three.litpics = three.paras = {"", "", ""};
    // The Stop button: handled while the store lets events run after its first row.
    QTimer::singleShot(0, [] { StopRequest = true; });
    EXPECT_FALSE(StoreListItems(f, plan, three));
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 1);
    EXPECT_EQ(Scalar("select link from list").toString(), "http://h/3");
}

TEST_F(ListStepTest, ListRunOutcomes) {
    HttpServer site;
    site.route("/list.html").body("<a href=\"a1.html\">First</a><a href=\"a2.html\">Second</a>");
    const int cj = Insert("rule_c", {{"name", "c"},
                                     {"Urllist", QString::fromStdString(site.url("/dead.html") + "\r\n" + site.url("/list.html"))},
                                     {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
                                     {"lentl", 50},
                                     {"pagesname", U("文章页")},
                                     {"pagesitem", U("<@文章页@>标题<@/文章页@>")}});
    const int key = Insert("rule_key", {{"name", "k"}});
    const int post = Insert("rule_post", {{"name", "p"}, {"URLpost", "http://t/post"}, {"ptitle", "subject"}});
    const int plan = Insert("plan", {{"name", U("方案甲")}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post}});
    const int broken = Insert("plan", {{"name", U("方案乙")}, {"rulecj", cj}, {"rulemg", key}});

    QStringList shown;
    int refreshed = 0;
    RunContext ctx;
    ctx.showPlanName = [&](const QString& name) { shown << name; };
    ctx.refreshGrid = [&] { ++refreshed; };

    RunListStep(ctx);  // no current plan: nothing at all
    EXPECT_TRUE(sink_.entries.empty());

    CurPlanId = QString::number(broken);
    RunListStep(ctx);
    EXPECT_TRUE(sink_.Has(U("方案（方案乙）的“发布规则”未设置，请修改！")));
    EXPECT_EQ(site.requestCount(), 0u);

    // A posting rule deleted, or one that cannot post, is found before the list is
    // fetched, as the other rules are: the run control is told, nothing is collected and
    // the list does not rotate.
    const int noUrl = Insert("rule_post", {{"name", "q"}, {"ptitle", "subject"}});
    const QString urllist = Scalar(QString("select Urllist from rule_c where id=%1").arg(cj)).toString();
    for (const auto& [rulepost, line] : {std::pair{post + 100, "未找到方案 方案丙 所选择的发布规则！"},
                                         std::pair{noUrl, "发布规则（q）的“发布网址”未设置，请修改！"}}) {
        SCOPED_TRACE(line);
        const int plan3 = Insert("plan", {{"name", U("方案丙")}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", rulepost}});
        QStringList failed;
        ctx.planRulesFailed = [&](const QString& id) { failed << id; };
        CurPlanId = QString::number(plan3);
        RunListStep(ctx);
        ctx.planRulesFailed = nullptr;
        EXPECT_TRUE(sink_.Has(U(line)));
        EXPECT_EQ(failed, QStringList{CurPlanId});
        EXPECT_EQ(site.requestCount(), 0u);
        EXPECT_EQ(Scalar("select count(*) from list").toInt(), 0);
        EXPECT_EQ(Scalar(QString("select Urllist from rule_c where id=%1").arg(cj)).toString(), urllist);
        QSqlQuery(db_.dm().Conn).exec(QString("delete from plan where id=%1").arg(plan3));
    }

    // The dead address counts as a failed fetch; the list still rotates.
    CurPlanId = QString::number(plan);
    RunListStep(ctx);
    EXPECT_EQ(FailedFetches, 1);
    EXPECT_TRUE(sink_.Has(U("状态：未获得列表内容，操作停止！")));
    EXPECT_EQ(refreshed, 0);
    EXPECT_TRUE(Scalar(QString("select Urllist from rule_c where id=%1").arg(cj)).toString().startsWith(
        QString::fromStdString(site.url("/list.html"))));

    RunListStep(ctx);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(shown.last(), U("方案甲"));
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 2);
    EXPECT_EQ(Scalar("select title from list order by id").toString(), "Second");
    EXPECT_TRUE(sink_.Has(U("状态：采集列表结束，入库数量：2")));
}

}  // namespace

namespace {

TEST_F(ListStepTest, StopDuringTheListFetchCountsAFailedFetch) {
    HttpServer site;
    site.route("/hang.html").body("<a href=\"1.html\">x</a>").stallAfterHeaders(3000);
    const int cj = Insert("rule_c", {{"name", "c"},
                                     {"Urllist", QString::fromStdString(site.url("/hang.html"))},
                                     {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
                                     {"pagesname", U("文章页")},
                                     {"pagesitem", U("<@文章页@>标题<@/文章页@>")}});
    const int key = Insert("rule_key", {{"name", "k"}});
    const int post = Insert("rule_post", {{"name", "p"}, {"URLpost", "http://t/post"}, {"ptitle", "subject"}});
    CurPlanId = QString::number(Insert("plan", {{"name", "p"}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post}}));
    // The Stop button: the flag, and every request in progress aborted.
    QTimer::singleShot(100, [] {
        StopRequest = true;
        AbortHttpClients();
    });
    QElapsedTimer clock;
    clock.start();
    RunContext ctx;
    RunListStep(ctx);
    EXPECT_LT(clock.elapsed(), 2500);  // ended by the stop, not by the stalled server
    EXPECT_EQ(FailedFetches, 1);
    EXPECT_TRUE(sink_.Has(U("状态：未获得列表内容，操作停止！")));
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 0);
}

}  // namespace

namespace {

// A list run on a database that stops taking writes at a chosen moment. The list page
// holds three items; the rule's list has two addresses that both serve it.
class ListRunWritesTest : public ListStepTest {
protected:
    enum class Refuse { Never, FromTheStart, WhenThePageIsServed, OnceARowIsStored, AtTheCommit };

    void SetUp() override {
        ListStepTest::SetUp();
        RecordingFailed = false;
        const std::string page = "<a href=\"a1.html\">One</a><a href=\"a2.html\">Two</a><a href=\"a3.html\">Three</a>";
        for (const char* path : {"/list.html", "/list2.html"})
            site_.route(path).handler([this, page](const RecordedRequest&, HttpRoute& r) {
                r.body(page);
                // On the run's own thread, before the run can have read the page.
                if (refuse_ != Refuse::Never && refuse_ != Refuse::FromTheStart)
                    QMetaObject::invokeMethod(&guard_, [this] { RefuseWrites(); }, Qt::QueuedConnection);
            });
        urllist_ = QString::fromStdString(site_.url("/list.html") + "\r\n" + site_.url("/list2.html"));
        cj_ = Insert("rule_c", {{"name", "c"},
                                {"Urllist", urllist_},
                                {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
                                {"lentl", 50},
                                {"pagesname", U("文章页")},
                                {"pagesitem", U("<@文章页@>标题<@/文章页@>")}});
        key_ = Insert("rule_key", {{"name", "k"}});
        post_ = Insert("rule_post", {{"name", "p"}, {"URLpost", "http://t/post"}, {"ptitle", "subject"}});
    }
    void TearDown() override {
        AllowWrites();
        RecordingFailed = false;
        AutoMode = false;
        ListStepTest::TearDown();
    }

    int Plan(int chkmode) {
        return Insert("plan", {{"name", "p"}, {"rulecj", cj_}, {"rulemg", key_}, {"rulepost", post_}, {"chkmode", chkmode}});
    }
    void SetWritable(bool on) {
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec(on ? "pragma query_only=0" : "pragma query_only=1"));
    }
    // Refuses writes now, or (OnceARowIsStored) at the first moment the run lets events
    // run after a row went in: the store does so before each item. AtTheCommit: another
    // connection reads in a transaction of its own, so rows go in but the commit waits
    // for its lock in vain.
    void RefuseWrites() {
        if (refuse_ == Refuse::OnceARowIsStored && Scalar("select count(*) from list").toInt() == 0) {
            QMetaObject::invokeMethod(&guard_, [this] { RefuseWrites(); }, Qt::QueuedConnection);
            return;
        }
        if (refuse_ != Refuse::AtTheCommit) {
            SetWritable(false);
            return;
        }
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", kReader);
        reader.setDatabaseName(db_.path());
        ASSERT_TRUE(reader.open());
        QSqlQuery read(reader);
        ASSERT_TRUE(read.exec("begin") && read.exec("select count(*) from list") && read.next());
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=50"));
        if (releaseAfterMs_ > 0)
            QTimer::singleShot(releaseAfterMs_, &guard_, [this] {
                {
                    QSqlDatabase reader = QSqlDatabase::database(kReader);
                    QSqlQuery(reader).exec("rollback");
                    reader.close();
                }
                QSqlDatabase::removeDatabase(kReader);
            });
    }
    void AllowWrites() {
        SetWritable(true);
        if (QSqlDatabase::contains(kReader)) {
            {
                QSqlDatabase reader = QSqlDatabase::database(kReader);
                QSqlQuery(reader).exec("rollback");
                reader.close();
            }
            QSqlDatabase::removeDatabase(kReader);
        }
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=5000"));
    }
    // A list run in automatic mode, as the timer starts it.
    void RunAutomatic() {
        AutoMode = true;
        Running = true;
        StopRequest = false;
        RunContext ctx;
        RunListStep(ctx);
    }
    std::vector<const LogEntry*> RedInfoLines() const {
        std::vector<const LogEntry*> out;
        for (const LogEntry& e : sink_.entries)
            if (e.view == LogView::Info && e.colour == LogColour::Red) out.push_back(&e);
        return out;
    }
    QStringList Links() {
        QStringList links;
        QSqlQuery q(db_.dm().Conn);
        EXPECT_TRUE(q.exec("select link from list order by id"));
        while (q.next()) links << q.value(0).toString();
        return links;
    }
    QString Urllist() { return Scalar(QString("select Urllist from rule_c where id=%1").arg(cj_)).toString(); }

    static constexpr const char* kReader = "list-reader";
    QObject guard_;  // pending refusals die with the test
    Refuse refuse_ = Refuse::Never;
    int releaseAfterMs_ = 0;  // the reader lets go after this long (0: at the test's end)
    HttpServer site_;
    QString urllist_;
    int cj_ = 0, key_ = 0, post_ = 0;
};

// A write the database refuses as a whole ends the run and stops automatic work with one
// red line that names the cause; the rows stored before stay, and once the database
// takes writes again the next run stores the rest of the page, each article once.
TEST_F(ListRunWritesTest, DatabaseThatTakesNoWritesStopsTheRunAndAutomaticWork) {
    const QString a1 = QString::fromStdString(site_.url("/a1.html"));
    const QString a2 = QString::fromStdString(site_.url("/a2.html"));
    const QString a3 = QString::fromStdString(site_.url("/a3.html"));
    const QString rotated = QString::fromStdString(site_.url("/list2.html") + "\r\n" + site_.url("/list.html"));
    struct Case {
        const char* what;
        Refuse refuse;
        const char* line;
        const char* cause;
        size_t fetches;
        bool rotated;
        QStringList stored;  // the last item of the page goes in first
    } cases[] = {
        {"the rotation of the list addresses", Refuse::FromTheStart, "错误：列表网址无法写入数据库，自动工作已停止：",
         "readonly", 0, false, {}},
        {"the first new row", Refuse::WhenThePageIsServed, "错误：采集列表无法写入数据库，已入库0篇，自动工作已停止：",
         "readonly", 1, true, {}},
        {"a later row", Refuse::OnceARowIsStored, "错误：采集列表无法写入数据库，已入库1篇，自动工作已停止：",
         "readonly", 1, true, {a3}},
    };
    const int plan = Plan(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSqlQuery(db_.dm().Conn).exec("delete from list");
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec(QString("update rule_c set Urllist='%1' where id=%2").arg(urllist_).arg(cj_)));
        site_.clearRequests();
        sink_.entries.clear();
        RecordingFailed = false;
        CurPlanId = QString::number(plan);
        refuse_ = c.refuse;
        if (c.refuse == Refuse::FromTheStart) SetWritable(false);
        RunAutomatic();
        AllowWrites();

        EXPECT_FALSE(AutoMode);
        EXPECT_TRUE(RecordingFailed) << "a timed plan does not switch automatic work back on";
        EXPECT_TRUE(StopRequest);
        EXPECT_FALSE(Running);
        const auto red = RedInfoLines();
        EXPECT_EQ(red.size(), 1u);
        const QString line = red.empty() ? QString() : red[0]->text;
        EXPECT_TRUE(line.startsWith(U(c.line))) << line.toStdString();
        EXPECT_TRUE(line.contains(c.cause)) << line.toStdString();
        EXPECT_TRUE(sink_.Has(U("提示：请检查数据库文件mk.mdb及程序文件夹能否写入、磁盘空间是否已满，然后重新启动程序")));
        EXPECT_FALSE(sink_.Has(U("警告："), LogView::CodeFx)) << "no warning per refused row";
        EXPECT_FALSE(sink_.Has(U("状态：采集列表结束")));
        EXPECT_EQ(site_.requestCount(), c.fetches);
        EXPECT_EQ(Urllist(), c.rotated ? rotated : urllist_);
        EXPECT_EQ(Links(), c.stored);

        // Writes work again: the next run stores what is missing, nothing twice.
        refuse_ = Refuse::Never;
        RecordingFailed = false;
        RunAutomatic();
        EXPECT_TRUE(AutoMode);
        EXPECT_TRUE(RedInfoLines().size() == 1u);
        QStringList all = Links();
        all.sort();
        EXPECT_EQ(all, QStringList({a1, a2, a3}));
    }
}

// Another program reads in a transaction of its own while the list is stored, past the
// wait (shortened to 50 ms) and for a second: the rows go in but the commit cannot take
// its lock. That is no database refusing writes: the store is said to wait for the other
// program, is tried again once it lets go and stores the page's three rows, each once;
// automatic work stays on.
TEST_F(ListRunWritesTest, AReaderHoldingUpTheCommitIsWaitedOut) {
    CurPlanId = QString::number(Plan(0));
    refuse_ = Refuse::AtTheCommit;
    releaseAfterMs_ = 1000;
    RunAutomatic();
    EXPECT_TRUE(AutoMode);
    EXPECT_FALSE(RecordingFailed);
    EXPECT_TRUE(RedInfoLines().empty()) << RedInfoLines()[0]->text.toStdString();
    EXPECT_TRUE(sink_.Has(U("状态：另一程序正占用数据库mk.mdb，等待其释放后继续")));
    EXPECT_TRUE(sink_.Has(U("状态：采集列表结束，入库数量：3")));
    QStringList all = Links();
    all.sort();
    EXPECT_EQ(all, QStringList({QString::fromStdString(site_.url("/a1.html")), QString::fromStdString(site_.url("/a2.html")),
                                QString::fromStdString(site_.url("/a3.html"))}));
}

// The program killed while the store is under way: the files as they stand on disk at
// that moment hold none of the run's rows (the next open takes the run back as a whole),
// while the address rotation, written before the fetch, is already stored.
TEST_F(ListRunWritesTest, KillDuringTheStoreLeavesNoneOfTheRunsRows) {
    CurPlanId = QString::number(Plan(0));
    const QString killed = db_.path() + ".killed";
    int storedBeforeTheKill = 0;
    // Taken at the first moment the run lets events run with two rows in.
    std::function<void()> kill = [&] {
        const int n = Scalar("select count(*) from list").toInt();
        if (n < 2) {
            QMetaObject::invokeMethod(&guard_, kill, Qt::QueuedConnection);
            return;
        }
        storedBeforeTheKill = n;
        for (const QString suffix : {"", "-journal"})
            if (QFile::exists(db_.path() + suffix)) ASSERT_TRUE(QFile::copy(db_.path() + suffix, killed + suffix));
    };
    for (const char* path : {"/list.html", "/list2.html"})
        site_.route(path).handler([&](const RecordedRequest&, HttpRoute& r) {
            r.body("<a href=\"a1.html\">One</a><a href=\"a2.html\">Two</a><a href=\"a3.html\">Three</a>");
            QMetaObject::invokeMethod(&guard_, kill, Qt::QueuedConnection);
        });
    RunAutomatic();
    ASSERT_EQ(storedBeforeTheKill, 2);
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 3) << "the run itself stores all three";
    {
        QSqlDatabase after = QSqlDatabase::addDatabase("QSQLITE", "after-the-kill");
        after.setDatabaseName(killed);
        ASSERT_TRUE(after.open());
        QSqlQuery q(after);
        ASSERT_TRUE(q.exec("select count(*) from list") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec(QString("select Urllist from rule_c where id=%1").arg(cj_)) && q.next());
        EXPECT_EQ(q.value(0).toString(), QString::fromStdString(site_.url("/list2.html") + "\r\n" + site_.url("/list.html")));
        q.finish();
        after.close();
    }
    QSqlDatabase::removeDatabase("after-the-kill");
}

// A row refused on its own account, here by a unique index on the address, is warned
// about and passed over; the run stores the others and automatic work goes on.
TEST_F(ListRunWritesTest, RowRefusedByAUniqueIndexIsOnlyWarnedAbout) {
    ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("create unique index list_link_unique on list (link)"));
    const QString a2 = QString::fromStdString(site_.url("/a2.html"));
    Insert("list", {{"planid", 99}, {"title", "Two"}, {"link", a2}, {"actionflag", -1}});
    CurPlanId = QString::number(Plan(3));  // no duplicate check: the insert itself is refused
    RunAutomatic();
    EXPECT_TRUE(AutoMode);
    EXPECT_FALSE(RecordingFailed);
    EXPECT_TRUE(RedInfoLines().empty());
    EXPECT_EQ(sink_.Count(U("警告："), LogView::CodeFx), 1);
    EXPECT_TRUE(sink_.Has(U("UNIQUE constraint failed"), LogView::CodeFx));
    EXPECT_TRUE(sink_.Has(U("状态：采集列表结束，入库数量：2")));
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 3);
}

}  // namespace
