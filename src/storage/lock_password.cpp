// Lock password: entry checks, storing as a hash, unlocking with migration.
#include "storage/lock_password.h"

#include "common/settings.h"
#include "platform/password_hash.h"
#include "platform/text.h"
#include "storage/dm.h"

namespace mk {

// Keeps only ASCII letters and digits; non-ASCII letters are dropped too. It then cuts the result
// to 15. Example: "ab-c1" gives "abc1".
QString FilterLockPasswordText(const QString& typed) {
    QString out;
    for (QChar c : typed) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) out += c;
    }
    return out.left(15);
}

QString CheckNewLockPassword(const QString& p1, const QString& p2) {
    // Only the first entry is length-checked; the second just has to match it after trimming.
    const QString a = TrimW(p1), b = TrimW(p2);
    if (a.size() >= 16) return QStringLiteral("密码不能超过15位");
    if (a != b) return QStringLiteral("两次输入密码不一致");
    return QString();
}

bool StoreLockPassword(const QString& password, QString* error) {
    const QString p = TrimW(password);
    // An empty password is stored as an empty string, and UnlockWithPassword treats that as no
    // lock.
    const QString stored = p.isEmpty() ? QString(QLatin1String("")) : HashLockPassword(p);
    AdHocQuery q;
    q.SetSql(QStringLiteral("update base set lockpwd=:pwd"));
    q.Bind(QStringLiteral("pwd"), stored);
    if (!q.Exec()) {
        if (error) *error = q.LastError();
        return false;
    }
    // Settings changes only after the table update succeeds.
    Settings.lockpwd = stored;
    return true;
}

bool UnlockWithPassword(const QString& typed) {
    if (Settings.lockpwd.isEmpty()) return true;
    bool rehash = false;
    if (!VerifyLockPassword(TrimW(typed), Settings.lockpwd, &rehash)) return false;
    // VerifyLockPassword sets rehash when the stored value should be replaced. The typed text is
    // then stored again through the hashing path.
    if (rehash) StoreLockPassword(typed);
    return true;
}

}  // namespace mk
