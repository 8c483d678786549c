// Tab in a memo of MK itself: the real program started from a copy of its program folder
// on the X server of the x11 run, driven with keys and clicks that xdotool sends through
// the X server (XTEST), the way a person's keyboard and mouse reach it. So the memo rule
// that MK's own program body installs is the one tried, not the test main's. The memo is
// the main window's source view (采集源码); its text is read back through the clipboard.
#include "fixtures/temp_dir.h"
#include "fixtures/window_input.h"
#include "fixtures/x11_session.h"
#include "mk_program.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString Escaped(QString text) { return text.replace('\t', QStringLiteral("\\t")).replace('\n', QStringLiteral("\\n")); }

}  // namespace

// In the source view, Tab and Shift+Tab type nothing and move the focus: of "a Tab b"
// and "Shift+Tab c" typed there, the view keeps "a" (b and c went to the controls the
// focus moved to).
TEST(MkOnX11, TabInTheSourceViewMovesTheFocusAndTypesNothing) {
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "runs on the X server (ctest -R x11_mk_memo_tab)";
    mktest::ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << mktest::BuiltProgramFolder().toStdString();
    mktest::TempDir runtime;
    mktest::MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {}, {}, QStringLiteral("xcb"));
    ASSERT_TRUE(mk.WaitForOutput(mktest::Shown, 60000)) << mk.Err().toStdString();

    // The main window, once the X server has it on the screen.
    const QString window = mktest::VisibleWindowOf(mk.Process().processId());
    ASSERT_FALSE(window.isEmpty()) << mk.Err().toStdString();

    // Where the article grid (top right) and the sheets below it are, from the window's
    // size.
    const mktest::ToolRun geometry = mktest::Xdotool({"getwindowgeometry", "--shell", window});
    ASSERT_TRUE(geometry.ok) << geometry.err.toStdString();
    const QRegularExpressionMatch w = QRegularExpression("WIDTH=(\\d+)").match(geometry.out);
    const QRegularExpressionMatch h = QRegularExpression("HEIGHT=(\\d+)").match(geometry.out);
    ASSERT_TRUE(w.hasMatch() && h.hasMatch()) << geometry.out.toStdString();
    const QString x = QString::number(w.captured(1).toInt() * 3 / 5);
    const QString gridY = QString::number(h.captured(1).toInt() / 5);
    const QString sheetY = QString::number(h.captured(1).toInt() * 2 / 3);
    const auto clickIntoTheView = [&] { mktest::Send({"mousemove", "--window", window, x, sheetY, "click", "1"}); };

    // A click into the grid; Tab from it reaches the sheets' tab bar, two Right keys bring
    // 采集源码 to the front, and Tab enters its view.
    mktest::Send({"mousemove", "--window", window, x, gridY, "click", "1"});
    mktest::Send({"key", "Tab", "Right", "Right", "Tab"});
    // Typed in the view.
    mktest::Send({"key", "a", "Tab", "b"});
    clickIntoTheView();
    mktest::Send({"key", "shift+Tab", "c"});
    // All of the view's text copied.
    const QString before = QStringLiteral("(nothing copied yet)");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(before);
    clickIntoTheView();
    mktest::Send({"key", "ctrl+a", "ctrl+c"});

    EXPECT_TRUE(mktest::PumpUntil([&] { return clipboard->text() != before; }, 15000))
        << "nothing was copied: the keys did not reach the source view";
    EXPECT_EQ(Escaped(clipboard->text()).toStdString(), "a");

    mk.Process().terminate();  // closes MK as closing its window does
    EXPECT_TRUE(mk.Finish(30000));
}
