// The record a restart reads, through the main window with a fast tick and the test clock:
// written as a step or a tick changes it, not one tick later, so a kill at any moment
// starts again from what was true; and an article mark it keeps is written into its row
// when the window is created, before any step.
#include "common/daily_quota.h"
#include "fixtures/other_writer.h"
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "site_window.h"
#include "runner/article_step.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <thread>

using namespace mktest;

namespace {

class RestartRecordTest : public SiteWindowTest {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 30));  // a Monday
    }
    QString Ini(const char* key) { return ini_.ReadString("base", key); }
};

// Three plans in the tree's order: 方案1 posts its one article; the next list step finds
// 方案2's day used, unticks it and makes 方案3 current, without a request in between (so no
// tick comes during that step). The timer stops as 方案2's line is said, as a kill after
// the step would find it: the record already names 方案3 when the step ends.
TEST_F(RestartRecordTest, AStepsChangeIsInTheRecordWhenTheStepEnds) {
    SetList(1, {{"4101", "甲一"}});
    const int a = SitePlan("方案1", 1, {});
    const int b = SitePlan("方案2", 2, {{"dayaction", 1}});
    const int c = SitePlan("方案3", 3, {});
    ini_.WriteInteger("planday", "plan" + QString::number(b), 0);
    ini_.WriteString("planday", "plantime" + QString::number(b), mk::QuotaStampText(now_));
    OpenWindow({a, b, c});
    Show();
    QObject::connect(win_->Info, &QPlainTextEdit::textChanged, win_.get(), [this] {
        if (InfoText().contains(U("方案[方案2]今日执行数已经完成"))) win_->Timer_timeout->stop();
    });
    Click(win_->Btn_auto);
    ASSERT_TRUE(PumpUntil([&] { return !win_->Timer_timeout->isActive() && Idle(); })) << InfoText().toStdString();
    ASSERT_EQ(target_.Posts().size(), 1u) << InfoText().toStdString();
    ASSERT_EQ(mk::CurPlanId, QString::number(c));
    EXPECT_EQ(Ini("curplanid"), QString::number(c));
    EXPECT_EQ(ini_.ReadInteger("base", "postcount", -1), 0);
}

// A timed plan with two articles waiting, opened by its window at a tick: that tick makes
// it current to post them first, and starts no step. The timer stops within the tick, as
// a kill after it would find it: the record already names the plan and its open window.
TEST_F(RestartRecordTest, ATicksChangeIsInTheRecordAtThatTick) {
    const int timed = SitePlan("早", 1, {{"istime", -1}, {"autotime", "<@autotime@>09:00;10:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
    const QString id = QString::number(timed);
    for (const char* title : {"早一", "早二"})
        Insert("list", {{"planid", timed}, {"cid", 1}, {"title", U(title)}, {"link", "http://unused/a"},
                        {"actionflag", 0}, {"chkflag", 0}, {"postflag", 0}, {"errflag", 0}});
    OpenWindow({});
    // The tree shows the tick as the tick makes it: the model's change comes within that tick.
    QObject::connect(win_->CT_work->model(), &QAbstractItemModel::dataChanged, win_.get(),
                     [this, id] {
                         if (win_->IsPlanChecked(id)) win_->Timer_timeout->stop();
                     });
    Show();
    ASSERT_TRUE(PumpUntil([&] { return win_->IsPlanChecked(id) && !win_->Timer_timeout->isActive() && Idle(); }));
    HandlePendingEvents();
    ASSERT_TRUE(target_.Posts().empty());
    ASSERT_EQ(mk::CurPlanId, id);
    EXPECT_EQ(Ini("curplanid"), id);
    EXPECT_EQ(Ini("activeplans"), "," + id + ",");
}

// A posted article's mark that the last run could not write (MK closed or killed while
// another program held the database) is in the record: the window's creation writes it
// into the row, with the post's time, before any step, and takes it out of the record. A
// mark that names no row or cannot be read changes nothing.
TEST_F(RestartRecordTest, AMarkInTheRecordIsWrittenWhenTheWindowIsCreated) {
    const int plan = SitePlan("甲", 1, {});
    const auto row = [&](const char* title) {
        return Insert("list", {{"planid", plan}, {"cid", 1}, {"title", U(title)}, {"link", "http://unused/a"},
                               {"actionflag", -1}, {"chkflag", 0}, {"postflag", 0}, {"errflag", 9}});
    };
    const int posted = row("已发");
    const int failed = row("未发");
    ini_.WriteString("base", "articlemarks",
                     QString("%1,0,pt,2024-05-06 09:29:58;99999,0,pt,2024-05-06 09:29:59;x,y;%2,").arg(posted).arg(failed));
    OpenWindow({});
    const std::vector<QVariantMap> rows = ListRows(plan);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["errflag"].toInt(), 0);
    EXPECT_NE(rows[0]["postflag"].toInt(), 0);
    EXPECT_EQ(rows[0]["posttime"].toString().left(19).replace('T', ' '), "2024-05-06 09:29:58");
    EXPECT_EQ(rows[1]["errflag"].toInt(), 9);
    EXPECT_EQ(rows[1]["postflag"].toInt(), 0);
    EXPECT_EQ(Ini("articlemarks"), "");
}

// The same mark met by another program's hold of the database as the window is created:
// it waits, and the first step, a list run (采集目录) or an article (处理文章), writes it
// once the hold ends, before anything else.
TEST_F(RestartRecordTest, AMarkHeldOutAtTheStartIsWrittenFirstByEitherStep) {
    const struct {
        const char* what;
        bool list;
    } cases[] = {{"采集目录", true}, {"处理文章", false}};
    SetList(1, {{"4301", "乙一"}});
    const int plan = SitePlan("甲", 1, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from list");
        const auto row = [&](const std::string& path, int actionflag, int errflag) {
            return Insert("list", {{"planid", plan}, {"cid", 1}, {"title", U("标题")},
                                   {"link", QString::fromStdString(site_.url(path))}, {"actionflag", actionflag},
                                   {"chkflag", 0}, {"postflag", 0}, {"errflag", errflag}});
        };
        const int posted = row("/posted.html", -1, 9);
        row("/missing.html", 0, 0);  // the article step's own article
        ini_.WriteString("base", "articlemarks", QString("%1,0,pt,2024-05-06 09:29:58").arg(posted));
        const auto postedRow = [&] {
            return std::pair{Scalar(QString("select errflag from list where id=%1").arg(posted)).toInt(),
                             Scalar(QString("select postflag from list where id=%1").arg(posted)).toInt()};
        };

        Exec("pragma busy_timeout=300");
        OtherWriter other(db_.path());
        other.Repeat({1500}, 60000);
        QElapsedTimer t;
        t.start();
        while (other.Holds() == 0 && t.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(other.Holds(), 0);
        OpenWindow({plan});
        Show();
        ASSERT_EQ(postedRow(), std::pair(9, 0)) << "the hold ended before the window was created";
        Click(c.list ? win_->Btn_dol : win_->btn_dof);
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
        other.Stop();
        EXPECT_EQ(postedRow(), std::pair(0, -1)) << InfoText().toStdString();
        EXPECT_TRUE(PumpUntil([&] { return Ini("articlemarks").isEmpty(); }, 3000));
        EXPECT_TRUE(target_.Posts().empty());

        win_.reset();
        Reset();
        Exec("pragma busy_timeout=5000");
    }
}

// The same mark refused by the database for a reason of its own (here a fault that
// refuses every write of table list) as the first step writes it: automatic work stops
// with the reason, and the mark stays, in memory and in the record, until it can be
// written: by the next step once the fault is cleared, or by the window's creation after a
// restart.
TEST_F(RestartRecordTest, AMarkTheDatabaseRefusesStaysUntilItIsWritten) {
    const struct {
        const char* what;
        bool restart;
    } cases[] = {{"the next step", false}, {"a restart", true}};
    const int plan = SitePlan("甲", 1, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from list");
        const int posted = Insert("list", {{"planid", plan}, {"cid", 1}, {"title", U("已发")}, {"link", "http://unused/a"},
                                           {"actionflag", -1}, {"chkflag", 0}, {"postflag", 0}, {"errflag", 9}});
        const QString mark = QString("%1,0,pt,2024-05-06 09:29:58").arg(posted);
        ini_.WriteString("base", "articlemarks", mark);
        const auto postedRow = [&] {
            return std::pair{Scalar(QString("select errflag from list where id=%1").arg(posted)).toInt(),
                             Scalar(QString("select postflag from list where id=%1").arg(posted)).toInt()};
        };
        Exec("create trigger fault before update on list begin select raise(abort, 'disk I/O error'); end");
        OpenWindow({plan});
        Show();
        ASSERT_EQ(postedRow(), std::pair(9, 0));
        Click(win_->btn_dof);
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
        EXPECT_TRUE(InfoText().contains(U("错误：文章已发布，但发布结果无法写入数据库，自动工作已停止：disk I/O error")))
            << InfoText().toStdString();
        EXPECT_EQ(postedRow(), std::pair(9, 0));
        EXPECT_EQ(mk::HeldArticleMarksText().toStdString(), mark.toStdString());
        EXPECT_EQ(Ini("articlemarks").toStdString(), mark.toStdString());

        Exec("drop trigger fault");
        if (c.restart) {
            win_.reset();
            EXPECT_EQ(Ini("articlemarks").toStdString(), mark.toStdString());
            Reset();
            OpenWindow({plan});
        } else {
            Click(win_->btn_dof);
            ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
        }
        EXPECT_EQ(postedRow(), std::pair(0, -1)) << InfoText().toStdString();
        EXPECT_EQ(Scalar(QString("select posttime from list where id=%1").arg(posted)).toString().left(19).replace('T', ' '),
                  "2024-05-06 09:29:58");
        EXPECT_EQ(mk::HeldArticleMarksText().toStdString(), "");
        EXPECT_TRUE(PumpUntil([&] { return Ini("articlemarks").isEmpty(); }, 3000));
        EXPECT_TRUE(target_.Posts().empty());

        win_.reset();
        Reset();
    }
}

}  // namespace
