// Automatic work over days and time windows, through the main window with a fast tick
// and the test clock: a run ended by its posts-per-run limit, plans whose runs for the day
// are used (across the day change and a restart of the window), a timed plan whose
// window closes while an article is on its way, a timed plan with no run left, and the
// first step after a start with "/auto". Every article reaches the target once.
#include "common/daily_quota.h"
#include "fixtures/other_writer.h"
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "site_window.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

using namespace mktest;

namespace {

const QString RunsDoneLine = U("今日执行数已经完成");
const QString NoPlanLine = U("提示：请选择工作方案");
const QString PostLimitLine = U("状态：已达到本次方案执行发布文章最大数量");
const QString NewDayLine = U("状态：新的一天");
const QString DayWaitLine = U("状态：今日各方案执行数已经完成，等待新的一天……");
const QString WindowWaitLine = U("状态：所选方案均在等待下一运行时段或新的一天……");

class RunDays : public SiteWindowTest {
protected:
    // The same with a processing and a posting rule of its own; *key and *post get their ids.
    int OwnRulesPlan(const char* name, int list, int* key, int* post) {
        const QString url = QString::fromStdString(site_.url("/utf8/list_" + std::to_string(list) + ".html"));
        *key = KeyRule();
        *post = PostRule(name, {{"URLpost", QString::fromStdString(target_.PostUrl())},
                                {"URLchk", QString::fromStdString(target_.CheckUrl()) + "?title=<%title%>"},
                                {"codepage", 1}});
        return Plan(name, CollectionRule(name, url), *key, *post, {});
    }
    // Each title reached the target exactly once and nothing else did.
    void ExpectPostedOnce(const std::vector<const char*>& titles) const {
        for (const char* t : titles) EXPECT_EQ(Posted(t), 1) << t;
        EXPECT_EQ(target_.Posts().size(), titles.size());
    }

    // A click on the tick box of the plan's node.
    void ClickTick(int plan) {
        QTreeWidget* tree = win_->CT_work;
        QTreeWidgetItem* item = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it && !item; ++it)
            if ((*it)->parent() && (*it)->data(0, Qt::UserRole + 1).toString() == QString::number(plan)) item = *it;
        ClickTreeTick(tree, item);
    }
    QDate DayStamp(int plan) {
        return mk::ParseQuotaStamp(ini_.ReadString("planday", "plantime" + QString::number(plan))).date();
    }
    // MK closed and started again with these arguments: the run flags start as in a new
    // process, the sites keep what they were sent.
    void Restart(const QStringList& arguments) {
        ASSERT_TRUE(win_->close());
        win_.reset();
        Reset();
        OpenWindow({}, arguments);
        Show();
    }
    // Where the first request for a path beginning with the prefix stands among the source
    // site's requests (-1 when none came).
    int FirstSourceRequest(const std::string& prefix) {
        const std::vector<RecordedRequest> all = site_.server().requests();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].path().rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
};

// Two runs a day, two posts a run, three articles: the first 开始 posts two and stops at
// the limit; after 停止, 开始 posts the waiting article first, in the day's second run,
// which it counts: no list is fetched for it.
TEST_F(RunDays, StartAfterThePostLimitPostsTheWaitingArticle) {
    Exec("update base set delaytime=1000");  // no list step of the timer comes between
    SetList(1, {{"401", "限一"}, {"402", "限二"}, {"403", "限三"}});
    const int plan = SitePlan("每次两篇", 1, {{"dayaction", 2}, {"postnum", 2}});
    OpenWindow({plan});
    Show();

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(PostLimitLine) && Idle(); })) << InfoText().toStdString();
    EXPECT_EQ(target_.Posts().size(), 2u);
    EXPECT_EQ(DayCount(plan), 1);
    Click(win_->Btn_stop);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil(
        [&] { return target_.Posts().size() == 3 || InfoText().count(PostLimitLine) > 1 || !mk::AutoMode; }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    ExpectPostedOnce({"限一", "限二", "限三"});
    EXPECT_EQ(InfoText().count(PostLimitLine), 1) << InfoText().toStdString();
    EXPECT_EQ(listRuns_[plan], 1);
    EXPECT_EQ(DayCount(plan), 0) << "the run that posted the waiting article was not counted";
    EXPECT_TRUE(mk::AutoMode);
    Click(win_->Btn_stop);
}

// One run a day: the second list step of the day finds the runs used; the plan is
// unticked and automatic work waits, quietly, for the next day, when the plan is ticked
// again and collects and posts the list's new article.
TEST_F(RunDays, APlanWhoseRunsAreUsedRunsAgainTheNextDay) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 50));
    SetList(1, {{"501", "日一"}, {"502", "日二"}});
    const int plan = SitePlan("每天一次", 1, {{"dayaction", 1}});
    const QString id = QString::number(plan);
    OpenWindow({plan});
    Show();

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return !win_->IsPlanChecked(id) || !mk::AutoMode; })) << InfoText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(listRuns_[plan], 1);
    EXPECT_EQ(DayCount(plan), 0);
    // Automatic work waits: no step, no line in the log, the buttons stay as they are.
    const QString before = InfoText();
    bool flipped = false;
    const QMetaObject::Connection watch = QObject::connect(win_->Timer_timeout, &QTimer::timeout, [&] {
        flipped = flipped || !mk::AutoMode || win_->Btn_auto->isEnabled() || !win_->Btn_stop->isEnabled();
    });
    ASSERT_TRUE(PumpTicks(300));
    QObject::disconnect(watch);
    EXPECT_FALSE(flipped);
    EXPECT_EQ(InfoText(), before);
    EXPECT_FALSE(before.contains(NoPlanLine)) << before.toStdString();
    EXPECT_EQ(before.count(RunsDoneLine), 1) << before.toStdString();
    EXPECT_TRUE(win_->Btn_stop->isEnabled());

    SetList(1, {{"501", "日一"}, {"502", "日二"}, {"503", "日三"}});
    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 5));
    ASSERT_TRUE(PumpUntil([&] { return Posted("日三") > 0 && Idle(); })) << InfoText().toStdString();
    EXPECT_TRUE(InfoText().contains(NewDayLine)) << InfoText().toStdString();
    EXPECT_EQ(listRuns_[plan], 2);
    EXPECT_EQ(DayCount(plan), 0);
    EXPECT_EQ(DayStamp(plan), QDate(2024, 5, 7));
    ExpectPostedOnce({"日一", "日二", "日三"});
    Click(win_->Btn_stop);
}

// One run a day, used: 停止 and 开始 again while the plan waits for the next day. 开始 is
// answered with the wait for the new day, not as if no plan were chosen, and automatic
// work stays on; the new day runs the plan.
TEST_F(RunDays, StartWhileThePlanWaitsForTheNextDaySaysSoAndStaysOn) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 50));
    SetList(1, {{"521", "候一"}});
    const int plan = SitePlan("候日", 1, {{"dayaction", 1}});
    const QString id = QString::number(plan);
    OpenWindow({plan});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(DayWaitLine) && Idle(); })) << InfoText().toStdString();
    Click(win_->Btn_stop);
    ASSERT_TRUE(PumpUntil([&] { return Idle() && win_->Btn_auto->isEnabled(); }));

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpTicks(20));
    EXPECT_EQ(InfoText().count(DayWaitLine), 2) << InfoText().toStdString();
    EXPECT_FALSE(InfoText().contains(NoPlanLine)) << InfoText().toStdString();
    EXPECT_TRUE(mk::AutoMode);
    EXPECT_FALSE(win_->Btn_auto->isEnabled());

    SetList(1, {{"522", "候二"}, {"521", "候一"}});
    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 5));
    ASSERT_TRUE(PumpUntil([&] { return Posted("候二") > 0 && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"候一", "候二"});
    Click(win_->Btn_stop);
}

// Two plans of one run a day. Both used their runs; the user then ticks and unticks plan
// B by hand, and the window is closed. MK started again with "/auto" on the same day ticks
// plan A again, finds its runs used without spending one, and waits; at midnight A runs,
// B stays unticked.
TEST_F(RunDays, TheWaitForTheNextDayOutlastsARestart) {
    SetList(1, {{"601", "甲一"}});
    SetList(2, {{"611", "乙一"}});
    const int a = SitePlan("甲", 1, {{"dayaction", 1}});
    const int b = SitePlan("乙", 2, {{"dayaction", 1}});
    const QString idA = QString::number(a), idB = QString::number(b);
    OpenWindow({a, b});
    Show();

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return (win_->TickedPlanIds().isEmpty() || !mk::AutoMode) && Idle(); }))
        << InfoText().toStdString();
    EXPECT_TRUE(mk::AutoMode) << InfoText().toStdString();
    EXPECT_FALSE(InfoText().contains(NoPlanLine)) << InfoText().toStdString();
    ExpectPostedOnce({"甲一", "乙一"});

    Click(win_->Btn_stop);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    ClickTick(b);
    ASSERT_TRUE(win_->IsPlanChecked(idB));
    ClickTick(b);
    ASSERT_FALSE(win_->IsPlanChecked(idB));
    ASSERT_TRUE(win_->close());

    // A new process: its run flags start as at any start.
    now_ = now_.addSecs(1800);
    mk::NeedList = NeedListAtStart;
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(RunsDoneLine) && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    EXPECT_FALSE(win_->IsPlanChecked(idA));
    EXPECT_FALSE(win_->IsPlanChecked(idB));
    EXPECT_TRUE(mk::AutoMode);
    EXPECT_EQ(listRuns_[a], 0);
    EXPECT_EQ(DayCount(a), 0);
    EXPECT_EQ(DayStamp(a), now_.date());

    SetList(1, {{"601", "甲一"}, {"602", "甲二"}});
    SetList(2, {{"611", "乙一"}, {"612", "乙二"}});
    now_ = QDateTime(now_.date().addDays(1), QTime(0, 0, 1));
    ASSERT_TRUE(PumpUntil([&] { return Posted("甲二") > 0 && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    EXPECT_FALSE(win_->IsPlanChecked(idB));
    EXPECT_EQ(listRuns_[b], 0);
    ExpectPostedOnce({"甲一", "乙一", "甲二"});
    EXPECT_EQ(DayStamp(a), now_.date());
    EXPECT_EQ(DayStamp(b), now_.date().addDays(-1)) << "plan B was not counted";
    Click(win_->Btn_stop);
}

// A timed plan open 09:00 to 10:00 and a plan without timing, both ticked. The window
// closes while the timed plan's first article is on its way: that article is posted, the
// timed plan takes no other and the rotation goes on to the other plan. The next day's
// window posts the rest.
TEST_F(RunDays, ATimedPlanWhoseWindowClosesDuringAnArticleTakesNoOther) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 58));
    SetList(1, {{"701", "时一"}, {"702", "时二"}, {"703", "时三"}, {"704", "时四"}});
    SetList(2, {{"711", "另一"}});
    const int timed = SitePlan("定时", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const int other = SitePlan("另一个", 2, {});
    OpenWindow({other});
    const auto timedPosted = [&] { return Posted("时一") + Posted("时二") + Posted("时三") + Posted("时四"); };
    bool closed = false;
    mk::RunSteps steps = CountingSteps();
    steps.article = [&](mk::RunContext& c, const QString& id) {
        const bool ok = mk::ProcessArticle(c, id);
        // The window ends while the first article of the timed plan runs, and the ten-tick
        // check sees it before the article is done.
        if (!closed && timedPosted() == 1) {
            closed = true;
            now_ = QDateTime(now_.date(), QTime(10, 0, 30));
            EXPECT_TRUE(PumpTicks(15));
        }
        return ok;
    };
    // The ten-tick check opens the timed plan and switches automatic work on.
    win_->SetRunSteps(steps);
    Show();
    ASSERT_TRUE(PumpUntil([&] { return closed; })) << InfoText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Posted("另一") > 0 && !win_->IsPlanChecked(QString::number(timed)) && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(100));
    EXPECT_EQ(timedPosted(), 1) << InfoText().toStdString();
    EXPECT_EQ(target_.Posts().size(), 2u);
    EXPECT_EQ(Scalar(QString("select count(*) from list where planid=%1 and actionflag=false").arg(timed)).toInt(), 3);
    EXPECT_EQ(InfoText().count(U("状态：方案[定时]的运行时段已结束，3篇文章等待下一时段")), 1) << InfoText().toStdString();
    EXPECT_EQ(mk::CurPlanId, QString::number(other));
    EXPECT_TRUE(mk::AutoMode);

    now_ = QDateTime(now_.date().addDays(1), QTime(9, 0, 10));
    ASSERT_TRUE(PumpUntil([&] { return target_.Posts().size() == 5u && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"另一", "时一", "时二", "时三", "时四"});
    Click(win_->Btn_stop);
}

// 开始 reads the settings again while a timed plan's window is open; the window then
// ends during the list that 开始 runs: the plan is still closed, and none of the articles
// collected at the end of its window is posted after it.
TEST_F(RunDays, ATimedPlanOpenedBeforeStartIsClosedWhenItsWindowEnds) {
    Exec("update base set delaytime=100000");  // the timer itself starts no list
    now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 58));
    SetList(1, {{"751", "末一"}, {"752", "末二"}});
    const int timed = SitePlan("定时", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    OpenWindow({});
    mk::RunSteps steps;
    steps.list = [this](mk::RunContext& c) {
        CountedList(c);
        now_ = QDateTime(now_.date(), QTime(10, 0, 30));
    };
    win_->SetRunSteps(steps);
    Show();
    // The ten-tick check opens the timed plan; the user stops and starts again.
    ASSERT_TRUE(PumpUntil([&] { return win_->IsPlanChecked(QString::number(timed)) && mk::AutoMode; }));
    Click(win_->Btn_stop);
    ASSERT_TRUE(PumpUntil([&] { return Idle() && win_->Btn_auto->isEnabled(); }));
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return listRuns_[timed] == 1 && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(60));
    EXPECT_FALSE(win_->IsPlanChecked(QString::number(timed))) << InfoText().toStdString();
    EXPECT_TRUE(target_.Posts().empty()) << InfoText().toStdString();
    EXPECT_EQ(Scalar(QString("select count(*) from list where planid=%1 and actionflag=false").arg(timed)).toInt(), 2);
    Click(win_->Btn_stop);
}

// A timed plan whose one run of the day was used before its window opened: while the
// window is open the log says once that its runs are done, automatic work stays off and
// the buttons stay still. The next day's window runs it.
TEST_F(RunDays, ATimedPlanWithNoRunLeftWaitsQuietly) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 30));
    SetList(1, {{"801", "定一"}});
    const int timed = SitePlan("定时", 1, {{"istime", -1}, {"dayaction", 1},
                                            {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    SetDayCount(timed, 0, QDateTime(now_.date(), QTime(8, 0)));
    OpenWindow({});
    Show();

    bool flipped = false;
    const QMetaObject::Connection watch = QObject::connect(win_->Timer_timeout, &QTimer::timeout, [&] {
        flipped = flipped || mk::AutoMode || !win_->Btn_auto->isEnabled();
    });
    ASSERT_TRUE(PumpTicks(300));
    QObject::disconnect(watch);
    EXPECT_FALSE(flipped);
    EXPECT_EQ(InfoText().count(RunsDoneLine), 1) << InfoText().toStdString();
    EXPECT_FALSE(InfoText().contains(NoPlanLine)) << InfoText().toStdString();
    EXPECT_TRUE(target_.Posts().empty());
    EXPECT_EQ(DayCount(timed), 0);

    now_ = QDateTime(now_.date().addDays(1), QTime(9, 30));
    ASSERT_TRUE(PumpUntil([&] { return Posted("定一") > 0 && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"定一"});
    EXPECT_EQ(DayCount(timed), 0);
    EXPECT_EQ(DayStamp(timed), now_.date());
    Click(win_->Btn_stop);
}

// A timed plan whose window runs over midnight, 23:00 to 01:00, begun on Mondays only. It
// opens at 23:00 and is still open at 00:30 on the Tuesday (a day not listed); at 01:00 it
// is closed with a line that tells how many of its articles wait. It does not open on the
// Tuesday night nor after it; the next Monday night posts what waited.
TEST_F(RunDays, ANightWindowRunsOverMidnightAndSaysWhatWaitsAtItsEnd) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(22, 59, 30));
    SetList(1, {{"1001", "夜一"}});
    const int night = SitePlan("夜间", 1, {{"istime", -1}, {"autotime", "<@autotime@>23:00;01:00;,2,<@/autotime@>"}});
    const QString id = QString::number(night);
    OpenWindow({});
    bool endAfterList = false;
    mk::RunSteps steps;
    steps.list = [&](mk::RunContext& c) {
        CountedList(c);
        if (endAfterList) {  // the window ends right after this list
            endAfterList = false;
            now_ = QDateTime(QDate(2024, 5, 7), QTime(1, 0, 30));
        }
    };
    win_->SetRunSteps(steps);
    Show();
    ASSERT_TRUE(PumpTicks(30));
    EXPECT_FALSE(win_->IsPlanChecked(id)) << "open before its start";

    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 0, 10));
    ASSERT_TRUE(PumpUntil([&] { return Posted("夜一") > 0 && Idle(); })) << InfoText().toStdString();

    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 30));
    SetList(1, {{"1001", "夜一"}, {"1002", "夜二"}});
    ASSERT_TRUE(PumpUntil([&] { return Posted("夜二") > 0 && Idle(); })) << InfoText().toStdString();
    EXPECT_TRUE(win_->IsPlanChecked(id));

    endAfterList = true;
    SetList(1, {{"1001", "夜一"}, {"1002", "夜二"}, {"1003", "夜三"}, {"1004", "夜四"}});
    ASSERT_TRUE(PumpUntil([&] { return !win_->IsPlanChecked(id) && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    EXPECT_EQ(InfoText().count(U("状态：方案[夜间]的运行时段已结束，2篇文章等待下一时段")), 1) << InfoText().toStdString();
    EXPECT_EQ(Posted("夜三") + Posted("夜四"), 0);

    for (const QDateTime& t : {QDateTime(QDate(2024, 5, 7), QTime(23, 30)), QDateTime(QDate(2024, 5, 8), QTime(0, 30))}) {
        now_ = t;
        ASSERT_TRUE(PumpTicks(30));
        EXPECT_FALSE(win_->IsPlanChecked(id)) << t.toString().toStdString();
    }
    EXPECT_EQ(target_.Posts().size(), 2u);

    now_ = QDateTime(QDate(2024, 5, 13), QTime(23, 0, 10));
    ASSERT_TRUE(PumpUntil([&] { return target_.Posts().size() == 4u && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"夜一", "夜二", "夜三", "夜四"});
    EXPECT_EQ(InfoText().count(U("运行时段已结束")), 1) << InfoText().toStdString();
    Click(win_->Btn_stop);
}

// A timed plan, 09:00 to 10:00 with two runs a day, whose window ends right after its list
// has collected two articles. When the next day's window opens the two go first, each
// posted once, before any list, in the day's first run, which they count; the list after
// them is the day's second run and its new article is posted. The window opens while automatic work is
// off, or while an article of another plan is on its way (its articles then go once that
// step is over).
class WindowOpening : public RunDays, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowOpening, PostsTheArticlesWaitingForItBeforeAList) {
    const bool duringStep = GetParam();
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    now_ = QDateTime(monday, QTime(9, 0, 10));
    SetList(1, {{"1402", "窗二"}, {"1401", "窗一"}});
    SetList(2, {{"1411", "另窗"}});
    const int timed = SitePlan("早窗", 1, {{"istime", -1}, {"dayaction", 2},
                                            {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const int other = SitePlan("另一个", 2, {});
    OpenWindow({});
    bool endAfterList = true;
    bool opened = false;
    int countAfterWaiting = -2;
    QDate stampAfterWaiting;
    int listsBeforeWaiting = -1;
    mk::RunSteps steps;
    steps.list = [&](mk::RunContext& c) {
        CountedList(c);
        if (endAfterList) {  // the window ends right after this list
            endAfterList = false;
            now_ = QDateTime(monday, QTime(10, 0, 30));
        }
    };
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        if (duringStep && !opened && Posted("另窗") > 0) {
            // The window opens, and the ten-tick check sees it, before this step is over.
            opened = true;
            now_ = QDateTime(tuesday, QTime(9, 0, 10));
            EXPECT_TRUE(PumpTicks(15));
            EXPECT_TRUE(win_->IsPlanChecked(QString::number(timed)));
        }
        if (countAfterWaiting == -2 && Posted("窗一") + Posted("窗二") == 2) {
            countAfterWaiting = DayCount(timed);
            stampAfterWaiting = DayStamp(timed);
            listsBeforeWaiting = listRuns_[timed];
        }
        return ok;
    };
    win_->SetRunSteps(steps);
    Show();
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(U("状态：方案[早窗]的运行时段已结束，2篇文章等待下一时段")) && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(target_.Posts().empty());
    ASSERT_EQ(DayCount(timed), 1);

    SetList(1, {{"1403", "窗三"}, {"1402", "窗二"}, {"1401", "窗一"}});
    site_.server().clearRequests();
    listRuns_.clear();
    if (duringStep) {
        now_ = QDateTime(tuesday, QTime(8, 59));
        ClickTick(other);
        Click(win_->Btn_auto);
    } else {
        now_ = QDateTime(tuesday, QTime(9, 0, 10));
    }
    ASSERT_TRUE(PumpUntil([&] { return Posted("窗三") > 0 && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    if (duringStep)
        ExpectPostedOnce({"另窗", "窗一", "窗二", "窗三"});
    else
        ExpectPostedOnce({"窗一", "窗二", "窗三"});
    const int firstArticle = FirstSourceRequest("/utf8/art/1401");
    EXPECT_GE(firstArticle, 0);
    if (!duringStep) EXPECT_EQ(firstArticle, 0) << "the waiting article was not the first thing fetched";
    EXPECT_GT(FirstSourceRequest("/utf8/list_1.html"), FirstSourceRequest("/utf8/art/1402"));
    EXPECT_EQ(listsBeforeWaiting, 0);
    EXPECT_EQ(countAfterWaiting, 1) << "the run that posted the waiting articles was not counted";
    EXPECT_EQ(stampAfterWaiting, tuesday) << "the run that posted the waiting articles was not counted";
    EXPECT_EQ(DayCount(timed), 0) << "the list did not count the day's second run";
    EXPECT_EQ(DayStamp(timed), tuesday);
    Click(win_->Btn_stop);
}

INSTANTIATE_TEST_SUITE_P(RunDays, WindowOpening, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "DuringAnotherPlansStep" : "WhileIdle";
                         });

// An article row that cannot be loaded (its title NULL) is tried once: it is marked with
// the data step's code and is otherwise left as it was, the work log names it in red, and
// the plan's other articles and the other plan are posted.
TEST_F(RunDays, AnArticleRowThatCannotLoadIsMarkedOnceAndPassedOver) {
    SetList(1, {{"1502", "载二"}, {"1501", "载一"}});
    SetList(2, {{"1511", "另载"}});
    const int a = SitePlan("载入", 1, {});
    const int b = SitePlan("另一", 2, {});
    Exec(QString("insert into list (planid, cid, title, link, litpic, paras, actionflag, postflag, chkflag, errflag) "
                 "values (%1, 0, NULL, 'http://127.0.0.1:1/none.html', '', '', 0, 0, 0, 0)")
             .arg(a));
    const int bad = Scalar("select max(id) from list").toInt();
    const QVariantMap before = ListRows(a).at(0);
    OpenWindow({a, b});
    Show();
    Click(win_->Btn_auto);
    const bool allPosted =
        PumpUntil([&] { return Posted("载一") > 0 && Posted("载二") > 0 && Posted("另载") > 0 && Idle(); });
    const int tries = InfoText().count(U("未找到该文章"));
    ASSERT_TRUE(allPosted) << "the row was tried " << tries << " times\n" << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(100));
    ExpectPostedOnce({"载一", "载二", "另载"});
    EXPECT_EQ(InfoText().count(U("未找到该文章")), 1) << InfoText().toStdString();
    EXPECT_TRUE(InfoText().contains(U("错误：文章（编号%1）无法载入").arg(bad))) << InfoText().toStdString();
    EXPECT_FALSE(InfoText().contains(U("提示：操作中断"))) << InfoText().toStdString();
    const QVariantMap after = ListRows(a).at(0);
    ASSERT_EQ(after["id"].toInt(), bad);
    EXPECT_NE(after["actionflag"].toInt(), 0);
    EXPECT_EQ(after["errflag"].toInt(), 6);
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key() != "actionflag" && it.key() != "errflag")
            EXPECT_EQ(after[it.key()], it.value()) << it.key().toStdString();
    EXPECT_TRUE(after["title"].isNull());
    EXPECT_TRUE(mk::AutoMode);
    Click(win_->Btn_stop);
}

// Three plans ticked. The collection rule of plan 甲 is deleted after its first article,
// the posting rule of plan 丙 after its first: each plan is unticked once with the reason,
// its other article waits unmarked, and the rotation goes on with plan 乙. Every article
// posted reaches the target once.
TEST_F(RunDays, APlanWhoseRuleIsDeletedLeavesTheRotationAndItsArticlesWait) {
    SetList(1, {{"1101", "甲一"}, {"1102", "甲二"}});
    SetList(2, {{"1111", "乙一"}});
    SetList(3, {{"1121", "丙一"}, {"1122", "丙二"}});
    int keyA = 0, postA = 0, keyC = 0, postC = 0;
    const int a = OwnRulesPlan("甲", 1, &keyA, &postA);
    const int b = SitePlan("乙", 2, {});
    const int c = OwnRulesPlan("丙", 3, &keyC, &postC);
    OpenWindow({a, b, c});
    const auto postedOf = [&](const char* one, const char* two) { return Posted(one) + Posted(two); };
    bool cjGone = false, postGone = false;
    mk::RunSteps steps = CountingSteps();
    steps.article = [&](mk::RunContext& ctx, const QString& articleId) {
        const bool ok = mk::ProcessArticle(ctx, articleId);
        if (!cjGone && postedOf("甲一", "甲二") == 1) {
            cjGone = true;
            Exec(QString("delete from rule_c where id=(select rulecj from plan where id=%1)").arg(a));
        }
        if (!postGone && postedOf("丙一", "丙二") == 1) {
            postGone = true;
            Exec(QString("delete from rule_post where id=%1").arg(postC));
        }
        return ok;
    };
    win_->SetRunSteps(steps);
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] {
        return !win_->IsPlanChecked(QString::number(a)) && !win_->IsPlanChecked(QString::number(c)) &&
               Posted("乙一") > 0 && Idle();
    })) << InfoText().toStdString();
    // Plan 乙 goes on alone.
    SetList(2, {{"1111", "乙一"}, {"1112", "乙二"}});
    ASSERT_TRUE(PumpUntil([&] { return Posted("乙二") > 0 && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(100));

    const QString log = InfoText();
    EXPECT_EQ(log.count(U("未找到方案 甲 所选择的采集规则！")), 1) << log.toStdString();
    EXPECT_EQ(log.count(U("未找到方案 丙 所选择的发布规则！")), 1) << log.toStdString();
    EXPECT_EQ(log.count(U("状态：方案[甲]因规则无效已取消勾选，1篇文章等待其规则恢复")), 1) << log.toStdString();
    EXPECT_EQ(log.count(U("状态：方案[丙]因规则无效已取消勾选，1篇文章等待其规则恢复")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(U("提示：操作中断"))) << log.toStdString();
    EXPECT_TRUE(mk::AutoMode);
    EXPECT_TRUE(win_->IsPlanChecked(QString::number(b)));
    for (int plan : {a, c}) {
        const std::vector<QVariantMap> rows = ListRows(plan);
        ASSERT_EQ(rows.size(), 2u) << plan;
        EXPECT_EQ(rows[0]["actionflag"].toInt() != 0, true) << plan;
        EXPECT_EQ(rows[1]["actionflag"].toInt(), 0) << "the second article waits, unmarked " << plan;
        EXPECT_EQ(rows[1]["errflag"].toInt(), 0) << plan;
    }
    EXPECT_EQ(postedOf("甲一", "甲二"), 1);
    EXPECT_EQ(postedOf("丙一", "丙二"), 1);
    EXPECT_EQ(Posted("乙一"), 1);
    EXPECT_EQ(Posted("乙二"), 1);
    EXPECT_EQ(target_.Posts().size(), 4u);
    Click(win_->Btn_stop);
}

// The processing or the posting rule of plan 甲 is deleted while none of its articles
// waits: its next list run finds it before fetching, the plan is unticked once with the
// reason, collects nothing and has none of the day's runs counted for it, and plan 乙 goes
// on posting.
class RunDaysRuleGone : public RunDays, public ::testing::WithParamInterface<const char*> {};

TEST_P(RunDaysRuleGone, APlanWhoseRuleIsDeletedBeforeItsListRunLeavesTheRotation) {
    const bool posting = QLatin1String(GetParam()) == QLatin1String("post");
    SetList(1, {{"1201", "甲一"}});
    SetList(2, {{"1211", "乙一"}});
    int keyA = 0, postA = 0;
    const int a = OwnRulesPlan("甲", 1, &keyA, &postA);
    const int b = SitePlan("乙", 2, {});
    Exec(QString("update plan set dayaction=10 where id=%1").arg(a));
    OpenWindow({a, b});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("甲一") > 0 && Posted("乙一") > 0 && Idle(); }))
        << InfoText().toStdString();

    const int runsLeft = DayCount(a);
    ASSERT_GT(runsLeft, 0);
    if (posting)
        Exec(QString("delete from rule_post where id=%1").arg(postA));
    else
        Exec(QString("delete from rule_key where id=%1").arg(keyA));
    SetList(1, {{"1201", "甲一"}, {"1202", "甲二"}});
    SetList(2, {{"1211", "乙一"}, {"1212", "乙二"}});
    ASSERT_TRUE(PumpUntil([&] { return !win_->IsPlanChecked(QString::number(a)) && Posted("乙二") > 0 && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(100));
    const QString log = InfoText();
    EXPECT_EQ(log.count(posting ? U("未找到方案 甲 所选择的发布规则！") : U("未找到方案 甲 所选择的中间规则！")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(U("状态：方案[甲]因规则无效已取消勾选")), 1) << log.toStdString();
    EXPECT_EQ(ListRows(a).size(), 1u) << "nothing collected for the plan";
    EXPECT_EQ(DayCount(a), runsLeft) << "the refused list counted one of the day's runs";
    EXPECT_TRUE(mk::AutoMode);
    ExpectPostedOnce({"甲一", "乙一", "乙二"});
    Click(win_->Btn_stop);
}

INSTANTIATE_TEST_SUITE_P(Rules, RunDaysRuleGone, ::testing::Values("key", "post"),
                         [](const auto& info) { return std::string(info.param); });

// Started with /auto, a plan ticked at the last close whose collection rule was deleted
// meanwhile is dropped from the ticked plans with a line that names it and says it stays
// unticked until ticked again; the other plan runs.
TEST_F(RunDays, APlanTickedAtTheLastCloseWithoutItsRuleIsNamedAtAnAutoStart) {
    SetList(2, {{"1221", "乙一"}});
    const int a = SitePlan("甲", 1, {});
    const int b = SitePlan("乙", 2, {});
    Exec(QString("update base set recplansel=',%1,%2'").arg(a).arg(b));
    Exec(QString("delete from rule_c where id=(select rulecj from plan where id=%1)").arg(a));
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return Posted("乙一") > 0 && Idle(); })) << InfoText().toStdString();
    const QString log = InfoText();
    EXPECT_EQ(log.count(U("状态：方案[甲]因规则无效已取消勾选，重新勾选之前不再运行")), 1) << log.toStdString();
    EXPECT_EQ(log.count(U("状态：方案[乙]")), 0) << log.toStdString();
    EXPECT_FALSE(win_->IsPlanChecked(QString::number(a)));
    EXPECT_TRUE(win_->IsPlanChecked(QString::number(b)));
    Click(win_->Btn_stop);
}

// Another program holds mk.mdb as automatic work starts (the database wait shortened to
// 0.3 s): the work log says once that it waits for the database, and the window keeps
// answering, so 停止 pressed during the wait stops at once, nothing recorded as a failure.
// 开始 again once the program lets go: every article reaches the target once.
TEST_F(RunDays, AStopWorksWhileAnotherProgramHoldsTheDatabaseAndTheWorkGoesOnAfterIt) {
    const QString heldLine = U("状态：另一程序正占用数据库mk.mdb，等待其释放后继续");
    SetList(1, {{"1401", "锁一"}, {"1402", "锁二"}});
    const int plan = SitePlan("锁", 1, {});
    OpenWindow({plan});
    Show();
    ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=300"));
    mktest::OtherWriter other(db_.path());
    other.Repeat({60000}, 60000);
    ASSERT_TRUE(PumpUntil([&] { return other.Holds() > 0; }));
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (!InfoText().contains(heldLine)) return;
        stopper.stop();
        Click(win_->Btn_stop);
    });
    stopper.start(20);
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return !stopper.isActive() && !mk::AutoMode && Idle(); })) << InfoText().toStdString();
    EXPECT_FALSE(mk::RecordingFailed);
    EXPECT_FALSE(InfoText().contains(U("无法写入数据库"))) << InfoText().toStdString();
    EXPECT_TRUE(target_.Posts().empty());
    other.Stop();

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("锁一") > 0 && Posted("锁二") > 0 && Idle(); }))
        << InfoText().toStdString();
    ExpectPostedOnce({"锁一", "锁二"});
    EXPECT_EQ(InfoText().count(heldLine), 1) << InfoText().toStdString();
    EXPECT_TRUE(mk::AutoMode);
    Click(win_->Btn_stop);
    QSqlQuery(db_.dm().Conn).exec("pragma busy_timeout=5000");
}

// A timed plan whose collection rule is gone is not ticked by its open window: the reason
// is said once, not at every check. Given a rule again, the next check ticks it and it
// posts.
TEST_F(RunDays, ATimedPlanWithoutItsRuleIsNotTickedByItsWindowUntilItHasOne) {
    SetList(1, {{"1251", "缺一"}});
    const int timed = SitePlan("缺规则", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;12:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString id = QString::number(timed);
    const int rule = Scalar(QString("select rulecj from plan where id=%1").arg(timed)).toInt();
    Exec(QString("delete from rule_c where id=%1").arg(rule));
    OpenWindow({});
    Show();
    ASSERT_TRUE(PumpTicks(100));  // ten checks
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_EQ(InfoText().count(U("警告：未找到该采集规则")), 1) << InfoText().toStdString();  // as the tree says it
    EXPECT_FALSE(mk::AutoMode);

    Exec(QString("update plan set rulecj=%1 where id=%2")
             .arg(CollectionRule("缺规则", QString::fromStdString(site_.url("/utf8/list_1.html"))))
             .arg(timed));
    ASSERT_TRUE(PumpUntil([&] { return Posted("缺一") > 0 && Idle(); })) << InfoText().toStdString();
    EXPECT_TRUE(win_->IsPlanChecked(id));
    ExpectPostedOnce({"缺一"});
    Click(win_->Btn_stop);
}

// A timed plan opened by its window, 09:00 to 10:00, collects two articles and MK is closed
// at 09:30 before posting them. Started again with "/auto" at 10:30 it does not run the
// plan: the plan is unticked at once with the line that its window ended, nothing is
// posted, automatic work waits for the window (not told as if no plan were chosen), and
// the next day's window posts the two.
TEST_F(RunDays, ATimedPlanOpenedByItsWindowIsNotRunPastItAfterARestart) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 30));
    SetList(1, {{"1301", "晨一"}, {"1302", "晨二"}});
    const int timed = SitePlan("晨间", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString id = QString::number(timed);
    OpenWindow({});
    mk::RunSteps steps;
    steps.list = [this](mk::RunContext& c) {
        CountedList(c);
        win_->close();  // closed once the list has collected
    };
    win_->SetRunSteps(steps);
    Show();
    ASSERT_TRUE(PumpUntil([&] { return !win_->isVisible(); })) << InfoText().toStdString();
    ASSERT_EQ(Scalar(QString("select count(*) from list where planid=%1 and actionflag=false").arg(timed)).toInt(), 2);
    ASSERT_TRUE(Scalar("select recplansel from base").toString().contains(id));

    // A new process, an hour later.
    now_ = QDateTime(now_.date(), QTime(10, 30));
    Reset();
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(WindowWaitLine) || !target_.Posts().empty(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    EXPECT_TRUE(target_.Posts().empty()) << InfoText().toStdString();
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_FALSE(InfoText().contains(NoPlanLine)) << InfoText().toStdString();
    EXPECT_EQ(InfoText().count(WindowWaitLine), 1) << InfoText().toStdString();
    EXPECT_TRUE(mk::AutoMode);
    EXPECT_EQ(InfoText().count(U("状态：方案[晨间]的运行时段已结束，2篇文章等待下一时段")), 1) << InfoText().toStdString();
    EXPECT_EQ(listRuns_[timed], 0);

    now_ = QDateTime(now_.date().addDays(1), QTime(9, 0, 10));
    ASSERT_TRUE(PumpUntil([&] { return target_.Posts().size() == 2u && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"晨一", "晨二"});
    Click(win_->Btn_stop);
}

// Closed at 09:30 and started again with "/auto" at 09:40: the plan its window opened is
// still ticked and is closed when its window ends at 10:00. A timed plan the user ticked by
// hand outside its own window is ticked after the restart and after that end, as it was.
TEST_F(RunDays, ARestartInsideTheWindowKeepsThePlanItsWindowOpenedAndWhatTheUserTicked) {
    Exec("update base set delaytime=100000");  // no list: the ticks are what is looked at
    now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 30));
    const int opened = SitePlan("早", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const int byHand = SitePlan("午", 2, {{"istime", -1}, {"autotime", "<@autotime@>14:00;15:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString idOpened = QString::number(opened), idByHand = QString::number(byHand);
    OpenWindow({});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return win_->IsPlanChecked(idOpened); }));
    ClickTick(byHand);
    ASSERT_TRUE(win_->IsPlanChecked(idByHand));
    ASSERT_TRUE(win_->close());

    now_ = QDateTime(now_.date(), QTime(9, 40));
    Reset();
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpTicks(30));
    EXPECT_TRUE(win_->IsPlanChecked(idOpened));
    EXPECT_TRUE(win_->IsPlanChecked(idByHand));
    EXPECT_FALSE(InfoText().contains(U("运行时段已结束"))) << InfoText().toStdString();

    now_ = QDateTime(now_.date(), QTime(10, 0, 30));
    ASSERT_TRUE(PumpUntil([&] { return !win_->IsPlanChecked(idOpened); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(30));
    EXPECT_TRUE(win_->IsPlanChecked(idByHand));
    EXPECT_EQ(InfoText().count(U("状态：方案[早]的运行时段已结束")), 1) << InfoText().toStdString();
    Click(win_->Btn_stop);
}

// 采集目录 collected two articles; MK started again with "/auto": the waiting articles are
// posted first, without a list before them, in the day's one run left, which they use.
TEST_F(RunDays, AutoStartPostsTheWaitingArticlesBeforeAList) {
    Exec("update base set delaytime=1000");
    SetList(1, {{"901", "等一"}, {"902", "等二"}});
    const int plan = SitePlan("等待", 1, {{"dayaction", 2}});
    SetDayCount(plan, 1, now_.addSecs(-3600));
    OpenWindow({plan});
    Show();
    Click(win_->Btn_dol);
    ASSERT_TRUE(PumpUntil([&] { return listRuns_[plan] == 1 && Idle(); }));
    ASSERT_TRUE(target_.Posts().empty());
    ASSERT_TRUE(win_->close());

    mk::NeedList = NeedListAtStart;  // a new process
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return target_.Posts().size() == 2 || listRuns_[plan] > 0; })) << InfoText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(listRuns_[plan], 0);
    EXPECT_EQ(DayCount(plan), 0) << "the run that posted them was not counted";
    ExpectPostedOnce({"等一", "等二"});
    Click(win_->Btn_stop);
}

// One run a day, two posts a run, three articles a list: the run started with "/auto" at
// 23:58 posts two, and the third waits for the next day, while MK keeps running or is
// closed and started again with "/auto" (the same day as well). The same day nothing is
// posted and the log says the article waits; the next day it is posted first, before any
// list, in the day's one run, which it counts: no list is fetched that day.
class WaitingArticle : public RunDays, public ::testing::WithParamInterface<bool> {};

TEST_P(WaitingArticle, GoesFirstTheNextDayInTheDaysRunWithoutAList) {
    const bool restarts = GetParam();
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 58));
    // A list page names its newest article first; the oldest is stored and posted first.
    SetList(1, {{"423", "夜三"}, {"422", "夜二"}, {"421", "夜一"}});
    const int plan = SitePlan("每晚", 1, {{"dayaction", 1}, {"postnum", 2}});
    const QString id = QString::number(plan);
    const QString waitsLine = U("状态：方案[每晚]今日执行数已经完成，尚有1篇文章等待发布");
    Exec(QString("update base set recplansel=',%1'").arg(plan));
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return Posted("夜二") > 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    ExpectPostedOnce({"夜一", "夜二"});
    EXPECT_TRUE(InfoText().contains(waitsLine)) << InfoText().toStdString();
    EXPECT_EQ(DayCount(plan), 0);

    if (restarts) {
        now_ = now_.addSecs(60);
        site_.server().clearRequests();
        Restart({"/auto"});
        ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(waitsLine) && Idle(); })) << InfoText().toStdString();
        ASSERT_TRUE(PumpTicks(100));
        EXPECT_FALSE(win_->IsPlanChecked(id));
        EXPECT_TRUE(mk::AutoMode);
        EXPECT_EQ(target_.Posts().size(), 2u) << InfoText().toStdString();
        EXPECT_TRUE(site_.server().requests().empty()) << "the source site was asked for a page";
        EXPECT_EQ(DayCount(plan), 0);
        EXPECT_EQ(DayStamp(plan), now_.date());
    }

    // The next day the list has three new articles.
    SetList(1, {{"426", "夜六"}, {"425", "夜五"}, {"424", "夜四"}, {"423", "夜三"}, {"422", "夜二"}, {"421", "夜一"}});
    site_.server().clearRequests();
    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 5));
    if (restarts) Restart({"/auto"});
    const int waitLines = int(InfoText().count(DayWaitLine));
    listRuns_.clear();
    int countAfterWaiting = -2;
    QDate stampAfterWaiting;
    mk::RunSteps steps = CountingSteps();
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        if (countAfterWaiting == -2 && Posted("夜三") > 0) {
            countAfterWaiting = DayCount(plan);
            stampAfterWaiting = DayStamp(plan);
        }
        return ok;
    };
    win_->SetRunSteps(steps);
    ASSERT_TRUE(PumpUntil([&] { return Posted("夜三") > 0 && InfoText().count(DayWaitLine) > waitLines && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"夜一", "夜二", "夜三"});
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_EQ(FirstSourceRequest("/utf8/art/423"), 0) << "the waiting article was not the first thing fetched";
    EXPECT_EQ(FirstSourceRequest("/utf8/list_1.html"), -1) << "a list was fetched with the day's run used";
    EXPECT_EQ(listRuns_[plan], 0);
    EXPECT_EQ(countAfterWaiting, 0) << "the run that posted the waiting article was not counted";
    EXPECT_EQ(stampAfterWaiting, now_.date()) << "the run that posted the waiting article was not counted";
    EXPECT_TRUE(mk::AutoMode);
    Click(win_->Btn_stop);
}

INSTANTIATE_TEST_SUITE_P(RunDays, WaitingArticle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "ClosedAndStartedAgain" : "KeptRunning";
                         });

// 停止 while automatic work waits for the next day: at midnight the plan is ticked again
// and the log says it waits for 开始; nothing runs until 开始.
TEST_F(RunDays, AfterStopTheNewDayTicksThePlanAndWaitsForStart) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 50));
    SetList(1, {{"561", "停一"}});
    const int plan = SitePlan("停后", 1, {{"dayaction", 1}});
    const QString id = QString::number(plan);
    OpenWindow({plan});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("停一") > 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    Click(win_->Btn_stop);
    ASSERT_TRUE(PumpUntil([&] { return Idle() && win_->Btn_auto->isEnabled(); }));

    SetList(1, {{"561", "停一"}, {"562", "停二"}});
    site_.server().clearRequests();
    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 5));
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(NewDayLine); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(100));
    EXPECT_TRUE(win_->IsPlanChecked(id));
    EXPECT_TRUE(InfoText().contains(U("状态：新的一天，方案[停后]重新勾选，等待“开始”"))) << InfoText().toStdString();
    EXPECT_FALSE(InfoText().contains(U("继续执行"))) << InfoText().toStdString();
    EXPECT_FALSE(mk::AutoMode);
    EXPECT_TRUE(win_->Btn_auto->isEnabled());
    EXPECT_TRUE(site_.server().requests().empty());
    EXPECT_EQ(target_.Posts().size(), 1u);

    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("停二") > 0 && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"停一", "停二"});
    EXPECT_EQ(DayStamp(plan), now_.date());
    Click(win_->Btn_stop);
}

// A timed plan (window 09:00 to 10:00) ticked by hand at 08:59 with its one run of the
// day used: 开始 says its runs are done and unticks it; when its window opens nothing
// more is said that day; midnight does not tick it again; its next window runs it.
TEST_F(RunDays, ATimedPlanTickedByHandWithNoRunLeftWaitsForItsWindow) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(8, 59, 30));
    SetList(1, {{"851", "窗一"}});
    const int timed = SitePlan("定时", 1, {{"istime", -1}, {"dayaction", 1},
                                            {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString id = QString::number(timed);
    SetDayCount(timed, 0, QDateTime(now_.date(), QTime(7, 0)));
    OpenWindow({});
    Show();
    ClickTick(timed);
    ASSERT_TRUE(win_->IsPlanChecked(id)) << InfoText().toStdString();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(RunsDoneLine) && Idle(); })) << InfoText().toStdString();
    EXPECT_FALSE(win_->IsPlanChecked(id));

    now_ = QDateTime(now_.date(), QTime(9, 0, 30));
    ASSERT_TRUE(PumpTicks(100));
    EXPECT_EQ(InfoText().count(RunsDoneLine), 1) << InfoText().toStdString();

    now_ = QDateTime(now_.date().addDays(1), QTime(0, 0, 5));
    ASSERT_TRUE(PumpTicks(100));
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_TRUE(target_.Posts().empty()) << InfoText().toStdString();

    now_ = QDateTime(now_.date(), QTime(9, 0, 30));
    ASSERT_TRUE(PumpUntil([&] { return Posted("窗一") > 0 && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"窗一"});
    EXPECT_EQ(DayStamp(timed), now_.date());
    Click(win_->Btn_stop);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The run state across a kill, two plans at midnight, 开始 after midnight, the posts
// of a run, a clock set back and a window's end between the ten-tick checks.

namespace {

// MK ends (closed, or killed: nothing is written at its end) and starts again with these
// arguments; the run flags start as in a new process.
struct EndMoment {
    const char* name;
    bool killOnMonday;   // ended after the window opened the plan, Monday night
    bool killInWindow;   // ended after a start inside the window, Tuesday 00:30
};

class PowerCut : public RunDays, public ::testing::WithParamInterface<EndMoment> {
protected:
    // MK ends once idle, at the time it has (closed, or killed: nothing is written at
    // its end).
    void End(bool kill) {
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
        if (!kill) ASSERT_TRUE(win_->close());
        win_.reset();
        Reset();
    }
    // MK starts at this time: the old window never saw it.
    void Start(const QDateTime& at, const QStringList& arguments) {
        now_ = at;
        OpenWindow({}, arguments);
        Show();
    }
};

// Plan 夜班 timed 22:00 to 02:00, begun on Mondays only, opened by its window at 23:29:30
// and running. Whether MK was closed or killed on the Monday and inside the window on the
// Tuesday, a start inside the window keeps it ticked, and a start at 03:00 fetches and
// posts nothing: the plan is unticked with the window-ended line.
TEST_P(PowerCut, ATimedPlanIsNotRunPastItsWindowAfterARestart) {
    const EndMoment m = GetParam();
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 29, 30));
    SetList(1, {{"2002", "夜班二"}, {"2001", "夜班一"}});
    const int night = SitePlan("夜班", 1, {{"istime", -1}, {"autotime", "<@autotime@>22:00;02:00;,2,<@/autotime@>"}});
    const QString id = QString::number(night);
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return Posted("夜班二") > 0 && Idle(); })) << InfoText().toStdString();

    End(m.killOnMonday);
    Start(QDateTime(QDate(2024, 5, 7), QTime(0, 30)), {"/auto"});
    ASSERT_TRUE(PumpTicks(30));
    EXPECT_TRUE(win_->IsPlanChecked(id)) << InfoText().toStdString();
    EXPECT_FALSE(InfoText().contains(U("运行时段已结束"))) << InfoText().toStdString();

    // A new article on the list once MK has ended: the start at 03:00 must not fetch it.
    End(m.killInWindow);
    SetList(1, {{"2003", "夜班三"}, {"2002", "夜班二"}, {"2001", "夜班一"}});
    site_.server().clearRequests();
    Start(QDateTime(QDate(2024, 5, 7), QTime(3, 0)), {"/auto"});
    ASSERT_TRUE(PumpTicks(60));
    EXPECT_TRUE(site_.server().requests().empty()) << InfoText().toStdString();
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_EQ(InfoText().count(U("状态：方案[夜班]的运行时段已结束")), 1) << InfoText().toStdString();
    ExpectPostedOnce({"夜班一", "夜班二"});
    // Killed once more, the next start still has nothing to run.
    End(true);
    Start(now_, {"/auto"});
    ASSERT_TRUE(PumpTicks(30));
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_TRUE(site_.server().requests().empty()) << InfoText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(RunDays, PowerCut,
                         ::testing::Values(EndMoment{"ClosedBothTimes", false, false},
                                           EndMoment{"KilledOnMonday", true, false},
                                           EndMoment{"KilledInsideTheWindow", false, true},
                                           EndMoment{"KilledBothTimes", true, true}),
                         [](const ::testing::TestParamInfo<EndMoment>& i) { return std::string(i.param.name); });

// 甲 and 乙, one run a day, one post a run, three articles a list: each posts one on the
// Monday night, and two of each wait. After midnight each posts its first waiting article
// before any list, in the day's one run, which it counts: no list is fetched, and each
// posts one on the Tuesday. Kept running across midnight, or closed and started with
// "/auto" after it with 乙 stored as the current plan.
class TwoPlansAtMidnight : public RunDays, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoPlansAtMidnight, EachPostsItsWaitingArticlesBeforeItsList) {
    const bool restarts = GetParam();
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    now_ = QDateTime(monday, QTime(23, 58));
    SetList(1, {{"2103", "甲三"}, {"2102", "甲二"}, {"2101", "甲一"}});
    SetList(2, {{"2113", "乙三"}, {"2112", "乙二"}, {"2111", "乙一"}});
    const int a = SitePlan("甲", 1, {{"dayaction", 1}, {"postnum", 1}});
    const int b = SitePlan("乙", 2, {{"dayaction", 1}, {"postnum", 1}});
    OpenWindow({a, b});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return win_->TickedPlanIds().isEmpty() && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"甲一", "乙一"});
    site_.server().clearRequests();

    now_ = QDateTime(tuesday, QTime(0, 0, 5));
    if (restarts) {
        ASSERT_TRUE(win_->close());
        win_.reset();
        Reset();
        ini_.WriteString("base", "curplanid", QString::number(b));
        OpenWindow({}, {"/auto"});
        Show();
    }
    listRuns_.clear();
    std::map<int, int> listsAtWaiting;  // plan -> its lists before its first waiting article
    mk::RunSteps steps = CountingSteps();
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        if (!listsAtWaiting.count(a) && Posted("甲二") > 0) listsAtWaiting[a] = listRuns_[a] + listRuns_[b];
        if (!listsAtWaiting.count(b) && Posted("乙二") > 0) listsAtWaiting[b] = listRuns_[a] + listRuns_[b];
        return ok;
    };
    win_->SetRunSteps(steps);
    ASSERT_TRUE(PumpUntil(
        [&] { return Posted("甲二") > 0 && Posted("乙二") > 0 && win_->TickedPlanIds().isEmpty() && Idle(); }, 30000))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"甲一", "乙一", "甲二", "乙二"});
    EXPECT_EQ(listsAtWaiting[a], 0) << "甲's waiting article came after a list";
    EXPECT_EQ(listsAtWaiting[b], 0) << "乙's waiting article came after a list";
    EXPECT_EQ(FirstSourceRequest("/utf8/list_1.html"), -1) << "甲 fetched a list with its day's run used";
    EXPECT_EQ(FirstSourceRequest("/utf8/list_2.html"), -1) << "乙 fetched a list with its day's run used";
    EXPECT_EQ(DayCount(a), 0);
    EXPECT_EQ(DayCount(b), 0);
    EXPECT_EQ(DayStamp(a), tuesday);
    EXPECT_EQ(DayStamp(b), tuesday);
    EXPECT_TRUE(mk::AutoMode);
    Click(win_->Btn_stop);
}

INSTANTIATE_TEST_SUITE_P(RunDays, TwoPlansAtMidnight, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "StartedWithTheOtherPlanCurrent" : "KeptRunning";
                         });

// One run a day, two posts a run, five articles: the Monday run started at 23:59:50 has
// posted one when midnight comes. That run does not go on into the Tuesday: the plan's
// waiting articles are posted in Tuesday's one run, which counts, so the Tuesday gets two
// posts and no list.
TEST_F(RunDays, ARunOfTheDayBeforeDoesNotGoOnPastMidnight) {
    const QDate tuesday(2024, 5, 7);
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 59, 50));
    SetList(1, {{"2705", "跨五"}, {"2704", "跨四"}, {"2703", "跨三"}, {"2702", "跨二"}, {"2701", "跨一"}});
    const int plan = SitePlan("跨日", 1, {{"dayaction", 1}, {"postnum", 2}});
    const QString id = QString::number(plan);
    OpenWindow({plan});
    size_t mondayPosts = 0;
    int tuesdayLists = -1;
    mk::RunSteps steps = CountingSteps();
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        if (tuesdayLists < 0 && Posted("跨一") > 0) {
            mondayPosts = target_.Posts().size();
            tuesdayLists = listRuns_[plan];
            now_ = QDateTime(tuesday, QTime(0, 0, 5));
        }
        return ok;
    };
    win_->SetRunSteps(steps);
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return tuesdayLists >= 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    EXPECT_EQ(mondayPosts, 1u);
    EXPECT_EQ(target_.Posts().size() - mondayPosts, 2u) << "the Tuesday got more than its one run of two posts";
    ExpectPostedOnce({"跨一", "跨二", "跨三"});
    EXPECT_EQ(listRuns_[plan], tuesdayLists) << "a list was fetched with the Tuesday's run used";
    EXPECT_EQ(DayCount(plan), 0);
    EXPECT_EQ(DayStamp(plan), tuesday);
    EXPECT_TRUE(InfoText().contains(DayWaitLine)) << InfoText().toStdString();
    Click(win_->Btn_stop);
}

// One run a day, one post a run, two articles: 停止 after the Monday's run, midnight ticks
// the plan again and waits for 开始. 开始 posts the waiting article first, in the day's
// run, which it counts: no list follows that day.
TEST_F(RunDays, StartAfterStopAndMidnightPostsTheWaitingArticleInTheDaysRun) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    now_ = QDateTime(monday, QTime(23, 50));
    SetList(1, {{"2202", "停二"}, {"2201", "停一"}});
    const int plan = SitePlan("停后", 1, {{"dayaction", 1}, {"postnum", 1}});
    const QString id = QString::number(plan);
    OpenWindow({plan});
    int listsAtWaiting = -1;
    QDate stampAtWaiting;
    mk::RunSteps steps = CountingSteps();
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        if (listsAtWaiting < 0 && Posted("停二") > 0) {
            listsAtWaiting = listRuns_[plan];
            stampAtWaiting = DayStamp(plan);
        }
        return ok;
    };
    win_->SetRunSteps(steps);
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("停一") > 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    Click(win_->Btn_stop);
    ASSERT_TRUE(PumpUntil([&] { return Idle() && win_->Btn_auto->isEnabled(); }));

    now_ = QDateTime(tuesday, QTime(0, 0, 5));
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(U("重新勾选，等待“开始”")); })) << InfoText().toStdString();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("停二") > 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"停一", "停二"});
    EXPECT_EQ(listsAtWaiting, 1) << "the waiting article came after the day's list";
    EXPECT_EQ(stampAtWaiting, tuesday) << "the run that posted the waiting article was not counted";
    EXPECT_EQ(DayCount(plan), 0);
    EXPECT_EQ(listRuns_[plan], 1) << "a list was fetched with the day's run used";
    EXPECT_TRUE(InfoText().contains(DayWaitLine)) << InfoText().toStdString();
    Click(win_->Btn_stop);
}

// 甲 and 乙, one run a day, two posts a run, three articles a list: each run posts two,
// and no plan posts after its run, not even after the other plan's runs-done line. The
// third articles wait for the next day, and are posted in its runs: no list follows.
TEST_F(RunDays, NoRunPostsPastItsLimitAndAPlanWhoseDayIsUsedPostsNoMore) {
    now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 56, 30));
    SetList(1, {{"2303", "甲三"}, {"2302", "甲二"}, {"2301", "甲一"}});
    SetList(2, {{"2313", "乙三"}, {"2312", "乙二"}, {"2311", "乙一"}});
    const int a = SitePlan("甲", 1, {{"dayaction", 1}, {"postnum", 2}});
    const int b = SitePlan("乙", 2, {{"dayaction", 1}, {"postnum", 2}});
    OpenWindow({a, b});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(U("今日各方案执行数已经完成，等待新的一天")) && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"甲一", "甲二", "乙一", "乙二"});
    EXPECT_EQ(InfoText().count(PostLimitLine), 2) << InfoText().toStdString();

    site_.server().clearRequests();
    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 5));
    ASSERT_TRUE(PumpUntil([&] { return Posted("甲三") > 0 && Posted("乙三") > 0 && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"甲一", "甲二", "甲三", "乙一", "乙二", "乙三"});
    EXPECT_EQ(FirstSourceRequest("/utf8/list_1.html"), -1) << "甲 fetched a list with its day's run used";
    EXPECT_EQ(FirstSourceRequest("/utf8/list_2.html"), -1) << "乙 fetched a list with its day's run used";
    Click(win_->Btn_stop);
}

// One run a day, used at Tuesday 00:00:30. The clock set back to Monday 23:00:50 is no
// new day: the plan is not ticked again and runs no list; nor at Tuesday 00:00:06. The
// Wednesday is a new day.
TEST_F(RunDays, AClockSetBackAcrossMidnightGivesNoExtraRun) {
    now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 30));
    SetList(1, {{"2401", "回一"}});
    const int plan = SitePlan("回拨", 1, {{"dayaction", 1}});
    const QString id = QString::number(plan);
    OpenWindow({plan});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("回一") > 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    SetList(1, {{"2402", "回二"}, {"2401", "回一"}});
    site_.server().clearRequests();
    for (const QDateTime& t : {QDateTime(QDate(2024, 5, 6), QTime(23, 0, 50)), QDateTime(QDate(2024, 5, 7), QTime(0, 0, 6))}) {
        now_ = t;
        ASSERT_TRUE(PumpTicks(60));
        EXPECT_FALSE(win_->IsPlanChecked(id)) << t.toString().toStdString();
        EXPECT_FALSE(InfoText().contains(NewDayLine)) << InfoText().toStdString();
        EXPECT_TRUE(site_.server().requests().empty()) << t.toString().toStdString();
    }
    EXPECT_EQ(listRuns_[plan], 1);
    EXPECT_EQ(DayStamp(plan), QDate(2024, 5, 7));

    now_ = QDateTime(QDate(2024, 5, 8), QTime(0, 0, 5));
    ASSERT_TRUE(PumpUntil([&] { return Posted("回二") > 0 && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"回一", "回二"});
    EXPECT_EQ(InfoText().count(NewDayLine), 1) << InfoText().toStdString();
    Click(win_->Btn_stop);
}

// A timed plan, 09:00 to 10:00, has posted its list's article; its window ends right after
// a ten-tick check, with its next list due at the next tick. That list step sees the end
// itself: no list is fetched, and the plan is unticked with the window-ended line.
TEST_F(RunDays, ATimedPlansListStepChecksItsWindowFirst) {
    Exec("update base set delaytime=100000");  // the test says when a list is due
    now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 59));
    SetList(1, {{"2501", "末一"}});
    const int timed = SitePlan("末班", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString id = QString::number(timed);
    OpenWindow({});
    win_->Timer_timeout->stop();  // the ticks are given one by one, so the checks are known
    Show();
    int n = 0;
    const auto tick = [&] {
        win_->OnTick();
        ++n;
        return PumpUntil([&] { return Idle(); });
    };
    // The ten-tick check opens the plan; its list collects and posts its article.
    while (n < 300 && Posted("末一") == 0) {
        if (mk::NeedList) mk::IdleSecs = 1000000;
        ASSERT_TRUE(tick());
    }
    ASSERT_EQ(Posted("末一"), 1) << InfoText().toStdString();
    while (n < 400 && !mk::NeedList) ASSERT_TRUE(tick());
    ASSERT_TRUE(mk::NeedList) << InfoText().toStdString();
    while (n % 10 != 0) ASSERT_TRUE(tick());
    ASSERT_TRUE(win_->IsPlanChecked(id));

    SetList(1, {{"2502", "末二"}, {"2501", "末一"}});
    site_.server().clearRequests();
    now_ = QDateTime(now_.date(), QTime(10, 0, 5));
    mk::IdleSecs = 1000000;
    ASSERT_TRUE(tick());
    EXPECT_TRUE(site_.server().requests().empty()) << "a list was fetched after the window";
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_EQ(InfoText().count(U("状态：方案[末班]的运行时段已结束")), 1) << InfoText().toStdString();
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(tick());
    EXPECT_TRUE(site_.server().requests().empty());
    ExpectPostedOnce({"末一"});
}

// A timed plan with two articles waiting for its window, one post a run, opened while an
// article of another plan is on its way: once that step is over it posts its first waiting
// article before any list of its own, and the second only after its list.
TEST_F(RunDays, ATimedPlanOpenedDuringAnotherPlansStepTakesOneRunsWaitingArticles) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    now_ = QDateTime(monday, QTime(9, 0, 10));
    SetList(1, {{"2602", "时窗二"}, {"2601", "时窗一"}});
    SetList(2, {{"2611", "他窗"}});
    const int timed = SitePlan("时窗", 1, {{"istime", -1}, {"dayaction", 2}, {"postnum", 1},
                                            {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const int other = SitePlan("他", 2, {});
    OpenWindow({});
    bool endAfterList = true;
    bool opened = false;
    std::map<std::string, int> listsBefore;  // title -> lists of the timed plan before it went out
    mk::RunSteps steps;
    steps.list = [&](mk::RunContext& c) {
        CountedList(c);
        if (endAfterList) {  // the window ends right after this list: both articles wait
            endAfterList = false;
            now_ = QDateTime(monday, QTime(10, 0, 30));
        }
    };
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        for (const char* t : {"时窗一", "时窗二"})
            if (!listsBefore.count(t) && Posted(t) > 0) listsBefore[t] = listRuns_[timed];
        if (!opened && Posted("他窗") > 0) {
            opened = true;
            now_ = QDateTime(tuesday, QTime(9, 0, 10));
            EXPECT_TRUE(PumpTicks(15));
            EXPECT_TRUE(win_->IsPlanChecked(QString::number(timed)));
        }
        return ok;
    };
    win_->SetRunSteps(steps);
    Show();
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(U("状态：方案[时窗]的运行时段已结束，2篇文章等待下一时段")) && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(target_.Posts().empty());
    listRuns_.clear();

    now_ = QDateTime(tuesday, QTime(8, 59));
    ClickTick(other);
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return Posted("时窗二") > 0 && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"他窗", "时窗一", "时窗二"});
    EXPECT_EQ(listsBefore["时窗一"], 0) << "the first waiting article came after the plan's list";
    EXPECT_EQ(listsBefore["时窗二"], 1) << "the second waiting article came without the plan's list";
    Click(win_->Btn_stop);
}

// The day changes as a night window ends: 晚窗 (timed, 22:00 to midnight, Mondays) has
// just fetched its list when the clock passes midnight, and 日班 (one run a day, one post
// a run) waits for the new day with an article left. 晚窗 fetches no further list and is
// unticked with its line; 日班 is ticked again and posts its waiting article in the day's
// one run, which it counts: no list follows. Each article reaches the target once.
TEST_F(RunDays, AWindowsEndAndTheNewDayTogether) {
    const QDate monday(2024, 5, 6), tuesday(2024, 5, 7);
    now_ = QDateTime(monday, QTime(23, 58));
    SetList(1, {{"2802", "日班二"}, {"2801", "日班一"}});
    SetList(2, {{"2811", "晚窗一"}});
    const int day = SitePlan("日班", 1, {{"dayaction", 1}, {"postnum", 1}});
    const int night = SitePlan("晚窗", 2, {{"istime", -1}, {"autotime", "<@autotime@>22:00;00:00;,2,<@/autotime@>"}});
    OpenWindow({day});
    bool midnight = false;
    int dayListsAtWaiting = -1;
    mk::RunSteps steps;
    steps.list = [&](mk::RunContext& c) {
        CountedList(c);
        // Once 日班 waits for the next day, midnight comes right after one of 晚窗's lists.
        if (!midnight && mk::CurPlanId == QString::number(night) && Posted("晚窗一") > 0 &&
            !win_->IsPlanChecked(QString::number(day))) {
            midnight = true;
            now_ = QDateTime(tuesday, QTime(0, 0, 5));
            site_.server().clearRequests();
            listRuns_.clear();
        }
    };
    steps.article = [&](mk::RunContext& c, const QString& articleId) {
        const bool ok = mk::ProcessArticle(c, articleId);
        if (dayListsAtWaiting < 0 && Posted("日班二") > 0) dayListsAtWaiting = listRuns_[day];
        return ok;
    };
    win_->SetRunSteps(steps);
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return midnight; }, 30000)) << InfoText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Posted("日班二") > 0 && win_->TickedPlanIds().isEmpty() && Idle(); }))
        << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"日班一", "晚窗一", "日班二"});
    EXPECT_EQ(listRuns_[day], 0) << "日班 fetched a list with its day's run used";
    EXPECT_FALSE(InfoText().contains(NoPlanLine)) << InfoText().toStdString();
    EXPECT_EQ(FirstSourceRequest("/utf8/list_2.html"), -1) << "晚窗 fetched a list after its window";
    EXPECT_EQ(listRuns_[night], 0);
    EXPECT_FALSE(win_->IsPlanChecked(QString::number(night)));
    EXPECT_EQ(InfoText().count(U("状态：方案[晚窗]的运行时段已结束")), 1) << InfoText().toStdString();
    EXPECT_EQ(dayListsAtWaiting, 0) << "日班's waiting article came after its list";
    EXPECT_EQ(DayStamp(day), tuesday);
    Click(win_->Btn_stop);
}

// Two runs a day, two posts a run, four articles: the first run posts two and stops at its
// limit. MK closed or killed then and started again with "/auto" the same day: the run
// that goes on has no post left, so the next step is the list of the day's second run,
// and that run posts the other two.
class PostsOfARun : public RunDays, public ::testing::WithParamInterface<bool> {};

TEST_P(PostsOfARun, AreKeptAcrossARestart) {
    const bool kill = GetParam();
    Exec("update base set delaytime=100000");  // no list step of the timer in the first run
    SetList(1, {{"2904", "续四"}, {"2903", "续三"}, {"2902", "续二"}, {"2901", "续一"}});
    const int plan = SitePlan("续跑", 1, {{"dayaction", 2}, {"postnum", 2}});
    OpenWindow({plan});
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(PostLimitLine) && Idle(); })) << InfoText().toStdString();
    ExpectPostedOnce({"续一", "续二"});
    ASSERT_EQ(DayCount(plan), 1);

    Exec("update base set delaytime=0");
    site_.server().clearRequests();
    if (!kill) ASSERT_TRUE(win_->close());
    win_.reset();
    Reset();
    OpenWindow({}, {"/auto"});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return Posted("续四") > 0 && Idle(); })) << InfoText().toStdString();
    ASSERT_TRUE(PumpTicks(50));
    ExpectPostedOnce({"续一", "续二", "续三", "续四"});
    EXPECT_EQ(FirstSourceRequest("/utf8/list_1.html"), 0) << "the run went on past its limit";
    EXPECT_EQ(listRuns_[plan], 1);
    EXPECT_EQ(DayCount(plan), 0);
    Click(win_->Btn_stop);
}

INSTANTIATE_TEST_SUITE_P(RunDays, PostsOfARun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Killed" : "Closed"; });

}  // namespace
