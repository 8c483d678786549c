#pragma once
// The state of automatic work between steps, kept in one place: the plans waiting for the
// next day, the plans whose waiting articles go before their first list, what a window's
// end still has to tell, the plans refused for their rules, and the record a restart
// needs. The timer and the buttons change it through the main window, which shows it in
// the plan tree; the record is written as soon as it changes (not at close), so a kill at
// any moment keeps what was promised.
#include "runner/plan_ticks.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mk {

// What a restart reads back: the plan selection (",id,id" as table base keeps it: the
// ticked plans and those waiting for the next day), the current plan with the posts its
// run has made, the ticked plans that their time window opened (",id,id,"), the day the
// current plan's run was counted against (none when it has no counted run), the article
// marks still to be written (HeldArticleMarksText), which the next start writes before
// anything else, and whether that run still has its list to take.
struct RestartRecord {
    QString selection;
    QString curPlanId;
    QString activePlans;
    int postCount = 0;
    QDate runDay;
    QString articleMarks;
    bool listDue = false;
    bool operator==(const RestartRecord&) const = default;
};

// A date counts as a new day only when it is later than the counted one: a clock set back
// across midnight gives no extra runs.
bool IsNewDay(const QDate& counted, const QDate& today);

// What the main window sees of one plan at this moment.
struct PlanNow {
    bool ticked = false;
    int waiting = 0;         // articles waiting to be posted
    bool windowOpen = true;  // a timed plan inside its window (any other plan: true)
    bool runsLeft = true;    // its day has a run left (a peek: nothing counted)
};

// What the ten-tick check does with one timed plan.
enum class TimedStep {
    None,      // outside its window and not opened by it, or still ticked for its last
               // run (the rotation unticks it after that run and tells what waits then)
    Open,      // inside its window with a run left: ticked and kept open
    RunsDone,  // inside its window, its runs used, not ticked: the runs-done line (once a day)
    Close,     // its window ended: unticked, with the window-ended line
};
TimedStep DecideTimedPlan(bool windowOpen, bool runsLeft, bool openedByWindow, bool ticked);

// What happens when plans join the plans whose waiting articles go first.
enum class WaitingFirstStep {
    Later,          // automatic work is off or a step runs: the next list step takes them
    CurrentGoesOn,  // the current plan's run goes on with its own waiting articles
    Choose,         // the next plan of the queue becomes current
};

// How a timed plan's window end is told.
enum class WindowEndStep {
    Say,           // another plan is current: the line now
    SayAndMoveOn,  // the current plan between steps: the line, then the next plan's run
    AfterStep,     // the current plan during a step: the line once the step is over
};

// The ticked plans opened by their window (",id,id,"), as the restart record keeps them.
QString TimedPlansToKeepOpen(const QStringList& ticked, const QString& activePlans);

class RunState {
public:
    // The record as the store holds it now (read at the window's creation).
    void SetStored(const RestartRecord& stored) { stored_ = stored; }
    // Writes what changed since the last write: curplanid, postcount, activeplans, runday,
    // articlemarks and runlistdue in section base of the settings file (another program's hold of the
    // database does not keep them out), the selection in table base (a database that
    // another program holds is tried again at the next call; the wait is short). False
    // while the database has not taken the selection.
    bool Store(const QString& iniPath, const RestartRecord& now);
    const RestartRecord& Stored() const { return stored_; }

    // The plans ticked in the plan tree, which only shows them.
    PlanTicks ticks;
    // Plans unticked for their day's runs: the day whose runs they used.
    QMap<QString, QDate> dayDone;
    // The day a plan's "runs done" line was logged.
    QMap<QString, QDate> doneSaid;
    // Plans whose waiting articles go before their first list (the new day, a window just
    // opened, an "/auto" start, 开始, a run of an earlier day ended): each in turn becomes
    // current in a run counted for it and posts as many as that run may, before any list.
    QStringList waitingFirst;
    void QueueWaitingFirst(const QStringList& ids) {
        for (const QString& id : ids)
            if (!id.isEmpty() && !waitingFirst.contains(id)) waitingFirst << id;
    }
    // Timed plans unticked until their window opens again: true when they used their runs,
    // false when their window ended.
    QMap<QString, bool> windowWait;
    // The run in progress: its plan, the day it was counted against and the plan's time
    // window (empty: not timed), kept so that the tick reads no plan.
    QString runPlan;
    QDate runDay;
    QString runWindow;
    // The run in progress was counted for a list that it has not taken yet: its list step
    // has not ended by itself (a close or a kill cut it). A restart the same day takes the
    // list in this run instead of counting another.
    bool runListDue = false;
    bool waitSaid = false;  // the wait for the next day or window has been told
    QString windowClosedPlan;  // current plan whose window closed during a step
    QString windowEndToSay;    // plan whose window end is still to be told
    QSet<QString> rulesRefused;  // plans unticked or not ticked for failing rules

    // ---- Decisions: plain values in, what to do out.

    // Plans unticked for their runs whose day is over by `today`: to be ticked again.
    QStringList DueForNewDay(const QDate& today) const;
    // True once when the date seen by the ticks has moved on to a later day (not at the
    // first look, nor when the clock is set back): every ticked plan of the new day then
    // posts its waiting articles before its first list, in a run counted for it.
    bool DayTurned(const QDate& today);
    // What DayTurned would do with `today`: true at the first look and for a later day.
    bool DayTurnPending(const QDate& today) const {
        return today.isValid() && (!seenDay_.isValid() || today > seenDay_);
    }
    // Plans unticked for their runs (to be looked at again when their runs grow).
    QStringList WaitingForTheirDay() const { return dayDone.keys(); }
    // The plan is ticked again, by the new day, by more runs or by hand.
    void EndDayWait(const QString& id) { dayDone.remove(id); }
    // The plan used its day's runs and is unticked; a timed plan is ticked again by its
    // window, any other plan by the next day.
    void RunsUsed(const QString& id, bool timed, const QDate& today) {
        if (timed)
            windowWait[id] = true;
        else
            dayDone[id] = today;
    }
    // A timed plan waits for its window to open it again (its runs used, or its window ended).
    void WaitForWindow(const QString& id, bool runsUsed) { windowWait[id] = runsUsed; }
    // Its window ticked it again.
    void WindowOpened(const QString& id) { windowWait.remove(id); }
    // Some plan left waits for its window's end to pass, not only for its runs.
    bool WaitingForAWindow() const { return windowWait.values().contains(false); }
    // The runs-done line is said once a day: true when it is to be said now.
    bool SayRunsDone(const QString& id, const QDate& today);
    // No plan is ticked and some wait for their next day or window: automatic work waits
    // for them.
    bool WaitingForNewDay(const QStringList& ticked) const {
        return ticked.isEmpty() && (!dayDone.isEmpty() || !windowWait.isEmpty());
    }

    // A run of the plan was counted against `day`: it is the run in progress, and the plan
    // no longer waits in the queue (its waiting articles are this run's). window: a timed
    // plan's autotime (empty for any other plan).
    // listDue: the run is counted for a list step, which is still to take its list.
    void RunCounted(const QString& id, const QDate& day, const QString& window = {}, bool listDue = false) {
        runPlan = id;
        runDay = day;
        runWindow = window;
        runListDue = listDue;
        waitingFirst.removeAll(id);
    }
    // The day the run in progress would count against at `now` (PlanRunDay of its plan).
    QDate RunDayAt(const QDateTime& now) const;
    // The plan has a run in progress counted against `day`. A run of any other day does
    // not go on: one of an earlier day has ended, and one of a later day (the clock set
    // back) was counted for a day that has not come; the plan's next run is counted by the
    // daily counter, whose day never goes back, so a clock set back gives no extra runs.
    bool RunGoesOn(const QString& id, const QDate& day) const {
        return !id.isEmpty() && runPlan == id && runDay.isValid() && runDay == day;
    }
    // The plan's run goes on and still has its list to take (its list step was cut).
    bool ListGoesOnInRun(const QString& id, const QDate& day) const { return runListDue && RunGoesOn(id, day); }
    // At a start with the stored current plan: its run goes on when it was counted against
    // `day` (the plan's day now); it keeps its posts, and takes its list when a close or a
    // kill cut its list step. False: it has no run in progress.
    bool ResumeStoredRun(const QString& curPlanId, const QDate& day, const QString& window = {});
    // An automatic article step is about to take an article of the current plan: true
    // when the plan has no run counted for `day` (a run of an earlier day, or none); the
    // plan then waits in the queue to post its articles in a run counted for it.
    bool ArticleNeedsNewRun(const QString& curPlanId, const QDate& day);
    // The plan selection a restart ticks again: the ticked plans in tree order, then those
    // waiting for the next day.
    QStringList SelectionToKeep(const QStringList& ticked) const;
    // The record a restart needs, from what the window shows now.
    RestartRecord Record(const QStringList& ticked, const QString& curPlanId, const QString& activePlans,
                         int postCount) const;

    // Plans whose waiting articles go first join the queue; `curTakesOwn` is the current
    // plan ticked with articles waiting while its run needs no list.
    WaitingFirstStep QueueForFirst(const QStringList& ids, bool autoMode, bool stepRunning, bool curTakesOwn,
                                   const QString& curPlanId);
    // "开始": the current plan's waiting articles first, then the other ticked plans'.
    void QueueAtStart(const QString& curPlanId, const QStringList& ticked);
    // Takes plans off the queue until one may post its waiting articles now (ticked, with
    // articles, inside its window, a run left); that one, or nothing. `plans` tells each
    // queued plan's state (a plan it lacks counts as unticked).
    QString TakeWaitingFirst(const QMap<QString, PlanNow>& plans);

    // A timed plan's window ended; the plan is unticked by the caller.
    WindowEndStep WindowEnded(const QString& id, const QString& curPlanId, bool stepRunning);
    // The window-ended line of the plan is said (no longer to be told after the step).
    void WindowEndSaid(const QString& id) {
        if (windowEndToSay == id) windowEndToSay.clear();
    }
    // An article step starts: true when the current plan's window closed during the last
    // step and it is no longer ticked, so the step takes no article and the next plan
    // starts its own run.
    bool ArticleStepMovesOn(const QString& curPlanId, bool curTicked);

private:
    RestartRecord stored_;
    QDate seenDay_;  // the latest date the ticks have seen
    qint64 retryAt_ = 0;  // a refused write of the selection is tried again from then on
};

}  // namespace mk
