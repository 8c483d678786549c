// Closing the main program before a file that needs it is installed: SIGTERM as the
// close request, SIGKILL when it keeps running, and the question of the interactive mode.
#include "update_site.h"

#include "updater/update_list.h"
#include "updater/update_run.h"
#include "updater/update_window.h"

#include <QLabel>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace mktest;

// Each test serves one update list, runs the updater in a given mode and checks how the registered
// main-program process ends. That process is a forked child running sleep 30. The message box hook
// records every question and answers OK/Cancel boxes with answer.
class CloseMain : public ::testing::Test {
protected:
    void SetUp() override {
        savedBox = mk::UpdMessageBoxHook;
        mk::UpdMessageBoxHook = [this](QWidget*, const QString& text, bool okCancel) {
            questions << text;
            return okCancel ? answer : true;
        };
        // Close waiting and forced ending are cut to 100 and 400 ms so the SIGKILL test finishes
        // quickly, and TearDown writes back 3000 and 30000.
        mk::UpdCloseWaitMs = 100;
        mk::UpdKillAfterMs = 400;
    }
    void TearDown() override {
        mk::UpdMessageBoxHook = savedBox;
        mk::UpdCloseWaitMs = 3000;
        mk::UpdKillAfterMs = 30000;
        // A child not yet reaped by TermSignal or by a test is killed and reaped here, so no
        // process outlives the test.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    void StartMain(bool ignoreTerm) {
        child = fork();
        if (child == 0) {
            // An ignored SIGTERM stays ignored across exec, so sleep keeps running when asked to
            // close.
            if (ignoreTerm) signal(SIGTERM, SIG_IGN);
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            // Reached only if exec fails.
            _exit(127);
        }
        // Gives the child time to set its signal handling and exec before the updater can signal
        // it.
        usleep(50000);
        mk::UpdPid = child;
        mk::WatchMainProgram(child);
    }
    // One umod file, listed and run.
    void Run(int mode) {
        // A failed ASSERT below returns from Run only, so the calling test carries on and its own
        // checks fail as well.
        mk::UpdMode = mode;
        const std::string body = "needs the main program closed";
        site.serveList(ListXml("<r ver=\"2\"><downfiles>" +
                               FileEntry(site.serveFile("u", body), body, "name=\"core.so\" umod=\"1\"") +
                               "</downfiles></r>"));
        ASSERT_EQ(mk::FetchUpdateList(w, "std", "1"), 1);
        ASSERT_TRUE(mk::ListReleases(w));
        mk::RunUpdate(w);
    }
    bool Installed() const { return QFile::exists(site.path("core.so")); }
    // Blocks until the child ends. Returns its signal number, 0 for a normal exit, or -1 if
    // waitpid fails, and clears child so TearDown does not wait again.
    int TermSignal() {
        int status = 0;
        if (waitpid(child, &status, 0) != child) return -1;
        child = 0;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    UpdateSite site;
    mk::Tfrm_update w;
    pid_t child = 0;
    // This is the reply to OK/Cancel questions; plain messages are answered true.
    bool answer = true;
    QStringList questions;
    std::function<bool(QWidget*, const QString&, bool)> savedBox;
};

TEST_F(CloseMain, AutomaticModeClosesByCloseRequest) {
    StartMain(false);
    Run(1);
    EXPECT_TRUE(Installed());
    EXPECT_EQ(w.UpdateTag(), 2);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(TermSignal(), SIGTERM);
}

TEST_F(CloseMain, AProgramThatIgnoresTheCloseRequestIsEnded) {
    StartMain(true);
    Run(1);
    EXPECT_TRUE(Installed());
    EXPECT_EQ(TermSignal(), SIGKILL);
}

// The first run's refusal must leave neither core.so nor core.so._up behind and the main program
// still running. The second run asks again, installs the file and closes the program by SIGTERM.
TEST_F(CloseMain, InteractiveModeAsksOnceAndTheAnswerDecides) {
    StartMain(false);
    answer = false;
    Run(2);
    EXPECT_FALSE(Installed());
    EXPECT_EQ(w.Lab_msg->text(), "更新已经取消");
    EXPECT_EQ(w.UpdateTag(), 1);
    EXPECT_EQ(questions, QStringList{"准备更新MK主程序，请点击确定关闭主程序"});
    EXPECT_FALSE(QFile::exists(site.path("core.so._up")));
    EXPECT_TRUE(mk::MainProgramAlive());

    questions.clear();
    answer = true;
    Run(2);
    EXPECT_TRUE(Installed());
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(TermSignal(), SIGTERM);
}

// With process id 0 there is nothing to signal, so the mode-3 run only shows a reminder and
// installs anyway.
TEST_F(CloseMain, WithoutAProcessIdTheUserIsOnlyReminded) {
    mk::UpdPid = 0;
    mk::WatchMainProgram(0);
    Run(3);
    EXPECT_TRUE(Installed());
    EXPECT_EQ(questions, QStringList{"请确认已关闭MK主程序"});
}

// A file that replaces the main program closes it first whatever umod says: the user is
// asked (or, with no process to close, reminded), and the main program ends, while its
// old file is still in place.
TEST_F(CloseMain, AMainProgramFileClosesTheMainProgramWithoutUmod) {
    struct Case {
        const char* what;
        int mode;
        bool running;
        QStringList questions;
    } cases[] = {
        {"interactive", 2, true, {"准备更新MK主程序，请点击确定关闭主程序"}},
        {"automatic", 1, true, {}},
        {"started by hand", 3, false, {"请确认已关闭MK主程序"}},
    };
    // The running process copies the main program's file here on SIGTERM, which records what the
    // file held when the process was asked to close.
    const QString seen = site.path("seen.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mk::UpdMainPath = site.path("MK");
        // Each case starts from the old file, since the previous case replaced it, and removes the
        // previous copy in seen so it cannot satisfy the check.
        WriteBytes(mk::UpdMainPath, "old main");
        QFile::remove(seen);
        questions.clear();
        // What the main program's file holds when the user is asked, and when the
        // running stand-in gets its close request.
        QStringList heldWhenAsked;
        mk::UpdMessageBoxHook = [&](QWidget*, const QString& text, bool) {
            questions << text;
            heldWhenAsked << QString::fromStdString(ReadBytes(mk::UpdMainPath));
            return true;
        };
        if (c.running) {
            child = fork();
            if (child == 0) {
                // The trap exits with status 0, so this process ends normally rather than by
                // SIGTERM.
                const std::string script = "trap 'cat \"" + mk::UpdMainPath.toStdString() + "\" > \"" +
                                           seen.toStdString() + "\"; exit 0' TERM; while :; do sleep 0.05; done";
                execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            usleep(50000);
            mk::UpdPid = child;
            mk::WatchMainProgram(child);
        } else {
            mk::UpdPid = 0;
            mk::WatchMainProgram(0);
        }
        mk::UpdMode = c.mode;
        const std::string body = "new main";
        // The entry carries type="main" and no umod attribute, yet its body ends up at
        // UpdMainPath.
        site.serveList(ListXml("<r ver=\"2\"><downfiles>" +
                               FileEntry(site.serveFile("m", body), body, "name=\"MK.new\" type=\"main\"") +
                               "</downfiles></r>"));
        ASSERT_EQ(mk::FetchUpdateList(w, "std", "1"), 1);
        ASSERT_TRUE(mk::ListReleases(w));
        mk::RunUpdate(w);

        EXPECT_EQ(w.UpdateTag(), 2) << w.Lab_msg->text().toStdString();
        EXPECT_EQ(ReadBytes(mk::UpdMainPath), "new main");
        EXPECT_EQ(questions, c.questions);
        for (const QString& held : heldWhenAsked) EXPECT_EQ(held, "old main");
        if (c.running) {
            EXPECT_EQ(ReadBytes(seen), "old main") << "the main program was not closed before its file was replaced";
            EXPECT_FALSE(mk::MainProgramAlive());
            // The trap has already exited. kill and waitpid reap the process, and child is cleared
            // so TearDown skips it.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = 0;
        }
    }
}

}  // namespace
