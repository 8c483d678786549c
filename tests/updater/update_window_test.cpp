// The update window: what CheckUpdates leaves on it for every result, the button tags,
// and a picture of it for a look.
#include "update_site.h"

#include "fixtures/window_input.h"

#include "updater/update_list.h"
#include "updater/update_window.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <future>
#include <gtest/gtest.h>

namespace {

using namespace mktest;

// The product section that MK writes into the settings file.
void WriteProduct(const UpdateSite& site, bool withVersion = true) {
    mk::IniFile ini(site.ini());
    ini.WriteString("product", "type", "std");
    if (withVersion) ini.WriteInteger("product", "ver", 20500);
}

TEST(CheckUpdates, ResultsOnTheWindow) {
    struct Case {
        const char* what;
        bool writeVersion;
        std::string list;  // "" serves nothing
        bool signedOk;
        QString log;       // whole text of rlog
        bool updateVisible;
        int tag;
        QString caption;
    } cases[] = {
        {"no version in the settings file", false, "", true, "获取版本信息失败", true, 1, "重试"},
        {"nothing newer", true, ListXml("<r ver=\"20500\"/>"), true, "无可用更新", false, 0, "立即更新"},
        {"list not served", true, "", true, "获取更新信息失败", true, 1, "重试"},
        {"signature does not match", true, ListXml("<r ver=\"20510\"/>"), false, "获取更新信息无效", true, 1, "重试"},
        {"newer release", true, ListXml("<r ver=\"20510\"><title>new</title></r>"), true, "new", true, 0, "立即更新"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        mk::UpdMode = 2;
        WriteProduct(site, c.writeVersion);
        if (!c.list.empty()) site.serveList(c.list, c.signedOk);
        mk::Tfrm_update w;
        mk::CheckUpdates(w);
        EXPECT_EQ(w.rlog->toPlainText(), c.log);
        EXPECT_EQ(w.btn_update->isVisibleTo(&w), c.updateVisible);
        EXPECT_EQ(w.UpdateTag(), c.tag);
        EXPECT_EQ(w.btn_update->text(), c.caption);
    }
}

TEST(CheckUpdates, BrokenXmlShowsTheParserMessageThenTheFailureLine) {
    UpdateSite site;
    mk::UpdMode = 2;
    WriteProduct(site);
    site.serveList("<?xml version=\"1.0\"?><main><r></main>");
    mk::Tfrm_update w;
    mk::CheckUpdates(w);
    const QStringList lines = w.rlog->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("警告：")) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), 3);
    EXPECT_EQ(lines[1], "执行更新失败");
    EXPECT_EQ(w.UpdateTag(), 1);
}

TEST(CheckUpdates, StartedByHandTakesTheMainProgramFromTheSettingsFile) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        UpdateSite site;
        mk::UpdMode = 3;
        mk::UpdPid = 77;
        WriteProduct(site);
        if (named) mk::IniFile(site.ini()).WriteString("product", "softname", "MK");
        site.serveList(ListXml("<r ver=\"20510\"><title>new</title></r>"));
        mk::Tfrm_update w;
        mk::CheckUpdates(w);
        if (named) {
            EXPECT_EQ(w.Lab_msg->text(), "更新前请关闭主程序和相关文件");
            EXPECT_EQ(mk::UpdMainPath, site.path("MK"));
            EXPECT_EQ(mk::UpdPid, 0);
        } else {
            EXPECT_EQ(w.rlog->toPlainText(), "获取程序信息失败");
            EXPECT_EQ(w.Lab_msg->text(), "无法启动更新");
            EXPECT_EQ(w.btn_cancel->text(), "关闭");
            EXPECT_FALSE(w.btn_update->isVisibleTo(&w));
        }
    }
}

TEST(UpdateWindow, RetryButtonChecksAgainAndRendersForALook) {
    UpdateSite site;
    mk::UpdMode = 2;
    WriteProduct(site);
    mk::Tfrm_update w;
    mk::CheckUpdates(w);  // nothing served yet
    ASSERT_EQ(w.UpdateTag(), 1);

    const std::string body = "x";
    site.serveList(ListXml("<r ver=\"20510\"><title>MK 2.6.3 更新</title><date>2026-12-01</date>"
                           "<log>修正了采集规则测试窗口的若干问题</log><downfiles>" +
                           FileEntry(site.serveFile("x", body), body, "name=\"x.txt\"") + "</downfiles></r>"));
    // Retry runs the check again and goes on with the update when it finds files.
    w.btn_update->click();
    EXPECT_EQ(w.UpdateTag(), 2);
    EXPECT_EQ(w.btn_update->text(), "启动主程序");
    EXPECT_EQ(w.btn_cancel->text(), "关闭");
    EXPECT_EQ(w.lab_pb->text(), "1/1");
    EXPECT_TRUE(w.pan_pb->isVisibleTo(&w));
    EXPECT_EQ(ReadBytes(site.path("x.txt")), body);

    w.show();
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    const QPixmap shot = w.grab();
    EXPECT_EQ(shot.size(), QSize(360, 264));
    EXPECT_TRUE(shot.save(dir + "/update_window.png"));
    w.close();
}

// While the update list is on its way, 立即更新 cannot be pressed and the window says the
// information is being read; a click then does nothing. Once the list is read, the
// button installs what it lists.
TEST(UpdateWindow, UpdateCannotBePressedUntilTheListIsRead) {
    UpdateSite site;
    mk::UpdMode = 2;
    WriteProduct(site);
    const std::string body = "new file";
    const std::string list = ListXml("<r ver=\"20510\"><title>new</title><downfiles>" +
                                     FileEntry(site.serveFile("x", body), body, "name=\"x.txt\"") + "</downfiles></r>");
    site.serveList(list);
    HeldReply held;
    site.server.route("/u/stdlist.xml").body(list).handler(held.Handler());

    mk::Tfrm_update w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    bool enabledDuringCheck = true;
    QString placeholder, captionAfterClick;
    int tagAfterClick = -1;
    OnceReady(&w, [&] { return site.server.requestCount() > 0; }, [&] {
        enabledDuringCheck = w.btn_update->isEnabled();
        placeholder = w.rlog->placeholderText();
        Click(w.btn_update);
        captionAfterClick = w.btn_update->text();
        tagAfterClick = w.UpdateTag();
        held.Release();
    });
    mk::CheckUpdates(w);

    EXPECT_FALSE(enabledDuringCheck);
    EXPECT_EQ(placeholder, "正在读取更新信息，请稍候……");
    EXPECT_EQ(captionAfterClick, "立即更新");
    EXPECT_EQ(tagAfterClick, 0);
    EXPECT_EQ(ReadBytes(site.path("x.txt")), "<missing>");

    // The outcome of the check: the list's file waits for the button.
    EXPECT_TRUE(w.rlog->placeholderText().isEmpty());
    EXPECT_EQ(w.rlog->toPlainText(), "new");
    EXPECT_TRUE(w.btn_update->isEnabled());
    EXPECT_EQ(w.btn_update->text(), "立即更新");
    EXPECT_EQ(w.lab_pb->text(), "0/1");
    Click(w.btn_update);
    EXPECT_EQ(ReadBytes(site.path("x.txt")), body);
    EXPECT_EQ(w.btn_update->text(), "启动主程序");
    w.close();
}

// The state message holds the whole text of every message it shows, inside the window:
// a file name longer than a line breaks inside the name, and a message that needs more
// than three lines grows its row (into the log, down to three lines of log, then the
// window grows). The archive that cannot be unpacked is a real run's.
TEST(UpdateWindow, TheMessageLineShowsItsWholeText) {
    UpdateSite site;
    mk::UpdMode = 2;
    WriteProduct(site);
    const QString longName = "mk_plugin_archive_for_the_collection_rules_and_posting_targets_of_the_daily_plans.zip";
    ASSERT_EQ(longName.size(), 85);
    const std::string broken = "not an archive";
    site.serveList(ListXml("<r ver=\"20510\"><downfiles>" +
                           FileEntry(site.serveFile("pack", broken), broken,
                                     "name=\"" + longName.toStdString() + "\" compress=\"2\"") +
                           "</downfiles></r>"));
    mk::Tfrm_update w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    mk::CheckUpdates(w);
    Click(w.btn_update);
    ASSERT_EQ(w.Lab_msg->text(), "解压文件" + longName + "失败：压缩包已损坏或格式不受支持");

    const QString texts[] = {
        w.Lab_msg->text(),
        "解压文件pack.zip失败，请确认MK文件夹中所有文件和子文件夹都已关闭",
        "解压文件plugins_pack.rar失败，请确认MK文件夹中所有文件都已关闭",
        "更新文件readme_zh.txt失败，请确认MK文件夹中所有文件和子文件夹都已关闭",
        "更新失败，请确认MK主程序已关闭",
        "更新前请关闭主程序和相关文件",
        "更新文件" + QString(250, 'n') + ".dll失败，请确认MK文件夹中所有文件和子文件夹都已关闭",
        "更新文件" + QString(1200, 'n') + ".dll失败",
        "更新完成",
    };
    const int logLines = 3 * QFontMetrics(w.rlog->font()).lineSpacing();
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        w.SetMessage(text, Qt::red);
        mk::MessageLabel* label = w.Lab_msg;
        ASSERT_TRUE(label->isVisibleTo(&w));
        // What the label asks of its place: no word wider than it, no more height.
        EXPECT_LE(label->minimumSizeHint().width(), label->width());
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        // The lines it paints: every character in order, each line inside the label.
        const QRect inside = label->contentsRect();
        int next = 0;
        for (const mk::MessageLabel::Line& line : label->Lines(inside.width())) {
            EXPECT_EQ(line.start, next);
            next = line.start + line.length;
            EXPECT_LE(line.rect.right(), inside.width());
            EXPECT_LE(line.rect.bottom(), inside.height());
        }
        EXPECT_EQ(next, text.size());
        // The label on the window, apart from the log (which keeps three lines) and the
        // buttons, and the window on the screen.
        const QRect window = w.rect();
        const QRect onWindow(label->mapTo(&w, QPoint(0, 0)), label->size());
        EXPECT_TRUE(window.contains(onWindow)) << onWindow.x() << "," << onWindow.y();
        EXPECT_FALSE(onWindow.intersects(w.btn_update->geometry()));
        EXPECT_FALSE(onWindow.intersects(w.btn_cancel->geometry()));
        EXPECT_FALSE(onWindow.intersects(w.rlog->geometry()));
        EXPECT_GE(w.rlog->contentsRect().height(), logLines);
        EXPECT_TRUE(window.contains(w.btn_update->geometry()));
        EXPECT_TRUE(window.contains(w.btn_cancel->geometry()));
    }
    // A short message again: the window's usual rows.
    EXPECT_EQ(w.size(), QSize(360, 264));
    EXPECT_EQ(w.rlog->geometry(), QRect(8, 8, 344, 146));
    EXPECT_EQ(w.btn_update->geometry(), QRect(196, 232, 75, 25));
    w.close();
}

}  // namespace
