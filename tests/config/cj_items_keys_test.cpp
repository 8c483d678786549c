// The data-item tab of the collection-rule editor driven as a person drives it: clicks and
// keys go to the editor's QWindow while it runs modally, so Qt's modal blocking and focus
// handling apply as on a screen. What a refused save keeps, what Enter and Esc do, and the
// rows of the tab's controls.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/cj_fields.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/ui_helpers.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace mk;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(u'|').toStdString(); }

namespace {

// ---------------------------------------------------------------- window-system input

using mktest::BoxCounter;
using mktest::Key;
using mktest::OnNextPopup;
using mktest::RunEditor;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WindowOf;
using mktest::WaitForFocus;

// A press and a release at a point of a widget, with the events between them handled, as
// they come from a real mouse.
void ClickAt(QWidget* w, QPoint at) {
    ASSERT_TRUE(w && WindowOf(w)) << (w ? w->objectName().toStdString() : "null");
    const QPoint p = w->mapTo(w->window(), at);
    QTest::mousePress(WindowOf(w), Qt::LeftButton, {}, p);
    QTest::qWait(20);
    QTest::mouseRelease(WindowOf(w), Qt::LeftButton, {}, p);
    QApplication::processEvents();
}
void Click(QWidget* w) {
    ASSERT_TRUE(w);
    ClickAt(w, w->rect().center());
}

const char* kPagesItem = "<@采集页1@>\r\n标题\r\n正文\r\nAuthor\r\nDate\r\n<@/采集页1@>";

class EditorKeysItems : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), QStringLiteral("cj"));
        rule = AddRule("A", g);
        other = AddRule("B", g);
        Settings.reccj = rule;
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        QApplication::processEvents();
    }
    int AddRule(const char* name, qint64 g) {
        return mktest::AddRuleRow(
            db, mktest::EditorRuleColumns(
                    name, g,
                    {{"pagesname", QStringLiteral("采集页1")},
                     {"pagesitem", QString::fromUtf8(kPagesItem)},
                     {"userparaname", QStringLiteral("标题\r\n正文\r\nAuthor\r\nDate\r\n")},
                     {"userpararule", QStringLiteral("<@标题@><h1><%content%></h1>\r\n<@/标题@>\r\n"
                                                     "<@Author@>by <%content%>\r\n<@/Author@>")},
                     {"userparaflag", QStringLiteral("<@Author@>0,0,0, ,0, ,0,-1,0,0<@/Author@>")},
                     {"zhengliname", QStringLiteral("整理1\r\n整理2")}}));
    }
    QString Stored(const char* column, int id = 0) const {
        return mktest::ScalarSql(
            QStringLiteral("select %1 from rule_c where id=%2").arg(QLatin1String(column)).arg(id ? id : rule));
    }
    template <class T = QWidget>
    static T* Ctl(TFrm_pz_cj* ed, const char* name) {
        auto* w = qobject_cast<T*>(ed->Control(QLatin1String(name)));
        EXPECT_TRUE(w) << name;
        return w;
    }
    static QListWidget* Items(TFrm_pz_cj* ed) { return Ctl<QListWidget>(ed, "userparalist"); }
    // The data-item tab by a click on its tab, then a click on the item `name`.
    static void ShowItem(TFrm_pz_cj* ed, const QString& name) {
        QTabBar* bar = ed->Pages()->tabBar();
        if (ed->Pages()->currentIndex() != kCjTabItems) ClickAt(bar, bar->tabRect(kCjTabItems).center());
        ClickItem(ed, name);
    }
    static void ClickItem(TFrm_pz_cj* ed, const QString& name) {
        QListWidget* list = Items(ed);
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        ClickAt(list->viewport(), list->visualItemRect(found.first()).center());
    }
    // Replaces the text of a field by typing (Ctrl+A selects it all first).
    static void Retype(TFrm_pz_cj* ed, const char* field, const char* text) {
        QWidget* w = ed->Control(QLatin1String(field));
        Click(w);
        ASSERT_TRUE(WaitForFocus(w)) << field;
        Key(w, Qt::Key_A, Qt::ControlModifier);
        if (*text)
            TypeInto(w, text);
        else
            Key(w, Qt::Key_Backspace);
    }

    mktest::TestDb db;
    int rule = 0;
    int other = 0;
};

// ---------------------------------------------------------------- a save that refuses

// The item Author with a fault typed, then a click that leaves the field being edited:
// the save refuses with one box, and the click does not take effect. The item, its tab,
// the rule and every typed text stay as they were, the focus is back in the field left (the
// pattern with the faulty span selected, or the name), and nothing is stored.
TEST_F(EditorKeysItems, ARefusedSaveKeepsTheItemTheTypedTextAndTheFocus) {
    struct Fault {
        const char* name;  // typed into 数据项名称 (nullptr: left as it is)
        const char* pattern;
        QString box;
        QString span;  // selected in the pattern afterwards
    };
    const Fault tagError{nullptr, "A<%content%><%var%>B", QStringLiteral("数据项采集规则标记使用错误，请修改"),
                         QStringLiteral("%><%")};
    const Fault emptyName{"", "x<%content%>", QStringLiteral("采集项名称不能为空"), QString()};
    const Fault sameName{"date", "x<%content%>", QStringLiteral("采集项名称重复，请修改"), QString()};
    struct Case {
        const char* click;
        Fault fault;
        std::function<void(TFrm_pz_cj*)> leave;
        std::function<void(TFrm_pz_cj*)> prepare;  // with Author shown, before the fault is typed
    };
    auto on = [](const char* control) {
        return [control](TFrm_pz_cj* ed) { Click(ed->Control(QLatin1String(control))); };
    };
    auto ok = [](TFrm_pz_cj* ed) { Click(ed->OkButton()); };
    auto apply = [](TFrm_pz_cj* ed) { Click(ed->ApplyButton()); };
    auto item = [](TFrm_pz_cj* ed) { ClickItem(ed, QStringLiteral("标题")); };
    auto tab = [](TFrm_pz_cj* ed) {
        QTabBar* bar = ed->Pages()->tabBar();
        ClickAt(bar, bar->tabRect(kCjTabPages).center());
    };
    auto otherRule = [](TFrm_pz_cj* ed) {
        QTreeWidget* tree = ed->Tree();
        const QList<QTreeWidgetItem*> b = tree->findItems(QStringLiteral("B"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(b.size(), 1);
        tree->scrollToItem(b.first());
        ClickAt(tree->viewport(), tree->visualItemRect(b.first()).center());
    };
    const Case cases[] = {
        {"the item 标题", tagError, item},
        {"the tab 采集页", tagError, tab},
        {"another rule", tagError, otherRule},
        {"an option box", tagError, on("itemglobal")},
        {"the tidy-group drop-down", tagError, on("itemglz")},
        {"the name", tagError, on("itemname")},
        {"+", tagError, on("btn_paraadd")},
        {"- (Author ticked)", tagError, on("btn_paradel"),
         [](TFrm_pz_cj* ed) {
             Key(Items(ed), Qt::Key_Space);
             ASSERT_TRUE(ed->Control(QStringLiteral("btn_paradel"))->isEnabled());
         }},
        {"确定", tagError, ok},
        {"应用", tagError, apply},
        {"the item 标题", emptyName, item},
        {"确定", emptyName, ok},
        {"the item 标题", sameName, item},
        {"an option box", sameName, on("itemglobal")},
        {"Ctrl+Tab to the next tab", tagError, [](TFrm_pz_cj* ed) { Key(ed, Qt::Key_Tab, Qt::ControlModifier); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.click) + " / " + c.fault.box.toStdString());
        const QString rulesBefore = Stored("userpararule") + Stored("userparaflag") + Stored("userparaname");
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ShowItem(ed, QStringLiteral("Author"));
            if (c.prepare) c.prepare(ed);
            // A faulty name is refused as the name is left: it is typed last.
            Retype(ed, "itemrule", c.fault.pattern);
            if (c.fault.name) Retype(ed, "itemname", c.fault.name);
            const QString name = Ctl<QLineEdit>(ed, "itemname")->text();
            auto* pattern = Ctl<QPlainTextEdit>(ed, "itemrule");
            QWidget* left = c.fault.name ? ed->Control(QStringLiteral("itemname")) : pattern;
            c.leave(ed);
            WaitFor([&] { return !boxes.texts.isEmpty() && QApplication::activeModalWidget() == ed; });
            EXPECT_EQ(QApplication::activeModalWidget(), ed) << "the editor closed";
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a drop-down opened";
            EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabItems));
            EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("A"));
            ASSERT_TRUE(Items(ed)->currentItem());
            EXPECT_EQ(Items(ed)->currentItem()->text(), QStringLiteral("Author"));
            EXPECT_EQ(Items(ed)->count(), 4);
            EXPECT_EQ(Ctl<QLineEdit>(ed, "itemname")->text(), name);
            EXPECT_EQ(pattern->toPlainText(), QString::fromLatin1(c.fault.pattern));
            EXPECT_FALSE(Ctl<QCheckBox>(ed, "itemglobal")->isChecked()) << "the click ticked the box";
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            EXPECT_EQ(ed->focusWidget(), left);
            EXPECT_EQ(pattern->textCursor().selectedText(), c.fault.span);
            Click(ed->CancelButton());
        });
        EXPECT_EQ(boxes.texts, QStringList{c.fault.box}) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(Stored("userpararule") + Stored("userparaflag") + Stored("userparaname"), rulesBefore);
    }
}

// The road: the refused pattern stays, is corrected, and the next click on 标题
// saves it and shows 标题; back on the item the corrected pattern is there.
TEST_F(EditorKeysItems, ACorrectedPatternIsSavedByTheNextClick) {
    BoxCounter boxes;
    RunEditor([&](TFrm_pz_cj* ed) {
        ShowItem(ed, QStringLiteral("Author"));
        Retype(ed, "itemrule", "A<%content%><%var%>B");
        ClickItem(ed, QStringLiteral("标题"));
        WaitFor([&] { return !boxes.texts.isEmpty() && QApplication::activeModalWidget() == ed; });
        auto* pattern = Ctl<QPlainTextEdit>(ed, "itemrule");
        // The editor is active again once the box has gone, as a window manager makes it.
        ed->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
        ASSERT_TRUE(WaitForFocus(pattern));
        // The faulty span is selected: typing replaces it.
        TypeInto(pattern, "%>x<%");
        EXPECT_EQ(pattern->toPlainText(), QStringLiteral("A<%content%>x<%var%>B"));
        ClickItem(ed, QStringLiteral("标题"));
        WaitFor([&] { return Items(ed)->currentItem()->text() == u"标题"; });
        EXPECT_EQ(Items(ed)->currentItem()->text(), QStringLiteral("标题"));
        EXPECT_EQ(pattern->toPlainText(), QStringLiteral("<h1><%content%></h1>\n"));
        ClickItem(ed, QStringLiteral("Author"));
        EXPECT_EQ(pattern->toPlainText(), QStringLiteral("A<%content%>x<%var%>B\n"));
        Click(ed->OkButton());
        EXPECT_FALSE(ed->isVisible());
    });
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("数据项采集规则标记使用错误，请修改")});
    EXPECT_TRUE(Stored("userpararule").endsWith(QStringLiteral("<@Author@>A<%content%>x<%var%>B\r\n<@/Author@>")))
        << Stored("userpararule").toStdString();
}

}  // namespace

namespace {

// ---------------------------------------------------------------- Enter and Esc

// A tree node's name is open for editing.
bool Renaming(TFrm_pz_cj* ed) {
    for (QLineEdit* e : ed->Tree()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return true;
    return false;
}

// Enter on the tab's controls presses 保存 once an item is shown (it is the default button
// then): the item is saved as shown, and nothing else happens (no rule is created, renamed
// or closed). In the pattern Enter is a line break. With no item shown Enter does nothing.
TEST_F(EditorKeysItems, EnterSavesTheShownItemAndNothingElse) {
    struct Case {
        const char* field;
        std::function<void(TFrm_pz_cj*)> edit;  // with Author shown; leaves the focus in `field`
        const char* column;  // pending value afterwards contains `holds`
        QString holds;
        bool saved;
    };
    const Case cases[] = {
        {"itemname", [](TFrm_pz_cj* ed) { Retype(ed, "itemname", "AUTHOR"); }, "userparaname",
         QStringLiteral("AUTHOR\r\n"), true},
        {"itemextname",
         [](TFrm_pz_cj* ed) {
             Click(ed->Control(QStringLiteral("itemisurl")));
             Retype(ed, "itemextname", "png");
         },
         "userparaflag", QStringLiteral("<@Author@>0,0,-1, ,0,png,0,-1,0,0<@/Author@>"), true},
        {"itemtrim", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("itemtrim"))); }, "userparaflag",
         QStringLiteral("<@Author@>0,0,0, ,0, ,0,0,0,0<@/Author@>"), true},
        {"itemglz",
         [](TFrm_pz_cj* ed) {
             QWidget* glz = ed->Control(QStringLiteral("itemglz"));
             Click(glz);
             QWidget* popup = QApplication::activePopupWidget();
             ASSERT_TRUE(popup) << "the drop-down did not open";
             Key(popup, Qt::Key_Down);
             Key(popup, Qt::Key_Return);  // chooses 整理1 and closes the list
             ASSERT_FALSE(QApplication::activePopupWidget());
             ASSERT_TRUE(WaitForFocus(glz));
         },
         "userparaflag", QStringLiteral("<@Author@>0,0,0,整理1,0, ,0,-1,0,0<@/Author@>"), true},
        {"userparalist", [](TFrm_pz_cj* ed) { Items(ed)->setFocus(); }, "userparaflag",
         QStringLiteral("<@Author@>0,0,0, ,0, ,0,-1,0,0<@/Author@>"), true},
        {"itemrule", [](TFrm_pz_cj* ed) { Click(ed->Control(QStringLiteral("itemrule"))); }, "userpararule",
         QStringLiteral("<@Author@>by <%content%>\r\n<@/Author@>"), false},
    };
    const QString rules = mktest::ScalarSql(QStringLiteral("select count(*) from rule_c"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ShowItem(ed, QStringLiteral("Author"));
            c.edit(ed);
            QWidget* field = ed->Control(QLatin1String(c.field));
            ASSERT_TRUE(WaitForFocus(field));
            auto* save = Ctl<QPushButton>(ed, "btn_parasave");
            ASSERT_TRUE(save->isEnabled());
            Key(field, Qt::Key_Return);
            mktest::HandlePendingEvents();
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            EXPECT_FALSE(Renaming(ed)) << "a rule is being renamed";
            EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("A"));
            EXPECT_EQ(save->isEnabled(), !c.saved);
            EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabItems));
            if (c.saved) EXPECT_EQ(ed->focusWidget(), ed->ApplyButton());
            EXPECT_TRUE(ed->Rules()->Value(QLatin1String(c.column)).toString().contains(c.holds))
                << ed->Rules()->Value(QLatin1String(c.column)).toString().toStdString();
            if (!c.saved) {
                EXPECT_EQ(ed->focusWidget(), field);
                EXPECT_EQ(Ctl<QPlainTextEdit>(ed, "itemrule")->toPlainText(), QStringLiteral("by <%content%>\n\n"));
            }
            Click(ed->CancelButton());
        });
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")), rules);
    }
    // No item shown: Enter in the name saves, adds and renames nothing.
    RunEditor([&](TFrm_pz_cj* ed) {
        QTabBar* bar = ed->Pages()->tabBar();
        ClickAt(bar, bar->tabRect(kCjTabItems).center());
        QWidget* name = ed->Control(QStringLiteral("itemname"));
        Click(name);
        ASSERT_TRUE(WaitForFocus(name));
        TypeInto(name, "x");
        Key(name, Qt::Key_Return);
        mktest::HandlePendingEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), ed);
        EXPECT_FALSE(Renaming(ed));
        EXPECT_EQ(Items(ed)->count(), 4);
        EXPECT_EQ(ed->Rules()->Value(QStringLiteral("userparaname")).toString(), Stored("userparaname"));
        EXPECT_TRUE(WaitForFocus(name));
        Click(ed->CancelButton());
    });
    EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")), rules);
}

// Enter on a name the save refuses: one box, the name stays as typed and focused, 保存
// stays usable for the next try, and nothing is stored.
TEST_F(EditorKeysItems, EnterOnARefusedNameKeepsItForTheNextTry) {
    BoxCounter boxes;
    RunEditor([&](TFrm_pz_cj* ed) {
        ShowItem(ed, QStringLiteral("Author"));
        const QString names = ed->Rules()->Value(QStringLiteral("userparaname")).toString();
        Retype(ed, "itemname", "date");
        auto* name = Ctl<QLineEdit>(ed, "itemname");
        Key(name, Qt::Key_Return);
        mktest::HandlePendingEvents();
        EXPECT_EQ(name->text(), QStringLiteral("date"));
        EXPECT_EQ(ed->focusWidget(), name);
        EXPECT_TRUE(ed->Control(QStringLiteral("btn_parasave"))->isEnabled());
        EXPECT_EQ(Items(ed)->currentItem()->text(), QStringLiteral("Author"));
        EXPECT_EQ(ed->Rules()->Value(QStringLiteral("userparaname")).toString(), names);
        Click(ed->CancelButton());
    });
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("采集项名称重复，请修改")});
}

// Esc with the tidy-group list dropped down closes the list and does nothing more: the
// editor stays open, the choice and the item are as they were.
TEST_F(EditorKeysItems, EscClosesTheDropDownOnly) {
    BoxCounter boxes;
    RunEditor([&](TFrm_pz_cj* ed) {
        ShowItem(ed, QStringLiteral("Author"));
        auto* glz = Ctl<QComboBox>(ed, "itemglz");
        const QString before = glz->currentText();
        const bool applyBefore = ed->ApplyButton()->isEnabled();
        Click(glz);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup) << "the drop-down did not open";
        Key(popup, Qt::Key_Down);
        Key(popup, Qt::Key_Escape);
        WaitFor([] { return !QApplication::activePopupWidget(); });
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_EQ(QApplication::activeModalWidget(), ed) << "Esc closed the editor";
        EXPECT_TRUE(WaitForFocus(glz));
        EXPECT_EQ(glz->currentText(), before);
        EXPECT_EQ(ed->ApplyButton()->isEnabled(), applyBefore);
        Click(ed->CancelButton());
    });
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the tab's rows

// The option boxes as clicked: 包含文件 or 有分页 with 包含文件 ticked unticks 作为文件网址;
// 作为文件网址 ticked unticks 包含文件 and 伪原创; 伪原创 ticked unticks 作为文件网址; 指定扩展名
// is usable exactly while 作为文件网址 is ticked. Each click makes 保存 and 应用 usable.
TEST_F(EditorKeysItems, OptionBoxesAsClicked) {
    mktest::ExecSql(QStringLiteral("update rule_c set userparaflag=userparaflag||char(13,10)||"
                                   "'<@Date@>0,-1,-1, ,-1,jpg,0,0,0,0<@/Date@>' where id=%1")
                        .arg(rule));
    struct Case {
        const char* item;
        QStringList clicks;
        bool down, isurl, fake, ext;
    };
    const Case cases[] = {
        {"Date", {"itemissp"}, true, false, true, false},
        {"Date", {"itemdown"}, false, true, true, true},
        {"Date", {"itemisurl"}, true, false, true, false},
        {"Date", {"itemfake"}, true, true, false, true},
        {"Author", {"itemisurl"}, false, true, false, true},
        {"Author", {"itemdown", "itemisurl"}, false, true, false, true},
        {"Author", {"itemisurl", "itemdown"}, true, false, false, false},
        {"Author", {"itemfake", "itemisurl"}, false, true, false, true},
        {"Author", {"itemisurl", "itemfake"}, false, false, true, false},
        {"Author", {"itemissp", "itemglobal", "itemtrim", "itemnull", "itemdecode"}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + ": " + c.clicks.join(u',').toStdString());
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ShowItem(ed, QString::fromLatin1(c.item));
            Click(ed->ApplyButton());
            ASSERT_FALSE(ed->ApplyButton()->isEnabled());
            for (const QString& box : c.clicks) Click(ed->Control(box));
            EXPECT_EQ(Ctl<QCheckBox>(ed, "itemdown")->isChecked(), c.down);
            EXPECT_EQ(Ctl<QCheckBox>(ed, "itemisurl")->isChecked(), c.isurl);
            EXPECT_EQ(Ctl<QCheckBox>(ed, "itemfake")->isChecked(), c.fake);
            EXPECT_EQ(ed->Control(QStringLiteral("itemextname"))->isEnabled(), c.ext);
            EXPECT_TRUE(ed->Control(QStringLiteral("btn_parasave"))->isEnabled());
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            EXPECT_EQ(ed->focusWidget(), ed->Control(c.clicks.last()));
            Click(ed->CancelButton());
        });
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
}

// A forbidden character typed into the name or the extension: one box, the field emptied
// and focused, 保存 and 应用 usable.
TEST_F(EditorKeysItems, ForbiddenCharactersEmptyTheNameOrTheExtension) {
    struct Case {
        const char* field;
        const char* typed;
        QString box;
    };
    const QString nameBox = QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号");
    const QString extBox = QStringLiteral("名称不能含有“< > . [ ] = / @ % ' ”等符号");
    const Case cases[] = {
        {"itemname", "ab<", nameBox}, {"itemname", "a'", nameBox}, {"itemname", "a.b", QString()},
        {"itemextname", "j.", extBox}, {"itemextname", "j%", extBox}, {"itemextname", "jpg,", extBox},
        {"itemextname", "jpg", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        BoxCounter boxes;
        RunEditor([&](TFrm_pz_cj* ed) {
            ShowItem(ed, QStringLiteral("Author"));
            Click(ed->Control(QStringLiteral("itemisurl")));
            auto* field = Ctl<QLineEdit>(ed, c.field);
            Retype(ed, c.field, c.typed);
            WaitFor([&] { return boxes.texts.size() == (c.box.isEmpty() ? 0 : 1) && QApplication::activeModalWidget() == ed; });
            EXPECT_EQ(field->text(), c.box.isEmpty() ? QString::fromLatin1(c.typed) : QString());
            EXPECT_EQ(ed->focusWidget(), field);
            EXPECT_TRUE(ed->Control(QStringLiteral("btn_parasave"))->isEnabled());
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            Click(ed->CancelButton());
        });
        EXPECT_EQ(boxes.texts, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
}

// The item list and the buttons below it, the tidy-group list and its button, the fixed
// items' restrictions, the pattern's tag button and the panel's hot spot, through input.
TEST_F(EditorKeysItems, ListButtonsTidyGroupAndTagsAsUsed) {
    mktest::ExecSql(QStringLiteral("update rule_c set userparaname='缩略图'||char(13,10)||'标题'||char(13,10)||"
                                   "'正文'||char(13,10)||'文章网址'||char(13,10)||'Author'||char(13,10)||"
                                   "'Date'||char(13,10), zhengliitem='<@整理1@><@/整理1@><@整理2@><@/整理2@>' "
                                   "where id=%1")
                        .arg(rule));
    BoxCounter boxes;
    RunEditor([&](TFrm_pz_cj* ed) {
        QListWidget* list = Items(ed);
        // The fixed items: which controls each leaves usable.
        struct Fixed {
            const char* item;
            bool name, isurl, down, global, issp, notNull, rule;
        };
        const Fixed fixed[] = {
            {"标题", false, false, false, true, false, false, true},
            {"正文", false, false, true, true, true, false, true},
            {"缩略图", false, true, false, false, false, true, true},
            {"文章网址", false, true, true, false, false, false, false},
            {"Author", true, true, true, true, true, true, true},
        };
        for (const Fixed& f : fixed) {
            SCOPED_TRACE(f.item);
            ShowItem(ed, QString::fromUtf8(f.item));
            EXPECT_EQ(ed->Control(QStringLiteral("itemname"))->isEnabled(), f.name);
            EXPECT_EQ(ed->Control(QStringLiteral("itemisurl"))->isEnabled(), f.isurl);
            EXPECT_EQ(ed->Control(QStringLiteral("itemdown"))->isEnabled(), f.down);
            EXPECT_EQ(ed->Control(QStringLiteral("itemglobal"))->isEnabled(), f.global);
            EXPECT_EQ(ed->Control(QStringLiteral("itemissp"))->isEnabled(), f.issp);
            EXPECT_EQ(ed->Control(QStringLiteral("itemnull"))->isEnabled(), f.notNull);
            EXPECT_EQ(ed->Control(QStringLiteral("itemrule"))->isEnabled(), f.rule);
            EXPECT_EQ(ed->Control(QStringLiteral("TB5"))->isEnabled(), f.rule);
            for (const char* always : {"itemdecode", "itemtrim", "itemfake", "itemglz"})
                EXPECT_TRUE(ed->Control(QLatin1String(always))->isEnabled()) << always;
        }
        // Space ticks the selected line: - is usable exactly while a line is ticked.
        auto* del = ed->Control(QStringLiteral("btn_paradel"));
        EXPECT_FALSE(del->isEnabled());
        Click(list);  // the selected line stays Author
        Key(list, Qt::Key_Space);
        EXPECT_TRUE(del->isEnabled());
        Key(list, Qt::Key_Space);
        EXPECT_FALSE(del->isEnabled());

        // The pattern's tag button: its click inserts 项目内容 at the caret, once; its menu
        // holds its two tags; 变量标记 goes in as often as chosen.
        auto* pattern = Ctl<QPlainTextEdit>(ed, "itemrule");
        Retype(ed, "itemrule", "by ");
        auto* tb5 = Ctl<QToolButton>(ed, "TB5");
        ClickAt(tb5, QPoint(4, tb5->height() / 2));
        EXPECT_EQ(pattern->toPlainText(), QStringLiteral("by <%content%>"));
        ClickAt(tb5, QPoint(4, tb5->height() / 2));
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("此标记已存在，不能重复插入")});
        // The editor is active again once the box has gone, as a window manager makes it.
        ed->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
        for (int i = 0; i < 2; ++i) {
            // The menu runs its own loop under the press on the arrow: it is answered from there.
            TypeInto(pattern, "-");
            QStringList captions;
            auto watch = OnNextPopup([&](QWidget* popup) {
                auto* menu = qobject_cast<QMenu*>(popup);
                if (!menu) {
                    popup->close();
                    return;
                }
                QAction* var = nullptr;
                for (QAction* a : menu->actions())
                    if (a->isVisible()) {
                        captions << a->text();
                        if (a->text() == u"变量标记") var = a;
                    }
                if (!var) {
                    menu->close();
                    return;
                }
                ClickAt(menu, menu->actionGeometry(var).center());
            });
            ClickAt(tb5, QPoint(tb5->width() - 3, tb5->height() / 2));
            EXPECT_EQ(captions, (QStringList{QStringLiteral("项目内容"), QStringLiteral("变量标记")}));
        }
        EXPECT_EQ(pattern->toPlainText(), QStringLiteral("by <%content%>-<%var%>-<%var%>"));
        EXPECT_TRUE(WaitForFocus(pattern));

        // + leaves the pattern (the item is saved as typed), then adds 数据项1, shown and
        // selected but stored only by a save.
        Click(ed->Control(QStringLiteral("btn_paraadd")));
        WaitFor([&] { return list->count() == 7; });
        EXPECT_TRUE(ed->Rules()->Value(QStringLiteral("userpararule"))
                        .toString()
                        .contains(QStringLiteral("<@Author@>by <%content%>-<%var%>-<%var%>\r\n<@/Author@>")));
        ASSERT_EQ(list->count(), 7);
        EXPECT_EQ(list->currentRow(), 6);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("数据项1"));
        EXPECT_EQ(Ctl<QLineEdit>(ed, "itemname")->text(), QStringLiteral("数据项1"));
        EXPECT_FALSE(ed->Rules()->Value(QStringLiteral("userparaname")).toString().contains(QStringLiteral("数据项1")));
        // 保存: stored, 保存 unusable, 应用 usable and focused (an empty pattern needs no page).
        Click(ed->Control(QStringLiteral("btn_parasave")));
        EXPECT_TRUE(ed->Rules()->Value(QStringLiteral("userparaname")).toString().endsWith(QStringLiteral("数据项1\r\n")));
        EXPECT_FALSE(ed->Control(QStringLiteral("btn_parasave"))->isEnabled());
        EXPECT_EQ(ed->focusWidget(), ed->ApplyButton());
        EXPECT_TRUE(ed->ApplyButton()->isEnabled());

        // The tidy-group list is filled again as it drops down, the chosen group kept.
        ShowItem(ed, QStringLiteral("Author"));
        auto* glz = Ctl<QComboBox>(ed, "itemglz");
        Click(glz);
        ASSERT_TRUE(QApplication::activePopupWidget());
        Key(QApplication::activePopupWidget(), Qt::Key_Down);
        Key(QApplication::activePopupWidget(), Qt::Key_Down);
        Key(QApplication::activePopupWidget(), Qt::Key_Return);
        EXPECT_EQ(glz->currentText(), QStringLiteral("整理2"));
        ed->Rules()->SetValue(QStringLiteral("zhengliname"), QStringLiteral("整理0\r\n整理2\r\n整理3"));
        Click(glz);
        ASSERT_TRUE(QApplication::activePopupWidget());
        QStringList entries;
        for (int i = 0; i < glz->count(); ++i) entries << glz->itemText(i);
        EXPECT_EQ(entries, (QStringList{" ", "整理0", "整理2", "整理3"}));
        EXPECT_EQ(glz->currentText(), QStringLiteral("整理2"));
        Key(QApplication::activePopupWidget(), Qt::Key_Escape);
        // Its button shows the group on the tab 数据整理, selected and focused.
        ed->Rules()->SetValue(QStringLiteral("zhengliname"), QStringLiteral("整理1\r\n整理2"));
        Click(ed->Control(QStringLiteral("btn_tozl")));
        WaitFor([&] { return ed->Pages()->currentIndex() == int(kCjTabTidy); });
        EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabTidy));
        auto* groups = Ctl<QListWidget>(ed, "Lzlnames");
        ASSERT_TRUE(groups && groups->currentItem());
        EXPECT_EQ(groups->currentItem()->text(), QStringLiteral("整理2"));
        EXPECT_EQ(ed->focusWidget(), groups);

        // The hot spot widens the pattern over the list and back.
        ShowItem(ed, QStringLiteral("Author"));
        QWidget* spot = ed->findChild<QWidget*>(QStringLiteral("pan_rule_spot"));
        const int width = pattern->width();
        Click(spot);
        EXPECT_GT(pattern->width(), width);
        EXPECT_LE(list->height(), 153);
        Click(spot);
        EXPECT_EQ(pattern->width(), width);
        Click(ed->CancelButton());
    });
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("此标记已存在，不能重复插入")});
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the tag buttons

// Each tag button through input: a click on the button inserts its first tag at the caret
// of its field (a tag that may appear once and is there already gives the box instead),
// a data-bound field stores it as a typed change, and the arrow opens a menu of exactly
// the button's own tags.
TEST_F(EditorKeysItems, TagButtonsInsertAtTheCaretOfTheirField) {
    struct Case {
        const char* button;
        int tab;
        int paging;  // the sub-tab of 数据分页, -1 for none
        const char* field;
        const char* column;  // nullptr: not data-bound
        QStringList captions;
        QString tag;  // the first one
        bool refused;  // the field holds it already and it may appear once
    };
    const QString fileid = QStringLiteral("<%fileid%>");
    const QString content = QStringLiteral("<%content%>");
    const Case cases[] = {
        {"TB2", kCjTabList, -1, "DBRLlist", "RLlist", {"区域标记", "变量标记"}, content, false},
        {"TB3", kCjTabList, -1, "DBMemo4", "RLlisttitle",
         {"文章地址", "文章标题", "缩略图", "变量标记", "附加信息1", "附加信息2", "附加信息3"}, fileid, true},
        {"TB4", kCjTabList, -1, "dbedit4", "Urlfile", {"文章地址", "附加信息1", "附加信息2", "附加信息3"}, fileid, false},
        {"TB6", kCjTabPaging, 0, "subpageRL2", "subpageRL2", {"分页地址"}, fileid, false},
        {"TB7", kCjTabPaging, 0, "subpageurl2", "subpageurl2", {"分页地址", "分页增量"}, fileid, false},
        {"TB8", kCjTabPaging, 1, "DBMRLpage", "RLpage", {"区域标记", "变量标记"}, content, false},
        {"TB9", kCjTabPaging, 1, "DBMRLpageurl", "RLpageurl", {"分页地址", "变量标记"}, fileid, false},
        {"TB10", kCjTabPaging, 1, "dbeURLpage", "URLpage", {"分页地址"}, fileid, false},
        {"TB11", kCjTabPages, -1, "pagesrule", nullptr, {"页面地址", "变量标记", "辅助地址1", "辅助地址2", "辅助地址3"},
         fileid, false},
        {"TB12", kCjTabPages, -1, "pagesurl", nullptr, {"页面地址", "辅助地址1", "辅助地址2", "辅助地址3"}, fileid, false},
    };
    BoxCounter boxes;
    QStringList expectedBoxes;
    RunEditor([&](TFrm_pz_cj* ed) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.button);
            QTabBar* bar = ed->Pages()->tabBar();
            ClickAt(bar, bar->tabRect(c.tab).center());
            if (c.paging >= 0) {
                QTabBar* sub = ed->PagingPages()->tabBar();
                ClickAt(sub, sub->tabRect(c.paging).center());
            }
            auto* field = Ctl<QPlainTextEdit>(ed, c.field);
            Click(field);
            ASSERT_TRUE(WaitForFocus(field));
            Key(field, Qt::Key_End, Qt::ControlModifier);
            TypeInto(field, "a");
            const QString before = field->toPlainText();
            auto* tb = Ctl<QToolButton>(ed, c.button);
            const qsizetype boxesBefore = boxes.texts.size();
            ClickAt(tb, QPoint(4, tb->height() / 2));
            WaitFor([&] {
                return c.refused ? boxes.texts.size() > boxesBefore && QApplication::activeModalWidget() == ed
                                 : field->toPlainText() == before + c.tag;
            });
            if (c.refused) {
                expectedBoxes << QStringLiteral("此标记已存在，不能重复插入");
                EXPECT_EQ(field->toPlainText(), before);
                ed->activateWindow();  // as a window manager does once the box has gone
                ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
            } else {
                EXPECT_EQ(field->toPlainText(), before + c.tag);
                EXPECT_TRUE(WaitForFocus(field));
            }
            EXPECT_EQ(boxes.texts, expectedBoxes);
            if (c.column) {
                EXPECT_EQ(ed->Rules()->Value(QLatin1String(c.column)).toString(), MemoText(field));
                EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            }
            QStringList captions;
            auto watch = OnNextPopup([&](QWidget* popup) {
                if (auto* menu = qobject_cast<QMenu*>(popup))
                    for (QAction* a : menu->actions())
                        if (a->isVisible()) captions << a->text();
                popup->hide();
            });
            ClickAt(tb, QPoint(tb->width() - 3, tb->height() / 2));
            EXPECT_EQ(captions, c.captions);
        }
        Click(ed->CancelButton());
    });
}

}  // namespace
