#pragma once
// The configuration lock password in table base: checking the two entries of the lock
// window, storing a new password as a salted hash, and unlocking (an old Base64 value
// unlocks once and is replaced by a hash).
#include <QString>

namespace mk {

// Letters and digits only, at most 15 of them: what the password fields keep of a typed
// or pasted text.
QString FilterLockPasswordText(const QString& typed);

// The message for two entries (trimmed first), or empty when they may be stored:
// "密码不能超过15位", "两次输入密码不一致".
QString CheckNewLockPassword(const QString& p1, const QString& p2);

// Stores the password (an empty one removes the lock) in Settings.lockpwd and table base.
bool StoreLockPassword(const QString& password, QString* error = nullptr);

// True when the typed password matches Settings.lockpwd; an old-form value that matched
// is rewritten as a hash.
bool UnlockWithPassword(const QString& typed);

}  // namespace mk
