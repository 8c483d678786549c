// The real gorvi on the X server under a window manager (openbox), driven with clicks
// and keys that xdotool sends through the X server: the boxes of the update run open in
// front of the update window and take the keys, and closing the window (取消, or the
// window manager's close) ends the updater at any moment of the update.
#include "update_site.h"

#include "fixtures/window_input.h"
#include "fixtures/x11_session.h"
#include "gorvi_process.h"

#include <QGuiApplication>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace mktest;

// Where a person clicks the update window's buttons (window coordinates).
const QStringList kUpdateButton{"233", "244"};
const QStringList kCancelButton{"314", "244"};

class GorviOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "runs on the X server (ctest -R x11_gorvi_window)";
        wm_ = std::make_unique<WindowManager>();
        ASSERT_TRUE(wm_->Ready()) << wm_->Error().toStdString();
        mk::IniFile ini(site.ini());
        ini.WriteString("product", "type", "std");
        ini.WriteString("product", "softname", "MK");
        ini.WriteInteger("product", "ver", 20500);
        ASSERT_TRUE(CopyGorviInto(site.folder.path()));
    }

    std::unique_ptr<GorviProcess> Start(const QStringList& args) {
        return std::make_unique<GorviProcess>(site.folder.path(), args, QStringLiteral("xcb"), runtime.path());
    }

    // One file of a release in the list.
    void ServeOneFile(const std::string& route, const std::string& bytes, const std::string& attrs) {
        site.serveList(ListXml("<r ver=\"20510\"><downfiles>" + FileEntry(site.serveFile(route, bytes), bytes, attrs) +
                               "</downfiles></r>"));
    }

    size_t RequestsFor(const std::string& path) const {
        size_t n = 0;
        for (const RecordedRequest& r : site.server.requests()) n += r.path() == path;
        return n;
    }

    static void ClickAt(const QString& window, const QStringList& at) {
        Send(QStringList{"mousemove", "--window", window} + at + QStringList{"click", "1"});
    }

    // Clicks 立即更新 until the update run has asked for the file (a click while the
    // list is being read does nothing).
    bool StartTheRun(const QString& window, const std::string& filePath) {
        for (int i = 0; i < 15; ++i) {
            ClickAt(window, kUpdateButton);
            if (WaitFor([&] { return RequestsFor(filePath) > 0; }, 2000)) return true;
        }
        return false;
    }

    // From here on the display has no window manager.
    void StopWindowManager() { wm_.reset(); }

    UpdateSite site;
    TempDir runtime;

private:
    std::unique_ptr<WindowManager> wm_;
};

// The boxes of the update run (OK and Cancel when the running main program is to be
// closed; OK alone when it was started by hand) open in front of the update window,
// active; Return answers them, and the file is installed.
// What this cannot see: the box's own raise() and activateWindow() once it is shown.
// Qt asks for a modal window's activation itself when it maps it, and openbox raises
// what it activates (and keeps a box above the window it belongs to); so a box that
// no longer asked would pass here all the same. Without a window manager the same
// holds: the X server puts a newly created window on top, and Qt gives the modal box
// the keyboard when it maps it (see ASecondUpdatersBoxStandsInFront...).
TEST_F(GorviOnX11, BoxesOfTheUpdateRunOpenInFrontAndTakeTheKeys) {
    struct Case {
        const char* what;
        bool mainRunning;
    } cases[] = {
        {"interactive, the main program runs", true},
        {"started by hand", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(site.path("core.so"));
        mk::IniFile(site.ini()).WriteInteger("product", "ver", 20500);  // the last case's update undone
        const std::string body = "needs the main program closed";
        ServeOneFile("core", body, "name=\"core.so\" umod=\"1\"");
        site.server.clearRequests();

        // The running main program: a stand-in that ends on the close request.
        QProcess mainProgram;
        QStringList args;
        if (c.mainRunning) {
            mainProgram.start("/bin/sleep", {"600"});
            ASSERT_TRUE(mainProgram.waitForStarted(10000));
            args = QStringList{"2", QString::number(mainProgram.processId()), "\"" + site.path("MK") + "\"", "std", ""};
        }
        auto gorvi = Start(args);
        const QString window = VisibleWindowOf(gorvi->Pid());
        ASSERT_FALSE(window.isEmpty()) << gorvi->Err().toStdString();
        ASSERT_TRUE(StartTheRun(window, "/f/core")) << gorvi->Err().toStdString();

        // The box: the updater's other window on the screen.
        QString box;
        WaitFor([&] {
            for (const QString& id : VisibleWindowsOf(gorvi->Pid()))
                if (id != window) box = id;
            return !box.isEmpty();
        }, 20000);
        ASSERT_FALSE(box.isEmpty()) << "no box";
        EXPECT_EQ(Xdotool({"getwindowname", box}).out, "提示");
        EXPECT_TRUE(WaitFor([&] { return InFrontAndActive(box); }, 10000))
            << "stacking " << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).out.toStdString() << ", active "
            << RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).out.toStdString() << ", box " << box.toStdString()
            << ", window " << window.toStdString();
        Send({"key", "Return"});
        EXPECT_TRUE(WaitFor([&] { return QFile::exists(site.path("core.so")); }, 20000))
            << "the box did not take the key: nothing installed";
        if (c.mainRunning)
            EXPECT_TRUE(mainProgram.state() == QProcess::NotRunning || mainProgram.waitForFinished(10000))
                << "the main program was not closed: " << gorvi->Err().toStdString();
        gorvi->Process().terminate();
        EXPECT_TRUE(gorvi->Finish(10000));
    }
}

// A second updater started in the folder of a running one says so in a box that stands
// in front of the first one's window (which stays above other windows) and has the
// keys, under openbox and on an X server without a window manager; Return closes the
// box and ends the second updater, and the first goes on.
// Without a window manager nothing raises or activates for the box: the X server puts
// a newly created window on top of the others, and Qt gives a modal window the keyboard
// when it maps it. So here too a box that no longer raised and activated itself once
// shown would pass: neither call can be seen from outside on this X server.
TEST_F(GorviOnX11, ASecondUpdatersBoxStandsInFrontOfTheFirstsWindow) {
    site.serveList(ListXml("<r ver=\"20510\"><title>new</title></r>"));
    struct Case {
        const char* what;
        bool windowManager;
    } cases[] = {
        {"under openbox", true},
        {"without a window manager", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.windowManager) StopWindowManager();
        // The first, started by hand, reads the list.
        site.server.clearRequests();
        auto first = Start({});
        const QString window = VisibleWindowOf(first->Pid(), "MK更新");
        ASSERT_FALSE(window.isEmpty()) << first->Err().toStdString();
        ASSERT_TRUE(WaitFor([&] { return RequestsFor("/u/stdlist.xml") > 0; }, 20000)) << first->Err().toStdString();

        auto second = Start({});
        const QString box = VisibleWindowOf(second->Pid(), "提示");
        ASSERT_FALSE(box.isEmpty()) << second->Err().toStdString();
        EXPECT_TRUE(second->Err().contains("另一个MK更新程序正在运行")) << second->Err().toStdString();
        if (c.windowManager) {
            EXPECT_TRUE(WaitFor([&] { return InFrontAndActive(box); }, 10000))
                << "stacking " << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).out.toStdString()
                << ", active " << RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).out.toStdString() << ", box "
                << box.toStdString() << ", first window " << window.toStdString();
        } else {
            QList<qulonglong> fromTop;
            EXPECT_TRUE(WaitFor([&] {
                fromTop = ScreenWindowsFromTop();
                const qsizetype b = fromTop.indexOf(WindowNumber(box)), f = fromTop.indexOf(WindowNumber(window));
                return b >= 0 && f >= 0 && b < f && KeyboardFocus() == WindowNumber(box);
            }, 10000)) << "box " << box.toStdString() << ", first window " << window.toStdString() << ", keyboard "
                       << KeyboardFocus() << ", from the top " << RunTool("xwininfo", {"-root", "-children"}).out.toStdString();
        }
        Send({"key", "Return"});
        EXPECT_TRUE(second->Finish(10000)) << "the box did not take the key";
        EXPECT_EQ(second->Process().exitCode(), 0);
        EXPECT_TRUE(first->Running());
        EXPECT_EQ(VisibleWindowsOf(first->Pid()), QStringList{window});
        first->Process().terminate();
        EXPECT_TRUE(first->Finish(10000));
    }
}

// Closing the update window ends gorvi within seconds, whatever the update is doing:
// reading the list, downloading a file, unpacking a large archive, or waiting for an
// installer it has started. Closed mid-unpack, nothing more is installed: the entry
// being written goes with the folder made for it, and the version is not recorded.
TEST_F(GorviOnX11, ClosingTheWindowAtAnyMomentEndsTheUpdater) {
    enum class Moment { Check, Download, Unpack, Install };
    struct Case {
        const char* what;
        Moment moment;
        bool byCancel;  // 取消, else the window manager's close (Alt+F4)
    } cases[] = {
        {"取消 while the list is read", Moment::Check, true},
        {"Alt+F4 while the list is read", Moment::Check, false},
        {"取消 during a download", Moment::Download, true},
        {"Alt+F4 during a download", Moment::Download, false},
        {"取消 while an archive unpacks", Moment::Unpack, true},
        {"Alt+F4 while an archive unpacks", Moment::Unpack, false},
        {"取消 while an installer runs", Moment::Install, true},
        {"Alt+F4 while an installer runs", Moment::Install, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site.server.clearRequests();
        mk::IniFile(site.ini()).WriteInteger("product", "ver", 20500);  // a case before may have updated
        const QString pidFile = site.path("installer.pid");
        QFile::remove(pidFile);
        const std::string big(4 << 20, 'x');
        const QString growing = site.path("plugins/zeros.bin._new");
        const std::string installer =
            "#!/bin/sh\necho $$ > \"" + pidFile.toStdString() + "\"\nexec sleep 120\n";
        HeldReply held;
        switch (c.moment) {
        case Moment::Check:
            site.serveList(ListXml("<r ver=\"20510\"/>"));
            site.server.route("/u/stdlist.xml").body(ListXml("<r ver=\"20510\"/>")).handler(held.Handler());
            break;
        case Moment::Download: {
            const std::string list = ListXml("<r ver=\"20510\"><downfiles>" +
                                             FileEntry(site.server.url("/f/big"), big, "name=\"big.bin\"") +
                                             "</downfiles></r>");
            site.serveList(list);
            site.server.route("/f/big").header("Content-Type", "application/octet-stream").body(big).stallAfterHeaders(-1, 4096);
            break;
        }
        case Moment::Unpack: {
            // 2 GiB of zeros, a few MiB to download; the run installs the archive first.
            const std::string zeros = ZerosTarGz("zeros.bin", 2048);
            site.serveList(ListXml("<r ver=\"20510\"><downfiles>" +
                                   FileEntry(site.serveFile("later", "later"), "later", "name=\"later.txt\"") +
                                   FileEntry(site.serveFile("zeros", zeros), zeros,
                                             "name=\"zeros.tar.gz\" path=\"plugins\" compress=\"2\"") +
                                   "</downfiles></r>"));
            break;
        }
        case Moment::Install:
            ServeOneFile("setup", installer, "name=\"setup.sh\" type=\"run\"");
            break;
        }

        auto gorvi = Start({"2", "0", "\"" + site.path("MK") + "\"", "std", ""});
        const QString window = VisibleWindowOf(gorvi->Pid());
        ASSERT_FALSE(window.isEmpty()) << gorvi->Err().toStdString();
        switch (c.moment) {
        case Moment::Check:
            ASSERT_TRUE(WaitFor([&] { return RequestsFor("/u/stdlist.xml") > 0; }, 20000));
            break;
        case Moment::Download:
            // The probe, then the download itself.
            ASSERT_TRUE(StartTheRun(window, "/f/big"));
            ASSERT_TRUE(WaitFor([&] { return RequestsFor("/f/big") > 1; }, 20000));
            break;
        case Moment::Unpack:
            ASSERT_TRUE(StartTheRun(window, "/f/zeros"));
            ASSERT_TRUE(WaitFor([&] { return QFileInfo(growing).size() > 0; }, 20000));
            break;
        case Moment::Install:
            ASSERT_TRUE(StartTheRun(window, "/f/setup"));
            ASSERT_TRUE(WaitFor([&] { return QFile::exists(pidFile) && QFileInfo(pidFile).size() > 0; }, 20000));
            break;
        }

        if (c.byCancel) {
            ClickAt(window, kCancelButton);
        } else {
            Send({"windowactivate", "--sync", window});
            Send({"key", "alt+F4"});
        }
        EXPECT_TRUE(gorvi->Finish(10000)) << "gorvi still runs after its window was closed";
        EXPECT_TRUE(VisibleWindowsOf(gorvi->Pid()).isEmpty());

        if (c.moment == Moment::Unpack) {
            EXPECT_FALSE(QFileInfo::exists(site.path("plugins"))) << "the archive was unpacked or left behind";
            EXPECT_FALSE(QFileInfo::exists(growing));
            EXPECT_FALSE(QFileInfo::exists(site.path("later.txt")));
            EXPECT_FALSE(QFileInfo::exists(site.path("zeros.tar.gz._up")));
            EXPECT_EQ(mk::IniFile(site.ini()).ReadString("product", "ver"), "20500");
            // A stop, not a failure.
            EXPECT_FALSE(gorvi->Err().contains("失败")) << gorvi->Err().toStdString();
            QDir(site.path("plugins")).removeRecursively();
            QFile::remove(site.path("later.txt"));
        }

        if (c.moment == Moment::Install) {
            // The installer runs on by itself; the test ends it.
            const int pid = QString::fromStdString(ReadBytes(pidFile)).trimmed().toInt();
            if (pid > 0) ::kill(pid, SIGKILL);
        }
    }
}

}  // namespace
