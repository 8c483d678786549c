// The help icons of the collection-rule and posting-rule editors: with the editor open
// modally, every icon is reached the way a person reaches it (a click on its tab, then on
// the icon, both as window-system input) and shows the help popup with its caption and
// the points its field needs.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/help_texts.h"
#include "config/post_editor.h"
#include "config/small_controls.h"
#include "config/ui_helpers.h"
#include "config/editor_db.h"
#include "fixtures/test_db.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// One row per help icon: the object name found with findChild, the exact caption the popup's
// heading must show, and phrases each checked with contains on the popup's plain-text body, so
// their order and the text around them do not matter.
struct HelpCase {
    const char* icon;
    const char* caption;
    std::vector<const char*> points;  // distinctive phrases the body must hold
};

// A single pointer shared by several collection rows, so they all look for the same phrase.
const char* kTags = "标记符号：";

// The rows run in this order, but each click first opens the tabs its icon sits under, so rows may
// jump between pages; the set of icon names must equal CjHelpIcons().
const std::vector<HelpCase> kCjCases = {
    {"Image1", "帮助：列表页面设置-列表网址",
     {"盘符:/目录/文件名", "每次运行轮流使用", "<%s=循环标志,起始编号,结束编号,步长,当前编号%>", "noloop",
      "<%l=循环标志,起始编号,结束编号,步长,当前编号%>"}},
    {"Image4", "帮助：列表页面设置-列表区域规则", {"可选项", kTags}},
    {"Image2", "帮助：列表页面设置-列表分析规则",
     {"[文章地址]必须有，只能出现一次", "[辅助地址]可选", "数据项“标题”", "<%fileid%>", "<%title%>", kTags}},
    {"Image3", "帮助：列表页面设置-文章完整网址", {"为空时直接使用[文章地址]", "按列表页网址补全", "file://localhost/", kTags}},
    {"Image15", "帮助：数据项",
     {"分析数据项->字符解码->数据整理->字符解码->网址修正->伪原创->关键词检查->敏感词检查->去首尾空白->检查空值",
      "[项目内容](<%content%>)", "typeid", "采集规则为空时不使用该数据项", "代替列表分析规则中取得的标题", "“保存”",
      "采集越慢", kTags}},
    {"Image17", "帮助：采集页面",
     {"只需一个采集页", "转向页", "既不采集也不发布", "从上到下依次访问", "下级页面网址规则", "下级页面网址合成",
      "从最下一级开始删除", "[页面地址](<%fileid%>)", "相对于本页", "相对于网站根目录", "http://www.example.com/down.asp",
      "“保存”", kTags}},
    {"Image5", "帮助：数据分页-逻辑方式",
     {"某个分页失败不影响文章", "当前网址分解", "“10”不是“0010”", "有效页/无效页", "非尾页/是尾页", kTags}},
    {"Image7", "帮助：数据分页-采集方式", {"重复检查之后", "#-0-#", "最大分页数", "[区域标记]", kTags}},
    {"Image14", "帮助：文件下载", {"href、src、data", "rar、zip、torrent", "/attachment.php", "thunder://", "qqdl://", kTags}},
    {"Image10", "帮助：数据整理",
     {"替换和过滤", "关联整理组", "从上到下依次执行", "<div<%var%></div>", "重复的规则会被去掉", "导入、导出",
      "“保存”", "“...”按钮", "整理组越多，采集越慢", "测试工具", kTags}},
    {"Image19", "帮助：采集配置-登陆设置", {"留空则使用浏览器自己的cookies", "login.php", "显示cookies后再关闭"}},
    {"Image6", "帮助：基本设置-HTML有效网址属性名", {"必填项", "相对网址会被补全", "每行一个"}},
    {"Image8", "帮助：基本设置-网址修正例外", {"mailto:", "不区分大小写", "不用于缩略图"}},
};

// Checked the same way as the collection table, against PostHelpIcons() instead.
const std::vector<HelpCase> kPostCases = {
    {"Image1", "帮助：发布配置-检查网址", {"可选项", "POST", "可以带参数", "<%title%>", "返回1", "返回0"}},
    {"Image4", "帮助：发布设置-发布网址",
     {"必填项", "POST", "不能带参数（模拟Web发布除外）", "“[ok]”或1", "发布成功特征码",
      "[reply]文章主题ID参数名=文章ID;其他参数名1=参数值1;其他参数名2=参数值2[/reply]"}},
    {"Image6", "帮助：发布配置-文件显示URL", {"只用于采集时下载的文件", "完整网址", "相对地址", "不要填写按日期建立的子目录"}},
    {"Image8", "帮助：发布配置-模拟发布",
     {"不需要上传发布接口文件", "没有填写检查网址时不检查文章重复", "参数取值", "不使用用户发布参数名和帐号密码队列",
      "FTP上传", "局限"}},
    {"Image9", "帮助：发布配置-帐号密码队列", {"用户名1=密码1", "每行一个", "随机选取", "发布和回复使用同一个帐号"}},
    {"Image12", "帮助：发布配置-发布成功特征码", {"为空时：接口发布不使用特征码", "含有特征码时才算发布成功"}},
    {"Image13", "帮助：发布配置-翻译对象参数表",
     {"参数取值完成之后、参数整理之前", "每行一个，不能含有空格", "纯文字"}},
    {"Image2", "帮助：发布设置-回复",
     {"为空时默认为“正文”参数", "第一条随文章发布", "作为回复", "回复网址", "独立回复与模拟Web发布不能同时使用"}},
    {"Image3", "帮助：发布设置-发布项",
     {"“标题”、“正文”、“文章网址”三个固定数据项", "用户发布参数名、密码发布参数名和文件列表发布参数名不对应数据项"}},
    {"Image5", "帮助：发布配置-参数取值",
     {"固定值", "<[数据项名称]>", "<%r=取值范围%>", "<%r=1-99%>", "<%r=a-z%>、<%r=A-Z%>", "<%r=abc,9527,中国%>",
      "<%r=1-99,a-z,A-Z,中国%>", "“保存”"}},
    {"Image7", "帮助：发布配置-来源网址", {"只用于模拟Web发布", "可以为空", "默认使用发布网址", "相对于发布网址"}},
};

// Sorted so the comparison with Sorted(...) ignores order; duplicates are kept, so an icon listed
// twice makes the two lists differ.
QStringList IconsOf(const std::vector<HelpCase>& cases) {
    QStringList icons;
    for (const HelpCase& c : cases) icons << QLatin1String(c.icon);
    icons.sort();
    return icons;
}

// Taken by value, so the caller's list keeps its order.
QStringList Sorted(QStringList l) {
    l.sort();
    return l;
}

// A left click at a widget's centre, sent to the window of the dialog as window-system
// input (so Qt's modal blocking applies).
void ClickThroughWindow(QWidget* window, QWidget* target, const QPoint& at) {
    // mapTo turns the target-local point into dialog coordinates, so target must lie inside window
    // and window must already have a window handle; processEvents lets a tab switch or the popup
    // happen before the caller checks it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(window, at));
    QApplication::processEvents();
}

// Clicks the tabs that hold `w`, outermost first, so it comes into view.
void ClickTabsOf(QWidget* window, QWidget* w) {
    // Built while walking from w up to the window, with each pair inserted at the front, so outer
    // tab widgets come first: an inner tab bar is hidden until its outer page is current.
    std::vector<std::pair<QTabWidget*, QWidget*>> path;  // tab widget, its page holding w
    for (QWidget* child = w; child && child != window; child = child->parentWidget()) {
        // A QTabWidget's pages sit in an inner stack whose parent is the QTabWidget, so the
        // grandparent is tested, and indexOf keeps only widgets that really are pages, not the tab
        // bar or other children.
        QWidget* stack = child->parentWidget();
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(child) >= 0) path.insert(path.begin(), {tabs, child});
    }
    for (auto [tabs, page] : path) {
        QTabBar* bar = tabs->tabBar();
        ClickThroughWindow(window, bar, bar->tabRect(tabs->indexOf(page)).center());
        EXPECT_EQ(tabs->currentWidget(), page);
    }
}

// With `editor` running modally, clicks each icon of the table and checks the popup.
void ClickEveryIcon(QDialog* editor, const std::vector<HelpCase>& cases) {
    // Lets exec show and lay out the dialog before any geometry or visibility is read.
    QApplication::processEvents();
    ASSERT_TRUE(editor->isModal());
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.icon);
        auto* icon = editor->findChild<QToolButton*>(QLatin1String(c.icon));
        ASSERT_TRUE(icon) << "no icon";
        ClickTabsOf(editor, icon);
        // A hidden or disabled icon would swallow the window-system click, so these are checked
        // first.
        ASSERT_TRUE(icon->isVisible());
        ASSERT_TRUE(icon->isEnabled());
        ClickThroughWindow(editor, icon, icon->rect().center());
        TFrm_help* help = HelpPopup();
        ASSERT_TRUE(help) << "no help popup";
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->Headp->text(), QString::fromUtf8(c.caption));
        const QString body = help->info->toPlainText();
        for (const char* point : c.points)
            EXPECT_TRUE(body.contains(QString::fromUtf8(point))) << point << "\n" << body.toStdString();
        help->Headp->clear();  // the next click must set it again
    }
}

class HelpIconsTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        // Neither prompt opens a box, so nothing blocks the modal loop; inform is dropped and ask
        // answers no.
        Prompts().inform = [](const QString&) {};
        Prompts().ask = [](const QString&) { return false; };
    }
    void TearDown() override {
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
        // Removes the popup so the next test starts without one.
        if (HelpPopup()) delete HelpPopup();
    }
    // Runs `editor` modally; `body` runs inside its modal loop, then the editor is cancelled.
    void RunModal(RuleEditor& editor, const std::function<void()>& body) {
        bool ran = false;
        // A zero-delay timer with the editor as its context fires only once exec's event loop is
        // running, so body runs while the editor is modal; Cancel then ends exec. A failed ASSERT
        // inside ClickEveryIcon only returns from that function, so ran is still set and Cancel is
        // still clicked.
        QTimer::singleShot(0, &editor, [&] {
            body();
            ran = true;
            editor.CancelButton()->click();
        });
        editor.exec();
        // Fails if exec returned before the timer fired.
        EXPECT_TRUE(ran);
    }

    mktest::TestDb db;
};

TEST_F(HelpIconsTest, EveryIconOfTheCollectionEditorShowsItsPoints) {
    // Compared first, so an icon with no row, or a row for an icon that no longer exists, fails
    // before any clicking.
    EXPECT_EQ(Sorted(CjHelpIcons()), IconsOf(kCjCases));
    const qint64 g = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('采集组', 'cj')"));
    QString err;
    const int id = db.insert(QStringLiteral("rule_c"),
                             {{"name", QStringLiteral("规则")}, {"g_id", g}, {"urlattr", "href"}, {"subpageflag", 0}},
                             &err);
    ASSERT_GT(id, 0) << err.toStdString();
    // The new rule's id is put in Settings.reccj before Init and ShowRow run.
    Settings.reccj = id;
    TFrm_pz_cj ed;
    ASSERT_TRUE(ed.Init());
    ed.ShowRow();
    RunModal(ed, [&] { ClickEveryIcon(&ed, kCjCases); });
}

TEST_F(HelpIconsTest, EveryIconOfThePostingEditorShowsItsPoints) {
    EXPECT_EQ(Sorted(PostHelpIcons()), IconsOf(kPostCases));
    const qint64 g = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('发布组', 'post')"));
    // The id returned by the insert goes straight into Settings.recpost before Init.
    Settings.recpost = int(mktest::ExecSql(
        QStringLiteral("insert into rule_post (name, g_id, isreply, isloginpost) values ('A', %1, 0, -1)").arg(g)));
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    RunModal(ed, [&] { ClickEveryIcon(&ed, kPostCases); });
}

}  // namespace
