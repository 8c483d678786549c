// MK itself started while another program (a database browser, a backup or a sync tool)
// holds mk.mdb. On the X server, a hold that keeps readers out: the start waits with a box
// of its own that says so, and the box's 退出, pressed through the X server, ends the start
// as a failed start ends, with nothing fetched or written. Without a display, a hold met
// only by the upgrade of an older mk.mdb: the start waits for it as for any other.
#include "fixtures/other_writer.h"
#include "fixtures/temp_dir.h"
#include "fixtures/x11_session.h"
#include "mk_program.h"
#include "site_plan_process.h"
#include "storage/upgrade.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

const QString kStartHeldLine = QStringLiteral("另一程序正占用数据库mk.mdb，等待其释放后继续……");

QString SchemaVersion(const QString& path) { return mk::ReadSchemaVersion(path).value_or(QStringLiteral("<none>")); }

// mk.mdb as an older release left it: the current tables with the version set back, so the
// start runs the upgrade chain (and copies the file first).
void SetSchemaVersion(const QString& path, const QString& version) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "mk-start-held-version");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("update base set softver='" + version + "'"));
        db.close();
    }
    QSqlDatabase::removeDatabase("mk-start-held-version");
}

}  // namespace

// A program that only reads (a browser with a table open) lets the start's tests pass, but
// no write of the upgrade can be committed while it reads. The start waits, says so once,
// and goes on when the reader lets go; closed (SIGTERM)
// during that wait, it ends quietly, and the next start goes back to the copy it took and
// upgrades.
TEST(MkStartHeld, TheUpgradeWaitsForAProgramThatReads) {
    struct Case {
        const char* what;
        bool closedDuringTheWait;
    } cases[] = {{"the hold ends", false}, {"closed during the wait", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mktest::ProgramCopy copy;
        ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << mktest::BuiltProgramFolder().toStdString();
        SetSchemaVersion(copy.File("mk.mdb"), "2.5");
        mktest::OtherWriter reader(copy.File("mk.mdb"), "begin", mktest::OtherWriter::Reads);
        reader.Repeat({c.closedDuringTheWait ? 60000 : 9000}, 60000);
        ASSERT_TRUE(reader.WaitForFreshHold());

        mktest::TempDir runtime;
        QString log;
        {
            mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START");
            ASSERT_TRUE(mktest::WorkLogHas(mk, kStartHeldLine, 20000)) << mk.Err().toStdString();
            EXPECT_FALSE(mk.Out().contains(mktest::Shown));
            if (c.closedDuringTheWait) {
                ASSERT_TRUE(mktest::CloseBySigterm(mk));
                EXPECT_EQ(mk.ExitCode(), 1);
                EXPECT_FALSE(mk.Out().contains(mktest::Shown));
            } else {
                ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
                ASSERT_TRUE(mktest::CloseBySigterm(mk));
            }
            log = mk.Err();
        }
        reader.Stop();
        EXPECT_EQ(log.count(kStartHeldLine), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("失败"))) << log.toStdString();
        if (c.closedDuringTheWait) {
            // The step that met the hold was rolled back; the copy taken before it is whole.
            EXPECT_EQ(SchemaVersion(copy.File("mk.mdb")), "2.5");
            EXPECT_EQ(SchemaVersion(copy.File("mkmdb.bak")), "2.5");
            mktest::MkProcess again(copy, runtime.path(), "MK_EXIT_AFTER_START");
            ASSERT_TRUE(again.Finish());
            EXPECT_EQ(again.ExitCode(), 0) << again.Err().toStdString();
            EXPECT_TRUE(again.Out().contains(mktest::Shown));
        }
        EXPECT_EQ(SchemaVersion(copy.File("mk.mdb")), mk::CurrentSchemaVersion);
        // The copy taken before the upgrade is kept under its dated name.
        const QStringList backups = QDir(copy.Path()).entryList({"mkmdb*.bak"}, QDir::Files);
        ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
        EXPECT_NE(backups[0], "mkmdb.bak");
        EXPECT_EQ(SchemaVersion(copy.File(backups[0])), "2.5");
    }
}

// MK started for automatic work ("/auto") while another program holds the write lock of
// mk.mdb: the start says it waits within a second of meeting the hold (after the start's
// first half second), not after a statement's own wait of 5 s; closed during the wait, it
// ends quietly.
TEST(MkStartHeld, AWriteLockAtTheStartIsSaidWithinASecond) {
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << mktest::BuiltProgramFolder().toStdString();
    mktest::OtherWriter other(copy.File("mk.mdb"), "begin immediate");
    other.Repeat({60000}, 60000);
    ASSERT_TRUE(other.WaitForFreshHold());

    mktest::TempDir runtime;
    QElapsedTimer clock;
    clock.start();
    mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"});
    ASSERT_TRUE(mktest::WorkLogHas(mk, kStartHeldLine, 20000)) << mk.Err().toStdString();
    // About 1.5 s with the program's own start; the margin is for a loaded machine.
    EXPECT_LT(clock.elapsed(), 5000) << mk.Err().toStdString();
    ASSERT_TRUE(mktest::CloseBySigterm(mk));
    EXPECT_EQ(mk.ExitCode(), 1);
    EXPECT_FALSE(mk.Out().contains(mktest::Shown));
    EXPECT_EQ(mk.Err().count(kStartHeldLine), 1) << mk.Err().toStdString();
    other.Stop();
}

TEST(MkOnX11, StartWaitingForAnotherProgramsHoldEndsWithItsBoxsQuitButton) {
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "runs on the X server (ctest -R x11_mk_memo_tab)";
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << mktest::BuiltProgramFolder().toStdString();
    mktest::OtherWriter other(copy.File("mk.mdb"), "begin exclusive");
    other.Repeat({60000}, 60000);
    ASSERT_TRUE(other.WaitForFreshHold());

    mktest::TempDir runtime;
    mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/auto"}, {}, QStringLiteral("xcb"));
    // The box, titled as the program's message boxes are, once the hold has lasted.
    QString box;
    mktest::WaitFor([&] {
        const mktest::ToolRun r = mktest::Xdotool({"search", "--all", "--onlyvisible", "--pid",
                                                   QString::number(mk.Process().processId()), "--name", "^Morvelkin2$"});
        box = r.ok ? r.out.section('\n', 0, 0) : QString();
        return !box.isEmpty();
    }, 30000);
    ASSERT_FALSE(box.isEmpty()) << mk.Err().toStdString();
    EXPECT_TRUE(mktest::WorkLogHas(mk, QStringLiteral("另一程序正占用数据库mk.mdb，等待其释放后继续……"), 5000))
        << mk.Err().toStdString();
    EXPECT_EQ(mk.Process().state(), QProcess::Running);

    // 退出 is the box's one button: Enter presses it.
    mktest::Send({"windowfocus", "--sync", box});
    mktest::Send({"key", "Return"});
    ASSERT_TRUE(mk.Finish(15000)) << mk.Err().toStdString();
    EXPECT_EQ(mk.ExitCode(), 1);
    EXPECT_FALSE(mk.Out().contains(mktest::Shown));
    EXPECT_FALSE(mk.Err().contains(QStringLiteral("启动失败"))) << mk.Err().toStdString();

    other.Stop();
    EXPECT_EQ(mktest::StoredListRows(copy), 0);
}
