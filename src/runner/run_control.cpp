// Decisions of the run control: the tick, the rotation, the daily counters, the weekly
// windows of timed plans and the plan check.
#include "runner/run_control.h"

#include "common/records.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "runner/run_state.h"
#include "runner/run_steps.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "text/codec.h"

#include <QStringList>

namespace mk {

// ---------------------------------------------------------------------------------
// Tick

TickWatch TickWatchdog(TickCounters& c, const TickFlags& f) {
    TickWatch w;
    // The label shows the count before this tick's increment, so it reads 0 on the first tick
    // after a reset.
    w.shownSecs = c.watchdogSecs;
    ++c.watchdogSecs;
    // With readTimeout 30, the abort comes at the tick that raises the counter to 36 while
    // running. The counter then starts again from 0.
    if (f.running && c.watchdogSecs > f.readTimeout + 5) {
        w.abortRequests = true;
        c.watchdogSecs = 0;
    }
    // Counted before the busy-menu return, so ticks while the menu is busy still move toward the
    // ten-tick check.
    ++c.timedTicks;
    if (f.menuBusy) {
        w.menuBusy = true;
        return w;
    }
    // While pauseTimed is set the counter is not reset and keeps growing, so the first unpaused
    // tick checks the timed plans at once.
    if (c.timedTicks >= 10 && !f.pauseTimed) {
        c.timedTicks = 0;
        w.checkTimedPlans = true;
    }
    return w;
}

TickStep TickStepChoice(TickCounters& c, const TickFlags& f) {
    // A busy menu or a wait leaves idleSecs as it is, so idle time already gathered is kept.
    if (f.menuBusy || f.waiting) return TickStep::None;
    // A running step or manual mode resets the idle count, so each delay counts from the end of
    // the last step.
    if (f.running || !f.autoMode) {
        c.idleSecs = 0;
        return TickStep::None;
    }
    ++c.idleSecs;
    if (f.needList) {
        // The test is strictly greater: with delaytime 5 the list step comes on the sixth idle
        // tick.
        if (c.idleSecs > f.delaytime) {
            c.idleSecs = 0;
            return TickStep::List;
        }
        return TickStep::None;
    }
    if (c.idleSecs > f.articleDelay) {
        c.idleSecs = 0;
        return TickStep::Article;
    }
    return TickStep::None;
}

RunButtons RunButtonStates(bool autoMode, bool running) {
    // In automatic mode only stop is enabled. In manual mode start and the manual buttons are
    // enabled, and stop only while a step runs.
    if (autoMode) return {false, true, false};
    return {true, running, true};
}

// ---------------------------------------------------------------------------------
// Rotation

PlanChoice ChooseNextPlan(const std::vector<PlanNodeState>& plans, const QString& current) {
    QStringList ticked;
    int place = 0;
    for (const PlanNodeState& p : plans) {
        // A ticked and selected plan is taken at once, whatever the rotation would give.
        if (p.ticked && p.selected) return {true, true, TrimW(p.planId)};
        if (p.ticked)
            ticked << p.planId;
        else if (p.planId == current)
            place = int(ticked.size());
    }
    if (ticked.isEmpty()) return {};
    QString next = ticked.first();
    // With ticked A, B, C: current B gives C and current C gives A. An unticked current between A
    // and B has place 1 and gives B. A current found nowhere gives A.
    if (ticked.size() > 1 && !current.isEmpty()) {
        const int i = int(ticked.indexOf(current));
        if (i >= 0)
            next = i + 1 < ticked.size() ? ticked[i + 1] : ticked.first();
        else
            next = place < ticked.size() ? ticked[place] : ticked.first();
    }
    return {true, false, TrimW(next)};
}

// ---------------------------------------------------------------------------------
// Daily counters

QuotaDecision DecideDailyQuota(int dayaction, int count, const QDateTime& stamp, const QDate& day, bool peek) {
    // A fresh counter starts from dayaction with this run already used: dayaction 3 writes 2. A
    // peek does not write.
    const QuotaDecision fresh{true, !peek, dayaction - 1};
    // dayaction 0 means no daily limit: always allowed, nothing written.
    if (dayaction == 0) return {true, false, 0};
    if (count < 0 || !stamp.isValid()) return fresh;
    // Only a later date is a new day: a clock set back across midnight keeps the count.
    const bool newDay = IsNewDay(stamp.date(), day);
    // A used-up counter refuses until a later day arrives. With dayaction 3 the counter is written
    // as 2, 1 and 0 on the same day, then refuses until IsNewDay gives a fresh 2.
    if (count == 0) return newDay ? fresh : QuotaDecision{false, false, 0};
    if (!newDay) return {true, !peek, count - 1};
    return fresh;
}

bool CheckDailyQuota(const QString& planId, bool peek) {
    if (TrimW(planId).isEmpty()) return false;
    // A plan another program's hold keeps unread is no "no run left": the read waits or
    // throws (ReadOnRoad), and nothing is counted.
    const TRDataPlan plan = RoadPlan(planId);
    if (!plan.Loaded) return false;
    const QString id = TrimW(planId);
    IniFile ini(DataConfig.IniPath);
    const QString section = QStringLiteral("planday");
    // -1 marks a plan without a counter, which DecideDailyQuota treats as fresh.
    const int count = ini.ReadInteger(section, "plan" + id, -1);
    const QDateTime stamp = ParseQuotaStamp(ini.ReadString(section, "plantime" + id));
    const QDateTime now = CurrentLocalTime();
    // The day comes from PlanRunDay, so a night window's runs after midnight count against the day
    // the window opened.
    const QDate day = PlanRunDay(plan.istime, GbkToWide(plan.autotime), now);
    const QuotaDecision d = DecideDailyQuota(plan.dayaction, count, stamp, day, peek);
    // Peeks and unlimited plans leave the settings file untouched.
    if (d.write) {
        ini.WriteInteger(section, "plan" + id, d.newCount);
        ini.WriteString(section, "plantime" + id, QuotaStampText(QuotaStampFor(day, now, stamp)));
    }
    return d.allowed;
}

QDateTime QuotaStampFor(const QDate& day, const QDateTime& now, const QDateTime& stamp) {
    // A run of a night window after midnight is stamped on the day the window opened, so
    // the next day's window finds that day's runs still its own.
    const QDateTime at = day.isValid() && day < now.date() ? QDateTime(day, QTime(23, 59, 59)) : now;
    // The stamp never goes back: the day counted stays counted after the clock is set back.
    return stamp.isValid() && stamp > at ? stamp : at;
}

// ---------------------------------------------------------------------------------
// Timed plans

int WeekdayNumber(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

QTime ParsePlanTime(const QString& text) {
    const QString s = TrimW(text);
    // The formats are tried in this order and the first valid one wins. Empty or unmatched text
    // gives an invalid time.
    for (const char* fmt : {"H:mm:ss", "HH:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP", "AP h:mm:ss"}) {
        const QTime t = QTime::fromString(s, QLatin1String(fmt));
        if (t.isValid()) return t;
    }
    return {};
}

bool TimedWindowOpen(const QString& autotime, const QDateTime& now, bool* valid) {
    // valid becomes true only after both times parse, so an early return leaves it false.
    if (valid) *valid = false;
    const QStringList parts = autotime.split(QLatin1Char(';'));
    // Exactly three ';' parts are required; an extra separator makes the text unreadable.
    if (parts.size() != 3) return false;
    const QTime start = ParsePlanTime(parts[0]);
    const QTime end = ParsePlanTime(parts[1]);
    if (!start.isValid() || !end.isValid()) return false;
    if (valid) *valid = true;
    const QTime t = now.time();
    const auto dayListed = [&](const QDate& date) {
        // The day is found only as ",n,", so each listed number needs a comma on both sides.
        return ContainsNoCaseW(parts[2], QStringLiteral(",%1,").arg(WeekdayNumber(date)));
    };
    // For 09:00;17:00 the window is open from 09:00 up to but not including 17:00.
    if (start < end) return t >= start && t < end && dayListed(now.date());
    if (end < start) {
        // The window spans midnight: the part after midnight belongs to the day it began.
        if (t >= start) return dayListed(now.date());
        // For 22:00;02:00;,6, the window is open from 22:00 on Friday (6) and until 02:00 on
        // Saturday, because Friday is listed; Saturday itself need not be.
        return t < end && dayListed(now.date().addDays(-1));
    }
    return false;  // start and end the same: the window never opens
}

QDate TimedWindowDay(const QString& autotime, const QDateTime& now) {
    const QStringList parts = autotime.split(QLatin1Char(';'));
    if (parts.size() != 3 || !TimedWindowOpen(autotime, now)) return now.date();
    const QTime start = ParsePlanTime(parts[0]);
    const QTime end = ParsePlanTime(parts[1]);
    // Only the after-midnight part of an open night window gives the day before; a closed window
    // gives today.
    return end < start && now.time() < end ? now.date().addDays(-1) : now.date();
}

QDate PlanRunDay(bool timed, const QString& autotime, const QDateTime& now) {
    return timed ? TimedWindowDay(autotime, now) : now.date();
}

QDate PlanRunDay(const QString& planId) {
    const TRDataPlan plan = RoadPlan(planId);
    const QDateTime now = CurrentLocalTime();
    if (!plan.Loaded) return now.date();
    return PlanRunDay(plan.istime, GbkToWide(plan.autotime), now);
}

bool ActivePlansHas(const QString& active, const QString& id) {
    // Matching ",id," keeps id 2 from matching ",12,"; an empty id is never present.
    return !id.isEmpty() && active.contains("," + id + ",");
}

QString ActivePlansAdd(const QString& active, const QString& id) {
    if (id.isEmpty() || ActivePlansHas(active, id)) return active;
    QString r = active.isEmpty() ? QStringLiteral(",") : active;
    // Adding 2 to ",12" gives ",12,2,", and adding 12 to an empty list gives ",12,".
    if (!r.endsWith(QLatin1Char(','))) r += QLatin1Char(',');
    return r + id + ",";
}

QString ActivePlansRemove(const QString& active, const QString& id) {
    if (!ActivePlansHas(active, id)) return active;
    QString r = active;
    // Replacing ",id," with "," keeps the framing: removing 12 from ",12,2," gives ",2,".
    r.replace("," + id + ",", QStringLiteral(","));
    return r;
}

QStringList CommaIds(const QString& list) {
    QStringList ids;
    // Pieces are trimmed as well, so whitespace-only pieces are skipped too.
    for (const QString& piece : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString id = TrimW(piece);
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

// ---------------------------------------------------------------------------------
// Plan check

namespace {
// The overloads let ErrMsg pass whether a record holds it as GBK bytes or as a QString.
QString Wide(const std::string& gbk) { return GbkToWide(gbk); }
QString Wide(const QString& s) { return s; }
}  // namespace

bool ValidatePlanRules(const QString& planId, QString* error, bool* held) {
    // Reset first so that success, or a failure without a hold, leaves *held false.
    if (held) *held = false;
    const auto fail = [error, held](const QString& msg, bool wasHeld) {
        if (error) *error = msg;
        if (held) *held = wasHeld;
        return false;
    };
    TRDataPlan plan;
    // The checks go plan, collection, processing, posting. The rules are looked up by the numbers
    // stored in the plan, and the first failure returns its record's message and Held flag.
    if (!LoadPlan(planId, plan) || CheckPlan(plan) != 0) return fail(Wide(plan.ErrMsg), plan.Held);
    TRDataCj cj;
    if (!LoadCjRule(QString::number(plan.rulecj), cj) || CheckCjRule(cj, plan.name) != 0)
        return fail(Wide(cj.ErrMsg), cj.Held);
    TRDataKey key;
    if (!LoadKeyRule(QString::number(plan.rulemg), key) || CheckKeyRule(key, plan.name) != 0)
        return fail(Wide(key.ErrMsg), key.Held);
    TRDataPost post;
    if (!LoadPostRule(QString::number(plan.rulepost), post) || CheckPostRule(post, plan.name) != 0)
        return fail(Wide(post.ErrMsg), post.Held);
    if (error) error->clear();
    return true;
}

QString UnprocessedArticlesSql(const QString& planId) {
    bool ok = false;
    const qlonglong id = TrimW(planId).toLongLong(&ok);
    // An empty or non-numeric id lists the unprocessed articles of every plan.
    if (!ok) return QStringLiteral("select * from list where actionflag=false order by id ");
    // The id is rebuilt from the parsed number, so only its digits reach the statement.
    return "select * from list where actionflag=false and planid=" + QString::number(id) + " order by id ";
}

int WaitingArticleCount(const QString& planId) {
    bool ok = false;
    const qlonglong id = TrimW(planId).toLongLong(&ok);
    if (!ok) return 0;
    int n = 0;
    ReadOnRoad([&] {
        AdHocQuery q;
        q.SetSql(QStringLiteral("select count(*) as n from list where actionflag=false and planid=:planid"));
        q.Bind(QStringLiteral("planid"), id);
        if (q.Open()) {
            // An empty result counts as 0. Returning false ends the read.
            n = q.Eof() ? 0 : q.FieldInt(QStringLiteral("n"));
            return false;
        }
        // A failed open leaves 0. The return value tells whether another program's hold refused
        // the read, which the run road waits out or throws instead of taking it as 0.
        n = 0;
        return IsHeldByAnotherProgram(q.LastErrorCode());
    });
    return n;
}

}  // namespace mk
