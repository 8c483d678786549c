// One plan from list pages to the target site, driven like the timer loop drives it:
// list runs over GBK and UTF-8 list pages with sequence tags, articles of two page levels
// with content over data pages, a target site answering the duplicate check and posts.
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "net/urlutil.h"
#include "road_fixture.h"
#include "runner/posting.h"

#include <map>

using namespace mk;
using namespace mktest;

namespace {

class RoadEndToEnd : public RoadTest {};


TEST_F(RoadEndToEnd, PlanRunsUntilItsListsAreDone) {
    SourceSite site([](const std::string& utf8) { return WideToGbk(QString::fromStdString(utf8)); });
    site.addList("gbk", 1, {{"101", "第一篇文章", {"甲段", "乙段", "丙段"}},
                            {"102", "第二篇文章", {"x"}, false, "含敏感词的第二篇"},
                            {"105", "含敏感词的列表标题", {"x"}},  // never stored
                            {"103", "已发文章", {"y"}}});
    site.addList("utf8", 1, {{"201", "UTF八的文章", {"丁段"}}, {"202", "丢失的文章", {}, true}});
    site.addList("gbk", 2, {{"104", "第四篇文章", {"戊段", "己段"}}, {"101", "第一篇文章", {"甲段"}}});

    TargetSite target;
    target.SetCheckAnswer(Gbk("已发文章"), "1");

    const QString host = QString::fromStdString(site.url(""));
    const int cj = Insert("rule_c", SourceSiteRule(U("来源"), host + "/gbk/list_<%s=noloop,1,2,1,1%>.html\r\n" +
                                                                 host + "/utf8/list_1.html"));
    const int key = Insert("rule_key", {{"name", U("处理")}, {"mg_title", U("敏感")}});
    QVariantMap postCols = SubjectBodyPostRule(U("发布"));
    postCols["URLpost"] = QString::fromStdString(target.PostUrl());
    postCols["URLchk"] = QString::fromStdString(target.CheckUrl()) + "?title=<%title%>";
    const int post = Insert("rule_post", postCols);
    const int plan = Insert("plan", {{"name", U("方案")}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post},
                                     {"chkmode", 0}, {"selfchk", -1}});

    // What reaches the posting step, by title; posting itself is the real step.
    std::map<QString, std::map<std::string, QString>> posted;
    RunContext ctx;
    ctx.postArticle = [&](RunContext& c, TRDataFile& a) {
        for (const TRpostpara& p : a.PostParas) posted[a.title][p.name] = W(p.PostValue);
        return PostArticle(c, a);
    };
    int gridRefreshes = 0;
    ctx.refreshGrid = [&] { ++gridRefreshes; };

    // The timer loop: a list run whenever a list is needed, otherwise one article.
    CurPlanId = QString::number(plan);
    NeedList = true;
    int listRuns = 0, articleSteps = 0;
    for (int tick = 0; tick < 40; ++tick) {
        BeginRun();
        if (NeedList) {
            if (listRuns == 3) break;
            NeedList = false;
            RunListStep(ctx);
            ++listRuns;
        } else {
            ProcessArticle(ctx, QString());
            ++articleSteps;
        }
        EndRun();
    }
    EndRun();
    EXPECT_EQ(listRuns, 3);
    EXPECT_EQ(articleSteps, 6 + 3);  // every article, plus one "nothing left" per list

    struct Row {
        const char* title;
        const char* path;
        int errflag;
        bool chk, postflag;
    } expected[] = {
        // Each list page is stored last item first; article 101 is not stored twice.
        {"已发文章", "/gbk/art/103.html", 1, false, true},
        {"第二篇文章", "/gbk/art/102.html", 3, true, false},
        {"第一篇文章", "/gbk/art/101.html", 0, false, true},
        {"丢失的文章", "/utf8/art/202.html", 2, false, false},
        {"UTF八的文章", "/utf8/art/201.html", 0, false, true},
        {"第四篇文章", "/gbk/art/104.html", 0, false, true},
    };
    const std::vector<QVariantMap> rows = ListRows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(rows[i]["title"].toString(), U(expected[i].title));
        EXPECT_EQ(rows[i]["link"].toString(), host + expected[i].path);
        EXPECT_EQ(rows[i]["planid"].toInt(), plan);
        EXPECT_EQ(rows[i]["cid"].toInt(), cj);
        EXPECT_EQ(rows[i]["errflag"].toInt(), expected[i].errflag);
        EXPECT_NE(rows[i]["actionflag"].toInt(), 0);
        EXPECT_EQ(rows[i]["chkflag"].toInt() != 0, expected[i].chk);
        EXPECT_EQ(rows[i]["postflag"].toInt() != 0, expected[i].postflag);
    }
    EXPECT_EQ(rows[0]["listlink"].toString(), host + "/gbk/list_1.html");
    EXPECT_EQ(rows[3]["listlink"].toString(), host + "/utf8/list_1.html");
    EXPECT_EQ(rows[5]["listlink"].toString(), host + "/gbk/list_2.html");

    // The content continues over its data pages, up to and including the end page.
    EXPECT_EQ(posted[U("第一篇文章")]["body"], U("甲段#-0-#乙段#-0-#丙段"));
    EXPECT_EQ(posted[U("第一篇文章")]["subject"], U("第一篇文章"));
    EXPECT_EQ(posted[U("UTF八的文章")]["body"], U("丁段"));
    EXPECT_EQ(posted[U("第四篇文章")]["body"], U("戊段#-0-#己段"));
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(site.requestsFor("/gbk/art/101_body_3.html"), 1u);
    // The check asked about every article that got that far; the new ones were posted,
    // the content's pages joined by line breaks.
    EXPECT_EQ(target.Checks().size(), 4u);
    std::vector<std::string> posts;
    for (const RecordedRequest& r : target.Posts()) posts.push_back(r.body);
    EXPECT_EQ(posts, (std::vector<std::string>{
                         "subject=" + Pct(Gbk("第一篇文章")) + "&body=" + Pct(Gbk("甲段\r\n乙段\r\n丙段")),
                         "subject=UTF" + Pct(Gbk("八的文章")) + "&body=" + Pct(Gbk("丁段")),
                         "subject=" + Pct(Gbk("第四篇文章")) + "&body=" + Pct(Gbk("戊段\r\n己段")),
                     }));
    // The list addresses rotated and the sequence advanced.
    EXPECT_EQ(Scalar(QString("select Urllist from rule_c where id=%1").arg(cj)).toString(),
              host + "/utf8/list_1.html\r\n" + host + "/gbk/list_<%s=noloop,1,2,1,2%>.html");
    EXPECT_GE(gridRefreshes, 9);
}

}  // namespace
