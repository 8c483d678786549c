// Loading of the settings record from table base and the settings-file helpers.
#include "storage/settings_load.h"

#include "platform/inifile.h"
#include "platform/text.h"
#include "storage/dm.h"
#include "storage/jet_sql.h"

#include <QCoreApplication>
#include <algorithm>

namespace mk {

namespace {

int IntOr(const AdHocQuery& q, const char* column, int whenNull) {
    return q.FieldIsNull(column) ? whenNull : q.FieldInt(column);
}

QString TextOr(const AdHocQuery& q, const char* column, const QString& whenEmpty) {
    const QString v = q.FieldText(column);
    return v.isEmpty() ? whenEmpty : v;
}

void ReadBaseRow(const AdHocQuery& q) {
    TRDATABASE& s = Settings;
    s.Loaded = true;
    s.lockpwd = q.FieldText("lockpwd");
    s.Trojancode = q.FieldText("Trojancode");
    s.userAgent = q.FieldText("userAgent");
    s.delaytime = IntOr(q, "delaytime", 30);
    // Attempts per request: retries + 1, and never fewer than one.
    s.Tries = q.FieldIsNull("trymax") ? 2 : int(std::clamp<qint64>(qint64(q.FieldInt("trymax")) + 1, 1, INT_MAX));
    s.isproxy = q.FieldInt("isproxy");
    s.proxyURL = q.FieldText("proxyURL");
    s.proxyport = IntOr(q, "proxyport", 80);  // the port the settings window stores for a blank
    s.proxyuser = q.FieldText("proxyuser");
    s.proxypwd = q.FieldText("proxypwd");
    s.proxyget = q.FieldBool("proxyget");
    s.recplansel = q.FieldText("recplansel");
    // ActivePlans is not read: it is run state (the timed plans whose window the timer has
    // opened) that must outlive a reload, or a window ending after it would never be closed.
    s.isloginrun = q.FieldBool("isloginrun");
    s.ismini = q.FieldBool("ismini");
    s.isauto = q.FieldBool("isauto");
    s.autoupdate = q.FieldBool("autoupdate");
    s.reccj = q.FieldInt("reccj");
    s.recmg = q.FieldInt("recmg");
    s.recpost = q.FieldInt("recpost");
    s.recplan = q.FieldInt("recplan");
    s.readtimeout = IntOr(q, "readtimeout", 60);
    s.transrule = TextOr(q, "transrule", DefaultTransRule);
    s.transrule2 = TextOr(q, "transrule2", DefaultTransRule2);
    s.transruleyd = TextOr(q, "transruleyd", DefaultTransRuleYd);
    s.istrimrule = q.FieldBool("istrimrule", true);  // the column's own default
    s.acceptlan = q.FieldText("acceptlan");

    TryCount = s.Tries;
    ReadTimeout = s.readtimeout;
}

}  // namespace

SettingsRead LoadSettings() {
    if (!DM) {
        Settings.Loaded = false;
        Settings.TimedPlans = QStringLiteral(",");
        return SettingsRead::NoRow;
    }
    // Both reads before the record changes: a hold that refuses either changes nothing.
    QString timed = QStringLiteral(",");
    {
        AdHocQuery q;
        q.SetSql("select id from plan where istime=true");
        if (q.Open()) {
            while (!q.Eof()) {
                timed += q.FieldText("id") + QLatin1Char(',');
                QCoreApplication::processEvents();
                q.Next();
            }
        } else if (IsHeldByAnotherProgram(q.LastErrorCode())) {
            return SettingsRead::Held;
        }
    }
    AdHocQuery base;
    base.SetSql("select top 1 * from base");
    const bool baseRead = base.Open();
    if (!baseRead && IsHeldByAnotherProgram(base.LastErrorCode())) return SettingsRead::Held;
    const bool row = baseRead && !base.Eof();
    if (row)
        ReadBaseRow(base);
    else
        Settings.Loaded = false;  // every other field keeps its value
    Settings.TimedPlans = timed;
    return row ? SettingsRead::Read : SettingsRead::NoRow;
}

void InitDataConfig(const QString& programFolder) {
    DataConfig.Locked = !IsBlankW(Settings.lockpwd);
    DataConfig.IniPath = programFolder + "/Morvelkin.ini";
    DataConfig.PostCount = 0;
}

QString ReadSavedPlanId(const QString& iniPath) {
    IniFile ini(iniPath);
    const std::optional<qint64> id = ParseSqlId(ini.ReadString("base", "curplanid"));
    const QString value = id ? QString::number(*id) : QString();
    ini.WriteString("base", "curplanid", QString());
    return value;
}

}  // namespace mk
