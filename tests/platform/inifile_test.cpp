#include "platform/inifile.h"

#include "fixtures/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using mk::IniFile;

namespace {

void WriteRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadRaw(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

TEST(IniFile, MissingFileYieldsDefaults) {
    mktest::TempDir dir;
    IniFile ini(dir.file("Morvelkin.ini"));
    EXPECT_EQ(ini.ReadString("base", "curplanid", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("show", "Top", -1), -1);
    EXPECT_FALSE(ini.ValueExists("show", "Top"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("Morvelkin.ini")));  // reading creates nothing
}

TEST(IniFile, ReadsWithNamesComparedWithoutCase) {
    mktest::TempDir dir;
    const QString path = dir.file("a.ini");
    WriteRaw(path,
             "; comment line\r\n"
             "[Show]\r\n"
             "  TOP = 120 \r\n"
             "height=480\r\n"
             "\r\n"
             "[base]\r\n"
             "curplanid=17\r\n"
             "text= 中文 值 \r\n"
             "empty=\r\n"
             "[show]\r\n"
             "Top=999\r\n");
    IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"show", "top", "120"},   // first section of the name wins
        {"SHOW", "Height", "480"},
        {"Base", "CURPLANID", "17"},
        {"base", "text", QStringLiteral("中文 值")},
        {"base", "empty", ""},
        {"base", "missing", "dflt"},
        {"planday", "plan1", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    EXPECT_TRUE(ini.ValueExists("base", "empty"));
}

TEST(IniFile, IntegersAreDecimalOrDefault) {
    mktest::TempDir dir;
    const QString path = dir.file("a.ini");
    WriteRaw(path,
             "[n]\n"
             "plain=42\nneg=-7\nplus=+5\nspaced=  13  \n"
             "hex=0x10\ntrailing=12abc\nblank=\nbig=2147483648\nmin=-2147483648\nsign=-\n");
    IniFile ini(path);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {
        {"plain", 42}, {"neg", -7},     {"plus", 5},    {"spaced", 13},       {"hex", -99}, {"trailing", -99},
        {"blank", -99}, {"big", -99}, {"min", INT32_MIN}, {"sign", -99}, {"absent", -99},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("n", c.key, -99), c.expected) << c.key;
}

TEST(IniFile, WritesKeyByKeyKeepingEverythingElse) {
    mktest::TempDir dir;
    const QString path = dir.file("a.ini");
    WriteRaw(path,
             "; keep me\r\n"
             "[show]\r\n"
             "Top=1\r\n"
             "Left=2\r\n"
             "\r\n"
             "[product]\r\n"
             "type=\xB1\xEA\xD7\xBC\r\n"  // not UTF-8: written by another program
             "ver=20000\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("SHOW", "top", 55));        // existing key, other case
    ASSERT_TRUE(ini.WriteInteger("show", "Width", 800));     // new key in an existing section
    ASSERT_TRUE(ini.WriteString("base", "curplanid", "3"));  // new section
    EXPECT_EQ(ReadRaw(path),
              "; keep me\r\n"
              "[show]\r\n"
              "Top=55\r\n"
              "Left=2\r\n"
              "Width=800\r\n"
              "\r\n"
              "[product]\r\n"
              "type=\xB1\xEA\xD7\xBC\r\n"
              "ver=20000\r\n"
              "\r\n"
              "[base]\r\n"
              "curplanid=3\r\n");
    EXPECT_EQ(ini.ReadInteger("show", "TOP", -1), 55);
}

TEST(IniFile, NewFileAndRoundTripOfText) {
    mktest::TempDir dir;
    const QString path = dir.file("new.ini");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("product", "softname", QStringLiteral("MK")));
    ASSERT_TRUE(ini.WriteString("product", "type", QStringLiteral("标准版")));
    ASSERT_TRUE(ini.WriteString("base", "curplanid", QString()));
    EXPECT_EQ(QString::fromUtf8(ReadRaw(path)),
              QStringLiteral("[product]\nsoftname=MK\ntype=标准版\n\n[base]\ncurplanid=\n"));
    EXPECT_EQ(ini.ReadString("product", "type"), QStringLiteral("标准版"));
}

TEST(IniFile, LineBreaksInAValueCannotAddKeys) {
    mktest::TempDir dir;
    IniFile ini(dir.file("a.ini"));
    ASSERT_TRUE(ini.WriteString("base", "curplanid", "1\r\n[show]\nTop=5"));
    EXPECT_FALSE(ini.ValueExists("show", "Top"));
    EXPECT_EQ(ini.ReadString("base", "curplanid"), "1  [show] Top=5");
}

TEST(IniFile, WriteReplacesTheFileAtomically) {
    mktest::TempDir dir;
    const QString path = dir.file("a.ini");
    WriteRaw(path, "[show]\nTop=1\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // A reader holding the old file keeps seeing the old text: the write renames a new
    // file over it instead of rewriting it in place.
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("show", "Top", 2));
    EXPECT_EQ(held.readAll(), "[show]\nTop=1\n");
    EXPECT_EQ(ReadRaw(path), "[show]\nTop=2\n");
    // No temporary file is left beside it, and the file keeps its permissions.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFile, WriteIntoMissingFolderFails) {
    mktest::TempDir dir;
    IniFile ini(dir.file("missing-folder/a.ini"));
    EXPECT_FALSE(ini.WriteInteger("show", "Top", 1));
}

// A start clears what killed writes of the settings file left: regular files named after
// it + "._ini" + six letters or digits that no running write holds. Other names, links
// (and what they point to), folders, and a temporary file that a write holds stay.
TEST(IniFile, LeftoverTemporaryFilesOfKilledWritesAreRemoved) {
    mktest::TempDir dir;
    const QString path = dir.file("Morvelkin.ini");
    WriteRaw(path, "[product]\nver=1\n");
    WriteRaw(dir.file("target.txt"), "pointed to");
    enum class Kind { File, Link, Folder, Held };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    } cases[] = {
        {"Morvelkin.ini._iniAb12Cd", Kind::File, true},
        {"Morvelkin.ini._ini000000", Kind::File, true},
        {"Morvelkin.ini._iniAb12C", Kind::File, false},
        {"Morvelkin.ini._iniAb12Cde", Kind::File, false},
        {"Morvelkin.ini._iniAb-2Cd", Kind::File, false},
        {"Morvelkin.ini._ini.b12Cd", Kind::File, false},
        {"morvelkin.ini._iniAb12Cd", Kind::File, false},
        {"Morvelkin.ini.Ab12Cd", Kind::File, false},
        {"Morvelkin.ini.bak", Kind::File, false},
        {"Other.ini._iniAb12Cd", Kind::File, false},
        {"Morvelkin.ini._iniLinkTo", Kind::Link, false},
        {"Morvelkin.ini._iniFolder", Kind::Folder, false},
        {"Morvelkin.ini._iniHeld01", Kind::Held, false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        const QString file = dir.file(c.name);
        switch (c.kind) {
        case Kind::File: WriteRaw(file, "left"); break;
        case Kind::Link: ASSERT_TRUE(QFile::link(dir.file("target.txt"), file)); break;
        case Kind::Folder: ASSERT_TRUE(QDir().mkdir(file)); break;
        case Kind::Held: {
            WriteRaw(file, "being written");
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
            break;
        }
        }
    }
    mk::RemoveLeftoverIniTemps(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFileInfo fi(dir.file(c.name));
        EXPECT_EQ(!fi.exists() && !fi.isSymLink(), c.removed);
    }
    for (const int fd : held) ::close(fd);
    EXPECT_EQ(ReadRaw(path), "[product]\nver=1\n");
    EXPECT_EQ(ReadRaw(dir.file("target.txt")), "pointed to");

    // A write leaves nothing of its own beside the file.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_TRUE(IniFile(path).WriteInteger("product", "ver", 2));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(ReadRaw(path), "[product]\nver=2\n");
}

// The file size limit of the process, lowered for a scope; past it a write fails (EFBIG)
// instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldAction_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldAction_);
    }

private:
    rlimit old_{};
    sighandler_t oldAction_;
};

// Both ways of writing (an unnamed file where the file system has them, else a named one)
// replace the file whole, keep its mode bits and leave nothing beside it; a write that
// fails (the file size limit reached while it writes) leaves the file as it was and
// nothing beside it either.
TEST(IniFile, AWriteReplacesTheFileWholeOrNotAtAll) {
    struct Case {
        const char* what;
        bool unnamed;
        bool fits;
    } cases[] = {
        {"unnamed", true, true},
        {"unnamed, past the size limit", true, false},
        {"named", false, true},
        {"named, past the size limit", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mktest::TempDir dir;
        const QString path = dir.file("Morvelkin.ini");
        const QByteArray old = "[product]\nver=1\n";
        WriteRaw(path, old);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        const QString value(c.fits ? 10 : 100000, QLatin1Char('v'));
        bool written = false;
        mk::IniWriteUnnamed = c.unnamed;
        {
            const FileSizeLimit limit(4096);
            written = IniFile(path).WriteString("product", "note", value);
        }
        mk::IniWriteUnnamed = true;
        EXPECT_EQ(written, c.fits);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Morvelkin.ini"});
        EXPECT_EQ(ReadRaw(path), c.fits ? old + "note=" + value.toLatin1() + "\n" : old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}
