// Tab in the memos of every configuration window: each window is opened modally as its
// opener opens it, every multi-line field it holds is found by walking its widgets (the
// pages of its tabs brought to the front), and there Tab and Shift+Tab move the focus and
// type nothing while a pasted tab stays. No window sets this on its own; it holds for
// every memo of the program.
#include "common/settings.h"
#include "config/base_settings.h"
#include "config/cj_editor.h"
#include "config/cj_tests.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/input_dialog.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "config/rule_io.h"
#include "config/test_windows.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "config/webview.h"
#include "fixtures/env_guard.h"
#include "fixtures/http_server.h"
#include "fixtures/memo_keys.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <functional>
#include <gtest/gtest.h>

using namespace mk;

namespace {

using mktest::Click;
using mktest::RunModal;
using mktest::WaitFor;

class EditorKeysMemos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        mktest::AnswerPrompts(messages, false);
        DataConfig.IniPath = db.file("mk.ini");
        const auto group = [](const char* kind) { return mktest::AddGroup(QStringLiteral("组"), QLatin1String(kind)); };
        const qint64 cj = mktest::ExecSql(
            QStringLiteral("insert into rule_c (name, g_id, urlattr, Urllist, RLlisttitle) values "
                           "('A', %1, 'href', 'http://127.0.0.1:1/list.html', '<a href=\"<%fileid%>\"><%title%></a>')")
                .arg(group("cj")));
        Settings.reccj = int(cj);
        Settings.recmg = int(mktest::ExecSql(
            QStringLiteral("insert into rule_key (name, g_id, key_title) values ('A', %1, 'k1')").arg(group("key"))));
        Settings.recpost = int(mktest::ExecSql(
            // Logging in on: its cookie and referer memos take typing.
            QStringLiteral("insert into rule_post (name, g_id, ptitle, codepage, isloginpost) values "
                           "('A', %1, 'subject', 0, -1)")
                .arg(group("post"))));
        Settings.recplan = int(mktest::ExecSql(
            QStringLiteral("insert into plan (name, g_id, rulecj) values ('方案一', %1, %2)").arg(group("plan")).arg(cj)));
        CurPlanId.clear();
        StopRequest = false;
        SetTestAsk(nullptr);
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        DataConfig.IniPath.clear();
        StopRequest = false;
        Running = false;
        QApplication::processEvents();
    }

    mktest::TestDb db;
    mktest::TempDir xdg;
    mktest::EnvGuard env{{{"XDG_CONFIG_HOME", xdg.path().toStdString()}}};
    QStringList messages;
    TRDataCj testRule;
};

// The pattern tester, opened by the collection-rule editor's 测试工具 (it stays up without
// blocking while the editor runs modally).
QWidget* TesterFromEditor(QWidget* modal) {
    auto* ed = qobject_cast<TFrm_pz_cj*>(modal);
    if (!ed) return nullptr;
    Click(ed->Control(QStringLiteral("btn_testtool")));
    if (!WaitFor([] { return PatternTester() && PatternTester()->isVisible(); })) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowActive(PatternTester()));
    return PatternTester();
}

// The login browser's cookie memo shows once 获取cookies has taken the loaded page's
// cookies.
QWidget* BrowserWithCookies(QWidget* modal) {
    auto* w = qobject_cast<TFrm_webview*>(modal);
    if (!w || !WaitFor([w] { return w->Btn_get->isEnabled() && w->web->url().path() == u"/a"; }, 20000)) return nullptr;
    Click(w->Btn_get);
    return w;
}

TEST_F(EditorKeysMemos, TabMovesOnAndAPastedTabStaysInEveryMemo) {
    const bool browser = QGuiApplication::platformName() == u"offscreen";  // no graphics backend on the X server
    mktest::HttpServer server;
    server.route("/a").header("Content-Type", "text/html").body("<html><body>a</body></html>");
    const QString page = QString::fromStdString(server.url("/a"));
    QString text, cookies, pageUrl;
    struct Case {
        const char* name;
        std::function<void()> open;                      // runs the window as its opener does
        std::function<QWidget*(QWidget* modal)> window;  // the window walked; null: the modal one
    };
    const Case cases[] = {
        {"采集配置", [] { ShowCjEditor(nullptr); }, nullptr},
        {"测试工具 of 采集配置", [] { ShowCjEditor(nullptr); }, TesterFromEditor},
        {"中间配置", [] { ShowKeyEditor(nullptr); }, nullptr},
        {"发布配置", [] { ShowPostEditor(nullptr); }, nullptr},
        {"基本设置", [this] { ShowBaseSettings(nullptr, db.file("Morvelkin.ini"), db.file("MK")); }, nullptr},
        {"input dialog, lines", [] { AskInput(nullptr, kInputLines, QStringLiteral("请输入")); }, nullptr},
        {"text editor, find", [] { EditTextWithTags(nullptr, 1, QStringLiteral("x")); }, nullptr},
        {"text editor, replacement", [] { EditTextWithTags(nullptr, 2, QStringLiteral("x")); }, nullptr},
        {"text editor, list address", [] { EditTextWithTags(nullptr, 3, QStringLiteral("x")); }, nullptr},
        {"posting value editor", [] { EditPostValue(nullptr, QStringLiteral("x")); }, nullptr},
        {"test input window", [&] { AskTestInput(testRule, QStringLiteral("请输入"), 1, &pageUrl); }, nullptr},
        {"rule import dialog", [&] { ShowRuleIO(nullptr, 2, QStringLiteral("cj"), &text); }, nullptr},
        {"login browser", [&] { ShowLoginBrowser(nullptr, page, QStringLiteral("cj"), &cookies); }, BrowserWithCookies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!browser && QLatin1String(c.name) == u"login browser") continue;
        messages.clear();
        int checked = 0;
        QStringList unreachable;
        RunModal(c.open,
                 [&](QWidget* modal) {
                     QWidget* window = c.window ? c.window(modal) : modal;
                     ASSERT_TRUE(window) << "the window did not come up";
                     unreachable = mktest::ExpectNoMemoTakesTab(window, &checked);
                 },
                 true);
        if (QPointer<TFrm_test> tester = PatternTester()) {
            tester->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_GT(checked, 0) << "no memo found";
        EXPECT_TRUE(unreachable.isEmpty()) << "memos no click could reach: " << unreachable.join(u", ").toStdString();
        EXPECT_TRUE(messages.isEmpty()) << "a field refused to be left: " << messages.join(u"|").toStdString();
        StopRequest = false;
    }
}

}  // namespace
