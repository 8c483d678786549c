// 检查更新 of MK itself against the local HTTPS update server: the real program, started
// from a copy of its program folder on the X server with the test authority named only
// by MK_TEST_EXTRA_CA and the test key by MK_TEST_UPDATE_KEY, its menu opened with keys
// that xdotool sends through the X server. MK checks the server's certificate against
// that authority, reads the signed info file, installs the announced updater and starts
// it.
#include "mk_program.h"
#include "updater/update_site.h"

#include "fixtures/window_input.h"
#include "fixtures/x11_session.h"

#include "platform/version_stamp.h"
#include "updater/update_trust.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace mktest;

TEST(MkUpdateOnX11, CheckForUpdateReachesATestServerThroughTheExtraAuthority) {
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "runs on the X server (ctest -R x11_mk_update_check)";
    // The site sets both environment variables, which MK inherits.
    UpdateSite site;
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << BuiltProgramFolder().toStdString();
    mk::IniFile(copy.File("Morvelkin.ini")).WriteString("update", "server", QString::fromStdString(site.server.url("/u/")));

    // An updater stand-in built with MK's update key that records how it was started; the
    // delivered database's product version is 20000.
    const std::string updater = "#!/bin/sh\n# " + mk::VersionStampText(QStringLiteral("9.0")).toStdString() + "\n# " +
                                mk::UpdateKeyStampText(mk::BuiltInUpdateKey()).toStdString() + "\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/launched.txt\"\n";
    site.serveInfo("#product_ver=20510#\n#updater_ver=9.0#\n#updater_size=" + std::to_string(updater.size()) +
                   "#\n#updater_url=" + site.serveFile("gorvi", updater) + "#\n#updater_sha256=" + Sha256Hex(updater) +
                   "#\n");

    TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {}, {}, QStringLiteral("xcb"));
    ASSERT_TRUE(mk.WaitForOutput(Shown, 60000)) << mk.Err().toStdString();
    const QString window = VisibleWindowOf(mk.Process().processId());
    ASSERT_FALSE(window.isEmpty()) << mk.Err().toStdString();

    // Alt gives the menu bar the keys, Left goes round to 帮助, Down opens it on its first
    // command; the second is 检查更新.
    Send({"windowfocus", "--sync", window});
    Send({"key", "alt"});
    Send({"key", "Left", "Down", "Down", "Return"});

    const QString launched = copy.File("launched.txt");
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(launched); }, 30000))
        << "gorvi was not started; requests seen: " << site.server.requestCount() << "\n"
        << mk.Err().toStdString();
    std::set<std::string> paths;
    for (const RecordedRequest& r : site.server.requests()) paths.insert(r.path());
    EXPECT_EQ(paths, (std::set<std::string>{"/u/stdinfo.txt", "/u/stdinfo.txt.sig", "/f/gorvi"}));
    EXPECT_EQ(ReadBytes(copy.File("gorvi")), updater);
    // Mode 2 (from the menu) and MK's own process id.
    const std::string started = "[2][" + std::to_string(mk.Process().processId()) + "]";
    EXPECT_TRUE(WaitFor([&] { return ReadBytes(launched).rfind(started, 0) == 0; }, 5000)) << ReadBytes(launched);

    mk.Process().terminate();  // closes MK as closing its window does
    EXPECT_TRUE(mk.Finish(30000));
}

// The first info file of a check drips (a byte every 50 ms, 200 s in all), later ones
// come at once. MK, with the time limit of an update text cut to 2 s, ends that check by
// itself; 检查更新 chosen again then reads the info file anew and starts the updater.
TEST(MkUpdateOnX11, ACheckOnADrippingInfoFileEndsWithinItsTimeLimit) {
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "runs on the X server (ctest -R x11_mk_update_check)";
    const EnvGuard fast(std::vector<std::pair<const char*, std::string>>{{"MK_TEST_UPDATE_SECONDS", "2"}});
    UpdateSite site;
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << BuiltProgramFolder().toStdString();
    mk::IniFile(copy.File("Morvelkin.ini")).WriteString("update", "server", QString::fromStdString(site.server.url("/u/")));
    const std::string updater = "#!/bin/sh\n# " + mk::VersionStampText(QStringLiteral("9.0")).toStdString() + "\n# " +
                                mk::UpdateKeyStampText(mk::BuiltInUpdateKey()).toStdString() +
                                "\ntouch \"$(dirname \"$0\")/launched.txt\"\n";
    const std::string info = "#product_ver=20510#\n#updater_ver=9.0#\n#updater_size=" + std::to_string(updater.size()) +
                             "#\n#updater_url=" + site.serveFile("gorvi", updater) + "#\n#updater_sha256=" +
                             Sha256Hex(updater) + "#\n";
    site.serveInfo(info);
    site.server.route("/u/stdinfo.txt").body(info).handler(
        [first = std::make_shared<std::atomic<bool>>(true), info](const RecordedRequest&, HttpRoute& reply) {
            if (first->exchange(false)) Drip(reply, info, 4000);
        });
    const auto infoReads = [&] {
        size_t n = 0;
        for (const RecordedRequest& r : site.server.requests()) n += r.path() == "/u/stdinfo.txt";
        return n;
    };

    TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {}, {}, QStringLiteral("xcb"));
    ASSERT_TRUE(mk.WaitForOutput(Shown, 60000)) << mk.Err().toStdString();
    const QString window = VisibleWindowOf(mk.Process().processId());
    ASSERT_FALSE(window.isEmpty()) << mk.Err().toStdString();
    const auto checkForUpdate = [&] {
        Send({"windowfocus", "--sync", window});
        Send({"key", "alt"});
        Send({"key", "Left", "Down", "Down", "Return"});
    };
    checkForUpdate();
    ASSERT_TRUE(WaitFor([&] { return infoReads() > 0; }, 30000)) << mk.Err().toStdString();

    // 检查更新 again until a check reads the info file anew: while the dripping one runs,
    // asking again only says that it runs.
    const QString launched = copy.File("launched.txt");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(launched) && t.elapsed() < 40000) {
        if (infoReads() < 2) checkForUpdate();
        WaitFor([&] { return QFile::exists(launched); }, 2000);
    }
    EXPECT_TRUE(QFile::exists(launched)) << "the dripping check never ended; info reads: " << infoReads() << "\n"
                                         << mk.Err().toStdString();
    EXPECT_EQ(infoReads(), 2u);

    mk.Process().terminate();
    EXPECT_TRUE(mk.Finish(30000));
}

}  // namespace
