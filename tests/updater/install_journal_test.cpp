// The install's journal read at the next start of the updater: an archive's move-in cut
// by a kill at any moment is put back, one that had ended stays, and a journal edited by
// hand reaches nothing it does not name as staged nor anything outside the program
// folder.
#include "killed_move_in.h"

#include "updater/upd_helpers.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace mktest;

const std::vector<MoveInFile> kArchive = {
    {"a.txt", "old a", "new a"},
    {"c.txt", std::nullopt, "new c"},
    {"b.txt", "old b", "new b"},
    {"sub/deep/d.txt", std::nullopt, "new d"},
};

// Each moment between two steps of the move-in, up to the end written in the journal:
// the next start finds the folder as it was before the move-in; after it, as the
// install left it, without the kept copies.
TEST(InstallJournal, AMoveInCutByAKillIsPutBackAtTheNextStart) {
    const std::map<std::string, std::string> before = {
        {"plug", "<folder>"},           {"plug/a.txt", "old a"}, {"plug/b.txt", "old b"},
        {"plug/keep.txt", "the user's"}, {"plug/own._new", "the user's too"},
    };
    std::map<std::string, std::string> after = before;
    after["plug/a.txt"] = "new a";
    after["plug/b.txt"] = "new b";
    after["plug/c.txt"] = "new c";
    after["plug/sub"] = after["plug/sub/deep"] = "<folder>";
    after["plug/sub/deep/d.txt"] = "new d";
    const KillMoment moments[] = {
        {"before the first step", 0},
        {"the first file's line written", 0, 1},
        {"the first file's old bytes kept", 0, 2},
        {"the first file's old bytes half copied", 0, 2, false, 0, false},
        {"one file moved in", 1},
        {"two moved in, the third's line written", 2, 1},
        {"three moved in, their old bytes copied", 3, 0, false, 0, false},
        {"all moved in", 4},
        {"all moved in, copied", 4, 0, false, 0, false},
    };
    const auto leave = [&](const KillMoment& m) {
        auto root = std::make_unique<TempDir>();
        for (const auto& [rel, bytes] : before)
            if (bytes != "<folder>") WriteBytes(root->file(QString::fromStdString(rel)), bytes);
        LeaveKilledMoveIn(root->path(), "plug", "pack.zip", kArchive, m);
        return root;
    };
    for (const KillMoment& m : moments) {
        SCOPED_TRACE(m.what);
        const auto root = leave(m);
        ASSERT_TRUE(QFileInfo::exists(root->file("gorvi.staged")));
        for (int i = 0; i < m.moved; ++i)
            ASSERT_EQ(ReadBytes(root->file("plug/" + kArchive[size_t(i)].rel)), kArchive[size_t(i)].newBytes);
        mk::RemoveInterruptedInstall(root->path());
        EXPECT_EQ(FolderContents(root->path()), before);
    }
    const KillMoment ended[] = {
        {"the end written", 4, 0, true},
        {"the end written, one copy removed", 4, 0, true, 1},
        {"the end written, every copy removed", 4, 0, true, 2},
        {"the end written, copied", 4, 0, true, 0, false},
    };
    for (const KillMoment& m : ended) {
        SCOPED_TRACE(m.what);
        const auto root = leave(m);
        mk::RemoveInterruptedInstall(root->path());
        EXPECT_EQ(FolderContents(root->path()), after);
    }

    // The next start killed in turn while it puts the folder back: the one after it ends
    // the work.
    const auto putBack = [](const QString& plug, const QString& rel) {
        ::rename(QFile::encodeName(plug + "/" + rel + "._old").constData(), QFile::encodeName(plug + "/" + rel).constData());
    };
    const struct {
        const char* what;
        KillMoment moment;
        std::function<void(const QString& plug)> done;
    } cutShort[] = {
        {"the last file removed, the one before put back", {"all moved in", 4},
         [&](const QString& plug) {
             QFile::remove(plug + "/sub/deep/d.txt");
             putBack(plug, "b.txt");
         }},
        {"every file put back", {"all moved in, copied", 4, 0, false, 0, false},
         [&](const QString& plug) {
             QFile::remove(plug + "/sub/deep/d.txt");
             putBack(plug, "b.txt");
             QFile::remove(plug + "/c.txt");
             putBack(plug, "a.txt");
         }},
        {"the half copy removed, the staged files not", {"half copied", 0, 2, false, 0, false},
         [&](const QString& plug) { QFile::remove(plug + "/a.txt._old"); }},
        {"every file put back, the download removed", {"one file moved in", 1},
         [&](const QString& plug) {
             putBack(plug, "a.txt");
             QFile::remove(plug + "/pack.zip._up");
         }},
    };
    for (const auto& c : cutShort) {
        SCOPED_TRACE(c.what);
        const auto root = leave(c.moment);
        c.done(root->file("plug"));
        mk::RemoveInterruptedInstall(root->path());
        EXPECT_EQ(FolderContents(root->path()), before);
    }
}

// A journal edited by hand: paths outside the program folder (named so, through a
// symbolic link or with "..") are passed over, whatever their lines say; inside it, a
// file is put back or removed only as a step of a move-in that staged it.
TEST(InstallJournal, AJournalEditedByHandReachesNothingItDoesNotStage) {
    TempDir root, outside;
    const std::map<QString, std::string> userFiles = {
        {"x.txt", "x"}, {"x.txt._old", "x kept by the user"}, {"y.txt", "y"}, {"y._new", "y staged-like"}};
    for (const auto& [rel, bytes] : userFiles) WriteBytes(outside.file(rel), bytes);
    QDir().mkdir(outside.file("empty"));
    WriteBytes(root.file("user.txt"), "the user's");
    WriteBytes(root.file("Morvelkin.ini"), "[product]");
    WriteBytes(root.file("Morvelkin.ini.bak"), "older settings");
    ASSERT_TRUE(QFile::link(outside.path(), root.file("link")));
    const auto contents = [&] { return std::pair{FolderContents(root.path()), FolderContents(outside.path())}; };
    const auto untouched = contents();

    const struct {
        const char* what;
        QByteArray lines;
    } cases[] = {
        {"a staged name outside", JournalLine("F", {outside.file("y._new")})},
        {"a staged name through a link", JournalLine("F", {root.file("link/y._new")})},
        {"a staged name through ..", JournalLine("F", {root.path() + "/../" + QFileInfo(outside.path()).fileName() + "/y._new"})},
        {"a replaced file outside",
         JournalLine("F", {outside.file("x.txt._new")}) + JournalLine("K", {outside.file("x.txt"), outside.file("x.txt._old")})},
        {"a replaced file through a link",
         JournalLine("F", {root.file("link/x.txt._new")}) + JournalLine("K", {root.file("link/x.txt"), root.file("link/x.txt._old")})},
        {"a new file outside", JournalLine("F", {outside.file("y.txt._new")}) + JournalLine("N", {outside.file("y.txt")})},
        {"a new file through a link", JournalLine("F", {root.file("link/y.txt._new")}) + JournalLine("N", {root.file("link/y.txt")})},
        {"a folder outside", JournalLine("D", {outside.file("empty")})},
        {"a new file never staged", JournalLine("N", {root.file("user.txt")})},
        {"a replaced file never staged", JournalLine("K", {root.file("user.txt"), root.file("user.txt._old")})},
        {"a copy not named after its file",
         JournalLine("F", {root.file("Morvelkin.ini._new")}) + JournalLine("K", {root.file("Morvelkin.ini"), root.file("Morvelkin.ini.bak")})},
        {"the program folder itself", JournalLine("D", {root.path()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppendJournal(root.path(), c.lines);
        mk::RemoveInterruptedInstall(root.path());
        EXPECT_FALSE(QFileInfo::exists(root.file("gorvi.staged")));
        EXPECT_EQ(contents(), untouched);
    }
}

// The journal is written ahead of the move-in it tells of: a file's step is in it
// before its old bytes are kept and before the new file moves in, and the end is in it
// after every file is in place and before the kept copies go. Seen from outside, as the
// file system reports the changes in their order.
TEST(InstallJournal, EachStepOfAMoveInIsInTheJournalBeforeItIsTaken) {
    TempDir root;
    WriteBytes(root.file("plug/a.txt"), "old a");
    WriteBytes(root.file("pack.zip"), MakeZip({{"a.txt", "new a"}, {"c.txt", "new c"}}));
    const mk::InstallJournal journal(root.path());
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int rootWatch = ::inotify_add_watch(fd, QFile::encodeName(root.path()).constData(), IN_MODIFY);
    const int plugWatch =
        ::inotify_add_watch(fd, QFile::encodeName(root.file("plug")).constData(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
    ASSERT_TRUE(mk::ExtractArchive(root.file("plug"), root.file("pack.zip")));
    QStringList steps;
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            const QString name = QFile::decodeName(e->len ? e->name : "");
            QString step;
            if (e->wd == rootWatch && name == "gorvi.staged")
                step = "journal";
            else if (e->wd == plugWatch && (e->mask & IN_CREATE) && name.endsWith("._old"))
                step = "kept " + name;
            else if (e->wd == plugWatch && (e->mask & IN_MOVED_TO))
                step = "moved in " + name;
            else if (e->wd == plugWatch && (e->mask & IN_DELETE) && name.endsWith("._old"))
                step = "dropped " + name;
            // Writes to the journal one after another are one step here (the system may
            // report them as one).
            if (!step.isEmpty() && !(step == "journal" && !steps.isEmpty() && steps.last() == step)) steps << step;
        }
    }
    ::close(fd);
    EXPECT_EQ(steps, (QStringList{"journal", "kept a.txt._old", "moved in a.txt", "journal", "moved in c.txt", "journal",
                                  "dropped a.txt._old"}));
    EXPECT_EQ(ReadBytes(root.file("plug/a.txt")), "new a");
    EXPECT_EQ(ReadBytes(root.file("plug/c.txt")), "new c");
}

// Every line of the journal is written through to the disk on its own, before the step it
// tells of is taken: at each sync the journal holds one line more than at the one before,
// and what that line lists (a staged file, a folder, a kept copy, a new target) is not
// there yet.
struct SyncTrace {
    QString journal;
    std::vector<std::string> seen;  // the journal at each sync
    QStringList early;              // lines whose step was taken before their sync
};
SyncTrace* syncTrace = nullptr;

int TracingSync(int fd) {
    SyncTrace& t = *syncTrace;
    const std::string now = ReadBytes(t.journal);
    t.seen.push_back(now);
    const QByteArray text = QByteArray::fromStdString(now);
    const QList<QByteArray> lines = text.left(text.lastIndexOf('\n')).split('\n');
    const QList<QByteArray> fields = lines.last().split(' ');
    QStringList paths;
    for (qsizetype i = 1; i < fields.size(); ++i) paths << QFile::decodeName(QByteArray::fromPercentEncoding(fields[i]));
    // "K target copy": the copy is made after the line; the others name what they make.
    const QString made = fields[0] == "K" && paths.size() == 2 ? paths[1] : paths.value(0);
    if (!made.isEmpty() && (QFileInfo::exists(made) || QFileInfo(made).isSymLink()))
        t.early << QString::fromUtf8(lines.last());
    return ::fsync(fd);
}

TEST(InstallJournal, EachLineIsOnTheDiskBeforeItsStepIsTaken) {
    TempDir root;
    WriteBytes(root.file("plug/a.txt"), "old a");
    WriteBytes(root.file("pack.zip"), MakeZip({{"a.txt", "new a"}, {"c.txt", "new c"}, {"sub/d.txt", "new d"}}));
    SyncTrace trace;
    trace.journal = mk::InstallJournalPath(root.path());
    syncTrace = &trace;
    mk::InstallJournalSync = TracingSync;
    std::string journal;
    {
        const mk::InstallJournal running(root.path());
        EXPECT_TRUE(mk::ExtractArchive(root.file("plug"), root.file("pack.zip")));
        journal = ReadBytes(trace.journal);
    }
    mk::InstallJournalSync = ::fsync;
    syncTrace = nullptr;
    std::vector<std::string> lineEnds;
    for (size_t end = journal.find('\n'); end != std::string::npos; end = journal.find('\n', end + 1))
        lineEnds.push_back(journal.substr(0, end + 1));
    EXPECT_EQ(trace.seen, lineEnds);
    EXPECT_TRUE(trace.early.isEmpty()) << trace.early.join(' ').toStdString();
    // Every kind of step was among them.
    for (const char* kind : {"F ", "D ", "K ", "N ", "C\n"})
        EXPECT_NE(journal.find(std::string("\n") + kind), std::string::npos) << kind;
    EXPECT_EQ(ReadBytes(root.file("plug/sub/d.txt")), "new d");
}

}  // namespace
