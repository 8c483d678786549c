// MK as it ships, with its clock set, killed (SIGKILL) inside a timed plan's window: what a
// restart needs was written when it changed, so a start after the window runs nothing of
// the plan and unticks it with the window-ended line. Each article reaches the target once.
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "site_plan_process.h"
#include "storage/dm.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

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

}  // namespace
