// Windows opened from a modal editor, driven as a person drives them: mouse and key
// events go to each window's QWindow, so Qt's modal blocking applies as it does on a
// screen. The editor runs modally (exec() from a queued call) while the test acts.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/cj_tests.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/exit_close.h"
#include "config/post_editor.h"
#include "config/small_controls.h"
#include "config/test_windows.h"
#include "config/ui_helpers.h"
#include "fixtures/http_server.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"
#include "platform/termination.h"
#include "text/codec.h"
#include "text/valuetags.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <gtest/gtest.h>

#include <csignal>

using namespace mk;

namespace {

const char* kPagesItem = "<@采集页1@>\r\n标题\r\n正文\r\n<@/采集页1@>";

// ---------------------------------------------------------------- window-system input

using mktest::BoxCounter;
using mktest::Click;
using mktest::InNextModal;
using mktest::Key;
using mktest::RunEditor;
using mktest::RunModal;
using mktest::RunModalAs;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WindowOf;

// The window another one stays in front of.
QWindow* OpenerOf(QWidget* w) { return WindowOf(w) ? WindowOf(w)->transientParent() : nullptr; }

// A click in a text places the caret there (it is at the start before).
template <class Text>
void ClickPlacesCaret(Text* text) {
    QTextCursor start = text->textCursor();
    start.setPosition(0);
    text->setTextCursor(start);
    Click(text);
    EXPECT_GT(text->textCursor().position(), 0);
}

// The data-item tab with its first item shown and `pattern` in its pattern field; false
// when the rule has no item.
bool ShowFirstItemWithPattern(TFrm_pz_cj* ed, const QString& pattern) {
    ed->Pages()->setCurrentIndex(kCjTabItems);
    auto* items = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")));
    if (!items || items->count() == 0) return false;
    items->setCurrentRow(0);
    qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("itemrule")))->setPlainText(pattern);
    QApplication::processEvents();
    return true;
}

// The data-item tab shown and a new item added by its + button: the item list, with the
// new item selected and its name in `item`; null when no item came.
QListWidget* AddItemByClick(TFrm_pz_cj* ed, QString& item) {
    ed->Pages()->setCurrentIndex(kCjTabItems);
    QApplication::processEvents();
    Click(ed->Control(QStringLiteral("btn_paraadd")));
    auto* list = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")));
    if (!list || !list->currentItem()) return nullptr;
    item = list->currentItem()->text();
    return list;
}

class EditorWindowsTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), QStringLiteral("cj"));
        rule = mktest::AddRuleRow(db, mktest::EditorRuleColumns("A", g,
                                                                {{"pagesname", QStringLiteral("采集页1")},
                                                                 {"pagesitem", QString::fromUtf8(kPagesItem)},
                                                                 {"userparaname", QStringLiteral("标题\r\n")}}));
        ASSERT_GT(rule, 0);
        Settings.reccj = rule;
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        TestHooks() = CjTestHooks();
        if (TFrm_test* t = PatternTester()) delete t;
        if (TFrm_help* h = HelpPopup()) delete h;
        QApplication::processEvents();
    }
    static TFrm_pz_cj* Editor(QWidget* modal) {
        auto* ed = qobject_cast<TFrm_pz_cj*>(modal);
        EXPECT_TRUE(ed);
        return ed;
    }
    QString Stored(const char* column) const {
        return mktest::ScalarSql(QStringLiteral("select %1 from rule_c where id=%2").arg(QLatin1String(column)).arg(rule));
    }

    mktest::TestDb db;
    int rule = 0;
};

// ---------------------------------------------------------------- the tester

// The tester opened from the modal editor takes clicks and keys, runs, and closes by its
// 关闭; it outlives the editor and then follows the next editor that opens it.
TEST_F(EditorWindowsTest, TesterTakesInputWhileTheEditorIsModalAndFollowsTheNextEditor) {
    QPointer<TFrm_test> tester;
    RunEditor([&](TFrm_pz_cj* ed) {
        Click(ed->Control(QStringLiteral("btn_testtool")));
        tester = PatternTester();
        ASSERT_TRUE(tester);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tester));
        EXPECT_EQ(OpenerOf(tester), WindowOf(ed));
        Click(tester->memo2);
        TypeInto(tester->memo2, "<b><%content%></b>");
        Click(tester->memo3);
        TypeInto(tester->memo3, "<b>one</b><b>two</b>");
        EXPECT_EQ(tester->memo2->toPlainText(), QStringLiteral("<b><%content%></b>"));
        Click(tester->btn_test);
        EXPECT_TRUE(tester->memo4->toPlainText().contains(QStringLiteral("one")));
        EXPECT_TRUE(tester->memo4->toPlainText().contains(QStringLiteral("two")));
        Click(tester->Btn_ok);
        EXPECT_FALSE(tester && tester->isVisible());
        // Opened again and left open, the editor closes under it.
        Click(ed->Control(QStringLiteral("btn_testtool")));
        tester = PatternTester();
        ASSERT_TRUE(tester && tester->isVisible());
        Click(ed->CancelButton());
        EXPECT_FALSE(ed->isVisible());
    });
    QApplication::processEvents();
    ASSERT_TRUE(tester) << "the tester went with the editor";
    EXPECT_TRUE(tester->isVisible());
    EXPECT_EQ(OpenerOf(tester), nullptr);
    RunEditor([&](TFrm_pz_cj* ed) {
        Click(ed->Control(QStringLiteral("btn_testtool")));
        EXPECT_EQ(PatternTester(), tester.data());
        ASSERT_TRUE(tester && QTest::qWaitForWindowExposed(tester));
        EXPECT_EQ(OpenerOf(tester), WindowOf(ed));
        tester->memo2->clear();
        Click(tester->memo2);
        TypeInto(tester->memo2, "abc");
        EXPECT_EQ(tester->memo2->toPlainText(), QStringLiteral("abc"));
        Click(ed->CancelButton());
    });
}

// Opened from an editor that itself runs over another modal window (the plan editor
// opens the collection-rule editor), the tester goes on taking input when its editor
// closes: it follows the window that is modal then.
TEST_F(EditorWindowsTest, TesterFollowsTheModalWindowLeftWhenItsEditorCloses) {
    QPointer<TFrm_test> tester;
    QDialog outer;
    outer.resize(300, 200);
    RunModal([&] { outer.exec(); },
             [&](QWidget* modal) {
                 ASSERT_EQ(modal, &outer);
                 auto watch = InNextModal([&](QWidget* inner) {
                     if (TFrm_pz_cj* ed = Editor(inner)) {
                         Click(ed->Control(QStringLiteral("btn_testtool")));
                         tester = PatternTester();
                         EXPECT_TRUE(tester && QTest::qWaitForWindowExposed(tester));
                         Click(ed->CancelButton());
                     }
                     if (inner->isVisible()) inner->hide();  // a failed check above: the test goes on
                 });
                 ShowCjEditor(&outer);
                 QApplication::processEvents();
                 ASSERT_EQ(QApplication::activeModalWidget(), &outer);
                 ASSERT_TRUE(tester && tester->isVisible());
                 EXPECT_EQ(OpenerOf(tester), WindowOf(&outer));
                 ASSERT_TRUE(QTest::qWaitForWindowExposed(tester));
                 // A click in the text places the caret there; keys then reach it.
                 tester->memo2->setPlainText(QString(QStringLiteral("abcdefgh\n")).repeated(40));
                 ClickPlacesCaret(tester->memo2);
                 tester->memo2->clear();
                 TypeInto(tester->memo2, "abc");
                 EXPECT_EQ(tester->memo2->toPlainText(), QStringLiteral("abc"));
             });
    QApplication::processEvents();
    // The last modal window closed too: the tester stays, a window of its own.
    ASSERT_TRUE(tester && tester->isVisible());
    EXPECT_EQ(OpenerOf(tester), nullptr);
}

// ---------------------------------------------------------------- step-test windows

// The data-item test from its button: the test input window takes the page source and
// the information window shows the result in front of the editor and closes by 确定.
TEST_F(EditorWindowsTest, StepTestWindowsTakeInputWhileTheEditorIsModal) {
    TestHooks().cutItem = [](const QString&, const QString& page, bool) { return page.mid(3, 3); };
    QPointer<TFrm_info> info;
    RunEditor([&](TFrm_pz_cj* ed) {
        ASSERT_TRUE(ShowFirstItemWithPattern(ed, QStringLiteral("<b><%content%></b>")));
        bool asked = false;
        auto watch = InNextModal([&](QWidget* in) {
            auto* testIn = qobject_cast<Tfrm_TestIn*>(in);
            ASSERT_TRUE(testIn);
            asked = true;
            EXPECT_EQ(OpenerOf(testIn), WindowOf(ed));
            Click(testIn->Mcontent);
            TypeInto(testIn->Mcontent, "<b>abc</b>");
            Click(testIn->btn_Indo);
        });
        Click(ed->Control(QStringLiteral("TB5_1")));
        EXPECT_TRUE(asked);
        info = InfoWindow();
        ASSERT_TRUE(info);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(info));
        EXPECT_EQ(OpenerOf(info), WindowOf(ed));
        EXPECT_TRUE(info->minfo->toPlainText().contains(QStringLiteral("abc")));
        ClickPlacesCaret(info->minfo);
        Click(info->btn_do);
        EXPECT_FALSE(info && info->isVisible());
        EXPECT_TRUE(ed->isVisible());
        Click(ed->CancelButton());
    });
}

// A second step test while the information window of the first is still open: its
// result stays on the screen after the test has ended.
TEST_F(EditorWindowsTest, SecondStepTestKeepsItsInformationWindow) {
    TestHooks().cutItem = [](const QString&, const QString& page, bool) { return page.mid(3, 3); };
    RunEditor([&](TFrm_pz_cj* ed) {
        ASSERT_TRUE(ShowFirstItemWithPattern(ed, QStringLiteral("<b><%content%></b>")));
        for (const char* page : {"<b>abc</b>", "<b>xyz</b>"}) {
            SCOPED_TRACE(page);
            auto watch = InNextModal([&](QWidget* in) {
                auto* testIn = qobject_cast<Tfrm_TestIn*>(in);
                ASSERT_TRUE(testIn);
                testIn->Mcontent->clear();
                Click(testIn->Mcontent);
                TypeInto(testIn->Mcontent, page);
                Click(testIn->btn_Indo);
            });
            Click(ed->Control(QStringLiteral("TB5_1")));
            QTest::qWait(100);
            QPointer<TFrm_info> info = InfoWindow();
            ASSERT_TRUE(info);
            EXPECT_TRUE(info->isVisible());
            EXPECT_TRUE(info->minfo->toPlainText().contains(QString::fromLatin1(page).mid(3, 3)));
        }
        Click(ed->CancelButton());
    });
}

// ---------------------------------------------------------------- help popup

// Brings the tab pages that hold `w` to the front, outermost first.
void ShowTabsOf(QWidget* w) {
    for (QWidget* child = w; child; child = child->parentWidget()) {
        QWidget* stack = child->parentWidget();
        if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            if (tabs->indexOf(child) >= 0) tabs->setCurrentWidget(child);
    }
    QApplication::processEvents();
}

// The help popup opened by an editor's help icon stays in front of that editor, takes
// input and closes with it: with the editor modal as the menus open it, and with the
// editor a window of its own (nothing else then tells which editor the popup belongs to).
TEST_F(EditorWindowsTest, HelpPopupHasAChineseCaptionTakesInputAndClosesWithItsEditor) {
    const qint64 g = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('发布组', 'post')"));
    Settings.recpost =
        int(mktest::ExecSql(QStringLiteral("insert into rule_post (name, g_id) values ('P', %1)").arg(g)));
    struct Case {
        const char* editor;
        const char* icon;
        std::function<void(QWidget*)> openModal;
        std::function<RuleEditor*()> make;
    };
    const Case cases[] = {
        {"采集配置", "Image1", [](QWidget* parent) { ShowCjEditor(parent); },
         [] {
             auto* ed = new TFrm_pz_cj;
             if (ed->Init()) ed->ShowRow();
             return ed;
         }},
        {"发布配置", "Image4", [](QWidget* parent) { ShowPostEditor(parent); },
         [] {
             auto* ed = new TFrm_pz_post;
             ed->Init();
             return ed;
         }},
    };
    auto clickHelp = [](QWidget* ed, const char* icon) -> QPointer<TFrm_help> {
        QWidget* b = ed->findChild<QToolButton*>(QLatin1String(icon));
        EXPECT_TRUE(b) << icon;
        if (!b) return nullptr;
        ShowTabsOf(b);
        Click(b);
        QPointer<TFrm_help> help = HelpPopup();
        EXPECT_TRUE(help && QTest::qWaitForWindowExposed(help));
        if (!help) return help;
        EXPECT_EQ(help->windowTitle(), QStringLiteral("帮助"));
        EXPECT_FALSE(help->Headp->text().isEmpty());
        EXPECT_EQ(OpenerOf(help), WindowOf(ed));
        ClickPlacesCaret(help->info);
        return help;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        {
            SCOPED_TRACE("modal");
            QPointer<TFrm_help> help;
            RunModalAs<RuleEditor>(
                [&] { c.openModal(nullptr); },
                [&](RuleEditor* ed) {
                    help = clickHelp(ed, c.icon);
                    Click(ed->CancelButton());
                });
            QApplication::processEvents();
            EXPECT_FALSE(help && help->isVisible());
            delete help;
        }
        {
            SCOPED_TRACE("a window of its own");
            std::unique_ptr<RuleEditor> ed(c.make());
            ed->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(ed.get()));
            QPointer<TFrm_help> help = clickHelp(ed.get(), c.icon);
            Click(ed->CancelButton());
            EXPECT_FALSE(ed->isVisible());
            QApplication::processEvents();
            EXPECT_FALSE(help && help->isVisible());
            delete help;
        }
    }
}

// ---------------------------------------------------------------- dialogs of the editor

// Each dialog the editor opens is modal in front of the editor and closes as a person
// closes it (its 取消, or Esc where it has none).
TEST_F(EditorWindowsTest, DialogsOpenedFromTheEditorStayInFrontOfIt) {
    auto cancelButton = [](QWidget* dlg) {
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("取消") && b->isVisible()) return Click(b);
        ADD_FAILURE() << "no 取消 button";
    };
    struct Case {
        const char* name;
        int tab;
        std::function<void(TFrm_pz_cj*)> open;
        std::function<void(QWidget*)> close;
    };
    const Case cases[] = {
        {"list-address editor", kCjTabList, [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("RzToolButton1"))); },
         cancelButton},
        {"import dialog", kCjTabBasic,
         [](TFrm_pz_cj* ed) {
             // The tree's popup menu, as a person opens it: right click on the rule.
             QTreeWidget* tree = ed->Tree();
             const QRect r = tree->visualItemRect(tree->currentItem());
             QTest::mouseClick(WindowOf(tree), Qt::RightButton, {}, tree->viewport()->mapTo(ed, r.center()));
             QApplication::processEvents();
             QMenu* menu = ed->PopupMenu();
             ASSERT_TRUE(menu->isVisible());
             QAction* import = ed->Action(QStringLiteral("rulei"));
             QTest::mouseClick(WindowOf(menu), Qt::LeftButton, {}, menu->actionGeometry(import).center());
         },
         [](QWidget* dlg) { Key(dlg, Qt::Key_Escape); }},
        {"login browser", kCjTabLogin, [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_login"))); },
         cancelButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunEditor([&](TFrm_pz_cj* ed) {
            ed->Pages()->setCurrentIndex(c.tab);
            QApplication::processEvents();
            bool opened = false;
            auto watch = InNextModal([&](QWidget* dlg) {
                opened = true;
                EXPECT_EQ(OpenerOf(dlg), WindowOf(ed));
                c.close(dlg);
                EXPECT_FALSE(dlg->isVisible());
                if (dlg->isVisible()) dlg->hide();  // the check failed; the test goes on
            });
            c.open(ed);
            EXPECT_TRUE(WaitFor([&] { return opened; }, 20000));
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            Click(ed->CancelButton());
        });
    }
}

// ---------------------------------------------------------------- one box per click

TEST_F(EditorWindowsTest, OneApplyClickOnAMissingFieldGivesOneMessageBox) {
    mktest::ExecSql(QStringLiteral("update rule_c set urlattr='' where id=%1").arg(rule));
    BoxCounter boxes;
    RunEditor([&](TFrm_pz_cj* ed) {
        ed->ApplyButton()->setEnabled(true);
        Click(ed->ApplyButton());
        QTest::qWait(300);
        EXPECT_EQ(QApplication::activeModalWidget(), ed);
        Click(ed->CancelButton());
    });
    EXPECT_EQ(boxes.texts.join(u'|').toStdString(), "HTMl网址标记属性名需要至少一个");
}

// ---------------------------------------------------------------- field exits

// A pattern with a broken tag is checked when the user leaves it for another field of
// the editor (a click there); going over to the tester is no leave and asks nothing.
TEST_F(EditorWindowsTest, LeavingAFieldForAnotherFieldChecksItSwitchingWindowsDoesNot) {
    struct Case {
        const char* name;
        std::function<void(TFrm_pz_cj*)> leave;
        QStringList boxes;
    };
    const Case cases[] = {
        {"click on another field", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("DBMUrllist"))); },
         {QStringLiteral("规则标记使用错误，请修改")}},
        {"over to the tester", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_testtool"))); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ed->Pages()->setCurrentIndex(kCjTabList);
            QApplication::processEvents();
            auto* items = qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("DBMemo4")));
            ASSERT_TRUE(items);
            Click(items);
            ASSERT_TRUE(items->hasFocus());
            TypeInto(items, "<%title<%content%>");
            c.leave(ed);
            QTest::qWait(300);
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            Click(ed->CancelButton());
        });
        EXPECT_EQ(boxes.texts, c.boxes) << boxes.texts.join(u'|').toStdString();
    }
}

// ---------------------------------------------------------------- leaving a data item's fields

// A press and a release as two inputs, with the events between them handled, as they come
// from a real mouse (a click in one call gives the window no turn in between).
void PressAndRelease(QWidget* w) {
    ASSERT_TRUE(w && WindowOf(w));
    const QPoint at = w->mapTo(w->window(), w->rect().center());
    QTest::mousePress(WindowOf(w), Qt::LeftButton, {}, at);
    QTest::qWait(30);
    QTest::mouseRelease(WindowOf(w), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

// The stored option pieces of an item, with piece `at` (from 1) set to `value`.
QString OptionsWith(int at, const QString& value) {
    QStringList pieces{"0", "0", "0", " ", "0", " ", "0", "0", "0", "0"};
    if (at > 0) pieces[at - 1] = value;
    return pieces.join(u',');
}

// Leaving the pattern of a new item that no collection page lists, by a click on another
// control of the item: one save and one box, then the 采集页 tab with the item selected
// among the unassigned items; the click still does its work and the stored item holds it.
TEST_F(EditorWindowsTest, LeavingAnItemsPatternGivesOneBoxAndTheClickLands) {
    mktest::ExecSql(QStringLiteral("update rule_c set zhengliname='整理1' where id=%1").arg(rule));
    struct Case {
        const char* target;
        QString options;  // the stored option pieces afterwards
        std::function<void(TFrm_pz_cj*)> before;  // set up before the pattern is typed
        std::function<void(TFrm_pz_cj*)> after;   // what the user does once the click is in
    };
    auto tick = [](const char* box) {
        return [box](TFrm_pz_cj* ed) { Click(ed->Control(QLatin1String(box))); };
    };
    auto chooseFirstGroup = [](TFrm_pz_cj*) {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup) << "the drop-down list is not open";
        Key(popup, Qt::Key_Down);
        Key(popup, Qt::Key_Return);
    };
    const Case cases[] = {
        {"itemglobal", OptionsWith(1, "-1"), {}, {}},
        {"itemdown", OptionsWith(2, "-1"), {}, {}},
        {"itemisurl", OptionsWith(3, "-1"), {}, {}},
        {"itemfake", OptionsWith(5, "-1"), {}, {}},
        {"itemissp", OptionsWith(7, "-1"), {}, {}},
        {"itemtrim", OptionsWith(8, "-1"), {}, {}},
        {"itemnull", OptionsWith(9, "-1"), {}, {}},
        {"itemdecode", OptionsWith(10, "-1"), {}, {}},
        {"itemglz", OptionsWith(4, QStringLiteral("整理1")), {}, chooseFirstGroup},
        {"itemextname", OptionsWith(3, "-1"), tick("itemisurl"), {}},
        {"itemname", OptionsWith(0, {}), {}, {}},
        {"btn_parasave", OptionsWith(0, {}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        mktest::ExecSql(
            QStringLiteral("update rule_c set userparaname='标题'||char(13,10), userpararule='', userparaflag='' "
                           "where id=%1")
                .arg(rule));
        BoxCounter boxes;
        QString item;
        RunEditor([&](TFrm_pz_cj* ed) {
            QListWidget* list = AddItemByClick(ed, item);
            ASSERT_TRUE(list);
            if (c.before) c.before(ed);
            QWidget* pattern = ed->Control(QStringLiteral("itemrule"));
            Click(pattern);
            ASSERT_TRUE(pattern->hasFocus());
            TypeInto(pattern, "abc");
            QWidget* target = ed->Control(QLatin1String(c.target));
            PressAndRelease(target);
            if (auto* box = qobject_cast<QCheckBox*>(target)) {
                EXPECT_TRUE(box->isChecked()) << "the click was lost";
            }
            if (c.after) c.after(ed);
            QTest::qWait(200);
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabPages));
            auto* free = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Litems")));
            ASSERT_TRUE(free && free->currentItem());
            EXPECT_EQ(free->currentItem()->text(), item);
            // The list gets the focus; 保存 then hands it to 应用.
            EXPECT_EQ(ed->focusWidget(), c.target == std::string("btn_parasave") ? static_cast<QWidget*>(ed->ApplyButton())
                                                                                   : free);
            Click(ed->OkButton());
            EXPECT_FALSE(ed->isVisible());
        });
        EXPECT_EQ(boxes.texts.join(u'|'), QStringLiteral("“") + item + QStringLiteral("”尚未关联采集页，请前往设置"));
        EXPECT_EQ(Stored("userparaname"), QStringLiteral("标题\r\n") + item + QStringLiteral("\r\n"));
        EXPECT_EQ(Stored("userpararule"), QStringLiteral("<@%1@>abc\r\n<@/%1@>").arg(item));
        EXPECT_EQ(Stored("userparaflag"), QStringLiteral("<@%1@>%2<@/%1@>").arg(item, c.options));
    }
}

// Leaving the pattern by a click on another rule in the tree: the item is saved into its
// own rule and the box names it; the rule chosen by the click stays shown on its tab.
TEST_F(EditorWindowsTest, LeavingAnItemsPatternForAnotherRuleSavesItIntoItsOwnRule) {
    const int other = int(mktest::ExecSql(
        QStringLiteral("insert into rule_c (name, g_id, urlattr, userparaname, subpageflag, sort, charset) "
                       "select 'B', g_id, urlattr, userparaname, 0, 0, 0 from rule_c where id=%1")
            .arg(rule)));
    BoxCounter boxes;
    QString item;
    RunEditor([&](TFrm_pz_cj* ed) {
        QListWidget* list = AddItemByClick(ed, item);
        ASSERT_TRUE(list);
        QWidget* pattern = ed->Control(QStringLiteral("itemrule"));
        Click(pattern);
        TypeInto(pattern, "abc");
        QTreeWidget* tree = ed->Tree();
        const QList<QTreeWidgetItem*> found = tree->findItems(QStringLiteral("B"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        tree->scrollToItem(found.first());
        QApplication::processEvents();
        const QRect r = tree->visualItemRect(found.first());
        QTest::mouseClick(WindowOf(tree), Qt::LeftButton, {}, tree->viewport()->mapTo(ed, r.center()));
        QTest::qWait(200);
        EXPECT_EQ(tree->currentItem(), found.first());
        EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabItems));
        EXPECT_EQ(list->findItems(item, Qt::MatchExactly).size(), 0) << "the item shown under the other rule";
        Click(ed->OkButton());
    });
    EXPECT_EQ(boxes.texts.join(u'|'), QStringLiteral("“") + item + QStringLiteral("”尚未关联采集页，请前往设置"));
    EXPECT_EQ(Stored("userpararule"), QStringLiteral("<@%1@>abc\r\n<@/%1@>").arg(item));
    EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select userpararule from rule_c where id=%1").arg(other)), QString());
}

// Enter in 指定扩展名 saves the item by its 保存 (the default button): one box, although the
// box and the tab switch take the focus from the field.
TEST_F(EditorWindowsTest, EnterInTheExtensionSavesTheItemWithOneBox) {
    BoxCounter boxes;
    QString item;
    RunEditor([&](TFrm_pz_cj* ed) {
        QListWidget* list = AddItemByClick(ed, item);
        ASSERT_TRUE(list);
        qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("itemrule")))->setPlainText(QStringLiteral("abc"));
        qobject_cast<QCheckBox*>(ed->Control(QStringLiteral("itemisurl")))->setChecked(true);
        QWidget* ext = ed->Control(QStringLiteral("itemextname"));
        ext->setEnabled(true);
        Click(ext);  // from the item list: no item field is left (leaving the name would save)
        ASSERT_TRUE(ext->hasFocus());
        TypeInto(ext, "jpg");
        Key(ext, Qt::Key_Return);
        QTest::qWait(200);
        EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabPages));
        Click(ed->OkButton());
    });
    EXPECT_EQ(boxes.texts.join(u'|'), QStringLiteral("“") + item + QStringLiteral("”尚未关联采集页，请前往设置"));
    EXPECT_EQ(Stored("userparaflag"), QStringLiteral("<@%1@>0,0,-1, ,0,jpg,0,0,0,0<@/%1@>").arg(item));
}

// 确定 pressed while a data item's pattern is being edited: the press leaves the pattern
// and the item's save tells its one box before anything closes. A refusal ends the click,
// the editor open with the typed pattern, and a second 确定 is refused again; an item no
// page lists is only noted, and 确定 goes on: the editor closes with the item stored.
TEST_F(EditorWindowsTest, OkLeavingAnItemsPatternTellsItsBoxBeforeClosing) {
    struct Case {
        const char* name;
        const char* typed;
        QString box;           // %1: the item's name
        bool refused;          // the editor stays open on the tab 数据项
        QString storedRule;    // userpararule afterwards; %1: the item's name
    };
    const Case cases[] = {
        {"a pattern its check refuses", "<%title<%content%>", QStringLiteral("数据项采集规则标记使用错误，请修改"), true,
         QString()},
        {"an item no page lists", "abc", QStringLiteral("“%1”尚未关联采集页，请前往设置"), false,
         QStringLiteral("<@%1@>abc\r\n<@/%1@>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mktest::ExecSql(QStringLiteral("update rule_c set userpararule='' where id=%1").arg(rule));
        BoxCounter boxes;
        QString item;
        RunEditor([&](TFrm_pz_cj* ed) {
            QListWidget* list = AddItemByClick(ed, item);
            ASSERT_TRUE(list);
            auto* pattern = qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("itemrule")));
            Click(pattern);
            ASSERT_TRUE(pattern->hasFocus());
            TypeInto(pattern, c.typed);
            PressAndRelease(ed->OkButton());
            WaitFor([&] { return !boxes.texts.isEmpty() && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
            mktest::HandlePendingEvents();
            if (!c.refused) {
                EXPECT_FALSE(ed->isVisible()) << "the note kept the editor open";
                return;
            }
            EXPECT_TRUE(ed->isVisible()) << "closed over the item's box";
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabItems));
            EXPECT_EQ(pattern->toPlainText(), QString::fromLatin1(c.typed)) << "the typed pattern was lost";
            // The editor is active again once the box has gone, as a window manager makes it.
            ed->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(ed));
            if (ed->isVisible()) PressAndRelease(ed->OkButton());
            QTest::qWait(200);
            EXPECT_TRUE(ed->isVisible());
            if (ed->isVisible()) Click(ed->CancelButton());
        });
        const QString box = c.box.contains(QLatin1String("%1")) ? c.box.arg(item) : c.box;
        const QStringList expected = c.refused ? QStringList{box, box} : QStringList{box};
        EXPECT_EQ(boxes.texts, expected) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(Stored("userpararule"), c.storedRule.isEmpty() ? QString() : c.storedRule.arg(item));
    }
}

// ---------------------------------------------------------------- the close request

// SIGTERM with the editor open: the editor closes as with 取消 (the unapplied edit is
// dropped, no box from its close checks), then the main window closes. Also when a box
// of the editor is up at that moment.
TEST_F(EditorWindowsTest, CloseRequestClosesTheEditorAsCancelThenTheMainWindow) {
    mktest::ExecSql(QStringLiteral("update rule_c set urlattr='' where id=%1").arg(rule));
    for (bool boxUp : {false, true}) {
        SCOPED_TRACE(boxUp ? "a box is up" : "no box");
        QWidget mainWindow;
        mainWindow.show();
        ASSERT_TRUE(WatchTerminationSignal(&mainWindow, [&] { CloseForTermination(&mainWindow); }));
        BoxCounter boxes;
        if (boxUp) boxes.onBox = [](QMessageBox*) { ::raise(SIGTERM); };
        RunEditor(&mainWindow, [&](TFrm_pz_cj* ed) {
            ed->Pages()->setCurrentIndex(kCjTabList);
            QApplication::processEvents();
            auto* list = ed->Control(QStringLiteral("DBMUrllist"));
            Click(list);
            TypeInto(list, "x");
            if (boxUp) {
                Click(ed->ApplyButton());  // the box comes up; SIGTERM arrives under it
            } else {
                ::raise(SIGTERM);
            }
            EXPECT_TRUE(WaitFor([&] { return !ed->isVisible(); }, 5000));
        });
        QApplication::processEvents();
        EXPECT_FALSE(mainWindow.isVisible());
        EXPECT_EQ(boxes.texts.size(), boxUp ? 1 : 0) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(Stored("Urllist"), QStringLiteral("http://127.0.0.1:1/list.html"));
        StopWatchingTerminationSignal();
        StopRequest = false;
    }
}

// The close request while a step test runs: the editor closes as with 取消 (no box from
// its close checks), the test stops, and nothing is left waiting for the user.
TEST_F(EditorWindowsTest, CloseRequestDuringAStepTestStopsItAndClosesTheEditor) {
    mktest::ExecSql(QStringLiteral("update rule_c set urlattr='' where id=%1").arg(rule));
    struct Case {
        const char* name;
        int tab;
        const char* button;
    };
    const Case cases[] = {{"test input window up", kCjTabItems, "TB5_1"}, {"page being fetched", kCjTabList, "TB2_1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHooks().listUrl = [](const TRDataCj&) { return QStringLiteral("http://127.0.0.1:1/list.html"); };
        bool fetched = false;
        TestHooks().fetchPage = [&](const TRDataCj&, const QString&, QString&) {
            fetched = true;
            DismissWindowsForExit();  // arrives while the fetch waits
            QTest::qWait(50);
            return !StopRequest;
        };
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ed->Pages()->setCurrentIndex(c.tab);
            qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")))->setCurrentRow(0);
            qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("itemrule")))
                ->setPlainText(QStringLiteral("<b><%content%></b>"));
            QApplication::processEvents();
            auto watch = InNextModal([](QWidget* in) {
                EXPECT_TRUE(qobject_cast<Tfrm_TestIn*>(in));
                DismissWindowsForExit();
            });
            Click(ed->Control(QLatin1String(c.button)));
            EXPECT_FALSE(ed->Testing());
            EXPECT_FALSE(ed->isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        });
        EXPECT_EQ(fetched, QLatin1String(c.button) == QLatin1String("TB2_1"));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_FALSE(InfoWindow() && InfoWindow()->isVisible());
        EXPECT_TRUE(Stored("urlattr").isEmpty());
        StopRequest = false;
    }
}

// ---------------------------------------------------------------- step tests on the typed rule

// Step tests on what is typed: a field changed and not applied is written first, as
// 应用 writes it, and the test runs on it (the list address on a page the fixture
// server serves; the address split answered in the test input window). A second run
// with the information window still open shows its whole output again.
TEST_F(EditorWindowsTest, StepTestsRunOnTheRuleAsTyped) {
    mktest::HttpServer server;
    server.route("/typed/list.html").header("Content-Type", "text/html").body("<ul><li>typed list</li></ul>");
    const std::string listUrl = server.url("/typed/list.html");
    TestHooks().listUrl = [](const TRDataCj& r) { return FirstListUrl(GbkToWide(r.Urllist)); };
    TestHooks().fetchPage = [](const TRDataCj& r, const QString& url, QString& page) {
        return FetchTestPage(r, url, false, &page);
    };
    mktest::ExecSql(QStringLiteral("update rule_c set spfrompage='采集页1' where id=%1").arg(rule));
    struct Case {
        const char* name;
        int tab;
        const char* field;
        std::string typed;
        const char* button;
        const char* answer;  // typed into the test input window; nullptr: none is asked for
        const char* column;
        QString first;       // the first line of the output
    };
    const Case cases[] = {
        {"list address", kCjTabList, "DBMUrllist", listUrl, "TB2_1", nullptr, "Urllist",
         QStringLiteral(">>列表网址：") + QString::fromStdString(listUrl)},
        {"address split", kCjTabPaging, "subpageRL2", "p_<%fileid%>.html", "TB6_1", "p_7.html", "subpageRL2",
         QStringLiteral(">>网址分解分页地址（<%fileid%>）：7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ed->Pages()->setCurrentIndex(c.tab);
            ed->PagingPages()->setCurrentIndex(0);
            QApplication::processEvents();
            QWidget* field = ed->Control(QLatin1String(c.field));
            Click(field);
            Key(ed, Qt::Key_A, Qt::ControlModifier);
            TypeInto(field, c.typed.c_str());
            ASSERT_TRUE(ed->ApplyButton()->isEnabled());
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run == 1 ? "first run" : "again, the information window open");
                int asked = 0;
                auto watch = InNextModal([&](QWidget* in) {
                    auto* testIn = qobject_cast<Tfrm_TestIn*>(in);
                    if (!testIn || !c.answer) {
                        ADD_FAILURE() << "unexpected window " << in->metaObject()->className();
                        in->close();
                        return;
                    }
                    ++asked;
                    testIn->Mcontent->clear();
                    Click(testIn->Mcontent);
                    TypeInto(testIn->Mcontent, c.answer);
                    Click(testIn->btn_Indo);
                });
                Click(ed->Control(QLatin1String(c.button)));
                EXPECT_EQ(asked, c.answer ? 1 : 0);
                QPointer<TFrm_info> info = InfoWindow();
                ASSERT_TRUE(info);
                EXPECT_TRUE(info->isVisible());
                const QString shown = info->minfo->toPlainText();
                EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0), c.first) << shown.toStdString();
                EXPECT_EQ(shown.count(c.first), 1) << shown.toStdString();
            }
            EXPECT_FALSE(ed->ApplyButton()->isEnabled()) << "the typed rule was written";
            EXPECT_EQ(Stored(c.column), QString::fromStdString(c.typed));
            Click(ed->CancelButton());
        });
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        if (TFrm_info* info = InfoWindow()) info->close();
    }
}

}  // namespace
