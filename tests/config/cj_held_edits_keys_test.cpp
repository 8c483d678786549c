// What the collection-rule editor holds outside the rule's row until a save: the level
// shown on 采集页, the tidy group shown on 数据整理 and the data item's name. Each goes to
// rule B (shown at the opening) with whatever command comes next, by every road, or its
// save refuses with one message and the command does nothing; rule A never changes.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/rule_io.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace mk;

namespace {

using mktest::Click;
using mktest::ClickListItem;
using mktest::ClickTab;
using mktest::InNextModal;
using mktest::Key;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WaitForFocus;

const QString kTidy = QStringLiteral(
    "<@组一@><%~%>a<%=%>b<%~%>c<%=%>d<%~%><@/组一@>\r\n<@组二@><%~%>e<%=%>f<%~%><@/组二@>\r\n"
    "<@组三@><%~%><%=%>g<%~%><@/组三@>");  // 组三 holds a pair without a find text: it cannot be saved as it is

// A stored level whose name is longer than a save takes (an imported rule): it cannot be
// saved as it is.
const QString kLongLevel = QStringLiteral("一二三四五六七八九十一");

using Step = std::function<void(TFrm_pz_cj*)>;

class EditorKeysCjHeld : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        mktest::AnswerPrompts(messages, true);
        MakeRules();
    }
    // Rules A and B in one group, B remembered (shown at the opening); nothing told yet.
    // With longLevel they have a third level that cannot be saved as it is.
    void MakeRules(bool longLevel = false) {
        messages.clear();
        mktest::ExecSql(QStringLiteral("delete from rule_c"));
        mktest::ExecSql(QStringLiteral("delete from glist"));
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), QStringLiteral("cj"));
        for (const char* n : {"A", "B"}) {
            ids[QLatin1String(n)] = mktest::AddRuleRow(
                db, mktest::EditorRuleColumns(
                        n, g,
                        {{"pagesname", QStringLiteral("内容页\r\n第二页")},
                         {"pagesitem", QStringLiteral("<@内容页@>\r\n标题\r\n日期\r\n<@/内容页@>\r\n<@第二页@>\r\n正文\r\n<@/第二页@>")},
                         {"pagesrule", QStringLiteral("<@内容页@><a href=\"<%fileid%>\">next</a><@/内容页@>\r\n"
                                                       "<@第二页@><a href=\"<%fileid%>\">more</a><@/第二页@>")},
                         {"userparaname", QStringLiteral("标题\r\n正文\r\n日期\r\n作者\r\n")},
                         {"userparaflag", QStringLiteral("<@日期@>0,0,0,组二,0, ,0,-1,0,0<@/日期@>")},
                         {"zhengliname", QStringLiteral("组一\r\n组二\r\n组三")},
                         {"zhengliitem", kTidy}}));
        }
        if (longLevel)
            mktest::ExecSql(QStringLiteral("update rule_c set pagesname='内容页\r\n第二页\r\n%1'").arg(kLongLevel));
        for (const char* n : {"A", "B"}) before[QLatin1String(n)] = Row(n);
        Settings.reccj = int(ids[QStringLiteral("B")]);
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        QApplication::processEvents();
    }

    QString Stored(const char* rule, const char* column) const {
        return mktest::ScalarSql(
            QStringLiteral("select %1 from rule_c where id=%2").arg(QLatin1String(column)).arg(ids[QLatin1String(rule)]));
    }
    // The columns the three tabs write.
    QString Row(const char* rule) const {
        QString out;
        for (const char* c : {"pagesname", "pagesitem", "pagesrule", "pagesurl", "userparaname", "userpararule",
                              "userparaflag", "zhengliname", "zhengliitem"})
            out += Stored(rule, c) + u'|';
        return out;
    }

    // Runs the editor with `drive`; afterwards, with the editor still open, 应用 (when it
    // has something to write) and 取消.
    void Run(const Step& drive) {
        mktest::RunEditor(
            nullptr,
            [&](TFrm_pz_cj* ed) {
                ASSERT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                drive(ed);
                if (!ed->isVisible()) return;
                if (ed->ApplyButton()->isEnabled()) Click(ed->ApplyButton());
                Click(ed->CancelButton());
            },
            true);
    }

    mktest::TestDb db;
    QHash<QString, qint64> ids;
    QHash<QString, QString> before;
    QStringList messages;
};

template <class T = QWidget>
T* Ctl(TFrm_pz_cj* ed, const char* name) {
    auto* w = qobject_cast<T*>(ed->Control(QLatin1String(name)));
    EXPECT_TRUE(w) << name;
    return w;
}

QTableWidget* Grid(TFrm_pz_cj* ed) { return Ctl<QTableWidget>(ed, "zlitems"); }

void ClickCell(QTableWidget* grid, int row, int col) {
    ASSERT_TRUE(row < grid->rowCount());
    Click(grid->viewport(), grid->visualRect(grid->model()->index(row, col)).center());
}

QTreeWidgetItem* RuleNode(TFrm_pz_cj* ed, const QString& name) {
    const QList<QTreeWidgetItem*> found = ed->Tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.value(0);
}

void ClickRule(TFrm_pz_cj* ed, const QString& name, Qt::MouseButton button = Qt::LeftButton) {
    QTreeWidgetItem* node = RuleNode(ed, name);
    ASSERT_TRUE(node);
    ed->Tree()->scrollToItem(node);
    Click(ed->Tree()->viewport(), ed->Tree()->visualItemRect(node).center(), button);
}

// A right click on another rule: whatever menu it opens is closed again unused.
void RightClickRule(TFrm_pz_cj* ed, const QString& name) {
    ClickRule(ed, name, Qt::RightButton);
    mktest::HandlePendingEvents();
    if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
        WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000);
    }
}

// Clicks into a field, puts the caret at its end and types.
void TypeAtEnd(QWidget* field, const char* text) {
    Click(field);
    ASSERT_TRUE(WaitForFocus(field));
    Key(field, Qt::Key_End, Qt::ControlModifier);
    TypeInto(field, text);
}

// Imports the tidy group x=y through the import window opened by 导入.
void ImportGroup(TFrm_pz_cj* ed) {
    bool opened = false;
    auto watch = InNextModal([&](QWidget* dlg) {
        opened = true;
        auto* io = qobject_cast<Tfrm_IO*>(dlg);
        ASSERT_TRUE(io);
        io->Mcontent->setPlainText(QStringLiteral("x<%=%>y"));  // pasted
        Click(io->btn_IOdo);
    });
    Click(ed->Control(QStringLiteral("btn_zlin")));
    ASSERT_TRUE(WaitFor([&] { return opened && QApplication::activeModalWidget() == ed; }, 10000));
    ed->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(ed));
}

// 导入 of a group that refuses before its window opens.
void ImportRefused(TFrm_pz_cj* ed) {
    bool opened = false;
    auto watch = InNextModal([&](QWidget* dlg) {
        opened = true;
        Key(dlg, Qt::Key_Escape);
    });
    Click(ed->Control(QStringLiteral("btn_zlin")));
    mktest::HandlePendingEvents();
    EXPECT_FALSE(opened) << "the import window opened";
    WaitFor([&] { return QApplication::activeModalWidget() == ed; }, 5000);
}

// The item 日期 (tidy group 组二) on 数据项, then its "..." to the tidy group.
void JumpToItemsGroup(TFrm_pz_cj* ed) {
    ClickTab(ed->Pages(), QStringLiteral("数据项"));
    ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("日期"));
    Click(ed->Control(QStringLiteral("btn_tozl")));
    EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabTidy));
}

// The tidy list takes the focus by a click below its lines (no group chosen), then Down.
void DownInTheGroupList(TFrm_pz_cj* ed) {
    auto* groups = Ctl<QListWidget>(ed, "Lzlnames");
    const QRect last = groups->visualItemRect(groups->item(groups->count() - 1));
    Click(groups->viewport(), QPoint(last.center().x(), last.bottom() + 20));
    ASSERT_TRUE(WaitForFocus(groups));
    Key(groups, Qt::Key_Down);
}

const std::pair<const char*, Step> kLeaveRule[] = {
    {"a click on another rule", [](TFrm_pz_cj* ed) { ClickRule(ed, QStringLiteral("A")); }},
    {"Alt+I", [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_I, Qt::AltModifier); }},
    {"应用", [](TFrm_pz_cj* ed) { Click(ed->ApplyButton()); }},
    {"确定", [](TFrm_pz_cj* ed) { Click(ed->OkButton()); }},
};

// ---------------------------------------------------------------- the level shown

// 内容页 renamed to 内容页X, the focus then on the level's item list (which saves nothing).
void RenameLevel(TFrm_pz_cj* ed) {
    ClickTab(ed->Pages(), QStringLiteral("采集页"));
    ASSERT_EQ(Ctl<QListWidget>(ed, "Lpages")->currentRow(), 0);
    TypeAtEnd(ed->Control(QStringLiteral("pagesname")), "X");
    ClickListItem(Ctl<QListWidget>(ed, "Lpageitems"), QStringLiteral("标题"));
}

// The level's name cleared, the focus then on the level's item list.
void ClearLevelName(TFrm_pz_cj* ed) {
    ClickTab(ed->Pages(), QStringLiteral("采集页"));
    ASSERT_EQ(Ctl<QListWidget>(ed, "Lpages")->currentRow(), 0);
    QWidget* name = ed->Control(QStringLiteral("pagesname"));
    Click(name);
    ASSERT_TRUE(WaitForFocus(name));
    Key(name, Qt::Key_A, Qt::ControlModifier);
    Key(name, Qt::Key_Backspace);
    ClickListItem(Ctl<QListWidget>(ed, "Lpageitems"), QStringLiteral("标题"));
}

const std::pair<const char*, Step> kLevelCommands[] = {
    {"+", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_pagesadd"))); }},
    {"a click on another level", [](TFrm_pz_cj* ed) { ClickListItem(Ctl<QListWidget>(ed, "Lpages"), QStringLiteral("第二页")); }},
    {"the tab 数据项 and back",
     [](TFrm_pz_cj* ed) {
         ClickTab(ed->Pages(), QStringLiteral("数据项"));
         ClickTab(ed->Pages(), QStringLiteral("采集页"));
     }},
};

// A level changed and not saved goes to its rule with whatever command reads the levels
// again or moves the rule shown; Enter is the level's 保存, Esc drops the change.
TEST_F(EditorKeysCjHeld, TheLevelShownGoesWithEveryCommand) {
    std::vector<std::pair<const char*, Step>> roads(std::begin(kLevelCommands), std::end(kLevelCommands));
    roads.insert(roads.end(), std::begin(kLeaveRule), std::end(kLeaveRule));
    roads.emplace_back("Enter", [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_Return); });
    roads.emplace_back("Esc", [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_Escape); });
    for (const auto& [road, command] : roads) {
        SCOPED_TRACE(road);
        MakeRules();
        const bool dropped = std::string(road) == "Esc";
        Run([&](TFrm_pz_cj* ed) {
            RenameLevel(ed);
            command(ed);
            mktest::HandlePendingEvents();
        });
        if (dropped) {
            EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
        } else {
            EXPECT_TRUE(Stored("B", "pagesname").startsWith(QStringLiteral("内容页X\r\n第二页"))) << Stored("B", "pagesname").toStdString();
            EXPECT_TRUE(Stored("B", "pagesitem").contains(QStringLiteral("<@内容页X@>标题\r\n日期<@/内容页X@>")))
                << Stored("B", "pagesitem").toStdString();
        }
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
        // A new rule is told of its empty link attribute by 应用.
        for (const QString& m : messages) EXPECT_EQ(m, QStringLiteral("HTMl网址标记属性名需要至少一个"));
    }
}

// A level whose save refuses (its name cleared) stops every command with one message: the
// level stays shown as typed, its name focused, the rule shown kept, nothing stored.
TEST_F(EditorKeysCjHeld, ARefusedLevelStopsEveryCommand) {
    std::vector<std::pair<const char*, Step>> roads(std::begin(kLevelCommands), std::end(kLevelCommands));
    roads.insert(roads.end(), std::begin(kLeaveRule), std::end(kLeaveRule));
    roads.emplace_back("a right click on another rule", [](TFrm_pz_cj* ed) { RightClickRule(ed, QStringLiteral("A")); });
    for (const auto& [road, command] : roads) {
        SCOPED_TRACE(road);
        MakeRules();
        const int rules = mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt();
        mktest::RunEditor(
            nullptr,
            [&](TFrm_pz_cj* ed) {
                ClearLevelName(ed);
                command(ed);
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages.join(u'|'), QStringLiteral("页面名称不能为空"));
                ASSERT_TRUE(ed->isVisible());
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("B"));
                EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabPages));
                auto* levels = Ctl<QListWidget>(ed, "Lpages");
                EXPECT_EQ(levels->count(), 2);
                EXPECT_EQ(levels->currentRow(), 0);
                EXPECT_EQ(Ctl<QLineEdit>(ed, "pagesname")->text(), QString());
                EXPECT_EQ(QApplication::focusWidget(), ed->Control(QStringLiteral("pagesname")));
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt(), rules);
        EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
    }
}

// "−" on the level shown (the last one) deletes it with its change, also a change its save
// refuses: no message, the level gone from the rule, the other level kept.
TEST_F(EditorKeysCjHeld, DeletingTheLevelShownTakesItsRefusedChangeAlong) {
    const std::pair<const char*, QString> cases[] = {{"its name cleared", QString()},
                                                     {"the other level's name typed", QStringLiteral("内容页")}};
    for (const auto& [title, typed] : cases) {
        SCOPED_TRACE(title);
        MakeRules();
        Run([&](TFrm_pz_cj* ed) {
            ClickTab(ed->Pages(), QStringLiteral("采集页"));
            auto* levels = Ctl<QListWidget>(ed, "Lpages");
            ClickListItem(levels, QStringLiteral("第二页"));
            QWidget* name = ed->Control(QStringLiteral("pagesname"));
            Click(name);
            ASSERT_TRUE(WaitForFocus(name));
            Key(name, Qt::Key_A, Qt::ControlModifier);
            Key(name, Qt::Key_Backspace);
            mktest::TypeKeys(name, typed);
            // The level's own item list: moving there saves nothing yet.
            ClickListItem(Ctl<QListWidget>(ed, "Lpageitems"), QStringLiteral("正文"));
            ASSERT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            Click(ed->Control(QStringLiteral("btn_pagesdel")));
            mktest::HandlePendingEvents();
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            ASSERT_EQ(levels->count(), 1);
            EXPECT_EQ(levels->item(0)->text(), QStringLiteral("内容页"));
        });
        for (const char* column : {"pagesname", "pagesitem", "pagesrule"}) {
            EXPECT_FALSE(Stored("B", column).contains(QStringLiteral("第二页"))) << column << ": " << Stored("B", column).toStdString();
            EXPECT_TRUE(Stored("B", column).contains(QStringLiteral("内容页"))) << column << ": " << Stored("B", column).toStdString();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
    }
}

// A data item saved on no level leads to 采集页; a level there holding a change its save
// refuses (its name cleared) is told once and stays shown as typed, held for the next
// command; nothing is stored.
TEST_F(EditorKeysCjHeld, AnItemsWayToARefusedLevelKeepsTheLevelsChange) {
    const std::pair<const char*, Step> roads[] = {
        {"保存", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_parasave"))); }},
        {"a click on another item",
         [](TFrm_pz_cj* ed) { ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("标题")); }},
    };
    for (const auto& [road, command] : roads) {
        SCOPED_TRACE(road);
        MakeRules();
        mktest::RunEditor(
            nullptr,
            [&](TFrm_pz_cj* ed) {
                ClearLevelName(ed);
                ClickTab(ed->Pages(), QStringLiteral("数据项"));
                ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("作者"));
                TypeAtEnd(ed->Control(QStringLiteral("itemrule")), "<%content%>");
                ASSERT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
                command(ed);
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages, (QStringList{QStringLiteral("“作者”尚未关联采集页，请前往设置"),
                                                 QStringLiteral("页面名称不能为空")}));
                ASSERT_TRUE(ed->isVisible());
                EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabPages));
                auto* levels = Ctl<QListWidget>(ed, "Lpages");
                EXPECT_EQ(levels->count(), 2);
                EXPECT_EQ(levels->currentRow(), 0);
                EXPECT_EQ(Ctl<QLineEdit>(ed, "pagesname")->text(), QString()) << "the level's typed name is lost";
                // Still held: the next command is refused with it.
                messages.clear();
                Key(ed, Qt::Key_I, Qt::AltModifier);
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages, QStringList{QStringLiteral("页面名称不能为空")});
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
    }
}

// ---------------------------------------------------------------- the tidy group shown

struct TidyEdit {
    const char* name;
    Step edit;
    const char* stored;  // the block of B's zhengliitem afterwards
};

const TidyEdit kTidyEdits[] = {
    {"its name typed",
     [](TFrm_pz_cj* ed) { TypeAtEnd(ed->Control(QStringLiteral("zlname")), "X"); },
     "<@组一X@><%~%>a<%=%>b<%~%>c<%=%>d<%~%><@/组一X@>"},
    {"a pair deleted",
     [](TFrm_pz_cj* ed) {
         ClickCell(Grid(ed), 0, 0);
         Click(ed->Control(QStringLiteral("btn_zlitemdel")));
         ASSERT_EQ(Grid(ed)->rowCount(), 1);
     },
     "<@组一@><%~%>c<%=%>d<%~%><@/组一@>"},
    {"two pairs swapped",
     [](TFrm_pz_cj* ed) {
         ClickCell(Grid(ed), 0, 0);
         Click(ed->Control(QStringLiteral("btn_zlitemdown")));
     },
     "<@组一@><%~%>c<%=%>d<%~%>a<%=%>b<%~%><@/组一@>"},
};

void ShowGroupOne(TFrm_pz_cj* ed) {
    ClickTab(ed->Pages(), QStringLiteral("数据整理"));
    ClickListItem(Ctl<QListWidget>(ed, "Lzlnames"), QStringLiteral("组一"));
    ASSERT_EQ(Grid(ed)->rowCount(), 2);
}

const std::pair<const char*, Step> kTidyCommands[] = {
    {"增加", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_zladd"))); }},
    {"复制", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_zlcopy"))); }},
    {"导入", ImportGroup},
    {"the data item's tidy group", JumpToItemsGroup},
    {"a click on another group", [](TFrm_pz_cj* ed) { ClickListItem(Ctl<QListWidget>(ed, "Lzlnames"), QStringLiteral("组二")); }},
    {"Down in the group list", DownInTheGroupList},
    {"a click on another rule", [](TFrm_pz_cj* ed) { ClickRule(ed, QStringLiteral("A")); }},
    {"应用", [](TFrm_pz_cj* ed) { Click(ed->ApplyButton()); }},
};

// Whatever changed in the group shown (its name, a pair deleted, pairs moved) is stored in
// it before a command shows another group or reads the groups again.
TEST_F(EditorKeysCjHeld, TheTidyGroupShownGoesWithEveryCommand) {
    for (const TidyEdit& e : kTidyEdits) {
        for (const auto& [road, command] : kTidyCommands) {
            SCOPED_TRACE(std::string(e.name) + " / " + road);
            MakeRules();
            Run([&](TFrm_pz_cj* ed) {
                ShowGroupOne(ed);
                e.edit(ed);
                command(ed);
                mktest::HandlePendingEvents();
            });
            const QString items = Stored("B", "zhengliitem");
            EXPECT_TRUE(items.contains(QString::fromUtf8(e.stored))) << items.toStdString();
            EXPECT_TRUE(items.contains(QStringLiteral("<@组二@><%~%>e<%=%>f<%~%><@/组二@>"))) << items.toStdString();
            EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            }
    }
}

// The text editor of a cell opened by a double click: `text` typed at its end, then OK.
void EditCell(TFrm_pz_cj* ed, int row, int col, const char* text) {
    QTableWidget* grid = Grid(ed);
    bool opened = false;
    auto watch = InNextModal([&](QWidget* dlg) {
        opened = true;
        auto* editor = qobject_cast<TagEditorBase*>(dlg);
        ASSERT_TRUE(editor);
        TypeAtEnd(editor->content, text);
        Click(mktest::ButtonCaptioned(dlg, QStringLiteral("确定")));
    });
    const QPoint at = grid->visualRect(grid->model()->index(row, col)).center();
    QTest::mouseDClick(mktest::WindowOf(grid), Qt::LeftButton, {}, grid->viewport()->mapTo(ed, at));
    ASSERT_TRUE(WaitFor([&] { return opened && QApplication::activeModalWidget() == ed; }, 10000));
    ed->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(ed));
}

// A group whose save refuses (a new row left without its find text) stops every command
// with one message: the group stays shown, the list on it, the empty row selected; the
// rule shown is kept and nothing is stored. A cell edited beside the empty row is told
// as it is made, and again by the command it stops.
TEST_F(EditorKeysCjHeld, ARefusedTidyGroupStopsEveryCommand) {
    const QString refused = QStringLiteral("规则不能为空，请修改第3条替换规则");
    const Step emptyRowMoved = [](TFrm_pz_cj* ed) {
        Click(ed->Control(QStringLiteral("btn_zlitemadd")));
        ClickCell(Grid(ed), 0, 0);
        Click(ed->Control(QStringLiteral("btn_zlitemdown")));
    };
    const Step cellEdited = [](TFrm_pz_cj* ed) {
        Click(ed->Control(QStringLiteral("btn_zlitemadd")));
        EditCell(ed, 0, 1, "z");
        ASSERT_EQ(Grid(ed)->item(0, 1)->text(), QStringLiteral("bz"));
    };
    struct Case {
        const char* edit;
        Step make;
        const char* road;
        Step command;
        int told;  // times the refusal is told
    };
    std::vector<Case> cases;
    std::vector<std::pair<const char*, Step>> roads(std::begin(kTidyCommands), std::end(kTidyCommands));
    roads.insert(roads.end(), std::begin(kLeaveRule) + 1, std::end(kLeaveRule));  // the click on A is among them
    roads.emplace_back("a right click on another rule", [](TFrm_pz_cj* ed) { RightClickRule(ed, QStringLiteral("A")); });
    for (const auto& [road, command] : roads)
        cases.push_back({"an empty row moved", emptyRowMoved, road, std::string(road) == "导入" ? Step(ImportRefused) : command, 1});
    cases.push_back({"a cell edited", cellEdited, "a click on another rule",
                     [](TFrm_pz_cj* ed) { ClickRule(ed, QStringLiteral("A")); }, 2});
    cases.push_back({"a cell edited", cellEdited, "应用", [](TFrm_pz_cj* ed) { Click(ed->ApplyButton()); }, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " / " + c.road);
        MakeRules();
        const int rules = mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt();
        mktest::RunEditor(
            nullptr,
            [&](TFrm_pz_cj* ed) {
                ShowGroupOne(ed);
                c.make(ed);
                c.command(ed);
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages, QStringList(c.told, refused));
                ASSERT_TRUE(ed->isVisible());
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("B"));
                EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabTidy));
                auto* groups = Ctl<QListWidget>(ed, "Lzlnames");
                EXPECT_EQ(groups->count(), 3);
                ASSERT_TRUE(groups->currentItem());
                EXPECT_EQ(groups->currentItem()->text(), QStringLiteral("组一")) << "the list left the group shown";
                EXPECT_EQ(Ctl<QLineEdit>(ed, "zlname")->text(), QStringLiteral("组一"));
                EXPECT_EQ(Grid(ed)->rowCount(), 3);
                EXPECT_EQ(Grid(ed)->currentRow(), 2);
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt(), rules);
        EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
    }
}

// 删除 of the group shown takes its change along, refused or not; 删除 of a group chosen
// while another is shown (the mouse released off the list) stores the one shown first.
TEST_F(EditorKeysCjHeld, DeletingAGroupDropsOnlyItsOwnChange) {
    struct Case {
        const char* name;
        Step make;
        Step choose;
        const char* names;  // B's zhengliname afterwards
        const char* kept;   // a block B's zhengliitem holds afterwards
    };
    const Case cases[] = {
        {"the group shown, its save refused",
         [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_zlitemadd"))); TypeAtEnd(ed->Control(QStringLiteral("zlname")), "X"); },
         {}, "组二\r\n组三", "<@组二@><%~%>e<%=%>f<%~%><@/组二@>"},
        {"the group shown, a pair deleted",
         [](TFrm_pz_cj* ed) {
             ClickCell(Grid(ed), 0, 0);
             Click(ed->Control(QStringLiteral("btn_zlitemdel")));
         },
         {}, "组二\r\n组三", "<@组二@><%~%>e<%=%>f<%~%><@/组二@>"},
        {"another group chosen, pairs swapped in the one shown",
         [](TFrm_pz_cj* ed) {
             ClickCell(Grid(ed), 0, 0);
             Click(ed->Control(QStringLiteral("btn_zlitemdown")));
         },
         [](TFrm_pz_cj* ed) {
             // Pressed on 组二, released over the grid: 组二 is chosen, 组一 still shown.
             auto* groups = Ctl<QListWidget>(ed, "Lzlnames");
             QWidget* window = ed;
             const QPoint on = groups->viewport()->mapTo(window, groups->visualItemRect(groups->item(1)).center());
             const QPoint off = Grid(ed)->viewport()->mapTo(window, QPoint(5, 5));
             QTest::mousePress(mktest::WindowOf(groups), Qt::LeftButton, {}, on);
             QTest::mouseMove(mktest::WindowOf(groups), off);
             QTest::mouseRelease(mktest::WindowOf(groups), Qt::LeftButton, {}, off);
             QApplication::processEvents();
             ASSERT_EQ(groups->currentRow(), 1);
             ASSERT_EQ(Ctl<QLineEdit>(ed, "zlname")->text(), QStringLiteral("组一"));
         },
         "组一\r\n组三", "<@组一@><%~%>c<%=%>d<%~%>a<%=%>b<%~%><@/组一@>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRules();
        Run([&](TFrm_pz_cj* ed) {
            ShowGroupOne(ed);
            c.make(ed);
            if (c.choose) c.choose(ed);
            Click(ed->Control(QStringLiteral("btn_zldel")));
            mktest::HandlePendingEvents();
            EXPECT_EQ(Ctl<QListWidget>(ed, "Lzlnames")->count(), 2);
        });
        EXPECT_EQ(Stored("B", "zhengliname"), QString::fromUtf8(c.names));
        EXPECT_TRUE(Stored("B", "zhengliitem").contains(QString::fromUtf8(c.kept))) << Stored("B", "zhengliitem").toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
    }
}

// A name typed while no level or group is shown belongs to none: the one shown next holds
// no change, so one that cannot be saved as it is lets the rule go.
TEST_F(EditorKeysCjHeld, ALevelOrGroupShownAgainHoldsNoChange) {
    const std::pair<const char*, Step> cases[] = {
        {"a level",
         [](TFrm_pz_cj* ed) {
             ClickTab(ed->Pages(), QStringLiteral("采集页"));
             ClickRule(ed, QStringLiteral("A"));  // the levels read again, none shown
             ASSERT_EQ(Ctl<QListWidget>(ed, "Lpages")->currentRow(), -1);
             TypeAtEnd(ed->Control(QStringLiteral("pagesname")), "Z");
             ClickListItem(Ctl<QListWidget>(ed, "Lpages"), kLongLevel);
             ClickRule(ed, QStringLiteral("B"));
         }},
        {"a tidy group",
         [](TFrm_pz_cj* ed) {
             ClickTab(ed->Pages(), QStringLiteral("数据整理"));
             ASSERT_EQ(Ctl<QLineEdit>(ed, "zlname")->text(), QString());
             TypeAtEnd(ed->Control(QStringLiteral("zlname")), "X");
             ClickListItem(Ctl<QListWidget>(ed, "Lzlnames"), QStringLiteral("组三"));
             ClickRule(ed, QStringLiteral("A"));
         }},
    };
    for (const auto& [name, drive] : cases) {
        SCOPED_TRACE(name);
        MakeRules(true);
        QString shown;
        Run([&](TFrm_pz_cj* ed) {
            drive(ed);
            mktest::HandlePendingEvents();
            shown = ed->NameLabel()->text();
        });
        EXPECT_EQ(shown, std::string(name) == "a level" ? QStringLiteral("B") : QStringLiteral("A"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
        EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
    }
}

// An item moved onto a level its save refuses (a stored name too long) is told, and held:
// the next command that leaves the rule is refused with the same message.
TEST_F(EditorKeysCjHeld, AnItemMovedOntoALevelThatCannotBeSavedIsHeld) {
    MakeRules(true);
    mktest::RunEditor(
        nullptr,
        [&](TFrm_pz_cj* ed) {
            ClickTab(ed->Pages(), QStringLiteral("采集页"));
            ClickListItem(Ctl<QListWidget>(ed, "Lpages"), kLongLevel);
            ClickListItem(Ctl<QListWidget>(ed, "Litems"), QStringLiteral("作者"));
            Click(ed->Control(QStringLiteral("btn_pages2L")));
            mktest::HandlePendingEvents();
            ClickRule(ed, QStringLiteral("A"));
            mktest::HandlePendingEvents();
            EXPECT_EQ(messages, QStringList(2, QStringLiteral("页面名称不能超过20字节")));
            EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
            Click(ed->CancelButton());
        },
        true);
    EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
}

// ---------------------------------------------------------------- the data item's name

// 日期 renamed 日期QQ in its name field, no 保存: the name goes with the item by every road
// that leaves it, the close box included (Esc drops it with the window). With a pattern,
// 日期QQ is on no level: the note says so once and the road goes on all the same (Alt+I
// adds its rule, 确定 and the close box close). A name its save refuses stops the road
// with one message, the window open, the name kept and focused.
TEST_F(EditorKeysCjHeld, ADataItemsNameGoesWithEveryRoad) {
    struct Road {
        const char* name;
        Step command;
        bool adds = false;    // a rule added
        bool closes = false;  // the window closed
    };
    std::vector<Road> roads;
    for (const auto& [road, command] : kLeaveRule)
        roads.push_back({road, command, std::string(road) == "Alt+I", std::string(road) == "确定"});
    roads.push_back({"a right click on another rule", [](TFrm_pz_cj* ed) { RightClickRule(ed, QStringLiteral("A")); }});
    roads.push_back({"a right click on another rule, then 确定",
                     [](TFrm_pz_cj* ed) {
                         RightClickRule(ed, QStringLiteral("A"));
                         if (ed->isVisible() && ed->NameLabel()->text() == u"A") Click(ed->OkButton());
                     },
                     false, true});
    roads.push_back({"a click on another item",
                     [](TFrm_pz_cj* ed) { ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("标题")); }});
    roads.push_back({"+", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("btn_paraadd"))); }});
    roads.push_back({"Tab", [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_Tab); }});
    roads.push_back({"Enter", [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_Return); }});
    roads.push_back({"the close box",
                     [](TFrm_pz_cj* ed) {
                         QCloseEvent close;  // what the window system sends for a click on the close box
                         QApplication::sendEvent(ed->windowHandle(), &close);
                     },
                     false, true});
    roads.push_back({"Esc", [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_Escape); }, false, true});
    enum class Name { Renamed, OnNoLevel, Taken };
    const std::pair<Name, const char*> names[] = {
        {Name::Renamed, "日期QQ"}, {Name::OnNoLevel, "日期QQ with a pattern"}, {Name::Taken, "a name taken"}};
    const QString note = QStringLiteral("“日期QQ”尚未关联采集页，请前往设置");
    const QString newRule = QStringLiteral("HTMl网址标记属性名需要至少一个");  // told by 应用 on a new rule
    for (const auto& [variant, title] : names) {
        const bool refused = variant == Name::Taken;
        for (const Road& r : roads) {
            const bool esc = std::string(r.name) == "Esc";
            if (refused && esc) continue;
            SCOPED_TRACE(std::string(title) + " / " + r.name);
            MakeRules();
            if (variant == Name::OnNoLevel) {
                mktest::ExecSql(QStringLiteral("update rule_c set userpararule='<@日期@><em><%content%></em><@/日期@>'"));
                for (const char* n : {"A", "B"}) before[QLatin1String(n)] = Row(n);
            }
            const int rules = mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt();
            bool closed = false;
            Run([&](TFrm_pz_cj* ed) {
                ClickTab(ed->Pages(), QStringLiteral("数据项"));
                ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("日期"));
                auto* name = Ctl<QLineEdit>(ed, "itemname");
                if (refused) {
                    Click(name);
                    ASSERT_TRUE(WaitForFocus(name));
                    Key(name, Qt::Key_A, Qt::ControlModifier);
                    mktest::TypeKeys(name, QStringLiteral("标题"));
                } else {
                    TypeAtEnd(name, "QQ");
                }
                r.command(ed);
                mktest::HandlePendingEvents();
                closed = !ed->isVisible();
                if (!refused) {
                    EXPECT_EQ(closed, r.closes);
                    if (r.adds) {
                        EXPECT_NE(ed->NameLabel()->text(), QStringLiteral("B")) << "no rule added";
                    }
                    return;
                }
                ASSERT_TRUE(ed->isVisible()) << "closed on a refused name";
                EXPECT_EQ(messages.join(u'|'), QStringLiteral("采集项名称重复，请修改"));
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                EXPECT_EQ(name->text(), QStringLiteral("标题"));
                EXPECT_EQ(QApplication::focusWidget(), name);
                Click(ed->CancelButton());
            });
            const int rulesAfter = mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt();
            if (refused || esc) {
                EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
                EXPECT_EQ(rulesAfter, rules);
            } else {
                EXPECT_EQ(Stored("B", "userparaname"), QStringLiteral("标题\r\n正文\r\n日期QQ\r\n作者\r\n"));
                EXPECT_TRUE(Stored("B", "userparaflag").contains(QStringLiteral("<@日期QQ@>0,0,0,组二,0, ,0,-1,0,0<@/日期QQ@>")))
                    << Stored("B", "userparaflag").toStdString();
                EXPECT_EQ(rulesAfter, rules + (r.adds ? 1 : 0));
                EXPECT_EQ(messages.count(note), variant == Name::OnNoLevel ? 1 : 0) << messages.join(u'|').toStdString();
                for (const QString& m : messages) EXPECT_TRUE(m == note || m == newRule) << m.toStdString();
            }
            EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
        }
    }
}

// A right click on another rule leaves a data item's renamed field as a left click does:
// the note that the item is on no level comes first (in a real box), then the menu opens
// on the rule clicked; with the menu dismissed, 确定 closes and the name is stored.
TEST_F(EditorKeysCjHeld, ARightClickLeavesADataItemAsALeftClickDoes) {
    mktest::ExecSql(QStringLiteral("update rule_c set userpararule='<@日期@><em><%content%></em><@/日期@>'"));
    for (const char* n : {"A", "B"}) before[QLatin1String(n)] = Row(n);
    Prompts() = ConfigPrompts();
    bool closed = false;
    mktest::RunEditor(
        nullptr,
        [&](TFrm_pz_cj* ed) {
            ClickTab(ed->Pages(), QStringLiteral("数据项"));
            ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("日期"));
            TypeAtEnd(ed->Control(QStringLiteral("itemname")), "QQ");
            mktest::BoxCounter boxes;
            QStringList toldWhenTheMenuOpened;
            ClickRule(ed, QStringLiteral("A"), Qt::RightButton);
            ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 5000)) << "no menu";
            toldWhenTheMenuOpened = boxes.texts;
            EXPECT_EQ(toldWhenTheMenuOpened.join(u'|'), QStringLiteral("“日期QQ”尚未关联采集页，请前往设置"));
            EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("A"));
            QApplication::activePopupWidget()->close();
            WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000);
            mktest::HandlePendingEvents();
            ed->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
            Click(ed->OkButton());
            closed = WaitFor([ed] { return !ed->isVisible(); }, 5000);
            EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
        },
        true);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Stored("B", "userparaname"), QStringLiteral("标题\r\n正文\r\n日期QQ\r\n作者\r\n"));
    EXPECT_EQ(Row("A").toStdString(), before["A"].toStdString());
}

// A data item's name that its save refuses (a name taken) is dropped by 取消 with the rest:
// the first click closes without a word. The field's own edit menu (a right click on it)
// leaves nothing: no message, the name kept as typed until the field is left.
TEST_F(EditorKeysCjHeld, ARefusedItemNameWithCancelAndTheFieldsMenu) {
    const auto typeTakenName = [](TFrm_pz_cj* ed) {
        ClickTab(ed->Pages(), QStringLiteral("数据项"));
        ClickListItem(Ctl<QListWidget>(ed, "userparalist"), QStringLiteral("日期"));
        auto* name = Ctl<QLineEdit>(ed, "itemname");
        Click(name);
        ASSERT_TRUE(WaitForFocus(name));
        Key(name, Qt::Key_A, Qt::ControlModifier);
        mktest::TypeKeys(name, QStringLiteral("标题"));
    };
    {
        SCOPED_TRACE("取消");
        MakeRules();
        bool closed = false;
        mktest::RunEditor(
            nullptr,
            [&](TFrm_pz_cj* ed) {
                ASSERT_NO_FATAL_FAILURE(typeTakenName(ed));
                Click(ed->CancelButton());
                mktest::HandlePendingEvents();
                closed = !ed->isVisible();
                EXPECT_TRUE(closed) << "the first 取消 did not close the window";
            },
            true);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
    }
    {
        SCOPED_TRACE("the field's edit menu");
        MakeRules();
        mktest::RunEditor(
            nullptr,
            [&](TFrm_pz_cj* ed) {
                ASSERT_NO_FATAL_FAILURE(typeTakenName(ed));
                auto* name = Ctl<QLineEdit>(ed, "itemname");
                QTest::mouseClick(mktest::WindowOf(name), Qt::RightButton, {}, name->mapTo(ed, name->rect().center()));
                EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) << "no edit menu";
                if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
                mktest::HandlePendingEvents();
                EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
                EXPECT_EQ(name->text(), QStringLiteral("标题"));
                ClickRule(ed, QStringLiteral("A"));
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages.join(u'|'), QStringLiteral("采集项名称重复，请修改"));
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Row("B").toStdString(), before["B"].toStdString());
    }
}

}  // namespace
