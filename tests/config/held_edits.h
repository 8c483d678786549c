#pragma once
// The held-edit tests' fixture: rules A, B, C in a group of each kind (B shown at the
// opening), the edit each editor holds for the rule shown, and the tree's roads (a click
// on a node, its popup menu, the button below the tree).
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "config/rule_io.h"
#include "config/ui_helpers.h"
#include "fixtures/other_writer.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"
#include "storage/rule_library.h"

#include <QApplication>
#include <QListWidget>
#include <QTableWidget>
#include <QMenu>
#include <QTabBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace mktest::held {

using namespace mk;
using mktest::Click;
using mktest::InNextModal;
using mktest::Key;
using mktest::RunModalAs;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WaitForFocus;
using mktest::WindowOf;

// Where each held-write window test starts: the settings file beside its database, no
// current plan. LeaveHeldWindowTest puts the prompts and the settings file back and lets
// closed windows go.
inline void EnterHeldWindowTest(const QString& iniPath) {
    DataConfig.IniPath = iniPath;
    CurPlanId.clear();
}
inline void LeaveHeldWindowTest() {
    Prompts() = ConfigPrompts();
    DataConfig.IniPath.clear();
    QApplication::processEvents();
}

inline QString TableOf(const QString& kind) {
    if (kind == u"cj") return QStringLiteral("rule_c");
    if (kind == u"key") return QStringLiteral("rule_key");
    if (kind == u"post") return QStringLiteral("rule_post");
    return QStringLiteral("plan");
}

// The columns of a plain rule of this kind named name in group g: what its editor needs
// to show it without a complaint.
inline QVariantMap PlainRuleColumns(const QString& kind, const char* name, qint64 g) {
    if (kind == u"cj") return mktest::EditorRuleColumns(name, g);
    QVariantMap cols{{"name", QString::fromLatin1(name)}, {"g_id", g}};
    if (kind == u"key") cols.insert("key_title", QStringLiteral("k"));
    if (kind == u"post") {
        cols.insert("ptitle", QStringLiteral("subject"));
        cols.insert("paralist", QStringLiteral("subject\r\n"));
    }
    if (kind == u"plan") cols.insert("plandelay", 30);
    return cols;
}

inline void OpenEditor(const QString& kind) {
    if (kind == u"cj") return ShowCjEditor(nullptr);
    if (kind == u"key") return ShowKeyEditor(nullptr);
    if (kind == u"post") return ShowPostEditor(nullptr);
    return ShowPlanEditor(nullptr);
}

inline QTreeWidgetItem* NodeNamed(RuleEditor* ed, const QString& name) {
    QTreeWidget* tree = ed->Tree();
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* gn = tree->topLevelItem(g);
        if (gn->text(0) == name) return gn;
        for (int i = 0; i < gn->childCount(); ++i)
            if (gn->child(i)->text(0) == name) return gn->child(i);
    }
    ADD_FAILURE() << "no node " << name.toStdString();
    return nullptr;
}

inline QPoint NodeAt(RuleEditor* ed, QTreeWidgetItem* node) {
    ed->Tree()->scrollToItem(node);
    return ed->Tree()->visualItemRect(node).center();
}

inline void ClickNode(RuleEditor* ed, const QString& name) {
    QTreeWidgetItem* node = NodeNamed(ed, name);
    ASSERT_TRUE(node);
    Click(ed->Tree()->viewport(), NodeAt(ed, node));
}

// The in-place rename of a tree node is open.
inline bool RenameOpen(RuleEditor* ed) {
    QWidget* f = QApplication::focusWidget();
    return f && ed->Tree()->viewport()->isAncestorOf(f);
}

// A command of the popup menu opened by a right click on a node.
inline void PopupCommand(RuleEditor* ed, const QString& nodeName, const char* action) {
    QTreeWidgetItem* node = NodeNamed(ed, nodeName);
    ASSERT_TRUE(node);
    QTreeWidget* tree = ed->Tree();
    QTest::mouseClick(WindowOf(tree), Qt::RightButton, {}, tree->viewport()->mapTo(ed, NodeAt(ed, node)));
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction* a = ed->Action(QLatin1String(action));
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled()) << action;
    Click(menu, menu->actionGeometry(a).center());
    WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000);
}

// The button below the tree.
inline QPushButton* NewButton(RuleEditor* ed) {
    return mktest::ButtonCaptioned(ed, ed->Kind() == u"plan" ? QStringLiteral("新建方案") : QStringLiteral("新建规则"));
}

// ---------------------------------------------------------------- the table

enum class Done { Kept, Deleted };

// The collection rules' first data item pattern.
inline const QString kRules = QStringLiteral("<@标题@><h1><%content%></h1>\r\n<@/标题@>\r\n");

struct Road {
    const char* name;
    std::function<void(RuleEditor*)> act;
    Done b = Done::Kept;      // what becomes of B
    bool aDeleted = false;    // A deleted by the command
    int added = 0;            // rules the command adds
    const char* addedName = nullptr;  // the added rule, when it holds B's edit (a copy)
    bool showsA = false;      // A is shown on the way
    bool import = false;      // an import road (no import in the plan editor)
};

class EditorKeysHeldEdits : public ::testing::TestWithParam<const char*> {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        // The delete is confirmed; an imported name already taken is not overwritten.
        mktest::AnswerPromptsBy(messages, [](const QString& t) { return t == u"是否要删除？"; });
        EnterHeldWindowTest(db.file("mk.ini"));
    }
    void TearDown() override { LeaveHeldWindowTest(); }

    QString Kind() const { return QString::fromLatin1(GetParam()).section(u'-', 0, 0); }
    // "cj-item": the collection rule's edit is a data item's pattern, held in the item's
    // fields until they are left.
    bool ItemEdit() const { return QLatin1String(GetParam()) == QLatin1String("cj-item"); }
    // "cj-tidy": two pairs of a tidy group change places, held until the group's 保存.
    bool TidyEdit() const { return QLatin1String(GetParam()) == QLatin1String("cj-tidy"); }
    QString Column() const {
        const QString k = Kind();
        if (ItemEdit()) return QStringLiteral("userpararule");
        if (TidyEdit()) return QStringLiteral("zhengliitem");
        return k == u"cj" ? QStringLiteral("accessdelay") : k == u"key" ? QStringLiteral("key_title")
                          : k == u"post" ? QStringLiteral("paralistvalue") : QStringLiteral("prename");
    }
    // What a rule's column holds once the edit is stored.
    QString Edited(const QString& rule = QStringLiteral("B")) const {
        const QString k = Kind();
        if (ItemEdit()) return kRules + QStringLiteral("<@Author@>Qby <%content%>\r\n<@/Author@>");
        if (TidyEdit()) return QStringLiteral("c<%=%>d<%~%>a<%=%>b");  // within what is stored
        return k == u"cj" ? QStringLiteral("7") : k == u"key" ? QStringLiteral("k%1x").arg(rule)
                          : k == u"post" ? QStringLiteral("<@subject@>v") + rule + QStringLiteral("9<@/subject@>\r\n")
                                         : QStringLiteral("p%1x").arg(rule);
    }

    // Rules A, B, C in one group (B remembered, so shown at the opening) and an empty
    // second group.
    void MakeRules() {
        const QString kind = Kind();
        const QString table = TableOf(kind);
        mktest::ExecSql(QStringLiteral("delete from %1").arg(table));
        mktest::ExecSql(QStringLiteral("delete from glist"));
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), kind);
        mktest::AddGroup(QStringLiteral("组二"), kind);
        for (const char* n : {"A", "B", "C"}) {
            const QString name = QString::fromLatin1(n);
            QVariantMap cols{{"name", name}, {"g_id", g}};
            if (kind == u"cj") {
                cols = mktest::EditorRuleColumns(
                    n, g,
                    {{"URLlogin", QString()},
                     {"accessdelay", 2},
                     {"pagesname", QStringLiteral("内容页\r\n第二页")},
                     {"pagesitem", QStringLiteral("<@内容页@>\r\n标题\r\nAuthor\r\n<@/内容页@>\r\n<@第二页@>\r\n正文\r\n<@/第二页@>")},
                     {"pagesrule", QStringLiteral("<@内容页@><a href=\"<%fileid%>\">next</a><@/内容页@>")},
                     {"userparaname", QStringLiteral("标题\r\n正文\r\nAuthor\r\n")},
                     {"userpararule", kRules + QStringLiteral("<@Author@>by <%content%>\r\n<@/Author@>")},
                     {"userparaflag", QStringLiteral("<@Author@>0,0,0, ,0, ,0,-1,0,0<@/Author@>")},
                     {"zhengliname", QStringLiteral("组一\r\n组二")},
                     {"zhengliitem", QStringLiteral("<@组一@><%~%>a<%=%>b<%~%>c<%=%>d<%~%><@/组一@>\r\n"
                                                    "<@组二@><%~%>e<%=%>f<%~%><@/组二@>")}});
            } else if (kind == u"key") {
                cols.insert("key_title", QStringLiteral("k") + name);
            } else if (kind == u"post") {
                cols.insert("ptitle", QStringLiteral("subject"));
                cols.insert("paralist", QStringLiteral("subject\r\n"));
                cols.insert("paralistvalue", QStringLiteral("<@subject@>v%1<@/subject@>\r\n").arg(name));
            } else {
                cols.insert("prename", QStringLiteral("p") + name);
                cols.insert("plandelay", 30);
            }
            QString err;
            ids[name] = db.insert(table, cols, &err);
            ASSERT_GT(ids[name], 0) << err.toStdString();
            before[name] = Stored(name);
        }
        int remembered = int(ids[QStringLiteral("B")]);
        (kind == u"cj" ? Settings.reccj : kind == u"key" ? Settings.recmg : kind == u"post" ? Settings.recpost
                                                                                          : Settings.recplan) = remembered;
        QSqlQuery q(DM->Conn);
        ASSERT_TRUE(q.exec(QStringLiteral("select * from %1 where id=%2").arg(table).arg(ids[QStringLiteral("A")])));
        ASSERT_TRUE(q.next());
        if (kind != u"plan") ruleText = ExportRuleText(q.record(), kind);
    }

    // The stored column holds the rule's edit.
    bool Holds(const QString& stored, const QString& rule = QStringLiteral("B")) const {
        return TidyEdit() ? stored.contains(Edited(rule)) : stored == Edited(rule);
    }

    QString Stored(const QString& name, const QString& column = QString()) const {
        return mktest::ScalarSql(QStringLiteral("select %1 from %2 where id=%3")
                                     .arg(column.isEmpty() ? Column() : column, TableOf(Kind()))
                                     .arg(ids[name]));
    }
    int Rows() const { return mktest::ScalarSql(QStringLiteral("select count(*) from %1").arg(TableOf(Kind()))).toInt(); }

    // Clicks into a field, presses a key that places the caret (or selects) and types.
    static void TypeAt(QWidget* field, Qt::Key key, Qt::KeyboardModifiers mods, const char* text) {
        Click(field);
        ASSERT_TRUE(WaitForFocus(field));
        Key(field, key, mods);
        TypeInto(field, text);
    }

    // Edits the rule shown as a person does; the edit is held, nothing written yet.
    void EditShown(RuleEditor* ed, const QString& rule = QStringLiteral("B")) {
        ASSERT_EQ(ed->NameLabel()->text(), rule);
        if (auto* post = qobject_cast<TFrm_pz_post*>(ed)) {
            mktest::ClickTab(post->Pages, QStringLiteral("发布项"));
            QTableWidget* grid = post->paralist;
            ASSERT_EQ(grid->rowCount(), 1);
            Click(grid->viewport(), grid->visualItemRect(grid->item(0, 1)).center());
            ASSERT_TRUE(WaitForFocus(grid));
            bool opened = false;
            auto watch = InNextModal([&](QWidget* valueEditor) {
                opened = true;
                Click(mktest::ButtonCaptioned(valueEditor, QStringLiteral("确定")));
            });
            Key(ed, Qt::Key_9);  // typed on the value cell: 编辑窗 opens with the value and the 9
            ASSERT_TRUE(WaitFor([&] { return opened && QApplication::activeModalWidget() == ed; }));
            ed->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
            ASSERT_EQ(grid->item(0, 1)->text(), QStringLiteral("v%1").arg(rule) + u'9');
            ASSERT_TRUE(post->btn_parasave->isEnabled());
        } else if (auto* cj = qobject_cast<TFrm_pz_cj*>(ed); cj && TidyEdit()) {
            mktest::ClickTab(cj->Pages(), QStringLiteral("数据整理"));
            mktest::ClickListItem(qobject_cast<QListWidget*>(cj->Control(QStringLiteral("Lzlnames"))), QStringLiteral("组一"));
            auto* grid = cj->findChild<QTableWidget*>(QStringLiteral("zlitems"));
            ASSERT_TRUE(grid);
            ASSERT_EQ(grid->rowCount(), 2);
            Click(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
            Click(cj->Control(QStringLiteral("btn_zlitemdown")));
            ASSERT_EQ(grid->item(0, 0)->text(), QStringLiteral("c"));
        } else if (auto* cj = qobject_cast<TFrm_pz_cj*>(ed); cj && ItemEdit()) {
            mktest::ClickTab(cj->Pages(), QStringLiteral("数据项"));
            auto* items = qobject_cast<QListWidget*>(cj->Control(QStringLiteral("userparalist")));
            ASSERT_TRUE(items);
            mktest::ClickListItem(items, QStringLiteral("Author"));
            TypeAt(cj->Control(QStringLiteral("itemrule")), Qt::Key_Home, Qt::ControlModifier, "Q");
        } else if (auto* cj = qobject_cast<TFrm_pz_cj*>(ed)) {
            TypeAt(cj->Control(QStringLiteral("accessdelay")), Qt::Key_A, Qt::ControlModifier, "7");
        } else if (auto* mg = qobject_cast<TFrm_pz_mg*>(ed)) {
            TypeAt(mg->keytitle, Qt::Key_End, Qt::ControlModifier, "x");
        } else if (auto* plan = qobject_cast<TFrm_plan*>(ed)) {
            for (int i = 0; i < plan->Pages->count(); ++i)
                if (plan->Pages->widget(i)->isAncestorOf(plan->prename))
                    Click(plan->Pages->tabBar(), plan->Pages->tabBar()->tabRect(i).center());
            TypeAt(plan->prename, Qt::Key_End, {}, "x");
        }
        ASSERT_EQ(Stored(rule), before[rule]) << "the edit was written before any command";
    }

    mktest::TestDb db;
    QHash<QString, qint64> ids;
    QHash<QString, QString> before;
    QString ruleText;
    QStringList messages;
    // A window a command should not have opened (an import left open) fails the test at
    // once and is closed; the messages go to Prompts().
    mktest::UnexpectedWindows unexpected;
};

// The rename a new rule, a copy or an import starts takes Enter as it comes.
inline void EndRename(RuleEditor* ed) {
    if (!RenameOpen(ed)) return;
    Key(ed, Qt::Key_Return);
    WaitFor([ed] { return !RenameOpen(ed); }, 5000);
}

inline void Import(RuleEditor* ed, const QString& text, const std::function<void()>& open) {
    bool opened = false;
    auto watch = InNextModal([&](QWidget* dlg) {
        opened = true;
        auto* io = qobject_cast<Tfrm_IO*>(dlg);
        ASSERT_TRUE(io);
        io->Mcontent->setPlainText(text);  // pasted
        Click(io->btn_IOdo);
    });
    open();
    ASSERT_TRUE(WaitFor([&] { return opened && QApplication::activeModalWidget() == ed; }, 10000));
    ed->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(ed));
}

}  // namespace mktest::held
