#pragma once
// The two run steps that the run control starts: the list run of the current plan and
// the article pipeline. Each takes a run context; the process-wide flags of the run
// (common/settings.h) and the two flags of the timer loop below are shared with the
// run control.
#include "common/log_sink.h"
#include "common/records.h"

#include <QString>
#include <functional>

namespace mk {

// The next automatic step is a list collection (set by the article step, cleared by
// the run control when it starts a list run or automatic work).
extern bool NeedList;
// Seconds of the timer loop since the last step started.
extern int IdleSecs;

struct RunContext {
    // Reopens the article grid's query after the list step or an article (may be empty).
    std::function<void()> refreshGrid;
    // Shows the current plan's name in the window caption, application title and tray
    // hint (may be empty).
    std::function<void(const QString& planName)> showPlanName;
    // The occasional update check after a list run (may be empty).
    std::function<void()> autoUpdateCheck;
    // Closes the main window once a restart has been armed; the program body then starts
    // the updater. The step itself stops (may be empty).
    std::function<void()> closeMainWindow;
    // The plan or one of its rules failed its check when a step loaded them (a rule
    // deleted since the plan was ticked): the run control takes the plan out of the
    // rotation; its articles stay unprocessed (may be empty).
    std::function<void(const QString& planId)> planRulesFailed;

    // Writes the record a restart reads back at once: the run's posts and the article marks
    // still to be written. postInFlight: the form of a post is about to go out, and counts
    // as posted until the post's end is known, so a kill meanwhile never gives the run a
    // post more than it may make (may be empty).
    std::function<void(bool postInFlight)> storeRestartRecord;

    // Set by the article step while it posts: called right before the article's form
    // goes to the post address. False: the form must not go out (a stop is pending, or
    // the article could not be recorded as being posted).
    std::function<bool()> beforeFormSent;

    // The steps of the article road that leave this machine or write files, for tests
    // that script their outcome. Empty: the real step runs.
    std::function<bool(RunContext&, TRDataFile&)> postArticle;
    std::function<bool(RunContext&, TRDataFile&)> postWithReplies;
    std::function<bool(TRDataFile&, const TRDataPlan&)> downloadAttachments;
    std::function<bool(TRDataFile&, const TRDataPlan&)> ftpUpload;
};

// A run step could not write to the database what it must record: the step ends
// (EndRun), automatic work stops, and a timed plan does not switch it back on until 开始
// (RecordingFailed). Logs the red line, which names the cause, and the hint on what to
// check.
void StopOnUnwritableDatabase(const QString& redLine);

// Runs a statement of a run step (a write, mostly) until another program no longer holds
// the database (a database browser, a backup or a sync tool that keeps mk.mdb locked).
// `attempt` runs it once and returns SQLite's result code of its failure, 0 on success. While the
// code says that another program holds the database, the write is tried again, the window
// answering between two tries; a hold that lasts HeldSayAfterMs (or the connection's own
// wait, when that is shorter) is said once in the work log, and again when the work goes
// on. Any other result is returned as it
// is. A stop (停止, or the window closing) ends the wait: the last busy code is returned
// and StopRequest is set.
int RunWhenDatabaseFree(const std::function<int()>& attempt);

// Before a step reads anything: waits, as RunWhenDatabaseFree does, while another program
// keeps readers out of the database, so that nothing the step reads is taken for missing.
// False when a stop ended the wait.
bool WaitUntilDatabaseReadable();

// A read on the run road that another program's hold refused, where the hold was not
// waited out: a stop ended the wait, or the read came from the one-second tick, which may
// not wait. The caller decides nothing from it; it is caught where a step, a button's work
// or a part of the tick begins, which then does no more and comes again.
struct DatabaseHeldRead {};

// One read of the run road: `read` makes it once and returns true when another program's
// hold refused it (a row that is not there is an answer, not a hold). Inside a step or a
// button's work (while a RoadReadsMayWait lives) the hold is waited out as
// RunWhenDatabaseFree waits, the window's events running; anywhere else the read is made
// once under a short wait. A hold not waited out throws DatabaseHeldRead after the work
// log has said it once ("状态：另一程序正占用数据库mk.mdb，等待其释放后继续"); the next read that
// passes says that the work goes on.
void ReadOnRoad(const std::function<bool()>& read);

// The settings as the run road reads them (LoadSettings): another program's hold is never
// read as empty settings or as no timed plan.
void RoadLoadSettings();

// Another program's hold met on the run road (by a wait or by a read that may not wait),
// said once in the work log; SayRoadFree says that the work goes on once a statement
// passes again, unless a wait of RunWhenDatabaseFree is still under way (that wait says it
// when it passes).
void SayRoadHeld();
void SayRoadFree();

// The plan row for the run road (plan.Loaded false: there is none), read by ReadOnRoad.
TRDataPlan RoadPlan(const QString& planId);

// While one lives, reads of the run road wait for another program's hold: a step or a
// button's work, whose waits keep the window's events running.
class RoadReadsMayWait {
public:
    RoadReadsMayWait();
    ~RoadReadsMayWait();
    RoadReadsMayWait(const RoadReadsMayWait&) = delete;
    RoadReadsMayWait& operator=(const RoadReadsMayWait&) = delete;

private:
    bool before_;
};

// The list run of the current plan (CurPlanId).
void RunListStep(RunContext& ctx);
// One article: the row with this id, or the next unprocessed one of the current plan
// when the id is empty. True when the runner may go on.
bool ProcessArticle(RunContext& ctx, const QString& articleId);

}  // namespace mk
