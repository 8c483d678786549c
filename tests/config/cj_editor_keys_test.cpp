// The collection-rule editor's fields driven as a person drives them: clicks and keys go
// to the modal editor's window. A field's exit check runs before the control clicked
// takes the click; a refusal shows one box, keeps the focus and the typed text in the
// field and drops the click. Enter goes only to the 保存 of the level or tidy group shown.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace mk;

namespace {

using mktest::Key;
using mktest::WaitFor;
using mktest::WindowOf;

// A click at `at` (the widget's centre when null), through the window.
void ClickAt(QWidget* w, QPoint at = {}) {
    ASSERT_TRUE(w);
    // A check box or radio button takes a click on its box (its widget may be wider).
    if (at.isNull()) at = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ? QPoint(8, w->height() / 2)
                                                                                           : w->rect().center();
    mktest::Click(w, at);
}

void ClickRow(QListWidget* list, int row) {
    ASSERT_TRUE(list && row < list->count());
    ClickAt(list->viewport(), list->visualItemRect(list->item(row)).center());
}

void ClickTab(QTabWidget* tabs, int index) { ClickAt(tabs->tabBar(), tabs->tabBar()->tabRect(index).center()); }

// Types text through the window, one key a character (ASCII keys carry their own code).
void Type(QWidget* any, const QString& text) {
    for (const QChar c : text) {
        const Qt::Key code = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, WindowOf(any), code, QString(c), {});
    }
    QApplication::processEvents();
}
void Type(QWidget* any, const char* text) { Type(any, QString::fromUtf8(text)); }

// Clicks into a field and replaces its text by typing.
void Retype(QWidget* field, const char* text) {
    ClickAt(field);
    Key(field, Qt::Key_A, Qt::ControlModifier);
    if (!*text) Key(field, Qt::Key_Backspace);
    Type(field, text);
}

QString TextOf(QWidget* w) {
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return QString();
}

QString SelectedIn(QWidget* w) {
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->textCursor().selectedText();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->selectedText();
    return QString();
}

// Runs the collection-rule editor modally and drives it, once it is the active window.
void RunEditor(const std::function<void(TFrm_pz_cj*)>& drive) { mktest::RunEditor(nullptr, drive, true); }

class EditorKeysCj : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts().inform = [this](const QString& t) { messages << t; };
        Prompts().ask = [](const QString&) { return true; };
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), QStringLiteral("cj"));
        ruleA = AddRule("A", g);
        ruleB = AddRule("B", g);
        Settings.reccj = int(ruleA);
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        QApplication::processEvents();
    }
    qint64 AddRule(const char* name, qint64 g) {
        return mktest::AddRuleRow(
            db, mktest::EditorRuleColumns(
                    name, g,
                    {{"pagesname", QStringLiteral("内容页\r\n第二页")},
                     {"pagesitem", QStringLiteral("<@内容页@>\r\n标题\r\n<@/内容页@>\r\n<@第二页@>\r\n正文\r\n<@/第二页@>")},
                     {"pagesrule", QStringLiteral("<@内容页@><a href=\"<%fileid%>\">next</a><@/内容页@>")},
                     {"userparaname", QStringLiteral("标题\r\n正文\r\n")},
                     {"zhengliname", QStringLiteral("组一\r\n组二")},
                     {"zhengliitem",
                      QStringLiteral("<@组一@><%~%>a<%=%>b<%~%><@/组一@>\r\n<@组二@><%~%>c<%=%>d<%~%><@/组二@>")}}));
    }
    QString Stored(const char* column, qint64 rule) const {
        return mktest::ScalarSql(QStringLiteral("select %1 from rule_c where id=%2").arg(QLatin1String(column)).arg(rule));
    }

    mktest::TestDb db;
    QStringList messages;
    qint64 ruleA = 0, ruleB = 0;
};

// Opens a tab (and a sub-tab of 数据分页) by clicking it.
void OpenTab(TFrm_pz_cj* ed, int tab, int pagingTab = -1) {
    ClickTab(ed->Pages(), tab);
    if (pagingTab >= 0) ClickTab(ed->PagingPages(), pagingTab);
}

// ---------------------------------------------------------------- exits that refuse

// Where the click that would leave the field goes.
enum class Goal { Control, Tab, ListRow, OtherRule, Ok };

struct RefusedExit {
    const char* title;
    int tab;
    int pagingTab;
    const char* field;
    const char* typed;
    Goal goal;
    const char* target;  // Control / ListRow: the control; Tab: unused
    int index;           // Tab: the tab; ListRow: the row
    const char* message;
    const char* textAfter;  // the field's text after the refusal
    const char* selected;   // the span selected, nullptr: not looked at
};

TEST_F(EditorKeysCj, RefusedExitKeepsTheFieldAndDropsTheClick) {
    const RefusedExit cases[] = {
        {"list pattern, click another memo", kCjTabList, -1, "DBMemo4", "x<%title<%content%>", Goal::Control, "DBRLlist", 0,
         "规则标记使用错误，请修改", "x<%title<%content%>", "<%title<%"},
        {"list pattern, click another tab", kCjTabList, -1, "DBMUrllist", "h<%s<%fileid%>", Goal::Tab, nullptr, kCjTabItems,
         "规则标记使用错误，请修改", "h<%s<%fileid%>", nullptr},
        {"list pattern, click another rule", kCjTabList, -1, "DBRLlist", "<%content<%var%>", Goal::OtherRule, nullptr, 0,
         "规则标记使用错误，请修改", "<%content<%var%>", nullptr},
        {"list pattern, click OK", kCjTabList, -1, "DBMemo4", "<%title<%fileid%>", Goal::Ok, nullptr, 0,
         "规则标记使用错误，请修改", "<%title<%fileid%>", nullptr},
        {"paging pattern, click the paging tab", kCjTabPaging, 1, "DBMRLpage", "<%content<%", Goal::Tab, nullptr, kCjTabBasic,
         "规则标记使用错误，请修改", "<%content<%", nullptr},
        {"start number, click the empty end number", kCjTabPaging, 0, "subpagestart", "1.5", Goal::Control, "subpageend", 0,
         "此处必须填写数字", "1", "1"},
        {"end number, click the sub-tab", kCjTabPaging, 0, "subpageend", "2..", Goal::Tab, nullptr, -1,
         "此处必须填写数字", "1", "1"},
        {"link attributes, click the exceptions", kCjTabBasic, -1, "urlattr", "data-src", Goal::Control, "ljxzlw", 0,
         "属性名只能由英文字母、数字和下划线组成", "data-src", "data-src"},
        {"link attributes emptied, click another tab", kCjTabBasic, -1, "urlattr", "", Goal::Tab, nullptr, kCjTabList,
         "HTMl网址标记属性名需要至少一个", "", nullptr},
        {"extensions, click the attribute names", kCjTabDownload, -1, "DBfiletype", ".rar", Goal::Control, "filedownsign", 0,
         "扩展名不能含有“. < > = [ ] / @ % | ' ` ”等符号", ".rar", ".rar"},
        {"next-level pattern, click another level", kCjTabPages, -1, "pagesrule", "<%fileid<%", Goal::ListRow, "Lpages", 1,
         "数据项采集规则标记使用错误，请修改", "<%fileid<%", "<%fileid<%"},
        {"next-level address, click another tab", kCjTabPages, -1, "pagesurl", "a<%fileid<%", Goal::Tab, nullptr, kCjTabTidy,
         "数据项采集规则标记使用错误，请修改", "a<%fileid<%", nullptr},
        {"tidy group renamed to another, click that group", kCjTabTidy, -1, "zlname", "zz", Goal::ListRow, "Lzlnames", 1,
         "整理组名称重复，请修改", "组二", "组二"},
    };
    for (const RefusedExit& c : cases) {
        SCOPED_TRACE(c.title);
        messages.clear();
        RunEditor([&](TFrm_pz_cj* ed) {
            OpenTab(ed, c.tab, c.pagingTab);
            QListWidget* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
            QListWidget* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
            if (c.tab == kCjTabTidy) ClickRow(groups, 0);
            QWidget* field = ed->Control(QLatin1String(c.field));
            ASSERT_TRUE(field);
            QWidget* target = c.target ? ed->Control(QLatin1String(c.target)) : nullptr;
            const QString targetText = target ? TextOf(target) : QString();
            if (QLatin1String(c.field) == u"zlname") {
                // The name of the other group, typed.
                ClickAt(field);
                Key(field, Qt::Key_A, Qt::ControlModifier);
                Type(field, QStringLiteral("组二"));
            } else {
                Retype(field, c.typed);
            }
            ASSERT_EQ(QApplication::focusWidget(), field);
            ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
            const int shownTab = ed->Pages()->currentIndex();
            const int shownPaging = ed->PagingPages()->currentIndex();
            const int levelRow = levels->currentRow();
            const int groupRow = groups->currentRow();
            switch (c.goal) {
            case Goal::Control:
                ClickAt(target);
                break;
            case Goal::Tab:
                if (c.index >= 0) ClickTab(ed->Pages(), c.index);
                else ClickTab(ed->PagingPages(), 1 - shownPaging);
                break;
            case Goal::ListRow:
                ClickRow(qobject_cast<QListWidget*>(target), c.index);
                break;
            case Goal::OtherRule: {
                QTreeWidgetItem* b = ed->FindNode(QString::number(ruleB));
                ASSERT_TRUE(b);
                ClickAt(ed->Tree()->viewport(), ed->Tree()->visualItemRect(b).center());
                break;
            }
            case Goal::Ok:
                ClickAt(ed->OkButton());
                break;
            }
            WaitFor([&] { return !messages.isEmpty(); });
            EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
            EXPECT_TRUE(ed->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(TextOf(field), QString::fromUtf8(c.textAfter));
            if (c.selected) EXPECT_EQ(SelectedIn(field), QString::fromUtf8(c.selected));
            EXPECT_EQ(ed->Pages()->currentIndex(), shownTab);
            EXPECT_EQ(ed->PagingPages()->currentIndex(), shownPaging);
            EXPECT_EQ(levels->currentRow(), levelRow);
            EXPECT_EQ(groups->currentRow(), groupRow);
            EXPECT_EQ(ed->Rules()->CurrentId(), ruleA);
            if (target && c.goal == Goal::Control) EXPECT_EQ(TextOf(target), targetText);  // no exit of its own
            messages.clear();
            ClickAt(ed->CancelButton());
            EXPECT_FALSE(ed->isVisible());
            EXPECT_TRUE(messages.isEmpty()) << "取消 runs no exit check";
        });
    }
    // Nothing was written.
    EXPECT_EQ(Stored("RLlisttitle", ruleA), QStringLiteral("<a href=\"<%fileid%>\"><%title%></a>"));
    EXPECT_EQ(Stored("urlattr", ruleA), QStringLiteral("href"));
}

// A level whose name was emptied refuses its save on leaving the next-level pattern: the
// level shown and the typed pattern stay; a name set again lets the click through.
TEST_F(EditorKeysCj, RefusedLevelSaveKeepsTheLevelShown) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabPages);
        auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
        QWidget* name = ed->Control(QStringLiteral("pagesname"));
        QWidget* rule = ed->Control(QStringLiteral("pagesrule"));
        ASSERT_EQ(levels->currentRow(), 0);
        Retype(name, "");
        Retype(rule, "<b><%fileid%></b>");
        ClickRow(levels, 1);
        WaitFor([&] { return !messages.isEmpty(); });
        EXPECT_EQ(messages, QStringList{QStringLiteral("页面名称不能为空")});
        EXPECT_EQ(levels->currentRow(), 0);
        EXPECT_EQ(QApplication::focusWidget(), rule);
        EXPECT_EQ(TextOf(rule), QStringLiteral("<b><%fileid%></b>"));
        messages.clear();
        Retype(name, "L1");
        ClickAt(rule);
        ClickRow(levels, 1);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(levels->currentRow(), 1);
        EXPECT_EQ(TextOf(name), QStringLiteral("第二页"));
        EXPECT_TRUE(ed->Rules()->Value(QStringLiteral("pagesrule")).toString().contains(QStringLiteral("<@L1@><b><%fileid%></b>")));
        ClickAt(ed->CancelButton());
    });
}

// The level's 保存 (a click or Enter in the name) with a name the save refuses: one box,
// the name focused and selected for the next try, 保存 still usable, nothing stored.
TEST_F(EditorKeysCj, RefusedLevelNameStaysForTheNextTry) {
    struct Case {
        const char* title;
        const char* name;
        bool enter;
        const char* message;
    };
    const Case cases[] = {
        {"empty, 保存 clicked", "", false, "页面名称不能为空"},
        {"another level's name, 保存 clicked", "第二页", false, "页面名称重复，请修改"},
        {"another level's name, Enter", "第二页", true, "页面名称重复，请修改"},
        {"eleven Chinese characters, Enter", "一二三四五六七八九十一", true, "页面名称不能超过20字节"},
    };
    const QString storedNames = Stored("pagesname", ruleA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        messages.clear();
        RunEditor([&](TFrm_pz_cj* ed) {
            OpenTab(ed, kCjTabPages);
            auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
            auto* name = qobject_cast<QLineEdit*>(ed->Control(QStringLiteral("pagesname")));
            QWidget* save = ed->Control(QStringLiteral("btn_pagessave"));
            ASSERT_EQ(levels->currentRow(), 0);
            Retype(name, c.name);
            ASSERT_TRUE(save->isEnabled());
            if (c.enter) Key(name, Qt::Key_Return);
            else ClickAt(save);
            WaitFor([&] { return !messages.isEmpty(); });
            EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(levels->currentRow(), 0);
            EXPECT_EQ(levels->item(0)->text(), QStringLiteral("内容页"));
            EXPECT_EQ(QApplication::focusWidget(), name);
            EXPECT_EQ(name->text(), QString::fromUtf8(c.name));
            EXPECT_EQ(name->selectedText(), name->text());
            EXPECT_TRUE(save->isEnabled());
            ClickAt(ed->CancelButton());
        });
        EXPECT_EQ(Stored("pagesname", ruleA), storedNames);
    }
}

// ---------------------------------------------------------------- exits that pass

// A field whose check passes lets the click through, tidied or saved on the way.
TEST_F(EditorKeysCj, PassedExitLetsTheClickThrough) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabList);
        QWidget* items = ed->Control(QStringLiteral("DBMemo4"));
        Retype(items, " <a><%fileid%></a> ");
        ClickTab(ed->Pages(), kCjTabPaging);
        EXPECT_EQ(ed->Pages()->currentIndex(), kCjTabPaging);
        EXPECT_EQ(TextOf(items), QStringLiteral("<a><%fileid%></a>"));
        // A counter of digits only (0010 keeps its zeros); the end field gets its own exit.
        QWidget* start = ed->Control(QStringLiteral("subpagestart"));
        QWidget* end = ed->Control(QStringLiteral("subpageend"));
        Retype(start, "0010");
        ClickAt(end);
        EXPECT_EQ(QApplication::focusWidget(), end);
        EXPECT_EQ(TextOf(start), QStringLiteral("0010"));
        Type(end, "0001");
        // A tidy group saved by leaving its name.
        OpenTab(ed, kCjTabTidy);
        auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
        ClickRow(groups, 0);
        Retype(ed->Control(QStringLiteral("zlname")), "G1");
        ClickRow(groups, 1);
        EXPECT_EQ(groups->currentRow(), 1);
        EXPECT_EQ(groups->item(0)->text(), QStringLiteral("G1"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ClickAt(ed->ApplyButton());
    });
    EXPECT_EQ(Stored("RLlisttitle", ruleA), QStringLiteral("<a><%fileid%></a>"));
    EXPECT_EQ(Stored("subpagestart", ruleA), QStringLiteral("0010"));
    EXPECT_TRUE(Stored("zhengliname", ruleA).startsWith(QStringLiteral("G1")));
}

// Tab leaves a field (a memo too: it types no tab) with the field's exit check; a
// refusal shows one box and the focus stays.
TEST_F(EditorKeysCj, TabLeavesAFieldThroughItsExit) {
    struct Case {
        int tab;
        int pagingTab;
        const char* field;
        const char* typed;
        const char* message;  // nullptr: the focus goes on
        const char* textAfter;
    };
    const Case cases[] = {
        {kCjTabPaging, 0, "subpagestart", "1.5", "此处必须填写数字", "1"},
        {kCjTabList, -1, "DBMemo4", "<%title<%fileid%>", "规则标记使用错误，请修改", "<%title<%fileid%>"},
        {kCjTabList, -1, "DBRLlist", " <b><%content%></b>", nullptr, "<b><%content%></b>"},
        {kCjTabBasic, -1, "ljxzlw", "mailto:", nullptr, "mailto:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        messages.clear();
        RunEditor([&](TFrm_pz_cj* ed) {
            OpenTab(ed, c.tab, c.pagingTab);
            QWidget* field = ed->Control(QLatin1String(c.field));
            Retype(field, c.typed);
            Key(field, Qt::Key_Tab);
            WaitFor([&] { return c.message ? !messages.isEmpty() : QApplication::focusWidget() != field; });
            EXPECT_EQ(TextOf(field), QString::fromUtf8(c.textAfter));
            if (c.message) {
                EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
                EXPECT_EQ(QApplication::focusWidget(), field);
            } else {
                EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
                EXPECT_NE(QApplication::focusWidget(), field);
            }
            ClickAt(ed->CancelButton());
        });
    }
}

// ---------------------------------------------------------------- clicks and changes

// Each click or typed change enables 应用; only the list, paging, download and cookie
// fields (and the download switch) mark the rule's unposted articles for removal.
TEST_F(EditorKeysCj, ClicksAndChangesEnableApplyAndMarkOnlyListEdits) {
    struct Case {
        const char* title;
        int tab;
        int pagingTab;
        const char* control;
        const char* typed;  // nullptr: a click
        int radio;          // a button of a radio group, -1 none
        bool marks;
        const char* column;
        const char* value;
    };
    const Case cases[] = {
        {"check box (ticked by default)", kCjTabBasic, -1, "isurlencode", nullptr, -1, false, "isurlencode", "0"},
        {"code page", kCjTabBasic, -1, "charset", nullptr, 1, false, "charset", "1"},
        {"collection order", kCjTabBasic, -1, "dbsort", nullptr, 2, false, "sort", "2"},
        {"access delay", kCjTabBasic, -1, "accessdelay", "5", -1, false, "accessdelay", "5"},
        {"link exceptions", kCjTabBasic, -1, "ljxzlw", "mailto:", -1, true, "ljxzlw", "mailto:"},
        {"paging method", kCjTabPaging, 0, "subpageflag2", nullptr, -1, false, "subpageflag", "2"},
        {"paging step", kCjTabPaging, 0, "subpagestep", "2", -1, true, "subpagestep", "2"},
        {"download switch", kCjTabDownload, -1, "DBdown", nullptr, -1, true, "down", "-1"},
        {"cookies", kCjTabLogin, -1, "lgcookies", "a=b", -1, true, "lgcookies", "a=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RunEditor([&](TFrm_pz_cj* ed) {
            OpenTab(ed, c.tab, c.pagingTab);
            ASSERT_FALSE(ed->ApplyButton()->isEnabled());
            QWidget* w = ed->Control(QLatin1String(c.control));
            ASSERT_TRUE(w);
            if (c.typed) Retype(w, c.typed);
            else if (c.radio >= 0) ClickAt(w->findChildren<QRadioButton*>().at(c.radio));
            else ClickAt(w);
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            EXPECT_EQ(ed->EditedRules().contains(ruleA), c.marks);
            ClickAt(ed->ApplyButton());
            EXPECT_EQ(Stored(c.column, ruleA).toLower(), QLatin1String(c.value));
            ClickAt(ed->CancelButton());
        });
    }
}

// 全部 disables 指定数量 and enables it again; the two paging switches share one column.
TEST_F(EditorKeysCj, SwitchesEnableTheirControls) {
    RunEditor([&](TFrm_pz_cj* ed) {
        QWidget* all = ed->Control(QStringLiteral("dbgetall"));
        QWidget* num = ed->Control(QStringLiteral("dbgetnum"));
        ClickAt(all);
        EXPECT_FALSE(num->isEnabled());
        ClickAt(all);
        EXPECT_TRUE(num->isEnabled());
        OpenTab(ed, kCjTabPaging, 1);
        auto* collect = qobject_cast<QCheckBox*>(ed->Control(QStringLiteral("subpageflag")));
        auto* logic = qobject_cast<QCheckBox*>(ed->Control(QStringLiteral("subpageflag2")));
        ClickAt(collect);
        EXPECT_TRUE(collect->isChecked());
        ClickTab(ed->PagingPages(), 0);  // showing the other method disables its controls
        EXPECT_FALSE(ed->Control(QStringLiteral("subpageRL2"))->isEnabled());
        EXPECT_TRUE(logic->isEnabled());
        ClickAt(logic);
        EXPECT_TRUE(logic->isChecked());
        EXPECT_FALSE(collect->isChecked());
        EXPECT_TRUE(ed->Control(QStringLiteral("subpageRL2"))->isEnabled());
        EXPECT_EQ(ed->Rules()->Value(QStringLiteral("subpageflag")).toInt(), 2);
        // A level name with a forbidden character is refused as it is typed.
        OpenTab(ed, kCjTabPages);
        QWidget* name = ed->Control(QStringLiteral("pagesname"));
        Retype(name, "a/");
        EXPECT_EQ(messages, QStringList{QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号")});
        EXPECT_EQ(TextOf(name), QString());
        EXPECT_EQ(QApplication::focusWidget(), name);
        ClickAt(ed->CancelButton());
    });
}

// The group commands without a group chosen say why; the level and group row commands
// are usable only while what they act on is shown.
TEST_F(EditorKeysCj, CommandsSayWhyOrWaitForWhatTheyActOn) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabTidy);
        const std::pair<const char*, const char*> refusals[] = {{"btn_zlcopy", "没有选择要复制的整理组"},
                                                                {"btn_zldel", "没有选择要删除的整理组"},
                                                                {"btn_zlout", "没有选择要导出的整理组"}};
        for (const auto& [button, message] : refusals) {
            SCOPED_TRACE(button);
            messages.clear();
            ClickAt(ed->Control(QLatin1String(button)));
            EXPECT_EQ(messages, QStringList{QString::fromUtf8(message)});
        }
        EXPECT_FALSE(ed->Control(QStringLiteral("TB13"))->isEnabled());
        EXPECT_FALSE(ed->Control(QStringLiteral("btn_zlitemadd"))->isEnabled());
        auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
        ClickRow(groups, 0);
        EXPECT_TRUE(ed->Control(QStringLiteral("TB13"))->isEnabled());
        EXPECT_TRUE(ed->Control(QStringLiteral("btn_zlitemadd"))->isEnabled());
        EXPECT_FALSE(ed->Control(QStringLiteral("btn_zlitemdel"))->isEnabled());
        auto* grid = qobject_cast<QTableWidget*>(ed->Control(QStringLiteral("zlitems")));
        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
        EXPECT_TRUE(ed->Control(QStringLiteral("btn_zlitemdel"))->isEnabled());
        // Copying twice: 复制于组一, then 复制于组一1.
        messages.clear();
        ClickRow(groups, 0);
        ClickAt(ed->Control(QStringLiteral("btn_zlcopy")));
        ClickRow(groups, 0);
        ClickAt(ed->Control(QStringLiteral("btn_zlcopy")));
        ASSERT_EQ(groups->count(), 4);
        EXPECT_EQ(groups->item(2)->text(), QStringLiteral("复制于组一"));
        EXPECT_EQ(groups->item(3)->text(), QStringLiteral("复制于组一1"));
        EXPECT_EQ(groups->currentRow(), 3);

        // Levels: only the last one can be deleted.
        OpenTab(ed, kCjTabPages);
        auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
        ASSERT_EQ(levels->currentRow(), 0);
        EXPECT_FALSE(ed->Control(QStringLiteral("btn_pagesdel"))->isEnabled());
        ClickRow(levels, 1);
        EXPECT_TRUE(ed->Control(QStringLiteral("btn_pagesdel"))->isEnabled());
        ClickAt(ed->Control(QStringLiteral("btn_pagesadd")));
        ASSERT_EQ(levels->count(), 3);
        EXPECT_EQ(levels->currentItem()->text(), QStringLiteral("新页面1"));
        EXPECT_EQ(TextOf(ed->Control(QStringLiteral("pagesname"))), QStringLiteral("新页面1"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ClickAt(ed->CancelButton());
    });
}

// ---------------------------------------------------------------- keys

// Enter: a line break in a memo, nothing in a one-line field, the 保存 of the level or
// tidy group shown from its fields.
TEST_F(EditorKeysCj, EnterGoesOnlyToTheSaveShown) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabList);
        QWidget* urlfile = ed->Control(QStringLiteral("dbedit4"));
        Retype(urlfile, "http://h/");
        Key(urlfile, Qt::Key_Return);
        EXPECT_EQ(TextOf(urlfile), QStringLiteral("http://h/"));
        QWidget* area = ed->Control(QStringLiteral("DBRLlist"));
        Retype(area, "a");
        Key(area, Qt::Key_Return);
        Type(area, "b");
        EXPECT_EQ(TextOf(area), QStringLiteral("a\nb"));

        OpenTab(ed, kCjTabPages);
        auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
        ASSERT_EQ(levels->currentRow(), 0);
        QWidget* name = ed->Control(QStringLiteral("pagesname"));
        Retype(name, "P1");
        Key(name, Qt::Key_Return);
        EXPECT_EQ(levels->item(0)->text(), QStringLiteral("P1"));
        EXPECT_TRUE(ed->Rules()->Value(QStringLiteral("pagesname")).toString().startsWith(QStringLiteral("P1")));
        QWidget* url = ed->Control(QStringLiteral("pagesurl"));
        Retype(url, "http://h/<%fileid%>");
        Key(url, Qt::Key_Return);
        EXPECT_EQ(TextOf(url), QStringLiteral("http://h/<%fileid%>"));
        EXPECT_TRUE(ed->Rules()->Value(QStringLiteral("pagesurl")).toString().contains(QStringLiteral("<@P1@>http://h/<%fileid%><@/P1@>")));

        OpenTab(ed, kCjTabTidy);
        auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
        ClickRow(groups, 1);
        QWidget* zl = ed->Control(QStringLiteral("zlname"));
        Retype(zl, "G2");
        Key(zl, Qt::Key_Return);
        EXPECT_EQ(groups->item(1)->text(), QStringLiteral("G2"));
        // Each tab keeps its 保存 for Enter: back from the levels, the group's takes it.
        OpenTab(ed, kCjTabPages);
        OpenTab(ed, kCjTabTidy);
        Retype(zl, "G3");
        Key(zl, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(groups->item(1)->text(), QStringLiteral("G3"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_TRUE(ed->isVisible());
        ClickAt(ed->CancelButton());
    });
    EXPECT_EQ(Stored("pagesname", ruleA), QStringLiteral("内容页\r\n第二页"));  // 取消 dropped the saves
}

// The keyboard alone: arrows choose a level and a group, F2 edits a tidy cell, the
// counters take digits and dots only, Esc closes an open drop-down and nothing else.
TEST_F(EditorKeysCj, KeyboardAloneReachesLevelsGroupsCellsAndLists) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabPages);
        auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
        ClickRow(levels, 0);
        Key(levels, Qt::Key_Down);
        EXPECT_EQ(TextOf(ed->Control(QStringLiteral("pagesname"))), QStringLiteral("第二页"));

        OpenTab(ed, kCjTabTidy);
        auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
        ClickRow(groups, 0);
        Key(groups, Qt::Key_Down);
        EXPECT_EQ(TextOf(ed->Control(QStringLiteral("zlname"))), QStringLiteral("组二"));
        auto* grid = qobject_cast<QTableWidget*>(ed->Control(QStringLiteral("zlitems")));
        ASSERT_EQ(grid->rowCount(), 1);
        ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 1)).center());
        bool edited = false;
        auto watch = mktest::InNextModal([&](QWidget* in) {
            auto* memo = in->findChild<QPlainTextEdit*>();
            ASSERT_TRUE(memo);
            mktest::Click(memo);
            ASSERT_TRUE(mktest::WaitForFocus(memo));
            Key(memo, Qt::Key_A, Qt::ControlModifier);
            mktest::TypeInto(memo, "dd");
            edited = true;
            mktest::Click(mktest::ButtonCaptioned(in, QStringLiteral("确定")));
        });
        Key(grid, Qt::Key_F2);
        WaitFor([&] { return edited && QApplication::activeModalWidget() == ed; });
        EXPECT_TRUE(edited) << "F2 opened no text editor";
        EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("dd"));

        OpenTab(ed, kCjTabPaging, 0);
        QWidget* start = ed->Control(QStringLiteral("subpagestart"));
        Retype(start, "a1.b2-");
        EXPECT_EQ(TextOf(start), QStringLiteral("1.2"));

        auto* from = qobject_cast<QComboBox*>(ed->Control(QStringLiteral("spfrompage")));
        ClickAt(from);
        ASSERT_TRUE(QTest::qWaitFor([&] { return from->view()->isVisible(); }, 2000));
        Key(from->view(), Qt::Key_Escape);
        EXPECT_FALSE(from->view()->isVisible());
        EXPECT_TRUE(ed->isVisible());
        ClickAt(ed->CancelButton());
    });
}

// The two "所属采集页" lists show one column: a choice in one shows in the other, and
// showing the paging tab refills both from the levels.
TEST_F(EditorKeysCj, PageListsOfThePagingTabAgree) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabPages);
        auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
        ClickRow(levels, 1);
        Retype(ed->Control(QStringLiteral("pagesname")), "P2");
        ClickAt(ed->Control(QStringLiteral("btn_pagessave")));
        OpenTab(ed, kCjTabPaging, 0);
        auto* from = qobject_cast<QComboBox*>(ed->Control(QStringLiteral("spfrompage")));
        auto* from2 = qobject_cast<QComboBox*>(ed->Control(QStringLiteral("spfrompage2")));
        ASSERT_EQ(from->count(), 2);
        EXPECT_EQ(from->itemText(1), QStringLiteral("P2"));
        ClickAt(from);
        ASSERT_TRUE(QTest::qWaitFor([&] { return from->view()->isVisible(); }, 2000));
        Key(from->view(), Qt::Key_Down);
        Key(from->view(), Qt::Key_Return);
        EXPECT_EQ(from->currentText(), QStringLiteral("P2"));
        EXPECT_EQ(from2->currentText(), QStringLiteral("P2"));
        EXPECT_EQ(ed->Rules()->Value(QStringLiteral("spfrompage")).toString(), QStringLiteral("P2"));
        ClickAt(ed->CancelButton());
    });
}

}  // namespace

namespace {

QToolButton* ToolIn(TFrm_pz_cj* ed, const char* name) { return qobject_cast<QToolButton*>(ed->Control(QLatin1String(name))); }

void ClickCell(QTableWidget* grid, int row, int col) {
    ASSERT_TRUE(grid && row < grid->rowCount());
    ClickAt(grid->viewport(), grid->visualRect(grid->model()->index(row, col)).center());
}

}  // namespace

// The tidy rows as a person orders them: a row added, moved up and down, an empty find
// refused by 保存 on its cell, the row deleted, 保存 again; deleting the last group shows
// the one before it.
TEST_F(EditorKeysCj, TidyRowsAddMoveDeleteAndSave) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabTidy);
        auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
        auto* grid = qobject_cast<QTableWidget*>(ed->Control(QStringLiteral("zlitems")));
        QWidget* save = ed->Control(QStringLiteral("btn_zlsave"));
        ClickRow(groups, 0);
        ASSERT_EQ(grid->rowCount(), 1);
        ClickAt(ToolIn(ed, "btn_zlitemadd"));
        ASSERT_EQ(grid->rowCount(), 2);
        ClickCell(grid, 0, 0);
        ClickAt(ToolIn(ed, "btn_zlitemdown"));
        EXPECT_EQ(grid->currentRow(), 1);
        EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("a"));
        EXPECT_TRUE(save->isEnabled());
        ClickAt(ToolIn(ed, "btn_zlitemdown"));  // the last row stays
        EXPECT_EQ(grid->currentRow(), 1);
        ClickAt(save);
        EXPECT_EQ(messages, QStringList{QStringLiteral("规则不能为空，请修改第1条替换规则")});
        EXPECT_EQ(QApplication::focusWidget(), grid);
        EXPECT_EQ(grid->currentRow(), 0);
        messages.clear();
        ClickAt(ToolIn(ed, "btn_zlitemdel"));
        ASSERT_EQ(grid->rowCount(), 1);
        ClickAt(save);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(QApplication::focusWidget(), ed->ApplyButton());
        EXPECT_TRUE(ed->Rules()->Value(QStringLiteral("zhengliitem")).toString().contains(QStringLiteral("<@组一@><%~%>a<%=%>b<%~%><@/组一@>")));
        // The last group deleted: the one before it is shown.
        ClickRow(groups, 1);
        ClickAt(ToolIn(ed, "btn_zldel"));
        ASSERT_EQ(groups->count(), 1);
        EXPECT_EQ(groups->currentRow(), 0);
        EXPECT_EQ(TextOf(ed->Control(QStringLiteral("zlname"))), QStringLiteral("组一"));
        EXPECT_EQ(ed->Rules()->Value(QStringLiteral("zhengliname")).toString(), QStringLiteral("组一"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ClickAt(ed->CancelButton());
    });
    EXPECT_EQ(Stored("zhengliname", ruleA), QStringLiteral("组一\r\n组二"));
}

// The tidy grid from the keyboard: the arrow keys move between its cells, Tab leaves it
// for the next control (it went round its cells for ever).
TEST_F(EditorKeysCj, TabLeavesTheTidyGrid) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabTidy);
        auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
        auto* grid = qobject_cast<QTableWidget*>(ed->Control(QStringLiteral("zlitems")));
        ClickRow(groups, 0);
        ClickCell(grid, 0, 0);
        ASSERT_EQ(QApplication::focusWidget(), grid);
        Key(ed, Qt::Key_Right);
        EXPECT_EQ(grid->currentColumn(), 1);
        Key(ed, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        EXPECT_TRUE(next && next != grid && !grid->isAncestorOf(next)) << "Tab stayed in the grid";
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ClickAt(ed->CancelButton());
    });
}

// The item lists of a level: ">" gives an item back, "<" puts it on another level; each
// move saves the level shown, and the lists agree with the stored levels.
TEST_F(EditorKeysCj, LevelItemsMoveBetweenLevels) {
    RunEditor([&](TFrm_pz_cj* ed) {
        OpenTab(ed, kCjTabPages);
        auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
        auto* mine = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpageitems")));
        auto* free = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Litems")));
        ASSERT_EQ(levels->currentRow(), 0);
        ASSERT_EQ(mine->count(), 1);
        EXPECT_EQ(free->count(), 0);
        ClickRow(mine, 0);
        ClickAt(ToolIn(ed, "btn_pages2R"));
        EXPECT_EQ(mine->count(), 0);
        ASSERT_EQ(free->count(), 1);
        EXPECT_EQ(QApplication::focusWidget(), ed->Control(QStringLiteral("btn_pagessave")));
        EXPECT_FALSE(ed->Rules()->Value(QStringLiteral("pagesitem")).toString().contains(QStringLiteral("标题")));
        ClickRow(levels, 1);
        ASSERT_EQ(free->count(), 1);
        EXPECT_EQ(free->item(0)->text(), QStringLiteral("标题"));
        ClickRow(free, 0);
        ClickAt(ToolIn(ed, "btn_pages2L"));
        EXPECT_EQ(free->count(), 0);
        ASSERT_EQ(mine->count(), 2);
        const QString stored = ed->Rules()->Value(QStringLiteral("pagesitem")).toString();
        EXPECT_TRUE(stored.contains(QStringLiteral("<@第二页@>标题\r\n正文<@/第二页@>"))) << stored.toStdString();
        ClickRow(levels, 0);
        EXPECT_EQ(mine->count(), 0);
        EXPECT_EQ(free->count(), 0);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ClickAt(ed->CancelButton());
    });
}

// A tree command by its shortcut leaves the focused field as a click on the tree does: a
// refused exit shows one box, keeps the field, its text and the rule shown, and the
// command does nothing; an exit that passes lets the command run.
TEST_F(EditorKeysCj, TreeShortcutsLeaveTheFieldThroughItsExit) {
    struct Case {
        const char* title;
        int tab;
        const char* field;
        const char* typed;
        Qt::Key key;
        const char* message;  // nullptr: the exit passes and the command runs
    };
    const Case cases[] = {
        {"list pattern, Alt+I", kCjTabList, "DBMemo4", "x<%title<%content%>", Qt::Key_I, "规则标记使用错误，请修改"},
        {"next-level pattern, Alt+C", kCjTabPages, "pagesrule", "<%fileid<%", Qt::Key_C, "数据项采集规则标记使用错误，请修改"},
        {"tidy group renamed to another, Alt+Delete", kCjTabTidy, "zlname", "组二", Qt::Key_Delete, "整理组名称重复，请修改"},
        {"data item pattern, Alt+G", kCjTabItems, "itemrule", "<%content<%", Qt::Key_G, "数据项采集规则标记使用错误，请修改"},
        {"list pattern that passes, Alt+I", kCjTabList, "DBMemo4", " <a><%fileid%></a> ", Qt::Key_I, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        messages.clear();
        const QString rules = mktest::ScalarSql(QStringLiteral("select count(*) from rule_c"));
        const QString groups = mktest::ScalarSql(QStringLiteral("select count(*) from glist"));
        RunEditor([&](TFrm_pz_cj* ed) {
            OpenTab(ed, c.tab);
            if (c.tab == kCjTabTidy) ClickRow(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames"))), 0);
            if (c.tab == kCjTabItems) ClickRow(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist"))), 1);
            QWidget* field = ed->Control(QLatin1String(c.field));
            Retype(field, c.typed);
            ASSERT_EQ(QApplication::focusWidget(), field);
            ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
            Key(field, c.key, Qt::AltModifier);
            WaitFor([&] { return c.message ? !messages.isEmpty() : ed->Rules()->CurrentId() != ruleA; });
            if (c.message) {
                EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_EQ(TextOf(field), QString::fromUtf8(c.typed));
                EXPECT_EQ(ed->Rules()->CurrentId(), ruleA);
                EXPECT_EQ(ed->Pages()->currentIndex(), c.tab);
            } else {
                EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
                EXPECT_NE(ed->Rules()->CurrentId(), ruleA);
            }
            ClickAt(ed->CancelButton());
        });
        if (c.message) {
            EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")), rules);
            EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from glist")), groups);
        } else {
            EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select count(*) from rule_c")).toInt(), rules.toInt() + 1);
        }
        EXPECT_EQ(Stored("RLlisttitle", ruleA),
                  c.message ? QStringLiteral("<a href=\"<%fileid%>\"><%title%></a>") : QStringLiteral("<a><%fileid%></a>"));
    }
}

// The window's close box closes as 确定's close does: the field checks run first and a
// refusal keeps the window open on the field; otherwise the pending edits are written.
TEST_F(EditorKeysCj, CloseBoxChecksThenWritesThePendingEdits) {
    struct Case {
        const char* title;
        int tab;
        const char* field;
        const char* typed;
        const char* message;  // nullptr: the window closes
    };
    const Case cases[] = {
        {"list area typed", kCjTabList, "DBRLlist", "<ul><%content%></ul>", nullptr},
        {"link attributes emptied", kCjTabBasic, "urlattr", "", "HTMl网址标记属性名需要至少一个"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        messages.clear();
        RunEditor([&](TFrm_pz_cj* ed) {
            OpenTab(ed, c.tab);
            QWidget* field = ed->Control(QLatin1String(c.field));
            Retype(field, c.typed);
            QCloseEvent close;  // what the window system sends for a click on the close box
            QApplication::sendEvent(ed->windowHandle(), &close);
            WaitFor([&] { return c.message ? !messages.isEmpty() : !ed->isVisible(); });
            if (c.message) {
                EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
                EXPECT_TRUE(ed->isVisible());
                EXPECT_EQ(QApplication::focusWidget(), field);
                ClickAt(ed->CancelButton());
            } else {
                EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
                EXPECT_FALSE(ed->isVisible());
            }
        });
    }
    EXPECT_EQ(Stored("RLlist", ruleA), QStringLiteral("<ul><%content%></ul>"));
    EXPECT_EQ(Stored("urlattr", ruleA), QStringLiteral("href"));
}
