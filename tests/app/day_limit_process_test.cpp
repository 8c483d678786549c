// MK as it ships, with its clock set, across midnight, killed (SIGKILL) and started again:
// whatever the restarts, new days, time windows and clocks set back, a plan posts no more
// on a day than its runs a day times its posts a run (a night window's posts count for the
// day it opened on), its waiting articles still go before its lists, a run cut during its
// list takes that list when MK starts again the same day, and each article reaches the
// target once. A timed plan whose runs are used is told as waiting, never as no plan, and
// with what waits once its last run is over.
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "platform/inifile.h"
#include "site_plan_process.h"
#include "storage/dm.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace mk;

namespace {

const QString DayWait = QStringLiteral("状态：今日各方案执行数已经完成，等待新的一天……");
const QString NoPlan = QStringLiteral("提示：请选择工作方案");

class DayLimitProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(copy_.Ok()); }

    // A plan of the fixture sites that collects list page `list`; planCols as the plan
    // table takes them. Call Install() once every plan is in.
    int AddPlan(const QString& name, int list, const QVariantMap& planCols) {
        const int id = mktest::InsertSitePlan(db_, name, site_.url("/utf8/list_" + std::to_string(list) + ".html"),
                                              target_, planCols);
        EXPECT_NE(id, 0);
        return id;
    }
    // No pause between list steps, one try a request, no update check; these plans
    // ticked; the database is the program copy's.
    void Install(const QList<int>& ticked, int delaytime = 0) {
        QSqlQuery q(db_.dm().Conn);
        ASSERT_TRUE(q.exec("update base set delaytime=" + QString::number(delaytime) + ", trymax=0, autoupdate=0"));
        QString selection;
        for (int id : ticked) selection += "," + QString::number(id);
        ASSERT_TRUE(q.exec("update base set recplansel='" + selection + "'"));
        ASSERT_TRUE(QFile::remove(copy_.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db_.dm().Backup(copy_.File("mk.mdb"), &error)) << error.toStdString();
    }
    // MK started with "/auto", its clock at `at`.
    std::unique_ptr<mktest::MkProcess> Start(const QDateTime& at) {
        mktest::MkTestClock clock(at);
        auto mk = std::make_unique<mktest::MkProcess>(copy_, runtime_.path(), "MK_REPORT_START", QStringList{"/auto"});
        EXPECT_TRUE(mk->WaitForOutput(mktest::Shown)) << mk->Err().toStdString();
        return mk;
    }
    // Handles MK's output until the condition holds (false after ms or once MK ended).
    static bool WaitUntil(mktest::MkProcess& mk, const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms && mk.Process().state() != QProcess::NotRunning) {
            mk.Process().waitForReadyRead(20);
            mk.Err();
        }
        return done();
    }
    // Handles MK's output until MK's clock, started at `from` when the process started
    // (`since`), has reached `until`.
    static void RunUntil(mktest::MkProcess& mk, const QElapsedTimer& since, const QDateTime& from,
                         const QDateTime& until) {
        const qint64 ms = from.msecsTo(until);
        WaitUntil(mk, [&] { return since.elapsed() >= ms; }, int(ms) + 1000);
    }
    static void Kill(mktest::MkProcess& mk) {
        ::kill(pid_t(mk.Process().processId()), SIGKILL);
        ASSERT_TRUE(mk.Finish(15000));
    }
    // Posts to the target from the index `from` on whose title begins with `prefix`.
    int PostsOf(const char* prefix, size_t from = 0) const {
        const std::string field = "subject=" + mktest::Pct(prefix);
        const std::vector<mktest::RecordedRequest> posts = target_.Posts();
        int n = 0;
        for (size_t i = from; i < posts.size(); ++i) n += posts[i].body.rfind(field, 0) == 0 ? 1 : 0;
        return n;
    }
    // Each title reached the target exactly once and nothing else did.
    void ExpectPostedOnce(const std::vector<const char*>& titles) const {
        for (const char* t : titles) EXPECT_EQ(mktest::PostsTitled(target_, t), 1) << t;
        EXPECT_EQ(target_.Posts().size(), titles.size());
    }
    // MK's work log from the first occurrence of the text on (empty when it has none).
    static QString After(mktest::MkProcess& mk, const QString& text) {
        const QString log = mk.Err();
        const qsizetype at = log.indexOf(text);
        return at < 0 ? QString() : log.mid(at);
    }
    QString Record(const char* key) const {
        return IniFile(copy_.File("Morvelkin.ini")).ReadString(QStringLiteral("base"), QString::fromLatin1(key));
    }
    // The plan's runs for the day `at` falls on are used (its daily counter at 0).
    void RunsUsed(int plan, const QDateTime& at) {
        IniFile ini(copy_.File("Morvelkin.ini"));
        ini.WriteInteger(QStringLiteral("planday"), "plan" + QString::number(plan), 0);
        ini.WriteString(QStringLiteral("planday"), "plantime" + QString::number(plan),
                        at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // An article of the site's UTF-8 folder that an earlier run of the plan collected and
    // did not post.
    void WaitingRow(int plan, const char* id, const char* title) {
        QSqlQuery q(db_.dm().Conn);
        ASSERT_TRUE(q.exec("select rulecj from plan where id=" + QString::number(plan)) && q.next());
        const QString link = QString::fromStdString(site_.url(std::string("/utf8/art/") + id + ".html"));
        const int row = db_.insert("list", {{"planid", plan}, {"cid", q.value(0).toInt()},
                                            {"title", QString::fromUtf8(title)}, {"link", link}, {"actionflag", 0},
                                            {"chkflag", 0}, {"postflag", 0}, {"errflag", 0}});
        ASSERT_NE(row, 0);
    }
    // Requests for the source site's list pages.
    size_t ListRequests() const { return site_.requestsFor("/utf8/list_"); }

    mktest::ProgramCopy copy_;
    mktest::TestDb db_;
    mktest::SourceSite site_{[](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); }};
    mktest::TargetSite target_;
    mktest::TempDir runtime_;
};

// 甲 and 乙, one run a day, one post a run, three new articles on every list. Monday's
// runs post one each. "/auto" at Monday 23:59:50 runs across midnight: the new day posts
// each plan's waiting article in its one run, which it counts, and no list is fetched.
// Killed right after 甲's Tuesday post and started again at 03:00, 甲's run goes on with
// its post (nothing more of 甲), then 乙's. Each plan posts one on the Tuesday.
TEST_F(DayLimitProcess, TwoPlansAcrossMidnightKilledAndStartedAgainPostOneRunEachOnTheNewDay) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    mktest::SetSourceList(site_, {{"3103", "甲三"}, {"3102", "甲二"}, {"3101", "甲一"}}, 1);
    mktest::SetSourceList(site_, {{"3113", "乙三"}, {"3112", "乙二"}, {"3111", "乙一"}}, 2);
    const QVariantMap oneByOne{{"dayaction", 1}, {"postnum", 1}, {"plandelay", 2}, {"chkmode", 0}, {"selfchk", -1}};
    const int a = AddPlan(QStringLiteral("甲"), 1, oneByOne);
    const int b = AddPlan(QStringLiteral("乙"), 2, oneByOne);
    Install({a, b});
    {
        auto mk = Start(QDateTime(monday, QTime(22, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 40000)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"甲一", "乙一"});
    const size_t monPosts = target_.Posts().size();

    // Three new articles on each list from now on.
    mktest::SetSourceList(site_, {{"3106", "甲六"}, {"3105", "甲五"}, {"3104", "甲四"}, {"3103", "甲三"},
                                  {"3102", "甲二"}, {"3101", "甲一"}}, 1);
    mktest::SetSourceList(site_, {{"3116", "乙六"}, {"3115", "乙五"}, {"3114", "乙四"}, {"3113", "乙三"},
                                  {"3112", "乙二"}, {"3111", "乙一"}}, 2);
    site_.server().clearRequests();
    {
        auto mk = Start(QDateTime(monday, QTime(23, 59, 50)));
        // 甲's Tuesday run has posted and its post is in the restart record: the power fails.
        const QString idA = QString::number(a);
        ASSERT_TRUE(WaitUntil(
            *mk, [&] { return PostsOf("甲", monPosts) == 1 && Record("curplanid") == idA && Record("postcount") == "1"; },
            40000))
            << mk->Err().toStdString();
        EXPECT_TRUE(mk->Err().contains(QStringLiteral("状态：新的一天，方案[甲]重新勾选"))) << mk->Err().toStdString();
        Kill(*mk);
    }
    {
        auto mk = Start(QDateTime(tuesday, QTime(3, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 40000)) << mk->Err().toStdString();
        // A few more steps' time: nothing else is posted.
        QElapsedTimer t;
        t.start();
        WaitUntil(*mk, [&] { return t.elapsed() > 4000; }, 5000);
        EXPECT_FALSE(mk->Err().contains(NoPlan)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    EXPECT_EQ(PostsOf("甲", monPosts), 1) << "甲 posted more on Tuesday than its one run of one post";
    EXPECT_EQ(PostsOf("乙", monPosts), 1) << "乙 posted more on Tuesday than its one run of one post";
    ExpectPostedOnce({"甲一", "乙一", "甲二", "乙二"});
    for (const mktest::RecordedRequest& r : site_.server().requests())
        EXPECT_EQ(r.path().find("/utf8/list_"), std::string::npos) << "a list was fetched with the day's run used";
}

// 甲, two runs a day, two posts a run, leaves one article waiting on Monday. "/auto" at
// Tuesday 00:30: the waiting article is posted in run 1, which it counts; run 2 lists
// three new articles and posts one; then the power fails. "/auto" at 03:00: run 2 goes on
// with its one post and posts one more; no third run is counted. Tuesday: three posts,
// not more than 2 × 2.
TEST_F(DayLimitProcess, ARunKilledOnTheNewDayGoesOnWithItsPostsAfterARestart) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    mktest::SetSourceList(site_, {{"3205", "丁五"}, {"3204", "丁四"}, {"3203", "丁三"}, {"3202", "丁二"},
                                  {"3201", "丁一"}});
    const int plan = AddPlan(QStringLiteral("丁"), 1,
                             {{"dayaction", 2}, {"postnum", 2}, {"plandelay", 2}, {"chkmode", 0}, {"selfchk", -1}});
    Install({plan});
    {
        auto mk = Start(QDateTime(monday, QTime(22, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 60000)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"丁一", "丁二", "丁三", "丁四"});
    const size_t monPosts = target_.Posts().size();

    const auto list = [&](std::vector<std::pair<const char*, const char*>> newest) {
        const std::vector<std::pair<const char*, const char*>> old{
            {"3205", "丁五"}, {"3204", "丁四"}, {"3203", "丁三"}, {"3202", "丁二"}, {"3201", "丁一"}};
        newest.insert(newest.end(), old.begin(), old.end());
        mktest::SetSourceList(site_, newest);
    };
    list({{"3208", "丁八"}, {"3207", "丁七"}, {"3206", "丁六"}});
    {
        auto mk = Start(QDateTime(tuesday, QTime(0, 30)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return PostsOf("丁", monPosts) == 2 && Record("postcount") == "1"; }, 40000))
            << mk->Err().toStdString();
        Kill(*mk);
    }
    list({{"3211", "丁十一"}, {"3210", "丁十"}, {"3209", "丁九"}, {"3208", "丁八"}, {"3207", "丁七"}, {"3206", "丁六"}});
    {
        auto mk = Start(QDateTime(tuesday, QTime(3, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 40000)) << mk->Err().toStdString();
        QElapsedTimer t;
        t.start();
        WaitUntil(*mk, [&] { return t.elapsed() > 4000; }, 5000);
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    EXPECT_LE(PostsOf("丁", monPosts), 4) << "Tuesday got more than two runs of two posts";
    ExpectPostedOnce({"丁一", "丁二", "丁三", "丁四", "丁五", "丁六", "丁七"});
}

// 夜, one run a day, two posts a run, timed 22:00 to 02:00 on Wednesdays, Thursdays and
// Fridays, with six articles on its list. "/auto" at Wednesday 23:59:30: the window's one
// run (Wednesday's) posts two; after midnight it is still Wednesday's window, so no run
// is left. Killed at Thursday 00:00:25, started at 01:00: nothing, and it is told as
// waiting. Started at Thursday 22:30: Thursday's window has its own run and posts the
// next two.
TEST_F(DayLimitProcess, ANightWindowAcrossMidnightHasOneDaysRuns) {
    const QDate wednesday(2024, 5, 8), thursday(2024, 5, 9);
    mktest::SetSourceList(site_, {{"3306", "夜六"}, {"3305", "夜五"}, {"3304", "夜四"}, {"3303", "夜三"},
                                  {"3302", "夜二"}, {"3301", "夜一"}});
    AddPlan(QStringLiteral("夜"), 1,
            {{"dayaction", 1}, {"postnum", 2}, {"istime", -1},
             {"autotime", "<@autotime@>22:00;02:00;,4,5,6,<@/autotime@>"}, {"chkmode", 0}, {"selfchk", -1}});
    Install({});
    const QString runsDone = QStringLiteral("状态：方案[夜]今日执行数已经完成");
    {
        const QDateTime from(wednesday, QTime(23, 59, 30));
        QElapsedTimer since;
        since.start();
        auto mk = Start(from);
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(runsDone); }, 50000)) << mk->Err().toStdString();
        RunUntil(*mk, since, from, QDateTime(thursday, QTime(0, 0, 25)));
        EXPECT_EQ(PostsOf("夜"), 2) << mk->Err().toStdString();
        EXPECT_FALSE(After(*mk, runsDone).contains(NoPlan)) << mk->Err().toStdString();
        Kill(*mk);
    }
    EXPECT_EQ(PostsOf("夜"), 2) << "Wednesday's window posted more than one run of two";
    {
        auto mk = Start(QDateTime(thursday, QTime(1, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 30000)) << mk->Err().toStdString();
        QElapsedTimer t;
        t.start();
        WaitUntil(*mk, [&] { return t.elapsed() > 12000; }, 13000);  // past a timed-plan check
        EXPECT_FALSE(mk->Err().contains(NoPlan)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    EXPECT_EQ(PostsOf("夜"), 2) << "Wednesday's window posted after a restart";
    {
        auto mk = Start(QDateTime(thursday, QTime(22, 30)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return PostsOf("夜") >= 4 && mk->Err().contains(runsDone); }, 50000))
            << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"夜一", "夜二", "夜三", "夜四"});
}

// The only plan, timed 23:59 to 00:05 every day, one run of one post. "/auto" at 23:58:40:
// its window opens it, it lists and posts one; its runs are done, which is said with what
// waits, and automatic work waits for the new day instead of saying no plan was chosen.
// Killed, then started on the Wednesday night: the new window posts the article that
// waited, first and in its one run.
TEST_F(DayLimitProcess, AWaitingTimedPlanIsToldAsWaitingNotAsNoPlan) {
    const QDate tuesday(2024, 5, 7), wednesday(2024, 5, 8);
    mktest::SetSourceList(site_, {{"3403", "晚三"}, {"3402", "晚二"}, {"3401", "晚一"}});
    AddPlan(QStringLiteral("晚"), 1,
            {{"dayaction", 1}, {"postnum", 1}, {"istime", -1},
             {"autotime", "<@autotime@>23:59;00:05;,1,2,3,4,5,6,7,<@/autotime@>"}, {"chkmode", 0}, {"selfchk", -1}});
    Install({});
    const QString runsDone = QStringLiteral("状态：方案[晚]今日执行数已经完成，尚有2篇文章等待发布");
    {
        auto mk = Start(QDateTime(tuesday, QTime(23, 58, 40)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(runsDone); }, 50000)) << mk->Err().toStdString();
        QElapsedTimer t;
        t.start();
        WaitUntil(*mk, [&] { return t.elapsed() > 3000; }, 4000);
        EXPECT_TRUE(After(*mk, runsDone).contains(DayWait)) << mk->Err().toStdString();
        EXPECT_FALSE(After(*mk, runsDone).contains(NoPlan)) << mk->Err().toStdString();
        EXPECT_EQ(PostsOf("晚"), 1);
        Kill(*mk);
    }
    EXPECT_EQ(PostsOf("晚"), 1) << "Tuesday's window posted more than its one run";
    {
        site_.server().clearRequests();
        auto mk = Start(QDateTime(wednesday, QTime(23, 59, 20)));
        const QString runsDoneAgain = QStringLiteral("状态：方案[晚]今日执行数已经完成，尚有1篇文章等待发布");
        ASSERT_TRUE(WaitUntil(*mk, [&] { return After(*mk, runsDoneAgain).contains(DayWait); }, 50000))
            << mk->Err().toStdString();
        EXPECT_FALSE(After(*mk, runsDoneAgain).contains(NoPlan)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"晚一", "晚二"});
    for (const mktest::RecordedRequest& r : site_.server().requests())
        EXPECT_EQ(r.path().find("/utf8/list_"), std::string::npos) << "a list was fetched with the day's run used";
}

// 甲, one run a day of one post. Saturday 2027-01-02 posts its first article (closed once
// it waits for the new day). "/auto" at Sunday 00:00:30 counts Sunday's run for the
// article waiting and MK is killed before it goes: the record names that run, of Sunday,
// with no post. The clock is then set back: "/auto" at Saturday 23:59:30 does not go on
// with Sunday's run, nor has Saturday a run left; after midnight Sunday's run is counted
// already, so nothing is posted either. Monday posts the article.
TEST_F(DayLimitProcess, ARunRecordedForALaterDayThanTheClockDoesNotGoOn) {
    const QDate saturday(2027, 1, 2), sunday(2027, 1, 3), monday(2027, 1, 4);
    mktest::SetSourceList(site_, {{"3603", "甲三"}, {"3602", "甲二"}, {"3601", "甲一"}});
    const int a = AddPlan(QStringLiteral("甲"), 1,
                          {{"dayaction", 1}, {"postnum", 1}, {"plandelay", 2}, {"chkmode", 0}, {"selfchk", -1}});
    Install({a});
    {
        auto mk = Start(QDateTime(saturday, QTime(22, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 40000)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"甲一"});
    {
        auto mk = Start(QDateTime(sunday, QTime(0, 0, 30)));
        Kill(*mk);  // the article goes a tick or two after the window is shown
    }
    ASSERT_EQ(PostsOf("甲"), 1) << "the kill came after the post";
    ASSERT_EQ(Record("curplanid"), QString::number(a));
    ASSERT_EQ(Record("runday"), sunday.toString(Qt::ISODate));
    ASSERT_EQ(Record("postcount"), "0");
    site_.server().clearRequests();
    {
        const QDateTime from(saturday, QTime(23, 59, 30));
        QElapsedTimer since;
        since.start();
        auto mk = Start(from);
        RunUntil(*mk, since, from, QDateTime(saturday, QTime(23, 59, 55)));
        EXPECT_EQ(PostsOf("甲"), 1) << "posted on Saturday in Sunday's run\n" << mk->Err().toStdString();
        RunUntil(*mk, since, from, QDateTime(sunday, QTime(0, 0, 20)));
        EXPECT_EQ(PostsOf("甲"), 1) << "posted in a second run of Sunday\n" << mk->Err().toStdString();
        EXPECT_FALSE(mk->Err().contains(NoPlan)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    EXPECT_EQ(ListRequests(), 0u) << "a list was fetched with the day's run used";
    {
        auto mk = Start(QDateTime(monday, QTime(10, 0)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return PostsOf("甲") == 2; }, 30000)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"甲一", "甲二"});
}

// 夜, one run a day of two posts, timed 22:00 to 02:00 on Wednesdays to Fridays. Its
// window opens on Wednesday and counts its run; MK is closed (SIGTERM) while the list
// page does not answer. Started at 23:49:40 the run goes on and fetches its list, and is
// killed while the list again does not answer. Started at 00:15:30 (still Wednesday's
// window) the run takes its list and posts two, then its runs are done with four waiting;
// started at 01:59:40 nothing more is posted.
TEST_F(DayLimitProcess, ARunCutDuringItsListTakesItsListWhenStartedAgainTheSameNight) {
    const QDate wednesday(2024, 5, 8), thursday(2024, 5, 9);
    const std::vector<std::pair<const char*, const char*>> list{
        {"3706", "夜六"}, {"3705", "夜五"}, {"3704", "夜四"}, {"3703", "夜三"}, {"3702", "夜二"}, {"3701", "夜一"}};
    mktest::SetSourceList(site_, list);
    const int plan = AddPlan(QStringLiteral("夜"), 1,
                             {{"dayaction", 1}, {"postnum", 2}, {"istime", -1},
                              {"autotime", "<@autotime@>22:00;02:00;,4,5,6,<@/autotime@>"}, {"chkmode", 0},
                              {"selfchk", -1}});
    Install({});
    // The list page announces its length and sends nothing of it.
    site_.server().route("/utf8/list_1.html").body(std::string(4096, ' ')).stallAfterHeaders(30000);
    {
        auto mk = Start(QDateTime(wednesday, QTime(21, 59, 50)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return ListRequests() == 1; }, 40000)) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ASSERT_EQ(Record("curplanid"), QString::number(plan));
    ASSERT_EQ(Record("runday"), wednesday.toString(Qt::ISODate));
    {
        auto mk = Start(QDateTime(wednesday, QTime(23, 49, 40)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return ListRequests() == 2; }, 30000))
            << "the run did not fetch its list\n" << mk->Err().toStdString();
        Kill(*mk);
    }
    mktest::SetSourceList(site_, list);
    const QString runsDone = QStringLiteral("状态：方案[夜]今日执行数已经完成，尚有4篇文章等待发布");
    {
        auto mk = Start(QDateTime(thursday, QTime(0, 15, 30)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(runsDone); }, 40000)) << mk->Err().toStdString();
        EXPECT_EQ(ListRequests(), 3u);
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    EXPECT_EQ(PostsOf("夜"), 2);
    {
        auto mk = Start(QDateTime(thursday, QTime(1, 59, 40)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 30000)) << mk->Err().toStdString();
        QElapsedTimer t;
        t.start();
        WaitUntil(*mk, [&] { return t.elapsed() > 4000; }, 5000);
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"夜一", "夜二"});
}

// 甲 and 乙, one run a day of one post, with Tuesday's runs used and one article each
// waiting. "/auto" at Tuesday 23:59:40 (twelve seconds between list steps): 甲's turn
// comes before midnight, finds its runs used and unticks it; 乙's has not come, so it is
// still ticked at midnight. The new day posts each plan's waiting article in its one run,
// and no list is fetched for either.
TEST_F(DayLimitProcess, APlanStillTickedAtMidnightPostsItsWaitingArticleBeforeAList) {
    const QDate tuesday(2024, 5, 7);
    mktest::SetSourceList(site_, {{"3802", "甲二"}, {"3801", "甲一"}}, 1);
    mktest::SetSourceList(site_, {{"3812", "乙二"}, {"3811", "乙一"}}, 2);
    const QVariantMap oneByOne{{"dayaction", 1}, {"postnum", 1}, {"plandelay", 1}, {"chkmode", 0}, {"selfchk", -1}};
    const int a = AddPlan(QStringLiteral("甲"), 1, oneByOne);
    const int b = AddPlan(QStringLiteral("乙"), 2, oneByOne);
    WaitingRow(a, "3801", "甲一");
    WaitingRow(b, "3811", "乙一");
    Install({a, b}, 12);
    RunsUsed(a, QDateTime(tuesday, QTime(21, 0)));
    RunsUsed(b, QDateTime(tuesday, QTime(21, 30)));
    {
        auto mk = Start(QDateTime(tuesday, QTime(23, 59, 40)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return PostsOf("甲") == 1 && PostsOf("乙") == 1; }, 60000))
            << mk->Err().toStdString();
        QElapsedTimer t;
        t.start();
        WaitUntil(*mk, [&] { return t.elapsed() > 3000; }, 4000);
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"甲一", "乙一"});
    EXPECT_EQ(ListRequests(), 0u) << "a list was fetched before a waiting article";
}

// 晨, two runs a day of two posts, timed 23:59 to 01:00 every day, seven articles on its
// list. Its window opens before midnight; run 1 lists seven and posts two, run 2 (its
// last) posts two more across midnight. Its runs done are told once that run is over,
// with the three then waiting, not as the last run begins.
TEST_F(DayLimitProcess, TheRunsDoneLineComesAfterTheLastRunWithWhatWaitsThen) {
    const QDate wednesday(2024, 5, 8);
    mktest::SetSourceList(site_, {{"3907", "晨七"}, {"3906", "晨六"}, {"3905", "晨五"}, {"3904", "晨四"},
                                  {"3903", "晨三"}, {"3902", "晨二"}, {"3901", "晨一"}});
    AddPlan(QStringLiteral("晨"), 1,
            {{"dayaction", 2}, {"postnum", 2}, {"plandelay", 6}, {"istime", -1},
             {"autotime", "<@autotime@>23:59;01:00;,1,2,3,4,5,6,7,<@/autotime@>"}, {"chkmode", 0}, {"selfchk", -1}});
    Install({});
    const QString runsDone = QStringLiteral("状态：方案[晨]今日执行数已经完成");
    {
        auto mk = Start(QDateTime(wednesday, QTime(23, 58, 55)));
        ASSERT_TRUE(WaitUntil(*mk, [&] { return mk->Err().contains(DayWait); }, 90000)) << mk->Err().toStdString();
        EXPECT_EQ(PostsOf("晨"), 4);
        EXPECT_EQ(mk->Err().count(runsDone), 1) << mk->Err().toStdString();
        EXPECT_TRUE(mk->Err().contains(runsDone + QStringLiteral("，尚有3篇文章等待发布"))) << mk->Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(*mk));
    }
    ExpectPostedOnce({"晨一", "晨二", "晨三", "晨四"});
}

}  // namespace
