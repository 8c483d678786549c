#pragma once
// The configuration lock password is kept as a salted PBKDF2-SHA256 hash:
// "$pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>". Older files hold the
// Base64 text of the password itself; such a value still verifies (once: the caller
// stores a fresh hash when needsRehash comes back true).
#include <QString>

namespace mk {

// A new hash of the password with a random salt.
QString HashLockPassword(const QString& password);

// True when the password matches the stored value (a hash, or an old Base64 value);
// comparison in constant time. needsRehash (may be null) becomes true when the stored
// value is of the old form and matched.
bool VerifyLockPassword(const QString& password, const QString& stored, bool* needsRehash = nullptr);

// True when the stored value is a hash made by HashLockPassword.
bool IsLockPasswordHash(const QString& stored);

}  // namespace mk
