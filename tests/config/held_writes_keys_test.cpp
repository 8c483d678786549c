// Every write a configuration window makes at once (a rename in a tree, a new group, item
// or copy, a delete, a move, an import, a plan deleted with its articles, the article
// lists' deletes, marks and cell edits) while another program holds mk.mdb past the wait,
// its write lock or the whole file: within a second the window says so in the program's
// words, stores nothing, loses nothing (a typed name stays in its open editor), and the
// same key or button works once the program lets go.
#include "config/article_lists.h"
#include "config/held_edits.h"

#include <QPointer>

using namespace mk;

namespace {

using namespace mktest::held;
using mktest::HandlePendingEvents;
using mktest::RunModal;

class EditorKeysHeldWrites : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts().inform = [this](const QString& t) { messages << t; };
        // Deletes and clears are confirmed; an imported name already taken is not overwritten.
        Prompts().ask = [this](const QString& q) {
            questions << q;
            return q != u"发现相同名称规则，是否覆盖？";
        };
        EnterHeldWindowTest(db.file("mk.ini"));
    }
    void TearDown() override { LeaveHeldWindowTest(); }

    // In each kind: group 组 with rules A and B (B remembered), an empty group 组二; plan A
    // with two unposted articles and a posted one.
    void Fill() {
        mktest::ExecSql(QStringLiteral("delete from glist"));
        mktest::ExecSql(QStringLiteral("delete from list"));
        for (const char* k : {"cj", "key", "post", "plan"}) {
            const QString kind = QString::fromLatin1(k);
            const QString table = TableOf(kind);
            mktest::ExecSql(QStringLiteral("delete from %1").arg(table));
            const qint64 g = mktest::AddGroup(QStringLiteral("组"), kind);
            groupTwo[kind] = mktest::AddGroup(QStringLiteral("组二"), kind);
            for (const char* n : {"A", "B"}) {
                const QVariantMap cols = PlainRuleColumns(kind, n, g);
                QString err;
                ids[kind + QLatin1String(n)] = db.insert(table, cols, &err);
                ASSERT_GT(ids[kind + QLatin1String(n)], 0) << err.toStdString();
            }
        }
        Settings.reccj = int(ids["cjB"]);
        Settings.recmg = int(ids["keyB"]);
        Settings.recpost = int(ids["postB"]);
        Settings.recplan = int(ids["planB"]);
        for (int posted : {0, 0, -1})
            mktest::ExecSql(QStringLiteral("insert into list (planid, title, link, postflag) values (%1, 't%2', 'http://x/', %3)")
                                .arg(ids["planA"])
                                .arg(QLatin1String(posted ? "p" : "u"))
                                .arg(posted));
        QSqlQuery q(DM->Conn);
        ASSERT_TRUE(q.exec(QStringLiteral("select * from rule_key where id=%1").arg(ids["keyA"])));
        ASSERT_TRUE(q.next());
        keyRuleText = ExportRuleText(q.record(), QStringLiteral("key"));
    }

    mktest::TestDb db;
    QHash<QString, qint64> ids;
    QHash<QString, qint64> groupTwo;
    QString keyRuleText;
    QStringList messages, questions;
    mktest::UnexpectedWindows unexpected;
};

// What a person did in the window and what the database holds of it.
QString Names(const char* table) {
    return mktest::ScalarSql(QStringLiteral("select group_concat(name, ',') from (select name from %1 order by id)")
                                 .arg(QLatin1String(table)));
}
QString Groups() {
    return mktest::ScalarSql(
        QStringLiteral("select group_concat(g_name || g_type, ',') from (select * from glist order by g_id)"));
}
QString Articles() {
    return mktest::ScalarSql(QStringLiteral(
        "select group_concat(x, ',') from (select id || title || postflag || actionflag as x from list order by id)"));
}

RuleEditor* Ed(QWidget* w) { return qobject_cast<RuleEditor*>(w); }
ArticleListWindow* List(QWidget* w) { return qobject_cast<ArticleListWindow*>(w); }

// The in-place rename of a node, the name typed and not yet ended.
void StartRename(QWidget* w, const QString& node, const char* typed) {
    RuleEditor* ed = Ed(w);
    ClickNode(ed, node);
    Key(ed, Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([ed] { return RenameOpen(ed); }, 5000));
    Key(ed, Qt::Key_A, Qt::ControlModifier);
    TypeInto(ed, typed);
}

QString RenameText(QWidget* w) {
    if (!RenameOpen(Ed(w))) return QStringLiteral("(no rename open)");
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit ? edit->text() : QString();
}

void ClickCell(ArticleListWindow* w, int row, int column) {
    Click(w->D_list->viewport(), w->D_list->visualRect(w->D_list->model()->index(row, column)).center());
}

bool CellEditorOpen(ArticleListWindow* w) {
    QWidget* f = QApplication::focusWidget();
    return f && f != w->D_list && w->D_list->isAncestorOf(f);
}

QString CellText(QWidget* w) {
    if (!CellEditorOpen(List(w))) return QStringLiteral("(no cell editor open)");
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit ? edit->text() : QString();
}

void ImportKeyRule(QWidget* w, const QString& text) {
    RuleEditor* ed = Ed(w);
    ClickNode(ed, QStringLiteral("A"));
    Import(ed, text, [ed] { Key(ed, Qt::Key_N, Qt::AltModifier); });
}

struct HeldWrite {
    const char* name;
    const char* window;  // the editor's kind, or "list" for the unposted articles
    // The holds the write meets: "begin immediate", "begin exclusive" or both (nullptr).
    // A read passes a writer's lock; the import's window, whose text is read before the
    // write, stays open under a hold that keeps readers out (its own row below).
    const char* only;
    std::function<void(QWidget*)> prepare;  // before the other program takes the database
    std::function<void(QWidget*)> press;    // the write; pressed again after the release
    std::function<QString()> stored;
    const QString* heldText;
    // The typed text kept open in its editor for the same Enter (empty: none).
    const char* typed = nullptr;
    std::function<QString(QWidget*)> kept = {};
    // After the write once the database is free (an item's rename is stored by 确定).
    std::function<void(QWidget*)> after = {};
};

TEST_F(EditorKeysHeldWrites, EveryWriteSaysTheHoldKeepsWhatWasDoneAndWorksAfterIt) {
    const auto enter = [](QWidget* w) { Key(w, Qt::Key_Return); };
    const auto ok = [](QWidget* w) {
        EndRename(Ed(w));
        Click(Ed(w)->OkButton());
    };
    const auto renameOf = [](const char* node, const char* typed) {
        return [node, typed](QWidget* w) { StartRename(w, QString::fromUtf8(node), typed); };
    };
    const auto endNewName = [](QWidget* w) { EndRename(Ed(w)); };
    const auto none = [](QWidget*) {};
    const std::vector<HeldWrite> writes = {
        {"采集配置: a rule renamed", "cj", "begin exclusive", renameOf("A", "R"), enter, [] { return Names("rule_c"); },
         &DatabaseHeldText, "R", RenameText, ok},
        {"中间配置: a group renamed", "key", nullptr, renameOf("组二", "G"), enter, Groups, &DatabaseHeldText, "G",
         RenameText},
        {"发布配置: a rule renamed", "post", "begin exclusive", renameOf("A", "R"), enter, [] { return Names("rule_post"); },
         &DatabaseHeldText, "R", RenameText, ok},
        {"发布配置: a group renamed", "post", nullptr, renameOf("组二", "G"), enter, Groups, &DatabaseHeldText, "G",
         RenameText},
        {"方案设定: a plan renamed", "plan", "begin exclusive", renameOf("A", "R"), enter, [] { return Names("plan"); },
         &DatabaseHeldText, "R", RenameText, ok},
        {"方案设定: a group renamed", "plan", nullptr, renameOf("组二", "G"), enter, Groups, &DatabaseHeldText, "G",
         RenameText},
        {"发布配置: Alt+G 添加组", "post", nullptr, none, [](QWidget* w) { Key(w, Qt::Key_G, Qt::AltModifier); }, Groups,
         &DatabaseHeldCommandText, nullptr, {}, endNewName},
        {"中间配置: the 新建规则 button", "key", nullptr, none, [](QWidget* w) { Click(NewButton(Ed(w))); },
         [] { return Names("rule_key"); }, &DatabaseHeldCommandText, nullptr, {}, endNewName},
        {"采集配置: Alt+C 复制规则", "cj", nullptr, [](QWidget* w) { ClickNode(Ed(w), QStringLiteral("A")); },
         [](QWidget* w) { Key(w, Qt::Key_C, Qt::AltModifier); }, [] { return Names("rule_c"); },
         &DatabaseHeldCommandText, nullptr, {}, endNewName},
        {"发布配置: popup 删除 of an empty group", "post", nullptr, none,
         [](QWidget* w) { PopupCommand(Ed(w), QStringLiteral("组二"), "Del"); }, Groups, &DatabaseHeldCommandText},
        {"中间配置: Alt+Delete of a rule", "key", nullptr, [](QWidget* w) { ClickNode(Ed(w), QStringLiteral("A")); },
         [](QWidget* w) { Key(w, Qt::Key_Delete, Qt::AltModifier); }, [] { return Names("rule_key"); },
         &DatabaseHeldCommandText},
        {"采集配置: a rule dropped onto another group", "cj", nullptr,
         [](QWidget* w) { ClickNode(Ed(w), QStringLiteral("B")); },
         [](QWidget* w) {
             // The drag's own loop cannot be steered by synthetic input: the tree hands the
             // drop over as a real drop does.
             emit Ed(w)->Tree()->ItemDropped(NodeNamed(Ed(w), QStringLiteral("B")),
                                             NodeNamed(Ed(w), QStringLiteral("组二")));
             QApplication::processEvents();
         },
         [] { return mktest::ScalarSql(QStringLiteral("select group_concat(g_id) from rule_c")); },
         &DatabaseHeldCommandText},
        {"中间配置: Alt+N 导入", "key", "begin immediate", none, [this](QWidget* w) { ImportKeyRule(w, keyRuleText); },
         [] { return Names("rule_key"); }, &DatabaseHeldCommandText, nullptr, {}, endNewName},
        {"方案设定: Alt+Delete of a plan with its articles", "plan", nullptr,
         [](QWidget* w) { ClickNode(Ed(w), QStringLiteral("A")); },
         [](QWidget* w) { Key(w, Qt::Key_Delete, Qt::AltModifier); }, [] { return Names("plan") + '|' + Articles(); },
         &DatabaseHeldCommandText},
        {"未发布文章: 删除 of the chosen row", "list", nullptr, [](QWidget* w) { ClickCell(List(w), 0, 1); },
         [](QWidget* w) { Click(List(w)->btn_del); }, Articles, &DatabaseHeldCommandText},
        {"未发布文章: 标记处理", "list", nullptr, [](QWidget* w) { ClickCell(List(w), 0, 1); },
         [](QWidget* w) { Click(List(w)->tb_act); }, Articles, &DatabaseHeldCommandText},
        {"未发布文章: 清空", "list", nullptr, none, [](QWidget* w) { Click(List(w)->btn_delall); }, Articles,
         &DatabaseHeldCommandText},
        {"未发布文章: a title typed into its cell", "list", nullptr,
         [](QWidget* w) {
             ClickCell(List(w), 0, 1);
             TypeInto(List(w)->D_list, "new");
             ASSERT_TRUE(CellEditorOpen(List(w)));
         },
         enter, Articles, &DatabaseHeldText, "new", CellText},
    };
    for (const char* hold : {"begin immediate", "begin exclusive"}) {
        for (const HeldWrite& w : writes) {
            if (w.only && hold != std::string(w.only)) continue;
            SCOPED_TRACE(std::string(w.name) + " / " + hold);
            Fill();
            messages.clear();
            const QString before = w.stored();
            mktest::OtherWriter other(db.path(), hold);
            qint64 took = -1;
            QStringList said;
            QString kept, storedHeld, storedAfter;
            bool stayed = false;
            RunModal(
                [&] {
                    if (std::string(w.window) == "list") ShowArticleList(nullptr, false);
                    else OpenEditor(QString::fromLatin1(w.window));
                },
                [&](QWidget* window) {
                    QPointer<QWidget> alive(window);
                    w.prepare(window);
                    other.Repeat({60000}, 300);
                    ASSERT_TRUE(other.WaitForFreshHold());
                    QElapsedTimer clock;
                    clock.start();
                    w.press(window);
                    WaitFor([&] { return !messages.isEmpty(); }, 8000);
                    took = clock.elapsed();
                    said = messages;
                    messages.clear();
                    if (w.kept) {
                        WaitFor([&] { return w.kept(window) == QLatin1String(w.typed); }, 2000);
                        kept = w.kept(window);
                    }
                    other.Stop();  // a hold that keeps readers out keeps the test out too
                    storedHeld = w.stored();
                    stayed = alive && alive->isVisible() && QApplication::activeModalWidget() == window;
                    if (!stayed) return;
                    w.press(window);
                    if (w.after) w.after(window);
                    HandlePendingEvents();
                    storedAfter = w.stored();
                },
                true);
            other.Stop();
            EXPECT_LT(took, 1000) << "the window waited for the other program without a word";
            EXPECT_EQ(said, QStringList{*w.heldText}) << said.join(u'|').toStdString();
            EXPECT_EQ(storedHeld.toStdString(), before.toStdString()) << "written under the hold";
            EXPECT_TRUE(stayed) << "the window closed";
            if (w.typed) EXPECT_EQ(kept.toStdString(), w.typed) << "what was typed is not kept in its editor";
            EXPECT_NE(storedAfter.toStdString(), before.toStdString()) << "the same key did nothing after the release";
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        }
    }
}

}  // namespace
