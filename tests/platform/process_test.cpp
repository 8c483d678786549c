// Watching other processes: alive, ended, signalled, and never a process that only
// happens to get the same id later.
#include "platform/process.h"

#include "fixtures/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks a child that execs sleep for 30 seconds, first ignoring SIGTERM if asked; the ignored
// disposition survives exec. If exec fails, the child leaves with _exit(127), so it never runs the
// parent's test code or exit handlers. The parent gets the child's pid, or -1 if fork failed.
pid_t StartSleeper(bool ignoreTerm) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignoreTerm) signal(SIGTERM, SIG_IGN);
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(ProcessWatch, SeesTheEndOfAChildWithoutReapingIt) {
    const pid_t pid = StartSleeper(false);
    ASSERT_GT(pid, 0);
    mk::ProcessWatch watch(pid);
    ASSERT_TRUE(watch.Valid());
    EXPECT_TRUE(watch.Alive());
    EXPECT_TRUE(mk::ProcessAlive(pid));
    EXPECT_FALSE(watch.WaitExit(50));
    EXPECT_TRUE(watch.Signal(SIGTERM));
    EXPECT_TRUE(watch.WaitExit(5000));
    EXPECT_FALSE(watch.Alive());
    EXPECT_FALSE(mk::ProcessAlive(pid));  // ended, not yet reaped
    // Once the end has been seen, Signal refuses even SIGKILL.
    EXPECT_FALSE(watch.Signal(SIGKILL));
    int status = 0;
    // The watch left the ended child unreaped; reaping it here shows that the SIGTERM is what
    // ended it.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(ProcessWatch, AProcessThatIsGoneIsNeverWatched) {
    const pid_t pid = StartSleeper(false);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    mk::ProcessWatch watch(pid);
    EXPECT_FALSE(watch.Valid());
    EXPECT_FALSE(watch.Alive());
    // With no process to watch, WaitExit reports the end at once, even with a zero timeout.
    EXPECT_TRUE(watch.WaitExit(0));
    EXPECT_FALSE(watch.Signal(SIGTERM));
    EXPECT_FALSE(mk::ProcessAlive(0));
    mk::ProcessWatch none(0);
    EXPECT_FALSE(none.Valid());
}

TEST(ProcessWatch, SigkillEndsAProcessThatIgnoresTheCloseRequest) {
    const pid_t pid = StartSleeper(true);
    mk::ProcessWatch watch(pid);
    QThread::msleep(50);  // let the child install its handler
    EXPECT_TRUE(watch.Signal(SIGTERM));
    // The ignored SIGTERM leaves the sleeper running past 200 ms, and only SIGKILL ends it.
    EXPECT_FALSE(watch.WaitExit(200));
    EXPECT_TRUE(watch.Signal(SIGKILL));
    EXPECT_TRUE(watch.WaitExit(5000));
    waitpid(pid, nullptr, 0);
}

TEST(StartProgram, PassesArgumentsUnchangedWithoutAShell) {
    mktest::TempDir dir;
    const QString out = dir.file("args.txt");
    const QString script = dir.file("echo.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes each argument in brackets to args.txt beside itself, so an empty
        // argument shows as [] and any shell expansion or word splitting would change the text.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int64_t pid = 0;
    ASSERT_TRUE(mk::StartProgram(script, {"a b", "$(touch x)", "", "\"q\""}, &pid));
    EXPECT_GT(pid, 0);
    // Polls for about two seconds for the file, then waits 20 ms more so the script has finished
    // writing it.
    for (int i = 0; i < 200 && !QFile::exists(out); ++i) QThread::msleep(10);
    QThread::msleep(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "[a b][$(touch x)][][\"q\"]");
    // No file named x means $(touch x) arrived as plain text and was never run by a shell.
    EXPECT_FALSE(QFile::exists(dir.file("x")));
    EXPECT_FALSE(mk::StartProgram(dir.file("missing"), {}));
}

}  // namespace
