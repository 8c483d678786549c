// MK itself on the X server, started while another program (a database browser, a backup
// or a sync tool) holds mk.mdb and keeps readers out: its start waits with a box of its
// own that says so, and the box's 退出, pressed through the X server, ends the start as a
// failed start ends, with nothing fetched or written.
#include "fixtures/other_writer.h"
#include "fixtures/temp_dir.h"
#include "fixtures/x11_session.h"
#include "mk_program.h"
#include "site_plan_process.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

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
