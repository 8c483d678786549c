// The run state's restart record and the day rule.
#include "runner/run_state.h"

#include "platform/inifile.h"
#include "runner/run_control.h"
#include "storage/dm.h"

#include <QDateTime>

namespace mk {

namespace {
// A write of the selection waits this long for a database another program holds; what
// is not written is tried again at the next tick.
constexpr int kSelectionBusyWaitMs = 200;
constexpr qint64 kSelectionRetryMs = 1000;
}  // namespace

bool IsNewDay(const QDate& counted, const QDate& today) {
    return !counted.isValid() || (today.isValid() && today > counted);
}

TimedStep DecideTimedPlan(bool windowOpen, bool runsLeft, bool openedByWindow, bool ticked) {
    if (windowOpen) {
        if (runsLeft) return TimedStep::Open;
        // Its last run may still be posting: the line comes when that run is over.
        return ticked ? TimedStep::None : TimedStep::RunsDone;
    }
    return openedByWindow ? TimedStep::Close : TimedStep::None;
}

QString TimedPlansToKeepOpen(const QStringList& ticked, const QString& activePlans) {
    QString ids = QStringLiteral(",");
    for (const QString& id : ticked)
        if (ActivePlansHas(activePlans, id)) ids += id + ",";
    return ids;
}

QStringList RunState::DueForNewDay(const QDate& today) const {
    QStringList due;
    for (auto it = dayDone.cbegin(); it != dayDone.cend(); ++it)
        if (IsNewDay(it.value(), today)) due << it.key();
    return due;
}

bool RunState::DayTurned(const QDate& today) {
    if (!today.isValid()) return false;
    const bool turned = seenDay_.isValid() && today > seenDay_;
    if (!seenDay_.isValid() || today > seenDay_) seenDay_ = today;
    return turned;
}

bool RunState::SayRunsDone(const QString& id, const QDate& today) {
    if (!IsNewDay(doneSaid.value(id), today)) return false;
    doneSaid[id] = today;
    return true;
}

QStringList RunState::SelectionToKeep(const QStringList& ticked) const {
    QStringList ids = ticked;
    for (auto it = dayDone.cbegin(); it != dayDone.cend(); ++it)
        if (!ids.contains(it.key())) ids << it.key();
    return ids;
}

RestartRecord RunState::Record(const QStringList& ticked, const QString& curPlanId, const QString& activePlans,
                               int postCount) const {
    QString selection;
    for (const QString& id : SelectionToKeep(ticked)) selection += "," + id;
    // The posts belong to the current plan's counted run; a plan made current without one
    // has made none yet.
    const bool counted = !curPlanId.isEmpty() && runPlan == curPlanId;
    return {selection, curPlanId, TimedPlansToKeepOpen(ticked, activePlans), counted ? postCount : 0,
            counted ? runDay : QDate(), QString(), counted && runListDue};
}

QDate RunState::RunDayAt(const QDateTime& now) const {
    return PlanRunDay(!runWindow.isEmpty(), runWindow, now);
}

bool RunState::ResumeStoredRun(const QString& curPlanId, const QDate& day, const QString& window) {
    runPlan.clear();
    runDay = QDate();
    runWindow = window;
    runListDue = false;
    // The stored run's day is kept only for the plan stored as current, and only a run of
    // the plan's day now goes on: any other (an earlier day, or a later one that a clock
    // set back has not reached) is over, and the plan's next run is counted when it starts.
    if (curPlanId.isEmpty() || !stored_.runDay.isValid() || stored_.runDay != day) return false;
    runPlan = curPlanId;
    runDay = stored_.runDay;
    runListDue = stored_.listDue;
    return true;
}

bool RunState::ArticleNeedsNewRun(const QString& curPlanId, const QDate& day) {
    if (curPlanId.isEmpty() || RunGoesOn(curPlanId, day)) return false;
    if (runPlan == curPlanId) runPlan.clear();
    QueueWaitingFirst({curPlanId});
    return true;
}

WaitingFirstStep RunState::QueueForFirst(const QStringList& ids, bool autoMode, bool stepRunning, bool curTakesOwn,
                                         const QString& curPlanId) {
    QueueWaitingFirst(ids);
    if (!autoMode || stepRunning) return WaitingFirstStep::Later;
    if (curTakesOwn) {
        waitingFirst.removeAll(curPlanId);  // its run goes on with them
        return WaitingFirstStep::CurrentGoesOn;
    }
    return WaitingFirstStep::Choose;
}

void RunState::QueueAtStart(const QString& curPlanId, const QStringList& ticked) {
    waitingFirst.removeAll(curPlanId);
    waitingFirst.prepend(curPlanId);
    QueueWaitingFirst(ticked);
}

QString RunState::TakeWaitingFirst(const QMap<QString, PlanNow>& plans) {
    while (!waitingFirst.isEmpty()) {
        const QString id = waitingFirst.takeFirst();
        const PlanNow p = plans.value(id);
        if (p.ticked && p.waiting > 0 && p.windowOpen && p.runsLeft) return id;
    }
    return {};
}

WindowEndStep RunState::WindowEnded(const QString& id, const QString& curPlanId, bool stepRunning) {
    dayDone.remove(id);
    windowWait[id] = false;
    if (curPlanId != id) return WindowEndStep::Say;
    if (!stepRunning) return WindowEndStep::SayAndMoveOn;
    windowClosedPlan = id;
    windowEndToSay = id;
    return WindowEndStep::AfterStep;
}

bool RunState::ArticleStepMovesOn(const QString& curPlanId, bool curTicked) {
    const bool movesOn = !curPlanId.isEmpty() && windowClosedPlan == curPlanId && !curTicked;
    windowClosedPlan.clear();
    return movesOn;
}

bool RunState::Store(const QString& iniPath, const RestartRecord& now) {
    const bool iniChanged = now.curPlanId != stored_.curPlanId || now.postCount != stored_.postCount ||
                            now.activePlans != stored_.activePlans || now.runDay != stored_.runDay ||
                            now.articleMarks != stored_.articleMarks || now.listDue != stored_.listDue;
    if (iniChanged && !iniPath.isEmpty()) {
        IniFile ini(iniPath);
        if (now.curPlanId != stored_.curPlanId &&
            ini.WriteString(QStringLiteral("base"), QStringLiteral("curplanid"), now.curPlanId))
            stored_.curPlanId = now.curPlanId;
        if (now.postCount != stored_.postCount &&
            ini.WriteInteger(QStringLiteral("base"), QStringLiteral("postcount"), now.postCount))
            stored_.postCount = now.postCount;
        if (now.activePlans != stored_.activePlans &&
            ini.WriteString(QStringLiteral("base"), QStringLiteral("activeplans"), now.activePlans))
            stored_.activePlans = now.activePlans;
        if (now.runDay != stored_.runDay &&
            ini.WriteString(QStringLiteral("base"), QStringLiteral("runday"), now.runDay.toString(Qt::ISODate)))
            stored_.runDay = now.runDay;
        if (now.articleMarks != stored_.articleMarks &&
            ini.WriteString(QStringLiteral("base"), QStringLiteral("articlemarks"), now.articleMarks))
            stored_.articleMarks = now.articleMarks;
        if (now.listDue != stored_.listDue &&
            ini.WriteInteger(QStringLiteral("base"), QStringLiteral("runlistdue"), now.listDue ? 1 : 0))
            stored_.listDue = now.listDue;
    }
    if (now.selection == stored_.selection) return true;
    if (!DM || !DM->IsOpen()) return false;
    // After a refusal the next try waits a second, so a long hold does not slow the timer.
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    if (retryAt_ > at && retryAt_ - at <= kSelectionRetryMs) return false;
    const ShortBusyWait moment(DM->Conn, kSelectionBusyWaitMs);
    AdHocQuery q;
    q.SetSql(QStringLiteral("update base set recplansel=:recplansel"));
    q.Bind(QStringLiteral("recplansel"), now.selection);
    if (!q.Exec()) {
        retryAt_ = at + kSelectionRetryMs;
        return false;
    }
    retryAt_ = 0;
    stored_.selection = now.selection;
    return true;
}

}  // namespace mk
