// Update server address, list signature, file digests and install path checks.
#include "updater/update_trust.h"

#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/version_stamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace mk {

namespace {

// The fallback base when the settings file names no server; it already ends with "/", so
// UpdateServerBase leaves it as it is.
const QString kDefaultServer = QStringLiteral("https://update.morvelkin.org/mk/");

// The public half of the update key (Ed25519, Base64 of its SubjectPublicKeyInfo), set
// at build time with the CMake option MK_UPDATE_PUBLIC_KEY_FILE; the maker's key
// otherwise. Its private half never leaves the publisher.
#ifndef MK_UPDATE_PUBLIC_KEY
#define MK_UPDATE_PUBLIC_KEY "MCowBQYDK2VwAyEADPkmKw1LJlrHM25c9uoj8Lr+q1ZOmjrsL01hUv28JNo="
#endif
// publicKeyPem wraps this between PEM armour lines, and BuiltInUpdateKey returns it unchanged, so
// the test key never shows through it.
const char kUpdatePublicKeyBase64[] = MK_UPDATE_PUBLIC_KEY;

// Shared by ReadUpdateKeyStamp and UpdateKeyStampText; it matches the name inside
// mk_update_key_stamp.
const char kKeyStampName[] = "MkUpdateKey";

}  // namespace

// The key marker in the program file, so that MK can tell from an updater file which key
// it was built with (see ReadUpdateKeyStamp).
extern "C" __attribute__((used)) const char mk_update_key_stamp[] = "<<MkUpdateKey=" MK_UPDATE_PUBLIC_KEY ">>";

namespace {

// The edition is appended to the base unchanged, so "std" gives base + "stdlist.xml"; any other
// edition yields no address at all.
bool knownEdition(const QString& edition) {
    return edition == QLatin1String("std") || edition == QLatin1String("pro");
}

// A set test variable replaces the built-in key entirely: an unreadable file gives an empty PEM,
// which fails every check instead of falling back.
QByteArray publicKeyPem() {
    const QString testKey = qEnvironmentVariable("MK_TEST_UPDATE_KEY");
    if (!testKey.isEmpty()) {
        QFile f(testKey);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
    return QByteArray("-----BEGIN PUBLIC KEY-----\n") + kUpdatePublicKeyBase64 + "\n-----END PUBLIC KEY-----\n";
}

}  // namespace

QString ProgramIniPath() { return ProgramFolder() + QStringLiteral("/Morvelkin.ini"); }

QString UpdateServerBase() {
    QString base = TrimW(IniFile(ProgramIniPath()).ReadString(QStringLiteral("update"), QStringLiteral("server")));
    if (base.isEmpty()) base = kDefaultServer;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base;
}

bool IsHttpsAddress(const QString& address) { return StartsWithNoCaseW(TrimW(address), u"https://"); }

// A non-HTTPS server in the settings gives an empty address, not the built-in default.
QString UpdateInfoAddress(const QString& edition) {
    const QString base = UpdateServerBase();
    if (!knownEdition(edition) || !IsHttpsAddress(base)) return {};
    return base + edition + QStringLiteral("info.txt");
}

QString UpdateListAddress(const QString& edition) {
    const QString base = UpdateServerBase();
    if (!knownEdition(edition) || !IsHttpsAddress(base)) return {};
    return base + edition + QStringLiteral("list.xml");
}

// Any failure (a signature that is not 64 bytes after Base64 decoding, no key, a key that does not
// parse or is not Ed25519) returns false, so only a verified match answers true.
bool VerifyUpdateSignature(const QByteArray& data, const QByteArray& signatureBase64) {
    const QByteArray sig = QByteArray::fromBase64(signatureBase64.trimmed());
    if (sig.size() != 64) return false;
    const QByteArray pem = publicKeyPem();
    if (pem.isEmpty()) return false;
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) return false;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return false;
    bool ok = false;
    if (EVP_PKEY_id(key) == EVP_PKEY_ED25519) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 is verified in one call over all the data, with no separate digest, hence the
        // null digest arguments.
        if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
            ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                                  reinterpret_cast<const unsigned char*>(data.constData()),
                                  size_t(data.size())) == 1;
        }
        // EVP_MD_CTX_free does nothing on null, so this is right even when allocation failed.
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    return ok;
}

QString BuiltInUpdateKey() { return QString::fromLatin1(kUpdatePublicKeyBase64); }

QString ReadUpdateKeyStamp(const QString& path) {
    // The predicate admits only Base64 characters as the marker's value.
    return ReadFileMarker(path, kKeyStampName, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/' || c == '=';
    }, 200);
}

QByteArray UpdateKeyStampText(const QString& keyBase64) { return FileMarkerText(kKeyStampName, keyBase64); }

// The file is hashed as a stream; a failed open or read gives empty, never a partial digest.
QString FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return {};
    return QString::fromLatin1(h.result().toHex());
}

bool FileMatchesSha256(const QString& path, const QString& announced) {
    // Trimmed and lower-cased to match FileSha256's output; anything but 64 characters fails
    // before the file is read.
    const QString want = AsciiLowerW(TrimW(announced));
    if (want.size() != 64) return false;
    const QString have = FileSha256(path);
    return !have.isEmpty() && have == want;
}

QString SafeInstallPath(const QString& programFolder, const QString& relFolder, const QString& name) {
    const QString folder = QString(relFolder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString file = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (file.isEmpty() || file.endsWith(QLatin1Char('/'))) return {};
    for (const QString& part : {folder, file}) {
        // Refuses a leading "/" and a drive form such as "C:", in folder and name alike.
        if (part.startsWith(QLatin1Char('/')) || (part.size() >= 2 && part[1] == QLatin1Char(':'))) return {};
        for (const QString& seg : part.split(QLatin1Char('/')))
            if (seg == QLatin1String("..")) return {};
        for (QChar c : part)
            if (c.unicode() < 0x20) return {};
    }
    // The canonical root lets the comparisons below see through a program folder reached by a
    // link; a missing folder gives empty.
    const QString root = QDir(programFolder).canonicalPath();
    if (root.isEmpty()) return {};
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + folder + QLatin1Char('/') + file);
    // The trailing "/" keeps a sibling such as "/opt/mkx" from passing for root "/opt/mk";
    // "/opt/mk/a/b" passes.
    if (!joined.startsWith(root + QLatin1Char('/'))) return {};
    // The deepest folder that exists already must resolve inside the program folder too
    // (a symbolic link inside it could point anywhere).
    QString probe = QFileInfo(joined).absolutePath();
    while (!QFileInfo::exists(probe) && probe.size() > root.size()) probe = QFileInfo(probe).absolutePath();
    // With "/opt/mk/a" missing, probe climbs to "/opt/mk"; if "a" exists as a link elsewhere, its
    // canonical path fails here.
    const QString real = QDir(probe).canonicalPath();
    if (real != root && !real.startsWith(root + QLatin1Char('/'))) return {};
    const QFileInfo target(joined);
    // An existing link at the target itself is refused, so installing never writes through it.
    if (target.isSymLink()) return {};
    return joined;
}

}  // namespace mk
