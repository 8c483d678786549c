// The plan editor driven as a person drives it: it is opened modally the way the main
// window's menu opens it, and mouse and key events go to its QWindow. What a key does is
// checked against the database: Enter presses no button, Esc closes as 取消, and a
// change the database cannot take in full stays pending or is dropped by 取消.
#include "common/settings.h"
#include "config/editor_db.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/other_writer.h"
#include "fixtures/statement_hook.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace mk;

namespace {

// ---------------------------------------------------------------- window-system input

using mktest::BoxCounter;
using mktest::Click;
using mktest::ClickBox;
using mktest::Key;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WindowOf;
using mktest::WaitForFocus;

using mktest::StillOpen;
QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }

}  // namespace

// ---------------------------------------------------------------- plan editor

namespace {

// Another program's connection to the database, which takes it (begin exclusive) as the
// editor begins to read the plans once its hook is armed, or at once by Hold. Meanwhile
// the editor's own wait is short; at the end the hold is released, the connection closed
// and the wait put back.
class PlansReadHeld {
public:
    explicit PlansReadHeld(mktest::TestDb& db)
        : conn_(db.dm().Conn), hook(db.dm().Conn, "select id, rulecj, dayaction from plan", [this] { Hold(); }, false) {
        EXPECT_TRUE(QSqlQuery(conn_).exec(QStringLiteral("pragma busy_timeout=100")));
        EXPECT_EQ(sqlite3_open(QFile::encodeName(db.path()).constData(), &other_), SQLITE_OK);
    }
    ~PlansReadHeld() {
        Release();
        sqlite3_close(other_);
        EXPECT_TRUE(QSqlQuery(conn_).exec(QStringLiteral("pragma busy_timeout=5000")));
    }
    PlansReadHeld(const PlansReadHeld&) = delete;
    PlansReadHeld& operator=(const PlansReadHeld&) = delete;
    void Hold() { EXPECT_EQ(sqlite3_exec(other_, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK); }
    void Release() { sqlite3_exec(other_, "rollback", nullptr, nullptr, nullptr); }

private:
    QSqlDatabase conn_;
    sqlite3* other_ = nullptr;

public:
    mktest::OnStatement hook;
};

class EditorKeysPlan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DataConfig.IniPath = db.file("mk.ini");
        const qint64 ga = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('组A', 'cj')"));
        const qint64 gb = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('组B', 'cj')"));
        const qint64 gm = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('中间组', 'key')"));
        const qint64 gpo = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('发布组', 'post')"));
        const qint64 gp = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('方案组', 'plan')"));
        const auto rule = [](const char* table, const char* name, qint64 g, const char* more = "") {
            return mktest::ExecSql(QStringLiteral("insert into %1 (name, g_id%2) values ('%3', %4%5)")
                                       .arg(QLatin1String(table), QString::fromUtf8(more).section(u'|', 0, 0),
                                            QString::fromUtf8(name))
                                       .arg(g)
                                       .arg(QString::fromUtf8(more).section(u'|', 1)));
        };
        cj1 = rule("rule_c", "规则一", ga);
        cj2 = rule("rule_c", "规则二", ga);
        cj3 = rule("rule_c", "规则三", gb);
        mg1 = rule("rule_key", "中间一", gm);
        post1 = rule("rule_post", "发布一", gpo, ", URLpost, ptitle|, 'http://127.0.0.1:1/post', 'title'");
        post2 = rule("rule_post", "发布二", gpo);  // no posting address: its check refuses it
        p1 = mktest::ExecSql(QStringLiteral("insert into plan (name, g_id, rulecj, rulepost, plandelay, istime, autotime) "
                                            "values ('方案一', %1, %2, %3, 30, 0, "
                                            "'<@autotime@>08:30;17:05;,2,6,<@/autotime@>')")
                                 .arg(gp)
                                 .arg(cj1)
                                 .arg(post1));
        for (int posted : {0, -1, 0})
            mktest::ExecSql(QStringLiteral("insert into list (planid, title, postflag) values (%1, 't', %2)").arg(p1).arg(posted));
        Settings.recplan = int(p1);
        CurPlanId.clear();
    }
    void TearDown() override {
        Prompts() = ConfigPrompts();
        PlanLinks() = {};
        DataConfig.IniPath.clear();
    }
    QString Stored(const char* column) const {
        return Scalar(QStringLiteral("select %1 from plan where id=%2").arg(QLatin1String(column)).arg(p1));
    }
    void Run(const std::function<void(TFrm_plan*)>& drive) {
        mktest::RunModalAs<TFrm_plan>([] { ShowPlanEditor(nullptr); }, drive, true);
    }
    static void ShowPage(TFrm_plan* ed, int page) {
        QTabBar* bar = ed->Pages->tabBar();
        Click(bar, bar->tabRect(page).center());
        ASSERT_EQ(ed->Pages->currentIndex(), page);
    }
    // Opens a chooser's list by a click and clicks the row with this text.
    static void ChooseFromList(QComboBox* combo, const QString& text) {
        Click(combo);
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        QAbstractItemView* view = combo->view();
        const int row = combo->findText(text, Qt::MatchEndsWith);
        ASSERT_GE(row, 0);
        Click(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
        EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    }
    static bool Closed() { return WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000); }

    mktest::TestDb db;
    qint64 cj1 = 0, cj2 = 0, cj3 = 0, mg1 = 0, post1 = 0, post2 = 0, p1 = 0;
};

// Each control of the three pages, used with the mouse or the keys a person uses on it,
// enables 应用, and 应用 stores what it shows in its column.
TEST_F(EditorKeysPlan, EachControlTakesItsInputAndApplyStoresIt) {
    struct Case {
        const char* name;
        int page;
        std::function<void(TFrm_plan*)> act;
        const char* column;
        QString stored;
    };
    const auto typeNumber = [](QSpinBox* s, const char* text) {
        Click(s);
        Key(s, Qt::Key_A, Qt::ControlModifier);
        TypeInto(s, text);
    };
    const Case cases[] = {
        {"interval", 0, [&](TFrm_plan* ed) { typeNumber(ed->plandelay, "45x"); }, "plandelay", "45"},
        {"runs per day", 0, [&](TFrm_plan* ed) { typeNumber(ed->dayaction, "123456"); }, "dayaction", "12345"},
        {"posts per run", 0, [&](TFrm_plan* ed) { typeNumber(ed->postnum, "3"); }, "postnum", "3"},
        {"force posting", 0, [](TFrm_plan* ed) { ClickBox(ed->forcepost); }, "forcepost", "-1"},
        {"own duplicate check", 0, [](TFrm_plan* ed) { ClickBox(ed->selfchk); },
         "selfchk", "-1"},
        {"upload first", 0, [](TFrm_plan* ed) { ClickBox(ed->dbsort->button(-1)); }, "postsort", "-1"},
        {"check mode by arrow", 0,
         [](TFrm_plan* ed) {
             ClickBox(ed->chkmode->button(1));  // 按标题检查
             Key(ed->chkmode->button(1), Qt::Key_Right);  // 网址和标题
         },
         "chkmode", "2"},
        {"processing rule from its list", 0, [this](TFrm_plan* ed) { ChooseFromList(ed->tc_mg, QStringLiteral("中间一")); },
         "rulemg", QString::number(mg1)},
        {"own file names", 1, [](TFrm_plan* ed) { ClickBox(ed->keepfilename); }, "keepfilename", "-1"},
        {"file name prefix", 1,
         [](TFrm_plan* ed) {
             Click(ed->prename);
             TypeInto(ed->prename, "ab");
         },
         "prename", "ab"},
        {"sub-folder", 1, [](TFrm_plan* ed) { ClickBox(ed->ymdir->button(3)); }, "ymdir", "3"},
        {"drop failed pictures", 1, [](TFrm_plan* ed) { ClickBox(ed->delerrfile); }, "delerrfile", "-1"},
        {"timing on", 2, [](TFrm_plan* ed) { ClickBox(ed->istime); }, "istime", "-1"},
        {"a day", 2,
         [](TFrm_plan* ed) {
             ClickBox(ed->istime);
             ClickBox(ed->week[0]);
         },
         "autotime", "<@autotime@>08:30;17:05;,1,2,6,<@/autotime@>"},
        {"start time typed", 2,
         [](TFrm_plan* ed) {
             ClickBox(ed->istime);
             Key(ed->istime, Qt::Key_Tab);  // into the hours of the start time
             ASSERT_TRUE(WaitForFocus(ed->Timestart));
             TypeInto(ed->Timestart, "09");
         },
         "autotime", "<@autotime@>09:30;17:05;,2,6,<@/autotime@>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mktest::ExecSql(QStringLiteral("update plan set plandelay=30, dayaction=0, postnum=0, forcepost=0, selfchk=0, "
                                       "postsort=0, chkmode=0, rulemg=null, keepfilename=0, prename='', ymdir=0, "
                                       "delerrfile=0, istime=0, autotime='<@autotime@>08:30;17:05;,2,6,<@/autotime@>'"));
        BoxCounter boxes;
        Run([&](TFrm_plan* ed) {
            ShowPage(ed, c.page);
            EXPECT_FALSE(ed->ApplyButton()->isEnabled());
            c.act(ed);
            EXPECT_TRUE(StillOpen(ed));
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            Click(ed->ApplyButton());
            EXPECT_FALSE(ed->ApplyButton()->isEnabled());
            EXPECT_EQ(Stored(c.column), c.stored);
            Click(ed->CancelButton());
            EXPECT_TRUE(Closed());
        });
        EXPECT_EQ(Stored(c.column), c.stored);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
}

// Tabs on from the focus until `target` has it; false when it never comes (a control the
// keyboard cannot reach).
bool TabTo(QWidget* target, int most = 40) {
    for (int i = 0; i < most && !target->hasFocus(); ++i) Key(QApplication::focusWidget(), Qt::Key_Tab);
    return target->hasFocus();
}

// The keyboard alone: Tab reaches the choosers, the number fields, the boxes and 确定;
// the arrow keys choose a rule, digits set a number, Space ticks a box and presses 确定.
TEST_F(EditorKeysPlan, TheKeyboardAloneSetsAPlan) {
    Run([&](TFrm_plan* ed) {
        ASSERT_TRUE(QApplication::focusWidget());
        ASSERT_TRUE(TabTo(ed->tc_cj));
        Key(ed->tc_cj, Qt::Key_Down);  // 规则三
        ASSERT_TRUE(TabTo(ed->plandelay));
        TypeInto(ed->plandelay, "120");  // Tab selected the old value
        ASSERT_TRUE(TabTo(ed->forcepost));
        Key(ed->forcepost, Qt::Key_Space);
        ASSERT_TRUE(TabTo(ed->OkButton()));
        Key(ed->OkButton(), Qt::Key_Space);
        EXPECT_TRUE(Closed());
    });
    EXPECT_EQ(Stored("rulecj"), QString::number(cj3));
    EXPECT_EQ(Stored("plandelay"), QStringLiteral("120"));
    EXPECT_EQ(Stored("forcepost"), QStringLiteral("-1"));
}

// The rule choosers: the arrow keys on a closed chooser step over the rules only, never
// onto a group header, and check none of them on the way; a click on a header in the
// open list chooses nothing, and the Esc that closes the list closes only the list. A
// posting rule picked from the list that its check refuses gives one box and stays
// chosen. A collection rule chosen from the keys and kept by 确定 takes the plan's
// unposted articles with it.
TEST_F(EditorKeysPlan, RuleChoosersByKeysAndFromTheirLists) {
    BoxCounter boxes;
    Run([&](TFrm_plan* ed) {
        const QString a = QString::number(cj1), b = QString::number(cj2), c = QString::number(cj3);
        EXPECT_EQ(ed->tc_cj->CurrentId(), a);
        Click(ed->tc_cj);
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        QAbstractItemView* view = ed->tc_cj->view();
        const int header = ed->tc_cj->findText(QStringLiteral("组B"));
        ASSERT_GE(header, 0);
        Click(view->viewport(), view->visualRect(view->model()->index(header, 0)).center());
        EXPECT_EQ(ed->tc_cj->CurrentId(), a);
        if (QWidget* list = QApplication::activePopupWidget()) Key(list, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        EXPECT_TRUE(StillOpen(ed));
        EXPECT_EQ(ed->tc_cj->CurrentId(), a);
        EXPECT_FALSE(ed->ApplyButton()->isEnabled());

        ASSERT_TRUE(WaitForFocus(ed->tc_cj));
        QStringList seen;
        // The list reads 组A: 规则二, 规则一; 组B: 规则三 (names in pinyin order).
        for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}) {
            Key(ed->tc_cj, k);
            seen << ed->tc_cj->CurrentId();
        }
        EXPECT_EQ(seen, (QStringList{c, c, a, b, b}));
        EXPECT_TRUE(ed->ApplyButton()->isEnabled());
        EXPECT_TRUE(boxes.texts.isEmpty()) << "a rule stepped over was checked";

        ChooseFromList(ed->tc_post, QStringLiteral("发布二"));
        EXPECT_TRUE(WaitFor([&] { return boxes.texts.size() == 1 && QApplication::activeModalWidget() == ed; }, 3000));
        EXPECT_EQ(ed->tc_post->CurrentId(), QString::number(post2));
        Click(ed->OkButton());
        EXPECT_TRUE(Closed());
    });
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("发布规则（发布二）的“发布网址”未设置，请修改！")});
    EXPECT_EQ(Stored("rulecj"), QString::number(cj2));
    EXPECT_EQ(Stored("rulepost"), QString::number(post2));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from list where planid=%1").arg(p1)), QStringLiteral("1"));
}

// A collection rule changed while another program holds the database's write lock past
// the wait, just after the plan is written: its old unposted articles cannot go. One box
// per try that says another program holds the database, the change stays pending (应用 usable, 确定 keeps
// the window open), and the next 应用 or 确定 once the lock is gone takes them.
TEST_F(EditorKeysPlan, RuleChangeWhoseArticlesCannotGoStaysPending) {
    struct Case {
        const char* button;
        bool ok;
    };
    for (const Case c : {Case{"应用", false}, Case{"确定", true}}) {
        SCOPED_TRACE(c.button);
        mktest::ExecSql(QStringLiteral("update plan set rulecj=%1 where id=%2").arg(cj1).arg(p1));
        mktest::ExecSql(QStringLiteral("delete from list"));
        for (int posted : {0, -1, 0})
            mktest::ExecSql(QStringLiteral("insert into list (planid, title, postflag) values (%1, 't', %2)").arg(p1).arg(posted));
        ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec(QStringLiteral("pragma busy_timeout=200")));
        // The other program takes the lock as the editor reads the plans back after writing
        // (armed once the editor has read them at its opening).
        mktest::OtherWriter other(db.path());
        mktest::OnStatement hook(
            db.dm().Conn, "select id, rulecj, dayaction from plan",
            [&] {
                other.Repeat({60000}, 5000);
                other.WaitForFreshHold();
            },
            false);
        const auto unposted = [this] {
            return Scalar(QStringLiteral("select count(*) from list where planid=%1 and postflag=0").arg(p1)).toInt();
        };
        BoxCounter boxes;
        Run([&](TFrm_plan* ed) {
            ASSERT_TRUE(TabTo(ed->tc_cj));
            Key(ed->tc_cj, Qt::Key_Down);  // 规则三
            ASSERT_EQ(ed->tc_cj->CurrentId(), QString::number(cj3));
            hook.Arm();
            QPushButton* button = c.ok ? ed->OkButton() : ed->ApplyButton();
            for (int tries = 1; tries <= 2; ++tries) {
                Click(button);
                ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == tries && QApplication::activeModalWidget() == ed; }));
                EXPECT_TRUE(ed->isVisible());
                EXPECT_TRUE(ed->ApplyButton()->isEnabled());
                EXPECT_EQ(Stored("rulecj"), QString::number(cj3));
                EXPECT_EQ(unposted(), 2);
            }
            other.Stop();
            Click(button);
            if (!c.ok) {
                EXPECT_FALSE(ed->ApplyButton()->isEnabled());
                EXPECT_EQ(unposted(), 0);
                Click(ed->OkButton());
            }
            EXPECT_TRUE(Closed());
        });
        other.Stop();
        ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec(QStringLiteral("pragma busy_timeout=5000")));
        EXPECT_TRUE(hook.Fired());
        ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
        for (const QString& text : boxes.texts) EXPECT_EQ(text, DatabaseHeldText) << text.toStdString();
        EXPECT_EQ(Stored("rulecj"), QString::number(cj3));
        EXPECT_EQ(unposted(), 0);
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from list where planid=%1").arg(p1)), QStringLiteral("1"));
    }
}

// The plans cannot be read (another program holds the database past the wait). At the
// opening the editor does not open: it could not follow a change of rule. After 应用 has
// written the row: one box that says the plan is stored and the old rule's unposted
// articles are not yet deleted, with the database's message; the change of rule stays
// pending, so the next 应用 deletes them.
TEST_F(EditorKeysPlan, PlansNotReadKeepTheChangePending) {
    // As the editor begins to read the plans, the other program takes the database.
    PlansReadHeld other(db);
    auto& hook = other.hook;
    const auto release = [&] { other.Release(); };
    const auto unposted = [this] {
        return Scalar(QStringLiteral("select count(*) from list where planid=%1 and postflag=0").arg(p1)).toInt();
    };
    {
        SCOPED_TRACE("at the opening");
        BoxCounter boxes;
        hook.Arm();
        QTimer opened;  // an editor that opens all the same is closed again
        QObject::connect(&opened, &QTimer::timeout, [] {
            auto* ed = qobject_cast<TFrm_plan*>(QApplication::activeModalWidget());
            if (!ed || !ed->isVisible()) return;
            ADD_FAILURE() << "the editor opened";
            ed->hide();
        });
        opened.start(20);
        ShowPlanEditor(nullptr);  // returns once the box is answered
        EXPECT_TRUE(hook.Fired());
        release();
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！")});
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    {
        SCOPED_TRACE("after 应用");
        BoxCounter boxes;
        Run([&](TFrm_plan* ed) {
            ASSERT_TRUE(TabTo(ed->tc_cj));
            Key(ed->tc_cj, Qt::Key_Down);  // 规则三
            hook.Arm();
            Click(ed->ApplyButton());
            ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 1 && QApplication::activeModalWidget() == ed; }));
            EXPECT_TRUE(hook.Fired());
            EXPECT_TRUE(ed->ApplyButton()->isEnabled());
            release();
            EXPECT_EQ(Stored("rulecj"), QString::number(cj3));
            EXPECT_EQ(unposted(), 2);
            Click(ed->ApplyButton());
            EXPECT_FALSE(ed->ApplyButton()->isEnabled());
            EXPECT_EQ(unposted(), 0);
            Click(ed->OkButton());
            EXPECT_TRUE(Closed());
        });
        ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
        EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("方案已保存，原采集规则的未发布文章尚未删除\r\n")))
            << boxes.texts.first().toStdString();
        EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("locked"))) << boxes.texts.first().toStdString();
    }
}

// A change of collection rule that 应用 stored while the plans could not be read back
// (its unposted articles not yet deleted, as its box said) is dropped by 取消 once the
// database is free again: the window closes and the articles stay.
TEST_F(EditorKeysPlan, CancelDropsAChangeOfRuleLeftPending) {
    // As the editor begins to read the plans back, the other program takes the database.
    PlansReadHeld other(db);
    auto& hook = other.hook;
    const auto release = [&] { other.Release(); };
    const auto unposted = [this] {
        return Scalar(QStringLiteral("select count(*) from list where planid=%1 and postflag=0").arg(p1)).toInt();
    };
    BoxCounter boxes;
    Run([&](TFrm_plan* ed) {
        ASSERT_TRUE(TabTo(ed->tc_cj));
        Key(ed->tc_cj, Qt::Key_Down);  // 规则三
        hook.Arm();
        Click(ed->ApplyButton());
        ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 1 && QApplication::activeModalWidget() == ed; }));
        release();
        EXPECT_EQ(Stored("rulecj"), QString::number(cj3));
        EXPECT_EQ(unposted(), 2);
        Click(ed->CancelButton());
        EXPECT_TRUE(Closed());
    });
    release();
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("方案已保存，原采集规则的未发布文章尚未删除\r\n")))
        << boxes.texts.first().toStdString();
    EXPECT_EQ(Stored("rulecj"), QString::number(cj3));
    EXPECT_EQ(unposted(), 2) << "取消 deleted the old rule's unposted articles";
}

// 取消 while another program holds the database's write lock past the wait, after 应用
// stored a timing and another plan was shown: the window closes at once, the settings
// record is read again (the plan timed by 应用 is among the timed plans), and the plan
// shown is the one remembered for the next opening.
TEST_F(EditorKeysPlan, CancelAfterApplyWithTheDatabaseHeldClosesAtOnce) {
    const qint64 p2 = mktest::ExecSql(
        QStringLiteral("insert into plan (name, g_id, rulecj, plandelay) select '方案二', g_id, rulecj, 30 from plan "
                       "where id=%1")
            .arg(p1));
    mktest::OtherWriter other(db.path());
    qint64 took = -1;
    BoxCounter boxes;
    Run([&](TFrm_plan* ed) {
        ShowPage(ed, 2);
        ClickBox(ed->istime);
        Click(ed->ApplyButton());
        EXPECT_FALSE(ed->ApplyButton()->isEnabled());
        QTreeWidgetItem* second = ed->FindNode(QString::number(p2));
        ASSERT_TRUE(second);
        ed->Tree()->scrollToItem(second);
        Click(ed->Tree()->viewport(), ed->Tree()->visualItemRect(second).center());
        ASSERT_EQ(ed->NameLabel()->text(), QStringLiteral("方案二"));
        other.Repeat({60000}, 5000);
        ASSERT_TRUE(other.WaitForFreshHold());
        QElapsedTimer clock;
        clock.start();
        Click(ed->CancelButton());
        took = clock.elapsed();
        EXPECT_TRUE(Closed());
    });
    other.Stop();
    EXPECT_LT(took, 2500) << "取消 waited for the other program's lock";
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(Stored("istime"), QStringLiteral("-1"));
    EXPECT_TRUE(Settings.TimedPlans.contains(QStringLiteral(",%1,").arg(p1))) << Settings.TimedPlans.toStdString();
    EXPECT_EQ(Settings.recplan, p2);
}

// While another program holds the database: 取消 drops the edits and closes, writing and
// reading nothing and saying nothing; 确定 and 应用 whose plans cannot be read back after
// the write, with no collection rule changed, have nothing left to do and say nothing.
TEST_F(EditorKeysPlan, PlansNotReadWithNoRuleChangedSayNothing) {
    // As the editor begins to read the plans, the other program takes the database.
    PlansReadHeld other(db);
    auto& hook = other.hook;
    const auto hold = [&] { other.Hold(); };
    const auto release = [&] { other.Release(); };
    const auto unposted = [this] {
        return Scalar(QStringLiteral("select count(*) from list where planid=%1 and postflag=0").arg(p1)).toInt();
    };
    const auto interval = [](TFrm_plan* ed) {
        Click(ed->plandelay);
        Key(ed->plandelay, Qt::Key_A, Qt::ControlModifier);
        TypeInto(ed->plandelay, "45");
    };
    const auto rule = [](TFrm_plan* ed) {
        ASSERT_TRUE(TabTo(ed->tc_cj));
        Key(ed->tc_cj, Qt::Key_Down);  // 规则三
    };
    struct Case {
        const char* name;
        std::function<void(TFrm_plan*)> edit;
        std::function<QPushButton*(TFrm_plan*)> button;
        bool heldBefore;  // the database is held before the click (else as the plans are read)
        const char* plandelay;
        QString rulecj;
    };
    const Case cases[] = {
        {"取消 after a change of interval", interval, [](TFrm_plan* ed) { return ed->CancelButton(); }, true, "30",
         QString::number(cj1)},
        {"取消 after a change of rule", rule, [](TFrm_plan* ed) { return ed->CancelButton(); }, true, "30",
         QString::number(cj1)},
        {"确定 after a change of interval", interval, [](TFrm_plan* ed) { return ed->OkButton(); }, false, "45",
         QString::number(cj1)},
        {"应用 after a change of interval", interval, [](TFrm_plan* ed) { return ed->ApplyButton(); }, false, "45",
         QString::number(cj1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxCounter boxes;
        Run([&](TFrm_plan* ed) {
            ShowPage(ed, 0);
            c.edit(ed);
            ASSERT_TRUE(ed->ApplyButton()->isEnabled());
            if (c.heldBefore) hold();
            else hook.Arm();
            Click(c.button(ed));
            mktest::HandlePendingEvents();
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
            if (c.button(ed) == ed->ApplyButton()) {
                EXPECT_FALSE(ed->ApplyButton()->isEnabled());
                EXPECT_TRUE(ed->isVisible());
                release();
                Click(ed->CancelButton());
            }
            EXPECT_TRUE(Closed()) << "the window stayed open";
            release();
        });
        release();
        if (!c.heldBefore) {
            EXPECT_TRUE(hook.Fired());
        }
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(Stored("plandelay"), QLatin1String(c.plandelay));
        EXPECT_EQ(Stored("rulecj"), c.rulecj);
        EXPECT_EQ(unposted(), 2);
        // Put back for the next case.
        mktest::ExecSql(QStringLiteral("update plan set plandelay=30, rulecj=%1 where id=%2").arg(cj1).arg(p1));
    }
}

}  // namespace
