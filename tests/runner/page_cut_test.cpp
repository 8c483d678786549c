// Cuts of the run steps that the engine stops at its work limit: each step logs one purple
// line naming the field, then treats the value as empty, as it does for a miss.
#include "runner/article_step.h"
#include "runner/data_items.h"
#include "runner/list_step.h"
#include "runner/page_cut.h"
#include "runner/title_step.h"
#include "fixtures/http_server.h"
#include "road_fixture.h"

using namespace mk;
using namespace mktest;

namespace {

const QString kStopped = QStringLiteral("采集规则在此页面上达到匹配运算上限");

// A 16 M-character article page whose content never ends: a lazy cut to "</div>" runs to
// the end of the page and past the engine's work limit.
const QString& HugeArticlePage() {
    static const QString page = QStringLiteral("<h1>标题</h1><div id=c>") + QString(16 * 1024 * 1024, u'a');
    return page;
}

// An ordinary list page; a pattern of several wildcards whose end the page lacks makes them
// backtrack against each other until the work limit.
const QString& ListPage() {
    static const QString page = [] {
        QString p;
        while (p.size() < 200 * 1024) p += QStringLiteral("<p>x<b>y</b>z</p>\r\n");
        return p;
    }();
    return page;
}
const char* kRunaway = "<p><%var%><b><%var%></b><%var%><%content%></em>";

class PageCutTest : public RoadTest {
protected:
    // Purple lines that name the field.
    int StoppedLines(const char* field) const {
        int n = 0;
        for (const LogEntry& e : sink_.entries)
            if (e.view == LogView::Info && e.colour == LogColour::Purple && e.text.contains(kStopped) &&
                e.text.contains(QStringLiteral("[") + U(field) + QStringLiteral("]")))
                ++n;
        return n;
    }
    int AnyStoppedLines() const { return sink_.Count(kStopped); }

    static TRParaItem Item(const char* name, const char* rule) {
        TRParaItem item;
        item.name = Gbk(name);
        item.rule = Gbk(rule);
        item.PageLevel = 1;
        item.Used = true;
        return item;
    }
    static TRDataFile Article(const QString& page) {
        TRDataFile a;
        a.title = U("列表标题");
        a.PageTexts = {QString(), page};
        a.PageUrls = {"http://h/list.html", "http://h/a/1.html"};
        a.Post.Len_t_s = 1;
        a.Post.Len_t_l = 50;
        a.Items = {Item("标题", ""), Item("正文", "<div id=c><%content%></div>")};
        return a;
    }
};

TEST_F(PageCutTest, DataItemStoppedAtTheLimitIsLoggedOnceThenTreatedAsEmpty) {
    struct Case {
        const char* name;
        bool required;
        int result;
        const char* emptyMessage;  // the step's own message for an empty value
    } cases[] = {
        {"optional content", false, 0, "状态：数据项分析完成"},
        {"required content", true, 1, "提示：有不允许空值的数据项 [正文] 整理结果为空"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.entries.clear();
        TRDataFile a = Article(HugeArticlePage());
        a.Items[1].itemnull = c.required;
        EXPECT_EQ(AnalyseDataItems(a), c.result);
        EXPECT_TRUE(a.Items[1].value.empty());
        EXPECT_EQ(StoppedLines("正文"), 1);
        EXPECT_EQ(AnyStoppedLines(), 1);
        EXPECT_TRUE(sink_.Has(U(c.emptyMessage)));
        EXPECT_TRUE(sink_.Has(U("无匹配结果，请检查数据项采集规则"), LogView::CodeFx));
    }
}

// The cut's first search ends at once, on a match whose end marker is the second byte of a
// double-byte character; the search again for a match of whole characters is what runs
// into the work limit, and it is logged the same way.
TEST_F(PageCutTest, WholeCharacterCheckStoppedAtTheLimitIsLoggedToo) {
    TRDataFile a = Article(QStringLiteral("<div id=c>") + QString(200, u'x') + GbkToWide("\xB0@"));
    a.Items[1].rule = "<div id=c><%var%><%var%><%var%><%var%><%var%><%content%>@";
    EXPECT_EQ(AnalyseDataItems(a), 0);
    EXPECT_TRUE(a.Items[1].value.empty());
    EXPECT_EQ(StoppedLines("正文"), 1);
    EXPECT_EQ(AnyStoppedLines(), 1);
}

TEST_F(PageCutTest, TitleStoppedAtTheLimitIsLoggedOnceThenTreatedAsEmpty) {
    TRDataFile a = Article(ListPage());
    a.Items[0].rule = kRunaway;
    EXPECT_EQ(BuildTitle(a), 1);
    EXPECT_EQ(StoppedLines("标题"), 1);
    EXPECT_EQ(AnyStoppedLines(), 1);
    EXPECT_TRUE(sink_.Has(U("状态：标题无内容")));
}

TEST_F(PageCutTest, ListCutsStoppedAtTheLimitAreLoggedOnceEach) {
    TRDataFile f;
    f.listlink = "http://h/list.html";
    f.Cj.RLlist = kRunaway;
    EXPECT_TRUE(CutListRegion(f, ListPage()).isEmpty());
    EXPECT_EQ(StoppedLines("列表区域"), 1);
    EXPECT_TRUE(sink_.Has(U("错误：列表区域分析无结果，请检查列表区域规则！")));

    f.Cj.RLlisttitle = "<p><%var%><b><%fileid%></b><%var%><%title%></em>";
    ListItems items;
    EXPECT_FALSE(CollectListItems(f, ListPage(), items));
    EXPECT_EQ(StoppedLines("列表分析"), 1);
    EXPECT_TRUE(sink_.Has(U("错误：列表分析无结果，请检查采集规则-列表设置中的列表分析规则！")));
    EXPECT_EQ(AnyStoppedLines(), 2);
}

TEST_F(PageCutTest, DataPagingRegionStoppedAtTheLimitIsLogged) {
    TRDataCj rule;
    rule.RLpage = kRunaway;
    rule.RLpageurl = "<a href=\"<%fileid%>\">";
    QStringList urls{QStringLiteral("http://h/a/1.html")};
    AnalysePageLinks(rule, ListPage(), urls);
    EXPECT_EQ(StoppedLines("分页区域"), 1);
    EXPECT_TRUE(sink_.Has(U("提示：数据分页-分析分页区域无匹配")));
    EXPECT_EQ(urls.size(), 1);
}

TEST_F(PageCutTest, NextLevelStoppedAtTheLimitIsLoggedWithTheLevelName) {
    HttpServer site;
    site.route("/big/1.html").body(WideToGbk(ListPage()));
    TRDataFile a;
    a.link = QString::fromStdString(site.url("/big/1.html"));
    a.Cj.pagesname = U("目录页\r\n内容页");
    a.Cj.pagesrule = U("<@目录页@><p><%var%><b><%var%></b><%var%><%fileid%></em><@/目录页@>");
    a.Cj.pagesurl = U("<@目录页@><%fileid%><@/目录页@>");
    EXPECT_TRUE(FetchArticlePages(a));
    EXPECT_EQ(StoppedLines("目录页"), 1);
    EXPECT_EQ(AnyStoppedLines(), 1);
    EXPECT_TRUE(sink_.Has(U("警告：获取下级采集页网址失败，部分数据项将无法取值！")));
    EXPECT_EQ(site.requestCount(), 1u);
}

TEST_F(PageCutTest, PlainMissesLogNoLimitLine) {
    TRDataFile a = Article(ListPage());
    a.Items[0].rule = "<h2><%content%></h2>";
    EXPECT_EQ(BuildTitle(a), 1);
    EXPECT_EQ(AnalyseDataItems(a), 0);
    TRDataFile f;
    f.Cj.RLlist = "<ol><%content%></ol>";
    EXPECT_TRUE(CutListRegion(f, ListPage()).isEmpty());
    EXPECT_TRUE(sink_.Has(U("状态：标题无内容")));
    EXPECT_EQ(AnyStoppedLines(), 0);
}

}  // namespace
