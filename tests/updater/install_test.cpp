// The update run over a temporary program folder: downloads with their checks, the
// install decisions by compress and type, refused archive entries and the final
// product version.
#include "update_site.h"

#include "updater/update_list.h"
#include "updater/update_run.h"
#include "updater/update_window.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace mktest;

int ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        mk::UpdMode = 2;
        mk::UpdMainPath = site.path("MK");
        WriteBytes(site.path("MK"), "old main");
        ::chmod(QFile::encodeName(site.path("MK")).constData(), 0755);
    }
    // Lists the releases and runs the update.
    void Run(const std::string& files, const std::string& ver = "20510") {
        site.serveList(ListXml("<r ver=\"" + ver + "\"><downfiles>" + files + "</downfiles></r>"));
        ASSERT_EQ(mk::FetchUpdateList(w, "std", "20500"), 1);
        ASSERT_TRUE(mk::ListReleases(w));
        mk::RunUpdate(w);
    }
    std::string Entry(const std::string& name, const std::string& bytes, const std::string& attrs) {
        return FileEntry(site.serveFile(name, bytes), bytes, attrs);
    }
    bool Finished() const { return w.UpdateTag() == 2 && w.Lab_msg->text() == "更新完成"; }
    QString IniVer() const { return mk::IniFile(site.ini()).ReadString("product", "ver"); }
    QStringList Leftovers() const {
        QStringList found;
        QDirIterator it(site.folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains("._up") || f.contains("._new") || f.contains("._tmp")) found << f;
        }
        return found;
    }

    UpdateSite site;
    mk::Tfrm_update w;
};

TEST_F(UpdateRun, PlainFileKeepsTheModeOfTheFileItReplaces) {
    WriteBytes(site.path("tool.sh"), "old");
    ::chmod(QFile::encodeName(site.path("tool.sh")).constData(), 0700);
    Run(Entry("t", "#!/bin/sh\necho new\n", "name=\"tool.sh\"") + Entry("n", "fresh", "name=\"new.txt\" path=\"d/e\""));
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("tool.sh")), "#!/bin/sh\necho new\n");
    EXPECT_EQ(ModeOf(site.path("tool.sh")), 0700);
    EXPECT_EQ(ReadBytes(site.path("d/e/new.txt")), "fresh");
    EXPECT_EQ(IniVer(), "20510");
    EXPECT_EQ(w.lab_pb->text(), "2/2");
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

TEST_F(UpdateRun, ArchivesOfEveryFormatByContent) {
    for (const std::string format : {"zip", "7z", "tar"}) {
        SCOPED_TRACE(format);
        const std::string arc = MakeArchive(format, {{"x.dll", "x body"}, {"other.dll", "not wanted"},
                                                     {"sub/y.txt", "y body"}, {"z.txt", "z body"}});
        Run(Entry(format + "1", arc, "name=\"x.dll\" compress=\"1\"") +
            Entry(format + "2", arc, "name=\"pack." + format + "\" path=\"plug\" compress=\"2\""));
        ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
        EXPECT_EQ(ReadBytes(site.path("x.dll")), "x body");
        EXPECT_FALSE(QFile::exists(site.path("other.dll")));
        EXPECT_EQ(ReadBytes(site.path("plug/sub/y.txt")), "y body");
        EXPECT_EQ(ReadBytes(site.path("plug/z.txt")), "z body");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        QFile::remove(site.path("x.dll"));
        QDir(site.path("plug")).removeRecursively();
    }
}

TEST_F(UpdateRun, RarArchivesByContent) {
    const std::string rar = MakeRar4Stored({{"x.dll", "x body"}, {"sub/y.txt", "y body"}});
    Run(Entry("r1", rar, "name=\"x.dll\" compress=\"1\"") +
        Entry("r2", rar, "name=\"pack.rar\" path=\"plug\" compress=\"2\""));
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("x.dll")), "x body");
    EXPECT_EQ(ReadBytes(site.path("plug/sub/y.txt")), "y body");
    EXPECT_EQ(ReadBytes(site.path("plug/x.dll")), "x body");
}

TEST_F(UpdateRun, ArchiveWithoutTheNamedEntryOrDamagedFails) {
    struct Case {
        const char* what;
        std::string archive;
        std::string attrs;
        QString message;
    } cases[] = {
        {"entry missing", MakeArchive("zip", {{"other.dll", "o"}}), "name=\"x.dll\" compress=\"1\"",
         "解压文件x.dll失败，请确认MK文件夹中所有文件都已关闭"},
        {"not an archive", "plain bytes, no archive", "name=\"p.zip\" compress=\"2\"",
         "解压文件p.zip失败，请确认MK文件夹中所有文件和子文件夹都已关闭"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(Entry("bad", c.archive, c.attrs));
        EXPECT_EQ(w.Lab_msg->text(), c.message);
        EXPECT_EQ(IniVer(), "");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

TEST_F(UpdateRun, HostileArchiveEntriesAreRefusedAndNothingOutsideIsWritten) {
    struct Case {
        const char* what;
        std::vector<ArchiveItem> items;
    } cases[] = {
        {"dot-dot", {{"ok.txt", "ok"}, {"../escape.txt", "bad"}}},
        {"absolute", {{"/tmp/mk-absolute-escape.txt", "bad"}}},
        {"symbolic link", {{"link", "", AE_IFLNK, "/etc"}, {"link/passwd", "bad"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(Entry("h", MakeArchive("tar", c.items), "name=\"h.tar\" compress=\"2\""));
        EXPECT_EQ(w.Lab_msg->text(), "解压文件h.tar失败，请确认MK文件夹中所有文件和子文件夹都已关闭");
        EXPECT_EQ(w.UpdateTag(), 1);
        EXPECT_EQ(IniVer(), "");
        EXPECT_FALSE(QFile::exists(site.folder.path() + "/../escape.txt"));
        EXPECT_FALSE(QFile::exists("/tmp/mk-absolute-escape.txt"));
        EXPECT_FALSE(QFileInfo(site.path("link")).isSymLink());
    }
}

TEST_F(UpdateRun, NewMainProgramReplacesTheRunningOneAndStaysExecutable) {
    Run(Entry("m", "new main", "name=\"MK.new\" type=\"main\""));
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("MK")), "new main");
    EXPECT_EQ(ModeOf(site.path("MK")), 0755);
    EXPECT_FALSE(QFile::exists(site.path("MK.new")));
}

TEST_F(UpdateRun, MainProgramListedAtItsOwnPlaceIsNotDeletedAfterwards) {
    Run(Entry("m", "new main", "name=\"MK\" type=\"main\""));
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("MK")), "new main");
    EXPECT_EQ(ModeOf(site.path("MK")), 0755);
}

TEST_F(UpdateRun, RunFileIsStartedAndWaitedFor) {
    const std::string script = "#!/bin/sh\nsleep 0.3\necho ran > \"$(dirname \"$0\")/ran.txt\"\n";
    Run(Entry("s", script, "name=\"setup.sh\" type=\"run\""));
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("ran.txt")), "ran\n");
}

TEST_F(UpdateRun, WrongDigestIsRetriedThenReportedAndTheOldFileStays) {
    WriteBytes(site.path("a.dll"), "old a");
    const std::string good = "good!";
    site.server.route("/f/a").body("evil!");  // same size, other bytes
    Run("<file size=\"5\" sha256=\"" + Sha256Hex(good) + "\" name=\"a.dll\">" + site.server.url("/f/a") + "</file>");
    EXPECT_EQ(w.Lab_msg->text(), "更新文件a.dll失败");
    EXPECT_EQ(w.btn_update->text(), "重试");
    EXPECT_EQ(ReadBytes(site.path("a.dll")), "old a");
    EXPECT_EQ(IniVer(), "");
    size_t gets = 0;
    for (const RecordedRequest& r : site.server.requests())
        if (r.path() == "/f/a") ++gets;
    EXPECT_EQ(gets, 6u);  // three attempts of probe and download
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

TEST_F(UpdateRun, SizeMismatchIsRetriedUntilTheRightFileArrives) {
    const std::string good = "the right bytes";
    int served = 0;
    site.server.route("/f/r").body(good).handler([&served](const RecordedRequest&, HttpRoute& reply) {
        if (++served <= 2) reply.body("short");
    });
    Run("<file size=\"" + std::to_string(good.size()) + "\" sha256=\"" + Sha256Hex(good) + "\" name=\"r.bin\">" +
        site.server.url("/f/r") + "</file>");
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("r.bin")), good);
}

TEST_F(UpdateRun, ProductVersionIsWrittenOnlyWhenEveryFileIsInstalled) {
    // The run goes from the last entry to the first: b installs, then a fails.
    site.server.route("/f/a").status(404);
    Run(FileEntry(site.server.url("/f/a"), "aaaa", "name=\"a.dll\"") + Entry("b", "bbbb", "name=\"b.dll\""));
    EXPECT_EQ(w.Lab_msg->text(), "更新文件a.dll失败");
    EXPECT_EQ(ReadBytes(site.path("b.dll")), "bbbb");  // installed before the stop, stays
    EXPECT_EQ(IniVer(), "");
}

TEST_F(UpdateRun, MissingFolderCannotBeCreated) {
    WriteBytes(site.path("blocker"), "a file where a folder should be");
    Run(Entry("c", "cc", "name=\"c.txt\" path=\"blocker/sub\""));
    EXPECT_EQ(w.Lab_msg->text(), "创建本地文件夹失败");
}

}  // namespace
