// The plan editor: schedule block bytes and reading, the daily counter after a saved
// change of the daily runs, the change log, the unposted articles of a plan whose
// collection rule changed, plan delete, rule choosers and rule buttons.
#include "common/settings.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/statement_hook.h"
#include "fixtures/other_writer.h"
#include "fixtures/scripted.h"
#include "config/editor_db.h"
#include "fixtures/test_db.h"
#include "platform/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QSqlDriver>
#include <QStandardItemModel>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace mk;

namespace {

// Builds a schedule from two "HH:mm" texts and seven day flags; a text that does not parse gives
// an invalid QTime, which the cases below never pass.
PlanSchedule Sched(const char* start, const char* end, std::array<bool, 7> days) {
    return {QTime::fromString(QLatin1String(start), QStringLiteral("HH:mm")),
            QTime::fromString(QLatin1String(end), QStringLiteral("HH:mm")), days};
}

// A ticked flag at index i is written as i+1 after a comma, and a comma always follows the two
// times. So flags 1 and 5 give ",2,6,", and no flag leaves only ";,".
TEST(PlanSchedule, BlockBytes) {
    struct Case {
        PlanSchedule s;
        const char* block;
    };
    // The first case is the one the fixtures store in the plan row, so a change here must match
    // the autotime literals used there.
    const Case cases[] = {
        {Sched("08:30", "17:05", {false, true, false, false, false, true, false}),
         "<@autotime@>08:30;17:05;,2,6,<@/autotime@>"},
        {Sched("00:00", "23:59", {false, false, false, false, false, false, false}),
         "<@autotime@>00:00;23:59;,<@/autotime@>"},
        {Sched("07:01", "09:00", {true, true, true, true, true, true, true}),
         "<@autotime@>07:01;09:00;,1,2,3,4,5,6,7,<@/autotime@>"},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildScheduleBlock(c.s).toStdString(), c.block);
}

// Where the column cannot give both times, the reader falls back to `now` for start and end and
// ticks all seven days. That covers an empty column, text without the block markers, and a block
// with one time piece.
TEST(PlanSchedule, ReadingTheColumn) {
    const QTime now(13, 14, 15);
    const std::array<bool, 7> all{true, true, true, true, true, true, true};
    const std::array<bool, 7> none{};
    struct Case {
        const char* column;
        QTime start, end;
        std::array<bool, 7> days;
    };
    // Empty pieces are skipped before counting, so "8:30;;17:00;;" still yields two times, and a
    // one-digit hour is accepted. A piece that does not parse falls back to `now` on its own:
    // "xx;17:00" keeps 17:00 as the end and day 1.
    const Case cases[] = {
        {"<@autotime@>08:30;17:05;,2,6,<@/autotime@>", QTime(8, 30), QTime(17, 5),
         {false, true, false, false, false, true, false}},
        {"<@autotime@>08:30;17:05;,<@/autotime@>", QTime(8, 30), QTime(17, 5), none},  // no day ticked
        {"", now, now, all},                                                           // empty column
        {"<@autotime@>08:30;,2,<@/autotime@>", now, now, all},                         // two pieces
        {"<@autotime@>8:30;;17:00;;,7,<@/autotime@>", QTime(8, 30), QTime(17, 0),      // empty pieces dropped
         {false, false, false, false, false, false, true}},
        {"<@autotime@>xx;17:00;,1,<@/autotime@>", now, QTime(17, 0),                   // bad time
         {true, false, false, false, false, false, false}},
        {"08:30;17:05;,2,", now, now, all},                                            // no block
    };
    // `now` is passed in rather than read from a clock, so the fallback cases compare against a
    // fixed 13:14:15.
    for (const Case& c : cases) {
        const PlanSchedule s = ReadScheduleBlock(QString::fromUtf8(c.column), now);
        EXPECT_EQ(s.start, c.start) << c.column;
        EXPECT_EQ(s.end, c.end) << c.column;
        EXPECT_EQ(s.days, c.days) << c.column;
    }
    // What is built reads back the same.
    const PlanSchedule s = Sched("06:45", "22:10", {true, false, true, false, false, false, true});
    // Building and then reading must be lossless for valid times and any day pattern.
    const PlanSchedule back = ReadScheduleBlock(BuildScheduleBlock(s), now);
    EXPECT_EQ(back.start, s.start);
    EXPECT_EQ(back.end, s.end);
    EXPECT_EQ(back.days, s.days);
}

// The counter holds the runs still left today. The runs used are the old daily value minus the
// counter, and they stay used under the new value.
TEST(PlanCounter, DecisionTable) {
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
    const QDateTime earlierToday(QDate(2024, 5, 10), QTime(1, 0));
    const QDateTime yesterday(QDate(2024, 5, 9), QTime(23, 59));
    struct Case {
        int oldDay, newDay, count;
        QDateTime stamp;
        bool write;
        int result;
    };
    // Worked rows: 5→8 with 2 left means 3 used, so 8−3=5 are left. 5→3 would give 3−3=0, and 5→4
    // with 4 left gives 4−1=3. For 2→9 with 5 left the used count would be negative, so the full 9
    // is left. A new value of 0, a counter of −1, or a stamp not of today writes nothing.
    const Case cases[] = {
        {5, 5, 2, earlierToday, false, 0},  // unchanged
        {5, 8, 2, earlierToday, true, 5},   // raised: 3 used today stay used
        {5, 3, 2, earlierToday, true, 0},   // lowered below the runs used
        {5, 4, 4, earlierToday, true, 3},   // lowered, one used
        {2, 9, 5, earlierToday, true, 9},   // more left than the new value allows
        {5, 0, 2, earlierToday, false, 0},  // no limit: nothing written
        {0, 4, 0, earlierToday, true, 4},   // from no limit
        {5, 8, 2, yesterday, false, 0},     // yesterday's counter
        {5, 8, -1, earlierToday, false, 0}, // no counter
        {5, 8, 2, QDateTime(), false, 0},   // unreadable stamp
    };
    // `w.count` is only compared when a write is expected, since a no-write result carries no
    // meaningful count.
    for (const Case& c : cases) {
        const PlanCounterWrite w = DecidePlanCounter(c.oldDay, c.newDay, c.count, c.stamp, now);
        EXPECT_EQ(w.write, c.write) << c.oldDay << "->" << c.newDay << " n=" << c.count;
        if (c.write) {
            EXPECT_EQ(w.count, c.result) << c.oldDay << "->" << c.newDay << " n=" << c.count;
        }
    }
}

// The log holds "kind:id," entries, and an id is matched with its colon and trailing comma.
// Deleting id 2 therefore leaves "new:12," alone; that entry was already removed by the delete of
// 12. Noting "old" for an id already logged as "new" adds nothing. Deleting a "new" plan erases
// its entry entirely, while deleting an unlogged id appends "old:id,".
TEST(PlanChanges, NewThenDeletedLeavesTheLogAsItWas) {
    QString log = QStringLiteral("old:3,");
    NotePlanChange(log, QStringLiteral("new"), QStringLiteral("12"));
    NotePlanChange(log, QStringLiteral("old"), QStringLiteral("12"));  // already noted as new
    EXPECT_EQ(log, QStringLiteral("old:3,new:12,"));
    NotePlanDeleted(log, QStringLiteral("12"));
    EXPECT_EQ(log, QStringLiteral("old:3,"));
    NotePlanDeleted(log, QStringLiteral("2"));  // ":2," is not ":12,"
    NotePlanDeleted(log, QStringLiteral("3"));
    EXPECT_EQ(log, QStringLiteral("old:3,old:2,"));
}

// ---------------------------------------------------------------- the window

class PlanEditorTest : public ::testing::Test {
public:
    // Prompts are routed into this fixture. Each ask records its text and returns `answer`, so a
    // test sets `answer` before the call that asks. Both plans use rule 规则一, and each gets three
    // articles: two unposted (postflag 0) and one posted (−1).
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts().inform = [this](const QString& t) { messages << t; };
        Prompts().ask = [this](const QString& t) {
            questions << t;
            return answer;
        };
        DataConfig.IniPath = db.file("mk.ini");
        gc = Exec("insert into glist (g_name, g_type) values ('采集组', 'cj')");
        gp = Exec("insert into glist (g_name, g_type) values ('方案组', 'plan')");
        cj1 = Exec(QStringLiteral("insert into rule_c (name, g_id) values ('规则一', %1)").arg(gc));
        cj2 = Exec(QStringLiteral("insert into rule_c (name, g_id) values ('规则二', %1)").arg(gc));
        p1 = Exec(QStringLiteral("insert into plan (name, g_id, rulecj, dayaction, postnum, istime, autotime) values "
                                 "('方案一', %1, %2, 5, 0, 0, '<@autotime@>08:30;17:05;,2,6,<@/autotime@>')")
                      .arg(gp)
                      .arg(cj1));
        p2 = Exec(QStringLiteral("insert into plan (name, g_id, rulecj, dayaction) values ('方案二', %1, %2, 3)")
                      .arg(gp)
                      .arg(cj1));
        for (qint64 plan : {p1, p2})
            for (int posted : {0, -1, 0})
                Exec(QStringLiteral("insert into list (planid, title, postflag) values (%1, 't', %2)").arg(plan).arg(posted));
        // The editor opens on 方案一, which is why the tests read p1's values right after Init. The
        // current plan and the change log are cleared so no earlier test leaks into this one.
        Settings.recplan = int(p1);
        CurPlanId.clear();
        PlanChangeLog().clear();
    }
    // The prompt and link callbacks capture this fixture, so they are reset here. A later test
    // must not call into a destroyed object.
    void TearDown() override {
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
        PlanLinks() = {};
        CurPlanId.clear();
        DataConfig.IniPath.clear();
    }
    static qint64 Exec(const QString& sql) { return mktest::ExecSql(sql); }
    static QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }
    // "posted" means any nonzero postflag, so the −1 rows count as posted.
    int Articles(qint64 plan, bool posted) {
        return Scalar(QStringLiteral("select count(*) from list where planid=%1 and postflag%2")
                          .arg(plan)
                          .arg(posted ? "<>0" : "=0"))
            .toInt();
    }
    // Selects the row whose item data is the rule id, then calls RuleChosen for the "cj" chooser
    // directly. An id not in the list makes findData return −1 and clears the chooser.
    void Choose(TFrm_plan& ed, qint64 rule) {
        ed.tc_cj->setCurrentIndex(ed.tc_cj->findData(QString::number(rule)));
        ed.RuleChosen(QStringLiteral("cj"));
    }
    // Writes the counter as "plan<id>" and its stamp as "plantime<id>" under [planday]. This is
    // the same layout Counter reads back.
    void WriteCounter(qint64 plan, int count, const QDateTime& stamp) {
        IniFile ini(DataConfig.IniPath);
        ini.WriteInteger(QStringLiteral("planday"), "plan" + QString::number(plan), count);
        ini.WriteString(QStringLiteral("planday"), "plantime" + QString::number(plan),
                        stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // The default of −9 tells a missing key apart from any count the editor could write.
    int Counter(qint64 plan) {
        return IniFile(DataConfig.IniPath).ReadInteger(QStringLiteral("planday"), "plan" + QString::number(plan), -9);
    }

    mktest::TestDb db;
    // The clock is fixed to the same moment as DecisionTable's `now`, so a stamp of 08:00 that day
    // counts as today.
    mktest::FixedClock clock{QDateTime(QDate(2024, 5, 10), QTime(12, 0))};
    QStringList messages, questions;
    bool answer = true;
    qint64 gc = 0, gp = 0, cj1 = 0, cj2 = 0, p1 = 0, p2 = 0;
};

// The chooser holds the group header plus two rules, so its count is 3, and the header row cannot
// be selected. After 规则一 is deleted and the choosers are reloaded, showing 方案二 finds no row for
// its rule and leaves index −1. 方案二 has no autotime, so all days come up ticked.
TEST_F(PlanEditorTest, ShowsThePlanWithItsScheduleAndRules) {
    TFrm_plan ed;
    ASSERT_TRUE(ed.Init());
    EXPECT_EQ(ed.tc_cj->CurrentId(), QString::number(cj1));
    EXPECT_EQ(ed.tc_mg->CurrentId(), QString());  // no processing rule
    EXPECT_EQ(ed.dayaction->value(), 5);
    EXPECT_EQ(ed.Timestart->time(), QTime(8, 30));
    EXPECT_EQ(ed.Timeend->time(), QTime(17, 5));
    EXPECT_FALSE(ed.week[0]->isChecked());
    EXPECT_TRUE(ed.week[1]->isChecked());
    EXPECT_FALSE(ed.istime->isChecked());
    EXPECT_FALSE(ed.Timestart->isEnabled());  // timing off: controls disabled
    EXPECT_TRUE(ed.istime->isEnabled());
    // Group rows of the chooser are not selectable.
    auto* model = qobject_cast<QStandardItemModel*>(ed.tc_cj->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(ed.tc_cj->count(), 3);
    // A plan whose collection rule was deleted shows an empty chooser.
    Exec(QStringLiteral("delete from rule_c where id=%1").arg(cj1));
    ed.LoadRuleCombos(QStringLiteral("cj"));
    ed.Tree()->setCurrentItem(ed.FindNode(QString::number(p2)));
    EXPECT_EQ(ed.tc_cj->currentIndex(), -1);
    EXPECT_FALSE(ed.Timestart->isEnabled());
    for (QCheckBox* w : ed.week) EXPECT_TRUE(w->isChecked());  // no schedule: all days
}

// With timing off, the stored block is left exactly as it was even though a day box changed. With
// timing on, Apply writes the new start and only week[0], which is "1". Closing as rejected
// afterwards keeps what Apply stored.
TEST_F(PlanEditorTest, ScheduleIsSavedOnlyWhenTimingIsOn) {
    {
        TFrm_plan ed;
        ASSERT_TRUE(ed.Init());
        ed.week[3]->setChecked(true);  // timing off: block kept
        ed.done(QDialog::Accepted);
    }
    EXPECT_EQ(Scalar(QStringLiteral("select autotime from plan where id=%1").arg(p1)),
              QStringLiteral("<@autotime@>08:30;17:05;,2,6,<@/autotime@>"));
    {
        TFrm_plan ed;
        ASSERT_TRUE(ed.Init());
        ed.istime->setChecked(true);
        EXPECT_TRUE(ed.Timestart->isEnabled());
        ed.Timestart->setTime(QTime(9, 5));
        for (QCheckBox* w : ed.week) w->setChecked(false);
        ed.week[0]->setChecked(true);
        ASSERT_TRUE(ed.Apply());
        EXPECT_FALSE(ed.ApplyButton()->isEnabled());
        ed.done(QDialog::Rejected);
    }
    EXPECT_EQ(Scalar(QStringLiteral("select autotime from plan where id=%1").arg(p1)),
              QStringLiteral("<@autotime@>09:05;17:05;,1,<@/autotime@>"));
    EXPECT_NE(Scalar(QStringLiteral("select istime from plan where id=%1").arg(p1)).toInt(), 0);
}

TEST_F(PlanEditorTest, CollectionRuleChangeDeletesOnlyThatPlansUnpostedArticles) {
    // `storedRule` selects the rule expected in the row: 0 means 规则二, and anything else means 规则一.
    struct Case {
        const char* what;
        std::function<void(PlanEditorTest&, TFrm_plan&)> act;
        bool deleted;
        qint64 storedRule;  // 0: the second rule
    };
    const Case cases[] = {
        {"OK", [](PlanEditorTest& t, TFrm_plan& ed) { t.Choose(ed, t.cj2); ed.done(QDialog::Accepted); }, true, 0},
        {"changed back",
         [](PlanEditorTest& t, TFrm_plan& ed) {
             t.Choose(ed, t.cj2);
             t.Choose(ed, t.cj1);
             ed.done(QDialog::Accepted);
         },
         false, -1},
        {"Cancel",
         [](PlanEditorTest& t, TFrm_plan& ed) {
             t.Choose(ed, t.cj2);
             ed.CancelButton()->click();
         },
         false, -1},
        {"Apply then Cancel",
         [](PlanEditorTest& t, TFrm_plan& ed) {
             t.Choose(ed, t.cj2);
             ASSERT_TRUE(ed.Apply());
             EXPECT_EQ(t.Articles(t.p1, false), 0);
             ed.CancelButton()->click();
         },
         true, 0},
    };
    // Every case restores the rule and recreates all six articles, so a deletion in one case
    // cannot hide a missing one in the next.
    for (const Case& c : cases) {
        Exec(QStringLiteral("delete from list"));
        Exec(QStringLiteral("update plan set rulecj=%1").arg(cj1));
        for (qint64 plan : {p1, p2})
            for (int posted : {0, -1, 0})
                Exec(QStringLiteral("insert into list (planid, title, postflag) values (%1, 't', %2)").arg(plan).arg(posted));
        {
            // The editor is destroyed at the end of this block, before the checks run, so any work
            // done on close has finished.
            TFrm_plan ed;
            ASSERT_TRUE(ed.Init());
            c.act(*this, ed);
        }
        // Only p1's unposted articles may go. Its posted article and all of 方案二's articles must
        // survive in every case.
        EXPECT_EQ(Articles(p1, false), c.deleted ? 0 : 2) << c.what;
        EXPECT_EQ(Articles(p1, true), 1) << c.what;
        EXPECT_EQ(Articles(p2, false), 2) << c.what;
        EXPECT_EQ(Scalar(QStringLiteral("select rulecj from plan where id=%1").arg(p1)).toLongLong(),
                  c.storedRule == 0 ? cj2 : cj1)
            << c.what;
    }
}

// Each case starts at 2 left of 5, so 3 are used. Raising to 8 leaves 5 and lowering to 4 leaves
// 1, while a cancel or an unrelated field leaves 2.
TEST_F(PlanEditorTest, DailyCounterFollowsSavedChangesOfTheDailyRuns) {
    const QDateTime morning(QDate(2024, 5, 10), QTime(8, 0));
    struct Case {
        const char* what;
        std::function<void(TFrm_plan&)> act;
        int counter;  // after the act; the counter starts at 2 of 5 written this morning
    };
    const Case cases[] = {
        {"show another plan and close",
         [this](TFrm_plan& ed) {
             ed.Tree()->setCurrentItem(ed.FindNode(QString::number(p2)));
             ed.Tree()->setCurrentItem(ed.FindNode(QString::number(p1)));
             ed.done(QDialog::Accepted);
         },
         2},
        {"postnum only",
         [](TFrm_plan& ed) {
             ed.postnum->setValue(7);
             ed.done(QDialog::Accepted);
         },
         2},
        {"Cancel",
         [](TFrm_plan& ed) {
             ed.dayaction->setValue(9);
             ed.CancelButton()->click();
         },
         2},
        {"raise",
         [](TFrm_plan& ed) {
             ed.dayaction->setValue(8);
             ed.done(QDialog::Accepted);
         },
         5},
        {"lower",
         [](TFrm_plan& ed) {
             // Apply already saved 4, so the later accept compares 4 with 4 and changes nothing.
             // Recounting from the old 5 with 1 left would have given 0, not 1.
             ed.dayaction->setValue(4);
             ASSERT_TRUE(ed.Apply());
             ed.done(QDialog::Accepted);
         },
         1},
    };
    for (const Case& c : cases) {
        Exec(QStringLiteral("update plan set dayaction=5 where id=%1").arg(p1));
        WriteCounter(p1, 2, morning);
        {
            TFrm_plan ed;
            ASSERT_TRUE(ed.Init());
            c.act(ed);
        }
        EXPECT_EQ(Counter(p1), c.counter) << c.what;
    }
    // Yesterday's counter is left for the run control to renew.
    Exec(QStringLiteral("update plan set dayaction=5 where id=%1").arg(p1));
    WriteCounter(p1, 0, morning.addDays(-1));
    TFrm_plan ed;
    ASSERT_TRUE(ed.Init());
    ed.dayaction->setValue(8);
    ed.done(QDialog::Accepted);
    EXPECT_EQ(Counter(p1), 0);
}

// The first delete is answered no and removes nothing. The second removes 方案一 with all three of
// its articles and clears the current plan. It notes "old:id," and stores the ticked plans, with a
// leading comma, as the selection.
TEST_F(PlanEditorTest, DeletingAPlanRemovesItsArticlesAndTheCurrentPlan) {
    CurPlanId = QString::number(p1);
    bool treeRebuilt = false;
    PlanLinks().plansChanged = [&] { treeRebuilt = true; };
    PlanLinks().tickedPlans = [this] { return QStringList{QString::number(p2)}; };
    {
        TFrm_plan ed;
        ASSERT_TRUE(ed.Init());
        answer = false;
        ed.DeleteSelected();
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from plan")).toInt(), 2);
        answer = true;
        ed.DeleteSelected();
        EXPECT_EQ(questions.last(), QStringLiteral("是否要删除？"));
        ed.done(QDialog::Rejected);
    }
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from plan where id=%1").arg(p1)).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from list where planid=%1").arg(p1)).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from list where planid=%1").arg(p2)).toInt(), 3);
    EXPECT_TRUE(CurPlanId.isEmpty());
    EXPECT_TRUE(treeRebuilt);
    EXPECT_EQ(PlanChangeLog(), "old:" + QString::number(p1) + ",");
    EXPECT_EQ(Settings.recplansel, "," + QString::number(p2));
}

// A plan added and then deleted in the same session cancels out in the log. Accepting then reports
// no change to the plan tree.
TEST_F(PlanEditorTest, AddedAndDeletedPlanLeavesNoChangeBehind) {
    bool treeRebuilt = false;
    PlanLinks().plansChanged = [&] { treeRebuilt = true; };
    TFrm_plan ed;
    ASSERT_TRUE(ed.Init());
    ed.AddItem();
    const QString id = ed.Tree()->currentItem()->data(0, kItemIdRole).toString();
    EXPECT_EQ(PlanChangeLog(), "new:" + id + ",");
    ed.DeleteSelected();
    EXPECT_TRUE(PlanChangeLog().isEmpty());
    ed.done(QDialog::Accepted);
    EXPECT_FALSE(treeRebuilt);
}

TEST_F(PlanEditorTest, RuleButtonOffersTheRuleTheEditorEndedOn) {
    qint64 opened = -1;
    PlanLinks().cjEditor = [&](QWidget*) {
        opened = Settings.reccj;
        Settings.reccj = int(cj2);
    };
    TFrm_plan ed;
    ASSERT_TRUE(ed.Init());
    answer = false;
    ed.RuleButtonClick(QStringLiteral("cj"));
    EXPECT_EQ(opened, cj1);  // opened on the plan's rule
    EXPECT_EQ(questions.value(0), QStringLiteral("使用新选择的采集规则"));
    EXPECT_EQ(ed.tc_cj->CurrentId(), QString::number(cj1));
    answer = true;
    ed.RuleButtonClick(QStringLiteral("cj"));
    EXPECT_EQ(ed.tc_cj->CurrentId(), QString::number(cj2));
    ed.done(QDialog::Accepted);
    EXPECT_EQ(Scalar(QStringLiteral("select rulecj from plan where id=%1").arg(p1)).toLongLong(), cj2);
    EXPECT_EQ(Articles(p1, false), 0);  // the rule change took the unposted articles
}

// Another program takes the database's write lock for a moment just as 确定, having
// written a plan whose rule changed, reads the plans back: the deletion of the plan's
// unposted articles waits for the lock.
TEST_F(PlanEditorTest, RuleChangeTakesTheUnpostedArticlesWhileAnotherProgramHoldsTheLock) {
    PlanLinks().cjEditor = [&](QWidget*) { Settings.reccj = int(cj2); };
    TFrm_plan ed;
    ASSERT_TRUE(ed.Init());
    answer = true;
    ed.RuleButtonClick(QStringLiteral("cj"));
    ASSERT_EQ(ed.tc_cj->CurrentId(), QString::number(cj2));

    mktest::OtherWriter other(db.path());
    // When the accept reads the plans back, the hook starts the other writer and waits until it
    // holds the lock. The deletion that follows must wait out the hold instead of failing.
    mktest::OnStatement hook(db.dm().Conn, "select id, rulecj, dayaction from plan", [&] {
        other.Repeat({300}, 5000);
        other.WaitForFreshHold();
    });
    ed.done(QDialog::Accepted);
    // Stopped before the checks so the test's own queries are not blocked by the other writer.
    other.Stop();
    EXPECT_TRUE(hook.Fired());
    EXPECT_EQ(Scalar(QStringLiteral("select rulecj from plan where id=%1").arg(p1)).toLongLong(), cj2);
    EXPECT_EQ(Articles(p1, false), 0);
}

}  // namespace

namespace {

// Saves the general and timing pages as images beside the program folder. processEvents lets the
// page switch lay out before the grab, and the width check catches a window that was collapsed.
TEST_F(PlanEditorTest, RendersItsPages) {
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    TFrm_plan ed;
    ASSERT_TRUE(ed.Init());
    ed.Tree()->expandAll();
    ed.show();
    for (int page : {0, 2}) {
        ed.Pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const QPixmap pm = ed.grab();
        EXPECT_GT(pm.width(), 700);
        EXPECT_TRUE(pm.save(dir + (page == 0 ? "/plan_editor_general.png" : "/plan_editor_timing.png")));
    }
    ed.hide();
}

}  // namespace
