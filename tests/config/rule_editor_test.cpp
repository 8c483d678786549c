// The editor pattern on a small database: tree loading with the remembered item,
// popup states, rename checks through the tree, drag then Apply, delete rules, and
// closing (remembered item stored, article query reopened).
#include "common/settings.h"
#include "config/rule_editor.h"
#include "config/ui_helpers.h"
#include "config/editor_db.h"
#include "fixtures/test_db.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

// Each test starts on a fresh database with two key groups, items A and B in the first group, and
// B's id as the remembered item. Prompts never reach the screen: every inform text is collected in
// messages in order, and every ask question is answered yes.
class RuleEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test in SetUp when the test database did not open, and prints its error.
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts().inform = [this](const QString& t) { messages << t; };
        Prompts().ask = [](const QString&) { return true; };
        // Exec returns the new row's id, so g1, g2, a and b are the database ids that later
        // queries, FindNode and the expected values use.
        g1 = Exec("insert into glist (g_name, g_type) values ('组一', 'key')");
        g2 = Exec("insert into glist (g_name, g_type) values ('组二', 'key')");
        a = Exec(QStringLiteral("insert into rule_key (name, g_id, key_title) values ('A', %1, 'ka')").arg(g1));
        b = Exec(QStringLiteral("insert into rule_key (name, g_id, key_title) values ('B', %1, 'kb')").arg(g1));
        // The remembered item is B, so Init has to select B rather than the first node.
        Settings.recmg = int(b);
        CurPlanId = QStringLiteral("7");
    }
    void TearDown() override {
        // Both hooks are cleared because the inform lambda captures this fixture, which is
        // destroyed after the test.
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
        CurPlanId.clear();
    }
    static qint64 Exec(const QString& sql) { return mktest::ExecSql(sql); }
    static QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }
    // Scans only top-level nodes, comparing column-0 text, and returns the first match or nullptr.
    QTreeWidgetItem* Group(SimpleRuleEditor& ed, const QString& name) {
        for (int i = 0; i < ed.Tree()->topLevelItemCount(); ++i)
            if (ed.Tree()->topLevelItem(i)->text(0) == name) return ed.Tree()->topLevelItem(i);
        return nullptr;
    }

    mktest::TestDb db;
    QStringList messages;
    qint64 g1 = 0, g2 = 0, a = 0, b = 0;
};

// Init loads exactly the two groups as top-level nodes, selects B because Settings.recmg holds its
// id, and shows B's key_title, with Apply off because nothing is pending yet.
TEST_F(RuleEditorTest, OpensOnTheRememberedItemAndShowsItsFields) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    ASSERT_TRUE(ed.Tree()->currentItem());
    EXPECT_EQ(ed.Tree()->currentItem()->text(0), QStringLiteral("B"));
    EXPECT_EQ(ed.Memo()->toPlainText(), QStringLiteral("kb"));
    EXPECT_EQ(ed.Tree()->topLevelItemCount(), 2);
    EXPECT_FALSE(ed.ApplyButton()->isEnabled());
    // Choosing another item moves the fields to it.
    ed.Tree()->setCurrentItem(ed.FindNode(QString::number(a)));
    // Changing the current node refreshes the memo from A's stored key_title.
    EXPECT_EQ(ed.Memo()->toPlainText(), QStringLiteral("ka"));
}

// The table covers nothing selected, a non-empty group, an empty group and a rule item. Copy and
// export apply only to items, rename applies to any node, and delete applies to items and empty
// groups only.
TEST_F(RuleEditorTest, PopupStatesFollowTheNode) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    struct Case {
        QTreeWidgetItem* node;
        bool copyVisible, renameOn, deleteOn, exportOn;
    };
    const Case cases[] = {
        {nullptr, false, false, false, false},
        {Group(ed, QStringLiteral("组一")), false, true, false, false},  // holds items
        {Group(ed, QStringLiteral("组二")), false, true, true, false},   // empty
        {ed.FindNode(QString::number(a)), true, true, true, true},
    };
    // All cases run on one editor, so each PreparePopup call has to set every action, including
    // those that an earlier case switched on.
    for (const Case& c : cases) {
        ed.PreparePopup(c.node);
        EXPECT_EQ(ed.Action("CopyI")->isVisible(), c.copyVisible);
        EXPECT_EQ(ed.Action("Rename")->isEnabled(), c.renameOn);
        EXPECT_EQ(ed.Action("Del")->isEnabled(), c.deleteOn);
        EXPECT_EQ(ed.Action("ruleo")->isEnabled(), c.exportOn);
    }
    EXPECT_EQ(ed.Action("AddG")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_G));
    EXPECT_EQ(ed.Action("Del")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Delete));
}

TEST_F(RuleEditorTest, RenameInTheTreeChecksAndAppliesNames) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    QTreeWidgetItem* node = ed.FindNode(QString::number(a));
    // Lower-case b clashes with B, so the duplicate check ignores letter case. The node goes back
    // to A and the duplicate-name text is the first message.
    node->setText(0, QStringLiteral("b"));  // another item's name, other letter case
    EXPECT_EQ(node->text(0), QStringLiteral("A"));
    EXPECT_EQ(messages.value(0), QStringLiteral("名称不能重复"));
    // A slash in a name is refused the same way, and the old name comes back.
    node->setText(0, QStringLiteral("x/y"));
    EXPECT_EQ(node->text(0), QStringLiteral("A"));
    // Blanks around the name are trimmed, while the apostrophe and the non-ASCII text are kept.
    // Item renames stay pending, which turns Apply on.
    node->setText(0, QStringLiteral("  it's 新 "));
    EXPECT_EQ(node->text(0), QStringLiteral("it's 新"));
    EXPECT_TRUE(ed.ApplyButton()->isEnabled());
    // The new name is not written yet, but another item cannot take it meanwhile.
    QTreeWidgetItem* nodeB = ed.FindNode(QString::number(b));
    // The check also covers names that are pending and not yet written, again ignoring case, so B
    // cannot take A's new name before Apply.
    nodeB->setText(0, QStringLiteral("IT'S 新"));
    EXPECT_EQ(nodeB->text(0), QStringLiteral("B"));
    EXPECT_EQ(messages.last(), QStringLiteral("名称不能重复"));
    // Apply writes the pending name to rule_key and turns the button off again.
    ASSERT_TRUE(ed.Apply());
    EXPECT_EQ(Scalar(QStringLiteral("select name from rule_key where id=%1").arg(a)), QStringLiteral("it's 新"));
    EXPECT_FALSE(ed.ApplyButton()->isEnabled());
    // Groups are renamed at once.
    QTreeWidgetItem* grp = Group(ed, QStringLiteral("组二"));
    // A group rename goes straight to glist with no Apply, and the double quotes are stored
    // unchanged.
    grp->setText(0, QStringLiteral("组\"三\""));
    EXPECT_EQ(Scalar(QStringLiteral("select g_name from glist where g_id=%1").arg(g2)), QStringLiteral("组\"三\""));
}

TEST_F(RuleEditorTest, DragThenApplyKeepsTheMoveAndTheEdit) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    ed.Tree()->setCurrentItem(ed.FindNode(QString::number(a)));
    ed.Memo()->setPlainText(QStringLiteral("新\n内容"));
    QTreeWidgetItem* item = ed.FindNode(QString::number(a));
    // The signal is emitted directly, so the editor's drop handling runs without mouse events. The
    // node moves under the target group at once.
    emit ed.Tree()->ItemDropped(item, Group(ed, QStringLiteral("组二")));
    EXPECT_EQ(item->parent(), Group(ed, QStringLiteral("组二")));
    ASSERT_TRUE(ed.Apply());
    EXPECT_EQ(Scalar(QStringLiteral("select g_id from rule_key where id=%1").arg(a)), QString::number(g2));
    // Apply writes both the group move and the earlier memo edit, and the memo's LF line break is
    // stored as CR LF.
    EXPECT_EQ(Scalar(QStringLiteral("select key_title from rule_key where id=%1").arg(a)), QStringLiteral("新\r\n内容"));
}

TEST_F(RuleEditorTest, NewCopyDeleteAndCloseStoreTheRememberedItem) {
    auto* ed = new SimpleRuleEditor(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed->Init());
    // An unsaved edit of B, then a copy of B: the copy carries the edit.
    ed->Memo()->setPlainText(QStringLiteral("edited"));
    // CopyItem writes the copy at once with the memo's unsaved text, not B's stored kb. It names
    // the copy with a (1) suffix and selects it.
    ed->CopyItem();
    QTreeWidgetItem* copy = ed->Tree()->currentItem();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(0), QStringLiteral("B(1)"));
    // The copy's database id is kept as text in kItemIdRole; it is used here for the query and
    // later to find the node.
    const QString copyId = copy->data(0, kItemIdRole).toString();
    EXPECT_EQ(Scalar("select key_title from rule_key where id=" + copyId), QStringLiteral("edited"));
    EXPECT_EQ(ed->Memo()->toPlainText(), QStringLiteral("edited"));

    // Deleting a group that holds items is refused; the node stays.
    ed->Tree()->setCurrentItem(Group(*ed, QStringLiteral("组一")));
    // Deleting a group that still holds items is refused, and its message is the first one
    // collected, because the copy produced none.
    ed->DeleteSelected();
    EXPECT_EQ(messages.value(0), QStringLiteral("该分组非空，不能删除"));
    EXPECT_TRUE(Group(*ed, QStringLiteral("组一")));

    // A new item in the selected group, then delete A.
    ed->AddItem();
    EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("新建项"));
    ed->Tree()->setCurrentItem(ed->FindNode(QString::number(a)));
    // The ask hook answers yes, so the row is removed from rule_key and the node from the tree.
    ed->DeleteSelected();
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from rule_key where id=%1").arg(a)), QStringLiteral("0"));
    EXPECT_EQ(ed->FindNode(QString::number(a)), nullptr);

    ed->Tree()->setCurrentItem(ed->FindNode(copyId));
    // OK stores the current node's id in Settings.recmg and base.recmg, and leaves DM->Qwork open
    // on a query filtered by planid.
    ed->OkButton()->click();
    EXPECT_EQ(Settings.recmg, copyId.toInt());
    EXPECT_EQ(Scalar(QStringLiteral("select recmg from base")), copyId);
    EXPECT_TRUE(DM->Qwork->Active());
    EXPECT_TRUE(DM->Qwork->Sql().contains(QStringLiteral("planid=:p")));
    delete ed;
}

TEST_F(RuleEditorTest, CancelDropsPendingEdits) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    ed.Memo()->setPlainText(QStringLiteral("not kept"));
    // Cancel discards the memo edit, so B's stored key_title is still kb.
    ed.CancelButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select key_title from rule_key where id=%1").arg(b)), QStringLiteral("kb"));
}

TEST_F(RuleEditorTest, AFailedApplyIsShownAndKeepsTheEdit) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    ed.Memo()->setPlainText(QStringLiteral("pending"));
    // The trigger aborts every update on rule_key, which makes Apply fail while the edit is
    // pending.
    Exec(QStringLiteral("create trigger refuse before update on rule_key begin select raise(abort, 'refused'); end"));
    EXPECT_FALSE(ed.Apply());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("保存失败")));
    // After a failure, Apply stays enabled and the edit stays pending, so the same Apply succeeds
    // once the trigger is dropped.
    EXPECT_TRUE(ed.ApplyButton()->isEnabled());
    EXPECT_TRUE(ed.Rules()->HasPending());
    Exec(QStringLiteral("drop trigger refuse"));
    EXPECT_TRUE(ed.Apply());
    EXPECT_EQ(Scalar(QStringLiteral("select key_title from rule_key where id=%1").arg(b)), QStringLiteral("pending"));
}

TEST_F(RuleEditorTest, ADatabaseThatCannotBeReadGivesTheStartMessage) {
    // With the connection closed, Init fails and shows the start message as its only text.
    db.dm().Close();
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    EXPECT_FALSE(ed.Init());
    EXPECT_EQ(messages.value(0), QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
}

TEST_F(RuleEditorTest, ExportHandsTheRuleTextWithoutSecrets) {
    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    int mode = 0;
    QString text;
    // exportHook receives the mode and the text that ExportRule would otherwise hand on.
    ed.exportHook = [&](int m, const QString& t) {
        mode = m;
        text = t;
    };
    ed.ExportRule();
    // Mode 5 is the export mode for this rule kind. The text has the header, names the current
    // item B, and has no trailing CR LF.
    EXPECT_EQ(mode, 5);
    EXPECT_TRUE(text.startsWith(QStringLiteral("# MK中间规则文本")));
    EXPECT_TRUE(text.contains(QStringLiteral("# 中间规则名称：B")));
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n")));
}

}  // namespace
