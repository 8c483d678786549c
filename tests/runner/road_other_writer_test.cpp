// Automatic work while another program writes mk.mdb now and then: a lock it holds for a
// moment only delays the run's writes, without a word; one it holds longer is said once,
// within a second, and waited out, and the work goes on by itself when it ends.
#include "fixtures/other_writer.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "road_fixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>
#include <set>

using namespace mk;
using namespace mktest;

namespace {

class RoadWithOtherWriter : public RoadTest {
protected:
    // Where the other program takes the lock: as the list page or an article page is
    // served, or as the post is answered.
    enum class HoldAt { AnyPage, List, Article, Post };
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
        const auto holdFrom = [this](HoldAt at) {
            return [this, at](const RecordedRequest&, HttpRoute&) { HoldAtThisMoment(at); };
        };
        const auto whenLocked = holdFrom(HoldAt::Article);
        site_.server().route("/lock/list.html").header("Content-Type", "text/html").body(page).handler(holdFrom(HoldAt::List));
        // The post goes out and is answered once the other program has just taken the lock:
        // the article's mark is written while it holds.
        target_.Server().route("/post.php").handler([this](const RecordedRequest&, HttpRoute& reply) {
            reply.body("[ok]");
            HoldAtThisMoment(HoldAt::Post);
        });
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

    // The timer loop in automatic mode: one list run (unless the list is already stored),
    // then articles until a list is needed again or automatic work stops.
    void RunAutomatic(bool listFirst = true) {
        AutoMode = true;
        CurPlanId = QString::number(plan_);
        NeedList = listFirst;
        RunContext ctx;
        int listRuns = listFirst ? 0 : 1;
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

    // On the server's thread, before it answers: with AnyPage the other program starts
    // writing at the first page and every page waits for a hold that has just begun;
    // otherwise its one hold begins at the moment chosen.
    void HoldAtThisMoment(HoldAt at) {
        if (holdAt_ == HoldAt::AnyPage && at != HoldAt::Post) {
            if (!started_.exchange(true)) other_.Repeat(holdsMs_, gapMs_);
            EXPECT_TRUE(other_.WaitForFreshHold());
            return;
        }
        if (holdAt_ != at || started_.exchange(true)) return;
        const int before = other_.Holds();
        other_.Repeat(holdsMs_, gapMs_);
        QElapsedTimer clock;
        clock.start();
        while (other_.Holds() == before && clock.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(other_.Holds(), before);
        holdBegan_ = SteadyMs();
    }

    static qint64 SteadyMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Automatic work with the database held past the wait (shortened to 0.3 s) from the
    // case's moment on, and 停止 as soon as the work log says so.
    void RunStoppedDuringTheHold() {
        holdsMs_ = {60000};
        gapMs_ = 60000;
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=300"));
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (Said(kHeldLine) == 0) return;
            stopper.stop();
            AutoMode = false;  // as 停止 does
            EndRun();
        });
        stopper.start(20);
        QElapsedTimer clock;
        clock.start();
        RunAutomatic();
        EXPECT_LT(clock.elapsed(), 20000) << "the stop did not end the wait";
        EXPECT_FALSE(stopper.isActive()) << "the hold was not told";
    }

    int Said(const char* line) const {
        int n = 0;
        for (const LogEntry& e : sink_.entries)
            if (e.view == LogView::Info && e.text.contains(U(line))) ++n;
        return n;
    }

    // The three articles are each stored, marked as posted and posted once.
    void ExpectEachArticlePostedOnce() {
        const std::vector<QVariantMap> rows = ListRows();
        ASSERT_EQ(rows.size(), 3u);
        for (const QVariantMap& row : rows) {
            SCOPED_TRACE(row["title"].toString().toStdString());
            EXPECT_EQ(row["errflag"].toInt(), 0);
            EXPECT_NE(row["actionflag"].toInt(), 0);
            EXPECT_NE(row["postflag"].toInt(), 0);
        }
        std::multiset<std::string> posts;
        for (const RecordedRequest& r : target_.Posts()) posts.insert(r.body);
        EXPECT_EQ(posts, (std::multiset<std::string>{"subject=" + Pct(Gbk("第一篇")) + "&body=" + Pct(Gbk("甲段")),
                                                     "subject=" + Pct(Gbk("第二篇")) + "&body=" + Pct(Gbk("乙段")),
                                                     "subject=" + Pct(Gbk("第三篇")) + "&body=" + Pct(Gbk("丙段"))}));
    }

    static constexpr const char* kHeldLine = "状态：另一程序正占用数据库mk.mdb，等待其释放后继续";
    static constexpr const char* kFreeLine = "状态：数据库已由其他程序释放，继续执行";

    HoldAt holdAt_ = HoldAt::AnyPage;
    SourceSite site_{[](const std::string& utf8) { return WideToGbk(QString::fromStdString(utf8)); }};
    TargetSite target_;
    OtherWriter other_{db_.path()};
    std::atomic<bool> started_{false};
    std::atomic<qint64> holdBegan_{0};  // when the case's one hold began (SteadyMs)
    std::vector<int> holdsMs_;  // the other program's holds and the gap between them
    int gapMs_ = 0;
    int plan_ = 0;
};

// Holds of up to 0.3 s, below the half second after which a hold is said, most of the
// time: every row is stored once, every article posted once, and automatic work stays on.
TEST_F(RoadWithOtherWriter, LocksShorterThanTheWaitStopNothing) {
    // Each gap is longer than the wait's longest pause between two tries (100 ms), as a
    // program that writes now and then leaves the database free for longer than that.
    holdsMs_ = {300, 150, 250};
    gapMs_ = 150;
    QElapsedTimer clock;
    clock.start();
    RunAutomatic();
    const qint64 took = clock.elapsed();
    other_.Stop();

    EXPECT_TRUE(AutoMode);
    EXPECT_FALSE(RecordingFailed);
    EXPECT_TRUE(RedLines().empty()) << (RedLines().empty() ? "" : RedLines()[0].toStdString());
    EXPECT_EQ(Said(kHeldLine), 0) << "a hold of a moment is not told";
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

// A hold past the database wait (here shortened to 0.3 s, the hold 1.5 s) met by the
// list's store, an article's claim before its post, or an article's mark after its post:
// the work log says once that another program holds the database and once that the work
// goes on; automatic work stays on, the list's articles are stored and each is posted once.
TEST_F(RoadWithOtherWriter, LockHeldPastTheWaitIsWaitedOut) {
    const struct {
        const char* what;
        HoldAt at;
    } cases[] = {{"the list's store", HoldAt::List}, {"an article's claim", HoldAt::Article}, {"a posted article's mark", HoldAt::Post}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        holdAt_ = c.at;
        holdsMs_ = {1500};
        gapMs_ = 60000;
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=300"));
        const int holdsBefore = other_.Holds();
        RunAutomatic();
        other_.Stop();

        EXPECT_TRUE(AutoMode);
        EXPECT_FALSE(RecordingFailed);
        EXPECT_TRUE(RedLines().empty()) << (RedLines().empty() ? "" : RedLines()[0].toStdString());
        EXPECT_EQ(Said(kHeldLine), 1);
        EXPECT_EQ(Said(kFreeLine), 1);
        ExpectEachArticlePostedOnce();
        EXPECT_EQ(other_.Holds(), holdsBefore + 1);
        EXPECT_EQ(Scalar("pragma busy_timeout").toInt(), 300) << "the connection's own wait is back";

        // The next case starts afresh.
        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        sink_.entries.clear();
        started_ = false;
    }
}

// The same with the connection's own wait of 5 s and a hold of 6.5 s while the list is
// stored: said once within a second of meeting the hold, not only after that wait, and
// the list stored once the hold ends.
TEST_F(RoadWithOtherWriter, LockHeldPastTheRealWaitIsWaitedOut) {
    holdAt_ = HoldAt::List;
    holdsMs_ = {6500};
    gapMs_ = 60000;
    qint64 saidAfter = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (saidAfter < 0 && holdBegan_ > 0 && Said(kHeldLine) > 0) saidAfter = SteadyMs() - holdBegan_;
    });
    watch.start(10);
    RunAutomatic();
    watch.stop();
    other_.Stop();
    // About half a second; the margin is for a loaded machine, well below the 5 s wait.
    EXPECT_GE(saidAfter, 0);
    EXPECT_LT(saidAfter, 3000);
    EXPECT_TRUE(AutoMode);
    EXPECT_FALSE(RecordingFailed);
    EXPECT_TRUE(RedLines().empty()) << (RedLines().empty() ? "" : RedLines()[0].toStdString());
    EXPECT_EQ(Said(kHeldLine), 1);
    ExpectEachArticlePostedOnce();
}

// A program that keeps readers out too (an exclusive hold, 1.5 s, past the wait shortened
// to 0.3 s) as a list run or an article step starts: the step waits for it before it
// reads anything, instead of taking the plan for missing or the list for empty; then
// every article is stored and posted once, without a second list.
TEST_F(RoadWithOtherWriter, AnExclusiveHoldAtTheStartIsWaitedOutBeforeAnythingIsRead) {
    const struct {
        const char* what;
        bool listFirst;
    } cases[] = {{"a list run", true}, {"an article step", false}};
    holdAt_ = HoldAt::Post;
    started_ = true;  // the fixture's other program stays out of it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.listFirst) {
            // The list is stored before the hold.
            RunContext ctx;
            BeginRun();
            RunListStep(ctx);
            EndRun();
            ASSERT_EQ(ListRows().size(), 3u);
        }
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=300"));
        OtherWriter exclusive(db_.path(), "begin exclusive");
        exclusive.Repeat({1500}, 60000);
        QElapsedTimer clock;
        clock.start();
        while (exclusive.Holds() == 0 && clock.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(exclusive.Holds(), 0);
        RunAutomatic(c.listFirst);
        exclusive.Stop();

        EXPECT_TRUE(AutoMode);
        EXPECT_FALSE(RecordingFailed);
        EXPECT_TRUE(RedLines().empty()) << (RedLines().empty() ? "" : RedLines()[0].toStdString());
        EXPECT_EQ(Said(kHeldLine), 1);
        ExpectEachArticlePostedOnce();

        QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=5000");
        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        sink_.entries.clear();
    }
}

// 停止 while an article's claim before its post, or a posted article's mark, waits for
// the other program: the step ends at once, without a red line and with automatic work
// free to start again; nothing went out without its claim. The window answered meanwhile
// (the stop came through its events). Started again after the hold, the article not yet
// posted is taken again, the posted one's mark is written before anything else: each is
// posted once and marked posted.
TEST_F(RoadWithOtherWriter, AStopWhileTheRowWaitsEndsTheStepQuietly) {
    const struct {
        const char* what;
        HoldAt at;
        size_t posts;     // posts made before the stop
        int claimedRows;  // rows holding the failed post's code as the claim left them
    } cases[] = {{"the claim before the post", HoldAt::Article, 0, 0}, {"the mark after the post", HoldAt::Post, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        holdAt_ = c.at;
        RunStoppedDuringTheHold();
        EXPECT_FALSE(RecordingFailed);
        EXPECT_TRUE(RedLines().empty()) << (RedLines().empty() ? "" : RedLines()[0].toStdString());
        EXPECT_EQ(target_.Posts().size(), c.posts);
        EXPECT_EQ(Scalar("select count(*) from list where actionflag<>0").toInt(), c.claimedRows);
        other_.Stop();

        RunAutomatic();
        EXPECT_TRUE(AutoMode);
        EXPECT_FALSE(RecordingFailed);
        ExpectEachArticlePostedOnce();

        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        sink_.entries.clear();
        started_ = false;
    }
}

// A posted article's mark left waiting by 停止 is written first by whichever step comes
// next, a list run or an article step, before that step reads anything.
TEST_F(RoadWithOtherWriter, AMarkLeftByAStopIsWrittenFirstByEitherStep) {
    const struct {
        const char* what;
        bool list;
    } cases[] = {{"a list run", true}, {"an article step", false}};
    holdAt_ = HoldAt::Post;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunStoppedDuringTheHold();
        ASSERT_EQ(target_.Posts().size(), 1u);
        other_.Stop();

        AutoMode = true;
        CurPlanId = QString::number(plan_);
        RunContext ctx;
        BeginRun();
        if (c.list)
            RunListStep(ctx);
        else
            ProcessArticle(ctx, QString());
        EndRun();
        // The posted article's row holds its mark; no row keeps the failed post's code.
        EXPECT_EQ(Scalar("select count(*) from list where postflag<>0 and errflag=0 and actionflag<>0 and "
                         "posttime is not null").toInt(),
                  int(target_.Posts().size()));
        EXPECT_EQ(Scalar("select count(*) from list where errflag=9").toInt(), 0);
        EXPECT_EQ(Said("状态：采集列表结束，入库数量：0"), c.list ? 1 : 0);

        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        sink_.entries.clear();
        started_ = false;
    }
}

}  // namespace
