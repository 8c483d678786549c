// The main window while another program holds mk.mdb past the connection's wait, its write
// lock or the whole file: the plan editor closed under the hold leaves the plan tree and
// its ticks as they were, and each write of the main window's own says the hold within a
// second, keeps what the user did and is stored once the other program lets go.
#include "common/settings.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "window_flags.h"
#include "fixtures/other_writer.h"
#include "fixtures/window_input.h"
#include "mk/menu_links.h"
#include "mk/plan_links.h"
#include "platform/inifile.h"
#include "runner/article_grid.h"
#include "runner/main_window.h"
#include "runner/plan_db.h"
#include "storage/dm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mk;

namespace {

using mktest::Click;
using mktest::Key;
using mktest::WaitFor;

const QString HeldWords = QStringLiteral("另一程序正占用数据库mk.mdb");

using mktest::ResetRunFlags;

class MainWindowHeld : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ResetRunFlags();
        group = db.Group(QStringLiteral("组"));
        a1 = db.Plan(group, QStringLiteral("A1"));
        b2 = db.Plan(group, QStringLiteral("B2"));
        db.Article(a1, QStringLiteral("文章一"));
        db.Insert("update base set recplan=:p", {{"p", b2}});
    }
    void TearDown() override {
        UnlinkMainMenus();
        PlanLinks() = {};
        Prompts() = ConfigPrompts();
        win.reset();
        ResetRunFlags();
    }
    // The main window as the program makes it, on screen and active; its timer starts no
    // step, so what is written is the window's own doing.
    void Open(const QStringList& arguments = {}) {
        win.reset();
        MainWindowOptions options;
        options.programFolder = db.folder();
        options.arguments = arguments;
        options.loadWelcomePage = false;
        win = std::make_unique<TFrm_work>(options);
        win->Timer_timeout->stop();
        LinkMainMenus(win.get());
        LinkPlanEditor(win.get());
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    }
    QTreeWidgetItem* Node(const QString& name) const {
        return win->CT_work->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    void ClickTick(const QString& name) {
        QTreeWidgetItem* node = Node(name);
        ASSERT_TRUE(node) << name.toStdString();
        mktest::ClickTreeTick(win->CT_work, node);
    }
    // The plans the tree shows (with ticked: only those ticked), as "A1|B2".
    std::string Names(bool ticked) const {
        QStringList names;
        for (QTreeWidgetItemIterator it(win->CT_work); *it; ++it)
            if ((*it)->parent() && (!ticked || (*it)->checkState(0) == Qt::Checked)) names << (*it)->text(0);
        return names.join(u'|').toStdString();
    }
    // The first column of the first row a select gives (read once no program holds the
    // database).
    QString Stored(const QString& sql) const {
        QSqlQuery q(DM->Conn);
        if (!q.exec(sql) || !q.next()) return QStringLiteral("?");
        return q.value(0).toString();
    }
    QString StoredSelection() const { return Stored(QStringLiteral("select recplansel from base")); }
    bool Said(const QString& words) const { return win->Info->toPlainText().contains(words); }
    QString Id(int id) const { return QString::number(id); }

    mktest::PlanDb db;
    std::unique_ptr<TFrm_work> win;
    int group = 0, a1 = 0, b2 = 0;
};

}  // namespace

// Two plans ticked, 方案设定 opened on B2, B2 renamed in its tree (Alt+R), then another
// program takes the whole file (readers kept out) for longer than the connection's wait:
// 取消 or Esc closes the editor at once, with a field's edit pending too. The main
// window's plan tree keeps both plans and their ticks all through the hold, says the hold
// within a second, and once the program lets go reads the plans again with both ticks,
// which were never stored as anything else.
TEST_F(MainWindowHeld, PlanEditorClosedUnderAnExclusiveHoldLeavesTheTreeAndItsTicks) {
    const struct {
        const char* name;
        bool esc;
        bool fieldEdited;
    } cases[] = {{"取消 with a field edited", false, true}, {"Esc", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.Insert("delete from plan where name='C3'");
        db.Insert("update base set recplan=:p, recplansel=''", {{"p", b2}});
        Open();
        ClickTick(QStringLiteral("A1"));
        ClickTick(QStringLiteral("B2"));
        ASSERT_EQ(Names(true), "A1|B2");
        const QString both = "," + Id(a1) + "," + Id(b2);
        ASSERT_EQ(StoredSelection(), both);

        mktest::OtherWriter other(db.path(), "begin exclusive");
        QElapsedTimer held;
        qint64 took = -1;
        mktest::RunModalAs<TFrm_plan>(
            [&] { mktest::ClickMenuBar(win.get(), QStringLiteral("制订方案")); },
            [&](TFrm_plan* ed) {
                QTreeWidget* tree = ed->Tree();
                ASSERT_TRUE(tree->currentItem());
                ASSERT_EQ(tree->currentItem()->text(0), "B2");
                tree->setFocus();
                Key(tree, Qt::Key_R, Qt::AltModifier);
                QWidget* rename = QApplication::focusWidget();
                ASSERT_TRUE(rename && tree->isAncestorOf(rename));
                Key(rename, Qt::Key_End);
                mktest::TypeInto(rename, "x");
                Key(rename, Qt::Key_Return);
                ASSERT_EQ(tree->currentItem()->text(0), "B2x");
                if (c.fieldEdited) {
                    for (int i = 0; i < ed->Pages->count(); ++i)
                        if (ed->Pages->widget(i)->isAncestorOf(ed->prename))
                            Click(ed->Pages->tabBar(), ed->Pages->tabBar()->tabRect(i).center());
                    Click(ed->prename);
                    Key(ed->prename, Qt::Key_End);
                    mktest::TypeInto(ed->prename, "q");
                }
                other.Repeat({60000}, 5000);
                ASSERT_TRUE(other.WaitForFreshHold());
                held.start();
                QElapsedTimer clock;
                clock.start();
                if (c.esc)
                    Key(ed, Qt::Key_Escape);
                else
                    Click(ed->CancelButton());
                EXPECT_TRUE(WaitFor([ed] { return !ed->isVisible(); }, 10000));
                took = clock.elapsed();
            },
            true);
        EXPECT_LT(took, 1500) << "the editor waited for the other program";
        EXPECT_TRUE(WaitFor([&] { return Said(HeldWords); }, 1000)) << win->Info->toPlainText().toStdString();
        // All through a hold longer than the connection's own wait the tree stays.
        while (held.elapsed() < BusyWaitMs(DM->Conn) + 1000) {
            ASSERT_EQ(Names(false), "A1|B2");
            ASSERT_EQ(Names(true), "A1|B2");
            EXPECT_EQ(win->TickedPlanIds(), QStringList({Id(a1), Id(b2)}));
            QTest::qWait(100);
        }
        // A plan added as the program lets go shows once the tree is read again; 取消 kept
        // the rename from being stored.
        other.Stop();
        const int c3 = db.Plan(group, QStringLiteral("C3"));
        EXPECT_TRUE(WaitFor([&] { return Names(false) == "A1|B2|C3"; }, 5000)) << Names(false);
        EXPECT_EQ(Names(true), "A1|B2");
        EXPECT_TRUE(win->IsPlanChecked(Id(b2)));
        EXPECT_FALSE(win->IsPlanChecked(Id(c3)));
        EXPECT_EQ(StoredSelection(), both);
        EXPECT_EQ(Stored("select prename from plan where id=" + Id(b2)), "") << "取消 stored the field's edit";
        // Ticked again by hand, the plans are stored as they are.
        ClickTick(QStringLiteral("A1"));
        EXPECT_TRUE(WaitFor([&] { return StoredSelection() == "," + Id(b2); }, 3000)) << StoredSelection().toStdString();
    }
}

// Every write the main window makes of its own, while another program holds the write
// lock or the whole file past the connection's wait: the window says so within a second,
// shows what the user did, and stores it once the program lets go; a close keeps what the
// next start needs in the settings file, which that start stores.
TEST_F(MainWindowHeld, OwnWritesSayTheHoldKeepWhatWasDoneAndStoreItAfterwards) {
    struct Write {
        const char* name;
        std::function<void(MainWindowHeld*)> act;
        std::function<bool(MainWindowHeld*)> shown;   // what the user did is on screen
        std::function<bool(MainWindowHeld*)> stored;  // after the hold (and a restart)
        std::function<void(MainWindowHeld*)> before = nullptr;  // done in the hold before act
    };
    const auto selection = [](MainWindowHeld* t, const QString& want) { return t->StoredSelection() == want; };
    const Write writes[] = {
        {"a plan's tick", [](MainWindowHeld* t) { t->ClickTick(QStringLiteral("A1")); },
         [](MainWindowHeld* t) { return t->Names(true) == "A1"; },
         [&](MainWindowHeld* t) { return selection(t, "," + t->Id(t->a1)); }},
        {"a group's tick", [](MainWindowHeld* t) { t->ClickTick(QStringLiteral("组")); },
         [](MainWindowHeld* t) { return t->Names(true) == "A1|B2" && t->Node("组")->checkState(0) == Qt::Checked; },
         [&](MainWindowHeld* t) { return selection(t, "," + t->Id(t->a1) + "," + t->Id(t->b2)); }},
        {"全部选中 (Alt+S)", [](MainWindowHeld* t) { Key(t->win->CT_work, Qt::Key_S, Qt::AltModifier); },
         [](MainWindowHeld* t) { return t->Names(true) == "A1|B2"; },
         [&](MainWindowHeld* t) { return selection(t, "," + t->Id(t->a1) + "," + t->Id(t->b2)); }},
        {"the grid's 处理 mark",
         [](MainWindowHeld* t) {
             QTableView* grid = t->win->D_list;
             const QModelIndex cell = grid->model()->index(0, ArticleGridModel::ColAction);
             Click(grid->viewport(), grid->visualRect(cell).center());
             Key(grid, Qt::Key_F2);
             auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
             ASSERT_TRUE(edit) << "no editor in the cell";
             Key(edit, Qt::Key_A, Qt::ControlModifier);
             mktest::TypeInto(edit, "Yes");
             Key(edit, Qt::Key_Return);
         },
         [](MainWindowHeld* t) {
             const QAbstractItemModel* m = t->win->D_list->model();
             return m->rowCount() == 1 && m->index(0, ArticleGridModel::ColAction).data().toString() == "Yes";
         },
         [](MainWindowHeld* t) { return t->Stored("select actionflag from list") == "-1"; }},
        {"a tick, then the close",
         [](MainWindowHeld* t) {
             QCloseEvent close;  // what the window system sends for a click on the close box
             QApplication::sendEvent(t->win->windowHandle(), &close);
         },
         [](MainWindowHeld* t) {
             return !t->win->isVisible() && t->Said(QStringLiteral("已存入设置文件")) &&
                    !IniFile(t->db.file("Morvelkin.ini")).ReadString("base", "heldclose").isEmpty();
         },
         [&](MainWindowHeld* t) {
             // The next start (automatic work, which ticks the plans of the last close
             // again) stores what the close could not.
             if (!t->win->isVisible()) t->Open({QStringLiteral("/auto")});
             return selection(t, "," + t->Id(t->a1)) && t->Names(true) == "A1" &&
                    IniFile(t->db.file("Morvelkin.ini")).ReadString("base", "heldclose").isEmpty();
         },
         [](MainWindowHeld* t) { t->ClickTick(QStringLiteral("A1")); }},
    };
    for (const char* hold : {"begin immediate", "begin exclusive"}) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(hold) + ", " + w.name);
            db.Insert("update base set recplansel='', recplan=:p", {{"p", b2}});
            db.Insert("update list set actionflag=0");
            Open();
            QTreeWidgetItem* plan = Node(QStringLiteral("A1"));
            ASSERT_TRUE(plan);
            Click(win->CT_work->viewport(), win->CT_work->visualItemRect(plan).center());  // the grid shows its article
            ASSERT_EQ(win->D_list->model()->rowCount(), 1);
            ASSERT_EQ(StoredSelection(), "");
            win->Info->clear();

            mktest::OtherWriter other(db.path(), hold);
            other.Repeat({60000}, 5000);
            ASSERT_TRUE(other.WaitForFreshHold());
            if (w.before) w.before(this);
            QElapsedTimer clock;
            clock.start();
            w.act(this);
            EXPECT_TRUE(WaitFor([&] { return Said(HeldWords); }, 3000));
            EXPECT_LT(clock.elapsed(), 1000) << "said after " << clock.elapsed() << " ms: "
                                             << win->Info->toPlainText().toStdString();
            EXPECT_TRUE(w.shown(this)) << Names(true);
            other.Stop();
            EXPECT_TRUE(WaitFor([&] { return w.stored(this); }, 5000))
                << StoredSelection().toStdString() << " " << win->Info->toPlainText().toStdString();
            EXPECT_FALSE(Said(QStringLiteral("database is locked")));
        }
    }
}

// What waited for another program is done under its write lock alone (a read passes it,
// the hold ended as the write lock of the same or another program began) or waits for its
// end (a plan's tick to be stored): either way the work log says the database is released
// only once that program has let go, with everything stored.
TEST_F(MainWindowHeld, TheReleaseIsSaidOnlyOnceTheWriteLockEndsTooAndAllIsStored) {
    const struct {
        const char* name;
        bool readOut;  // a read held out first by a hold that keeps readers out
    } cases[] = {{"a read refused, then the write lock", true}, {"a plan's tick under the write lock", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.Insert("update base set recplansel='', recplan=:p", {{"p", b2}});
        Open();
        win->Info->clear();
        mktest::OtherWriter writer(db.path(), "begin immediate");
        const auto writeLockFor = [&](int ms) {
            // Taken without the window's events in between: it sees no moment of a free
            // database.
            writer.Repeat({ms}, 60000);
            ASSERT_TRUE(writer.WaitForFreshHold());
        };
        if (c.readOut) {
            mktest::OtherWriter exclusive(db.path(), "begin exclusive");
            exclusive.Repeat({60000}, 60000);
            ASSERT_TRUE(exclusive.WaitForFreshHold());
            Click(win->CT_work->viewport(), win->CT_work->visualItemRect(Node(QStringLiteral("B2"))).center());
            ASSERT_TRUE(WaitFor([&] { return Said(HeldWords); }, 3000));
            exclusive.Stop();
            writeLockFor(2500);
        } else {
            writeLockFor(2500);
            ClickTick(QStringLiteral("A1"));
            ASSERT_TRUE(WaitFor([&] { return Said(HeldWords); }, 3000));
        }
        const QString release = QStringLiteral("状态：数据库mk.mdb已由其他程序释放，暂缓的读取和保存均已完成");
        bool said = false, saidWhileHeld = false;
        QString selectionWhenSaid;
        int rowsWhenSaid = -1;
        const QMetaObject::Connection watch = QObject::connect(win->Info, &QPlainTextEdit::textChanged, [&] {
            if (said || !Said(release)) return;
            said = true;
            saidWhileHeld = writer.Holding();
            selectionWhenSaid = StoredSelection();
            rowsWhenSaid = win->D_list->model()->rowCount();
        });
        EXPECT_TRUE(WaitFor([&] { return said; }, 10000)) << win->Info->toPlainText().toStdString();
        QObject::disconnect(watch);
        EXPECT_FALSE(saidWhileHeld) << "the release was said under the write lock";
        if (c.readOut)
            EXPECT_EQ(rowsWhenSaid, 0) << "the grid does not show the plan chosen (B2, no article)";
        else
            EXPECT_EQ(selectionWhenSaid, "," + Id(a1));
        EXPECT_EQ(win->Info->toPlainText().count(release), 1);
        writer.Stop();
    }
}

// Another plan chosen in the tree while another program keeps readers out for longer than
// the connection's wait: the grid keeps the articles it shows, the hold is said within a
// second, and the chosen plan's articles show once the program lets go.
TEST_F(MainWindowHeld, GridKeepsItsRowsWhileItsReadIsRefused) {
    db.Article(b2, QStringLiteral("文章二"));
    db.Article(b2, QStringLiteral("文章三"));
    Open();
    const auto choose = [this](const char* name) {
        QTreeWidgetItem* node = Node(QString::fromUtf8(name));
        ASSERT_TRUE(node);
        Click(win->CT_work->viewport(), win->CT_work->visualItemRect(node).center());
    };
    const auto titles = [this] {
        QStringList t;
        const QAbstractItemModel* m = win->D_list->model();
        for (int r = 0; r < m->rowCount(); ++r) t << m->index(r, ArticleGridModel::ColTitle).data().toString();
        return t.join(u'|').toStdString();
    };
    choose("A1");
    ASSERT_EQ(titles(), "文章一");

    mktest::OtherWriter other(db.path(), "begin exclusive");
    other.Repeat({60000}, 5000);
    ASSERT_TRUE(other.WaitForFreshHold());
    QElapsedTimer held;
    held.start();
    choose("B2");
    EXPECT_TRUE(WaitFor([&] { return Said(HeldWords); }, 3000));
    EXPECT_LT(held.elapsed(), 1000);
    while (held.elapsed() < BusyWaitMs(DM->Conn) + 1000) {
        ASSERT_EQ(titles(), "文章一");
        QTest::qWait(100);
    }
    other.Stop();
    EXPECT_TRUE(WaitFor([&] { return titles() == "文章二|文章三"; }, 5000)) << titles();
}

// A plan ticked while another program keeps readers out cannot have its rules checked:
// the tick stays with a word that the check waits, and once the program lets go a plan
// whose rules fail is unticked with the reason, one whose rules pass stays ticked.
TEST_F(MainWindowHeld, ATickWhoseCheckCannotReadIsCheckedOnceTheHoldEnds) {
    const int bad = db.Plan(group, QStringLiteral("C3"), false);
    Open();
    mktest::OtherWriter other(db.path(), "begin exclusive");
    other.Repeat({60000}, 5000);
    ASSERT_TRUE(other.WaitForFreshHold());
    ClickTick(QStringLiteral("A1"));
    ClickTick(QStringLiteral("C3"));
    EXPECT_EQ(Names(true), "A1|C3");
    EXPECT_TRUE(Said(QStringLiteral("方案[C3]已勾选，其规则待数据库释放后再检查"))) << win->Info->toPlainText().toStdString();
    EXPECT_FALSE(Said(QStringLiteral("警告："))) << "the hold was taken for the plan's rules";
    other.Stop();
    EXPECT_TRUE(WaitFor([&] { return Names(true) == "A1"; }, 5000)) << Names(true);
    EXPECT_TRUE(Said(QStringLiteral("警告：发布规则（发布乙）的“发布网址”未设置，请修改！")));
    EXPECT_TRUE(Said(QStringLiteral("状态：方案[C3]因规则无效已取消勾选")));
    EXPECT_FALSE(win->IsPlanChecked(Id(bad)));
    EXPECT_TRUE(WaitFor([&] { return StoredSelection() == "," + Id(a1); }, 3000)) << StoredSelection().toStdString();
}
