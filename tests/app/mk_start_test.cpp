// MK started as a program from a fresh copy of its program folder, without a display.
#include "mk_program.h"
#include "fixtures/temp_dir.h"
#include "platform/inifile.h"
#include "runner/plan_db.h"
#include "storage/startup_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using mktest::MkProcess;
using mktest::ProgramCopy;
using mktest::Shown;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SetMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

void SetOwner(const QString& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
}

}  // namespace

TEST(MkStart, ReachesItsMainWindowOffscreen) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << mktest::BuiltProgramFolder().toStdString();
    mktest::TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(mk.Finish());
    EXPECT_EQ(mk.ExitCode(), 0) << mk.Err().toStdString();
    EXPECT_TRUE(mk.Out().contains(Shown));
}

// A write of the settings file killed on a file system without unnamed files leaves its
// temporary file beside Morvelkin.ini; MK's start removes it, and only it.
TEST(MkStart, TheTemporaryFileOfAKilledSettingsWriteGoesAtTheStart) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    };
    write(copy.File("Morvelkin.ini._iniK1lled"), "[product]\nver=");
    write(copy.File("Morvelkin.ini.old"), "the user's");
    mktest::TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(mk.Finish());
    EXPECT_EQ(mk.ExitCode(), 0) << mk.Err().toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy.File("Morvelkin.ini._iniK1lled")));
    EXPECT_EQ(ReadAll(copy.File("Morvelkin.ini.old")), "the user's");
}

TEST(MkStart, SecondCopyInTheSameFolderIsRefusedAnotherFolderRuns) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::TempDir runtime;
    MkProcess first(copy, runtime.path(), "MK_REPORT_START");
    ASSERT_TRUE(first.WaitForOutput(Shown)) << first.Err().toStdString();

    MkProcess second(copy, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(second.Finish());
    EXPECT_NE(second.ExitCode(), 0);
    EXPECT_TRUE(second.Err().contains(mk::StartupMessageSecondCopy));
    EXPECT_FALSE(second.Out().contains(Shown));

    ProgramCopy elsewhere;
    ASSERT_TRUE(elsewhere.Ok());
    MkProcess third(elsewhere, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(third.Finish());
    EXPECT_EQ(third.ExitCode(), 0) << third.Err().toStdString();
    EXPECT_TRUE(third.Out().contains(Shown));

    EXPECT_EQ(first.Process().state(), QProcess::Running);
}

TEST(MkStart, FailedCheckEndsWithoutWaitingForAClick) {
    struct Case {
        const char* what;
        std::function<void(const ProgramCopy&)> damage;
        QString message;
    } cases[] = {
        {"no database", [](const ProgramCopy& c) { QFile::remove(c.File("mk.mdb")); }, mk::StartupMessageNoDatabase},
        {"not a database",
         [](const ProgramCopy& c) {
             QFile f(c.File("mk.mdb"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray("not a database ").repeated(200));
         },
         mk::StartupMessageConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramCopy copy;
        ASSERT_TRUE(copy.Ok());
        c.damage(copy);
        mktest::TempDir runtime;
        MkProcess mk(copy, runtime.path(), "MK_EXIT_AFTER_START");
        ASSERT_TRUE(mk.Finish());
        EXPECT_NE(mk.ExitCode(), 0);
        EXPECT_TRUE(mk.Err().contains(c.message));
        EXPECT_FALSE(mk.Out().contains(Shown));
    }
}

namespace {

// Replaces the copy's database by one with a plan (ticked at the last close, three runs
// a day) whose rules pass their checks, and automatic work every second.
void PutPlanDatabase(const ProgramCopy& copy) {
    mktest::PlanDb db;
    ASSERT_TRUE(db.ok());
    const int plan = db.Plan(db.Group("组"), "方案", true, 3);
    db.Insert("update base set delaytime=0, recplansel=:sel", {{"sel", "," + QString::number(plan)}});
    ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
    QString error;
    ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QThread::msleep(50);
    return cond();
}

}  // namespace

TEST(MkStart, AutoWorksHeadlessAndSigtermClosesLikeTheWindow) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    PutPlanDatabase(copy);
    mktest::TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/Auto"});
    ASSERT_TRUE(mk.WaitForOutput(Shown)) << mk.Err().toStdString();
    const mk::IniFile ini(copy.File("Morvelkin.ini"));
    // The timer's list step took the restored plan and counted today's run.
    EXPECT_TRUE(WaitFor([&] { return ini.ValueExists("planday", "plan1"); }, 15000)) << mk.Err().toStdString();
    // Without a display the work log is followed on standard error, time and view first.
    static const QRegularExpression workLogLine(QString::fromUtf8("(^|\n)\\d\\d:\\d\\d:\\d\\d \\[工作记录\\] 执行："));
    EXPECT_TRUE(WaitFor(
        [&] {
            mk.Process().waitForReadyRead(50);
            return mk.Err().contains(workLogLine);
        },
        15000))
        << mk.Err().toStdString();
    ::kill(pid_t(mk.Process().processId()), SIGTERM);
    ASSERT_TRUE(mk.Finish(15000));
    EXPECT_EQ(mk.ExitCode(), 0) << mk.Err().toStdString();
    EXPECT_EQ(ini.ReadString("base", "curplanid"), "1");
    EXPECT_GT(ini.ReadInteger("show", "Width", 0), 0);
    EXPECT_EQ(ini.ReadString("product", "softname"), "MK");
}

// A database MK may not write: the file read-only for the user, or the folder read-only so
// that no journal can be made. MK refuses to start with the file's name and the cause on
// standard error and a non-zero status, and the file is left as it was. Root writes
// whatever the modes say, so as root MK runs as the user nobody.
TEST(MkStart, DatabaseItCannotWriteIsRefusedWithTheFileAndTheCause) {
    const bool root = ::geteuid() == 0;
    QStringList wrapper;
    const uid_t user = root ? 65534 : ::geteuid();
    const gid_t group = root ? 65534 : ::getegid();
    if (root) {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) GTEST_SKIP() << "running as root without setpriv: MK cannot be run as another user";
        wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    struct Case {
        const char* what;
        bool fileWritable, folderWritable;
        const char* cause;
    } cases[] = {
        {"file read-only", false, true, "文件只读"},
        {"folder read-only", true, false, "日志文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramCopy copy;
        ASSERT_TRUE(copy.Ok());
        mktest::TempDir runtime;
        const QString db = copy.File("mk.mdb");
        // The folder and the database belong to the user when they are to be writable.
        SetOwner(copy.Path(), c.folderWritable ? user : 0, c.folderWritable ? group : 0);
        SetMode(copy.Path(), c.folderWritable ? 0755 : 0555);
        SetOwner(db, c.fileWritable ? user : 0, c.fileWritable ? group : 0);
        SetMode(db, c.fileWritable ? 0644 : 0444);
        SetOwner(runtime.path(), user, group);
        SetMode(runtime.path(), 0700);
        SetMode(copy.File("MK"), 0755);
        const QByteArray before = ReadAll(db);

        MkProcess mk(copy, runtime.path(), "MK_EXIT_AFTER_START", {"/auto"}, wrapper);
        ASSERT_TRUE(mk.Finish());
        const QString err = mk.Err();
        EXPECT_NE(mk.ExitCode(), 0) << err.toStdString();
        EXPECT_FALSE(mk.Out().contains(Shown));
        EXPECT_TRUE(err.contains(QString::fromUtf8("数据库文件") + db + QString::fromUtf8("无法写入："))) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.cause))) << err.toStdString();
        EXPECT_EQ(ReadAll(db), before);
        EXPECT_FALSE(QFileInfo::exists(db + "-journal"));
        // Let the temporary folder be removed.
        SetMode(copy.Path(), 0700);
        SetOwner(copy.Path(), ::geteuid(), ::getegid());
    }
}
