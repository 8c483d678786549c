#pragma once
// The configuration lock: while DataConfig.Locked is set, the configuration windows ask
// for the lock password first. A correct answer unlocks until "锁定" is used again.
#include <QString>

namespace mk {

// True when the typed password matches the stored lock password; Locked is then
// cleared. A stored value of the old Base64 form is replaced by a hash (table base and
// Settings) on its first match.
bool UnlockConfiguration(const QString& typed);

extern const QString LockPrompt;        // "请输入锁定密码："
extern const QString WrongPassword;     // "您输入的密码错误"
extern const QString LockedMessage;     // "软件配置窗口已经锁定"

}  // namespace mk
