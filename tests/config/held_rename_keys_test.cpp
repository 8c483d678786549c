// A rename that met another program's hold on mk.mdb, told once in a real message box
// answered with Enter: while the hold lasts nothing submits it again on its own (no timer,
// no focus change, no click elsewhere in the tree), so the user can move on (another rule
// deleted, which meets the hold and says so, and works after the release); once the
// database is free the next press stores the name, once.
#include "config/held_edits.h"

#include <QPointer>

using namespace mk;

namespace {

using namespace mktest::held;
using mktest::BoxCounter;
using mktest::HandlePendingEvents;
using mktest::RunModal;

struct HeldRename {
    const char* kind;
    const char* hold;   // how the other program holds mk.mdb
    const char* node;   // the node renamed: the empty group 组二 or the rule A
    const char* typed;
    bool byOk;          // stored by 确定 after the release, else by Alt+R and Enter on the node
    const char* label;
};

void PrintTo(const HeldRename& c, std::ostream* os) { *os << c.label; }

class EditorKeysHeldRename : public ::testing::TestWithParam<HeldRename> {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts() = ConfigPrompts();  // the boxes are real ones, answered as a person does
        EnterHeldWindowTest(db.file("mk.ini"));
    }
    void TearDown() override { LeaveHeldWindowTest(); }

    // Group 组 with rules A, B, C (B remembered) and the empty group 组二.
    void Fill() {
        const QString kind = QString::fromLatin1(GetParam().kind);
        const QString table = TableOf(kind);
        mktest::ExecSql(QStringLiteral("delete from glist"));
        mktest::ExecSql(QStringLiteral("delete from %1").arg(table));
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), kind);
        mktest::AddGroup(QStringLiteral("组二"), kind);
        for (const char* n : {"A", "B", "C"}) {
            const QVariantMap cols = PlainRuleColumns(kind, n, g);
            QString err;
            ids[QString::fromLatin1(n)] = db.insert(table, cols, &err);
            ASSERT_GT(ids[QString::fromLatin1(n)], 0) << err.toStdString();
        }
        const int b = int(ids["B"]);
        (kind == u"cj" ? Settings.reccj : kind == u"key" ? Settings.recmg : kind == u"post" ? Settings.recpost
                                                                                          : Settings.recplan) = b;
    }

    mktest::TestDb db;
    QHash<QString, qint64> ids;
    mktest::UnexpectedWindows unexpected;
    // Made after the watch above, so it counts the boxes while it lives; the delete's
    // question is answered 是, every other box with Enter.
    BoxCounter boxes;
};

RuleEditor* Ed(QWidget* w) { return qobject_cast<RuleEditor*>(w); }

QString RenameText(RuleEditor* ed) {
    if (!RenameOpen(ed)) return QStringLiteral("(no rename open)");
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit ? edit->text() : QString();
}

// The names of the rows of the kind's table and of the kind's groups.
QString Stored(const QString& kind) {
    return mktest::ScalarSql(QStringLiteral("select group_concat(name, ',') from (select name from %1 order by id)")
                                 .arg(TableOf(kind))) +
           u'|' +
           mktest::ScalarSql(QStringLiteral("select group_concat(g_name, ',') from (select g_name from glist where "
                                            "g_type='%1' order by g_id)")
                                 .arg(kind));
}

bool NoBoxOpen() { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Once the boxes have gone the editor is active again, as a window manager makes it.
void BackTo(RuleEditor* ed) {
    WaitFor([ed] { return QApplication::activeModalWidget() == ed; }, 8000);
    ed->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(ed));
}

TEST_P(EditorKeysHeldRename, OnePressOneBoxAndTheNextPressStoresIt) {
    const HeldRename& c = GetParam();
    const QString kind = QString::fromLatin1(c.kind);
    const QString node = QString::fromUtf8(c.node);
    const QString typed = QString::fromLatin1(c.typed);
    Fill();
    const QString before = Stored(kind);
    boxes.onBox = [](QMessageBox* box) {
        if (box->text() == u"是否要删除？")
            Click(box->button(QMessageBox::Yes));
        else
            Key(box, Qt::Key_Return);
    };
    mktest::OtherWriter other(db.path(), c.hold);
    QStringList afterEnter, afterWait, afterMove, afterDelete;
    QString kept, storedHeld;
    qint64 moveTook = -1;
    bool closed = false;
    RunModal([&] { OpenEditor(kind); },
             [&](QWidget* window) {
                 QPointer<QWidget> alive(window);
                 RuleEditor* ed = Ed(window);
                 ASSERT_TRUE(ed);
                 ClickNode(ed, node);
                 Key(ed, Qt::Key_R, Qt::AltModifier);
                 ASSERT_TRUE(WaitFor([ed] { return RenameOpen(ed); }, 5000));
                 Key(ed, Qt::Key_A, Qt::ControlModifier);
                 TypeInto(ed, c.typed);
                 other.Repeat({60000}, 300);
                 ASSERT_TRUE(other.WaitForFreshHold());

                 // One Enter: one box, answered with Enter; the name typed is open again.
                 Key(ed, Qt::Key_Return);
                 WaitFor([&] { return !boxes.texts.isEmpty() && NoBoxOpen(); }, 8000);
                 BackTo(ed);
                 WaitFor([&] { return RenameOpen(ed); }, 2000);
                 afterEnter = boxes.texts;
                 kept = RenameText(ed);

                 // Well past a connection's busy wait, the hold still on: no box comes back.
                 WaitFor([&] { return boxes.texts.size() > afterEnter.size(); }, 7000);
                 HandlePendingEvents();
                 afterWait = boxes.texts;

                 // Moving on in the tree submits nothing either, and waits for no other program.
                 QElapsedTimer clock;
                 clock.start();
                 ClickNode(ed, QStringLiteral("C"));
                 moveTook = clock.elapsed();
                 HandlePendingEvents();
                 WaitFor([&] { return boxes.texts.size() > afterWait.size(); }, 1500);
                 afterMove = boxes.texts;

                 // Another rule's delete meets the hold and says so.
                 if (ed->Tree()->NodeData(ed->Tree()->currentItem()).ItemId == QString::number(ids["C"]))
                     Key(ed, Qt::Key_Delete, Qt::AltModifier);
                 WaitFor([&] { return boxes.texts.size() >= afterMove.size() + 2 && NoBoxOpen(); }, 8000);
                 BackTo(ed);
                 HandlePendingEvents();
                 afterDelete = boxes.texts;

                 other.Stop();
                 storedHeld = Stored(kind);
                 boxes.texts.clear();
                 // After the release the delete works ...
                 Key(ed, Qt::Key_Delete, Qt::AltModifier);
                 WaitFor([&] { return !boxes.texts.isEmpty() && NoBoxOpen(); }, 8000);
                 BackTo(ed);
                 HandlePendingEvents();
                 // ... and the next press stores the name.
                 if (c.byOk) {
                     Click(ed->OkButton());
                 } else {
                     ClickNode(ed, node);
                     Key(ed, Qt::Key_R, Qt::AltModifier);
                     ASSERT_TRUE(WaitFor([ed] { return RenameOpen(ed); }, 5000));
                     EXPECT_EQ(RenameText(ed).toStdString(), c.typed) << "the name typed under the hold is lost";
                     Key(ed, Qt::Key_Return);
                     HandlePendingEvents();
                     if (alive) Click(ed->OkButton());
                 }
                 WaitFor([&] { return !alive || !alive->isVisible(); }, 8000);
                 HandlePendingEvents();
                 closed = !alive || !alive->isVisible();
             },
             true);
    other.Stop();
    const auto told = [](const QStringList& texts) { return texts.join(u'|').toStdString(); };
    EXPECT_EQ(told(afterEnter), told({DatabaseHeldText}));
    EXPECT_EQ(kept.toStdString(), c.typed) << "the name typed is not open again after the box";
    EXPECT_EQ(told(afterWait), told(afterEnter)) << "the box came back on its own";
    EXPECT_EQ(told(afterMove), told(afterEnter)) << "moving on submitted the rename";
    EXPECT_LT(moveTook, 2500) << "the click on another rule waited for the other program";
    EXPECT_EQ(told(afterDelete), told(afterEnter + QStringList{QStringLiteral("是否要删除？"), DatabaseHeldCommandText}))
        << "the delete of another rule was not reached, or not told";
    EXPECT_EQ(storedHeld.toStdString(), before.toStdString()) << "written under the hold";
    EXPECT_EQ(told(boxes.texts), told({QStringLiteral("是否要删除？")})) << "after the release";
    EXPECT_TRUE(closed) << "确定 did not close the window";
    QString expected = before;
    expected.replace(QStringLiteral(",C|"), QStringLiteral("|"));
    expected.replace(node, typed);
    EXPECT_EQ(Stored(kind).toStdString(), expected.toStdString());
}

const HeldRename kRenames[] = {
    {"cj", "begin immediate", "组二", "G", false, "CjGroupImmediate"},
    {"cj", "begin exclusive", "A", "R", true, "CjRuleExclusive"},
    {"key", "begin immediate", "组二", "G", false, "KeyGroupImmediate"},
    {"key", "begin exclusive", "A", "R", true, "KeyRuleExclusive"},
    {"post", "begin immediate", "组二", "G", false, "PostGroupImmediate"},
    {"post", "begin exclusive", "A", "R", true, "PostRuleExclusive"},
    {"plan", "begin immediate", "组二", "G", false, "PlanGroupImmediate"},
    {"plan", "begin exclusive", "A", "R", true, "PlanRuleExclusive"},
};

INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysHeldRename, ::testing::ValuesIn(kRenames),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
