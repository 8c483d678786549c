#pragma once
// The state of automatic work between steps, kept in one place: the plans waiting for the
// next day, the plans whose waiting articles go before their first list, what a window's
// end still has to tell, the plans refused for their rules, and the record a restart
// needs. The timer and the buttons change it through the main window, which shows it in
// the plan tree; the record is written as soon as it changes (not at close), so a kill at
// any moment keeps what was promised.
#include <QDate>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mk {

// What a restart reads back: the plan selection (",id,id" as table base keeps it: the
// ticked plans and those waiting for the next day), the current plan with the posts its
// run has made, and the ticked plans that their time window opened (",id,id,").
struct RestartRecord {
    QString selection;
    QString curPlanId;
    QString activePlans;
    int postCount = 0;
    bool operator==(const RestartRecord&) const = default;
};

// A date counts as a new day only when it is later than the counted one: a clock set back
// across midnight gives no extra runs.
bool IsNewDay(const QDate& counted, const QDate& today);

class RunState {
public:
    // The record as the store holds it now (read at the window's creation).
    void SetStored(const RestartRecord& stored) { stored_ = stored; }
    // Writes what changed since the last write: curplanid, postcount and activeplans in
    // section base of the settings file, the selection in table base (a database that another program
    // holds is tried again at the next call; the wait is short). False while the database
    // has not taken the selection.
    bool Store(const QString& iniPath, const RestartRecord& now);
    const RestartRecord& Stored() const { return stored_; }

    // Plans unticked for their day's runs: the day whose runs they used.
    QMap<QString, QDate> dayDone;
    // The day a plan's "runs done" line was logged.
    QMap<QString, QDate> doneSaid;
    // Plans whose waiting articles go before their first list (the new day, a window just
    // opened, an "/auto" start, 开始): each in turn becomes current and posts as many as
    // one of its runs may, without counting a run, before any list.
    QStringList waitingFirst;
    void QueueWaitingFirst(const QStringList& ids) {
        for (const QString& id : ids)
            if (!id.isEmpty() && !waitingFirst.contains(id)) waitingFirst << id;
    }
    QString windowClosedPlan;  // current plan whose window closed during a step
    QString windowEndToSay;    // plan whose window end is still to be told
    QSet<QString> rulesRefused;  // plans unticked or not ticked for failing rules

private:
    RestartRecord stored_;
    qint64 retryAt_ = 0;  // a refused write of the selection is tried again from then on
};

}  // namespace mk
