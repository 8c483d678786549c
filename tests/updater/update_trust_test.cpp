// What the programs trust: the built-in update key, digests and install paths.
#include "update_site.h"

#include "updater/update_trust.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace mktest;

TEST(UpdateSignature, BuiltInKeyAcceptsOnlyTheMakersSignatureOfTheExactBytes) {
    // Signed with the maker's private key.
    const QByteArray list = "<?xml version=\"1.0\"?><main></main>";
    const QByteArray sig =
        "2HUngZSeJhNNK5k63YV2q+XZb9inTVFNeAo9W0Qr8UBjEY70rxOs7dXXEUmi8GRin8h4jE9bWZgLBX+/dS8HAw==\n";
    // No UpdateSite exists in this test, so MK_TEST_UPDATE_KEY is unset and the check must use the
    // built-in key that made the fixed signature above.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("MK_TEST_UPDATE_KEY"));
    EXPECT_TRUE(mk::VerifyUpdateSignature(list, sig));
    // Adding one trailing newline to the signed bytes breaks the match, while the signature text
    // itself may end in a newline, as the fixed one does.
    EXPECT_FALSE(mk::VerifyUpdateSignature(list + "\n", sig));
    // A truncated signature, an empty one and text that is not base64 are each refused.
    EXPECT_FALSE(mk::VerifyUpdateSignature(list, sig.left(40)));
    EXPECT_FALSE(mk::VerifyUpdateSignature(list, ""));
    EXPECT_FALSE(mk::VerifyUpdateSignature(list, "not base64 at all!"));
}

TEST(UpdateSignature, ASignatureByAnotherKeyIsRefused) {
    SigningKey other;
    const std::string list = "<?xml version=\"1.0\"?><main></main>";
    // A valid Ed25519 signature from a freshly generated key still fails, because only the
    // built-in public key is trusted here.
    EXPECT_FALSE(mk::VerifyUpdateSignature(QByteArray::fromStdString(list), QByteArray::fromStdString(other.sign(list))));
}

TEST(FileDigest, ComparesTheWholeAnnouncedDigest) {
    TempDir dir;
    WriteBytes(dir.file("f"), "abc");
    const QString sha = QString::fromStdString(Sha256Hex("abc"));
    EXPECT_EQ(mk::FileSha256(dir.file("f")), sha);
    // Spaces around the digest and upper-case hex are accepted, but a 63-digit prefix, an empty
    // digest and a missing file are all refused.
    EXPECT_TRUE(mk::FileMatchesSha256(dir.file("f"), " " + sha.toUpper() + " "));
    EXPECT_FALSE(mk::FileMatchesSha256(dir.file("f"), sha.left(63)));
    EXPECT_FALSE(mk::FileMatchesSha256(dir.file("f"), ""));
    EXPECT_FALSE(mk::FileMatchesSha256(dir.file("missing"), sha));
}

TEST(SafeInstallPath, StaysInsideTheProgramFolder) {
    TempDir dir;
    QDir().mkpath(dir.file("sub"));
    // Both links sit inside the folder but lead outside it, so the check has to resolve links and
    // cannot only tidy the path text.
    QFile::link("/tmp", dir.file("out"));
    QFile::link("/etc/hostname", dir.file("host"));
    struct Case {
        QString path;
        QString name;
        QString want;  // relative to the folder; "" refused
    } cases[] = {
        {"", "a.txt", "a.txt"},
        {"sub", "a.txt", "sub/a.txt"},
        {"sub\\deeper", "a.txt", "sub/deeper/a.txt"},
        {"", "x/./y.txt", "x/y.txt"},
        {"", "../a.txt", ""},
        {"sub/..", "a.txt", ""},
        {"/etc", "passwd", ""},
        {"C:\\Windows", "a.dll", ""},
        {"", "", ""},
        {"", "dir/", ""},
        {"out", "a.txt", ""},   // a link that leads outside
        {"", "host", ""},       // a link as the target
        {"", "a\nb", ""},
    };
    for (const Case& c : cases) {
        const QString got = mk::SafeInstallPath(dir.path(), c.path, c.name);
        // Accepted results are built from the folder's canonical path, not from dir.path(), so a
        // temporary folder reached through a link still compares equal.
        const QString want = c.want.isEmpty() ? QString() : QDir(dir.path()).canonicalPath() + "/" + c.want;
        EXPECT_EQ(got, want) << c.path.toStdString() << " | " << c.name.toStdString();
    }
}

}  // namespace
