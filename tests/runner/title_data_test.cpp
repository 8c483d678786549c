// Title step, duplicate check request and reply, data items, logic-mode data page
// addresses and the posting parameters.
#include "runner/data_items.h"
#include "runner/title_step.h"
#include "fixtures/http_server.h"
#include "fixtures/scripted.h"
#include "road_fixture.h"

using namespace mk;
using namespace mktest;

namespace {

TRParaItem Item(const char* name, const char* rule = "", int level = 1) {
    TRParaItem item;
    item.name = Gbk(name);
    item.rule = Gbk(rule);
    item.PageLevel = level;
    item.Used = true;
    return item;
}

class TitleDataTest : public RoadTest {
protected:
    TRDataFile Article(const char* page) {
        TRDataFile a;
        a.title = U("列表标题");
        a.PageTexts = {QString(), U(page)};
        a.PageUrls = {"http://h/list.html", "http://h/a/1.html"};
        a.Post.Len_t_s = 1;
        a.Post.Len_t_l = 50;
        a.Items = {Item("标题"), Item("正文"), Item("缩略图"), Item("文章网址")};
        return a;
    }
};

TEST(CheckReply, ClassificationTable) {
    struct Case {
        const char* reply;
        CheckReply meaning;
    } cases[] = {
        {"1", CheckReply::Exists},     {"123", CheckReply::Exists},    {"?1", CheckReply::Exists},
        {"x[YES]y", CheckReply::Exists}, {"0", CheckReply::New},      {"?0?", CheckReply::New},
        {"answer: [NO]", CheckReply::New}, {"ok", CheckReply::Invalid}, {"", CheckReply::Invalid},
        {" 1", CheckReply::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ClassifyCheckReply(U(c.reply)), c.meaning);
    }
}

TEST(CheckRequest, QueryIsSplitBeforeTheTitleGoesIn) {
    TRDataPost post;
    post.URLchk = "http://t/check.php?act=chk&amp;title=<%title%>&k";
    const CheckRequest r = BuildCheckRequest(post, U("a&b=c 中"), false);
    const std::string title = "a%26b%3Dc+%D6%D0";
    EXPECT_EQ(r.url, "http://t/check.php?act=chk&title=" + title + "&k");
    EXPECT_EQ(r.formData, "act=chk\r\ntitle=" + title + "\r\nk");

    post.URLchk = "http://t/check/<%title%>.html";
    EXPECT_EQ(BuildCheckRequest(post, "a b", false).url, "http://t/check/a+b.html");
}

TEST_F(TitleDataTest, TitleStepTable) {
    struct Case {
        const char* name;
        const char* rule;
        bool iscut;
        int min, max;
        const char* badWords;
        const char* keywords;
        int result;
        const char* title;
        const char* message;
    } cases[] = {
        {"list title kept", "", false, 1, 50, "", "", 0, "列表标题", "状态：沿用列表标题"},
        {"cut from the page", "<h1><%content%></h1>", false, 1, 50, "", "", 0, "页面标题", "状态：更新文章标题"},
        {"fixed text", "固定<%var%>标题", false, 1, 50, "", "", 0, "固定标题", ""},
        {"too long", "", false, 1, 3, "", "", 1, "列表标题", "状态：标题字数大于或小于发布设置"},
        {"too long but cut later", "", true, 1, 3, "", "", 0, "列表标题", ""},
        {"nothing found", "<h2><%content%></h2>", false, 1, 50, "", "", 1, "列表标题", "状态：标题无内容"},
        {"sensitive word", "", false, 1, 50, "x\r\n列表", "", 2, "列表标题", "提示：标题含有敏感词 “列表”"},
        {"missing keyword", "", false, 1, 50, "", "新闻", 1, "列表标题", "提示：标题未包含关键词"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.entries.clear();
        TRDataFile a = Article("<h1> 页面标题 </h1>");
        a.Items[0].rule = Gbk(c.rule);
        a.Items[0].itemtrim = true;
        a.Post.iscut = c.iscut;
        a.Post.Len_t_s = c.min;
        a.Post.Len_t_l = c.max;
        a.Key.mg_title = Gbk(c.badWords);
        a.Key.key_title = Gbk(c.keywords);
        EXPECT_EQ(BuildTitle(a), c.result);
        EXPECT_EQ(a.title, U(c.title));
        if (*c.message) EXPECT_TRUE(sink_.Has(U(c.message)));
    }
}

TEST_F(TitleDataTest, ListTitleStillGoesThroughItsTidyGroup) {
    TRDataFile a = Article("");
    a.Cj.zhengliitem = U("<@改名@>列表<%=%>新的<@/改名@>");
    a.Items[0].itemglz = Gbk("改名");
    EXPECT_EQ(BuildTitle(a), 0);
    EXPECT_EQ(a.title, U("新的标题"));
    EXPECT_EQ(a.Items[0].value, Gbk("新的标题"));
}

TEST_F(TitleDataTest, TranslatedTitleOutsideTheRangeFailsTheCheck) {
    TRDataFile a = Article("");
    a.title = U("一个很长的标题");
    a.Post.ptitle = "subject";
    a.Post.TransLang = 1;
    a.Post.TransParas = ",body,subject,";
    a.Post.Len_t_l = 3;
    EXPECT_FALSE(CheckDuplicate(a));
    EXPECT_EQ(a.errflag, 3);
    EXPECT_TRUE(sink_.Has(U("状态：翻译后的标题字数大于或小于发布设置")));
}

TEST_F(TitleDataTest, DuplicateCheckAgainstTheTargetSite) {
    HttpServer target;
    target.route("POST", "/check").handler([](const RecordedRequest& req, HttpRoute& r) {
        r.body(req.body.find("title=old") != std::string::npos ? "?1" : req.body.find("title=new") != std::string::npos ? "[no]" : "ok");
    });
    struct Case {
        const char* title;
        bool iscut;
        bool result;
        int errflag;
        const char* sent;
    } cases[] = {
        {"new", false, true, 0, "new"},
        {"old", false, false, 1, "old"},
        {"other", false, false, 4, "other"},
        {"new title that is far too long", true, true, 0, "new"},  // cut to Len_t_l
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        target.clearRequests();
        TRDataFile a = Article("");
        a.title = c.title;
        a.Post.URLchk = QString::fromStdString(target.url("/check?title=<%title%>"));
        a.Post.iscut = c.iscut;
        a.Post.Len_t_l = 3;
        a.Post.Len_t_s = 2;
        EXPECT_EQ(CheckDuplicate(a), c.result);
        EXPECT_EQ(a.errflag, c.errflag);
        ASSERT_EQ(target.requestCount(), 1u);
        EXPECT_EQ(target.requests()[0].body, std::string("title=") + c.sent);
    }

    TRDataFile a = Article("");
    a.Post.URLchk = "http://";
    EXPECT_TRUE(CheckDuplicate(a));
    a.Post.URLchk = QString::fromStdString(target.url("/none"));  // 404, empty reply
    target.clearRequests();
    EXPECT_FALSE(CheckDuplicate(a));
    EXPECT_EQ(a.errflag, 4);
    EXPECT_TRUE(sink_.Has(U("状态：访问检查网址无返回值")));

    a.errflag = 0;
    a.Post.iscut = true;
    a.Post.Len_t_s = 10;
    EXPECT_FALSE(CheckDuplicate(a));
    EXPECT_EQ(a.errflag, 3);
}

TEST_F(TitleDataTest, DataItemsCutTidyAndCheck) {
    const char* page = "<div class=\"c\"> 一 #-0-#   #-0-# 三 </div><img src=\"/p.jpg\"><i>n/a</i>";
    struct Case {
        const char* name;
        const char* contentRule;
        bool trim, required;
        const char* badWords;
        int result;
        const char* content;
    } cases[] = {
        {"pieces trimmed", "<div class=\"c\"><%content%></div>", true, false, "", 0, "一#-0-#三"},
        {"untrimmed", "<div class=\"c\"><%content%></div>", false, false, "", 0, " 一 #-0-#   #-0-# 三 "},
        {"required and empty", "<p><%content%></p>", false, true, "", 1, ""},
        {"sensitive content", "<div class=\"c\"><%content%></div>", true, false, "三", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataFile a = Article(page);
        a.litpic = "list.jpg";
        a.link = "http://h/a/1.html";
        a.Items[1].rule = Gbk(c.contentRule);
        a.Items[1].itemtrim = c.trim;
        a.Items[1].itemnull = c.required;
        a.Key.mg_content = Gbk(c.badWords);
        EXPECT_EQ(AnalyseDataItems(a), c.result);
        if (c.result == 0) {
            EXPECT_EQ(W(a.Items[1].value), U(c.content));
            EXPECT_EQ(a.Items[0].value, Gbk("列表标题"));
            EXPECT_EQ(a.Items[2].value, "list.jpg");  // thumbnail without a rule keeps the list's
            EXPECT_EQ(a.Items[3].value, "http://h/a/1.html");
        }
    }
    // A thumbnail rule that finds nothing empties it.
    TRDataFile a = Article(page);
    a.litpic = "list.jpg";
    a.Items[2].rule = "<b><%content%></b>";
    EXPECT_EQ(AnalyseDataItems(a), 0);
    EXPECT_EQ(a.Items[2].value, "");
}

TEST_F(TitleDataTest, LogicModePageAddresses) {
    struct Case {
        const char* start;
        const char* end;
        int step;
        QStringList numbers;
    } cases[] = {
        {"1", "5", 2, {"1", "3", "5"}},  // the end page is included
        {"1", "6", 2, {"1", "3", "5"}},
        {"01", "10", 1, {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"}},
        {"10", "1", 3, {"10", "7", "4", "1"}},
        {"3", "3", 1, {"3"}},
        {"1", "5", 0, {"1"}},
        {"x", "5", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " step " << c.step);
        TRDataCj cj;
        cj.subpageRL2 = "/n/<%fileid%>.html";
        cj.subpageurl2 = "<%fileid%>_<%step%>.html";
        cj.subpagestart = c.start;
        cj.subpageend = c.end;
        cj.subpagestep = c.step;
        QStringList urls;
        EXPECT_EQ(BuildLogicPageUrls(cj, "http://h/n/77.html", urls), !c.numbers.isEmpty());
        QStringList expected{"http://h/n/77.html"};
        for (const QString& n : c.numbers) expected << "http://h/n/77_" + n + ".html";
        if (c.numbers.isEmpty()) expected = QStringList{"http://h/n/77.html"};
        EXPECT_EQ(urls, expected);
    }
}

TEST_F(TitleDataTest, DataPagingCollectsEveryPageInBothModes) {
    HttpServer site;
    site.route("/n/7_2.html").body("<div>second</div>");
    site.route("/n/7_3.html").body("<div>third</div> LAST");
    site.route("/n/7_4.html").body("<div>fourth</div>");
    site.route("/n/p2.html").body("<div>two</div><a href=\"p3.html\">");
    site.route("/n/p3.html").body("<div>three</div>");
    const QString first = "<div>first</div><span><a href=\"p2.html\"></span>";
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        site.clearRequests();
        TRDataFile a = Article("");
        a.PageTexts = {QString(), first};
        a.PageUrls = {"", mode == 1 ? site.url("/n/p1.html") : site.url("/n/7.html")};
        a.SubPageLevel = 1;
        a.Cj.subpageflag = mode;
        a.Cj.subpagemax = 5;
        a.Cj.RLpageurl = "<a href=\"<%fileid%>\">";
        a.Cj.subpageRL2 = "/n/<%fileid%>.html";
        a.Cj.subpageurl2 = "<%fileid%>_<%step%>.html";
        a.Cj.subpagestart = "2";
        a.Cj.subpageend = "4";
        a.Cj.subpagestep = 1;
        a.Cj.subpageendcode = "LAST";
        a.Cj.spendcodevalid = 1;
        a.Items[1].rule = "<div><%content%></div>";
        a.Items[1].itemissp = true;
        a.Items[1].value = "first";
        CollectDataPages(a);
        EXPECT_EQ(a.Items[1].value, mode == 1 ? "first#-0-#two#-0-#three" : "first#-0-#second#-0-#third");
        EXPECT_EQ(site.requestCount(), 2u);
    }

    // Collect mode counts the article's own page: a cap of 1 fetches no data page, a cap
    // of 2 one.
    for (int cap : {1, 2}) {
        site.clearRequests();
        TRDataFile a = Article("");
        a.PageTexts = {QString(), first};
        a.PageUrls = {"", site.url("/n/p1.html")};
        a.SubPageLevel = 1;
        a.Cj.subpageflag = 1;
        a.Cj.subpagemax = cap;
        a.Cj.RLpageurl = "<a href=\"<%fileid%>\">";
        CollectDataPages(a);
        EXPECT_EQ(site.requestCount(), size_t(cap - 1));
    }
}

TEST_F(TitleDataTest, PostingParametersFillTemplateTagsBeforeArticleValues) {
    FixedClock clock(QDateTime(QDate(2024, 3, 9), QTime(8, 5, 0)));
    ScriptedRandom random({1});
    TRDataFile a = Article("");
    a.Items[1].value = Gbk("正文含<%r=a,b%>和<[标题]>");
    a.Items[0].value = Gbk("题");
    a.PostParas = {{"body", Gbk("<[正文]>|<[time=yyyy-mm-dd]>|<%r=x,y%>|<%junk%>|<[不存在]>"), ""},
                   {"title", Gbk("<[标题]>"), ""},
                   {"empty", "", ""}};
    EXPECT_EQ(FillPostParas(a), 0);
    EXPECT_EQ(W(a.PostParas[0].PostValue), U("正文含<%r=a,b%>和<[标题]>|2024-03-09|y||"));
    EXPECT_EQ(W(a.PostParas[1].PostValue), U("题"));
    EXPECT_EQ(a.PostParas[2].PostValue, "");
}

}  // namespace
