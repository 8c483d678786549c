#pragma once
// What the plan editor decides without its window: the schedule block of a timed plan,
// the daily run counter written when a plan's daily runs change, the log of changed
// plans that tells the main window to rebuild its plan tree, the rule lists of the
// choosers, and the deletes of a plan and of its unposted articles.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace mk {

// A plan's daily time window and its days (index 0 = Sunday .. 6 = Saturday).
struct PlanSchedule {
    QTime start;
    QTime end;
    std::array<bool, 7> days{true, true, true, true, true, true, true};
};

// "<@autotime@>" + start + ";" + end + ";," + one "d," per ticked day + "<@/autotime@>",
// times as "hh:nn".
QString BuildScheduleBlock(const PlanSchedule& s);
// What the end time means beside the start: "次日" when the window runs over midnight
// (an end before the start), a warning when both are the same (the window never opens),
// else nothing.
QString ScheduleEndNote(const QTime& start, const QTime& end);
// Reads the autotime column. Anything but exactly three non-empty pieces gives `now` for
// both times and all days ticked; an unreadable time gives `now`.
PlanSchedule ReadScheduleBlock(const QString& column, const QTime& now);

// The daily counter after a saved change of a plan's daily runs from oldDay to newDay.
// Only a counter written on the day of `now` is changed; it keeps the runs already used:
// n := clamp(n + new - old, 0, new). Nothing is written when the value did not change,
// when new is 0 or when the counter is from another day or missing.
struct PlanCounterWrite {
    bool write = false;
    int count = 0;
};
PlanCounterWrite DecidePlanCounter(int oldDay, int newDay, int count, const QDateTime& stamp, const QDateTime& now);
// The same on the settings file (section "planday"); errors are ignored.
void UpdatePlanCounter(const QString& iniPath, const QString& planId, int oldDay, int newDay, const QDateTime& now);

// The plans added, renamed, moved or deleted while the program runs: "new:" + id + ","
// and "old:" + id + ",". Only whether it is empty matters to the main window.
QString& PlanChangeLog();
// Adds "new:"/"old:" + id + "," unless ":" + id + "," is present already.
void NotePlanChange(QString& log, const QString& what, const QString& id);
// A deleted plan: its "new:" entry goes away, else "old:" is noted.
void NotePlanDeleted(QString& log, const QString& id);

// One row of a rule chooser: a group header or a rule under the group above it.
struct RuleChoice {
    bool isGroup = false;
    QString id;    // rule id; empty on groups
    QString text;  // group or rule name
};
// The rules of a kind ("cj", "mg", "post") grouped by group name, groups and rules
// sorted by text; only groups holding rules appear.
std::vector<RuleChoice> LoadRuleChoices(const QString& kind, QString* error = nullptr);

// Deletes a plan's row and all its articles in one transaction.
bool DeletePlanWithArticles(const QString& planId, QString* error = nullptr);
// Deletes a plan's articles not posted yet (its collection rule was changed).
bool DeleteUnpostedArticles(qint64 planId, QString* error = nullptr);

}  // namespace mk
