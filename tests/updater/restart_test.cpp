// Restarting MK through the updater: the stamp on the updater arms a restart, and the
// restart watcher starts the program again once the process it watches has ended.
#include "update_site.h"

#include "common/log_sink.h"
#include "common/restart.h"
#include "common/settings.h"
#include "platform/version_stamp.h"
#include "updater/cmdline.h"
#include "updater/updater_main.h"
#include "updater/update_trust.h"

#include <QProcess>
#include <QThread>
#include <thread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace mktest;

TEST(ProgramFiles, BothCarryTheProjectVersionStamp) {
    for (const char* name : {"/MK", "/gorvi"})
        EXPECT_EQ(mk::ReadVersionStamp(QStringLiteral(MK_PROGRAM_DIR) + name),
                  QStringLiteral("%1.0").arg(QStringLiteral(MK_PROJECT_VERSION)))
            << name;
}

// MK refuses an updater built with another update key, so both program files must carry
// the key they were built with, readable from the file.
TEST(ProgramFiles, BothCarryTheUpdateKeyTheyWereBuiltWith) {
    ASSERT_EQ(mk::BuiltInUpdateKey().size(), 60);
    for (const char* name : {"/MK", "/gorvi"})
        EXPECT_EQ(mk::ReadUpdateKeyStamp(QStringLiteral(MK_PROGRAM_DIR) + name), mk::BuiltInUpdateKey()) << name;
}

TEST(ArmRestart, NeedsAnUpdaterWithAVersionStamp) {
    TempDir dir;
    mk::SetProgramFolder(dir.path());
    LogRecorder log;
    mk::SetLogSink(&log);
    struct Case {
        const char* what;
        QByteArray updater;  // empty: no file
        bool autoMode;
        bool want;
        QString param;
    } cases[] = {
        {"stamped updater, automatic mode", "xx" + mk::VersionStampText("2.6.2.0") + "yy", true, true, "/auto"},
        {"stamped updater, manual", mk::VersionStampText("1.0"), false, true, ""},
        {"updater without stamp", "#!/bin/sh\n", true, false, ""},
        {"no updater", "", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file("gorvi"));
        if (!c.updater.isEmpty()) {
            ASSERT_TRUE(WriteBytes(dir.file("gorvi"), c.updater.toStdString()));
        }
        log.lines.clear();
        log.colours.clear();
        mk::AutoMode = c.autoMode;
        mk::RestartParam.clear();
        mk::RestartPending = !c.want;
        EXPECT_EQ(mk::ArmRestart(), c.want);
        EXPECT_EQ(mk::RestartPending, c.want);
        EXPECT_EQ(mk::RestartParam, c.param);
        if (c.want) {
            EXPECT_TRUE(log.lines.isEmpty());
        } else {
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_EQ(log.lines[0], "\r\n警告：gorvi.exe文件无效，无法自动重启，请前往官网下载最新程序");
            EXPECT_EQ(log.colours[0], 255u);
        }
    }
    mk::AutoMode = false;
    mk::RestartPending = false;
    mk::SetLogSink(nullptr);
    mk::SetProgramFolder(QString());
}

// A stand-in main program that writes its arguments into a file beside it.
QString WriteStandIn(const TempDir& dir) {
    const QString path = dir.file("MK");
    WriteBytes(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/started.txt\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::string WaitForFile(const QString& path, int ms = 5000) {
    for (int i = 0; i < ms / 10 && !QFile::exists(path); ++i) QThread::msleep(10);
    QThread::msleep(30);
    return ReadBytes(path);
}

TEST(RestartWatcher, StartsTheProgramOnlyAfterTheWatchedProcessEnded) {
    TempDir dir;
    const QString program = WriteStandIn(dir);
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The watcher runs in a thread of its own here; gorvi runs it as its whole program.
    bool started = false;
    std::thread watcher([&] { started = mk::RunRestartWatcher(child, program, " /auto"); });
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(dir.file("started.txt")));
    kill(child, SIGTERM);
    EXPECT_EQ(WaitForFile(dir.file("started.txt")), "[/auto]");
    watcher.join();
    EXPECT_TRUE(started);
    waitpid(child, nullptr, 0);
}

TEST(RestartWatcher, GorviInModeZeroRestartsAProgramWhoseProcessIsGone) {
    TempDir dir;
    const QString program = WriteStandIn(dir);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);  // gone, its id free for reuse
    QProcess gorvi;
    gorvi.start(QStringLiteral(MK_PROGRAM_DIR) + "/gorvi",
                {"0", QString::number(child), mk::QuotedCommandLine({program, "/auto"}), "std", ""});
    ASSERT_TRUE(gorvi.waitForFinished(10000));
    EXPECT_EQ(gorvi.exitCode(), 0);
    EXPECT_EQ(WaitForFile(dir.file("started.txt")), "");  // started without arguments
    EXPECT_TRUE(QFile::exists(dir.file("started.txt")));
}

}  // namespace
