// Renders every configuration window of this folder offscreen into build/screenshots/
// (PNG), so their layout and Chinese captions can be looked at. Each window must render
// to a non-empty image.
#include "common/settings.h"
#include "config/base_settings.h"
#include "config/help_texts.h"
#include "config/input_dialog.h"
#include "config/rule_editor.h"
#include "config/small_controls.h"
#include "config/test_windows.h"
#include "config/text_editors.h"
#include "config/webview.h"
#include "fixtures/http_server.h"
#include "fixtures/test_db.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// The folder lies beside the program directory and is created on each call.
QString ShotDir() {
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Runs a nested event loop for ms milliseconds, so pending layouts, paints and timers are handled
// before control returns.
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The widget is shown before the grab, and hidden afterwards so the next window is shot alone; a
// null or narrow pixmap, or a failed save, fails the test under the given name.
void Shoot(QWidget* w, const QString& name) {
    w->show();
    Pump(50);
    const QPixmap pm = w->grab();
    EXPECT_FALSE(pm.isNull()) << name.toStdString();
    EXPECT_GT(pm.width(), 100) << name.toStdString();
    EXPECT_TRUE(pm.save(ShotDir() + "/" + name + ".png")) << name.toStdString();
    w->hide();
}

TEST(RenderWindows, DialogsAndEditors) {
    // The mode is set before each TInputDlg is built, and each dialog's shot name carries the mode
    // number.
    for (int mode : {kInputLine, kInputLines, kInputSequence, kInputTimeFormat, kInputPosition}) {
        SetInputMode(mode);
        TInputDlg d;
        d.ltip->setText(QStringLiteral("请设置各栏数值："));
        Shoot(&d, QStringLiteral("input_dialog_mode%1").arg(mode));
    }
    {
        // One editor is shot twice; its mode and text change between the shots.
        Tfrm_editor ed;
        ed.SetMode(kEditFind);
        ed.content->setPlainText(QStringLiteral("<div class=\"title\"><%var%></div>\n<%itemdata1%>"));
        Shoot(&ed, "text_editor_find");
        ed.SetMode(kEditListAddress);
        ed.content->setPlainText(QStringLiteral("http://example.com/list_<%s=noloop,1,20,1,1%>.html"));
        Shoot(&ed, "text_editor_list_address");
    }
    {
        Tfrm_posteditor pe;
        pe.content->setPlainText(QStringLiteral("<[标题]> <[time=Y年M月D日]>"));
        Shoot(&pe, "post_value_editor");
    }
    // The help text for "Image4" goes to the shared popup, which is closed after its shot so it
    // does not stay open.
    const HelpText help = PostHelpText(QStringLiteral("Image4"));
    ShowHelp(help.caption, help.body);
    Shoot(HelpPopup(), "help_popup");
    HelpPopup()->close();
    TAboutBox about;
    Shoot(&about, "about_box");
}

TEST(RenderWindows, TestWindows) {
    // Test() runs the pattern in memo2 against the source in memo3 before the window is shot.
    auto* t = ShowPatternTester();
    t->memo2->setPlainText(QStringLiteral("<h1><%title%></h1><%var%><p><%content%></p>"));
    t->memo3->setPlainText(QStringLiteral("<h1>第一篇</h1><hr><p>正文一</p>\n<h1>第二篇</h1><p>正文二</p>"));
    t->Test();
    Shoot(t, "pattern_tester");
    t->close();
    Tfrm_TestIn in;
    in.header->setText(QStringLiteral("请在下栏粘贴列表页的源代码，或输入网址后点“采集源代码”"));
    in.SetUrl(QStringLiteral("http://example.com/list.html"));
    in.SetContent(QStringLiteral("<ul><li><a href=\"/a/1.html\">文章一</a></li></ul>"));
    Shoot(&in, "test_input");
    TFrm_info* info = ShowInfoWindow();
    // Each appended line carries a colour value, and the three lines use different values.
    info->Append(QStringLiteral(">>列表页源代码"), 0xFF0000);
    info->Append(QStringLiteral("正在获取：http://example.com/list.html"), 0);
    info->Append(QStringLiteral("获取失败"), 0x0000FF);
    Shoot(info, "info_window");
    info->close();
}

TEST(RenderWindows, SettingsAndRuleEditor) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    Tfrm_base base;
    BaseSettingsForm f;
    // The settings come from an ini file in the test database's folder and are handed to the form
    // before the shot.
    ReadBaseSettings(f, db.file("Morvelkin.ini"));
    base.SetForm(f);
    Shoot(&base, "basic_settings");
    Tfrm_lockreg lock;
    Shoot(&lock, "lock_password");

    // The group is inserted first so that its id can become the rule's g_id.
    AdHocQuery q;
    q.SetSql(QStringLiteral("insert into glist (g_name, g_type) values ('新闻站', 'key')"));
    ASSERT_TRUE(q.Exec());
    const qint64 g = q.LastInsertId().toLongLong();
    q.SetSql(QStringLiteral("insert into rule_key (name, g_id, key_title) values ('过滤广告', :g, :t)"));
    q.Bind("g", g);
    // Two keywords separated by CRLF.
    q.Bind("t", QStringLiteral("广告\r\n推广"));
    ASSERT_TRUE(q.Exec());
    // The new rule's id goes into Settings.recmg before the editor is built and initialised.
    Settings.recmg = int(q.LastInsertId().toLongLong());
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    // Everything is expanded so the group and its rule are visible in the shot.
    ed.Tree()->expandAll();
    Shoot(&ed, "rule_editor");
}

TEST(RenderWindows, LoginBrowserOnAFixturePage) {
    // Serves a small UTF-8 login form locally, so the browser window loads a page without outside
    // access.
    mktest::HttpServer server;
    server.route("/login")
        .header("Content-Type", "text/html; charset=utf-8")
        .body("<html><body style='font-size:20px'><h2>用户登录</h2><form>用户名 <input name=u><br>"
              "密码 <input type=password name=p><br><input type=submit value='登录'></form></body></html>");
    TFrm_webview w(QString::fromStdString(server.url("/login")), QStringLiteral("post"));
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.Btn_get->isEnabled() && t.elapsed() < 20000) Pump(20);
    // The loop above polls every 20 ms for up to 20 s until Btn_get is enabled; if it never is,
    // this stops the test.
    ASSERT_TRUE(w.Btn_get->isEnabled());
    w.CaptureCookies();
    // Gives the window 300 ms after CaptureCookies before the shot.
    Pump(300);
    Shoot(&w, "login_browser");
}

}  // namespace
