// Tab in a memo of MK itself: the real program started from a copy of its program folder
// on the X server of the x11 run, driven with keys and clicks that xdotool sends through
// the X server (XTEST), the way a person's keyboard and mouse reach it. So the memo rule
// that MK's own program body installs is the one tried, not the test main's. The memo is
// the main window's source view (采集源码); its text is read back through the clipboard.
#include "fixtures/temp_dir.h"
#include "fixtures/window_input.h"
#include "mk_program.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

struct XdotoolRun {
    bool ok = false;
    QString out, err;
};

// Runs xdotool with the arguments; whether it ended well within ms, and what it printed.
XdotoolRun Xdotool(const QStringList& args, int ms = 30000) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (tool.isEmpty()) return {false, {}, "xdotool (Debian package xdotool, see scripts/setup.sh) is not installed"};
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
        return {false, {}, "did not end"};
    }
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QString::fromUtf8(p.readAllStandardError())};
}

// Sends input through the X server.
void Send(const QStringList& args) {
    const XdotoolRun r = Xdotool(args);
    EXPECT_TRUE(r.ok) << "xdotool " << args.join(' ').toStdString() << ": " << r.err.toStdString();
}

// The process's window on the screen, once there is one. The search is tried again while
// it fails: a window that closes during it (MK's launcher) makes xdotool give up.
QString VisibleWindowOf(qint64 pid) {
    XdotoolRun r;
    mktest::WaitFor([&] {
        r = Xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
        return r.ok && !r.out.isEmpty();
    }, 30000);
    EXPECT_TRUE(r.ok) << "no window of MK: " << r.err.toStdString();
    return r.out.section('\n', 0, 0);
}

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
    const QString window = VisibleWindowOf(mk.Process().processId());
    ASSERT_FALSE(window.isEmpty()) << mk.Err().toStdString();

    // Where the article grid (top right) and the sheets below it are, from the window's
    // size.
    const XdotoolRun geometry = Xdotool({"getwindowgeometry", "--shell", window});
    ASSERT_TRUE(geometry.ok) << geometry.err.toStdString();
    const QRegularExpressionMatch w = QRegularExpression("WIDTH=(\\d+)").match(geometry.out);
    const QRegularExpressionMatch h = QRegularExpression("HEIGHT=(\\d+)").match(geometry.out);
    ASSERT_TRUE(w.hasMatch() && h.hasMatch()) << geometry.out.toStdString();
    const QString x = QString::number(w.captured(1).toInt() * 3 / 5);
    const QString gridY = QString::number(h.captured(1).toInt() / 5);
    const QString sheetY = QString::number(h.captured(1).toInt() * 2 / 3);
    const auto clickIntoTheView = [&] { Send({"mousemove", "--window", window, x, sheetY, "click", "1"}); };

    // A click into the grid; Tab from it reaches the sheets' tab bar, two Right keys bring
    // 采集源码 to the front, and Tab enters its view.
    Send({"mousemove", "--window", window, x, gridY, "click", "1"});
    Send({"key", "Tab", "Right", "Right", "Tab"});
    // Typed in the view.
    Send({"key", "a", "Tab", "b"});
    clickIntoTheView();
    Send({"key", "shift+Tab", "c"});
    // All of the view's text copied.
    const QString before = QStringLiteral("(nothing copied yet)");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(before);
    clickIntoTheView();
    Send({"key", "ctrl+a", "ctrl+c"});

    EXPECT_TRUE(mktest::PumpUntil([&] { return clipboard->text() != before; }, 15000))
        << "nothing was copied: the keys did not reach the source view";
    EXPECT_EQ(Escaped(clipboard->text()).toStdString(), "a");

    mk.Process().terminate();  // closes MK as closing its window does
    EXPECT_TRUE(mk.Finish(30000));
}
