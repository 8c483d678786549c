// The run state without a window: two and three plans across the day change, a timed
// plan's window end (between steps and during one), both together, a plan using its
// day's runs, and a restart from the record as it was written. Each row drives the state
// the way the main window does (the plan tree reduced to a list of ticks in tree order)
// and states the ticks, the current plan, the queue of plans whose waiting articles go
// first and the record a restart reads back.
#include "runner/run_state.h"

#include "common/settings.h"
#include "fixtures/test_db.h"
#include "platform/inifile.h"
#include "runner/run_control.h"
#include "storage/dm.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

const QDate Mon(2024, 5, 6);
const QDate Tue(2024, 5, 7);
const QStringList TreeOrder{"1", "2", "3"};  // 甲, 乙, 丙

struct Row {
    const char* name;
    // Before
    QStringList ticked;
    QMap<QString, QDate> dayDone;  // plans unticked for their runs, with the day counted
    QString cur;
    QString active;  // plans opened by their window: ",id,"
    QMap<QString, int> waiting;
    // What happens, in the tick's order: the day seen, a plan using its runs, a window's end
    QDate today;
    QString runsUsed;    // the current plan's runs are used (a plan without a window)
    QString windowEnds;  // a timed plan's window ends
    bool duringStep = false;
    // After
    QStringList ticks;
    QString curAfter;
    QStringList queue;
    bool articleStepMovesOn = false;
    RestartRecord record;
    // At an "/auto" start from that record
    QString curAtStart;
    QStringList queueAtStart;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The window's side of it, with the tree reduced to its ticks.
struct Board {
    QStringList ticked;
    QString cur;
    QString active;
    QMap<QString, int> waiting;
    QStringList usedToday;  // plans with no run left today
    RunState state;

    void Tick(const QString& id) {
        if (!ticked.contains(id)) ticked << id;
        QStringList ordered;
        for (const QString& p : TreeOrder)
            if (ticked.contains(p)) ordered << p;
        ticked = ordered;
    }
    QMap<QString, PlanNow> Plans() const {
        QMap<QString, PlanNow> plans;
        for (const QString& id : TreeOrder) plans[id] = {ticked.contains(id), waiting.value(id), true, !usedToday.contains(id)};
        return plans;
    }
    void NextPlan() {
        std::vector<PlanNodeState> nodes;
        for (const QString& id : TreeOrder) nodes.push_back({id, ticked.contains(id), false});
        const PlanChoice c = ChooseNextPlan(nodes, cur);
        cur = c.found ? c.planId : QString();
    }
    // Plans join the queue of waiting articles first, between steps in automatic work.
    void WaitingFirst(const QStringList& ids, bool needList) {
        const bool curTakesOwn = !needList && ticked.contains(cur) && waiting.value(cur) > 0;
        if (state.QueueForFirst(ids, true, false, curTakesOwn, cur) == WaitingFirstStep::Choose) {
            const QString id = state.TakeWaitingFirst(Plans());
            if (!id.isEmpty()) cur = id;
        }
    }
};

class RunStateTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DataConfig.IniPath = db.file("Morvelkin.ini");
    }
    RestartRecord ReadBack() {
        IniFile ini(DataConfig.IniPath);
        AdHocQuery q;
        q.SetSql("select recplansel from base");
        const QString selection = q.Open() && !q.Eof() ? q.FieldText("recplansel") : QStringLiteral("?");
        return {selection, ini.ReadString("base", "curplanid"), ini.ReadString("base", "activeplans"),
                ini.ReadInteger("base", "postcount", 0)};
    }
    mktest::TestDb db;
};

TEST_P(RunStateTable, TicksCurrentPlanQueueAndRecord) {
    const Row& r = GetParam();
    Board b;
    b.ticked = r.ticked;
    b.cur = r.cur;
    b.active = r.active;
    b.waiting = r.waiting;
    b.state.dayDone = r.dayDone;
    b.state.SetStored(ReadBack());
    QStringList usedToday;
    for (auto it = r.dayDone.cbegin(); it != r.dayDone.cend(); ++it)
        if (!IsNewDay(it.value(), r.today)) usedToday << it.key();
    if (!r.runsUsed.isEmpty()) usedToday << r.runsUsed;
    b.usedToday = usedToday;

    // The day change is seen first in a tick, the timed plans' check after it.
    const QStringList due = b.state.DueForNewDay(r.today);
    for (const QString& id : due) {
        b.state.EndDayWait(id);
        b.Tick(id);
    }
    if (!due.isEmpty()) b.WaitingFirst(due, false);
    if (!r.runsUsed.isEmpty()) {
        b.ticked.removeAll(r.runsUsed);
        b.state.RunsUsed(r.runsUsed, false, r.today);
        if (b.state.WaitingForNewDay(b.ticked))
            b.cur.clear();
        else
            b.NextPlan();
    }
    bool movesOn = false;
    if (!r.windowEnds.isEmpty()) {
        b.active = ActivePlansRemove(b.active, r.windowEnds);
        b.ticked.removeAll(r.windowEnds);
        const WindowEndStep step = b.state.WindowEnded(r.windowEnds, b.cur, r.duringStep);
        EXPECT_EQ(step == WindowEndStep::AfterStep, r.duringStep && b.cur == r.windowEnds);
        if (step == WindowEndStep::SayAndMoveOn) b.NextPlan();
        // The step ends; the next article step looks at the plan whose window closed.
        movesOn = b.state.ArticleStepMovesOn(b.cur, b.ticked.contains(b.cur));
        b.state.WindowEndSaid(r.windowEnds);
        EXPECT_TRUE(b.state.windowEndToSay.isEmpty());
    }
    EXPECT_EQ(b.ticked, r.ticks);
    EXPECT_EQ(b.cur, r.curAfter);
    EXPECT_EQ(b.state.waitingFirst, r.queue);
    EXPECT_EQ(movesOn, r.articleStepMovesOn);

    const RestartRecord record = b.state.Record(b.ticked, b.cur, b.active, 0);
    EXPECT_EQ(record, r.record);
    EXPECT_TRUE(b.state.Store(DataConfig.IniPath, record));
    EXPECT_EQ(ReadBack(), r.record);

    // A restart ("/auto"): a new run state from what was written; the selection is ticked
    // again and the waiting articles of every ticked plan go before their first list.
    Board again;
    again.state.SetStored(ReadBack());
    for (const QString& id : CommaIds(again.state.Stored().selection)) again.Tick(id);
    again.cur = again.state.Stored().curPlanId;
    again.waiting = r.waiting;
    again.usedToday = usedToday;
    again.WaitingFirst(again.ticked, false);
    EXPECT_EQ(again.cur, r.curAtStart);
    EXPECT_EQ(again.state.waitingFirst, r.queueAtStart);
}

const Row Rows[] = {
    {"TwoPlansNewDayBothWaiting", {}, {{"1", Mon}, {"2", Mon}}, "", ",", {{"1", 1}, {"2", 1}},
     Tue, "", "", false,
     {"1", "2"}, "1", {"2"}, false, {",1,2", "1", ",", 0},
     "1", {"2"}},
    {"TwoPlansNewDaySecondWaiting", {}, {{"1", Mon}, {"2", Mon}}, "", ",", {{"2", 1}},
     Tue, "", "", false,
     {"1", "2"}, "2", {}, false, {",1,2", "2", ",", 0},
     "2", {"1"}},
    {"ThreePlansCurrentRunGoesOnWithItsOwn", {"3"}, {{"1", Mon}, {"2", Mon}}, "3", ",", {{"1", 1}, {"3", 2}},
     Tue, "", "", false,
     {"1", "2", "3"}, "3", {"1", "2"}, false, {",1,2,3", "3", ",", 0},
     "3", {"1", "2"}},
    {"SameDayNothingRetickedSelectionKeepsTheWaitingPlan", {"2"}, {{"1", Tue}}, "2", ",", {{"1", 1}},
     Tue, "", "", false,
     {"2"}, "2", {}, false, {",2,1", "2", ",", 0},
     "2", {}},
    {"ClockSetBackIsNoNewDay", {}, {{"1", Tue}}, "", ",", {{"1", 1}},
     Mon, "", "", false,
     {}, "", {}, false, {",1", "", ",", 0},
     "", {}},
    {"SecondOfThreeUsesItsRuns", {"1", "2", "3"}, {}, "2", ",", {{"2", 1}},
     Tue, "2", "", false,
     {"1", "3"}, "3", {}, false, {",1,3,2", "3", ",", 0},
     "3", {}},
    {"LastPlanUsesItsRunsWaitsForTheDay", {"1"}, {{"2", Tue}}, "1", ",", {},
     Tue, "1", "", false,
     {}, "", {}, false, {",1,2", "", ",", 0},
     "", {}},
    {"WindowEndsOfAnotherPlanOfThree", {"1", "2", "3"}, {}, "1", ",3,", {{"3", 2}},
     Tue, "", "3", false,
     {"1", "2"}, "1", {}, false, {",1,2", "1", ",", 0},
     "1", {}},
    {"WindowEndsOfAnotherPlanDuringAStep", {"1", "2", "3"}, {}, "1", ",2,3,", {{"1", 1}, {"3", 2}},
     Tue, "", "3", true,
     {"1", "2"}, "1", {}, false, {",1,2", "1", ",2,", 0},
     "1", {"2"}},
    {"WindowEndsOfTheCurrentPlanBetweenSteps", {"1", "3"}, {}, "3", ",3,", {{"1", 1}, {"3", 2}},
     Tue, "", "3", false,
     {"1"}, "1", {}, false, {",1", "1", ",", 0},
     "1", {}},
    {"WindowEndsOfTheCurrentPlanDuringAStep", {"1", "3"}, {}, "3", ",3,", {{"3", 2}},
     Tue, "", "3", true,
     {"1"}, "3", {}, true, {",1", "3", ",", 0},
     "3", {}},
    {"TwoPlansTimedOneStaysOpen", {"2", "3"}, {}, "2", ",2,3,", {},
     Tue, "", "3", false,
     {"2"}, "2", {}, false, {",2", "2", ",2,", 0},
     "2", {}},
    {"NewDayAndWindowEndTogetherBetweenSteps", {"3"}, {{"1", Mon}}, "3", ",3,", {{"1", 2}, {"3", 1}},
     Tue, "", "3", false,
     {"1"}, "1", {"1"}, false, {",1", "1", ",", 0},
     "1", {}},
    {"NewDayAndWindowEndTogetherDuringAStep", {"3"}, {{"1", Mon}, {"2", Mon}}, "3", ",3,", {{"2", 1}, {"3", 1}},
     Tue, "", "3", true,
     {"1", "2"}, "3", {"1", "2"}, true, {",1,2", "3", ",", 0},
     "2", {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, RunStateTable, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
