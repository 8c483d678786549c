// MK as it ships, with its clock set, closed while its plan waits for the new day: started
// again with "/auto" the same night it posts nothing and says what waits; started after
// midnight it posts the waiting article first, before any list, in the day's one run,
// which it counts: no list is collected that day. Each article reaches the target once.
#include "common/daily_quota.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "site_plan_process.h"
#include "platform/inifile.h"
#include "runner/road_fixture.h"
#include "storage/dm.h"

#include <QSqlQuery>
#include <gtest/gtest.h>


using namespace mk;

namespace {

// One run a day, two posts a run, three articles a list.
TEST(NightWaitProcess, TheWaitingArticleGoesFirstAfterMidnightInTheDaysRun) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    // A list page names its newest article first; the oldest is stored and posted first.
    mktest::SetSourceList(site, {{"1603", "宵三"}, {"1602", "宵二"}, {"1601", "宵一"}});
    mktest::TargetSite target;
    const auto posted = [&](const char* title) { return mktest::PostsTitled(target, title); };
    int plan = 0;
    {
        mktest::TestDb db;
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        plan = mktest::InsertSitePlan(db, QStringLiteral("每晚"), site.url("/utf8/list_1.html"), target,
                                      {{"dayaction", 1}, {"postnum", 2}, {"chkmode", 0}, {"selfchk", -1}});
        // No pause between steps, one attempt a request, no update check; the plan ticked.
        QSqlQuery q(db.dm().Conn);
        ASSERT_TRUE(q.exec("update base set delaytime=0, trymax=0, autoupdate=0"));
        ASSERT_TRUE(q.exec(QString("update base set recplansel=',%1'").arg(plan)));
        ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
    }
    IniFile ini(copy.File("Morvelkin.ini"));
    const auto dayCount = [&] { return ini.ReadInteger("planday", "plan" + QString::number(plan), -1); };
    const auto dayStamp = [&] {
        return ParseQuotaStamp(ini.ReadString("planday", "plantime" + QString::number(plan))).date();
    };
    const QString waitsLine = QStringLiteral("状态：方案[每晚]今日执行数已经完成，尚有1篇文章等待发布");
    const QString newDayWait = QStringLiteral("状态：今日各方案执行数已经完成，等待新的一天");
    mktest::TempDir runtime;
    {
        // 23:58: the day's run collects three and posts two; the third waits.
        mktest::MkTestClock clock(QDateTime(monday, QTime(23, 58)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::WorkLogHas(mk, newDayWait)) << mk.Err().toStdString();
        EXPECT_TRUE(mk.Err().contains(waitsLine)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    ASSERT_EQ(posted("宵一"), 1);
    ASSERT_EQ(posted("宵二"), 1);
    ASSERT_EQ(target.Posts().size(), 2u);
    ASSERT_EQ(dayCount(), 0);
    ASSERT_EQ(dayStamp(), monday);
    {
        // 23:59, the same day: nothing is fetched or posted, and the log says what waits.
        site.server().clearRequests();
        mktest::MkTestClock clock(QDateTime(monday, QTime(23, 59)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::WorkLogHas(mk, newDayWait)) << mk.Err().toStdString();
        EXPECT_TRUE(mk.Err().contains(waitsLine)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    EXPECT_EQ(target.Posts().size(), 2u);
    EXPECT_TRUE(site.server().requests().empty()) << "the source site was asked for a page";
    EXPECT_EQ(dayCount(), 0);
    EXPECT_EQ(dayStamp(), monday);
    {
        // 00:05, the next day, with three new articles on the list.
        mktest::SetSourceList(site, {{"1606", "宵六"}, {"1605", "宵五"}, {"1604", "宵四"}, {"1603", "宵三"}, {"1602", "宵二"}, {"1601", "宵一"}});
        site.server().clearRequests();
        mktest::MkTestClock clock(QDateTime(tuesday, QTime(0, 5)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::WorkLogHas(mk, newDayWait)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    // The waiting article went first, in the day's one run: the list waits for the next day.
    for (const char* title : {"宵一", "宵二", "宵三"}) EXPECT_EQ(posted(title), 1) << title;
    EXPECT_EQ(target.Posts().size(), 3u);
    const std::vector<mktest::RecordedRequest> requests = site.server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path(), "/utf8/art/1603.html") << "the waiting article was not the first thing fetched";
    for (const mktest::RecordedRequest& r : requests)
        EXPECT_NE(r.path(), "/utf8/list_1.html") << "a list was fetched with the day's run used";
    EXPECT_EQ(dayCount(), 0);
    EXPECT_EQ(dayStamp(), tuesday) << "the run that posted the waiting article was not counted";
}

}  // namespace
