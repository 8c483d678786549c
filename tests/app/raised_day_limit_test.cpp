// A plan's daily runs raised in the plan editor, opened from the main window's menu bar,
// while automatic work waits for the next day because the plan has used its runs: 应用
// (the editor still open) or 确定 ticks the plan again at once and says so, and the run
// the day gained collects and posts. Each article reaches the target once.
#include "common/daily_quota.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "mk/plan_links.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "runner/road_window.h"

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>

using namespace mktest;

namespace {

// The parameter: 应用 before 确定 (else 确定 alone).
class RaisedDayLimit : public RoadWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RoadWindowTest::SetUp();
        mk::SetClockSource([this] { return now_; });
        mk::Prompts().inform = [this](const QString& t) { messages_ << t; };
        mk::Prompts().ask = [this](const QString& t) {
            messages_ << t;
            return true;
        };
    }
    void TearDown() override {
        mk::PlanLinks() = {};
        RoadWindowTest::TearDown();
        mk::Prompts() = mk::ConfigPrompts();
        mk::SetClockSource({});
    }

    // The list page of the source site with these articles, the newest first.
    void SetList(const std::vector<std::pair<const char*, const char*>>& idTitles) {
        std::vector<SourceArticle> articles;
        for (const auto& [id, title] : idTitles) articles.push_back({id, title, {std::string(title) + "正文"}, false, ""});
        site_.addList("utf8", 1, articles);
    }
    int Posted(const char* title) const {
        const std::string field = "subject=" + Pct(title) + "&";
        int n = 0;
        for (const RecordedRequest& r : target_.Posts()) n += r.body.rfind(field, 0) == 0 ? 1 : 0;
        return n;
    }
    int DayCount(int plan) { return ini_.ReadInteger("planday", "plan" + QString::number(plan), -1); }
    bool Idle() const { return !mk::Running && !win_->StepActive(); }

    QDateTime now_{QDate(2024, 5, 7), QTime(0, 2)};
    SourceSite site_{[](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); }};
    TargetSite target_;
    mk::IniFile ini_{db_.file("Morvelkin.ini")};
    QStringList messages_;
};

TEST_P(RaisedDayLimit, TicksTheWaitingPlanAgainAtOnce) {
    const bool applyFirst = GetParam();
    SetList({{"311", "增一"}});
    const int post = PostRule("发布", {{"URLpost", QString::fromStdString(target_.PostUrl())},
                                       {"URLchk", QString::fromStdString(target_.CheckUrl()) + "?title=<%title%>"},
                                       {"codepage", 1}});
    const int plan = Plan("两次", CollectionRule("两次", QString::fromStdString(site_.url("/utf8/list_1.html"))),
                          KeyRule(), post, {{"dayaction", 2}});
    const QString id = QString::number(plan);
    Exec(QString("update base set recplan=%1").arg(plan));  // the editor opens on it
    OpenWindow({plan});
    win_->Hooks().planEditor = [this] { mk::ShowPlanEditor(win_.get()); };
    mk::LinkPlanEditor(win_.get());
    win_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win_.get()));

    // Two runs after midnight use the day's two: automatic work waits for the next day.
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return !win_->IsPlanChecked(id) && Idle(); })) << InfoText().toStdString();
    ASSERT_EQ(listRuns_[plan], 2) << InfoText().toStdString();
    ASSERT_EQ(DayCount(plan), 0);
    ASSERT_TRUE(mk::AutoMode);
    ASSERT_TRUE(InfoText().contains(U("等待新的一天"))) << InfoText().toStdString();

    // At 00:08 方案执行次数 goes from 2 to 3.
    SetList({{"312", "增二"}, {"311", "增一"}});
    now_ = QDateTime(now_.date(), QTime(0, 8));
    const QString line = U("状态：方案执行次数已增加，方案[两次]重新勾选，继续执行");
    RunModalAs<mk::TFrm_plan>(
        [&] { ClickMenuBar(win_.get(), U("制订方案")); },
        [&](mk::TFrm_plan* ed) {
            ASSERT_EQ(ed->dayaction->value(), 2);
            Click(ed->dayaction);
            ASSERT_TRUE(WaitForFocus(ed->dayaction));
            Key(ed->dayaction, Qt::Key_A, Qt::ControlModifier);
            TypeInto(ed->dayaction, "3");
            if (applyFirst) {
                Click(ed->ApplyButton());
                EXPECT_TRUE(WaitFor([&] { return win_->IsPlanChecked(id); }, 2000)) << "not ticked after 应用";
                EXPECT_TRUE(InfoText().contains(line)) << InfoText().toStdString();
            }
            Click(ed->OkButton());
            EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
        },
        true);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'|').toStdString();
    EXPECT_TRUE(win_->IsPlanChecked(id)) << InfoText().toStdString();
    EXPECT_EQ(InfoText().count(line), 1) << InfoText().toStdString();
    // The counter keeps the two runs used (on a loaded machine the run the day gained may
    // have begun already, and counted itself).
    EXPECT_EQ(DayCount(plan), 3 - listRuns_[plan]) << "the counter keeps the two runs used";

    // The run the day gained collects the new article; then the plan waits again.
    ASSERT_TRUE(PumpUntil([&] { return Posted("增二") > 0 && !win_->IsPlanChecked(id) && Idle(); }))
        << InfoText().toStdString();
    EXPECT_EQ(listRuns_[plan], 3);
    EXPECT_EQ(DayCount(plan), 0);
    EXPECT_EQ(Posted("增一"), 1);
    EXPECT_EQ(Posted("增二"), 1);
    EXPECT_EQ(target_.Posts().size(), 2u);
    EXPECT_TRUE(mk::AutoMode);
    Click(win_->Btn_stop);
}

INSTANTIATE_TEST_SUITE_P(PlanEditor, RaisedDayLimit, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Apply" : "Ok"; });

}  // namespace
