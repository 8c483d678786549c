// Version stamps read from program files without running them.
#include "platform/version_stamp.h"

#include "fixtures/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Truncate makes each case's bytes fully replace the previous case's in the same file.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(VersionStamp, ReadsOnlyAWellFormedMarker) {
    mktest::TempDir dir;
    const QByteArray opening = mk::VersionStampText("1").left(16);  // "<<MkFileVersion="
    struct Case {
        const char* what;
        QByteArray bytes;
        QString want;
    } cases[] = {
        {"marker among binary bytes", QByteArray("\x7f" "ELF\0\0junk", 9) + mk::VersionStampText("3.1.4.1") + "tail",
         "3.1.4.1"},
        {"opening without a version first, then a real one",
         opening + QByteArray("\0\0", 2) + mk::VersionStampText("2.0"), "2.0"},
        {"version not closed", opening + "1.2.3", ""},
        {"letters in the version", opening + "1.2a>>", ""},
        {"no marker", "plain text file", ""},
        {"empty file", "", ""},
    };
    // All cases reuse one path. A stamp comes back only when an opening is followed by a version
    // without letters that is then closed; an earlier opening that does not qualify is skipped in
    // favour of a later real one.
    for (const Case& c : cases) {
        const QString path = dir.file("f");
        Write(path, c.bytes);
        EXPECT_EQ(mk::ReadVersionStamp(path), c.want) << c.what;
    }
    // A missing file reads as an empty stamp, the same as a file without one.
    EXPECT_EQ(mk::ReadVersionStamp(dir.file("missing")), "");
}

}  // namespace
