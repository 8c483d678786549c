// A plan given its timing in the plan editor, opened from the main window's menu bar
// while the program runs: the timer's timed-plan check (every ten ticks) opens it without
// a restart, and closes it when its window ends, also after the editor was open again.
// MK as it ships, with its clock set, closed inside a timed plan's window and started
// again after it.
#include "common/settings.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "site_plan_process.h"
#include "platform/clock.h"
#include "mk/plan_links.h"
#include "runner/main_window.h"
#include "runner/plan_db.h"
#include "runner/road_fixture.h"
#include "runner/run_steps.h"
#include "storage/dm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>


using namespace mk;

namespace {

using mktest::Click;
using mktest::ClickBox;
using mktest::ClickTab;
using mktest::Key;

void ResetRunFlags() {
    StopRequest = false;
    Running = false;
    AutoMode = false;
    CurPlanId.clear();
    NeedList = false;
    IdleSecs = 0;
    MenuBusy = false;
    Settings = TRDATABASE{};
    DataConfig = TRdataconfig{};
}

class TimedPlan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ResetRunFlags();
        SetClockSource([this] { return now; });
        Prompts().inform = [this](const QString& t) { messages << t; };
        Prompts().ask = [this](const QString& t) {
            messages << t;
            return true;
        };
    }
    void TearDown() override {
        PlanLinks() = {};
        win.reset();
        Prompts() = ConfigPrompts();
        SetClockSource({});
        ResetRunFlags();
    }

    QDateTime now{QDate(2024, 5, 6), QTime(9, 0)};  // a Monday
    mktest::PlanDb db;
    QStringList messages;
    std::unique_ptr<TFrm_work> win;
};

TEST_F(TimedPlan, MadeInThePlanEditorOpensAndClosesWithTheTenTickCheck) {
    const int plan = db.Plan(db.Group(QStringLiteral("组")), QStringLiteral("方案"));
    const QString id = QString::number(plan);
    db.Insert("update base set recplan=:p", {{"p", plan}});  // the editor opens on it
    db.Insert("update base set delaytime=1000");  // no list step starts meanwhile

    MainWindowOptions options;
    options.programFolder = db.folder();
    options.loadWelcomePage = false;
    MainWindowHooks hooks;
    QWidget* owner = nullptr;
    hooks.planEditor = [&] { ShowPlanEditor(owner); };
    win = std::make_unique<TFrm_work>(options, hooks);
    owner = win.get();
    win->Timer_timeout->stop();  // the ticks are given below, one by one
    LinkPlanEditor(win.get());
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));

    const auto tenTicks = [&](bool ticked) {
        for (int tick = 0; tick < 10 && win->IsPlanChecked(id) != ticked; ++tick) win->OnTick();
        return win->IsPlanChecked(id) == ticked;
    };

    // 定时: timing on, 08:00 to 12:00 around the clock's 09:00, every day (as shown); 确定.
    mktest::RunModalAs<TFrm_plan>(
        [&] { mktest::ClickMenuBar(win.get(), QStringLiteral("制订方案")); },
        [&](TFrm_plan* ed) {
            ClickTab(ed->Pages, QStringLiteral("定时"));
            ClickBox(ed->istime);
            ASSERT_TRUE(ed->Timestart->isEnabled());
            Click(ed->Timestart, QPoint(8, ed->Timestart->height() / 2));  // the hours
            ASSERT_TRUE(mktest::WaitForFocus(ed->Timestart));
            Key(ed->Timestart, Qt::Key_Down);
            Click(ed->Timeend, QPoint(8, ed->Timeend->height() / 2));
            ASSERT_TRUE(mktest::WaitForFocus(ed->Timeend));
            for (int i = 0; i < 3; ++i) Key(ed->Timeend, Qt::Key_Up);
            Click(ed->OkButton());
            EXPECT_TRUE(mktest::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
        },
        true);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    AdHocQuery q;
    q.SetSql("select istime, autotime from plan where id=:p");
    q.Bind(QStringLiteral("p"), plan);
    ASSERT_TRUE(q.Open());
    EXPECT_NE(q.FieldInt("istime"), 0);
    EXPECT_EQ(q.FieldText("autotime"), "<@autotime@>08:00;12:00;,1,2,3,4,5,6,7,<@/autotime@>");
    q.Close();
    ASSERT_FALSE(win->IsPlanChecked(id));

    EXPECT_TRUE(tenTicks(true)) << "the timed plan did not open";
    EXPECT_TRUE(AutoMode);

    // The editor opened and closed again while the window is open; at its end the plan
    // is unticked.
    mktest::RunModalAs<TFrm_plan>([&] { mktest::ClickMenuBar(win.get(), QStringLiteral("制订方案")); },
                                  [&](TFrm_plan* ed) {
                                      Click(ed->CancelButton());
                                      EXPECT_TRUE(mktest::WaitFor(
                                          [] { return QApplication::activeModalWidget() == nullptr; }, 2000));
                                  });
    now.setTime(QTime(12, 0));
    EXPECT_TRUE(tenTicks(false)) << "the timed plan stayed ticked after its window";
}

// 定时 ticked on a plan whose window holds the clock's 09:00, not applied; 新建方案 stores
// it with the new plan, and the editor is closed with 取消: the ten-tick check opens the
// timed plan all the same.
TEST_F(TimedPlan, TimingStoredByANewPlanOpensAfterCancel) {
    const int plan = db.Plan(db.Group(QStringLiteral("组")), QStringLiteral("方案"));
    const QString id = QString::number(plan);
    db.Insert("update plan set istime=0, autotime='<@autotime@>08:00;12:00;,1,2,3,4,5,6,7,<@/autotime@>'");
    db.Insert("update base set recplan=:p", {{"p", plan}});  // the editor opens on it
    db.Insert("update base set delaytime=1000");  // no list step starts meanwhile

    MainWindowOptions options;
    options.programFolder = db.folder();
    options.loadWelcomePage = false;
    MainWindowHooks hooks;
    QWidget* owner = nullptr;
    hooks.planEditor = [&] { ShowPlanEditor(owner); };
    win = std::make_unique<TFrm_work>(options, hooks);
    owner = win.get();
    win->Timer_timeout->stop();  // the ticks are given below, one by one
    LinkPlanEditor(win.get());
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));

    mktest::RunModalAs<TFrm_plan>(
        [&] { mktest::ClickMenuBar(win.get(), QStringLiteral("制订方案")); },
        [&](TFrm_plan* ed) {
            ClickTab(ed->Pages, QStringLiteral("定时"));
            ClickBox(ed->istime);
            ASSERT_TRUE(ed->istime->isChecked());
            Click(mktest::ButtonCaptioned(ed, QStringLiteral("新建方案")));
            Key(QApplication::focusWidget() ? QApplication::focusWidget() : ed, Qt::Key_Return);  // the new name as given
            Click(ed->CancelButton());
            EXPECT_TRUE(mktest::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
        },
        true);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    AdHocQuery q;
    q.SetSql("select istime from plan where id=:p");
    q.Bind(QStringLiteral("p"), plan);
    ASSERT_TRUE(q.Open());
    EXPECT_NE(q.FieldInt("istime"), 0);
    q.Close();
    q.SetSql("select count(*) as n from plan");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldInt("n"), 2) << "no plan added";
    q.Close();
    ASSERT_FALSE(win->IsPlanChecked(id));
    for (int tick = 0; tick < 10 && !win->IsPlanChecked(id); ++tick) win->OnTick();
    EXPECT_TRUE(win->IsPlanChecked(id)) << "the timed plan did not open";
}

// A plan opened by its window 09:00 to 10:00 with MK closed at 09:30; two of its articles
// wait. MK started again with "/auto" at 10:30 does not run it: the work log says that
// its window ended and that two articles wait, nothing reaches the target site, and the
// plan is no longer ticked when MK closes.
TEST(TimedPlanProcess, OpenedByItsWindowIsNotRunPastItAfterARestart) {
    const QDate monday(2024, 5, 6);
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::SourceSite site([](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
    site.addList("utf8", 1, {{"1401", "程一", {"程一正文"}}, {"1402", "程二", {"程二正文"}}});
    mktest::TargetSite target;
    int plan = 0;
    {
        mktest::TestDb db;
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        plan = mktest::InsertSitePlan(
            db, QStringLiteral("晨间"), site.url("/utf8/list_1.html"), target,
            {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
        // No list while the first MK runs.
        QSqlQuery q(db.dm().Conn);
        ASSERT_TRUE(q.exec("update base set delaytime=100000, trymax=0"));
        ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
    }
    const QString id = QString::number(plan);
    mktest::TempDir runtime;
    {
        // 09:30: the timed check opens the plan and switches automatic work on.
        mktest::MkTestClock clock(QDateTime(monday, QTime(9, 30)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START");
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::WorkLogHas(mk, QStringLiteral("状态：等待下一个操作"))) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    {
        // While MK is closed: two articles of the plan wait, and lists run at once.
        TDM dm;
        dm.SetDatabaseFile(copy.File("mk.mdb"));
        QString error;
        ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
        QSqlQuery q(dm.Conn);
        ASSERT_TRUE(q.exec("select recplansel from base") && q.next());
        ASSERT_TRUE(q.value(0).toString().split(',').contains(id)) << "the plan was ticked at the close";
        ASSERT_TRUE(q.exec("update base set delaytime=0"));
        for (const char* art : {"1401", "1402"}) {
            ASSERT_TRUE(q.prepare("insert into list (planid, title, link, actionflag, postflag, chkflag, errflag) "
                                  "values (:p, :t, :l, 0, 0, 0, 0)"));
            q.bindValue(":p", plan);
            q.bindValue(":t", QString::fromUtf8(std::string(art) == "1401" ? "程一" : "程二"));
            q.bindValue(":l", QString::fromStdString(site.url("/utf8/art/" + std::string(art) + ".html")));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        q.finish();
        dm.Close();
    }
    {
        // 10:30, after the window.
        mktest::MkTestClock clock(QDateTime(monday, QTime(10, 30)));
        mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        QElapsedTimer t;
        t.start();
        // The plan waits for its next window: automatic work says so and stays on.
        const QString windowWait = QStringLiteral("状态：所选方案均在等待下一运行时段或新的一天……");
        while (!mk.Err().contains(windowWait) && target.Posts().empty() && t.elapsed() < 30000)
            mk.Process().waitForReadyRead(100);
        EXPECT_TRUE(target.Posts().empty()) << mk.Err().toStdString();
        EXPECT_FALSE(mk.Err().contains(QStringLiteral("提示：请选择工作方案"))) << mk.Err().toStdString();
        EXPECT_TRUE(mk.Err().contains(QStringLiteral("状态：方案[晨间]的运行时段已结束，2篇文章等待下一时段")))
            << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
    }
    TDM dm;
    dm.SetDatabaseFile(copy.File("mk.mdb"));
    QString error;
    ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
    QSqlQuery q(dm.Conn);
    ASSERT_TRUE(q.exec(QString("select count(*) from list where planid=%1 and actionflag=0").arg(plan)) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    ASSERT_TRUE(q.exec("select recplansel from base") && q.next());
    EXPECT_FALSE(q.value(0).toString().split(',').contains(id));
    q.finish();
    dm.Close();
}

}  // namespace
