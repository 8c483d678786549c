// The whole road over a local HTTPS update server: MK's update check reads the signed
// info file, refreshes a stale updater and starts it; the updater (the real gorvi)
// closes the running main program, installs a plain file, an archive entry, a whole
// archive into a sub-folder and a new main program, records the new version and starts
// the main program again.
#include "update_site.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "updater/update_check.h"

#include <QThread>
#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace mktest;

TEST(UpdateEndToEnd, CheckRefreshesTheUpdaterWhichInstallsAndRestartsTheMainProgram) {
    UpdateSite site;
    LogRecorder log;
    mk::SetLogSink(&log);

    // The program folder: a running stand-in main program and a stale updater.
    const QString mainPath = site.path("MK");
    WriteBytes(mainPath, "#!/bin/sh\necho \"old $*\" >> \"$(dirname \"$0\")/started.txt\"\nexec sleep 60\n");
    QFile::setPermissions(mainPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteBytes(site.path("gorvi"), "stale updater");
    mk::IniFile ini(site.ini());
    ini.WriteString("product", "type", "std");
    ini.WriteString("product", "softname", "MK");
    ini.WriteInteger("product", "ver", 20500);
    const pid_t mainPid = fork();
    if (mainPid == 0) {
        execl(QFile::encodeName(mainPath).constData(), "MK", "/auto", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(mainPid, 0);

    // The server: info file, the real updater, a signed list and its files.
    const std::string gorvi = ReadBytes(QStringLiteral(MK_PROGRAM_DIR) + "/gorvi");
    ASSERT_GT(gorvi.size(), 1000u);
    site.serveInfo("#product_ver=20510#\n#updater_ver=" MK_PROJECT_VERSION ".0#\n#updater_size=" +
                   std::to_string(gorvi.size()) + "#\n#updater_url=" + site.serveFile("gorvi", gorvi) +
                   "#\n#updater_sha256=" + Sha256Hex(gorvi) + "#\n");
    const std::string readme = "read me";
    const std::string zip = MakeArchive("zip", {{"lib.so", "library"}, {"unused.so", "not installed"}});
    const std::string tar = MakeArchive("tar", {{"a/one.txt", "one"}, {"two.txt", "two"}});
    const std::string newMain = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/started.txt\"\n";
    site.serveList(ListXml(
        "<release ver=\"20510\"><title>2.6.3</title><log>fixes</log><downfiles>" +
        FileEntry(site.serveFile("readme", readme), readme, "name=\"readme.txt\"") +
        FileEntry(site.serveFile("lib.zip", zip), zip, "name=\"lib.so\" compress=\"1\"") +
        FileEntry(site.serveFile("plugins.tar", tar), tar, "name=\"plugins.tar\" path=\"plugins\" compress=\"2\"") +
        FileEntry(site.serveFile("mk", newMain), newMain, "name=\"MK.new\" type=\"main\" umod=\"1\"") +
        "</downfiles></release>"));

    mk::ProductVer = 20500;
    mk::TryCount = 1;
    mk::UpdaterSelfHook = [&] { return mk::UpdaterSelf{mainPid, {mainPath, "/auto"}}; };
    EXPECT_TRUE(mk::CheckForUpdate(1, "/auto", "std"));
    mk::UpdaterSelfHook = nullptr;
    mk::SetLogSink(nullptr);
    EXPECT_EQ(log.lines, QStringList{"\r\n升级程序gorvi.exe已更新"});
    EXPECT_EQ(ReadBytes(site.path("gorvi")), gorvi);

    // The updater closes the stand-in by its close request ...
    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 3000 && reaped == 0; ++i) {
        reaped = waitpid(mainPid, &status, WNOHANG);
        if (reaped == 0) QThread::msleep(10);
    }
    if (reaped == 0) {
        kill(mainPid, SIGKILL);
        waitpid(mainPid, nullptr, 0);
        FAIL() << "the main program was not closed";
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    // ... installs everything, records the version and starts the new main program.
    std::string started;
    for (int i = 0; i < 2000; ++i) {
        started = ReadBytes(site.path("started.txt"));
        if (started.find("new") != std::string::npos) break;
        QThread::msleep(10);
    }
    EXPECT_EQ(started, "old /auto\nnew /auto\n");
    EXPECT_EQ(ReadBytes(site.path("readme.txt")), readme);
    EXPECT_EQ(ReadBytes(site.path("lib.so")), "library");
    EXPECT_FALSE(QFile::exists(site.path("unused.so")));
    EXPECT_EQ(ReadBytes(site.path("plugins/a/one.txt")), "one");
    EXPECT_EQ(ReadBytes(site.path("plugins/two.txt")), "two");
    EXPECT_EQ(ReadBytes(mainPath), newMain);
    EXPECT_TRUE(QFileInfo(mainPath).isExecutable());
    EXPECT_FALSE(QFile::exists(site.path("MK.new")));
    EXPECT_EQ(mk::IniFile(site.ini()).ReadString("product", "ver"), "20510");
    mk::ProductVer = 20000;
}

}  // namespace
