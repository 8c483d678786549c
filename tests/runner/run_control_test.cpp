// Decisions of the run control: the tick, the button states, the plan rotation, the
// daily counters (also through the settings file with a fixed clock), the weekday
// numbers and weekly windows of timed plans.
#include "runner/run_control.h"
#include "runner/run_state.h"

#include "common/settings.h"
#include "fixtures/test_db.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "storage/dm.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace mk;

namespace {

// Result of one TicksUntilStep run: ticks is the 1-based tick on which the first step came out,
// and a default TickRun (0 ticks, TickStep::None) means no step came out within the limit.
struct TickRun {
    int ticks = 0;       // ticks until a step is chosen (0: none within the limit)
    TickStep step = TickStep::None;
};

// Ticks until a step comes out (or limit ticks passed).
TickRun TicksUntilStep(TickFlags f, int idle = 0, int limit = 400) {
    // A fresh counter set for each run; idle preloads the idle seconds so a case can start as if
    // the window had already been idle that long.
    TickCounters c;
    c.idleSecs = idle;
    // Each pass is one simulated tick: the watchdog advances its counters first, then the step
    // choice reads the same counters and flags, so the returned index is the tick number on which
    // a step first came out.
    for (int i = 1; i <= limit; ++i) {
        TickWatchdog(c, f);
        const TickStep s = TickStepChoice(c, f);
        if (s != TickStep::None) return {i, s};
    }
    // Reached only when every tick up to limit returned None, so callers see ticks 0.
    return {};
}

}  // namespace

// Traces the idle rule: with delaytime 30 the list comes on tick 31, so the idle count must go
// past delaytime, not just reach it; the article step uses articleDelay the same way (3 gives tick
// 4, 0 gives tick 1). needList picks a list over an article. The None cases expect 0 ticks,
// meaning nothing in all 400 ticks.
TEST(Tick, StepChoiceOverFlags) {
    struct Case {
        const char* what;
        bool running, waiting, autoMode, needList, menuBusy;
        int delaytime, articleDelay;
        int ticks;
        TickStep step;
    } cases[] = {
        {"list after more than delaytime", false, false, true, true, false, 30, 1, 31, TickStep::List},
        {"list with delaytime 0 on the first tick", false, false, true, true, false, 0, 5, 1, TickStep::List},
        {"article after more than the interval", false, false, true, false, false, 30, 3, 4, TickStep::Article},
        {"article interval 0: the first tick", false, false, true, false, false, 30, 0, 1, TickStep::Article},
        {"manual mode starts nothing", false, false, false, true, false, 0, 0, 0, TickStep::None},
        {"a running step starts nothing", true, false, true, true, false, 0, 0, 0, TickStep::None},
        {"an awaited request starts nothing", false, true, true, false, false, 0, 0, 0, TickStep::None},
        {"a configuration window keeps only the watchdog", false, false, true, true, true, 0, 0, 0, TickStep::None},
    };
    for (const Case& c : cases) {
        TickFlags f;
        f.running = c.running;
        f.waiting = c.waiting;
        f.autoMode = c.autoMode;
        f.needList = c.needList;
        f.menuBusy = c.menuBusy;
        f.delaytime = c.delaytime;
        f.articleDelay = c.articleDelay;
        // The watchdog aborts a running step at readTimeout + 6 ticks (tested below), so 1000
        // keeps that abort outside the 400-tick limit in the case where a step is running.
        f.readTimeout = 1000;
        const TickRun r = TicksUntilStep(f);
        EXPECT_EQ(r.ticks, c.ticks) << c.what;
        EXPECT_EQ(r.step, c.step) << c.what;
    }
}

// Calls the step choice alone, without the watchdog, so only its own idle bookkeeping is observed:
// five idle ticks give 5 seconds.
TEST(Tick, IdleCountingResetsWhileRunningOrManualAndHoldsWhileWaiting) {
    TickFlags f;
    f.autoMode = true;
    f.needList = true;
    f.delaytime = 100;
    TickCounters c;
    for (int i = 0; i < 5; ++i) TickStepChoice(c, f);
    EXPECT_EQ(c.idleSecs, 5);
    // A request still awaited freezes the idle count rather than clearing it, so waiting time
    // neither adds to nor loses the idle time already counted.
    f.waiting = true;
    TickStepChoice(c, f);
    EXPECT_EQ(c.idleSecs, 5);  // held, not reset
    f.waiting = false;
    // A running step clears the count, so delaytime is measured from the end of the last step.
    f.running = true;
    TickStepChoice(c, f);
    EXPECT_EQ(c.idleSecs, 0);
    // The idle tick here raises the count to 1, and the manual-mode tick after it clears it again,
    // which the final check shows as 0.
    f.running = false;
    TickStepChoice(c, f);
    f.autoMode = false;
    TickStepChoice(c, f);
    EXPECT_EQ(c.idleSecs, 0);
}

// Example for readTimeout 5: the abort comes on tick 11, the label value reported with it is 10,
// and the watchdog counter is back at 0 afterwards. Zero is included to show no floor is applied
// to the timeout.
TEST(Tick, WatchdogAbortsAtReadTimeoutPlusSixOnlyWhileRunning) {
    for (int readTimeout : {0, 5, 120}) {
        TickFlags f;
        f.running = true;
        f.readTimeout = readTimeout;
        TickCounters c;
        int abortTick = 0;
        int shownBefore = -1;
        // The loop stops at the first abort; its bound of readTimeout + 20 leaves abortTick at 0
        // if no abort ever came, which fails the check.
        for (int i = 1; i <= readTimeout + 20 && !abortTick; ++i) {
            const TickWatch w = TickWatchdog(c, f);
            if (w.abortRequests) {
                abortTick = i;
                shownBefore = w.shownSecs;
            }
        }
        EXPECT_EQ(abortTick, readTimeout + 6) << readTimeout;
        EXPECT_EQ(shownBefore, readTimeout + 5) << "the label shows the count before it advances";
        EXPECT_EQ(c.watchdogSecs, 0);
    }
    // With no running step the watchdog never aborts, yet its counter keeps rising by one per tick
    // (50 after 50 ticks).
    TickFlags idle;
    idle.readTimeout = 0;
    TickCounters c;
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(TickWatchdog(c, idle).abortRequests);
    EXPECT_EQ(c.watchdogSecs, 50);
}

// From fresh counters the timed-plan check fires on ticks 10, 20 and 30 only.
TEST(Tick, TimedPlansEveryTenTicksUnlessPausedOrMenuBusy) {
    TickFlags f;
    TickCounters c;
    std::vector<int> checks;
    for (int i = 1; i <= 30; ++i)
        if (TickWatchdog(c, f).checkTimedPlans) checks.push_back(i);
    EXPECT_EQ(checks, (std::vector<int>{10, 20, 30}));

    // While paused no check fires; the tick count keeps advancing, so the first unpaused tick can
    // fire a check at once instead of waiting ten more ticks.
    f.pauseTimed = true;
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(TickWatchdog(c, f).checkTimedPlans);
    f.pauseTimed = false;
    EXPECT_TRUE(TickWatchdog(c, f).checkTimedPlans) << "the count went on while paused";

    // A fresh counter set is used so that ticks 10, 20 and 30 fall inside the busy stretch; the
    // watchdog reports the busy state on every tick and fires no timed-plan check.
    f.menuBusy = true;
    TickCounters m;
    for (int i = 0; i < 30; ++i) {
        const TickWatch w = TickWatchdog(m, f);
        EXPECT_TRUE(w.menuBusy);
        EXPECT_FALSE(w.checkTimedPlans);
    }
}

// Each of the four combinations of auto mode and a running step maps to fixed enabled states; the
// fields are compared one by one, so the order of the initializers must match the field order of
// RunButtons.
TEST(Tick, ButtonStates) {
    struct Case {
        bool autoMode, running;
        RunButtons b;
    } cases[] = {
        {true, false, {false, true, false}},
        {true, true, {false, true, false}},
        {false, false, {true, false, true}},
        {false, true, {true, true, true}},
    };
    // In auto mode the running flag does not change the buttons; in manual mode it changes only
    // the stop button, which it turns on.
    for (const Case& c : cases) {
        const RunButtons b = RunButtonStates(c.autoMode, c.running);
        EXPECT_EQ(b.start, c.b.start);
        EXPECT_EQ(b.stop, c.b.stop);
        EXPECT_EQ(b.manual, c.b.manual);
    }
}

// P builds one tree node as (trimmed-later id, ticked, selected); the vector order stands for the
// order of the nodes in the plan tree, which the rotation follows.
TEST(Rotation, OverTickedAndSelectedPlans) {
    const auto P = [](const char* id, bool ticked, bool selected = false) {
        return PlanNodeState{QString::fromLatin1(id), ticked, selected};
    };
    struct Case {
        const char* what;
        std::vector<PlanNodeState> plans;
        QString current;
        bool found, bySelection;
        QString next;
    } cases[] = {
        {"next after the current", {P("3", true), P("5", true), P("8", true)}, "5", true, false, "8"},
        {"wraps to the first", {P("3", true), P("5", true), P("8", true)}, "8", true, false, "3"},
        {"unticked current: the plan after its place", {P("3", true), P("5", false), P("8", true)}, "5", true, false, "8"},
        {"unticked current at the end: wraps", {P("3", true), P("8", true), P("9", false)}, "9", true, false, "3"},
        {"unticked current at the start", {P("1", false), P("3", true), P("8", true)}, "1", true, false, "3"},
        {"no current plan: the first ticked", {P("3", false), P("5", true), P("8", true)}, "", true, false, "5"},
        {"one ticked plan", {P("3", true), P("5", false)}, "3", true, false, "3"},
        {"ticked and selected comes first", {P("3", true), P("5", true), P("8", true, true)}, "3", true, true, "8"},
        {"selected but not ticked is ignored", {P("3", true), P("5", false, true), P("8", true)}, "3", true, false, "8"},
        {"nothing ticked", {P("3", false), P("5", false)}, "3", false, false, ""},
        {"empty tree", {}, "", false, false, ""},
        {"ids are trimmed", {P(" 4 ", true)}, "", true, false, "4"},
    };
    // The rules shown: a ticked and selected plan wins and sets bySelection; otherwise the next
    // ticked plan after the current one's place, wrapping to the start, even when the current plan
    // is unticked; with no current plan the first ticked one; a lone ticked plan follows itself;
    // nothing ticked gives found false and an empty id.
    for (const Case& c : cases) {
        const PlanChoice r = ChooseNextPlan(c.plans, c.current);
        EXPECT_EQ(r.found, c.found) << c.what;
        EXPECT_EQ(r.bySelection, c.bySelection) << c.what;
        EXPECT_EQ(r.planId, c.next) << c.what;
    }
}

// count is the runs left for the day and newCount is what would be stored. Example: dayaction 3
// with no counter yet is allowed and stores 2 (this run used). Same-day count 0 is refused with
// nothing written; an earlier stamp date resets to dayaction - 1.
TEST(DailyQuota, DecisionTable) {
    const QDateTime now(QDate(2024, 5, 6), QTime(9, 0, 0));
    const QDateTime sameDay(QDate(2024, 5, 6), QTime(0, 0, 1));
    const QDateTime dayBefore(QDate(2024, 5, 5), QTime(23, 59, 59));
    const QDateTime dayAfter(QDate(2024, 5, 7), QTime(0, 0, 30));  // the clock was set back since
    struct Case {
        const char* what;
        int dayaction, count;
        QDateTime stamp;
        bool peek;
        bool allowed, write;
        int newCount;
    } cases[] = {
        {"no limit", 0, 5, sameDay, false, true, false, 0},
        {"no counter yet", 3, -1, QDateTime(), false, true, true, 2},
        {"unreadable stamp", 3, 1, QDateTime(), false, true, true, 2},
        {"runs left today", 3, 2, sameDay, false, true, true, 1},
        {"last run today", 3, 1, sameDay, false, true, true, 0},
        {"used up today", 3, 0, sameDay, false, false, false, 0},
        {"used up yesterday: a new day", 3, 0, dayBefore, false, true, true, 2},
        {"runs left yesterday: a new day", 3, 1, dayBefore, false, true, true, 2},
        {"dayaction 1, first run", 1, -1, QDateTime(), false, true, true, 0},
        {"dayaction 1, second run the same day", 1, 0, sameDay, false, false, false, 0},
        {"dayaction 1, next day", 1, 0, dayBefore, false, true, true, 0},
        // The timed-plan peek consumes nothing, ever.
        {"peek, runs left", 3, 2, sameDay, true, true, false, 1},
        {"peek, used up", 3, 0, sameDay, true, false, false, 0},
        {"peek, new day", 1, 0, dayBefore, true, true, false, 0},
        {"peek, no counter", 1, -1, QDateTime(), true, true, false, 0},
        // Only a later date is a new day: a clock set back across midnight gives no run.
        {"used up on a later date", 1, 0, dayAfter, false, false, false, 0},
        {"peek, used up on a later date", 1, 0, dayAfter, true, false, false, 0},
        {"runs left on a later date: counted down", 3, 2, dayAfter, false, true, true, 1},
    };
    // DecideDailyQuota only decides; writing the settings file is left to its caller, which the
    // file-based tests below exercise through CheckDailyQuota.
    for (const Case& c : cases) {
        const QuotaDecision d = DecideDailyQuota(c.dayaction, c.count, c.stamp, now.date(), c.peek);
        EXPECT_EQ(d.allowed, c.allowed) << c.what;
        EXPECT_EQ(d.write, c.write) << c.what;
        // newCount is compared only when a write is expected, because without a write its value
        // carries no meaning for the caller.
        if (c.write) EXPECT_EQ(d.newCount, c.newCount) << c.what;
    }
}

// The stamp text keeps the date and time down to the second, so the parsed value equals the
// original; text that is not a stamp parses to an invalid QDateTime, which the decision table
// treats as an unreadable stamp.
TEST(DailyQuota, StampsRoundTripAndBadTextIsUnreadable) {
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 5, 1));
    EXPECT_EQ(ParseQuotaStamp(QuotaStampText(t)), t);
    EXPECT_FALSE(ParseQuotaStamp("yesterday").isValid());
    EXPECT_FALSE(ParseQuotaStamp("").isValid());
}

// Points the settings file at a file beside the test database and replaces the clock with the
// member now, so each test moves time by assigning now; TearDown puts back the real clock by
// passing an empty source.
class DailyQuotaFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DataConfig.IniPath = db.file("Morvelkin.ini");
        SetClockSource([this] { return now; });
    }
    void TearDown() override { SetClockSource({}); }
    // Inserts a plan row with the given dayaction and returns its new id; the other columns are
    // fixed dummies.
    int AddPlan(int dayaction) {
        AdHocQuery q;
        q.SetSql("insert into plan (name, g_id, rulecj, rulemg, rulepost, dayaction) values ('p', 1, 1, 1, 1, :d)");
        q.Bind("d", dayaction);
        EXPECT_TRUE(q.Exec());
        return q.LastInsertId().toInt();
    }
    mktest::TestDb db;
    QDateTime now{QDate(2024, 5, 6), QTime(9, 0, 0)};
};

// With dayaction 3 the counter goes 2, 1, 0, and the fourth call is refused without changing it.
// The next day starts over at dayaction - 1 = 2 and stores now's time in the text form shown.
TEST_F(DailyQuotaFile, ThreeRunsADayThenRefusedThenANewDay) {
    const QString id = QString::number(AddPlan(3));
    IniFile ini(DataConfig.IniPath);
    std::vector<bool> results;
    for (int i = 0; i < 4; ++i) results.push_back(CheckDailyQuota(id, false));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(ini.ReadInteger("planday", "plan" + id, -9), 0);

    now = now.addDays(1);
    EXPECT_TRUE(CheckDailyQuota(id, false));
    EXPECT_EQ(ini.ReadInteger("planday", "plan" + id, -9), 2);
    EXPECT_EQ(ini.ReadString("planday", "plantime" + id), "2024-05-07 09:00:00");
}

// The clock set back across midnight (Tuesday 00:00:30 to Monday 23:00:50) gives no run,
// and the day counted keeps its stamp, so the real Tuesday gives none either.
TEST_F(DailyQuotaFile, AClockSetBackAcrossMidnightGivesNoRun) {
    // Plan one runs once a day, plan three three times; at Tuesday 00:00:30 both take a run,
    // leaving counters 0 and 2.
    const QString one = QString::number(AddPlan(1)), three = QString::number(AddPlan(3));
    IniFile ini(DataConfig.IniPath);
    now = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 30));
    ASSERT_TRUE(CheckDailyQuota(one, false));
    ASSERT_TRUE(CheckDailyQuota(three, false));
    // Monday 23:00:50 is earlier than the Tuesday stamp, so it is not a new day: one stays
    // refused, three is counted down to 1, and the stamp keeps its Tuesday time.
    now = QDateTime(QDate(2024, 5, 6), QTime(23, 0, 50));
    EXPECT_FALSE(CheckDailyQuota(one, false));
    EXPECT_TRUE(CheckDailyQuota(three, false));
    EXPECT_EQ(ini.ReadInteger("planday", "plan" + three, -9), 1);
    EXPECT_EQ(ini.ReadString("planday", "plantime" + three), "2024-05-07 00:00:30");
    // Back on the stamp's own date, three has one run left and then none; only Wednesday, a later
    // date, resets one.
    now = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 6));
    EXPECT_FALSE(CheckDailyQuota(one, false));
    EXPECT_TRUE(CheckDailyQuota(three, false));
    EXPECT_FALSE(CheckDailyQuota(three, false));
    now = QDateTime(QDate(2024, 5, 8), QTime(0, 0, 6));
    EXPECT_TRUE(CheckDailyQuota(one, false));
}

// Plan 夜, one run a day, timed 22:00 to 02:00 on Wednesdays, Thursdays and Fridays. A
// window that runs over midnight counts its runs against the day it opened on: its one run
// at Wednesday 23:59:29 leaves none for Thursday 00:00:39 in the same window, and the
// Thursday night window (stamped as Wednesday's) has its own run.
TEST_F(DailyQuotaFile, ANightWindowCountsItsRunsAgainstTheDayItOpenedOn) {
    // autotime holds start;end;,weekdays, with 4, 5 and 6 as Wednesday to Friday in the
    // Sunday-first numbering tested below; istime -1 marks the plan as timed.
    const QString id = QString::number(AddPlan(1));
    AdHocQuery q;
    q.SetSql("update plan set istime=-1, autotime=:t where id=:id");
    q.Bind("t", QStringLiteral("<@autotime@>22:00;02:00;,4,5,6,<@/autotime@>"));
    q.Bind("id", id.toInt());
    ASSERT_TRUE(q.Exec());
    IniFile ini(DataConfig.IniPath);
    const QDate wed(2024, 5, 8), thu(2024, 5, 9), sat(2024, 5, 11);
    struct Step {
        QDateTime at;
        bool peek, allowed;
        const char* stamp;  // after the step
    } steps[] = {
        {QDateTime(wed, QTime(23, 59, 29)), false, true, "2024-05-08 23:59:29"},
        {QDateTime(thu, QTime(0, 0, 39)), true, false, "2024-05-08 23:59:29"},
        {QDateTime(thu, QTime(0, 0, 39)), false, false, "2024-05-08 23:59:29"},
        {QDateTime(thu, QTime(1, 59, 59)), false, false, "2024-05-08 23:59:29"},
        {QDateTime(thu, QTime(22, 0, 0)), true, true, "2024-05-08 23:59:29"},
        // After midnight, Thursday's run: stamped with Thursday's last second.
        {QDateTime(thu.addDays(1), QTime(0, 30)), false, true, "2024-05-09 23:59:59"},
        {QDateTime(thu.addDays(1), QTime(1, 0)), false, false, "2024-05-09 23:59:59"},
        // Saturday 00:30 is in Friday's window.
        {QDateTime(sat, QTime(0, 30)), false, true, "2024-05-10 23:59:59"},
        {QDateTime(sat, QTime(1, 30)), false, false, "2024-05-10 23:59:59"},
    };
    // The stamp is read after every step, including refused runs and peeks, which leave it as it
    // was.
    for (const Step& s : steps) {
        now = s.at;
        EXPECT_EQ(CheckDailyQuota(id, s.peek), s.allowed) << s.at.toString().toStdString();
        EXPECT_EQ(ini.ReadString("planday", "plantime" + id), s.stamp) << s.at.toString().toStdString();
    }
}

// PlanRunDay gives the date a timed window opened on when now falls in a window that runs past
// midnight; the end time is exclusive, so Thursday 02:00 is Thursday again. Outside a window, for
// unreadable text or for an untimed plan, it gives now's own date.
TEST(TimedPlans, ARunCountsAgainstTheDayItsWindowOpenedOn) {
    const QString night = "22:00;02:00;,4,";  // Wednesdays
    const QString day = "08:00;12:00;,4,";
    const QDate wed(2024, 5, 8), thu(2024, 5, 9);
    struct Case {
        const char* what;
        bool timed;
        QString autotime;
        QDateTime now;
        QDate runDay;
    } cases[] = {
        {"night: Wednesday 23:00", true, night, QDateTime(wed, QTime(23, 0)), wed},
        {"night: Thursday 00:30, in Wednesday's window", true, night, QDateTime(thu, QTime(0, 30)), wed},
        {"night: Thursday 02:00, its end", true, night, QDateTime(thu, QTime(2, 0)), thu},
        {"night: Wednesday 00:30, Tuesday not listed", true, night, QDateTime(wed, QTime(0, 30)), wed},
        {"day window", true, day, QDateTime(wed, QTime(9, 0)), wed},
        {"outside any window", true, day, QDateTime(thu, QTime(1, 0)), thu},
        {"unreadable", true, "x;y;,4,", QDateTime(thu, QTime(0, 30)), thu},
        {"not timed", false, night, QDateTime(thu, QTime(0, 30)), thu},
    };
    for (const Case& c : cases) EXPECT_EQ(PlanRunDay(c.timed, c.autotime, c.now), c.runDay) << c.what;
}

// IsNewDay takes the stored date first and today second; only a strictly later today is new, and
// an invalid stored date always counts as new.
TEST(RunState, ANewDayIsALaterDateOnly) {
    const QDate monday(2024, 5, 6);
    EXPECT_TRUE(IsNewDay(monday, monday.addDays(1)));
    EXPECT_TRUE(IsNewDay(monday, monday.addDays(40)));
    EXPECT_FALSE(IsNewDay(monday, monday));
    EXPECT_FALSE(IsNewDay(monday, monday.addDays(-1)));
    EXPECT_TRUE(IsNewDay(QDate(), monday));  // nothing counted yet
}

// What a restart needs is written when it changes: the current plan and the plans opened
// by their window in the settings file, the plan selection in table base; what did not
// change is not written again, and a database another program holds takes the selection
// at a later call.
TEST_F(DailyQuotaFile, TheRestartRecordIsWrittenWhenItChanges) {
    IniFile ini(DataConfig.IniPath);
    const auto selection = [&] {
        AdHocQuery q;
        q.SetSql("select recplansel from base");
        return q.Open() && !q.Eof() ? q.FieldText("recplansel") : QStringLiteral("?");
    };
    // Seeding with the current selection and empty settings values makes the first Store write the
    // settings values, since they differ from the empty ones, while the selection is compared with
    // what base already holds.
    RunState state;
    state.SetStored({selection(), QString(), QString()});
    EXPECT_TRUE(state.Store(DataConfig.IniPath, {",3,5", "5", ",3,"}));
    EXPECT_EQ(selection(), ",3,5");
    EXPECT_EQ(ini.ReadString("base", "curplanid"), "5");
    EXPECT_EQ(ini.ReadString("base", "activeplans"), ",3,");

    // Unchanged parts are not written again (a value put there behind its back stays).
    ini.WriteString("base", "curplanid", "9");
    // curplanid equals the last stored value, so it is skipped and the 9 written behind its back
    // survives; activeplans changed and is written.
    EXPECT_TRUE(state.Store(DataConfig.IniPath, {",3,5", "5", ","}));
    EXPECT_EQ(ini.ReadString("base", "curplanid"), "9");
    EXPECT_EQ(ini.ReadString("base", "activeplans"), ",");

    // Another program holds the database: the selection waits for the next call.
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db.path()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        // begin immediate takes the write lock on the database, so the selection update cannot go
        // through; Store returns false, while the settings file still gets the new curplanid.
        ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_FALSE(state.Store(DataConfig.IniPath, {",5", "", ","}));
        EXPECT_EQ(ini.ReadString("base", "curplanid"), "");
        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    EXPECT_EQ(selection(), ",3,5");
    // Even with the lock gone, a retry at once returns false; after waiting 1100 ms the same call
    // succeeds and the selection is finally written.
    EXPECT_FALSE(state.Store(DataConfig.IniPath, {",5", "", ","})) << "tried again at once";
    QTest::qWait(1100);
    EXPECT_TRUE(state.Store(DataConfig.IniPath, {",5", "", ","}));
    EXPECT_EQ(selection(), ",5");
}

// A peek is allowed and writes no key at all, so the single daily run is still there for the real
// call; once it is used, peek and real run are both refused.
TEST_F(DailyQuotaFile, TimedPlanPeekLeavesTheCounterForTheRealRun) {
    const QString id = QString::number(AddPlan(1));
    IniFile ini(DataConfig.IniPath);
    EXPECT_TRUE(CheckDailyQuota(id, true));
    EXPECT_FALSE(ini.ValueExists("planday", "plan" + id));
    EXPECT_TRUE(CheckDailyQuota(id, false)) << "the plan runs once after the peek";
    EXPECT_FALSE(CheckDailyQuota(id, true));
    EXPECT_FALSE(CheckDailyQuota(id, false));
}

// dayaction 0 means no limit: every call is allowed and no counter key is ever created. An empty
// id and an id with no plan row are both refused.
TEST_F(DailyQuotaFile, NoLimitEmptyIdAndMissingPlan) {
    const QString id = QString::number(AddPlan(0));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(CheckDailyQuota(id, false));
    EXPECT_FALSE(IniFile(DataConfig.IniPath).ValueExists("planday", "plan" + id));
    EXPECT_FALSE(CheckDailyQuota("", false));
    EXPECT_FALSE(CheckDailyQuota("999", false));
}

// Each of the seven days from that Sunday must give i + 1, so Sunday is 1 and Saturday 7.
TEST(TimedPlans, WeekdayNumbersCountFromSunday) {
    // 2024-05-05 is a Sunday.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(WeekdayNumber(QDate(2024, 5, 5).addDays(i)), i + 1) << i;
}

// The start time is inclusive and the end exclusive; hours may have one digit and seconds may be
// left out. Fewer than three parts or a time that does not parse sets valid to false and gives
// closed. A night window opens on a listed day and runs into the next morning only after a listed
// day; equal start and end never open.
TEST(TimedPlans, WeeklyWindow) {
    const QString weekdays = "08:00:00;12:00:00;,2,3,4,5,6,";
    const QString night = "23:00;01:00;,2,";
    const QDate monday(2024, 5, 6);
    struct Case {
        const char* what;
        QString autotime;
        QDateTime now;
        bool open, valid;
    } cases[] = {
        {"Monday 09:00", weekdays, QDateTime(monday, QTime(9, 0)), true, true},
        {"at the start", weekdays, QDateTime(monday, QTime(8, 0)), true, true},
        {"at the end it is closed", weekdays, QDateTime(monday, QTime(12, 0)), false, true},
        {"before the start", weekdays, QDateTime(monday, QTime(7, 59, 59)), false, true},
        {"Sunday is day 1, not listed", weekdays, QDateTime(monday.addDays(-1), QTime(9, 0)), false, true},
        {"Saturday is day 7, not listed", weekdays, QDateTime(monday.addDays(5), QTime(9, 0)), false, true},
        {"short time form", "8:00;12:00;,2,", QDateTime(monday, QTime(9, 0)), true, true},
        {"two parts", "08:00:00;12:00:00", QDateTime(monday, QTime(9, 0)), false, false},
        {"unreadable time", "eight;12:00:00;,2,", QDateTime(monday, QTime(9, 0)), false, false},
        // 23:00 to 01:00 begun on Mondays only: the night runs on into Tuesday.
        {"night: before its start", night, QDateTime(monday, QTime(22, 59, 59)), false, true},
        {"night: at its start", night, QDateTime(monday, QTime(23, 0)), true, true},
        {"night: Tuesday 00:30, after a listed Monday", night, QDateTime(monday.addDays(1), QTime(0, 30)), true, true},
        {"night: at its end", night, QDateTime(monday.addDays(1), QTime(1, 0)), false, true},
        {"night: Tuesday 23:30, Tuesday not listed", night, QDateTime(monday.addDays(1), QTime(23, 30)), false, true},
        {"night: Wednesday 00:30, after an unlisted Tuesday", night, QDateTime(monday.addDays(2), QTime(0, 30)), false,
         true},
        {"night: Monday 00:30, after an unlisted Sunday", night, QDateTime(monday, QTime(0, 30)), false, true},
        {"night begun Saturday, Sunday 00:30", "23:00;01:00;,7,", QDateTime(monday.addDays(-1), QTime(0, 30)), true,
         true},
        {"start and end the same never opens", "09:00;09:00;,1,2,3,4,5,6,7,", QDateTime(monday, QTime(9, 0)), false,
         true},
    };
    for (const Case& c : cases) {
        // valid starts as the opposite of the expected value, so the check proves TimedWindowOpen
        // sets it in every case rather than leaving it alone.
        bool valid = !c.valid;
        EXPECT_EQ(TimedWindowOpen(c.autotime, c.now, &valid), c.open) << c.what;
        EXPECT_EQ(valid, c.valid) << c.what;
    }
}

// The list keeps a comma before and after every id; adding an id already present changes nothing,
// and lookups and removals match whole ids only, so removing 1 leaves 12 in place and 2 is not
// found inside 12. CommaIds trims spaces and drops empty entries.
TEST(TimedPlans, ActivePlanListKeepsItsCommaFrame) {
    QString a = ",";
    a = ActivePlansAdd(a, "12");
    a = ActivePlansAdd(a, "2");
    a = ActivePlansAdd(a, "12");
    EXPECT_EQ(a, ",12,2,");
    EXPECT_TRUE(ActivePlansHas(a, "2"));
    a = ActivePlansRemove(a, "2");
    EXPECT_EQ(a, ",12,");
    EXPECT_TRUE(ActivePlansHas(a, "12"));
    EXPECT_FALSE(ActivePlansHas(a, "2"));
    EXPECT_EQ(ActivePlansRemove(a, "1"), ",12,");
    EXPECT_EQ(CommaIds(",3,,7, 9 ,"), (QStringList{"3", "7", "9"}));
}

// The plan filter is added only for a numeric id; an empty or non-numeric id yields the statement
// over all unprocessed rows, with the trailing space kept in both forms.
TEST(ArticleGrid, StatementTakesOnlyANumericPlanId) {
    EXPECT_EQ(UnprocessedArticlesSql("7"), "select * from list where actionflag=false and planid=7 order by id ");
    EXPECT_EQ(UnprocessedArticlesSql(""), "select * from list where actionflag=false order by id ");
    EXPECT_EQ(UnprocessedArticlesSql("1 or 1=1"), "select * from list where actionflag=false order by id ");
}
