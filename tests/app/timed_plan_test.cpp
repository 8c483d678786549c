// A plan given its timing in the plan editor, opened from the main window's menu bar
// while the program runs: the timer's timed-plan check (every ten ticks) opens it without
// a restart, and closes it when its window ends, also after the editor was open again.
#include "common/settings.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/window_input.h"
#include "platform/clock.h"
#include "mk/plan_links.h"
#include "runner/main_window.h"
#include "runner/plan_db.h"
#include "runner/run_steps.h"
#include "storage/dm.h"

#include <QApplication>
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

}  // namespace
