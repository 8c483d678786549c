// The run state's restart record and the day rule.
#include "runner/run_state.h"

#include "platform/inifile.h"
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

bool RunState::Store(const QString& iniPath, const RestartRecord& now) {
    const bool iniChanged = now.curPlanId != stored_.curPlanId || now.postCount != stored_.postCount ||
                            now.activePlans != stored_.activePlans;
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
