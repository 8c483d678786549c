// Unlocking of the configuration windows with the lock password.
#include "runner/config_lock.h"

#include "common/settings.h"
#include "platform/password_hash.h"
#include "storage/dm.h"

namespace mk {

const QString LockPrompt = QStringLiteral("请输入锁定密码：");
const QString WrongPassword = QStringLiteral("您输入的密码错误");
const QString LockedMessage = QStringLiteral("软件配置窗口已经锁定");

bool UnlockConfiguration(const QString& typed) {
    bool rehash = false;
    // On a match VerifyLockPassword also reports through rehash whether the stored value should be
    // rewritten.
    if (!VerifyLockPassword(typed, Settings.lockpwd, &rehash)) return false;
    DataConfig.Locked = false;
    // The unlock stands even when the rewrite fails. Settings only changes after the table update
    // succeeds, so memory and table keep the same value.
    if (rehash && DM) {
        const QString hash = HashLockPassword(typed);
        AdHocQuery q;
        q.SetSql(QStringLiteral("update base set lockpwd=:lockpwd"));
        q.Bind(QStringLiteral("lockpwd"), hash);
        if (q.Exec()) Settings.lockpwd = hash;
    }
    return true;
}

}  // namespace mk
