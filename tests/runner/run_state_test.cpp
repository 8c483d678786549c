// The run state without a window: two and three plans across the day change (unticked
// for their runs or still ticked at midnight), a timed plan's window end (between steps
// and during one), both together, a plan using its day's runs, a clock set back, and a
// restart from the record as it was written. Each row drives the state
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

#include <functional>

using namespace mk;

namespace {

const QDate Mon(2024, 5, 6);
const QDate Tue(2024, 5, 7);
const QDate Wed(2024, 5, 8);
const QDate Thu(2024, 5, 9);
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
    // The day the current plan's run was counted against (none: no counted run)
    QDate curRun = {};
    // The day the ticks saw before this one (none: this is the first tick)
    QDate seen = {};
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
    // Plans join the queue of waiting articles first, between steps in automatic work; the
    // plan taken from it posts them in a run counted for it.
    void WaitingFirst(const QStringList& ids, bool needList, const QDate& today) {
        const bool curTakesOwn =
            !needList && ticked.contains(cur) && state.RunGoesOn(cur, today) && waiting.value(cur) > 0;
        if (state.QueueForFirst(ids, true, false, curTakesOwn, cur) == WaitingFirstStep::Choose) {
            const QString id = state.TakeWaitingFirst(Plans());
            if (!id.isEmpty()) {
                cur = id;
                state.RunCounted(id, today);
            }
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
                ini.ReadInteger("base", "postcount", 0), QDate::fromString(ini.ReadString("base", "runday"), Qt::ISODate)};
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
    if (r.curRun.isValid()) b.state.RunCounted(r.cur, r.curRun);
    b.state.SetStored(ReadBack());
    if (r.seen.isValid()) b.state.DayTurned(r.seen);
    QStringList usedToday;
    for (auto it = r.dayDone.cbegin(); it != r.dayDone.cend(); ++it)
        if (!IsNewDay(it.value(), r.today)) usedToday << it.key();
    if (!r.runsUsed.isEmpty()) usedToday << r.runsUsed;
    b.usedToday = usedToday;

    // The day change is seen first in a tick, the timed plans' check after it. The current
    // plan's run of an earlier day ends: its articles wait for a run of the new day.
    QStringList due = b.state.DueForNewDay(r.today);
    for (const QString& id : due) {
        b.state.EndDayWait(id);
        b.Tick(id);
    }
    // The plans still ticked at midnight wait in the queue too.
    if (b.state.DayTurned(r.today))
        for (const QString& id : b.ticked)
            if (!due.contains(id)) due << id;
    if (!b.state.runPlan.isEmpty() && b.state.runPlan == b.cur && !b.state.RunGoesOn(b.cur, r.today)) {
        b.state.runPlan.clear();
        due << b.cur;
    }
    if (!due.isEmpty()) b.WaitingFirst(due, false, r.today);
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
    // again, the current plan's run counted for today goes on, and the waiting articles of
    // every ticked plan go before their first list.
    Board again;
    again.state.SetStored(ReadBack());
    for (const QString& id : CommaIds(again.state.Stored().selection)) again.Tick(id);
    again.cur = again.state.Stored().curPlanId;
    if (again.ticked.contains(again.cur)) again.state.ResumeStoredRun(again.cur, r.today);
    again.waiting = r.waiting;
    again.usedToday = usedToday;
    again.WaitingFirst(again.ticked, false, r.today);
    EXPECT_EQ(again.cur, r.curAtStart);
    EXPECT_EQ(again.state.waitingFirst, r.queueAtStart);
}

const Row Rows[] = {
    {"TwoPlansNewDayBothWaiting", {}, {{"1", Mon}, {"2", Mon}}, "", ",", {{"1", 1}, {"2", 1}},
     Tue, "", "", false,
     {"1", "2"}, "1", {"2"}, false, {",1,2", "1", ",", 0, Tue},
     "1", {"2"}},
    {"TwoPlansNewDaySecondWaiting", {}, {{"1", Mon}, {"2", Mon}}, "", ",", {{"2", 1}},
     Tue, "", "", false,
     {"1", "2"}, "2", {}, false, {",1,2", "2", ",", 0, Tue},
     "2", {"1"}},
    {"ThreePlansCurrentRunOfTheDayBeforeEnds", {"3"}, {{"1", Mon}, {"2", Mon}}, "3", ",", {{"1", 1}, {"3", 2}},
     Tue, "", "", false,
     {"1", "2", "3"}, "1", {"2", "3"}, false, {",1,2,3", "1", ",", 0, Tue},
     "1", {"2", "3"}, Mon},
    {"ThreePlansCurrentRunCountedAfterMidnightGoesOn", {"3"}, {{"1", Mon}, {"2", Mon}}, "3", ",", {{"1", 1}, {"3", 2}},
     Tue, "", "", false,
     {"1", "2", "3"}, "3", {"1", "2"}, false, {",1,2,3", "3", ",", 0, Tue},
     "3", {"1", "2"}, Tue},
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
     "1", {}, Tue},
    {"NewDayAndWindowEndTogetherDuringAStep", {"3"}, {{"1", Mon}, {"2", Mon}}, "3", ",3,", {{"2", 1}, {"3", 1}},
     Tue, "", "3", true,
     {"1", "2"}, "3", {"1", "2"}, true, {",1,2", "3", ",", 0, Tue},
     "2", {}, Tue},
    // 甲 unticked for its runs, 乙 still ticked (its turn to find its runs used had not
    // come): both post their waiting article before any list, 甲 first.
    {"NewDayQueuesAPlanStillTickedAtMidnight", {"2"}, {{"1", Mon}}, "2", ",", {{"1", 1}, {"2", 1}},
     Tue, "", "", false,
     {"1", "2"}, "1", {"2"}, false, {",1,2", "1", ",", 0, Tue},
     "1", {"2"}, {}, Mon},
    {"NewDayQueuesEveryTickedPlanBeforeTheCurrentOne", {"1", "2"}, {}, "2", ",", {{"1", 1}, {"2", 2}},
     Tue, "", "", false,
     {"1", "2"}, "1", {"2"}, false, {",1,2", "1", ",", 0, Tue},
     "1", {"2"}, Mon, Mon},
    {"SameDaySeenAgainQueuesNothing", {"1", "2"}, {}, "2", ",", {{"1", 1}, {"2", 2}},
     Tue, "", "", false,
     {"1", "2"}, "2", {}, false, {",1,2", "2", ",", 0, Tue},
     "2", {"1"}, Tue, Tue},
    // The clock set back below the day the current run was counted against: that run does
    // not go on; its articles wait for a run the daily counter counts.
    {"ClockSetBackBelowTheRunsDayEndsTheRun", {"1"}, {}, "1", ",", {{"1", 1}},
     Mon, "", "", false,
     {"1"}, "1", {}, false, {",1", "1", ",", 0, Mon},
     "1", {}, Tue, Tue},
};

INSTANTIATE_TEST_SUITE_P(Rows, RunStateTable, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Which plan's waiting articles go next and what the queue keeps, for 开始, a restart and
// the list step: the plan taken is counted a run (RunCounted) and leaves the queue, so it
// cannot become current again later in the day with its posts counted from none.
TEST(RunStateRuns, WhoseWaitingArticlesGoNext) {
    const QMap<QString, PlanNow> bothWaiting{{"1", {true, 1, true, true}}, {"2", {true, 2, true, true}},
                                             {"3", {true, 0, true, true}}};
    struct Case {
        const char* what;
        std::function<void(RunState&)> before;
        QMap<QString, PlanNow> plans;
        QString taken;
        QStringList queueAfter;
    } cases[] = {
        {"开始 with 乙 current, 甲 first in the tree: 乙's articles first",
         [](RunState& s) { s.QueueAtStart("2", {"1", "2", "3"}); }, bothWaiting, "2", {"1", "3"}},
        {"开始 with 乙 current and already queued behind 甲",
         [](RunState& s) {
             s.QueueWaitingFirst({"1", "2"});
             s.QueueAtStart("2", {"1", "2"});
         },
         bothWaiting, "2", {"1"}},
        {"a plan whose list run was counted leaves the queue",
         [](RunState& s) {
             s.QueueWaitingFirst({"1", "2"});
             s.RunCounted("1", Tue);
         },
         bothWaiting, "2", {}},
        {"unticked, without articles, outside its window or without a run: passed over",
         [](RunState& s) { s.QueueWaitingFirst({"1", "2", "3", "4"}); },
         {{"1", {false, 1, true, true}}, {"2", {true, 1, false, true}}, {"3", {true, 1, true, false}},
          {"4", {true, 1, true, true}}},
         "4", {}},
        {"none may go", [](RunState& s) { s.QueueWaitingFirst({"3"}); }, bothWaiting, "", {}},
    };
    for (const Case& c : cases) {
        RunState s;
        c.before(s);
        const QString taken = s.TakeWaitingFirst(c.plans);
        if (!taken.isEmpty()) s.RunCounted(taken, Tue);
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(s.waitingFirst, c.queueAfter) << c.what;
        if (!taken.isEmpty()) EXPECT_TRUE(s.RunGoesOn(taken, Tue)) << c.what;
    }
}

// A run goes on only on the day it was counted against, not on an earlier one (the clock
// set back): the article step takes no article for a plan without such a run (it waits
// in the queue for a counted one), and a restart continues only the stored run of the
// plan's day, with its posts.
TEST(RunStateRuns, ARunGoesOnOnlyOnTheDayItWasCounted) {
    struct Case {
        const char* what;
        QString runPlan;
        QDate runDay;
        QString cur;
        QDate day;
        bool goesOn;
    } cases[] = {
        {"counted today", "1", Tue, "1", Tue, true},
        {"counted yesterday", "1", Mon, "1", Tue, false},
        {"clock set back below the counted day", "1", Tue, "1", Mon, false},
        {"another plan's run", "2", Tue, "1", Tue, false},
        {"no run counted", "", QDate(), "1", Tue, false},
        {"no current plan", "", QDate(), "", Tue, false},
    };
    for (const Case& c : cases) {
        RunState s;
        if (!c.runPlan.isEmpty()) s.RunCounted(c.runPlan, c.runDay);
        EXPECT_EQ(s.RunGoesOn(c.cur, c.day), c.goesOn) << c.what;
        // The record keeps the run's day only for the current plan's run.
        const RestartRecord record = s.Record({c.cur}, c.cur, ",", 1);
        EXPECT_EQ(record.runDay, c.cur == c.runPlan && !c.cur.isEmpty() ? c.runDay : QDate()) << c.what;
        // A restart from that record.
        RunState again;
        again.SetStored(record);
        EXPECT_EQ(again.ResumeStoredRun(c.cur, c.day), c.goesOn) << c.what;
        EXPECT_EQ(again.RunGoesOn(c.cur, c.day), c.goesOn) << c.what;
        // The article step.
        EXPECT_EQ(s.ArticleNeedsNewRun(c.cur, c.day), !c.goesOn && !c.cur.isEmpty()) << c.what;
        EXPECT_EQ(s.waitingFirst, c.goesOn || c.cur.isEmpty() ? QStringList() : QStringList{c.cur}) << c.what;
    }
}

// After a step during which the current plan's window ended, the next article step moves
// on only when the plan is still unticked; ticked again (by hand, say) it goes on.
TEST(RunStateRuns, AWindowEndedDuringAStepMovesOnOnlyWhileThePlanIsUnticked) {
    struct Case {
        const char* what;
        QString windowEnded, cur;
        bool curTicked, movesOn;
    } cases[] = {
        {"unticked by its window's end", "3", "3", false, true},
        {"ticked again since", "3", "3", true, false},
        {"another plan is current", "3", "1", true, false},
        {"no window ended", "", "3", false, false},
    };
    for (const Case& c : cases) {
        RunState s;
        if (!c.windowEnded.isEmpty()) EXPECT_EQ(s.WindowEnded(c.windowEnded, c.windowEnded, true), WindowEndStep::AfterStep);
        EXPECT_EQ(s.ArticleStepMovesOn(c.cur, c.curTicked), c.movesOn) << c.what;
        EXPECT_FALSE(s.ArticleStepMovesOn(c.cur, c.curTicked)) << c.what << ": told once";
    }
}

// With nothing ticked, automatic work waits while some plan waits for its next day or its
// window (its runs used, or its window ended), and says which.
TEST(RunStateRuns, NothingTickedWaitsForTheDayOrTheWindow) {
    struct Case {
        const char* what;
        QStringList ticked;
        QString untimedUsed, timedUsed, windowEnded;
        bool waits, forAWindow;
    } cases[] = {
        {"an untimed plan used its runs", {}, "1", "", "", true, false},
        {"the only plan, timed, used its runs", {}, "", "3", "", true, false},
        {"a timed plan's window ended", {}, "", "", "3", true, true},
        {"both", {}, "1", "", "3", true, true},
        {"a plan still ticked", {"2"}, "1", "3", "", false, false},
        {"nothing waits: no plan chosen", {}, "", "", "", false, false},
    };
    for (const Case& c : cases) {
        RunState s;
        if (!c.untimedUsed.isEmpty()) s.RunsUsed(c.untimedUsed, false, Tue);
        if (!c.timedUsed.isEmpty()) s.RunsUsed(c.timedUsed, true, Tue);
        if (!c.windowEnded.isEmpty()) s.WindowEnded(c.windowEnded, "", false);
        EXPECT_EQ(s.WaitingForNewDay(c.ticked), c.waits) << c.what;
        if (c.waits) EXPECT_EQ(s.WaitingForAWindow(), c.forAWindow) << c.what;
        // Its window ticks a timed plan again.
        s.WindowOpened(c.timedUsed);
        s.WindowOpened(c.windowEnded);
        s.EndDayWait(c.untimedUsed);
        EXPECT_FALSE(s.WaitingForNewDay(c.ticked)) << c.what;
    }
}

}  // namespace

namespace {

// A run counted for a list keeps that list due until its list step ends by itself: the
// record keeps it, and a restart the same day resumes the run with its list still to take
// (no other run is counted for it). Any other day's run is over.
TEST(RunStateRuns, ARunCutBeforeItsListTakesItAfterARestartTheSameDay) {
    struct Case {
        const char* what;
        bool forList;    // counted by a list step
        bool listEnded;  // that step ended by itself
        QString curAtClose;
        QDate restartDay;
        bool resumes, listGoesOn;
    } cases[] = {
        {"cut during its list, started again the same day", true, false, "1", Tue, true, true},
        {"its list taken, started again the same day", true, true, "1", Tue, true, false},
        {"counted for its waiting articles", false, false, "1", Tue, true, false},
        {"cut during its list, started again the next day", true, false, "1", Wed, false, false},
        {"cut during its list, the clock set back", true, false, "1", Mon, false, false},
        {"another plan current at the close", true, false, "2", Tue, false, false},
    };
    for (const Case& c : cases) {
        RunState s;
        s.RunCounted("1", Tue, {}, c.forList);
        EXPECT_EQ(s.ListGoesOnInRun("1", Tue), c.forList) << c.what;
        if (c.listEnded) s.runListDue = false;
        const RestartRecord record = s.Record({"1", "2"}, c.curAtClose, ",", 0);
        EXPECT_EQ(record.listDue, c.forList && !c.listEnded && c.curAtClose == "1") << c.what;
        RunState again;
        again.SetStored(record);
        EXPECT_EQ(again.ResumeStoredRun(c.curAtClose, c.restartDay), c.resumes) << c.what;
        EXPECT_EQ(again.ListGoesOnInRun(c.curAtClose, c.restartDay), c.listGoesOn) << c.what;
        // Its list taken after the restart, the run goes on with its articles.
        again.runListDue = false;
        EXPECT_FALSE(again.Record({"1", "2"}, c.curAtClose, ",", 0).listDue) << c.what;
    }
}

// The day turns once, for a date later than any seen before: not at the first look, not
// for the same date again, not when the clock is set back nor when it comes back to a day
// already seen.
TEST(RunStateRuns, TheDayTurnsOnlyForALaterDate) {
    const struct {
        QDate date;
        bool turned;
    } ticks[] = {{Tue, false}, {Tue, false}, {Wed, true}, {Wed, false}, {Tue, false}, {Wed, false}, {Thu, true}};
    RunState s;
    for (const auto& t : ticks) EXPECT_EQ(s.DayTurned(t.date), t.turned) << t.date.toString(Qt::ISODate).toStdString();
}

// A timed plan inside its window with no run left is told so only once it is no longer
// ticked: while ticked its last run may still be posting, and the rotation unticks it
// after that run with what waits then.
TEST(RunStateRuns, ATimedPlanWithoutRunsIsToldOnlyOnceUnticked) {
    const struct {
        const char* what;
        bool open, runsLeft, openedByWindow, ticked;
        TimedStep step;
    } cases[] = {
        {"open with a run left", true, true, false, false, TimedStep::Open},
        {"open with a run left, ticked", true, true, true, true, TimedStep::Open},
        {"open, runs used, not ticked", true, false, false, false, TimedStep::RunsDone},
        {"open, runs used, still ticked for its last run", true, false, true, true, TimedStep::None},
        {"closed, opened by its window", false, false, true, true, TimedStep::Close},
        {"closed, not opened by it", false, false, false, false, TimedStep::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideTimedPlan(c.open, c.runsLeft, c.openedByWindow, c.ticked), c.step) << c.what;
}

}  // namespace
