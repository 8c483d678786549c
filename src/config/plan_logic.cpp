// Plan editor decisions: schedule block, daily counter, change log, rule choosers and
// plan deletes.
#include "config/plan_logic.h"

#include "common/daily_quota.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "storage/dm.h"
#include "storage/write_transaction.h"
#include "text/tags.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <map>

namespace mk {

namespace {

// Returns the first of the four formats that parses the TrimW result; unreadable text gives an
// invalid QTime, which ReadScheduleBlock replaces with `now`.
QTime ReadTime(const QString& text) {
    const QString s = TrimW(text);
    for (const char* fmt : {"H:mm", "H:mm:ss", "HH:mm", "HH:mm:ss"}) {
        const QTime t = QTime::fromString(s, QLatin1String(fmt));
        if (t.isValid()) return t;
    }
    return {};
}

}  // namespace

QString BuildScheduleBlock(const PlanSchedule& s) {
    // Each ticked day adds its number (index + 1) and a comma after the opening ";,": 08:00 to
    // 17:30 with Sunday and Monday ticked gives "08:00;17:30;,1,2,".
    QString body = s.start.toString(QStringLiteral("HH:mm")) + ';' + s.end.toString(QStringLiteral("HH:mm")) + ";,";
    for (int d = 0; d < 7; ++d)
        if (s.days[size_t(d)]) body += QString::number(d + 1) + ',';
    return QStringLiteral("<@autotime@>") + body + QStringLiteral("<@/autotime@>");
}

QString ScheduleEndNote(const QTime& start, const QTime& end) {
    if (end < start) return QStringLiteral("次日");
    if (end == start) return QStringLiteral("与起始时间相同，方案不会定时运行");
    return {};
}

PlanSchedule ReadScheduleBlock(const QString& column, const QTime& now) {
    PlanSchedule s;
    s.start = s.end = now;
    if (column.isEmpty()) return s;
    // SkipEmptyParts drops a missing time, leaving fewer than three pieces and so the defaults;
    // "08:00;17:30;,1," gives "08:00", "17:30" and ",1,".
    const QStringList pieces = BlockContent(u"autotime", column).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.size() != 3) return s;
    const QTime start = ReadTime(pieces[0]);
    const QTime end = ReadTime(pieces[1]);
    s.start = start.isValid() ? start : now;
    s.end = end.isValid() ? end : now;
    for (int d = 0; d < 7; ++d)
        s.days[size_t(d)] = pieces[2].contains(',' + QString::number(d + 1) + ',', Qt::CaseInsensitive);
    return s;
}

PlanCounterWrite DecidePlanCounter(int oldDay, int newDay, int count, const QDateTime& stamp, const QDateTime& now) {
    // A negative count marks a missing key; a stamp dated other than `now` leaves the stored
    // counter untouched.
    if (newDay == oldDay || newDay <= 0 || count < 0 || !stamp.isValid() || stamp.date() != now.date()) return {};
    // Summed in long long so it cannot overflow int. Count 3, old 5, new 8 gives 6; with new 1 it
    // gives -1, clamped to 0; count 10, old 5, new 6 gives 11, clamped to 6.
    const long long n = std::clamp<long long>(static_cast<long long>(count) + newDay - oldDay, 0, newDay);
    return {true, int(n)};
}

void UpdatePlanCounter(const QString& iniPath, const QString& planId, int oldDay, int newDay, const QDateTime& now) {
    const QString id = TrimW(planId);
    if (id.isEmpty() || iniPath.isEmpty()) return;
    IniFile ini(iniPath);
    const QString section = QStringLiteral("planday");
    // A missing key reads as -1, so DecidePlanCounter writes nothing.
    const int count = ini.ReadInteger(section, "plan" + id, -1);
    const QDateTime stamp = ParseQuotaStamp(ini.ReadString(section, "plantime" + id));
    const PlanCounterWrite w = DecidePlanCounter(oldDay, newDay, count, stamp, now);
    if (!w.write) return;
    ini.WriteInteger(section, "plan" + id, w.count);
    ini.WriteString(section, "plantime" + id, QuotaStampText(now));
}

QString& PlanChangeLog() {
    // One process-wide log, created on first call; every caller edits the same string.
    static QString log;
    return log;
}

void NotePlanChange(QString& log, const QString& what, const QString& id) {
    // Matches any prefix, so an id already noted as new or old is not noted again; the trailing
    // comma keeps id 1 from matching ":11,".
    if (log.contains(':' + id + ',', Qt::CaseInsensitive)) return;
    log += what + ':' + id + ',';
}

void NotePlanDeleted(QString& log, const QString& id) {
    // A plan added and deleted in one run cancels out, and the log may become empty again;
    // otherwise "old:" is added unless the id is already noted.
    const QString entry = "new:" + id + ',';
    if (log.contains(entry, Qt::CaseInsensitive))
        log.replace(entry, QString(), Qt::CaseInsensitive);
    else
        NotePlanChange(log, QStringLiteral("old"), id);
}

std::vector<RuleChoice> LoadRuleChoices(const QString& kind, QString* error) {
    // "mg" and "key" share one table; any other kind returns an empty list with no query and
    // *error untouched.
    const QString k = kind.toLower();
    const QString table = k == u"cj" ? QStringLiteral("rule_c")
                          : k == u"mg" || k == u"key" ? QStringLiteral("rule_key")
                          : k == u"post" ? QStringLiteral("rule_post")
                                         : QString();
    std::vector<RuleChoice> out;
    if (table.isEmpty()) return out;
    AdHocQuery q;
    // The inner join keeps only rules with a Glist row, so only groups holding rules appear; the
    // collator sort below replaces this order.
    q.SetSql("select " + table + ".id," + table + ".name," + table + ".G_id,Glist.G_name from " + table +
             " INNER JOIN Glist ON  " + table + ".G_id = Glist.G_id order by Glist.G_name," + table + ".name");
    if (!q.Open()) {
        if (error) *error = q.LastError();
        return out;
    }
    struct Group {
        QString name;
        std::vector<RuleChoice> rules;
    };
    std::map<QString, Group> groups;  // by G_id
    for (; !q.Eof(); q.Next()) {
        Group& g = groups[q.FieldText(QStringLiteral("G_id"))];
        g.name = q.FieldText(QStringLiteral("G_name"));
        g.rules.push_back({false, q.FieldText(QStringLiteral("id")), q.FieldText(QStringLiteral("name"))});
    }
    // Built once and shared by later calls; names compare by the Chinese collation rather than by
    // code unit.
    static const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    const auto less = [](const QString& a, const QString& b) { return collator.compare(a, b) < 0; };
    std::vector<Group*> sorted;
    for (auto& [id, g] : groups) sorted.push_back(&g);
    // Map nodes never move, so these pointers stay valid; stable_sort keeps groups with equal
    // names in G_id order. Each group gives a header row with an empty id, then its rules by name.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Group* a, const Group* b) { return less(a->name, b->name); });
    for (Group* g : sorted) {
        out.push_back({true, QString(), g->name});
        std::stable_sort(g->rules.begin(), g->rules.end(),
                         [&](const RuleChoice& a, const RuleChoice& b) { return less(a.text, b.text); });
        out.insert(out.end(), g->rules.begin(), g->rules.end());
    }
    return out;
}

bool DeletePlanWithArticles(const QString& planId, QString* error) {
    const qint64 id = TrimW(planId).toLongLong();
    // Non-numeric text gives 0 from toLongLong, so it, like a null DM, returns false with *error
    // untouched.
    if (!DM || id <= 0) return false;
    // The plan and its articles go under one write lock, or neither does.
    const QList<QPair<QString, QVariant>> byId{{QStringLiteral("id"), id}};
    return ExecAllOrNone({{QStringLiteral("delete from list where planid=:id"), byId},
                          {QStringLiteral("delete from plan where id=:id"), byId}},
                         error);
}

// *error is written only on failure.
bool DeleteUnpostedArticles(qint64 planId, QString* error) {
    AdHocQuery q;
    q.SetSql(QStringLiteral("delete from list where postflag=false and planid=:planid"));
    q.Bind(QStringLiteral("planid"), planId);
    if (q.Exec()) return true;
    if (error) *error = q.LastError();
    return false;
}

}  // namespace mk
