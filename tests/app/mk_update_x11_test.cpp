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

#include <QGuiApplication>
#include <gtest/gtest.h>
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

}  // namespace
