// MK as it ships, started with "/auto" while another program then keeps readers out of
// mk.mdb (BEGIN EXCLUSIVE, as a backup program copying the file) across the moments the
// run road reads plans and settings: a plan whose runs of the day are used, and a timed
// plan whose window opens during the hold. The hold is said within a second or so,
// nothing is decided from a read the hold refused (the used plan fetches no list, the
// timed plan is not forgotten), and once the hold ends the timed plan opens and posts.
#include "fixtures/other_writer.h"
#include "fixtures/temp_dir.h"
#include "mk_program.h"
#include "platform/inifile.h"
#include "site_plan_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

TEST(RoadHeldProcess, AHoldAcrossAUsedDayAndAWindowOpeningDecidesNothingAndTheWorkGoesOnAfterIt) {
    const QDate monday(2024, 5, 6);
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    mktest::SetSourceList(site, {{"5101", "用完一"}}, 1);
    mktest::SetSourceList(site, {{"5201", "定时一"}}, 2);
    mktest::TargetSite target;
    int used = 0, timed = 0;
    {
        mktest::TestDb db;
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        used = mktest::InsertSitePlan(db, QStringLiteral("用完"), site.url("/utf8/list_1.html"), target,
                                      {{"dayaction", 2}, {"postnum", 1}});
        timed = mktest::InsertSitePlan(
            db, QStringLiteral("定时"), site.url("/utf8/list_2.html"), target,
            {{"istime", -1}, {"dayaction", 1}, {"autotime", "<@autotime@>10:00;11:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
        QSqlQuery q(db.dm().Conn);
        ASSERT_TRUE(q.exec(QString("update base set delaytime=3, trymax=0, recplansel=',%1'").arg(used)));
        q.finish();
        ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
    }
    {
        // The used plan's two runs of the day are counted.
        mk::IniFile ini(copy.File("Morvelkin.ini"));
        ini.WriteInteger("planday", "plan" + QString::number(used), 0);
        ini.WriteString("planday", "plantime" + QString::number(used), "2024-05-06 09:00:00");
    }
    mktest::TempDir runtime;
    mktest::MkTestClock clock(QDateTime(monday, QTime(9, 59, 52)));
    mktest::OtherWriter other(copy.File("mk.mdb"), "begin exclusive");
    mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
    ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
    // The hold begins right after the start and lasts past 10:00 and the list step.
    other.Repeat({12000}, 600000);
    ASSERT_TRUE(other.WaitForFreshHold());
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(mktest::WorkLogHas(mk, QStringLiteral("状态：另一程序正占用数据库mk.mdb"), 12000))
        << mk.Err().toStdString();
    // Said within a second or so of meeting it (a loaded machine gets some room), not after
    // the connection's own five seconds.
    EXPECT_LT(held.elapsed(), 3000) << mk.Err().toStdString();
    while (other.Holding() && held.elapsed() < 20000) mk.Process().waitForReadyRead(100);
    // Nothing was fetched while the database could not be read.
    EXPECT_TRUE(site.server().requests().empty()) << mk.Err().toStdString();
    other.Stop();
    // Once it is free the timed plan's window opens it, and it posts its article.
    QElapsedTimer after;
    after.start();
    while (mktest::PostsTitled(target, "定时一") == 0 && after.elapsed() < 40000) mk.Process().waitForReadyRead(100);
    EXPECT_EQ(mktest::PostsTitled(target, "定时一"), 1) << mk.Err().toStdString();
    EXPECT_EQ(mktest::PostsTitled(target, "用完一"), 0) << mk.Err().toStdString();
    // The used plan's list was never fetched, and its day stays used.
    EXPECT_EQ(site.requestsFor("/utf8/list_1.html"), 0u) << mk.Err().toStdString();
    EXPECT_FALSE(mk.Err().contains(QStringLiteral("提示：请选择工作方案"))) << mk.Err().toStdString();
    ASSERT_TRUE(mktest::CloseBySigterm(mk));
    mk::IniFile ini(copy.File("Morvelkin.ini"));
    EXPECT_EQ(ini.ReadInteger("planday", "plan" + QString::number(used), -1), 0);
    EXPECT_EQ(mktest::StoredListRows(copy), 1);
}

}  // namespace
