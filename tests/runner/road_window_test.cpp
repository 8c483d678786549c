// Two plans run from end to end by the main window in automatic mode: a GBK source list
// posted to a GBK target, a UTF-8 source list posted with replies to a UTF-8 target.
// The rows of list, their step codes and flags, and the exact bytes of every request
// the target sites received. And 开始 on a plan with a daily limit and nothing waiting.
#include "common/daily_quota.h"
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "road_window.h"

using namespace mktest;

namespace {

class RoadWindow : public RoadWindowTest {};

std::vector<std::string> Bodies(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : requests) out.push_back(r.body);
    return out;
}

TEST_F(RoadWindow, TwoPlansRunUntilDone) {
    SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    site.addList("gbk", 1, {{"101", "第一篇文章", {"甲段", "乙段", "丙段"}},
                            {"103", "已发文章", {"y"}},
                            {"104", "丢失的文章", {}, true}});
    site.addList("utf8", 1, {{"201", "UTF八的文章", {"丁段", "戊段"}}, {"202", "单段文章", {"己段"}}});
    TargetSite gbkSite, utf8Site;
    gbkSite.SetCheckAnswer(Gbk("已发文章"), "1");
    utf8Site.SetPostAnswer("[reply]tid=7;fid=2[/reply]");

    const QString host = QString::fromStdString(site.url(""));
    const int key = KeyRule();
    const int cjA = CollectionRule("来源甲", host + "/gbk/list_1.html");
    const int cjB = CollectionRule("来源乙", host + "/utf8/list_1.html");
    const int postA = PostRule("发布甲", {{"URLpost", QString::fromStdString(gbkSite.PostUrl())},
                                          {"URLchk", QString::fromStdString(gbkSite.CheckUrl()) + "?title=<%title%>"}});
    const int postB = PostRule("发布乙", {{"URLpost", QString::fromStdString(utf8Site.PostUrl())},
                                          {"URLchk", QString::fromStdString(utf8Site.CheckUrl()) + "?title=<%title%>"},
                                          {"URLreply", QString::fromStdString(utf8Site.ReplyUrl())},
                                          {"isreply", -1},
                                          {"codepage", 1}});
    const int planA = Plan("甲方案", cjA, key, postA);
    const int planB = Plan("乙方案", cjB, key, postB);

    ASSERT_TRUE(RunPlans({planA, planB})) << InfoText().toStdString();
    EXPECT_GE(listRuns_[planA], 2);
    EXPECT_GE(listRuns_[planB], 2);

    // Rows: each list page stored last item first, nothing stored twice by the later runs.
    struct Row {
        const char* title;
        const char* path;
        int errflag;
        bool postflag;
    };
    const std::vector<std::pair<int, std::vector<Row>>> plans = {
        {planA,
         {{"丢失的文章", "/gbk/art/104.html", 2, false},
          {"已发文章", "/gbk/art/103.html", 1, true},
          {"第一篇文章", "/gbk/art/101.html", 0, true}}},
        {planB, {{"单段文章", "/utf8/art/202.html", 0, true}, {"UTF八的文章", "/utf8/art/201.html", 0, true}}},
    };
    for (const auto& [plan, expected] : plans) {
        const std::vector<QVariantMap> rows = ListRows(plan);
        ASSERT_EQ(rows.size(), expected.size()) << "plan " << plan;
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(expected[i].title);
            EXPECT_EQ(rows[i]["title"].toString(), U(expected[i].title));
            EXPECT_EQ(rows[i]["link"].toString(), host + expected[i].path);
            EXPECT_EQ(rows[i]["errflag"].toInt(), expected[i].errflag);
            EXPECT_NE(rows[i]["actionflag"].toInt(), 0);
            EXPECT_EQ(rows[i]["chkflag"].toInt(), 0);
            EXPECT_EQ(rows[i]["postflag"].toInt() != 0, expected[i].postflag);
        }
    }

    // The GBK target: GBK form bytes, the content's pages joined by line breaks.
    EXPECT_EQ(Bodies(gbkSite.Checks()), (std::vector<std::string>{"title=%D2%D1%B7%A2%CE%C4%D5%C2",
                                                                  "title=" + Pct(Gbk("第一篇文章"), true)}));
    EXPECT_EQ(Bodies(gbkSite.Posts()),
              (std::vector<std::string>{"subject=%b5%da%d2%bb%c6%aa%ce%c4%d5%c2&body=" +
                                        Pct(Gbk("甲段\r\n乙段\r\n丙段"))}));
    EXPECT_TRUE(gbkSite.Replies().empty());

    // The UTF-8 target: UTF-8 form bytes; the second page of the content is a reply.
    EXPECT_EQ(Bodies(utf8Site.Checks()),
              (std::vector<std::string>{"title=" + Pct("单段文章", true), "title=" + Pct("UTF八的文章", true)}));
    EXPECT_EQ(Bodies(utf8Site.Posts()),
              (std::vector<std::string>{"subject=" + Pct("单段文章") + "&body=" + Pct("己段"),
                                        "subject=UTF%e5%85%ab%e7%9a%84%e6%96%87%e7%ab%a0&body=" + Pct("丁段")}));
    EXPECT_EQ(Bodies(utf8Site.Replies()),
              (std::vector<std::string>{"tid=7&fid=2&replyno=1&body=" + Pct("戊段")}));

    // The log: the two articles that failed a step are the loop's only interruptions.
    const QString info = InfoText();
    EXPECT_TRUE(info.contains(U("错误：访问采集页网址失败！"))) << info.toStdString();
    EXPECT_EQ(info.count(U("提示：操作中断")), 2) << info.toStdString();
    EXPECT_EQ(info.count(U("状态：文章处理结束")), 3);
}

// 开始 on a plan with a daily limit, on a new day with no article waiting: the list is
// collected at once and its articles are posted next. That list is the one run the day's
// counter gives up; no second list comes before the articles.
TEST_F(RoadWindow, StartOnANewDayCollectsOnceAndPostsTheCollectedArticles) {
    const QDateTime today(QDate(2024, 5, 7), QTime(10, 0));
    mk::SetClockSource([today] { return today; });
    struct RealClock {
        ~RealClock() { mk::SetClockSource({}); }
    } realClock;
    SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    site.addList("utf8", 1, {{"301", "第一篇", {"甲段"}}, {"302", "第二篇", {"乙段"}}});
    const int key = KeyRule();
    const int cj = CollectionRule("来源", QString::fromStdString(site.url("/utf8/list_1.html")));
    // The timer's own list step waits 1000 idle ticks: a list before the articles shows.
    Exec("update base set delaytime=1000");
    mk::IniFile ini(db_.file("Morvelkin.ini"));

    struct Case {
        const char* what;
        const char* plan;
        int dayaction;
        int postnum;
        int postCountBefore;  // posts of the last run, before 开始
    } cases[] = {
        {"one run a day", "每天一次", 1, 0, 0},
        {"two runs a day", "每天两次", 2, 0, 0},
        {"the last run reached the posts-per-run limit", "每次两篇", 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TargetSite target;
        const int post = PostRule(c.plan, {{"URLpost", QString::fromStdString(target.PostUrl())},
                                           {"URLchk", QString::fromStdString(target.CheckUrl()) + "?title=<%title%>"},
                                           {"codepage", 1}});
        const int plan = Plan(c.plan, cj, key, post, {{"dayaction", c.dayaction}, {"postnum", c.postnum}});
        const QString id = QString::number(plan);
        // Yesterday's runs were all used.
        ini.WriteInteger("planday", "plan" + id, 0);
        ini.WriteString("planday", "plantime" + id, mk::QuotaStampText(today.addDays(-1)));

        OpenWindow({plan});
        mk::NeedList = true;  // as after a step that found nothing to post
        mk::DataConfig.PostCount = c.postCountBefore;
        win_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
        mktest::Click(win_->Btn_auto);
        ASSERT_TRUE(mktest::PumpUntil(
            [&] { return !mk::AutoMode || (target.Posts().size() == 2 && !mk::Running && !win_->StepActive()); },
            20000))
            << InfoText().toStdString();

        EXPECT_EQ(target.Posts().size(), 2u) << InfoText().toStdString();
        EXPECT_EQ(listRuns_[plan], 1);
        EXPECT_EQ(ini.ReadInteger("planday", "plan" + id, -1), c.dayaction - 1) << "one run of the day used";
        EXPECT_TRUE(mk::AutoMode);
        EXPECT_TRUE(win_->IsPlanChecked(id));
        EXPECT_FALSE(InfoText().contains(U("提示：请选择工作方案")));

        mktest::Click(win_->Btn_stop);
        ASSERT_TRUE(mktest::PumpUntil([&] { return !mk::Running && !win_->StepActive(); }));
    }
}

}  // namespace
