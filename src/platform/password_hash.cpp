// PBKDF2-SHA256 hashing of the lock password with OpenSSL.
#include "platform/password_hash.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mk {

namespace {

// Cost of each new hash only; a stored hash carries its own count, which VerifyLockPassword reads
// back, so changing this leaves older hashes verifiable.
constexpr int kIterations = 200000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");

// Returns the 32-byte key, or an empty array when OpenSSL reports failure; callers treat empty as
// failure.
QByteArray Derive(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return QByteArray();
    return out;
}

// Compares in constant time; two empty arrays never match, so a failed Derive or an undecodable
// stored hash never verifies.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && !a.isEmpty() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace

QString HashLockPassword(const QString& password) {
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) return QString();
    const QByteArray hash = Derive(password.toUtf8(), salt, kIterations);
    if (hash.isEmpty()) return QString();
    // Example: the 16-byte salt gives 24 Base64 characters and the 32-byte hash 44, so the result
    // is $pbkdf2-sha256$200000$, 24 characters, $, then 44 characters.
    return kPrefix + QString::number(kIterations) + '$' + QString::fromLatin1(salt.toBase64()) + '$' +
           QString::fromLatin1(hash.toBase64());
}

bool IsLockPasswordHash(const QString& stored) { return stored.startsWith(kPrefix); }

bool VerifyLockPassword(const QString& password, const QString& stored, bool* needsRehash) {
    if (needsRehash) *needsRehash = false;
    if (IsLockPasswordHash(stored)) {
        // Base64 text holds no '$', so a well-formed value splits into exactly three parts: count,
        // salt, hash.
        const QStringList parts = stored.mid(kPrefix.size()).split('$');
        if (parts.size() != 3) return false;
        bool ok = false;
        const int iterations = parts[0].toInt(&ok);
        // The bound keeps a damaged stored value from demanding an unbounded derivation.
        if (!ok || iterations < 1 || iterations > 10000000) return false;
        const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
        const QByteArray expected = QByteArray::fromBase64(parts[2].toLatin1());
        return SameBytes(Derive(password.toUtf8(), salt, iterations), expected);
    }
    // Old form: the Base64 text of the password's single-byte (Latin-1) text; the lock
    // window only ever allowed letters and digits.
    if (stored.trimmed().isEmpty()) return false;
    // Example: the password abc is stored in the old form as YWJj; the stored text is trimmed
    // before the comparison.
    const QByteArray given = password.toLatin1().toBase64();
    const bool match = SameBytes(given, stored.trimmed().toLatin1());
    if (match && needsRehash) *needsRehash = true;
    return match;
}

}  // namespace mk
