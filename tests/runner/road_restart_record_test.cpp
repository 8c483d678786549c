// The record a restart reads, through the main window with a fast tick and the test clock:
// written as a step or a tick changes it, not one tick later, so a kill at any moment
// starts again from what was true; and an article mark it keeps is written into its row
// when the window is created, before any step.
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "road_window.h"

#include <QTimer>

using namespace mktest;

namespace {

class RestartRecordTest : public RoadWindowTest {
protected:
    void SetUp() override {
        RoadWindowTest::SetUp();
        mk::SetClockSource([this] { return now_; });
        key_ = KeyRule();
        post_ = PostRule("发布", {{"URLpost", QString::fromStdString(target_.PostUrl())},
                                 {"URLchk", QString::fromStdString(target_.CheckUrl()) + "?title=<%title%>"},
                                 {"codepage", 1}});
    }
    void TearDown() override {
        RoadWindowTest::TearDown();
        mk::SetClockSource({});
    }
    int SitePlan(const char* name, int list, const QVariantMap& extra) {
        const QString url = QString::fromStdString(site_.url("/utf8/list_" + std::to_string(list) + ".html"));
        return Plan(name, CollectionRule(name, url), key_, post_, extra);
    }
    void SetList(int n, const std::vector<std::pair<const char*, const char*>>& idTitles) {
        std::vector<SourceArticle> articles;
        for (const auto& [id, title] : idTitles) articles.push_back({id, title, {std::string(title) + "正文"}});
        site_.addList("utf8", n, articles);
    }
    void Show() {
        win_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
    }
    bool PumpTicks(int n) {
        int ticks = 0;
        const QMetaObject::Connection c = QObject::connect(win_->Timer_timeout, &QTimer::timeout, [&] { ++ticks; });
        const bool ok = PumpUntil([&] { return ticks >= n; }, 30000);
        QObject::disconnect(c);
        return ok;
    }
    bool Idle() const { return !mk::Running && !win_->StepActive(); }
    // MK killed (its close writes nothing) and started again with these arguments.
    void KillAndStart(const QStringList& arguments) {
        win_.reset();
        Reset();
        OpenWindow({}, arguments);
        Show();
    }
    QString Ini(const char* key) { return ini_.ReadString("base", key); }

    QDateTime now_{QDate(2024, 5, 6), QTime(9, 30)};  // a Monday
    SourceSite site_{[](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); }};
    TargetSite target_;
    mk::IniFile ini_{db_.file("Morvelkin.ini")};
    int key_ = 0;
    int post_ = 0;
};

// 甲 posts its one article and its run ends; the next list step makes 乙 current and starts
// its run (its list has nothing new). The timer stops inside that step, as a kill would
// find it: the record already names 乙 with no post made, so a start from it goes on in
// turn with 甲's list, not with 乙's a second time.
TEST_F(RestartRecordTest, AStepsChangeIsInTheRecordWhenTheStepEnds) {
    SetList(1, {{"4101", "甲一"}});
    SetList(2, {});
    const int a = SitePlan("甲", 1, {});
    const int b = SitePlan("乙", 2, {});
    OpenWindow({a, b});
    mk::RunSteps steps;
    steps.list = [this, b](mk::RunContext& c) {
        CountedList(c);
        if (mk::CurPlanId == QString::number(b)) win_->Timer_timeout->stop();  // no tick after this step
    };
    win_->SetRunSteps(steps);
    Show();
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return listRuns_[b] == 1 && Idle(); })) << InfoText().toStdString();
    ASSERT_EQ(target_.Posts().size(), 1u);
    ASSERT_EQ(mk::CurPlanId, QString::number(b));
    EXPECT_EQ(Ini("curplanid"), QString::number(b));
    EXPECT_EQ(ini_.ReadInteger("base", "postcount", -1), 0);

    KillAndStart({"/auto"});
    ASSERT_TRUE(PumpUntil([&] { return listRuns_[a] + listRuns_[b] > 0 && Idle(); })) << InfoText().toStdString();
    EXPECT_EQ(listRuns_[a], 1) << InfoText().toStdString();
    EXPECT_EQ(listRuns_[b], 0);
    Click(win_->Btn_stop);
}

// A timed plan opened by its window and closed when the window ends, both at a tick that
// starts no step: the record says so at that tick. Killed then and started again, the
// plan is not ticked and its window's end is not told a second time.
TEST_F(RestartRecordTest, ATicksChangeIsInTheRecordAtThatTick) {
    Exec("update base set delaytime=100000");  // no list step: only the ticks change the record
    const int timed = SitePlan("早", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString id = QString::number(timed);
    OpenWindow({});
    Show();
    ASSERT_TRUE(PumpUntil([&] { return win_->IsPlanChecked(id) && Idle(); }));
    ASSERT_TRUE(PumpTicks(3));
    EXPECT_EQ(Ini("activeplans"), "," + id + ",");

    now_ = QDateTime(now_.date(), QTime(10, 0, 30));
    const QString ended = U("状态：方案[早]的运行时段已结束");
    ASSERT_TRUE(PumpUntil([&] { return InfoText().contains(ended); })) << InfoText().toStdString();
    // The tick that closed it has ended; nothing else ran since.
    ASSERT_TRUE(PumpTicks(1));
    win_->Timer_timeout->stop();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Ini("activeplans"), ",");
    EXPECT_FALSE(Scalar("select recplansel from base").toString().split(',').contains(id));

    KillAndStart({"/auto"});
    ASSERT_TRUE(PumpTicks(30));
    EXPECT_FALSE(win_->IsPlanChecked(id));
    EXPECT_FALSE(InfoText().contains(ended)) << InfoText().toStdString();
}

// A posted article's mark that the last run could not write (MK closed or killed while
// another program held the database) is in the record: the window's creation writes it
// into the row, with the post's time, before any step, and takes it out of the record. A
// mark that names no row or cannot be read changes nothing.
TEST_F(RestartRecordTest, AMarkInTheRecordIsWrittenWhenTheWindowIsCreated) {
    const int plan = SitePlan("甲", 1, {});
    const auto row = [&](const char* title) {
        return Insert("list", {{"planid", plan}, {"cid", 1}, {"title", U(title)}, {"link", "http://unused/a"},
                               {"actionflag", -1}, {"chkflag", 0}, {"postflag", 0}, {"errflag", 9}});
    };
    const int posted = row("已发");
    const int failed = row("未发");
    ini_.WriteString("base", "articlemarks",
                     QString("%1,0,pt,2024-05-06 09:29:58;99999,0,pt,2024-05-06 09:29:59;x,y;%2,").arg(posted).arg(failed));
    OpenWindow({});
    const std::vector<QVariantMap> rows = ListRows(plan);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["errflag"].toInt(), 0);
    EXPECT_NE(rows[0]["postflag"].toInt(), 0);
    EXPECT_EQ(rows[0]["posttime"].toString().left(19).replace('T', ' '), "2024-05-06 09:29:58");
    EXPECT_EQ(rows[1]["errflag"].toInt(), 9);
    EXPECT_EQ(rows[1]["postflag"].toInt(), 0);
    EXPECT_EQ(Ini("articlemarks"), "");
}

}  // namespace
