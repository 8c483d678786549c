// The main window linked to the windows of its menus as the program links it, driven by
// mouse and keys: the grid's character-set menu reaches the article list windows, the
// plan tree shows its hint, and the lock prompt takes an empty answer as a wrong one.
#include "common/settings.h"
#include "config/article_lists.h"
#include "config/input_dialog.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "window_flags.h"
#include "fixtures/window_input.h"
#include "mk/menu_links.h"
#include "mk/plan_links.h"
#include "platform/password_hash.h"
#include "runner/main_window.h"
#include "runner/plan_db.h"
#include "storage/dm.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mk;

namespace {

using mktest::Click;
using mktest::Key;
using mktest::WaitFor;
using mktest::WindowOf;

using mktest::ResetRunFlags;

// Clicks a command of the popup menu that is open now.
void ChooseInPopup(const QString& caption) {
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) << "no menu opened";
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
        if (a->text() == caption) {
            Click(menu, menu->actionGeometry(a).center());
            WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000);
            return;
        }
    ADD_FAILURE() << "no menu item " << caption.toStdString();
}

// A command of a menu of the menu bar.
void MenuCommand(QMainWindow* w, const QString& menu, const QString& item) {
    mktest::ClickMenuBar(w, menu);
    ChooseInPopup(item);
}

// The grid's character-set menu, opened by a right click in the grid.
void ChooseCharset(QTableView* grid, const QString& caption) {
    const QPoint at = grid->viewport()->rect().center();
    QTest::mouseClick(WindowOf(grid), Qt::RightButton, {}, grid->viewport()->mapTo(grid->window(), at));
    ChooseInPopup(caption);
}

// Runs `open` (a menu command that runs a window modally) and `drive` on that window
// once it is active; whatever drive leaves open is closed afterwards.
template <class W>
void DriveNextModal(const std::function<void()>& open, const std::type_identity_t<std::function<void(W*)>>& drive) {
    bool driven = false;
    auto watch = mktest::InNextModal([&](QWidget* modal) {
        driven = true;
        auto* w = qobject_cast<W*>(modal);
        EXPECT_TRUE(w) << "the modal window is a " << modal->metaObject()->className();
        if (w) {
            modal->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
            drive(w);
        }
        while (QWidget* m = QApplication::activeModalWidget()) m->hide();
    });
    open();
    EXPECT_TRUE(driven) << "no window came up";
}

std::string FamilyOf(const QWidget* grid) { return grid->font().families().value(0).toStdString(); }

class MainWindowMenus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ResetRunFlags();
    }
    void TearDown() override {
        UnlinkMainMenus();
        PlanLinks() = {};
        Prompts() = ConfigPrompts();
        win.reset();
        ResetRunFlags();
    }
    // The main window as the program makes it, on screen and active.
    void Open() {
        MainWindowOptions options;
        options.programFolder = db.folder();
        options.loadWelcomePage = false;
        win = std::make_unique<TFrm_work>(options);
        win->Timer_timeout->stop();
        LinkMainMenus(win.get());
        LinkPlanEditor(win.get());
        win->show();
        win->activateWindow();  // without a window manager nothing else activates it
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    }
    // What the window told: its message boxes (on a screen) or its work log (without one).
    bool Told(const mktest::BoxCounter& boxes, const QString& text) const {
        return boxes.texts.contains(text) || win->Info->toPlainText().contains(text);
    }

    // The plan's node in the main window's tree.
    QTreeWidgetItem* PlanNode(int plan) const {
        for (QTreeWidgetItemIterator it(win->CT_work); *it; ++it)
            if ((*it)->parent() && (*it)->data(0, Qt::UserRole + 1).toString() == QString::number(plan)) return *it;
        return nullptr;
    }
    // A click on the tick box of the plan's node.
    void ClickTick(int plan) {
        mktest::ClickTreeTick(win->CT_work, PlanNode(plan));
    }
    // The names of the plans in the main window's tree (only the ticked ones).
    QStringList Names(bool tickedOnly) const {
        QStringList names;
        for (QTreeWidgetItemIterator it(win->CT_work); *it; ++it)
            if ((*it)->parent() && (!tickedOnly || (*it)->checkState(0) == Qt::Checked)) names << (*it)->text(0);
        names.sort();
        return names;
    }
    QStringList Ticked() const { return Names(true); }
    // The names of the plans stored.
    static QStringList StoredNames() {
        QStringList names;
        AdHocQuery q;
        q.SetSql("select name from plan");
        EXPECT_TRUE(q.Open());
        for (; !q.Eof(); q.Next()) names << q.FieldText("name");
        names.sort();
        return names;
    }

    mktest::PlanDb db;
    std::unique_ptr<TFrm_work> win;
};

}  // namespace

// 制订方案 from the menu with a plan ticked: a plan added or renamed there rebuilds the
// main window's plan tree, and the plans ticked before are ticked in it again; the new
// plan is not.
TEST_F(MainWindowMenus, PlanTreeRebuiltAfterThePlanEditorKeepsItsTicks) {
    const struct {
        const char* name;
        std::function<void(TFrm_plan*)> change;
    } cases[] = {
        {"a plan added",
         [](TFrm_plan* ed) {
             Click(mktest::ButtonCaptioned(ed, QStringLiteral("新建方案")));
             mktest::HandlePendingEvents();
             Key(QApplication::focusWidget(), Qt::Key_Return);  // the new name as given
         }},
        {"a plan renamed",
         [](TFrm_plan* ed) {
             QTreeWidget* tree = ed->Tree();
             QTreeWidgetItem* other = tree->findItems(QStringLiteral("乙"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
             ASSERT_TRUE(other);
             QTest::mouseDClick(mktest::WindowOf(tree), Qt::LeftButton, {},
                                tree->viewport()->mapTo(ed, tree->visualItemRect(other).center()));
             mktest::HandlePendingEvents();
             QWidget* editor = QApplication::focusWidget();
             ASSERT_TRUE(editor && tree->isAncestorOf(editor));
             Key(editor, Qt::Key_End);
             mktest::TypeInto(editor, "2");
             Key(editor, Qt::Key_Return);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.Insert("delete from plan");
        db.Insert("delete from glist where g_type='plan'");
        const int group = db.Group(QStringLiteral("组"));
        const int ticked = db.Plan(group, QStringLiteral("甲"));
        db.Plan(group, QStringLiteral("乙"));
        db.Insert("update base set recplan=:p", {{"p", ticked}});
        Open();
        ClickTick(ticked);
        ASSERT_EQ(Ticked(), QStringList{"甲"});
        DriveNextModal<TFrm_plan>([&] { mktest::ClickMenuBar(win.get(), QStringLiteral("制订方案")); },
                                  [&](TFrm_plan* ed) {
                                      c.change(ed);
                                      Click(ed->OkButton());
                                      EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
                                  });
        EXPECT_EQ(Names(false).join(u'|').toStdString(), StoredNames().join(u'|').toStdString()) << "the tree does not show the plans as stored";
        EXPECT_EQ(Ticked().join(u'|').toStdString(), "甲");
        EXPECT_EQ(Settings.recplansel, "," + QString::number(ticked));
        UnlinkMainMenus();
        PlanLinks() = {};
        win.reset();
    }
}

TEST_F(MainWindowMenus, ArticleListGridsFollowTheCharacterSetChosenInAGridMenu) {
    const int plan = db.Plan(db.Group(QStringLiteral("组")), QStringLiteral("方案"));
    db.Article(plan, QStringLiteral("文章"));
    Open();
    ChooseCharset(win->D_list, QStringLiteral("繁体中文(BIG5)"));
    ASSERT_EQ(win->GridCharset, 136);
    const std::string big5 = FamilyOf(win->D_list);

    // The unposted list opens in the chosen set; its grid's menu chooses for every grid.
    DriveNextModal<ArticleListWindow>(
        [&] { MenuCommand(win.get(), QStringLiteral("文章列表"), QStringLiteral("未发布文章")); },
        [&](ArticleListWindow* list) {
            EXPECT_EQ(FamilyOf(list->D_list), big5);
            ChooseCharset(list->D_list, QStringLiteral("日文(shift-JIS)"));
            EXPECT_EQ(win->GridCharset, 128);
            EXPECT_NE(FamilyOf(win->D_list), big5);
            EXPECT_EQ(FamilyOf(list->D_list), FamilyOf(win->D_list)) << "the list's grid did not follow";
            Click(list->Btn_ok);
        });
    for (QAction* a : win->PM_charset->actions())
        if (a->isChecked()) EXPECT_EQ(a->text().toStdString(), "日文(shift-JIS)");

    DriveNextModal<ArticleListWindow>(
        [&] { MenuCommand(win.get(), QStringLiteral("文章列表"), QStringLiteral("已发布文章")); },
        [&](ArticleListWindow* list) {
            EXPECT_EQ(list->windowTitle(), "已发布文章列表");
            EXPECT_EQ(FamilyOf(list->D_list), FamilyOf(win->D_list));
            Click(list->Btn_ok);
        });
}

// Over the tree, with the main window active and with another window in front (another
// program, or a display without a window manager, where no window is made active).
TEST_F(MainWindowMenus, PlanTreeShowsItsHintOverNodesAndOverEmptySpace) {
    db.Plan(db.Group(QStringLiteral("组")), QStringLiteral("方案"));
    Open();
    QTreeWidget* tree = win->CT_work;
    QTreeWidgetItem* group = tree->topLevelItem(0);
    ASSERT_TRUE(group && group->childCount() == 1);
    const QRect last = tree->visualItemRect(group->child(0));
    const struct {
        const char* where;
        QPoint at;
    } places[] = {
        {"a group node", tree->visualItemRect(group).center()},
        {"a plan node", last.center()},
        {"empty space", QPoint(last.center().x(), last.bottom() + 3 * last.height())},
    };
    ASSERT_LT(places[2].at.y(), tree->viewport()->height());
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.setGeometry(0, 0, 120, 80);
    for (const bool active : {true, false}) {
        if (!active) {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            ASSERT_FALSE(win->isActiveWindow());
        }
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(place.where) + (active ? ", window active" : ", another window active"));
            QToolTip::hideText();
            ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }, 5000));
            // From outside the tree onto the place, as the mouse comes.
            QTest::mouseMove(WindowOf(tree), win->Btn_auto->mapTo(win.get(), win->Btn_auto->rect().center()));
            QTest::mouseMove(WindowOf(tree), tree->viewport()->mapTo(win.get(), place.at));
            EXPECT_TRUE(WaitFor(
                [] { return QToolTip::isVisible() && QToolTip::text().contains("单击鼠标右键显示操作菜单"); }, 5000))
                << "hint shown: " << (QToolTip::isVisible() ? QToolTip::text().toStdString() : "none");
        }
    }
}

// A locked configuration asks for the password before 采集配置; what the prompt gets.
TEST_F(MainWindowMenus, LockPromptTakesNothingTypedAsAWrongPasswordAndEscAsNoAnswer) {
    db.Insert("update base set lockpwd=:p", {{"p", HashLockPassword(QStringLiteral("secret"))}});
    Open();
    ASSERT_TRUE(DataConfig.Locked);
    int opened = 0;
    win->Hooks().cjEditor = [&] { ++opened; };
    const QString wrong = QStringLiteral("您输入的密码错误");

    const struct {
        const char* answer;
        std::function<void(TInputDlg*)> give;
        bool toldWrong;
        bool opens;
    } cases[] = {
        {"Enter with nothing typed", [](TInputDlg* d) { Key(d, Qt::Key_Return); }, true, false},
        {"a wrong password",
         [](TInputDlg* d) {
             mktest::TypeInto(d, "abc");
             Key(d, Qt::Key_Return);
         },
         true, false},
        {"Esc", [](TInputDlg* d) { Key(d, Qt::Key_Escape); }, false, false},
        {"a click on the main window, then Esc",
         [this](TInputDlg* d) {
             Click(win->D_list->viewport());
             Click(win->CT_work->viewport());
             mktest::HandlePendingEvents();
             EXPECT_TRUE(d->isVisible()) << "the prompt went with a click away";
             EXPECT_EQ(QApplication::activeModalWidget(), d);
             Key(d, Qt::Key_Escape);
         },
         false, false},
        {"the password", [](TInputDlg* d) {
             mktest::TypeInto(d, "secret");
             Key(d, Qt::Key_Return);
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        win->Info->clear();
        opened = 0;
        mktest::BoxCounter boxes;
        DriveNextModal<TInputDlg>(
            [&] { mktest::ClickMenuBar(win.get(), QStringLiteral("采集配置")); },
            [&](TInputDlg* d) {
                EXPECT_EQ(d->ltip->text(), "请输入锁定密码：");
                EXPECT_TRUE(d->msg->text().isEmpty());
                c.give(d);
            });
        mktest::HandlePendingEvents();
        EXPECT_EQ(Told(boxes, wrong), c.toldWrong);
        EXPECT_EQ(opened, c.opens ? 1 : 0);
        EXPECT_EQ(DataConfig.Locked, !c.opens);
        EXPECT_FALSE(MenuBusy);
    }
}
