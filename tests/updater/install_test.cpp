// The update run over a temporary program folder: downloads with their checks, the
// install decisions by compress and type, refused archive entries and the final
// product version.
#include "update_site.h"

#include "text/codec.h"
#include "updater/update_list.h"
#include "updater/update_run.h"
#include "updater/update_window.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <archive.h>
#include <archive_entry.h>
#include <clocale>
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
            if (f.contains("._up") || f.contains("._new") || f.contains("._tmp") || f.contains("._old")) found << f;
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

// Each format is told by its content; the files an archive replaces leave no copy of
// their old bytes behind.
TEST_F(UpdateRun, ArchivesOfEveryFormatByContent) {
    for (const std::string format : {"zip", "7z", "tar"}) {
        SCOPED_TRACE(format);
        const std::string arc = MakeArchive(format, {{"x.dll", "x body"}, {"other.dll", "not wanted"},
                                                     {"sub/y.txt", "y body"}, {"z.txt", "z body"}});
        WriteBytes(site.path("x.dll"), "old x");
        WriteBytes(site.path("plug/z.txt"), "old z");
        Run(Entry(format + "1", arc, "name=\"x.dll\" compress=\"1\"") +
            Entry(format + "2", arc, "name=\"pack." + format + "\" path=\"plug\" compress=\"2\""));
        ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
        EXPECT_EQ(ReadBytes(site.path("x.dll")), "x body");
        EXPECT_FALSE(QFile::exists(site.path("other.dll")));
        EXPECT_EQ(ReadBytes(site.path("plug/sub/y.txt")), "y body");
        EXPECT_EQ(ReadBytes(site.path("plug/z.txt")), "z body");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        EXPECT_EQ(QDir(site.path("plug")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  (QStringList{"other.dll", "sub", "x.dll", "z.txt"}));
        QFile::remove(site.path("x.dll"));
        QDir(site.path("plug")).removeRecursively();
    }
}

TEST_F(UpdateRun, RarArchivesByContent) {
    const std::string rar = MakeRar4Stored({{"x.dll", "x body"}, {"sub/y.txt", "y body"}});
    WriteBytes(site.path("x.dll"), "old x");
    Run(Entry("r1", rar, "name=\"x.dll\" compress=\"1\"") +
        Entry("r2", rar, "name=\"pack.rar\" path=\"plug\" compress=\"2\""));
    ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
    EXPECT_EQ(ReadBytes(site.path("x.dll")), "x body");
    EXPECT_EQ(ReadBytes(site.path("plug/sub/y.txt")), "y body");
    EXPECT_EQ(ReadBytes(site.path("plug/x.dll")), "x body");
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// Names as a Chinese Windows writes them: GBK bytes in a ZIP entry without the UTF-8 flag
// or a RAR name without Unicode. A name that is not valid UTF-8 is read as GBK (the
// second byte of 淺 is that of a backslash); UTF-8 names, flagged or not, stay UTF-8.
TEST_F(UpdateRun, ArchiveEntryNamesInGbkInstallUnderTheirChineseNames) {
    const auto gbk = [](const char* text) { return mk::WideToGbk(QString::fromUtf8(text)); };
    ASSERT_EQ(gbk("淺"), "\x9c\x5c");
    const std::vector<std::pair<std::string, std::string>> files = {
        {gbk("采集说明.txt"), "notes"}, {gbk("规则/发布.txt"), "rule post"}, {gbk("发布/规则.txt"), "post rule"},
        {gbk("淺說.txt"), "shallow"},  {"日志.txt", "utf-8 without a flag"}};
    std::vector<ZipEntry> zipped;
    for (const auto& [name, bytes] : files) zipped.push_back({name, bytes});
    std::vector<ZipEntry> backslashes = zipped;
    backslashes[1].name = gbk("规则\\发布.txt");
    backslashes[2].name = gbk("发布\\规则.txt");
    zipped.push_back({"更新.txt", "flagged", true});
    struct Case {
        const char* what;
        std::string archive;
        bool withFlagged;
        const char* locale;  // the process's character type during the run, or as it is
    } cases[] = {
        {"zip", MakeZip(zipped), true, nullptr},
        {"zip, C locale", MakeZip(zipped), true, "C"},
        {"zip with backslashes", MakeZip(backslashes), false, nullptr},
        {"rar", MakeRar4Stored(files), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = ::setlocale(LC_CTYPE, nullptr);
        if (c.locale) ::setlocale(LC_CTYPE, c.locale);
        Run(Entry("one", c.archive, "name=\"采集说明.txt\" path=\"one\" compress=\"1\"") +
            Entry("all", c.archive, "name=\"all.zip\" path=\"all\" compress=\"2\""));
        ::setlocale(LC_CTYPE, before.c_str());
        ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
        EXPECT_EQ(ReadBytes(site.path("one/采集说明.txt")), "notes");
        EXPECT_EQ(QDir(site.path("one")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"采集说明.txt"});
        EXPECT_EQ(ReadBytes(site.path("all/采集说明.txt")), "notes");
        EXPECT_EQ(ReadBytes(site.path("all/规则/发布.txt")), "rule post");
        EXPECT_EQ(ReadBytes(site.path("all/发布/规则.txt")), "post rule");
        EXPECT_EQ(ReadBytes(site.path("all/淺說.txt")), "shallow");
        EXPECT_EQ(ReadBytes(site.path("all/日志.txt")), "utf-8 without a flag");
        QStringList expected{"发布", "规则", "采集说明.txt", "淺說.txt", "日志.txt"};
        if (c.withFlagged) {
            EXPECT_EQ(ReadBytes(site.path("all/更新.txt")), "flagged");
            expected << "更新.txt";
        }
        QStringList found = QDir(site.path("all")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected);
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        QDir(site.path("one")).removeRecursively();
        QDir(site.path("all")).removeRecursively();
    }
}

// Two entries that land on one file (the same name twice, a GBK name and its UTF-8 twin,
// a name with and without "./", or two entries of the one name asked for) refuse the
// archive: nothing is installed, the file there stays, and the message names the
// entries as the archive gives them (it does not ask to close files).
TEST_F(UpdateRun, EntriesThatLandOnOneFileRefuseTheArchive) {
    const std::string gbkNotes = mk::WideToGbk(u"说明.txt");
    struct Case {
        const char* what;
        std::string archive;
        std::string attrs;
        QString message;
    } cases[] = {
        {"one name twice", MakeZip({{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}}),
         "name=\"p.zip\" path=\"plug\" compress=\"2\"", "解压文件p.zip失败：压缩包中有两个a.txt"},
        {"GBK and UTF-8", MakeZip({{gbkNotes, "gbk"}, {"b.txt", "b"}, {"说明.txt", "utf-8", true}}),
         "name=\"p.zip\" path=\"plug\" compress=\"2\"", "解压文件p.zip失败：压缩包中有两个说明.txt"},
        {"with and without ./", MakeZip({{"c.txt", "first"}, {"./c.txt", "second"}}),
         "name=\"p.zip\" path=\"plug\" compress=\"2\"", "解压文件p.zip失败：压缩包中的c.txt与./c.txt将写入同一文件"},
        {"the asked name in two folders", MakeZip({{"x.dll", "top"}, {"old/x.dll", "old"}}),
         "name=\"x.dll\" path=\"plug\" compress=\"1\"", "解压文件x.dll失败：压缩包中的x.dll与old/x.dll将写入同一文件"},
    };
    WriteBytes(site.path("plug/a.txt"), "old a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(Entry("c", c.archive, c.attrs));
        EXPECT_EQ(w.Lab_msg->text(), c.message);
        EXPECT_EQ(IniVer(), "");
        EXPECT_EQ(ReadBytes(site.path("plug/a.txt")), "old a");
        EXPECT_EQ(QDir(site.path("plug")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.txt"});
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

// A file and a folder of one name in an archive ("sub" and "sub/x.txt" in either order,
// a folder entry "e/" and a file "e", a file on the way to a deeper one) refuse it:
// nothing is installed, no folder is left, and the message names both entries (it does
// not ask to close files).
TEST_F(UpdateRun, AFileAndAFolderOfOneNameRefuseTheArchive) {
    struct Case {
        const char* what;
        std::string archive;
        QString message;
    } cases[] = {
        {"the file first", MakeZip({{"sub", "file"}, {"sub/x.txt", "x"}}),
         "解压文件p.zip失败：压缩包中的文件sub与sub/x.txt路径中的文件夹同名"},
        {"the folder's file first", MakeZip({{"sub/x.txt", "x"}, {"sub", "file"}}),
         "解压文件p.zip失败：压缩包中的文件sub与sub/x.txt路径中的文件夹同名"},
        {"a folder entry, then the file", MakeArchive("tar", {{"e/", "", AE_IFDIR}, {"e", "file"}}),
         "解压文件p.zip失败：压缩包中的文件e与文件夹e/同名"},
        {"the file, then a folder entry", MakeArchive("tar", {{"e", "file"}, {"e/", "", AE_IFDIR}}),
         "解压文件p.zip失败：压缩包中的文件e与文件夹e/同名"},
        {"a file on the way to a deeper one", MakeZip({{"a/b", "file"}, {"a/b/c/d.txt", "d"}}),
         "解压文件p.zip失败：压缩包中的文件a/b与a/b/c/d.txt路径中的文件夹同名"},
    };
    WriteBytes(site.path("plug/a.txt"), "old a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(Entry("c", c.archive, "name=\"p.zip\" path=\"plug\" compress=\"2\""));
        EXPECT_EQ(w.Lab_msg->text(), c.message);
        EXPECT_EQ(IniVer(), "");
        EXPECT_EQ(QDir(site.path("plug")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.txt"});
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

// An archive without the entry asked for, or one that cannot be read, says so (it does not
// ask to close files).
TEST_F(UpdateRun, ArchiveWithoutTheNamedEntryOrDamagedFails) {
    struct Case {
        const char* what;
        std::string archive;
        std::string attrs;
        QString message;
    } cases[] = {
        {"entry missing", MakeArchive("zip", {{"other.dll", "o"}}), "name=\"x.dll\" compress=\"1\"",
         "解压文件x.dll失败：压缩包中没有x.dll"},
        {"not an archive", "plain bytes, no archive", "name=\"p.zip\" compress=\"2\"",
         "解压文件p.zip失败：压缩包已损坏或格式不受支持"},
        {"cut short", MakeArchive("tar", {{"a.txt", std::string(20000, 'a')}}).substr(0, 4096),
         "name=\"p.tar\" compress=\"2\"", "解压文件p.tar失败：压缩包已损坏或格式不受支持"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(Entry("bad", c.archive, c.attrs));
        EXPECT_EQ(w.Lab_msg->text(), c.message);
        EXPECT_EQ(IniVer(), "");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

// An archive is installed whole or not at all: a refused entry anywhere in it, wanted or
// not, leaves every file and folder as it was, the good entries before it included. The
// message names the entry and why it is refused.
TEST_F(UpdateRun, HostileArchiveEntriesRefuseTheWholeArchiveBeforeAnythingIsInPlace) {
    const auto around = [](const ArchiveItem& hostile) {
        return MakeArchive("tar", {{"p1.txt", "new p1"}, {"fresh/", "", AE_IFDIR}, {"fresh/n.txt", "n"}, hostile,
                                   {"link/passwd", "after the hostile entry"}});
    };
    struct Case {
        const char* what;
        std::string tar;
        QString why;
    } cases[] = {
        {"dot-dot", around({"../../evil.txt", "bad"}), "压缩包中的../../evil.txt将写到MK文件夹之外"},
        {"dot-dot with backslashes", around({"..\\..\\evil.txt", "bad"}), "压缩包中的..\\..\\evil.txt将写到MK文件夹之外"},
        {"absolute", around({"/tmp/mk-absolute-escape.txt", "bad"}),
         "压缩包中的/tmp/mk-absolute-escape.txt将写到MK文件夹之外"},
        {"symbolic link", around({"link", "", AE_IFLNK, "/etc"}), "压缩包中的link是链接"},
        {"hard link", around({"hard", "", AE_IFREG, "p1.txt"}), "压缩包中的hard是链接"},
        {"device", around({"dev", "", AE_IFCHR}), "压缩包中的dev不是普通文件或文件夹"},
        {"fifo", around({"fifo", "", AE_IFIFO}), "压缩包中的fifo不是普通文件或文件夹"},
        {"tab in a name", around({"tab\tname.txt", "bad"}), "压缩包中的tab?name.txt的名称含有控制字符"},
        {"DEL in a name", around({"del\x7fname.txt", "bad"}), "压缩包中的del?name.txt的名称含有控制字符"},
        // The mode field of a hard link as some writers fill it, with the bits of a
        // regular file: only the link itself tells it from an empty file.
        {"hard link with the mode of a regular file",
         MakeRawTar({{"p1.txt", '0', 0100644, "new p1"},
                     {"fresh/", '5', 040755, ""},
                     {"fresh/n.txt", '0', 0100644, "n"},
                     {"hard", '1', 0100644, "", "p1.txt"},
                     {"link/passwd", '0', 0100644, "after the hostile entry"}}),
         "压缩包中的hard是链接"},
    };
    WriteBytes(site.path("plugins/p1.txt"), "old p1");
    for (const Case& c : cases) {
        for (const int compress : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", compress " + std::to_string(compress));
            const std::string& tar = c.tar;
            const std::string name = compress == 1 ? "p1.txt" : "slip.tar";
            Run(Entry("h", tar, "name=\"" + name + "\" path=\"plugins\" compress=\"" + std::to_string(compress) + "\""));
            EXPECT_EQ(w.Lab_msg->text(), QString::fromStdString("解压文件" + name + "失败：") + c.why);
            EXPECT_EQ(w.UpdateTag(), 1);
            EXPECT_EQ(IniVer(), "");
            EXPECT_EQ(ReadBytes(site.path("plugins/p1.txt")), "old p1");
            EXPECT_FALSE(QFileInfo::exists(site.path("plugins/fresh")));
            EXPECT_FALSE(QFileInfo::exists(site.path("plugins/link")));
            EXPECT_EQ(QDir(site.path("plugins")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                      QStringList{"p1.txt"});
            EXPECT_FALSE(QFile::exists(site.folder.path() + "/../evil.txt"));
            EXPECT_FALSE(QFile::exists("/tmp/mk-absolute-escape.txt"));
            EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        }
    }
}

// The files of an archive move into place only together: when one of them cannot (a
// folder stands where the file goes), those moved before it get their old bytes back.
TEST_F(UpdateRun, AnArchiveThatCannotMoveInWholeLeavesTheOldFiles) {
    WriteBytes(site.path("plug/a.txt"), "old a");
    WriteBytes(site.path("plug/b/inside.txt"), "a folder where the archive has a file");
    Run(Entry("ab", MakeArchive("zip", {{"a.txt", "new a"}, {"c.txt", "new c"}, {"b", "new b"}}),
              "name=\"ab.zip\" path=\"plug\" compress=\"2\""));
    EXPECT_EQ(w.Lab_msg->text(), "解压文件ab.zip失败，请确认MK文件夹中所有文件和子文件夹都已关闭");
    EXPECT_EQ(ReadBytes(site.path("plug/a.txt")), "old a");
    EXPECT_FALSE(QFileInfo::exists(site.path("plug/c.txt")));
    EXPECT_EQ(ReadBytes(site.path("plug/b/inside.txt")), "a folder where the archive has a file");
    EXPECT_EQ(IniVer(), "");
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// Folders that the run made for an entry and that are left empty when the entry stops
// (a failed or cancelled download, a refused archive) or has moved on (a main program
// file copied over the main program) are removed; a folder that was there stays.
TEST_F(UpdateRun, FoldersTheRunMadeAndLeftEmptyAreRemoved) {
    enum class How { Fails, Cancelled, Refused, MainProgram };
    struct Case {
        const char* what;
        How how;
        const char* path;
        const char* existing;  // a folder there before the run, or none
    } cases[] = {
        {"download fails", How::Fails, "data/deep", nullptr},
        {"download fails into a folder that was there", How::Fails, "keep/new", "keep"},
        {"archive refused", How::Refused, "plugins/x", nullptr},
        {"main program file", How::MainProgram, "stage", nullptr},
        {"download cancelled (the window closes: last)", How::Cancelled, "data", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existing) QDir().mkpath(site.path(c.existing));
        site.server.clearRequests();
        const std::string attrs = std::string("path=\"") + c.path + "\" ";
        HeldReply held;
        switch (c.how) {
        case How::Fails:
            site.server.route("/f/gone").status(404);
            Run(FileEntry(site.server.url("/f/gone"), "gone", attrs + "name=\"gone.txt\""));
            EXPECT_EQ(w.Lab_msg->text(), "更新文件gone.txt失败");
            break;
        case How::Cancelled: {
            mk::Tfrm_update* window = &w;
            OnceReady(&w, [&] { return !site.server.requests().empty() && site.server.requests().back().path() == "/f/held"; },
                      [window] { window->close(); });
            site.server.route("/f/held").body("held back").handler(held.Handler());
            Run(FileEntry(site.server.url("/f/held"), "held back", attrs + "name=\"held.txt\""));
            EXPECT_TRUE(w.Closed());
            break;
        }
        case How::Refused:
            Run(Entry("r", MakeArchive("tar", {{"sub/ok.txt", "ok"}, {"../../x", "bad"}}),
                      attrs + "name=\"r.tar\" compress=\"2\""));
            EXPECT_EQ(w.Lab_msg->text(), "解压文件r.tar失败：压缩包中的../../x将写到MK文件夹之外");
            break;
        case How::MainProgram:
            Run(Entry("m", "new main", attrs + "name=\"MK.new\" type=\"main\""));
            ASSERT_TRUE(Finished()) << w.Lab_msg->text().toStdString();
            EXPECT_EQ(ReadBytes(site.path("MK")), "new main");
            break;
        }
        held.Release();
        const QString top = QString::fromLatin1(c.path).section('/', 0, 0);
        if (c.existing)
            EXPECT_EQ(QDir(site.path(c.existing)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
        else
            EXPECT_FALSE(QFileInfo::exists(site.path(top)));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

// Closing the window while an archive unpacks stops the run there: the entry being
// written is removed with the folder made for it, nothing more is installed, the
// version is not recorded, and the stop is not reported as a failure.
TEST_F(UpdateRun, ClosingTheWindowWhileAnArchiveUnpacksStopsTheRun) {
    const QString growing = site.path("plug/zeros.bin._new");
    mk::Tfrm_update* window = &w;
    OnceReady(&w, [&] { return QFileInfo(growing).size() > 0; }, [window] { window->close(); });
    // The run goes from the last entry to the first: the archive, then later.txt.
    Run(Entry("later", "later", "name=\"later.txt\"") +
        Entry("zeros", ZerosTarGz("zeros.bin", 256), "name=\"zeros.tar.gz\" path=\"plug\" compress=\"2\""));
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(w.Lab_msg->text(), "");
    EXPECT_NE(w.UpdateTag(), 1);
    EXPECT_FALSE(QFileInfo::exists(site.path("plug")));
    EXPECT_FALSE(QFile::exists(site.path("later.txt")));
    EXPECT_EQ(IniVer(), "");
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// How far into its file the archive at path has been read by this process (-1 when no
// open file of the process is that file).
qint64 ReadPositionOf(const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (fd.symLinkTarget() != wanted) continue;
        QFile info("/proc/self/fdinfo/" + fd.fileName());
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("pos:")) return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

// An entry that is not wanted is passed block by block like the others: the window
// answers meanwhile, and a close is seen there, long before the entry's end, not once
// it has been passed.
TEST_F(UpdateRun, ClosingTheWindowWhileAnUnwantedEntryIsPassedStopsThere) {
    // first.txt, then 1 GiB of zeros in about 1 MiB, read 64 KiB at a time.
    const std::string archive =
        ZerosTarGz("big.bin", 1024, RawTarEntries({{"first.txt", '0', 0644, "the one asked for", {}}}));
    const QString download = site.path("first.txt._up");
    const qint64 size = qint64(archive.size());
    qint64 readWhenClosed = -1;
    mk::Tfrm_update* window = &w;
    // Once first.txt is staged and the reading has gone past it into the zeros.
    OnceReady(
        &w,
        [&] {
            if (!QFile::exists(site.path("first.txt._new"))) return false;
            readWhenClosed = ReadPositionOf(download);
            return readWhenClosed >= 2 * 65536;
        },
        [window] { window->close(); });
    Run(Entry("big", archive, "name=\"first.txt\" compress=\"1\""));
    EXPECT_TRUE(w.Closed());
    EXPECT_GE(readWhenClosed, 2 * 65536);
    EXPECT_LT(readWhenClosed, size / 2) << "of " << size;
    EXPECT_EQ(w.Lab_msg->text(), "");
    EXPECT_FALSE(QFile::exists(site.path("first.txt")));
    EXPECT_EQ(IniVer(), "");
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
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

// A server sending a listed file without end: each download stops as soon as it passes
// the listed size, the file is refused as the wrong size (after three attempts) and
// nothing of it is left in the folder.
TEST_F(UpdateRun, AFileWithoutEndStopsAtItsListedSizeAndLeavesNothing) {
    std::string tar = MakeArchive("tar", {{"a.txt", "a"}});
    tar.resize(10240, '\0');  // a tar may end in any number of zero blocks
    site.server.route("/f/plugins.tar").body(tar).endless(uint64_t(128) << 20);
    Run("<file size=\"10240\" sha256=\"" + Sha256Hex(tar) + "\" name=\"plugins.tar\" path=\"plugins\" compress=\"2\">" +
        site.server.url("/f/plugins.tar") + "</file>");
    EXPECT_EQ(w.Lab_msg->text(), "更新文件plugins.tar失败");
    EXPECT_LT(site.server.bodyBytesSent(), uint64_t(64) << 20);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.path("plugins/a.txt")));
    EXPECT_EQ(IniVer(), "");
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
