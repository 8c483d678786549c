// gorvi as a program without a display: every mode ends by itself and tells its
// outcome on standard error instead of waiting for a click.
#include "update_site.h"

#include "fixtures/window_input.h"
#include "gorvi_process.h"
#include "killed_move_in.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using namespace mktest;

TEST(GorviProgram, EndsWithoutADisplayAndReportsOnStandardError) {
    TempDir folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MK_PROGRAM_DIR "/gorvi"), folder.file("gorvi")));
    struct Case {
        const char* what;
        QStringList args;
        QString stderrHas;
    } cases[] = {
        {"by hand, no settings", {}, "获取版本信息失败"},
        {"interactive, no settings", {"2", "1", "\"/x/MK\"", "std", ""}, "获取版本信息失败"},
        {"automatic, no settings", {"1", "1", "\"/x/MK\"", "std", ""}, "获取版本信息失败"},
        {"unknown mode", {"9", "1", "\"/x/MK\"", "std", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess gorvi;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        gorvi.setProcessEnvironment(env);
        gorvi.start(folder.file("gorvi"), c.args);
        ASSERT_TRUE(gorvi.waitForFinished(30000));
        EXPECT_EQ(gorvi.exitCode(), 0);
        const QString err = QString::fromUtf8(gorvi.readAllStandardError());
        if (c.stderrHas.isEmpty())
            EXPECT_FALSE(err.contains("gorvi:")) << err.toStdString();
        else
            EXPECT_TRUE(err.contains(c.stderrHas)) << err.toStdString();
    }
}

// Two updaters of one program folder would install the same files at the same time:
// one started while another runs says so and ends, asking the server for nothing.
TEST(GorviProgram, ASecondUpdaterOfTheFolderSaysSoAndEnds) {
    UpdateSite site;
    mk::IniFile ini(site.ini());
    ini.WriteString("product", "type", "std");
    ini.WriteInteger("product", "ver", 20500);
    const std::string body = "installed once";
    const std::string list = ListXml("<r ver=\"20510\"><downfiles>" +
                                     FileEntry(site.serveFile("x", body), body, "name=\"x.txt\"") + "</downfiles></r>");
    site.serveList(list);
    HeldReply held;
    site.server.route("/u/stdlist.xml").body(list).handler(held.Handler());
    ASSERT_TRUE(CopyGorviInto(site.folder.path()));
    TempDir runtime;

    // The first, an automatic run, waits for the list.
    GorviProcess first(site.folder.path(), {"1", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
    ASSERT_TRUE(WaitFor([&] { return site.server.requestCount() > 0; }, 20000)) << first.Err().toStdString();

    struct Case {
        const char* what;
        QStringList args;
    } cases[] = {
        {"interactive", {"2", "0", "\"/x/MK\"", "std", ""}},
        {"by hand", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GorviProcess second(site.folder.path(), c.args, "offscreen", runtime.path());
        ASSERT_TRUE(second.Finish(15000));
        EXPECT_EQ(second.Process().exitCode(), 0);
        EXPECT_TRUE(second.Err().contains("另一个MK更新程序正在运行")) << second.Err().toStdString();
        EXPECT_EQ(site.server.requestCount(), 1u);
    }

    // The first goes on and installs.
    held.Release();
    ASSERT_TRUE(first.Finish(30000)) << first.Err().toStdString();
    EXPECT_EQ(ReadBytes(site.path("x.txt")), body);
}

// Resident memory of a running process in bytes, 0 when it is gone.
int64_t ResidentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The real gorvi against a server that cannot sign but sends a list without end, or a
// gzip-coded list that unpacks to 256 MiB: it stops reading at the update files' limit,
// says 获取更新信息失败 and ends, the server gets out only about that limit and the
// program's memory stays far below what the server offered.
TEST(GorviProgram, AListWithoutEndOrAGzipBombEndsTheCheckWithBoundedMemory) {
    std::string bomb;
    const std::string block = GzipMember(std::string(16 << 20, '\0'));
    for (int i = 0; i < 16; ++i) bomb += block;
    struct Case {
        const char* what;
        bool endless;
    } cases[] = {{"a list without end", true}, {"a gzip bomb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        mk::IniFile ini(site.ini());
        ini.WriteString("product", "type", "std");
        ini.WriteInteger("product", "ver", 20500);
        const std::string list = ListXml("<r ver=\"20510\"><downfiles></downfiles></r>");
        site.serveList(list);
        if (c.endless)
            site.server.route("/u/stdlist.xml").body(list).endless(uint64_t(1) << 30);
        else
            site.server.route("/u/stdlist.xml").header("Content-Encoding", "gzip").body(bomb);
        ASSERT_TRUE(CopyGorviInto(site.folder.path()));
        TempDir runtime;
        GorviProcess gorvi(site.folder.path(), {"2", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
        int64_t peak = 0;
        QElapsedTimer t;
        t.start();
        while (gorvi.Running() && t.elapsed() < 60000) {
            peak = std::max(peak, ResidentBytes(gorvi.Pid()));
            gorvi.Finish(5);
        }
        ASSERT_TRUE(gorvi.Finish(1000)) << gorvi.Err().toStdString();
        EXPECT_TRUE(gorvi.Err().contains("获取更新信息失败")) << gorvi.Err().toStdString();
        EXPECT_LT(site.server.bodyBytesSent(), uint64_t(64) << 20);
        EXPECT_LT(peak, int64_t(128) << 20);
        std::fprintf(stderr, "%s: peak resident %lld MiB, %llu bytes sent\n", c.what,
                     static_cast<long long>(peak >> 20), static_cast<unsigned long long>(site.server.bodyBytesSent()));
    }
}

// gorvi killed outright while it unpacks leaves what it staged: the download, the files
// written beside their targets, the folders made for them. The next start of gorvi
// removes all of it before anything else, whatever that start goes on to do; the user's
// files stay, also one that the install's journal names.
TEST(GorviProgram, WhatAnInstallKilledMidUnpackStagedGoesAtTheNextStart) {
    UpdateSite site;
    mk::IniFile ini(site.ini());
    ini.WriteString("product", "type", "std");
    ini.WriteInteger("product", "ver", 20500);
    WriteBytes(site.path("plug/user.txt"), "the user's");
    WriteBytes(site.path("plug/own._new"), "a file of the user's with a staged-looking name");
    // sub/first.txt, then 512 MiB of zeros: unpacked into plug/new, a folder it makes.
    const std::string zeros = ZerosTarGz("zeros.bin", 512, RawTarEntries({{"sub/first.txt", '0', 0644, "first", {}}}));
    site.serveList(ListXml("<r ver=\"20510\"><downfiles>" +
                           FileEntry(site.serveFile("zeros", zeros), zeros,
                                     "name=\"zeros.tar.gz\" path=\"plug/new\" compress=\"2\"") +
                           "</downfiles></r>"));
    ASSERT_TRUE(CopyGorviInto(site.folder.path()));
    TempDir runtime;
    const QString growing = site.path("plug/new/zeros.bin._new");
    {
        GorviProcess gorvi(site.folder.path(), {"1", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
        ASSERT_TRUE(WaitFor([&] { return QFileInfo(growing).size() > 0; }, 30000)) << gorvi.Err().toStdString();
        ::kill(pid_t(gorvi.Pid()), SIGKILL);
        ASSERT_TRUE(gorvi.Finish(10000));
    }
    const auto staged = [&] {
        QStringList found;
        QDirIterator it(site.folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains("._up") || f.contains("._new") || f.contains("._tmp") || f.contains("._old")) found << f;
        }
        found.removeAll(site.path("plug/own._new"));
        return found;
    };
    ASSERT_TRUE(staged().contains(site.path("plug/new/zeros.tar.gz._up"))) << staged().join(' ').toStdString();
    ASSERT_TRUE(staged().contains(site.path("plug/new/sub/first.txt._new"))) << staged().join(' ').toStdString();
    ASSERT_TRUE(staged().contains(growing));
    // A journal that names what no install stages: the user's files, and a folder
    // holding them.
    {
        QFile journal(site.path("gorvi.staged"));
        ASSERT_TRUE(journal.open(QIODevice::Append));
        journal.write(("F " + site.path("plug/user.txt") + "\nF " + site.path("Morvelkin.ini") + "\nD " +
                       site.path("plug") + "\n")
                          .toUtf8());
    }

    // The next start finds no newer release.
    site.serveList(ListXml("<r ver=\"20500\"/>"));
    GorviProcess again(site.folder.path(), {"1", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
    ASSERT_TRUE(again.Finish(30000)) << again.Err().toStdString();
    EXPECT_TRUE(again.Err().contains("无可用更新")) << again.Err().toStdString();
    EXPECT_TRUE(staged().isEmpty()) << staged().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.path("plug/new")));
    EXPECT_FALSE(QFileInfo::exists(site.path("gorvi.staged")));
    EXPECT_EQ(ReadBytes(site.path("plug/user.txt")), "the user's");
    EXPECT_EQ(ReadBytes(site.path("plug/own._new")), "a file of the user's with a staged-looking name");
    EXPECT_EQ(mk::IniFile(site.ini()).ReadString("product", "ver"), "20500");
}

// gorvi killed while an archive's files move in, two of four in place (one replaced,
// one new, the next one's step begun): the next start of gorvi puts back the old files
// and removes the new ones before anything else, whatever that start goes on to do.
TEST(GorviProgram, AnArchiveKilledWhileItsFilesMoveInIsPutBackAtTheNextStart) {
    UpdateSite site;
    mk::IniFile ini(site.ini());
    ini.WriteString("product", "type", "std");
    ini.WriteInteger("product", "ver", 20500);
    WriteBytes(site.path("plug/a.txt"), "old a");
    WriteBytes(site.path("plug/b.txt"), "old b");
    WriteBytes(site.path("plug/keep.txt"), "the user's");
    const auto before = FolderContents(site.path("plug"));
    LeaveKilledMoveIn(site.folder.path(), "plug", "pack.zip",
                      {{"a.txt", "old a", "new a"},
                       {"new/c.txt", std::nullopt, "new c"},
                       {"b.txt", "old b", "new b"},
                       {"d.txt", std::nullopt, "new d"}},
                      {"two moved in, the third's line written", 2, 1});
    ASSERT_EQ(ReadBytes(site.path("plug/a.txt")), "new a");
    ASSERT_TRUE(QFileInfo::exists(site.path("plug/new/c.txt")));
    ASSERT_TRUE(CopyGorviInto(site.folder.path()));
    site.serveList(ListXml("<r ver=\"20500\"/>"));
    TempDir runtime;
    GorviProcess gorvi(site.folder.path(), {"1", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
    ASSERT_TRUE(gorvi.Finish(30000)) << gorvi.Err().toStdString();
    EXPECT_TRUE(gorvi.Err().contains("无可用更新")) << gorvi.Err().toStdString();
    EXPECT_EQ(FolderContents(site.path("plug")), before);
    EXPECT_FALSE(QFileInfo::exists(site.path("gorvi.staged")));
    EXPECT_EQ(mk::IniFile(site.ini()).ReadString("product", "ver"), "20500");
}

// gorvi killed while it writes the settings file (the file size limit ends it in the
// middle of the write, by SIGXFSZ, at a moment as exact as a kill can be) leaves
// Morvelkin.ini as it was and at most the write's temporary file beside it (none where
// the file system has unnamed files). The next start of gorvi removes such a file before
// anything else; a user's file of a like name and a link of the temporary files' pattern
// stay, and so does what the link points to.
TEST(GorviProgram, ASettingsWriteCutByAKillLeavesNothingAfterTheNextStart) {
    UpdateSite site;
    mk::IniFile ini(site.ini());
    ini.WriteString("product", "type", "std");
    ini.WriteInteger("product", "ver", 20500);
    {
        // A long comment makes the settings file the largest file the run writes.
        QFile f(site.ini());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("; " + QByteArray(256 << 10, 'c') + "\n");
    }
    const std::string before = ReadBytes(site.ini());
    const std::string body = "installed";
    site.serveList(ListXml("<r ver=\"20510\"><downfiles>" +
                           FileEntry(site.serveFile("x", body), body, "name=\"x.txt\"") + "</downfiles></r>"));
    ASSERT_TRUE(CopyGorviInto(site.folder.path()));
    TempDir runtime;
    {
        QProcess gorvi;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        gorvi.setProcessEnvironment(env);
        gorvi.setWorkingDirectory(site.folder.path());
        gorvi.setChildProcessModifier([] {
            const rlimit small{64 << 10, 64 << 10};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::signal(SIGXFSZ, SIG_DFL);
        });
        gorvi.start(site.path("gorvi"), {"1", "0", "\"/x/MK\"", "std", ""});
        ASSERT_TRUE(gorvi.waitForFinished(30000));
        ASSERT_EQ(gorvi.exitStatus(), QProcess::CrashExit) << gorvi.readAllStandardError().toStdString();
    }
    ASSERT_EQ(ReadBytes(site.path("x.txt")), body);  // installed before the write
    EXPECT_EQ(ReadBytes(site.ini()), before);
    const auto beside = [&] {
        QStringList names = QDir(site.folder.path()).entryList({"Morvelkin.ini?*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    };
    const QStringList left = beside();
    ASSERT_LE(left.size(), 1) << left.join(' ').toStdString();
    for (const QString& name : left)
        EXPECT_TRUE(QRegularExpression("^Morvelkin\\.ini\\._ini[A-Za-z0-9]{6}$").match(name).hasMatch()) << name.toStdString();

    // What a write killed on a file system without unnamed files leaves.
    WriteBytes(site.path("Morvelkin.ini._iniK1lled"), "[product]\nver=20");
    WriteBytes(site.path("Morvelkin.ini.bak"), "the user's copy");
    ASSERT_TRUE(QFile::link(site.path("x.txt"), site.path("Morvelkin.ini._iniLinked")));
    site.serveList(ListXml("<r ver=\"20500\"/>"));
    GorviProcess again(site.folder.path(), {"1", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
    ASSERT_TRUE(again.Finish(30000)) << again.Err().toStdString();
    EXPECT_TRUE(again.Err().contains("无可用更新")) << again.Err().toStdString();
    EXPECT_EQ(beside(), (QStringList{"Morvelkin.ini._iniLinked", "Morvelkin.ini.bak"}));
    EXPECT_EQ(ReadBytes(site.path("x.txt")), body);
    EXPECT_EQ(ReadBytes(site.ini()), before);
}

// The real gorvi run unattended (mode 1) against a server that drips, a byte every 50 ms,
// the update list or the file to install, one that answers the file with a relocation to
// itself after a pause shorter than the bounds, over and over, and one that takes the
// connection and never answers TLS: the list is read within the pace of a text and each
// try of the download ends within the pace of a download, as a stall does; gorvi says so
// and ends, nothing is installed and the installed version stays. The bounds are cut to
// 2 s for the test.
TEST(GorviProgram, ADrippingListOrDownloadEndsTheUnattendedRun) {
    const EnvGuard fast(std::vector<std::pair<const char*, std::string>>{{"MK_TEST_UPDATE_SECONDS", "2"}});
    const std::string body(4000, 'n');  // 200 s at the drip's pace
    enum Serve { Drips, RelocatesToItself, NeverAnswersTls };
    struct Case {
        const char* what;
        Serve serve;
        const char* path;
        const char* told;
    } cases[] = {
        {"the list", Drips, "/u/stdlist.xml", "获取更新信息失败"},
        {"the download", Drips, "/f/x", "更新文件x.txt失败"},
        {"the download relocating to itself after 1.5 s", RelocatesToItself, "/f/x", "更新文件x.txt失败"},
        {"the download from a server that never answers TLS", NeverAnswersTls, "/f/x", "更新文件x.txt失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        HttpServer silent(site.ca.issue({}, {"127.0.0.1"}));
        silent.silent(true);
        mk::IniFile ini(site.ini());
        ini.WriteString("product", "type", "std");
        ini.WriteInteger("product", "ver", 20500);
        const std::string url = c.serve == NeverAnswersTls ? silent.url("/f/x") : site.serveFile("x", body);
        const std::string list =
            ListXml("<r ver=\"20510\"><downfiles>" + FileEntry(url, body, "name=\"x.txt\"") + "</downfiles></r>");
        site.serveList(list);
        if (c.serve == Drips) Drip(site.server.route(c.path), c.path == std::string("/f/x") ? body : list, body.size());
        if (c.serve == RelocatesToItself) site.server.route(c.path).delay(1500).relocate(c.path);
        ASSERT_TRUE(CopyGorviInto(site.folder.path()));
        TempDir runtime;
        GorviProcess gorvi(site.folder.path(), {"1", "0", "\"/x/MK\"", "std", ""}, "offscreen", runtime.path());
        if (!gorvi.Finish(30000)) {
            ADD_FAILURE() << "still running; " << gorvi.Err().toStdString();
            continue;
        }
        EXPECT_TRUE(gorvi.Err().contains(c.told)) << gorvi.Err().toStdString();
        EXPECT_FALSE(QFileInfo::exists(site.path("x.txt")));
        EXPECT_EQ(mk::IniFile(site.ini()).ReadString("product", "ver"), "20500");
    }
}

}  // namespace
