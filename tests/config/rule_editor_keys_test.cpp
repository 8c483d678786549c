// Enter and Esc in the four rule editors, driven through the window system while the
// editor runs modally: Enter in a field saves, creates, deletes and closes nothing (in a
// memo it breaks the line); Esc closes the editor as 取消 does, the pending edit not
// written; an Esc that closes a drop-down or a cell editor does only that.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "config/rule_io.h"
#include "config/ui_helpers.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QRadioButton>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QWheelEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// ---------------------------------------------------------------- window-system input

using mktest::Click;
using mktest::InNextModal;
using mktest::Key;
using mktest::RunModal;
using mktest::RunModalAs;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WindowOf;
using mktest::WaitForFocus;

void ClickAt(QWidget* w, QPoint local) { Click(w, local); }

// The editor active again after a dialog it opened has closed, as the window manager
// makes it (without one, no window is active and shortcuts do not reach the editor).
void BackTo(QWidget* editor) {
    if (!editor->isActiveWindow()) editor->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
}

// A cell editor of the grid has the focus.
bool CellEditorOpen(QAbstractItemView* view) {
    QWidget* f = QApplication::focusWidget();
    return f && f != view && view->viewport()->isAncestorOf(f);
}

QPushButton* ButtonCaptioned(QWidget* w, const QString& caption) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

// The editor of a kind, opened as the main window opens it.
void OpenEditor(const QString& kind) {
    if (kind == u"cj") return ShowCjEditor(nullptr);
    if (kind == u"key") return ShowKeyEditor(nullptr);
    if (kind == u"post") return ShowPostEditor(nullptr);
    return ShowPlanEditor(nullptr);
}

QString TableOf(const QString& kind) {
    if (kind == u"cj") return QStringLiteral("rule_c");
    if (kind == u"key") return QStringLiteral("rule_key");
    if (kind == u"post") return QStringLiteral("rule_post");
    return QStringLiteral("plan");
}

// 发布配置 opened as the main window opens it, run modally with one of its pages shown.
void RunPostEditor(int page, const std::function<void(TFrm_pz_post*)>& drive) {
    RunModalAs<TFrm_pz_post>(
        [] { ShowPostEditor(nullptr); },
        [&](TFrm_pz_post* ed) {
            ed->Pages->setCurrentIndex(page);
            QApplication::processEvents();
            drive(ed);
        });
}

QTabWidget* PagesOf(RuleEditor* ed) {
    if (auto* cj = qobject_cast<TFrm_pz_cj*>(ed)) return cj->Pages();
    if (auto* mg = qobject_cast<TFrm_pz_mg*>(ed)) return mg->Pages;
    if (auto* post = qobject_cast<TFrm_pz_post*>(ed)) return post->Pages;
    if (auto* plan = qobject_cast<TFrm_plan*>(ed)) return plan->Pages;
    return nullptr;
}

class EditorKeysRules : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        mktest::AnswerPrompts(messages, false);
        DataConfig.IniPath = db.file("mk.ini");
        const auto group = [](const char* kind) { return mktest::AddGroup(QStringLiteral("组"), QLatin1String(kind)); };
        ids[QStringLiteral("cj")] = mktest::ExecSql(
            QStringLiteral("insert into rule_c (name, g_id, urlattr, Urllist, RLlisttitle, accessdelay) values "
                           "('A', %1, 'href', 'http://127.0.0.1:1/list.html', '<a href=\"<%fileid%>\"><%title%></a>', 2)")
                .arg(group("cj")));
        ids[QStringLiteral("key")] = mktest::ExecSql(
            QStringLiteral("insert into rule_key (name, g_id, key_title, usenum) values ('A', %1, 'k1', 3)").arg(group("key")));
        ids[QStringLiteral("post")] = mktest::ExecSql(
            QStringLiteral("insert into rule_post (name, g_id, ptitle, pfiles, codepage, paralist, paralistvalue) values "
                           "('A', %1, 'subject', 'files', 0, 'subject\r\n', '<@subject@><[标题]><@/subject@>\r\n')")
                .arg(group("post")));
        ids[QStringLiteral("plan")] = mktest::ExecSql(
            QStringLiteral("insert into plan (name, g_id, rulecj, plandelay, prename) values ('方案一', %1, %2, 30, 'p')")
                .arg(group("plan"))
                .arg(ids[QStringLiteral("cj")]));
        Settings.reccj = int(ids[QStringLiteral("cj")]);
        Settings.recmg = int(ids[QStringLiteral("key")]);
        Settings.recpost = int(ids[QStringLiteral("post")]);
        Settings.recplan = int(ids[QStringLiteral("plan")]);
        CurPlanId.clear();
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        DataConfig.IniPath.clear();
        QApplication::processEvents();
    }
    QString Stored(const QString& kind, const QString& column) const {
        return mktest::ScalarSql(QStringLiteral("select %1 from %2 where id=%3").arg(column, TableOf(kind)).arg(ids[kind]));
    }
    QString Rows(const QString& kind) const {
        return mktest::ScalarSql(QStringLiteral("select count(*) from %1").arg(TableOf(kind)));
    }
    QString Groups() const { return mktest::ScalarSql(QStringLiteral("select count(*) from glist")); }

    mktest::TestDb db;
    QHash<QString, qint64> ids;
    QStringList messages;
};

// ---------------------------------------------------------------- Enter and Esc in the fields

// Each field is focused by a click, given an edit from the keyboard, then Enter (main and
// keypad): the editor stays open, no row is added, nothing is written, no box comes; a
// memo gets the line break. Then Esc: the editor closes and the pending edit is dropped.
TEST_F(EditorKeysRules, EnterChangesNothingStoredEscClosesAsCancel) {
    struct Case {
        const char* kind;
        int tab;                                        // page to show first; -1: none
        std::function<QWidget*(RuleEditor*)> field;     // what is clicked
        const char* typed;                              // keys typed; a drop-down takes the next entry
        const char* column;                             // the column the edit goes to; "": none
        bool memo;                                      // Enter breaks the line
    };
    const auto cj = [](const char* name) {
        return [n = QString::fromLatin1(name)](RuleEditor* e) { return static_cast<TFrm_pz_cj*>(e)->Control(n); };
    };
    const auto tree = [](RuleEditor* e) -> QWidget* { return e->Tree(); };
    const Case cases[] = {
        {"cj", kCjTabBasic, cj("accessdelay"), "5", "accessdelay", false},
        {"cj", kCjTabBasic, cj("urlattr"), "src", "urlattr", true},
        {"cj", kCjTabList, cj("dbedit4"), "x", "Urlfile", false},  // a one-line memo
        {"cj", -1, tree, "", "", false},
        {"key", 0, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_pz_mg*>(e)->keytitle; }, "zz", "key_title", true},
        {"key", 2, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_pz_mg*>(e)->usenum; }, "7", "usenum", false},
        {"post", 1, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_pz_post*>(e)->pfiles; }, "x", "pfiles", false},
        {"post", 0, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_pz_post*>(e)->CBcodepage; }, "",
         "codepage", false},
        {"post", 2, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_pz_post*>(e)->userlist; }, "u=p", "userlist",
         true},
        {"post", -1, tree, "", "", false},
        {"plan", 0, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_plan*>(e)->plandelay; }, "9", "plandelay",
         false},
        {"plan", 1, [](RuleEditor* e) -> QWidget* { return static_cast<TFrm_plan*>(e)->prename; }, "q", "prename", false},
        {"plan", -1, tree, "", "", false},
    };
    for (const Case& c : cases) {
        const QString kind = QLatin1String(c.kind);
        const QString column = QLatin1String(c.column);
        SCOPED_TRACE(std::string(c.kind) + " / " + (column.isEmpty() ? "tree or list" : c.column));
        const QString before = column.isEmpty() ? QString() : Stored(kind, column);
        const QString rows = Rows(kind), groups = Groups();
        messages.clear();
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(kind); },
            [&](RuleEditor* ed) {
                if (c.tab >= 0) PagesOf(ed)->setCurrentIndex(c.tab);
                QApplication::processEvents();
                QWidget* field = c.field(ed);
                ASSERT_TRUE(field);
                if (field == ed->Tree() && ed->Tree()->currentItem())
                    ClickAt(ed->Tree()->viewport(), ed->Tree()->visualItemRect(ed->Tree()->currentItem()).center());
                else
                    Click(field);
                if (auto* box = qobject_cast<QComboBox*>(field)) {
                    // The click opened the list: the next entry taken by the keyboard.
                    ASSERT_TRUE(WaitFor([&] { return box->view()->isVisible(); }, 3000));
                    Key(box->view(), Qt::Key_Down);
                    Key(box->view(), Qt::Key_Return);
                    ASSERT_TRUE(WaitFor([&] { return !box->view()->isVisible(); }, 3000));
                }
                ASSERT_TRUE(WaitForFocus(field, true));
                TypeInto(ed, c.typed);
                if (!column.isEmpty()) EXPECT_TRUE(ed->ApplyButton()->isEnabled()) << "the keys made no edit";
                Key(ed, Qt::Key_Return);
                Key(ed, Qt::Key_Enter, Qt::KeypadModifier);
                mktest::HandlePendingEvents();
                EXPECT_EQ(QApplication::activeModalWidget(), ed);
                EXPECT_TRUE(ed->isVisible());
                EXPECT_EQ(Rows(kind), rows) << "Enter added a row";
                EXPECT_EQ(Groups(), groups);
                if (!column.isEmpty()) EXPECT_EQ(Stored(kind, column), before) << "Enter wrote the edit";
                if (c.memo) {
                    auto* memo = qobject_cast<QPlainTextEdit*>(field);
                    EXPECT_EQ(memo->toPlainText().count(u'\n'), 2) << memo->toPlainText().toStdString();
                }
                EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
                Key(ed, Qt::Key_Escape);
                EXPECT_TRUE(WaitFor([&] { return !ed->isVisible(); }, 3000)) << "Esc left the editor open";
            });
        if (!column.isEmpty()) EXPECT_EQ(Stored(kind, column), before) << "Esc wrote the pending edit";
        EXPECT_EQ(Rows(kind), rows);
    }
}

// A line typed into an account or keyword memo, then Tab and a key: the Tab moved on and
// typed nothing, so 应用 stores the line as typed, without a tab.
TEST_F(EditorKeysRules, TabInAMemoMovesOnAndApplyStoresNoTab) {
    struct Case {
        const char* kind;
        int tab;
        std::function<QPlainTextEdit*(RuleEditor*)> memo;
        const char* column;
    };
    const Case cases[] = {
        {"post", 2, [](RuleEditor* e) { return static_cast<TFrm_pz_post*>(e)->userlist; }, "userlist"},
        {"key", 0, [](RuleEditor* e) { return static_cast<TFrm_pz_mg*>(e)->keytitle; }, "key_title"},
    };
    for (const Case& c : cases) {
        const QString kind = QLatin1String(c.kind);
        SCOPED_TRACE(c.column);
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(kind); },
            [&](RuleEditor* ed) {
                QTabWidget* pages = PagesOf(ed);
                Click(pages->tabBar(), pages->tabBar()->tabRect(c.tab).center());
                QPlainTextEdit* memo = c.memo(ed);
                Click(memo->viewport());
                ASSERT_TRUE(WaitFor([&] { return memo->hasFocus(); }, 3000));
                Key(ed, Qt::Key_A, Qt::ControlModifier);
                Key(ed, Qt::Key_Delete);
                TypeInto(ed, "u1=p1");
                Key(ed, Qt::Key_Tab);
                EXPECT_FALSE(memo->hasFocus());
                TypeInto(ed, "x");
                EXPECT_EQ(memo->toPlainText(), QStringLiteral("u1=p1"));
                Click(ed->ApplyButton());
                EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
                Key(ed, Qt::Key_Escape);
            });
        EXPECT_EQ(Stored(kind, QLatin1String(c.column)), QStringLiteral("u1=p1"));
    }
}

// ---------------------------------------------------------------- drop-downs

// An Esc that closes an open drop-down closes only the list; so does an Esc for a list
// that was asked for and did not open (an empty box). The next Esc closes the editor
// as 取消.
TEST_F(EditorKeysRules, EscClosingADropDownClosesOnlyTheList) {
    struct Case {
        const char* what;
        bool empty;  // the box has no entries, its list does not open
    };
    for (const Case c : {Case{"open list", false}, Case{"list that did not open", true}}) {
        SCOPED_TRACE(c.what);
        const QString before = Stored(QStringLiteral("post"), QStringLiteral("codepage"));
        RunPostEditor(0, [&](TFrm_pz_post* ed) {
            if (c.empty) ed->CBcodepage->clear();
            Click(ed->CBcodepage);
            if (!c.empty) {
                ASSERT_TRUE(WaitFor([&] { return ed->CBcodepage->view()->isVisible(); }, 3000));
                Key(ed->CBcodepage->view(), Qt::Key_Down);  // a choice looked at, not taken
                Key(ed->CBcodepage->view(), Qt::Key_Escape);
                EXPECT_TRUE(WaitFor([&] { return !ed->CBcodepage->view()->isVisible(); }, 3000));
            } else {
                mktest::HandlePendingEvents();
                EXPECT_FALSE(ed->CBcodepage->view()->isVisible());
                Key(ed, Qt::Key_Escape);
            }
            mktest::HandlePendingEvents();
            EXPECT_TRUE(ed->isVisible()) << "the Esc for the list closed the editor";
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            Key(ed, Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([&] { return !ed->isVisible(); }, 3000));
        });
        EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("codepage")), before);
    }
}

// ---------------------------------------------------------------- the parameter grid

// The parameter grid from the keyboard: typing on a name cell starts its editor and
// Enter ends the cell (the editor stays open, the row is kept for 保存); F2 or typing on
// a value cell opens the value editor. Esc in an open cell editor only drops the cell's
// text. 保存 then writes the rows.
TEST_F(EditorKeysRules, GridCellsAreEditedFromTheKeyboard) {
    const QString rows = Rows(QStringLiteral("post"));
    RunPostEditor(1, [&](TFrm_pz_post* ed) {
        Click(ed->btn_paraadd);
        QTableWidget* grid = ed->paralist;
        ASSERT_EQ(grid->rowCount(), 2);
        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(1, 0)).center());
        ASSERT_TRUE(WaitForFocus(grid));
        TypeInto(ed, "body");
        EXPECT_TRUE(CellEditorOpen(grid));
        Key(ed, Qt::Key_Return);
        WaitFor([&] { return !CellEditorOpen(grid); });
        EXPECT_FALSE(CellEditorOpen(grid));
        EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("body"));
        EXPECT_EQ(QApplication::activeModalWidget(), ed);
        EXPECT_EQ(Rows(QStringLiteral("post")), rows);
        EXPECT_TRUE(ed->btn_parasave->isEnabled());

        // Esc in an open cell editor drops only its text.
        grid->setFocus();
        TypeInto(ed, "zz");
        ASSERT_TRUE(CellEditorOpen(grid));
        Key(ed, Qt::Key_Escape);
        WaitFor([&] { return !CellEditorOpen(grid); });
        EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("body"));
        EXPECT_TRUE(ed->isVisible()) << "the Esc for the cell closed the editor";

        // F2 and typing on a value cell open the value editor.
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_A}) {
            grid->setFocus();
            Key(ed, Qt::Key_Right);
            ASSERT_EQ(grid->currentColumn(), 1);
            bool opened = false;
            auto watch = InNextModal([&](QWidget* valueEditor) {
                opened = true;
                auto* memo = valueEditor->findChild<QPlainTextEdit*>();
                ASSERT_TRUE(memo);
                memo->setFocus();
                memo->selectAll();
                TypeInto(valueEditor, key == Qt::Key_F2 ? "v1" : "v2");
                Key(valueEditor, Qt::Key_Return);  // a line break in the value
                TypeInto(valueEditor, "w");
                Click(ButtonCaptioned(valueEditor, QStringLiteral("确定")));
            });
            Key(ed, key);
            EXPECT_TRUE(WaitFor([&] { return opened && QApplication::activeModalWidget() == ed; }, 5000));
            BackTo(ed);
            EXPECT_EQ(grid->item(1, 1)->text(),
                      key == Qt::Key_F2 ? QStringLiteral("v1\r\nw") : QStringLiteral("v2\r\nw"));
            Key(ed, Qt::Key_Left);
        }
        // A name the grid refuses: one box, the cell cleared, the grid keeps the focus.
        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
        TypeInto(ed, "a=b");
        Key(ed, Qt::Key_Return);
        WaitFor([&] { return !messages.isEmpty() && grid->hasFocus(); });
        EXPECT_EQ(messages, QStringList{QStringLiteral("参数名不能含有“% < > = / \\ ' ,”等符号")});
        EXPECT_EQ(grid->item(0, 0)->text(), QString());
        EXPECT_TRUE(WaitForFocus(grid));
        EXPECT_EQ(grid->currentRow(), 0);
        messages.clear();
        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
        TypeInto(ed, "subject");
        Key(ed, Qt::Key_Return);
        // A button reached by Tab is pressed by Enter.
        ed->btn_paraadd->setFocus();
        Key(ed, Qt::Key_Return);
        EXPECT_EQ(grid->rowCount(), 3);
        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(2, 0)).center());
        ed->btn_paradel->setFocus();
        Key(ed, Qt::Key_Return);
        EXPECT_EQ(grid->rowCount(), 2);
        Click(ed->btn_parasave);
        Click(ed->OkButton());
    });
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("paralist")), QStringLiteral("subject\r\nbody\r\n"));
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("paralistvalue")),
              QStringLiteral("<@subject@><[标题]><@/subject@>\r\n<@body@>v2\r\nw<@/body@>\r\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A key typed on a value cell is typed on in 编辑窗: the editor opens with the key after
// the cell's value and the caret after it (F2 and a double click open it with nothing
// typed, the caret at the end of the value). 确定, 保存 and 应用 then store exactly what
// was typed, on a stored row and on a new one alike; an Enter typed in 编辑窗 breaks the
// line after the value, where the caret is. Esc in 编辑窗 leaves the cell as it was.
TEST_F(EditorKeysRules, KeyTypedOnAValueCellIsKeptInTheValueEditor) {
    struct Opener {
        const char* name;
        QString typed;  // what the opening input types
        std::function<void(TFrm_pz_post*, QRect cell)> open;
    };
    const Opener openers[] = {
        {"digit", QStringLiteral("5"), [](TFrm_pz_post* ed, QRect) { Key(ed, Qt::Key_5); }},
        {"letter", QStringLiteral("a"), [](TFrm_pz_post* ed, QRect) { Key(ed, Qt::Key_A); }},
        {"Chinese", QStringLiteral("中"), [](TFrm_pz_post* ed, QRect) { mktest::TypeKeys(ed, QStringLiteral("中")); }},
        {"input method", QStringLiteral("分类"),
         [](TFrm_pz_post*, QRect) {
             // What an input method hands the focused control when a word is chosen.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("分类"));
             QApplication::sendEvent(QApplication::focusWidget(), &commit);
             QApplication::processEvents();
         }},
        {"F2", QString(), [](TFrm_pz_post* ed, QRect) { Key(ed, Qt::Key_F2); }},
        {"double click", QString(),
         [](TFrm_pz_post* ed, QRect cell) {
             QWidget* vp = ed->paralist->viewport();
             QTest::mouseDClick(WindowOf(vp), Qt::LeftButton, {}, vp->mapTo(ed, cell.center()));
             QApplication::processEvents();
         }},
    };
    struct Row {
        const char* name;
        bool added;  // a new row, its name typed just before
    };
    struct Ending {
        const char* name;
        const char* keys;  // typed in 编辑窗 after it opened ('\n': Enter); nullptr: Esc
    };
    const Ending endings[] = {{"确定", "9"}, {"Enter then 确定", "\n9"}, {"Esc", nullptr}};
    const QString stored = Stored(QStringLiteral("post"), QStringLiteral("paralistvalue"));
    const QString kept = QStringLiteral("<@subject@><[标题]><@/subject@>\r\n");
    ASSERT_EQ(stored, kept);
    for (const Row row : {Row{"stored row", false}, Row{"new row", true}}) {
        for (const Opener& o : openers) {
            for (const Ending& e : endings) {
                SCOPED_TRACE(std::string(row.name) + " / " + o.name + " / " + e.name);
                mktest::ExecSql(QStringLiteral("update rule_post set paralist='subject\r\n', paralistvalue='%1' where id=%2")
                                    .arg(kept)
                                    .arg(ids["post"]));
                messages.clear();
                QString typedInEditor;
                for (const char* k = e.keys; k && *k; ++k) typedInEditor += *k == '\n' ? QStringLiteral("\r\n") : QString(QChar(*k));
                const QString before = row.added ? QString() : QStringLiteral("<[标题]>");
                const QString value = e.keys ? before + o.typed + typedInEditor : before;
                RunPostEditor(1, [&](TFrm_pz_post* ed) {
                    QTableWidget* grid = ed->paralist;
                    int r = 0;
                    if (row.added) {
                        Click(ed->btn_paraadd);
                        r = 1;
                        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(r, 0)).center());
                        TypeInto(ed, "catid");
                        Key(ed, Qt::Key_Return);
                        ASSERT_TRUE(WaitFor([&] { return !CellEditorOpen(grid) && grid->item(r, 0)->text() == u"catid"; }));
                    }
                    const QRect cell = grid->visualItemRect(grid->item(r, 1));
                    ClickAt(grid->viewport(), cell.center());
                    ASSERT_TRUE(WaitForFocus(grid));
                    ASSERT_EQ(grid->currentColumn(), 1);
                    const bool saveBefore = ed->btn_parasave->isEnabled();
                    bool opened = false;
                    auto watch = InNextModal([&](QWidget* valueEditor) {
                        opened = true;
                        auto* memo = valueEditor->findChild<QPlainTextEdit*>();
                        ASSERT_TRUE(memo);
                        ASSERT_TRUE(WaitForFocus(memo));
                        EXPECT_EQ(MemoText(memo), before + o.typed) << "the key that opened it is lost";
                        EXPECT_EQ(memo->textCursor().position(), memo->toPlainText().size()) << "the caret is not after it";
                        if (!e.keys) return Key(valueEditor, Qt::Key_Escape);
                        for (const char* k = e.keys; *k; ++k) {
                            if (*k == '\n') Key(memo, Qt::Key_Return);
                            else TypeInto(memo, std::string(1, *k).c_str());
                        }
                        Click(ButtonCaptioned(valueEditor, QStringLiteral("确定")));
                    });
                    o.open(ed, cell);
                    ASSERT_TRUE(WaitFor([&] { return opened && QApplication::activeModalWidget() == ed; }));
                    BackTo(ed);
                    EXPECT_EQ(grid->item(r, 1)->text(), value);
                    EXPECT_EQ(ed->btn_parasave->isEnabled(), e.keys ? true : saveBefore);
                    EXPECT_EQ(grid->rowCount(), row.added ? 2 : 1);
                    if (!e.keys) return Click(ed->CancelButton());
                    Click(ed->btn_parasave);
                    Click(ed->ApplyButton());
                    EXPECT_FALSE(ed->ApplyButton()->isEnabled());
                    Click(ed->CancelButton());
                });
                const QString expected =
                    !e.keys ? kept
                    : row.added ? kept + QStringLiteral("<@catid@>") + value + QStringLiteral("<@/catid@>\r\n")
                                : QStringLiteral("<@subject@>") + value + QStringLiteral("<@/subject@>\r\n");
                EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("paralistvalue")), expected);
                EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            }
        }
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- exits of the posting-rule fields

// A parameter-name field is checked when it is left, before the focus moves: a refused
// name gives one box, the field is cleared and keeps the focus, and the click that left
// it (another rule, another page, a button) or the Tab does nothing. Enter is no exit.
// Leaving the FTP server field tidies it and the focus moves on.
TEST_F(EditorKeysRules, PostFieldExitsRunBeforeTheFocusMoves) {
    const qint64 other = mktest::ExecSql(
        QStringLiteral("insert into rule_post (name, g_id) select 'B', g_id from rule_post where id=%1").arg(ids["post"]));
    struct Case {
        const char* leave;  // what takes the focus away
        std::function<void(TFrm_pz_post*)> act;
    };
    const auto clickTab = [](TFrm_pz_post* ed, int tab) {
        QTabBar* bar = ed->Pages->tabBar();
        ClickAt(bar, bar->tabRect(tab).center());
    };
    const Case cases[] = {
        {"another rule",
         [](TFrm_pz_post* ed) {
             QTreeWidgetItem* b = nullptr;
             for (QTreeWidgetItem* n : ed->Tree()->findItems(QStringLiteral("B"), Qt::MatchRecursive)) b = n;
             ASSERT_TRUE(b);
             ClickAt(ed->Tree()->viewport(), ed->Tree()->visualItemRect(b).center());
         }},
        {"another page", [&](TFrm_pz_post* ed) { clickTab(ed, 0); }},
        {"a button", [](TFrm_pz_post* ed) { Click(ed->btn_paraadd); }},
        {"another field", [](TFrm_pz_post* ed) { Click(ed->pcontent); }},
        {"Tab", [](TFrm_pz_post* ed) { Key(ed, Qt::Key_Tab); }},
        {"OK", [](TFrm_pz_post* ed) { Click(ed->OkButton()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leave);
        messages.clear();
        RunPostEditor(1, [&](TFrm_pz_post* ed) {
            QTreeWidgetItem* shown = ed->Tree()->currentItem();
            const int rows = ed->paralist->rowCount();
            Click(ed->ptitle);
            Key(ed, Qt::Key_A, Qt::ControlModifier);
            TypeInto(ed, "a<b");
            Key(ed, Qt::Key_Return);  // not an exit
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(ed->ptitle->text(), QStringLiteral("a<b"));
            c.act(ed);
            WaitFor([&] { return !messages.isEmpty(); });
            EXPECT_EQ(messages, QStringList{QStringLiteral("名称不能含有“< > = / @ % ' ”等符号")});
            EXPECT_TRUE(WaitForFocus(ed->ptitle));
            EXPECT_EQ(ed->ptitle->text(), QString());
            EXPECT_EQ(ed->Tree()->currentItem(), shown);
            EXPECT_EQ(ed->Pages->currentIndex(), 1);
            EXPECT_EQ(ed->paralist->rowCount(), rows);
            EXPECT_TRUE(ed->isVisible());
            // The same move again now goes through.
            c.act(ed);
            WaitFor([&] { return !ed->ptitle->hasFocus(); });
            EXPECT_EQ(messages.size(), 1);
            EXPECT_FALSE(ed->ptitle->hasFocus());
        });
    }
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("ptitle")), QString());  // the last case's OK wrote it
    (void)other;

    // The FTP server is tidied as it is left, and the click goes on.
    RunPostEditor(4, [&](TFrm_pz_post* ed) {
        Click(ed->FTPserver);
        TypeInto(ed, "ftp://host/");
        Key(ed, Qt::Key_Return);
        EXPECT_EQ(ed->FTPserver->text(), QStringLiteral("ftp://host/"));
        Click(ed->FTPuser);
        EXPECT_EQ(ed->FTPserver->text(), QStringLiteral("host/"));
        EXPECT_TRUE(WaitForFocus(ed->FTPuser));
        // A port out of range was not stored; leaving it shows the stored one again.
        Click(ed->FTPport);
        Key(ed, Qt::Key_A, Qt::ControlModifier);
        TypeInto(ed, "0");
        Click(ed->FTPuser);
        EXPECT_EQ(ed->FTPport->text(), QStringLiteral("21"));
        EXPECT_TRUE(WaitForFocus(ed->FTPuser));
        // The translation names and the referer are tidied as they are left.
        struct Memo {
            int page;
            QPlainTextEdit* memo;
            const char* typed;
            QWidget* next;
            const char* tidy;
        };
        for (const Memo& m : {Memo{3, ed->TransParas, " a \n\n b ", ed->Tree(), "a\nb"},
                              Memo{5, ed->postreferer, " r1 \nr2", ed->postokcode, "r1"}}) {
            ed->Pages->setCurrentIndex(m.page);
            if (m.page == 5) ed->isloginpost->click();  // the referer is enabled with it
            QApplication::processEvents();
            Click(m.memo);
            for (const char* c = m.typed; *c; ++c) {
                if (*c == '\n')
                    Key(ed, Qt::Key_Return);
                else
                    TypeInto(ed, std::string(1, *c).c_str());
            }
            Click(m.next);
            EXPECT_EQ(m.memo->toPlainText(), QLatin1String(m.tidy));
            EXPECT_TRUE(WaitForFocus(m.next));
        }
        Click(ed->ApplyButton());
    });
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("FTPserver")), QStringLiteral("host/"));
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("TransParas")), QStringLiteral("a\r\nb"));
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("postreferer")), QStringLiteral("r1"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the tree and its commands

// The tree from the keyboard and the popup: an Esc closes the popup, a copy's rename, a
// rename only; Enter ends a rename (the editor stays open, the name is a pending edit
// that 取消 drops). After a popup on an empty place the shortcuts work again on the
// selected node.
TEST_F(EditorKeysRules, TreeCommandsPopupAndRenameFromTheKeyboard) {
    bool answer = true;
    Prompts().ask = [&](const QString& t) {
        messages << t;
        return answer;
    };
    const QString kind = QStringLiteral("key");
    const QString rows = Rows(kind);
    RunModalAs<RuleEditor>(
        [&] { OpenEditor(kind); },
        [&](RuleEditor* ed) {
            RuleTreeWidget* tree = ed->Tree();
            QTreeWidgetItem* a = tree->currentItem();
            ASSERT_TRUE(a && a->text(0) == u"A");
            // The name above the fields is blue text, no field: Tab round the window
            // never lands on it.
            QLabel* name = ed->NameLabel();
            ASSERT_TRUE(name);
            EXPECT_EQ(name->text(), QStringLiteral("A"));
            EXPECT_EQ(name->palette().color(QPalette::WindowText), BgrColor(0xFF0000));
            ClickAt(tree->viewport(), tree->visualItemRect(a).center());
            QList<QWidget*> reached;
            for (int i = 0; i < 100 && (reached.isEmpty() || QApplication::focusWidget() != tree); ++i) {
                Key(ed, Qt::Key_Tab);
                reached << QApplication::focusWidget();
            }
            EXPECT_EQ(QApplication::focusWidget(), tree) << "Tab did not come round to the tree";
            EXPECT_GT(reached.size(), 2);
            EXPECT_FALSE(reached.contains(name));
            Click(name);
            EXPECT_NE(QApplication::focusWidget(), name);
            // A popup on an empty place of the tree; Esc closes only the popup.
            const QPoint empty(10, tree->viewport()->height() - 5);
            QTest::mouseClick(WindowOf(tree), Qt::RightButton, {}, tree->viewport()->mapTo(ed, empty));
            ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
            EXPECT_FALSE(ed->Action(QStringLiteral("CopyI"))->isVisible());
            Key(QApplication::activePopupWidget(), Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 3000));
            mktest::HandlePendingEvents();
            EXPECT_TRUE(ed->isVisible());
            // The selected item is copied by its shortcut; Esc ends the copy's rename only.
            ClickAt(tree->viewport(), tree->visualItemRect(a).center());
            Key(ed, Qt::Key_C, Qt::AltModifier);
            EXPECT_EQ(Rows(kind).toInt(), rows.toInt() + 1) << "Alt+C copied nothing";
            QTreeWidgetItem* copy = tree->currentItem();
            ASSERT_TRUE(copy && copy != a);
            EXPECT_EQ(copy->text(0), QStringLiteral("A(1)"));
            EXPECT_EQ(name->text(), QStringLiteral("A(1)"));
            EXPECT_TRUE(CellEditorOpen(tree));
            Key(ed, Qt::Key_Escape);
            WaitFor([&] { return !CellEditorOpen(tree); });
            EXPECT_FALSE(CellEditorOpen(tree));
            EXPECT_TRUE(ed->isVisible()) << "the Esc for the rename closed the editor";
            EXPECT_EQ(copy->text(0), QStringLiteral("A(1)"));
            // Alt+R, a name and Enter: renamed as a pending edit, nothing else.
            Key(ed, Qt::Key_R, Qt::AltModifier);
            ASSERT_TRUE(CellEditorOpen(tree));
            TypeInto(ed, "C");
            Key(ed, Qt::Key_Return);
            WaitFor([&] { return copy->text(0) == u"C"; });
            EXPECT_EQ(copy->text(0), QStringLiteral("C"));
            EXPECT_EQ(name->text(), QStringLiteral("C"));
            EXPECT_TRUE(ed->isVisible());
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            EXPECT_EQ(Rows(kind).toInt(), rows.toInt() + 1);
            // Enter on the tree renames, adds and deletes nothing.
            Key(ed, Qt::Key_Return);
            WaitFor([&] { return !CellEditorOpen(tree); });
            EXPECT_FALSE(CellEditorOpen(tree));
            EXPECT_EQ(Rows(kind).toInt(), rows.toInt() + 1);
            // Another item selected shows its name; the renamed one its new name.
            ClickAt(tree->viewport(), tree->visualItemRect(a).center());
            EXPECT_EQ(name->text(), QStringLiteral("A"));
            ClickAt(tree->viewport(), tree->visualItemRect(copy).center());
            EXPECT_EQ(name->text(), QStringLiteral("C"));
            // A new group by Alt+G, renamed by its name and Enter; Alt+Delete removes it.
            const QString groups = Groups();
            Key(ed, Qt::Key_G, Qt::AltModifier);
            ASSERT_TRUE(CellEditorOpen(tree));
            TypeInto(ed, "G2");
            Key(ed, Qt::Key_Return);
            WaitFor([] { return mktest::ScalarSql(QStringLiteral("select count(*) from glist where g_name='G2'")) == u"1"; });
            EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from glist where g_name='G2'")), u"1");
            Key(ed, Qt::Key_Delete, Qt::AltModifier);
            EXPECT_EQ(messages.value(0), QStringLiteral("是否要删除？"));
            EXPECT_EQ(Groups(), groups);
            EXPECT_TRUE(messages.size() == 1) << messages.join(u'|').toStdString();
            Click(ed->CancelButton());
        });
    // 取消 dropped the pending rename; the copy itself was stored when it was made.
    EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_key where name='A(1)'")), u"1");
    EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_key where name='C'")), u"0");
}

}  // namespace

namespace {

// ---------------------------------------------------------------- number edits of the processing rule

// The entry count and the two size ratios are number edits: Up, Down and the wheel step
// nothing (no edit, Apply stays off); the shuffle level is a spinner and steps.
TEST_F(EditorKeysRules, ProcessingNumberEditsTakeTypedNumbersOnly) {
    struct Case {
        const char* field;
        std::function<QAbstractSpinBox*(TFrm_pz_mg*)> box;
        bool steps;
    };
    const Case cases[] = {
        {"usenum", [](TFrm_pz_mg* e) -> QAbstractSpinBox* { return e->usenum; }, false},
        {"logow", [](TFrm_pz_mg* e) -> QAbstractSpinBox* { return e->logow; }, false},
        {"logoh", [](TFrm_pz_mg* e) -> QAbstractSpinBox* { return e->logoh; }, false},
        {"psortlevel", [](TFrm_pz_mg* e) -> QAbstractSpinBox* { return e->psortlevel; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        RunModalAs<TFrm_pz_mg>(
            [&] { OpenEditor(QStringLiteral("key")); },
            [&](TFrm_pz_mg* ed) {
                QAbstractSpinBox* box = c.box(ed);
                ed->Pages->setCurrentWidget(box->parentWidget()->parentWidget());
                QApplication::processEvents();
                const QString before = box->text();
                Click(box);
                ASSERT_TRUE(WaitForFocus(box));
                Key(ed, Qt::Key_Up);
                const QPointF at = QRectF(box->rect()).center();
                QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(box, &wheel);
                QApplication::processEvents();
                EXPECT_EQ(box->text() != before, c.steps) << box->text().toStdString();
                EXPECT_EQ(ed->ApplyButton()->isEnabled(), c.steps);
                Click(ed->CancelButton());
            });
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the import/export dialog

// Export by Alt+O: the dialog's Esc closes only the dialog. Import by Alt+N: Enter in its
// memo is a line break, 导入 takes the text; the same name asked about, No gives a new
// rule selected with its name being edited, and Esc there ends only the rename.
TEST_F(EditorKeysRules, ImportExportDialogFromTheKeyboard) {
    const QString kind = QStringLiteral("post");
    const QString rows = Rows(kind);
    RunModalAs<RuleEditor>(
        [&] { OpenEditor(kind); },
        [&](RuleEditor* ed) {
            ClickAt(ed->Tree()->viewport(), ed->Tree()->visualItemRect(ed->Tree()->currentItem()).center());
            QString exported;
            {
                auto watch = InNextModal([&](QWidget* dlg) {
                    auto* io = qobject_cast<Tfrm_IO*>(dlg);
                    ASSERT_TRUE(io);
                    exported = io->Text();
                    Key(io, Qt::Key_Escape);
                });
                Key(ed, Qt::Key_O, Qt::AltModifier);
                EXPECT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == ed; }, 5000));
            }
            BackTo(ed);
            EXPECT_TRUE(exported.contains(QStringLiteral("MK发布规则文本")));
            EXPECT_TRUE(ed->isVisible()) << "the dialog's Esc closed the editor";
            {
                auto watch = InNextModal([&](QWidget* dlg) {
                    auto* io = qobject_cast<Tfrm_IO*>(dlg);
                    ASSERT_TRUE(io);
                    Click(io->Mcontent);
                    Key(io, Qt::Key_Return);
                    EXPECT_TRUE(io->isVisible()) << "Enter in the memo imported";
                    io->Mcontent->setPlainText(exported);  // pasted
                    Click(io->btn_IOdo);
                });
                Key(ed, Qt::Key_N, Qt::AltModifier);
                EXPECT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == ed; }, 5000));
            }
            BackTo(ed);
            EXPECT_EQ(messages, QStringList{QStringLiteral("发现相同名称规则，是否覆盖？")});
            EXPECT_EQ(Rows(kind).toInt(), rows.toInt() + 1);
            ASSERT_TRUE(ed->Tree()->currentItem());
            EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("A(1)"));
            EXPECT_TRUE(CellEditorOpen(ed->Tree()));
            Key(ed, Qt::Key_Escape);
            WaitFor([&] { return !CellEditorOpen(ed->Tree()); });
            EXPECT_FALSE(CellEditorOpen(ed->Tree()));
            EXPECT_TRUE(ed->isVisible());
            Click(ed->CancelButton());
        });
    EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select pfiles from rule_post where name='A(1)'")), QStringLiteral("files"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- enabling in the posting-rule editor

// Clicks on the switches and choices of the posting rule, page by page through the tab
// bar: replies and simulated posting exclude each other, the proxy fields follow the
// proxy choice, the translation list follows the service; Apply stores what is shown.
TEST_F(EditorKeysRules, PostEnablingFollowsTheClicks) {
    struct Step {
        const char* what;
        int page;
        std::function<void(TFrm_pz_post*)> act;
        bool reply, login, proxy, youdao;  // shown afterwards
    };
    const auto choose = [](QComboBox* box, int entry) {
        Click(box);
        ASSERT_TRUE(WaitFor([&] { return box->view()->isVisible(); }, 3000));
        const QModelIndex at = box->model()->index(entry, 0);
        ClickAt(box->view()->viewport(), box->view()->visualRect(at).center());
        ASSERT_TRUE(WaitFor([&] { return !box->view()->isVisible(); }, 3000));
    };
    const Step steps[] = {
        {"simulated posting on", 5, [](TFrm_pz_post* e) { Click(e->isloginpost); }, false, true, false, false},
        {"replies on", 0, [](TFrm_pz_post* e) { Click(e->isreply); }, true, false, false, false},
        {"replies off", 0, [](TFrm_pz_post* e) { Click(e->isreply); }, false, false, false, false},
        {"HTTP proxy", 4, [&](TFrm_pz_post* e) { choose(e->isproxy, 1); }, false, false, true, false},
        {"no proxy", 4, [&](TFrm_pz_post* e) { choose(e->isproxy, 0); }, false, false, false, false},
        {"有道", 3,
         [](TFrm_pz_post* e) {
             QAbstractButton* b = e->transmod->button(1);
             ClickAt(b, QPoint(8, b->height() / 2));  // on its mark
         },
         false, false, false, true},
    };
    RunModalAs<TFrm_pz_post>(
        [&] { OpenEditor(QStringLiteral("post")); },
        [&](TFrm_pz_post* ed) {
            for (const Step& s : steps) {
                SCOPED_TRACE(s.what);
                QTabBar* bar = ed->Pages->tabBar();
                ClickAt(bar, bar->tabRect(s.page).center());
                ASSERT_EQ(ed->Pages->currentIndex(), s.page);
                s.act(ed);
                EXPECT_EQ(ed->isreply->isChecked(), s.reply);
                EXPECT_EQ(ed->URLreply->isEnabled(), s.reply);
                EXPECT_EQ(ed->isloginpost->isChecked(), s.login);
                EXPECT_EQ(ed->postaddurl->isEnabled(), s.login);
                EXPECT_EQ(ed->postcookies->isEnabled(), s.login);
                EXPECT_EQ(ed->proxyurl->isEnabled(), s.proxy);
                EXPECT_EQ(ed->proxyport->isEnabled(), s.proxy);
                EXPECT_EQ(ed->cblang_yd->isVisibleTo(ed->Pages->widget(3)), s.youdao);
                EXPECT_EQ(ed->CBlang->isVisibleTo(ed->Pages->widget(3)), !s.youdao);
                EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            }
            Click(ed->ApplyButton());
            Click(ed->OkButton());
        });
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("isreply")).toInt(), 0);
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("isloginpost")).toInt(), 0);
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("ftpisproxy")).toInt(), 0);
    EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("transmod")).toInt(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

}  // namespace

namespace {

// A click on another rule while the grid holds a row its save refuses: one box, the
// rule stays shown with the row, and the focus is on the refused cell.
TEST_F(EditorKeysRules, RefusedGridKeepsTheRuleAndTakesTheFocus) {
    mktest::ExecSql(
        QStringLiteral("insert into rule_post (name, g_id) select 'B', g_id from rule_post where id=%1").arg(ids["post"]));
    RunPostEditor(1, [&](TFrm_pz_post* ed) {
        QTreeWidgetItem* shown = ed->Tree()->currentItem();
        Click(ed->btn_paraadd);  // a row without a name
        QTreeWidgetItem* b = ed->Tree()->findItems(QStringLiteral("B"), Qt::MatchRecursive).value(0);
        ASSERT_TRUE(b);
        ClickAt(ed->Tree()->viewport(), ed->Tree()->visualItemRect(b).center());
        WaitFor([&] { return !messages.isEmpty() && ed->paralist->hasFocus(); });
        EXPECT_EQ(messages, QStringList{QStringLiteral("发布项参数名不能为空，请修改第2项")});
        EXPECT_EQ(ed->Tree()->currentItem(), shown);
        EXPECT_EQ(ed->paralist->rowCount(), 2);
        EXPECT_TRUE(WaitForFocus(ed->paralist));
        EXPECT_EQ(ed->paralist->currentRow(), 1);
        Click(ed->CancelButton());
    });
}

// The keyboard alone: Tab and Shift+Tab leave the parameter grid (the arrow keys move
// between its cells), so its buttons are reached and pressed by Space.
TEST_F(EditorKeysRules, TabLeavesTheParameterGrid) {
    struct Case {
        const char* name;
        Qt::Key key;
        std::function<QWidget*(TFrm_pz_post*)> target;
        int rows;  // after Space on the target
    };
    const Case cases[] = {
        {"增加发布项 by Tab", Qt::Key_Tab, [](TFrm_pz_post* ed) { return ed->btn_paraadd; }, 2},
        {"the files name by Shift+Tab", Qt::Key_Backtab, [](TFrm_pz_post* ed) { return ed->pfiles; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunPostEditor(1, [&](TFrm_pz_post* ed) {
            QTableWidget* grid = ed->paralist;
            ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
            Key(ed, Qt::Key_Right);
            EXPECT_EQ(grid->currentColumn(), 1);
            QWidget* target = c.target(ed);
            for (int i = 0; i < 30 && !target->hasFocus(); ++i) {
                Key(QApplication::focusWidget(), c.key);
                ASSERT_FALSE(CellEditorOpen(grid));
            }
            ASSERT_TRUE(WaitForFocus(target)) << "Tab never left the grid for it";
            if (qobject_cast<QPushButton*>(target)) Key(target, Qt::Key_Space);
            EXPECT_EQ(grid->rowCount(), c.rows);
            EXPECT_TRUE(ed->isVisible());
            Key(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([&] { return !ed->isVisible(); }, 3000));
        });
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A parameter name the grid refuses, typed into the open cell editor and left by a click
// elsewhere: one box, the cell cleared, the grid focused on it, and the click does not go
// on (确定 does not save or close, another rule or page is not shown, a grid button does
// nothing).
TEST_F(EditorKeysRules, RefusedCellNameStopsTheClickThatLeftIt) {
    mktest::ExecSql(
        QStringLiteral("insert into rule_post (name, g_id) select 'B', g_id from rule_post where id=%1").arg(ids["post"]));
    struct Case {
        const char* name;
        std::function<void(TFrm_pz_post*)> click;
    };
    const Case cases[] = {
        {"确定", [](TFrm_pz_post* ed) { Click(ed->OkButton()); }},
        {"another rule",
         [](TFrm_pz_post* ed) {
             QTreeWidgetItem* b = ed->Tree()->findItems(QStringLiteral("B"), Qt::MatchRecursive).value(0);
             ASSERT_TRUE(b);
             ClickAt(ed->Tree()->viewport(), ed->Tree()->visualItemRect(b).center());
         }},
        {"another page",
         [](TFrm_pz_post* ed) {
             QTabBar* bar = ed->Pages->tabBar();
             ClickAt(bar, bar->tabRect(0).center());
         }},
        {"增加发布项", [](TFrm_pz_post* ed) { Click(ed->btn_paraadd); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        RunPostEditor(1, [&](TFrm_pz_post* ed) {
            QTreeWidgetItem* shown = ed->Tree()->currentItem();
            QTableWidget* grid = ed->paralist;
            ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
            TypeInto(ed, "a=b");
            ASSERT_TRUE(CellEditorOpen(grid));
            c.click(ed);
            WaitFor([&] { return !messages.isEmpty() && grid->hasFocus(); });
            EXPECT_EQ(messages, QStringList{QStringLiteral("参数名不能含有“% < > = / \\ ' ,”等符号")});
            EXPECT_TRUE(ed->isVisible());
            EXPECT_EQ(ed->Tree()->currentItem(), shown);
            EXPECT_EQ(ed->Pages->currentIndex(), 1);
            EXPECT_EQ(grid->rowCount(), 1);
            EXPECT_EQ(grid->item(0, 0)->text(), QString());
            EXPECT_TRUE(WaitForFocus(grid));
            EXPECT_EQ(grid->currentRow(), 0);
            EXPECT_EQ(grid->currentColumn(), 0);
            Key(ed, Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([&] { return !ed->isVisible(); }, 3000));
        });
        EXPECT_EQ(Stored(QStringLiteral("post"), QStringLiteral("paralist")), QStringLiteral("subject\r\n"));
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the watermark page

// The handle of a slider, in its own coordinates.
QRect SliderHandle(QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.upsideDown = s->invertedAppearance();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.subControls = QStyle::SC_SliderHandle;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

// Each control of the watermark page used as a person uses it: the logo path takes no
// typed key; the transparency bar runs from "100" at the left (nothing of the logo shows)
// to "0" at the right, so its handle follows the arrow keys; a position is moved by the
// arrows, also after Tab has brought the focus to the chosen one; 应用 stores what is
// shown.
TEST_F(EditorKeysRules, ProcessingWatermarkPageFromTheKeyboard) {
    struct Case {
        const char* what;
        std::function<void(TFrm_pz_mg*)> act;
        const char* column;
        const char* stored;  // after 应用
        bool apply;          // 应用 enabled by the input
    };
    const Case cases[] = {
        {"logo path typed",
         [](TFrm_pz_mg* ed) {
             Click(ed->DBimgmarkfilename);
             TypeInto(ed, "c:/logo.png");
             Key(ed, Qt::Key_Backspace);
             EXPECT_EQ(ed->DBimgmarkfilename->text(), QString());
         },
         "imgmarkfilename", "", false},
        {"transparency by the arrow keys",
         [](TFrm_pz_mg* ed) {
             QSlider* bar = ed->Alphabar;
             ASSERT_EQ(bar->value(), 255);
             const QRect handle = SliderHandle(bar);
             EXPECT_GT(handle.center().x(), bar->width() / 2) << "an opaque logo is shown at the \"100\" end";
             ClickAt(bar, handle.center());
             ASSERT_TRUE(WaitForFocus(bar));
             Key(ed, Qt::Key_Left);
             Key(ed, Qt::Key_Left);
             EXPECT_LT(SliderHandle(bar).center().x(), handle.center().x()) << "Left moved the handle right";
             Key(ed, Qt::Key_Right);
         },
         "imgalpha", "254", true},
        {"transparency to the \"100\" end",
         [](TFrm_pz_mg* ed) {
             QSlider* bar = ed->Alphabar;
             ClickAt(bar, SliderHandle(bar).center());
             Key(ed, Qt::Key_Home);
             EXPECT_LT(SliderHandle(bar).center().x(), bar->width() / 2);
         },
         "imgalpha", "0", true},
        {"position by an arrow",
         [](TFrm_pz_mg* ed) {
             Click(ed->positions->button(5));
             Key(ed, Qt::Key_Right);
             EXPECT_EQ(ed->positions->checkedId(), 6);
         },
         "imgwz", "6", true},
        {"position reached by Tab, moved by an arrow",  // the case above chose 右中
         [](TFrm_pz_mg* ed) {
             ASSERT_EQ(ed->positions->checkedId(), 6);
             Click(ed->DBimgmarkfilename);
             Key(ed, Qt::Key_Tab);  // 浏览..
             Key(ed, Qt::Key_Tab);
             EXPECT_EQ(QApplication::focusWidget(), ed->positions->button(6)) << "Tab did not land on the chosen position";
             Key(ed, Qt::Key_Left);
             EXPECT_EQ(ed->positions->checkedId(), 5);
         },
         "imgwz", "5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunModalAs<TFrm_pz_mg>(
            [&] { OpenEditor(QStringLiteral("key")); },
            [&](TFrm_pz_mg* ed) {
                QTabBar* bar = ed->Pages->tabBar();
                ClickAt(bar, bar->tabRect(3).center());
                ASSERT_EQ(ed->Pages->tabText(ed->Pages->currentIndex()), QStringLiteral("水印设置"));
                c.act(ed);
                EXPECT_EQ(ed->ApplyButton()->isEnabled(), c.apply);
                Click(ed->ApplyButton());
                EXPECT_EQ(Stored(QStringLiteral("key"), QLatin1String(c.column)), QLatin1String(c.stored));
                EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
                Click(ed->CancelButton());
            });
    }
}

}  // namespace

// A choice loaded from the row: Tab into its radio group lands on the chosen button (Qt
// keeps the group's Tab stop on the button focused last, the first one of a fresh
// window), the arrow keys move the choice from there, and the next Tab leaves the group.
TEST_F(EditorKeysRules, TabIntoARadioGroupLandsOnTheStoredChoice) {
    struct Case {
        const char* kind;
        const char* column;
        const char* value;
        const char* box;     // the group box's title
        const char* chosen;  // the button the stored value chooses
    };
    const Case cases[] = {
        {"cj", "sort", "2", "采集顺序", "随机乱序"},
        {"key", "imgwz", "9", "水印图片标志显示位置", nullptr},
        {"post", "FTPpasv", "1", "连接方式:", "PASV"},
        {"plan", "chkmode", "2", "本地检查模式:", "网址和标题"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        mktest::ExecSql(QStringLiteral("update %1 set %2=%3 where id=%4")
                            .arg(TableOf(c.kind), c.column, c.value)
                            .arg(ids[c.kind]));
        RunModal([&] { OpenEditor(c.kind); },
                 [&](QWidget* w) {
                     auto* ed = qobject_cast<RuleEditor*>(w);
                     ASSERT_TRUE(ed);
                     QGroupBox* box = nullptr;
                     for (QGroupBox* b : ed->findChildren<QGroupBox*>())
                         if (b->title() == QString::fromUtf8(c.box)) box = b;
                     ASSERT_TRUE(box);
                     QTabWidget* pages = PagesOf(ed);
                     for (int i = 0; pages && i < pages->count(); ++i)
                         if (pages->widget(i)->isAncestorOf(box)) pages->setCurrentIndex(i);
                     ASSERT_TRUE(box->isVisible());
                     const QList<QRadioButton*> buttons = box->findChildren<QRadioButton*>();
                     QRadioButton* chosen = nullptr;
                     for (QRadioButton* b : buttons)
                         if (b->isChecked()) chosen = b;
                     ASSERT_TRUE(chosen);
                     if (c.chosen) EXPECT_EQ(chosen->text(), QString::fromUtf8(c.chosen));
                     ASSERT_NE(chosen, buttons.first()) << "the case must choose a button other than the first";
                     // The control before the group in the Tab order.
                     QWidget* before = buttons.first()->previousInFocusChain();
                     while (before && (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() ||
                                       !before->isEnabled() || box->isAncestorOf(before)))
                         before = before->previousInFocusChain();
                     ASSERT_TRUE(before);
                     before->setFocus(Qt::OtherFocusReason);
                     ASSERT_TRUE(WaitFor([&] { return before->hasFocus(); }));
                     Key(ed, Qt::Key_Tab);
                     EXPECT_EQ(QApplication::focusWidget(), chosen) << "Tab did not land on the chosen button";
                     Key(ed, Qt::Key_Tab);
                     EXPECT_FALSE(box->isAncestorOf(QApplication::focusWidget())) << "the next Tab stayed in the group";
                     EXPECT_EQ(Stored(c.kind, c.column), QString::fromLatin1(c.value));
                     Key(ed, Qt::Key_Escape);
                 });
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

