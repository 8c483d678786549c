// MK as it ships, with its clock set, killed (SIGKILL) inside a timed plan's window: what a
// restart needs was written when it changed, so a start after the window runs nothing of
// the plan and unticks it with the window-ended line. Killed as a post reaches the target:
// the run's posts were written with it, so a start the same day posts no more than the
// run may. Each article reaches the target once.
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "site_plan_process.h"
#include "storage/dm.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using namespace mk;

namespace {

// Plan 夜班 timed 22:00 to 02:00, begun on Mondays only. "/auto" at Monday 23:29:30: the
// window opens it and its two articles are posted; closed. "/auto" at Tuesday 00:30, then
// killed. "/auto" at Tuesday 03:00: no page is fetched, nothing is posted, the plan is
// unticked with the window-ended line, and automatic work waits for its next window (not
// told as if no plan were chosen).
TEST(PowerCutProcess, ANightPlanKilledInsideItsWindowDoesNotRunAfterIt) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    mktest::SetSourceList(site, {{"2702", "断二"}, {"2701", "断一"}});
    mktest::TargetSite target;
    int plan = 0;
    {
        mktest::TestDb db;
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        plan = mktest::InsertSitePlan(db, QStringLiteral("夜班"), site.url("/utf8/list_1.html"), target,
                                      {{"istime", -1},
                                       {"autotime", "<@autotime@>22:00;02:00;,2,<@/autotime@>"},
                                       {"chkmode", 0},
                                       {"selfchk", -1}});
        QSqlQuery q(db.dm().Conn);
        ASSERT_TRUE(q.exec("update base set delaytime=0, trymax=0, autoupdate=0"));
        ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
    }
    const QString windowEnded = QStringLiteral("状态：方案[夜班]的运行时段已结束");
    mktest::TempDir runtime;
    {
        mktest::MkTestClock clock(QDateTime(monday, QTime(23, 29, 30)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        QElapsedTimer t;
        t.start();
        while (target.Posts().size() < 2 && t.elapsed() < 40000) mk.Process().waitForReadyRead(100);
        ASSERT_EQ(target.Posts().size(), 2u) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::WorkLogHas(mk, QStringLiteral("状态：没有待处理的文章"))) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    {
        // Inside the window (it began on the Monday): the plan goes on; then the power fails.
        mktest::MkTestClock clock(QDateTime(tuesday, QTime(0, 30)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::WorkLogHas(mk, QStringLiteral("状态：采集列表结束"))) << mk.Err().toStdString();
        EXPECT_FALSE(mk.Err().contains(windowEnded)) << mk.Err().toStdString();
        ::kill(pid_t(mk.Process().processId()), SIGKILL);
        ASSERT_TRUE(mk.Finish(15000));
    }
    mktest::SetSourceList(site, {{"2703", "断三"}, {"2702", "断二"}, {"2701", "断一"}});
    site.server().clearRequests();
    {
        mktest::MkTestClock clock(QDateTime(tuesday, QTime(3, 0)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        QElapsedTimer t;
        t.start();
        const QString windowWait = QStringLiteral("状态：所选方案均在等待下一运行时段或新的一天……");
        while (!mk.Err().contains(windowWait) && site.server().requests().empty() && t.elapsed() < 30000)
            mk.Process().waitForReadyRead(100);
        EXPECT_TRUE(site.server().requests().empty()) << mk.Err().toStdString();
        EXPECT_TRUE(mk.Err().contains(windowWait)) << mk.Err().toStdString();
        EXPECT_FALSE(mk.Err().contains(QStringLiteral("提示：请选择工作方案"))) << mk.Err().toStdString();
        EXPECT_EQ(mk.Err().count(windowEnded), 1) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    EXPECT_EQ(target.Posts().size(), 2u);
    TDM dm;
    dm.SetDatabaseFile(copy.File("mk.mdb"));
    QString error;
    ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
    QSqlQuery q(dm.Conn);
    ASSERT_TRUE(q.exec("select recplansel from base") && q.next());
    EXPECT_FALSE(q.value(0).toString().split(',').contains(QString::number(plan))) << "the plan is still ticked";
    q.finish();
    dm.Close();
}

// Where the kill meets the run's second post: while the target holds it, before its
// answer leaves (the form may have arrived, MK cannot know), or once MK has logged the
// post as done (its mark is being written or written).
struct PostKill {
    const char* name;
    bool beforeTheAnswer;
};

void PrintTo(const PostKill& k, std::ostream* os) { *os << k.name; }

class PostCountKill : public ::testing::TestWithParam<PostKill> {};

// Plan 限发: one run a day, two posts a run, four articles. "/auto": the list and the
// first two posts; killed at the second. "/auto" again the same day: the run has made its
// two posts, and the day has no run left, so nothing more is posted.
TEST_P(PostCountKill, ARunPostsNoMoreThanItsLimitAfterAKillAtAPost) {
    const PostKill k = GetParam();
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    mktest::SetSourceList(site, {{"2804", "限四"}, {"2803", "限三"}, {"2802", "限二"}, {"2801", "限一"}});
    mktest::TargetSite target;
    std::atomic<int> posts{0};
    std::atomic<qint64> mkPid{0};
    target.Server().route("/post.php").handler([&](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
        reply.body("[ok]");
        if (++posts == 2 && k.beforeTheAnswer && mkPid > 0) ::kill(pid_t(mkPid.load()), SIGKILL);
    });
    {
        mktest::TestDb db;
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        const int plan = mktest::InsertSitePlan(db, QStringLiteral("限发"), site.url("/utf8/list_1.html"), target,
                                                {{"dayaction", 1}, {"postnum", 2}, {"chkmode", 0}, {"selfchk", -1}});
        ASSERT_NE(plan, 0);
        QSqlQuery q(db.dm().Conn);
        ASSERT_TRUE(q.exec("update base set delaytime=0, trymax=0, autoupdate=0"));
        ASSERT_TRUE(q.exec(QString("update base set recplansel=',%1'").arg(plan)));
        ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
    }
    const mktest::MkTestClock clock(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
    mktest::TempDir runtime;
    const QString postDone = QStringLiteral("状态：文章发布完成");
    {
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        mkPid = mk.Process().processId();
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        QElapsedTimer t;
        t.start();
        while (mk.Process().state() != QProcess::NotRunning && mk.Err().count(postDone) < 2 && t.elapsed() < 40000)
            mk.Process().waitForReadyRead(50);
        if (!k.beforeTheAnswer) ::kill(pid_t(mk.Process().processId()), SIGKILL);
        ASSERT_TRUE(mk.Finish(15000));
        ASSERT_EQ(posts.load(), 2) << mk.Err().toStdString();
    }
    {
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        EXPECT_TRUE(mktest::WorkLogHas(mk, QStringLiteral("今日执行数已经完成"))) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
        EXPECT_FALSE(mk.Err().contains(QStringLiteral("执行：文章发布开始"))) << mk.Err().toStdString();
    }
    EXPECT_EQ(target.Posts().size(), 2u);
    EXPECT_EQ(mktest::PostsTitled(target, "限一"), 1);
    EXPECT_EQ(mktest::PostsTitled(target, "限二"), 1);
}

INSTANTIATE_TEST_SUITE_P(PowerCutProcess, PostCountKill,
                         ::testing::Values(PostKill{"BeforeTheAnswer", true}, PostKill{"AfterThePostIsDone", false}),
                         [](const ::testing::TestParamInfo<PostKill>& i) { return std::string(i.param.name); });

}  // namespace
