// Date and time fields typed into as a person types into them: a click puts the field on
// the part clicked (or Ctrl+A on its first part) and the digits typed next replace that
// part and run on into the parts after it. Driven through the windows that show such
// fields, opened modally as their menu commands open them; what is typed is read back
// from what the window stores or shows after the field is left.
#include "common/settings.h"
#include "config/article_lists.h"
#include "config/editor_db.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

using namespace mk;

namespace {

using mktest::Click;
using mktest::Key;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WaitForFocus;

// A click on the field's text just past the character before `pos`, so the caret lands
// at `pos` (0 is before the first character).
void ClickAtCaret(QDateTimeEdit* field, int pos) {
    auto* line = field->findChild<QLineEdit*>();
    ASSERT_TRUE(line);
    const int y = line->height() / 2;
    for (int x = 0; x < line->width(); ++x) {
        if (line->cursorPositionAt(QPoint(x, y)) == pos) {
            Click(line, QPoint(x + 1, y));
            return;
        }
    }
    FAIL() << "no point of the field puts the caret at " << pos;
}

bool Closed() { return WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000); }

using mktest::StillOpen;
enum class Target { PlanStart, PlanEnd, PostedFrom };
enum class Leave { Tab, ClickAway, Enter, Esc };

class EditorKeysTimeFields : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DataConfig.IniPath = db.file("mk.ini");
        const qint64 g = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('方案组', 'plan')"));
        plan = mktest::ExecSql(QStringLiteral("insert into plan (name, g_id, istime, autotime) values ('方案一', %1, -1, "
                                              "'<@autotime@>08:30;17:05;,2,6,<@/autotime@>')")
                                   .arg(g));
        Settings.recplan = int(plan);
        CurPlanId.clear();
        // Posted long ago: only a start date typed into 从 brings it into the list.
        mktest::ExecSql(QStringLiteral("insert into list (planid, title, link, postflag, actionflag, posttime) "
                                       "values (%1, 'old', 'http://x/1', -1, -1, '2021-03-04 10:00:00')")
                            .arg(plan));
    }
    void TearDown() override {
        PlanLinks() = {};
        DataConfig.IniPath.clear();
    }
    QString StoredSchedule() const {
        return mktest::ScalarSql(QStringLiteral("select autotime from plan where id=%1").arg(plan));
    }
    static QStringList Shown(ArticleListWindow* w) {
        QStringList t;
        for (int r = 0; r < w->D_list->model()->rowCount(); ++r) t << w->D_list->model()->index(r, 1).data().toString();
        return t;
    }

    mktest::TestDb db;
    qint64 plan = 0;
};

// Each way into a time part and each way out of the field: the digits typed set the
// time, which 应用 stores in the plan's schedule (or which 浏览 lists by); Enter presses
// no button, and Esc closes the window as 取消, storing nothing.
TEST_F(EditorKeysTimeFields, DigitsTypedAfterAClickOrCtrlASetTheTime) {
    const QString before = QStringLiteral("<@autotime@>08:30;17:05;,2,6,<@/autotime@>");
    struct Case {
        const char* name;
        Target target;
        int caret;  // where the click puts the caret, in the field's text
        bool selectAll;  // Ctrl+A after the click
        const char* typed;
        Leave leave;
        const char* shown;   // the field's text once left
        const char* result;  // the plan's schedule after 应用, or the titles 浏览 lists
    };
    const Case cases[] = {
        {"a click into the hour, Tab", Target::PlanStart, 1, false, "0930", Leave::Tab, "09:30",
         "<@autotime@>09:30;17:05;,2,6,<@/autotime@>"},
        {"a click before the hour, a click away", Target::PlanStart, 0, false, "0930", Leave::ClickAway, "09:30",
         "<@autotime@>09:30;17:05;,2,6,<@/autotime@>"},
        {"Ctrl+A from the minutes, Enter", Target::PlanStart, 4, true, "0930", Leave::Enter, "09:30",
         "<@autotime@>09:30;17:05;,2,6,<@/autotime@>"},
        {"a click into the minutes, Tab", Target::PlanStart, 4, false, "45", Leave::Tab, "08:45",
         "<@autotime@>08:45;17:05;,2,6,<@/autotime@>"},
        {"the end's hour, Enter", Target::PlanEnd, 1, false, "2310", Leave::Enter, "23:10",
         "<@autotime@>08:30;23:10;,2,6,<@/autotime@>"},
        {"a click into the hour, Esc", Target::PlanStart, 1, false, "0930", Leave::Esc, nullptr, nullptr},
        {"the posted list's start year, Tab", Target::PostedFrom, 2, false, "2020", Leave::Tab, nullptr, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mktest::ExecSql(QStringLiteral("update plan set autotime='%1'").arg(before));
        const auto type = [&](QDateTimeEdit* field) {
            ClickAtCaret(field, c.caret);
            ASSERT_TRUE(WaitForFocus(field, true));
            if (c.selectAll) Key(field, Qt::Key_A, Qt::ControlModifier);
            TypeInto(field, c.typed);
        };
        const auto leave = [&](QDateTimeEdit* field, QWidget* elsewhere) {
            switch (c.leave) {
            case Leave::Tab: Key(field, Qt::Key_Tab); break;
            case Leave::ClickAway: Click(elsewhere); break;
            case Leave::Enter: Key(field, Qt::Key_Return); break;
            case Leave::Esc: Key(field, Qt::Key_Escape); break;
            }
        };
        if (c.target == Target::PostedFrom) {
            mktest::RunModalAs<ArticleListWindow>([] { ShowArticleList(nullptr, true); },
                                                  [&](ArticleListWindow* w) {
                                                      type(w->Timestart);
                                                      leave(w->Timestart, w->Ekey);
                                                      EXPECT_EQ(w->Timestart->date().year(), 2020);
                                                      Click(w->btn_look);
                                                      EXPECT_EQ(Shown(w).join(u'|').toStdString(), c.result);
                                                      Click(w->Btn_ok);
                                                      EXPECT_TRUE(Closed());
                                                  },
                                                  true);
            continue;
        }
        mktest::RunModalAs<TFrm_plan>([] { ShowPlanEditor(nullptr); },
                                      [&](TFrm_plan* ed) {
                                          QTabBar* bar = ed->Pages->tabBar();
                                          Click(bar, bar->tabRect(2).center());  // 定时
                                          ASSERT_EQ(ed->Pages->currentIndex(), 2);
                                          QTimeEdit* field = c.target == Target::PlanStart ? ed->Timestart : ed->Timeend;
                                          QTimeEdit* other = field == ed->Timestart ? ed->Timeend : ed->Timestart;
                                          type(field);
                                          leave(field, other);
                                          if (c.leave == Leave::Esc) {
                                              EXPECT_TRUE(Closed());
                                              return;
                                          }
                                          EXPECT_TRUE(StillOpen(ed));
                                          EXPECT_EQ(field->text().toStdString(), c.shown);
                                          Click(ed->ApplyButton());
                                          EXPECT_EQ(StoredSchedule().toStdString(), c.result);
                                          Click(ed->CancelButton());
                                          EXPECT_TRUE(Closed());
                                      },
                                      true);
        EXPECT_EQ(StoredSchedule().toStdString(), c.result ? c.result : before.toStdString());
    }
}

// What the end time means beside the start, said beside the end field as the times are
// typed: an end before the start runs to the next day ("次日"), the same time never
// opens, a later end needs no word. 应用 stores the times as typed, and the plan shown
// again says the same.
TEST_F(EditorKeysTimeFields, AnEndBeforeTheStartIsMarkedAsTheNextDay) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        const char* note;
        const char* stored;
    };
    const Case cases[] = {
        {"over midnight", "2300", "0100", "次日", "<@autotime@>23:00;01:00;,2,6,<@/autotime@>"},
        {"the same time", "0900", "0900", "与起始时间相同，方案不会定时运行", "<@autotime@>09:00;09:00;,2,6,<@/autotime@>"},
        {"within the day", "0900", "1705", "", "<@autotime@>09:00;17:05;,2,6,<@/autotime@>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mktest::ExecSql(QStringLiteral("update plan set autotime='<@autotime@>08:30;17:05;,2,6,<@/autotime@>'"));
        const auto showTimes = [](TFrm_plan* ed) {
            QTabBar* bar = ed->Pages->tabBar();
            Click(bar, bar->tabRect(2).center());  // 定时
            ASSERT_EQ(ed->Pages->currentIndex(), 2);
        };
        mktest::RunModalAs<TFrm_plan>([] { ShowPlanEditor(nullptr); },
                                      [&](TFrm_plan* ed) {
                                          showTimes(ed);
                                          EXPECT_EQ(ed->TimeNote->text(), QString());
                                          for (auto [field, typed] : {std::pair{ed->Timestart, c.start},
                                                                      std::pair{ed->Timeend, c.end}}) {
                                              ClickAtCaret(field, 1);
                                              ASSERT_TRUE(WaitForFocus(field, true));
                                              TypeInto(field, typed);
                                              Key(field, Qt::Key_Tab);
                                          }
                                          EXPECT_EQ(ed->TimeNote->text().toStdString(), c.note);
                                          Click(ed->ApplyButton());
                                          EXPECT_EQ(StoredSchedule().toStdString(), c.stored);
                                          Click(ed->CancelButton());
                                          EXPECT_TRUE(Closed());
                                      },
                                      true);
        mktest::RunModalAs<TFrm_plan>([] { ShowPlanEditor(nullptr); },
                                      [&](TFrm_plan* ed) {
                                          showTimes(ed);
                                          EXPECT_EQ(ed->TimeNote->text().toStdString(), c.note);
                                          Click(ed->CancelButton());
                                          EXPECT_TRUE(Closed());
                                      },
                                      true);
    }
}


// The 次日 note beside the end time is greyed with the time fields while 定时 is unticked,
// at the opening and as the box is clicked.
TEST_F(EditorKeysTimeFields, TheNextDayNoteIsGreyedWithTheTimeFields) {
    for (const bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "定时 ticked at the opening" : "定时 unticked at the opening");
        mktest::ExecSql(QStringLiteral("update plan set istime=%1, autotime='<@autotime@>23:00;01:00;,2,6,<@/autotime@>'")
                            .arg(timed ? -1 : 0));
        mktest::RunModalAs<TFrm_plan>([] { ShowPlanEditor(nullptr); },
                                      [&](TFrm_plan* ed) {
                                          QTabBar* bar = ed->Pages->tabBar();
                                          Click(bar, bar->tabRect(2).center());  // 定时
                                          ASSERT_EQ(ed->Pages->currentIndex(), 2);
                                          EXPECT_EQ(ed->TimeNote->text(), QStringLiteral("次日"));
                                          for (const bool on : {timed, !timed, timed}) {
                                              EXPECT_EQ(ed->istime->isChecked(), on);
                                              EXPECT_EQ(ed->Timeend->isEnabled(), on);
                                              EXPECT_EQ(ed->TimeNote->isEnabled(), on) << "the note beside the end";
                                              mktest::ClickBox(ed->istime);
                                          }
                                          Click(ed->CancelButton());
                                          EXPECT_TRUE(Closed());
                                      },
                                      true);
    }
}

}  // namespace
