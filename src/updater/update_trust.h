#pragma once
// What both programs trust about updates: where the update server lives (an HTTPS base
// address in the settings file, with a built-in default), the addresses of the
// edition's info file and update list, the Ed25519 signatures of both, the SHA-256
// of every file, and which install paths stay inside the program folder.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace mk {

// The most an info file, a list or a signature may bring from the server, as received
// and as unpacked from a content coding: such files are a few KB, so a body that goes on
// past this is cut off there and the fetch fails.
constexpr int64_t kUpdateTextLimit = int64_t(1) << 20;

// The settings file of the program folder ("Morvelkin.ini").
QString ProgramIniPath();

// Base address of the update server, ending with "/": section "update", key "server"
// of the settings file, else the built-in default.
QString UpdateServerBase();
// True for an address that starts with "https://" (letter case ignored).
bool IsHttpsAddress(const QString& address);

// The edition's update info file and update list; empty for an edition that is not
// one of the two, or when the server address is not HTTPS.
QString UpdateInfoAddress(const QString& edition);
QString UpdateListAddress(const QString& edition);

// Checks the detached signature (Base64 text of the 64 signature bytes) of the exact
// bytes of an update list or info file against the built-in public key (see the README
// on publishing an update). The maker signs each file with
//   openssl pkeyutl -sign -inkey key.pem -rawin -in stdlist.xml | base64 -w0 > stdlist.xml.sig
// Tests point the check at their own key with the environment variable
// MK_TEST_UPDATE_KEY (a PEM public key file).
bool VerifyUpdateSignature(const QByteArray& data, const QByteArray& signatureBase64);

// The update key a program file was built with: every build of MK and gorvi carries a
// marker "<<MkUpdateKey=" + the Base64 public key + ">>", read back from the file without
// running it. BuiltInUpdateKey is this program's own (never the test key);
// ReadUpdateKeyStamp is empty for a file without the marker. UpdateKeyStampText is the
// marker of a key (tests write it into stand-in files).
QString BuiltInUpdateKey();
QString ReadUpdateKeyStamp(const QString& path);
QByteArray UpdateKeyStampText(const QString& keyBase64);

// Lower-case hexadecimal SHA-256 of a file's bytes; empty when it cannot be read.
QString FileSha256(const QString& path);
// Compares a file's digest with an announced one (hex, letter case ignored).
bool FileMatchesSha256(const QString& path, const QString& announced);

// The absolute path of folder + name inside the program folder, or empty when path or
// name is absolute, holds a ".." part, or would lead outside the program folder
// (following any symbolic links of the folders that already exist). "\" counts as "/".
QString SafeInstallPath(const QString& programFolder, const QString& relFolder, const QString& name);

}  // namespace mk
