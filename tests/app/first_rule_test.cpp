// A first rule made through the windows the way a new user makes it, with mouse and
// keyboard input sent to the windows themselves (so Qt's modal blocking applies): a
// collection rule, a processing rule, a posting rule and a plan, each in its editor
// opened from the main window's menu bar and running modally; then the plan is ticked
// and 开始 pressed. Every field the steps do not name keeps what the windows show. The
// article reaches the fixture target site exactly once.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/editor_input.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"
#include "mk/cj_test_hooks.h"
#include "mk/plan_links.h"
#include "runner/main_window.h"
#include "storage/dm.h"
#include "storage/settings_load.h"
#include "text/codec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mk;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- input through the window system ------------------------------------------------

using mktest::ButtonCaptioned;
using mktest::Click;
using mktest::ClickListItem;
using mktest::ClickMenuBar;
using mktest::ClickTab;
using mktest::PumpUntil;
using mktest::TypeKeys;
using mktest::WindowOf;
using mktest::WaitForFocus;

// A key with the given text (none by default), as a shortcut or an editing key comes.
void Key(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers mods = {}, const QString& text = QString()) {
    mktest::SendKey(inWindow, key, mods, text);
}

// Clicks into a field, then types.
void Type(QWidget* field, const QString& text) {
    QWidget* target = field;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) target = memo->viewport();
    Click(target);
    EXPECT_TRUE(WaitForFocus(field, true))
        << "no focus for " << field->objectName().toStdString() << " " << text.toStdString();
    TypeKeys(field, text);
}

void ClickTreeItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    Click(tree->viewport(), tree->visualItemRect(item).center());
}

// Chooses an entry of a combo box through its drop-down list.
void ChooseInCombo(QComboBox* combo, const QString& text) {
    Click(combo);
    ASSERT_TRUE(PumpUntil([&] { return combo->view()->isVisible(); }, 3000));
    const int i = combo->findText(text, Qt::MatchContains);
    ASSERT_GE(i, 0) << text.toStdString();
    QAbstractItemView* view = combo->view();
    const QRect r = view->visualRect(combo->model()->index(i, 0));
    Click(view->viewport(), r.center());
    PumpUntil([&] { return !combo->view()->isVisible(); }, 3000);
}

// Runs the script once a modal window of the given class is up; whatever the script
// leaves open is cancelled so that a failed step cannot hang the test.
template <class T>
void WhenModal(const std::function<void(T*)>& script, bool* ran) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, script, ran] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        w->activateWindow();
        QTest::qWaitForWindowActive(w);
        script(w);
        *ran = true;
        if (QApplication::activeModalWidget() == w) {
            ADD_FAILURE() << "the editor stayed open";
            w->reject();
        }
    });
    timer->start();
}

// Opens an editor from the main window's menu bar and runs script in it while it is
// modal; false when the editor did not come up.
template <class T>
bool ThroughMenu(QMainWindow* win, const QString& menu, const std::function<void(T*)>& script) {
    bool ran = false;
    WhenModal<T>(script, &ran);
    ClickMenuBar(win, menu);
    return ran;
}

// In a rule editor: a new group (Alt+G, then its name typed over the proposed one) and a
// new item in it (the button below the tree, then its name).
void NewGroupAndItem(RuleEditor* ed, const QString& group, const QString& item, QPushButton* newButton) {
    Click(ed->Tree()->viewport(), QPoint(5, ed->Tree()->viewport()->height() - 5));
    Key(ed, Qt::Key_G, Qt::AltModifier);
    ASSERT_TRUE(ed->Tree()->currentItem());
    TypeKeys(ed, group);
    Key(ed, Qt::Key_Return);
    EXPECT_EQ(ed->Tree()->currentItem()->text(0), group);
    Click(newButton);
    ASSERT_TRUE(ed->Tree()->currentItem() && ed->Tree()->currentItem()->parent());
    TypeKeys(ed, item);
    Key(ed, Qt::Key_Return);
    EXPECT_EQ(ed->Tree()->currentItem()->text(0), item);
}

template <class T>
T* Named(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(c) << name;
    return c;
}

class FirstRule : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        mktest::AnswerPrompts(messages, true);
        StopRequest = false;
        Running = false;
        AutoMode = false;
        CurPlanId.clear();
        NeedList = true;
        Settings = TRDATABASE{};
        DataConfig = TRdataconfig{};
        InstallCjTestHooks();
    }
    void TearDown() override {
        PlanLinks() = {};
        win.reset();
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
        StopRequest = false;
        Running = false;
        AutoMode = false;
        CurPlanId.clear();
    }

    mktest::TestDb db;
    QStringList messages;
    std::unique_ptr<TFrm_work> win;
};

TEST_F(FirstRule, MadeThroughTheWindowsPostsTheArticleOnce) {
    mktest::SourceSite site([](const std::string& utf8) { return WideToGbk(QString::fromStdString(utf8)); });
    site.addList("gbk", 1, {{"101", "第一篇文章", {"x"}, false, ""}});
    // The article page holds both the title and the content.
    site.server()
        .route("/gbk/art/101.html")
        .header("Content-Type", "text/html")
        .body(WideToGbk(U("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                          "</head><body>\n<h1>第一篇文章</h1>\n<div id=\"c\">文章的正文</div></body></html>")));
    mktest::TargetSite target;
    const QString listUrl = QString::fromStdString(site.url("/gbk/list_1.html"));
    const QString postUrl = QString::fromStdString(target.PostUrl());

    // The main window as the program builds it; its timer runs fast so that the plan's
    // waits (counted in ticks) pass quickly.
    LoadSettings();
    InitDataConfig(db.folder());
    MainWindowOptions options;
    options.programFolder = db.folder();
    options.tickMs = 20;
    options.loadWelcomePage = false;
    MainWindowHooks hooks;
    QWidget* owner = nullptr;
    hooks.cjEditor = [&] { ShowCjEditor(owner); };
    hooks.mgEditor = [&] { ShowKeyEditor(owner); };
    hooks.postEditor = [&] { ShowPostEditor(owner); };
    hooks.planEditor = [&] { ShowPlanEditor(owner); };
    win = std::make_unique<TFrm_work>(options, hooks);
    owner = win.get();
    LinkPlanEditor(win.get());
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));

    // 采集配置: group, rule, list address, list area, item pattern; one collection page
    // holding 标题 and 正文; their patterns.
    ASSERT_TRUE(ThroughMenu<TFrm_pz_cj>(win.get(), U("采集配置"), [&](TFrm_pz_cj* ed) {
        NewGroupAndItem(ed, U("我的组"), U("采集一"), ButtonCaptioned(ed, U("新建规则")));
        QTabWidget* tabs = nullptr;
        for (QTabWidget* t : ed->findChildren<QTabWidget*>())
            if (t->count() > 0 && t->tabText(0) == U("基本设置")) tabs = t;
        ASSERT_TRUE(tabs);
        ClickTab(tabs, U("列表设置"));
        Type(Named<QPlainTextEdit>(ed, "DBMUrllist"), listUrl);
        Type(Named<QPlainTextEdit>(ed, "DBRLlist"), U("<ul class=\"list\"><%content%></ul>"));
        Type(Named<QPlainTextEdit>(ed, "DBMemo4"), U("<a href=\"<%fileid%>\"><%title%></a>"));
        ClickTab(tabs, U("采集页"));
        Click(Named<QWidget>(ed, "btn_pagesadd"));
        auto* free = Named<QListWidget>(ed, "Litems");
        for (const char* item : {"标题", "正文"}) {
            ClickListItem(free, U(item));
            Click(Named<QWidget>(ed, "btn_pages2L"));
        }
        Click(Named<QWidget>(ed, "btn_pagessave"));
        ClickTab(tabs, U("数据项"));
        auto* items = Named<QListWidget>(ed, "userparalist");
        const std::pair<const char*, const char*> patterns[] = {{"标题", "<h1><%content%></h1>"},
                                                                {"正文", "<div id=\"c\"><%content%></div>"}};
        for (const auto& [item, pattern] : patterns) {
            ClickListItem(items, U(item));
            Type(Named<QPlainTextEdit>(ed, "itemrule"), U(pattern));
            Click(Named<QWidget>(ed, "btn_parasave"));
        }
        Click(ed->OkButton());
        // The editor's own refusal names what is missing; the user does what it says.
        if (messages.contains(U("HTMl网址标记属性名需要至少一个"))) {
            Type(Named<QPlainTextEdit>(ed, "urlattr"), QStringLiteral("href"));
            Click(ed->OkButton());
        }
    }));

    // 中间配置: a processing rule with nothing but its name.
    ASSERT_TRUE(ThroughMenu<TFrm_pz_mg>(win.get(), U("中间配置"), [&](TFrm_pz_mg* ed) {
        NewGroupAndItem(ed, U("处理组"), U("处理一"), ButtonCaptioned(ed, U("新建规则")));
        Click(ed->OkButton());
    }));

    // 发布配置: the post address and the names of the title and content fields.
    ASSERT_TRUE(ThroughMenu<TFrm_pz_post>(win.get(), U("发布配置"), [&](TFrm_pz_post* ed) {
        NewGroupAndItem(ed, U("发布组"), U("发布一"), ButtonCaptioned(ed, U("新建规则")));
        Type(ed->URLpost, postUrl);
        ClickTab(ed->Pages, U("发布项"));
        Type(ed->ptitle, QStringLiteral("subject"));
        Type(ed->pcontent, QStringLiteral("body"));
        Click(ed->OkButton());
    }));

    // 制订方案: a plan choosing the three rules.
    ASSERT_TRUE(ThroughMenu<TFrm_plan>(win.get(), U("制订方案"), [&](TFrm_plan* ed) {
        NewGroupAndItem(ed, U("方案组"), U("方案一"), ButtonCaptioned(ed, U("新建方案")));
        ChooseInCombo(ed->tc_cj, U("采集一"));
        ChooseInCombo(ed->tc_mg, U("处理一"));
        ChooseInCombo(ed->tc_post, U("发布一"));
        Click(ed->OkButton());
    }));
    EXPECT_TRUE(messages.isEmpty() || messages == QStringList{U("HTMl网址标记属性名需要至少一个")})
        << messages.join(QLatin1Char('|')).toStdString();

    // Tick the plan in the main window and press 开始.
    QTreeWidgetItem* planNode = nullptr;
    for (QTreeWidgetItemIterator it(win->CT_work); *it; ++it)
        if ((*it)->text(0) == U("方案一")) planNode = *it;
    ASSERT_TRUE(planNode) << "the plan tree was not rebuilt";
    win->activateWindow();
    QTest::qWaitForWindowActive(win.get());
    ClickTreeItem(win->CT_work, planNode);
    Key(win.get(), Qt::Key_Space, {}, QStringLiteral(" "));
    ASSERT_EQ(planNode->checkState(0), Qt::Checked);
    Click(win->Btn_auto);

    const auto runLog = [&] {
        QString log;
        for (QPlainTextEdit* view : win->findChildren<QPlainTextEdit*>()) log += view->toPlainText() + "\n";
        return log.toStdString();
    };
    ASSERT_TRUE(PumpUntil([&] { return target.Posts().size() >= 1; }, 20000)) << "run log:\n" << runLog();
    // Some more ticks: nothing is posted twice.
    QTest::qWait(1500);
    Click(win->Btn_stop);
    PumpUntil([] { return !Running; }, 5000);
    ASSERT_EQ(target.Posts().size(), 1u);
    const std::string body = target.Posts()[0].body;
    EXPECT_EQ(mktest::TargetSite::FormField(body, "subject"), WideToGbk(U("第一篇文章")));
    EXPECT_EQ(mktest::TargetSite::FormField(body, "body"), WideToGbk(U("文章的正文")));
}

}  // namespace
