// Automatic work while another program writes mk.mdb now and then: a lock it holds for
// less than the database wait only delays the run's writes; one it holds past the wait
// ends the list run and stops automatic work as any database that takes no writes does.
#include "fixtures/other_writer.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "road_fixture.h"

#include <QElapsedTimer>
#include <mutex>
#include <set>

using namespace mk;
using namespace mktest;

namespace {

class RoadWithOtherWriter : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        RecordingFailed = false;
        site_.addList("utf8", 1, {{"301", "第一篇", {"甲段"}}, {"302", "第二篇", {"乙段"}}, {"303", "第三篇", {"丙段"}}});
        // The other program starts writing when the list page is asked for, and the page
        // is served once it has just taken the lock: the list run stores its rows while
        // the lock is held.
        std::string page = "<html><head><meta charset=\"utf-8\"></head><body>\n<ul class=\"list\">\n";
        for (const char* id : {"301", "302", "303"}) {
            const std::string title = id == std::string("301") ? "第一篇" : id == std::string("302") ? "第二篇" : "第三篇";
            page += "<li><a href=\"/utf8/art/" + std::string(id) + ".html\">" + title + "</a></li>\n";
        }
        page += "</ul></body></html>";
        const auto whenLocked = [this](const RecordedRequest&, HttpRoute&) {
            std::call_once(started_, [this] { other_.Repeat(holdsMs_, gapMs_); });
            EXPECT_TRUE(other_.WaitForFreshHold());
        };
        site_.server().route("/lock/list.html").header("Content-Type", "text/html").body(page).handler(whenLocked);
        // Each article page likewise, so each article step marks its row under the lock.
        for (const auto& [id, title] : {std::pair{"301", "第一篇"}, {"302", "第二篇"}, {"303", "第三篇"}})
            site_.server()
                .route("/utf8/art/" + std::string(id) + ".html")
                .header("Content-Type", "text/html")
                .body("<html><head><meta charset=\"utf-8\"></head><body>\n<h1>" + std::string(title) +
                      "</h1>\n<a class=\"more\" href=\"" + id + "_body.html\">more</a></body></html>")
                .handler(whenLocked);

        const int cj = Insert("rule_c", SourceSiteRule(U("来源"), QString::fromStdString(site_.url("/lock/list.html"))));
        const int key = Insert("rule_key", {{"name", U("处理")}});
        QVariantMap postCols = SubjectBodyPostRule(U("发布"));
        postCols["URLpost"] = QString::fromStdString(target_.PostUrl());
        const int post = Insert("rule_post", postCols);
        plan_ = Insert("plan", {{"name", U("方案")}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post},
                                {"chkmode", 0}, {"selfchk", -1}});
    }
    void TearDown() override {
        other_.Stop();
        QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=5000");
        AutoMode = false;
        RecordingFailed = false;
        RoadTest::TearDown();
    }

    // The timer loop in automatic mode: one list run, then articles until a list is
    // needed again or automatic work stops.
    void RunAutomatic() {
        AutoMode = true;
        CurPlanId = QString::number(plan_);
        NeedList = true;
        RunContext ctx;
        int listRuns = 0;
        for (int tick = 0; tick < 20 && AutoMode; ++tick) {
            BeginRun();
            if (NeedList) {
                if (listRuns == 1) break;
                NeedList = false;
                RunListStep(ctx);
                ++listRuns;
            } else {
                ProcessArticle(ctx, QString());
            }
            EndRun();
        }
        EndRun();
    }

    std::vector<QString> RedLines() const {
        std::vector<QString> out;
        for (const LogEntry& e : sink_.entries)
            if (e.view == LogView::Info && e.colour == LogColour::Red) out.push_back(e.text);
        return out;
    }

    SourceSite site_{[](const std::string& utf8) { return WideToGbk(QString::fromStdString(utf8)); }};
    TargetSite target_;
    OtherWriter other_{db_.path()};
    std::once_flag started_;
    std::vector<int> holdsMs_;  // the other program's holds and the gap between them
    int gapMs_ = 0;
    int plan_ = 0;
};

// Holds of up to 0.8 s, far below the 5 s wait, most of the time: every row is stored
// once, every article posted once, and automatic work stays on.
TEST_F(RoadWithOtherWriter, LocksShorterThanTheWaitStopNothing) {
    // Each gap is longer than the wait's longest pause between two tries (100 ms), as a
    // program that writes now and then leaves the database free for longer than that.
    holdsMs_ = {800, 300, 500};
    gapMs_ = 150;
    QElapsedTimer clock;
    clock.start();
    RunAutomatic();
    const qint64 took = clock.elapsed();
    other_.Stop();

    EXPECT_TRUE(AutoMode);
    EXPECT_FALSE(RecordingFailed);
    EXPECT_TRUE(RedLines().empty()) << (RedLines().empty() ? "" : RedLines()[0].toStdString());
    const std::vector<QVariantMap> rows = ListRows();
    ASSERT_EQ(rows.size(), 3u);
    std::set<QString> links;
    for (const QVariantMap& row : rows) {
        SCOPED_TRACE(row["title"].toString().toStdString());
        links.insert(row["link"].toString());
        EXPECT_EQ(row["errflag"].toInt(), 0);
        EXPECT_NE(row["actionflag"].toInt(), 0);
        EXPECT_NE(row["postflag"].toInt(), 0);
    }
    EXPECT_EQ(links.size(), 3u);
    std::multiset<std::string> posts;
    for (const RecordedRequest& r : target_.Posts()) posts.insert(r.body);
    EXPECT_EQ(posts, (std::multiset<std::string>{"subject=" + Pct(Gbk("第一篇")) + "&body=" + Pct(Gbk("甲段")),
                                                 "subject=" + Pct(Gbk("第二篇")) + "&body=" + Pct(Gbk("乙段")),
                                                 "subject=" + Pct(Gbk("第三篇")) + "&body=" + Pct(Gbk("丙段"))}));
    // The other program really wrote in between, and was never refused either.
    EXPECT_GE(other_.Holds(), 3);
    EXPECT_EQ(other_.Failures(), 0);
    EXPECT_GE(Scalar("select count(*) from other_program_notes").toInt(), 3);
    EXPECT_LT(took, 15000);
}

// A hold past the database wait (here shortened to 0.3 s) ends the list run as before:
// one red line that names the lock, automatic work off, nothing stored or posted.
TEST_F(RoadWithOtherWriter, LockHeldPastTheWaitStopsAutomaticWork) {
    ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=300"));
    holdsMs_ = {1500};
    gapMs_ = 3000;
    RunAutomatic();
    other_.Stop();

    EXPECT_FALSE(AutoMode);
    EXPECT_TRUE(RecordingFailed);
    const std::vector<QString> red = RedLines();
    ASSERT_EQ(red.size(), 1u);
    EXPECT_TRUE(red[0].startsWith(U("错误：采集列表无法写入数据库，已入库0篇，自动工作已停止："))) << red[0].toStdString();
    EXPECT_TRUE(red[0].contains("locked")) << red[0].toStdString();
    EXPECT_EQ(Scalar("select count(*) from list").toInt(), 0);
    EXPECT_TRUE(target_.Posts().empty());
}

}  // namespace
