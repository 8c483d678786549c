// 检查更新 from MK's main window against an update server that drips its info file, or one
// that never answers: while the check waits, 停止 can be pressed and ends it, a second
// 检查更新 says how to end the running one, and closing the window ends the check before
// the window goes. The window
// is driven by mouse input, its update check is the real one.
#include "updater/update_site.h"

#include "window_flags.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include "common/settings.h"
#include "runner/main_window.h"
#include "updater/update_check.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

using namespace mk;

namespace {

using mktest::Click;
using mktest::WaitFor;

// Clicks a command of a menu of the menu bar (the popup that opens).
void MenuCommand(QMainWindow* w, const QString& menu, const QString& item) {
    mktest::ClickMenuBar(w, menu);
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    for (QAction* a : popup->actions())
        if (a->text() == item) return Click(popup, popup->actionGeometry(a).center());
    ADD_FAILURE() << "no menu item " << item.toStdString();
}

// The updater's requests try once.
void ResetRunFlags() {
    mktest::ResetRunFlags();
    TryCount = 1;
}

class MkUpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ResetRunFlags();
        MainWindowOptions options;
        options.programFolder = db.folder();
        options.loadWelcomePage = false;
        MainWindowHooks hooks;
        hooks.updateCheck = [](int mode, const QString& extra) { CheckForUpdate(mode, extra, QStringLiteral("std")); };
        win = std::make_unique<TFrm_work>(options, hooks);
        win->Timer_timeout->stop();
        QObject::connect(win.get(), &TFrm_work::windowClosed, [this] { closed = true; });
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
        // The info file drips for 30 s, within the shipped minute of a text.
        Drip(site.server.route("/u/stdinfo.txt"), "#product_ver=20510#\n");
    }
    void TearDown() override {
        win.reset();
        ResetRunFlags();
    }
    bool InfoAsked() const { return site.server.requestCount() > 0; }
    QString Log() const { return win->Info->toPlainText(); }

    mktest::UpdateSite site;
    mktest::TestDb db;
    std::unique_ptr<TFrm_work> win;
    bool closed = false;
};

}  // namespace

TEST_F(MkUpdateWindow, StopEndsTheRunningCheckAndASecondCheckSaysSo) {
    EXPECT_FALSE(win->Btn_stop->isEnabled());
    bool stopUsable = false;
    QString toldAtSecond;
    QObject context;
    mktest::OnceReady(&context, [this] { return InfoAsked(); }, [&] {
        stopUsable = win->Btn_stop->isEnabled();
        const qsizetype before = Log().size();
        MenuCommand(win.get(), "帮助", "检查更新");
        toldAtSecond = Log().mid(before);
        Click(win->Btn_stop);
    });
    QElapsedTimer t;
    t.start();
    MenuCommand(win.get(), "帮助", "检查更新");
    EXPECT_LT(t.elapsed(), 15000) << "the check ran on after 停止";
    EXPECT_TRUE(stopUsable) << "停止 was greyed while the check ran";
    EXPECT_TRUE(toldAtSecond.contains("正在检查更新，请等待本次检查结束，或点击停止结束本次检查"))
        << toldAtSecond.toStdString();
    EXPECT_TRUE(Log().contains("检查更新已停止，升级未完成")) << Log().toStdString();
    EXPECT_FALSE(Log().contains("未连接到MK升级中心"));
    EXPECT_FALSE(win->Btn_stop->isEnabled());
    EXPECT_EQ(site.server.requestCount(), 1u);
}

// A server that takes the connection and never says a thing (not even TLS) sends no
// event that could end the check: 停止 ends it at once all the same.
TEST_F(MkUpdateWindow, StopEndsACheckWhoseServerNeverAnswers) {
    mktest::HttpServer silent(site.ca.issue({}, {"127.0.0.1"}));
    silent.silent(true);
    mk::IniFile(site.ini()).WriteString("update", "server", QString::fromStdString(silent.url("/u/")));
    QObject context;
    mktest::OnceReady(&context, [&] { return silent.connectionCount() > 0; }, [&] { Click(win->Btn_stop); });
    QElapsedTimer t;
    t.start();
    MenuCommand(win.get(), "帮助", "检查更新");
    EXPECT_LT(t.elapsed(), 15000) << "the check ran on after 停止";
    EXPECT_TRUE(Log().contains("检查更新已停止，升级未完成")) << Log().toStdString();
    EXPECT_FALSE(Log().contains("未连接到MK升级中心"));
    EXPECT_FALSE(win->Btn_stop->isEnabled());
}

TEST_F(MkUpdateWindow, ClosingTheWindowEndsTheRunningCheckThenTheWindowCloses) {
    bool stayedWhileUnwinding = false;
    QObject context;
    mktest::OnceReady(&context, [this] { return InfoAsked(); }, [&] {
        win->close();
        stayedWhileUnwinding = !closed;
    });
    QElapsedTimer t;
    t.start();
    MenuCommand(win.get(), "帮助", "检查更新");
    EXPECT_LT(t.elapsed(), 15000) << "the check ran on after the close";
    EXPECT_TRUE(stayedWhileUnwinding);
    EXPECT_TRUE(WaitFor([this] { return closed; }, 5000));
    EXPECT_FALSE(win->isVisible());
    EXPECT_TRUE(Log().contains("检查更新已停止，升级未完成")) << Log().toStdString();
}
