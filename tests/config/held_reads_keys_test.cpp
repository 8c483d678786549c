// Actions that read a rule while another program holds mk.mdb, its write lock or the
// whole file: a step test of 采集配置 (its pending edits written first, the rule read back)
// and a rule chosen from a list of 方案设定 (the rule read and checked). Within a second
// the window says the hold in the program's words in a real box, answered with Enter;
// the refused read decides nothing (no 保存失败, no rule taken as missing), nothing is
// stored, what was typed or chosen stays, and the same action works once the program
// lets go.
#include "config/cj_tests.h"
#include "config/held_edits.h"
#include "text/codec.h"

#include <QAbstractItemView>
#include <QPointer>

using namespace mk;

namespace {

using namespace mktest::held;
using mktest::BoxCounter;
using mktest::HandlePendingEvents;
using mktest::RunModal;

enum class Action {
    TestTyped,   // 采集配置: a delay typed for rule B, then the list test's button
    TestSaved,   // 采集配置: the list test's button on rule B as stored
    ChooseCj,    // 方案设定: 采集规则 B chosen from its list
    ChoosePost,  // 方案设定: 发布规则 发布二 chosen from its list
};

struct HeldRead {
    const char* hold;  // how the other program holds mk.mdb
    Action action;
    // The text said under the hold; nullptr where the hold does not refuse the action (a
    // writer's lock lets a read pass): the action answers as on a free database.
    const QString* heldText;
    const char* label;
};

void PrintTo(const HeldRead& c, std::ostream* os) { *os << c.label; }

const QString kCjVerdict = QStringLiteral("采集规则（B）的采集页面未设置，请修改！");
const QString kPostVerdict = QStringLiteral("发布规则（发布二）的“发布网址”未设置，请修改！");

class EditorKeysHeldReads : public ::testing::TestWithParam<HeldRead> {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts() = ConfigPrompts();  // real boxes, answered as a person does
        EnterHeldWindowTest(db.file("mk.ini"));
        // The list test: its address from the rule as read, its page never fetched.
        TestHooks() = CjTestHooks();
        TestHooks().listUrl = [](const TRDataCj& r) {
            return QStringLiteral("http://127.0.0.1:1/list?delay=%1").arg(r.accessdelay);
        };
        TestHooks().fetchPage = [this](const TRDataCj& r, const QString&, QString&) {
            tested << QStringLiteral("%1:%2").arg(GbkToWide(r.name)).arg(r.accessdelay);
            return false;
        };
        SetTestPrint([](const QString&, uint32_t) {});

        const qint64 gc = mktest::AddGroup(QStringLiteral("组"), QStringLiteral("cj"));
        for (const char* n : {"A", "B"}) {
            QString err;
            cj[QString::fromLatin1(n)] = db.insert(
                QStringLiteral("rule_c"),
                mktest::EditorRuleColumns(n, gc, {{"accessdelay", 2}}), &err);
            ASSERT_GT(cj[QString::fromLatin1(n)], 0) << err.toStdString();
        }
        Settings.reccj = int(cj["B"]);
        const qint64 gp = mktest::AddGroup(QStringLiteral("发布组"), QStringLiteral("post"));
        post1 = mktest::ExecSql(QStringLiteral("insert into rule_post (name, g_id, URLpost, ptitle) values "
                                               "('发布一', %1, 'http://127.0.0.1:1/post', 'title')")
                                    .arg(gp));
        post2 = mktest::ExecSql(QStringLiteral("insert into rule_post (name, g_id) values ('发布二', %1)").arg(gp));
        const qint64 gplan = mktest::AddGroup(QStringLiteral("方案组"), QStringLiteral("plan"));
        plan = mktest::ExecSql(QStringLiteral("insert into plan (name, g_id, rulecj, rulepost, plandelay, istime) "
                                              "values ('方案一', %1, %2, %3, 30, 0)")
                                   .arg(gplan)
                                   .arg(cj["A"])
                                   .arg(post1));
        Settings.recplan = int(plan);
    }
    void TearDown() override {
        TestHooks() = CjTestHooks();
        SetTestPrint(nullptr);
        LeaveHeldWindowTest();
    }

    // What the database holds of the action: rule B's delay, the plan's two rules.
    QString Stored() const {
        return mktest::ScalarSql(QStringLiteral("select accessdelay from rule_c where id=%1").arg(cj["B"])) + u'|' +
               mktest::ScalarSql(QStringLiteral("select rulecj || ',' || rulepost from plan where id=%1").arg(plan));
    }

    mktest::TestDb db;
    QHash<QString, qint64> cj;
    qint64 post1 = 0, post2 = 0, plan = 0;
    QStringList tested;  // the rules the list test ran on, name:delay
    mktest::UnexpectedWindows unexpected;
    BoxCounter boxes;  // made after the watch above, so it counts the boxes while it lives
};

bool Cj(Action a) { return a == Action::TestTyped || a == Action::TestSaved; }

// Opens a chooser's list by a click and clicks the row with this text.
void ChooseFromList(QComboBox* combo, const QString& text) {
    Click(combo);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    QAbstractItemView* view = combo->view();
    const int row = combo->findText(text, Qt::MatchEndsWith);
    ASSERT_GE(row, 0) << text.toStdString();
    Click(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
}

void Press(QWidget* window, Action a) {
    if (Cj(a)) return Click(qobject_cast<TFrm_pz_cj*>(window)->Control(QStringLiteral("TB2_1")));
    auto* ed = qobject_cast<TFrm_plan*>(window);
    if (a == Action::ChooseCj) return ChooseFromList(ed->tc_cj, QStringLiteral("B"));
    ChooseFromList(ed->tc_post, QStringLiteral("发布二"));
}

// What the window keeps of what was typed or chosen.
QString Kept(QWidget* window, Action a) {
    if (auto* ed = qobject_cast<TFrm_pz_cj*>(window)) {
        return ed->Rules()->Value(QStringLiteral("accessdelay")).toString() + u'|' +
               qobject_cast<QLineEdit*>(ed->Control(QStringLiteral("accessdelay")))->text() +
               (ed->ApplyButton()->isEnabled() ? QStringLiteral("|应用") : QString());
    }
    auto* ed = qobject_cast<TFrm_plan*>(window);
    return (a == Action::ChooseCj ? ed->tc_cj : ed->tc_post)->CurrentId() +
           (ed->ApplyButton()->isEnabled() ? QStringLiteral("|应用") : QString());
}

bool NoBoxOpen() { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

TEST_P(EditorKeysHeldReads, SaysTheHoldAtOnceKeepsTheChoiceAndWorksAfterIt) {
    const HeldRead& c = GetParam();
    const QString before = Stored();
    mktest::OtherWriter other(db.path(), c.hold);
    qint64 took = -1;
    QStringList said, saidAfter;
    QString kept, storedHeld;
    QStringList testedHeld;
    RunModal([&] { Cj(c.action) ? ShowCjEditor(nullptr) : ShowPlanEditor(nullptr); },
             [&](QWidget* window) {
                 QPointer<QWidget> alive(window);
                 auto* ed = qobject_cast<RuleEditor*>(window);
                 ASSERT_TRUE(ed);
                 if (Cj(c.action)) {
                     ASSERT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                     auto* cjEd = qobject_cast<TFrm_pz_cj*>(ed);
                     if (c.action == Action::TestTyped) {
                         QWidget* delay = cjEd->Control(QStringLiteral("accessdelay"));
                         Click(delay);
                         ASSERT_TRUE(WaitForFocus(delay));
                         Key(delay, Qt::Key_A, Qt::ControlModifier);
                         TypeInto(delay, "7");
                     }
                     mktest::ClickTab(cjEd->Pages(), QStringLiteral("列表设置"));
                     ASSERT_TRUE(WaitFor([cjEd] { return cjEd->Control(QStringLiteral("TB2_1"))->isVisible(); }));
                 }
                 HandlePendingEvents();
                 ASSERT_EQ(Stored().toStdString(), before.toStdString()) << "written before the action";
                 other.Repeat({60000}, 300);
                 ASSERT_TRUE(other.WaitForFreshHold());

                 QElapsedTimer clock;
                 clock.start();
                 boxes.onBox = [&](QMessageBox* box) {
                     if (took < 0) took = clock.elapsed();
                     Key(box, Qt::Key_Return);
                 };
                 Press(window, c.action);
                 WaitFor([&] { return !boxes.texts.isEmpty() && NoBoxOpen(); }, 8000);
                 if (took < 0) took = clock.elapsed();
                 WaitFor([&] { return QApplication::activeModalWidget() == window; }, 8000);
                 HandlePendingEvents();
                 said = boxes.texts;
                 boxes.texts.clear();
                 kept = Kept(window, c.action);
                 testedHeld = tested;
                 other.Stop();  // a hold that keeps readers out keeps the test out too
                 storedHeld = Stored();

                 // Once the program has let go, the same action works.
                 window->activateWindow();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(window));
                 Press(window, c.action);
                 WaitFor([&] { return (Cj(c.action) ? !tested.isEmpty() : !boxes.texts.isEmpty()) && NoBoxOpen(); },
                         8000);
                 WaitFor([&] { return QApplication::activeModalWidget() == window; }, 8000);
                 HandlePendingEvents();
                 saidAfter = boxes.texts;
                 if (!Cj(c.action)) {
                     Click(ed->ApplyButton());
                     HandlePendingEvents();
                 }
                 if (alive) Click(ed->CancelButton());
             },
             true);
    other.Stop();

    const bool typed = c.action == Action::TestTyped;
    const QString chosen = c.action == Action::ChooseCj ? QString::number(cj["B"]) : QString::number(post2);
    const std::string verdict =
        (c.action == Action::ChooseCj ? kCjVerdict : c.action == Action::ChoosePost ? kPostVerdict : QString())
            .toStdString();
    EXPECT_LT(took, 1200) << "the window waited for the other program without a word";
    if (c.heldText) {
        EXPECT_EQ(said.join(u'|').toStdString(), c.heldText->toStdString());
        EXPECT_TRUE(testedHeld.isEmpty()) << "the test ran on a rule it could not read";
    } else {
        EXPECT_EQ(said.join(u'|').toStdString(), verdict) << "a writer's lock kept a read from its answer";
    }
    EXPECT_EQ(storedHeld.toStdString(), before.toStdString()) << "written under the hold";
    if (Cj(c.action))
        EXPECT_EQ(kept.toStdString(), typed ? "7|7|应用" : "2|2") << "what was typed is not kept";
    else
        EXPECT_EQ(kept.toStdString(), (chosen + QStringLiteral("|应用")).toStdString()) << "the choice is not kept";

    // After the release.
    if (Cj(c.action)) {
        EXPECT_TRUE(saidAfter.isEmpty()) << saidAfter.join(u'|').toStdString();
        EXPECT_EQ(tested.join(u',').toStdString(), typed ? "B:7" : "B:2") << "the test did not run on the rule as typed";
        EXPECT_EQ(Stored().toStdString(),
                  (QString::fromLatin1(typed ? "7|" : "2|") + QString::number(cj["A"]) + u',' + QString::number(post1))
                      .toStdString());
    } else {
        EXPECT_EQ(saidAfter.join(u'|').toStdString(), verdict) << "the rule chosen again was not checked";
        EXPECT_EQ(Stored().toStdString(),
                  (QStringLiteral("2|") +
                   (c.action == Action::ChooseCj ? chosen + u',' + QString::number(post1)
                                                 : QString::number(cj["A"]) + u',' + chosen))
                      .toStdString())
            << "the choice was not stored by 应用";
    }
}

const HeldRead kReads[] = {
    {"begin immediate", Action::TestTyped, &DatabaseHeldText, "StepTestTypedImmediate"},
    {"begin exclusive", Action::TestTyped, &DatabaseHeldText, "StepTestTypedExclusive"},
    {"begin exclusive", Action::TestSaved, &DatabaseHeldCommandText, "StepTestSavedExclusive"},
    {"begin immediate", Action::ChoosePost, nullptr, "PostRuleChosenImmediate"},
    {"begin exclusive", Action::ChoosePost, &DatabaseHeldText, "PostRuleChosenExclusive"},
    {"begin exclusive", Action::ChooseCj, &DatabaseHeldText, "CjRuleChosenExclusive"},
};

INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysHeldReads, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
