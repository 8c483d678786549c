#pragma once
// Decisions of the run control, as plain functions over plain values: what one tick of
// the one-second timer does, which plan comes next in the rotation, whether a plan may
// run today (daily counters in the settings file), whether a timed plan's weekly window
// is open, and the check of a plan with its three rules. The main window applies them;
// tests call them without a window.
#include "common/daily_quota.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace mk {

// ---------------------------------------------------------------------------------
// The one-second tick. Counters the timer keeps between ticks.
struct TickCounters {
    int watchdogSecs = 0;  // mirror of WatchdogSecs
    int timedTicks = 0;
    int idleSecs = 0;      // mirror of IdleSecs
};

struct TickFlags {
    bool running = false;
    bool waiting = false;
    bool autoMode = false;
    bool needList = false;
    bool menuBusy = false;
    bool pauseTimed = false;
    int readTimeout = 0;
    int delaytime = 0;
    int articleDelay = 0;
};

// First half of a tick: the watchdog and the timed-plan count.
struct TickWatch {
    int shownSecs = 0;           // what the watchdog label shows (before the advance)
    bool abortRequests = false;  // Running and WatchdogSecs > ReadTimeout + 5: abort all
    bool checkTimedPlans = false;
    bool menuBusy = false;       // the tick ends after the watchdog
};
TickWatch TickWatchdog(TickCounters& c, const TickFlags& f);

// Second half, after the timed plans were examined (they may switch automatic mode on).
enum class TickStep { None, List, Article };
TickStep TickStepChoice(TickCounters& c, const TickFlags& f);

// Enabled states of the run buttons.
struct RunButtons {
    bool start = true;
    bool stop = false;
    bool manual = true;  // "采集目录" and "处理文章"
};
RunButtons RunButtonStates(bool autoMode, bool running);

// ---------------------------------------------------------------------------------
// Plan rotation over the plan nodes of the tree, in tree order.
struct PlanNodeState {
    QString planId;
    bool ticked = false;
    bool selected = false;
};
struct PlanChoice {
    bool found = false;        // false: no ticked plan at all
    bool bySelection = false;  // a ticked and selected plan was taken
    QString planId;            // trimmed
};
PlanChoice ChooseNextPlan(const std::vector<PlanNodeState>& plans, const QString& current);

// ---------------------------------------------------------------------------------
// Daily run counters: section "planday", "plan" + id = runs left for the counted day,
// "plantime" + id = the time of the last write.
struct QuotaDecision {
    bool allowed = false;
    bool write = false;  // write newCount and the current time
    int newCount = 0;
};
// count < 0: no counter yet; stamp invalid: none or unreadable. `day` is the day the run
// counts against (PlanRunDay). A peek never writes.
QuotaDecision DecideDailyQuota(int dayaction, int count, const QDateTime& stamp, const QDate& day, bool peek);
// The whole check for a plan id: loads the plan (a read of the run road: another
// program's hold is waited out or thrown, never taken for "no run left"), reads and
// writes the settings file (DataConfig.IniPath) and takes the time from the program clock.
bool CheckDailyQuota(const QString& planId, bool peek);
// The stamp a count against `day` writes at `now`: now, or for a night window's earlier
// day that day's last second; never earlier than the stamp already there.
QDateTime QuotaStampFor(const QDate& day, const QDateTime& now, const QDateTime& stamp);

// ---------------------------------------------------------------------------------
// Timed plans. Day numbers count 1 = Sunday to 7 = Saturday.
int WeekdayNumber(const QDate& date);
// autotime: "start;end;,2,3,4," (times as the plan editor writes them). Open from the
// start up to the end on a listed day; an end before the start runs over midnight into
// the next day (listed or not), and an end equal to the start never opens. valid (may be
// null) becomes false when the text cannot be read; the window is then closed.
bool TimedWindowOpen(const QString& autotime, const QDateTime& now, bool* valid = nullptr);
QTime ParsePlanTime(const QString& text);  // invalid when unreadable
// The day a window open at `now` began on: the day before for the part of a night window
// after midnight, else the date of `now` (also when no window is open).
QDate TimedWindowDay(const QString& autotime, const QDateTime& now);
// The day a run of the plan counts against: a timed plan's runs count against the day its
// window opened on, any other plan's against today.
QDate PlanRunDay(bool timed, const QString& autotime, const QDateTime& now);
// The same for a plan id, at the program clock's time (today when the plan is not there;
// a read held by another program is waited out or thrown, as on the run road).
QDate PlanRunDay(const QString& planId);

// The comma-framed list of plans opened by their time window (",12,2,").
bool ActivePlansHas(const QString& active, const QString& id);
QString ActivePlansAdd(const QString& active, const QString& id);
QString ActivePlansRemove(const QString& active, const QString& id);

// The ids of a comma list, empty pieces skipped.
QStringList CommaIds(const QString& list);

// ---------------------------------------------------------------------------------
// Loads and checks the plan and its collection, processing and posting rules, stopping
// at the first failure. False with the failed record's message in *error; *held (may be
// null) true when that failure was a read refused by another program's hold, which says
// nothing of the rules.
bool ValidatePlanRules(const QString& planId, QString* error, bool* held = nullptr);

// The article grid's statement for a plan (all unprocessed articles when empty).
QString UnprocessedArticlesSql(const QString& planId);
// Articles of the plan collected and not yet processed (0 when none or unreadable). A read
// of the run road: another program's hold is waited out or thrown, never taken for 0.
int WaitingArticleCount(const QString& planId);

// The occasional update check after a list run (chance 1 in 20, the list step's
// choice): when the setting autoupdate is on, the update check runs in updater mode 1
// with automatic mode held off meanwhile. Nothing happens without a main window.
void AutoUpdateCheck();

}  // namespace mk
