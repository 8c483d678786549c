// Renders the main window offscreen into PNG files (build/screenshots, or the folder in
// MK_RENDER_DIR): the log sheet with coloured lines, the plan tree with a ticked and a
// refused plan, the article grid with rows, and the result sheet. The welcome sheet (a browser process)
// is rendered only when MK_RENDER_WELCOME=1 (scripts/render-windows.sh sets it).
#include "runner/main_window.h"

#include "common/settings.h"
#include "plan_db.h"
#include "runner/web_browser_ui.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Returns the output folder after creating it with any missing parents. An unset or empty
// MK_RENDER_DIR falls back to the screenshots folder one level above MK_PROGRAM_DIR.
QString RenderDir() {
    QString dir = qEnvironmentVariable("MK_RENDER_DIR");
    if (dir.isEmpty()) dir = QStringLiteral(MK_PROGRAM_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    return dir;
}

// True when the image has more than a handful of distinct colours (not blank).
bool HasContent(const QImage& img) {
    QSet<QRgb> seen;
    // Samples every seventh pixel both ways, so a 1000x680 grab gives about 143x98 points. It
    // returns as soon as a ninth distinct colour is seen.
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) {
            seen.insert(img.pixel(x, y));
            if (seen.size() > 8) return true;
        }
    // An empty image, with zero width or height, samples nothing and counts as blank.
    return false;
}

// Runs the event loop for ms milliseconds so layout, painting and queued signals finish before a
// grab. Each processEvents call is capped at 20 ms, so the elapsed time is checked often.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(Render, MainWindowSheets) {
    // Starts from a default-constructed TRDATABASE, so the window reads no settings left by an
    // earlier test.
    Settings = TRDATABASE{};
    mktest::PlanDb db;
    ASSERT_TRUE(db.ok());
    const bool welcome = qEnvironmentVariable("MK_RENDER_WELCOME") == "1";
    if (welcome)
        QFile::copy(QStringLiteral(MK_SOURCE_DIR) + "/app/mk/welcome.html", db.file("welcome.html"));
    const int news = db.Group("新闻采集");
    const int forum = db.Group("论坛发布");
    const int ticked = db.Plan(news, "体育新闻");
    db.Plan(news, "财经快讯");
    const int refused = db.Plan(forum, "论坛转帖", false);
    const char* titles[] = {"国内足球联赛第十轮战报", "新赛季转会市场观察", "马拉松赛事报名开启",
                            "篮球联赛季后赛前瞻", "羽毛球公开赛落幕"};
    for (const char* t : titles) db.Article(ticked, QString::fromUtf8(t), "http://news.example/a.html");
    // Gives two of the five articles a postflag of -1, so the grid shows rows in more than one
    // state.
    db.Insert("update list set postflag=-1 where id in (1, 3)");

    MainWindowOptions o;
    o.programFolder = db.folder();
    o.loadWelcomePage = welcome;
    TFrm_work w(o);
    w.resize(1000, 680);
    w.show();
    if (welcome) {
        w.LoadWelcomePage();
        QWebEngineView* view = w.Webinfo->View();
        ASSERT_TRUE(view);
        bool loaded = false;
        // The flag is set on any loadFinished, whether it succeeded or failed. A page that never
        // loads is still grabbed after the 20 s limit plus the 1.5 s pump.
        QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        QElapsedTimer t;
        t.start();
        while (!loaded && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        Pump(1500);
        const QImage img = w.grab().toImage();
        EXPECT_TRUE(img.save(RenderDir() + "/main-welcome.png"));
    }

    // Ticking both plans shows a ticked plan and a refused one in the same tree screenshot.
    w.SetPlanChecked(QString::number(ticked), true);
    w.SelectPlanNode(QString::number(ticked));
    w.SetPlanChecked(QString::number(refused), true);  // refused: its posting rule has no address
    w.Pageinfo->setCurrentWidget(w.TabSheet1);
    // Lines in six LogColour values fill the log sheet. The leading \r\n inserts blank lines.
    mk::AppendLog(LogView::Info, "\r\n10:15:02\r\n执行：采集目录开始", LogColour::Blue);
    mk::AppendLog(LogView::Info, "执行：读取列表网页 http://news.example/list.html", LogColour::Black);
    mk::AppendLog(LogView::Info, "状态：访问网页失败，尝试重新访问", LogColour::Green);
    mk::AppendLog(LogView::Info, "错误：无法访问列表网页", LogColour::Red);
    mk::AppendLog(LogView::Info, "提示：1.请检查网络连接", LogColour::Green);
    mk::AppendLog(LogView::Info, "警告：第2页分页内容为空", LogColour::Purple);
    mk::AppendLog(LogView::Info, "状态：采集列表结束，入库数量：5", LogColour::Blue);
    mk::AppendLog(LogView::Info, "执行：停止工作", LogColour::Gray);
    mk::AppendLog(LogView::Info, "\r\n状态：等待下一个操作……", LogColour::Black);
    w.SetStatus("接收数据完成");
    w.SetProgress(60);
    // Lets the appended text, status and progress repaint before the grab.
    Pump(200);
    const QImage img = w.grab().toImage();
    // Only the log image is checked for being non-blank; the welcome and result images are just
    // saved.
    EXPECT_TRUE(HasContent(img));
    EXPECT_TRUE(img.save(RenderDir() + "/main-log.png"));

    w.Pageinfo->setCurrentWidget(w.TabSheet5);
    // CodeResult lines go to the result sheet, which was made current just above.
    mk::AppendLog(LogView::CodeResult, ">>发布返回代码：", LogColour::Blue);
    mk::AppendLog(LogView::CodeResult, "[ok] 发布成功", LogColour::Black);
    mk::AppendLog(LogView::CodeResult, "--------------------------\r\n", LogColour::Gray);
    Pump(200);
    EXPECT_TRUE(w.grab().toImage().save(RenderDir() + "/main-result.png"));
}
