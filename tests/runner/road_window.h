#pragma once
// Set-up of the whole-road tests: a fresh database with plan groups, a fixture source
// site, helpers that write plans with their three rules, and a driver that opens the
// main window offscreen with a fast tick, starts automatic work and pumps events until
// every ticked plan has collected twice and no article is left, then stops it.
#include "common/settings.h"
#include "fixtures/window_input.h"
#include "fixtures/source_site.h"
#include "fixtures/test_db.h"
#include "runner/main_window.h"
#include "runner/run_steps.h"
#include "road_fixture.h"
#include "text/codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace mktest {

// The run flag's value when the program starts (read before any test changes it).
inline const bool NeedListAtStart = mk::NeedList;

class RoadWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.ok()) << db_.error().toStdString();
        Reset();
        // No pause between steps, one attempt per request, no update check. The watchdog
        // counts ticks, so at the fast tick its limit is set high enough for a slow host.
        Exec("update base set delaytime=0, trymax=0, readtimeout=2000, autoupdate=0");
        group_ = Insert("glist", {{"g_name", U("组")}, {"g_type", "plan"}});
    }
    void TearDown() override {
        win_.reset();
        Reset();
    }
    static void Reset() {
        mk::StopRequest = false;
        mk::Running = false;
        mk::AutoMode = false;
        mk::CurPlanId.clear();
        mk::WatchdogSecs = 0;
        mk::TimedOut = false;
        mk::NeedList = NeedListAtStart;
        mk::IdleSecs = 0;
        mk::MenuBusy = false;
        mk::ArticleDelay = 1;
        mk::ReadTimeout = 120;
        mk::FailedFetches = 0;
        mk::Settings = mk::TRDATABASE{};
        mk::DataConfig = mk::TRdataconfig{};
        // A new process starts with no article mark in memory: it reads them from the record.
        mk::RestoreHeldArticleMarks({});
        mk::ClearUnrecordedArticles();
    }

    int Insert(const QString& table, const QVariantMap& cols) {
        QString error;
        const int id = db_.insert(table, cols, &error);
        EXPECT_NE(id, 0) << error.toStdString();
        return id;
    }
    void Exec(const QString& sql) {
        QSqlQuery q(db_.dm().Conn);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
    }
    QVariant Scalar(const QString& sql) {
        QSqlQuery q(db_.dm().Conn);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    // Rows of table list in id order, as column maps.
    std::vector<QVariantMap> ListRows(int planId) {
        std::vector<QVariantMap> rows;
        QSqlQuery q(db_.dm().Conn);
        EXPECT_TRUE(q.exec(QString("select * from list where planid=%1 order by id").arg(planId)));
        while (q.next()) {
            QVariantMap row;
            for (int i = 0; i < q.record().count(); ++i) row[q.record().fieldName(i)] = q.value(i);
            rows.push_back(row);
        }
        return rows;
    }

    // A collection rule for one list page of the source site.
    int CollectionRule(const char* name, const QString& listUrl, bool down = false) {
        QVariantMap cols = SourceSiteRule(U(name), listUrl, down);
        cols["g_id"] = 1;
        return Insert("rule_c", cols);
    }
    int KeyRule(const QVariantMap& extra = {}) {
        QVariantMap cols{{"name", U("处理")}, {"g_id", 1}, {"mg_title", U("敏感")}};
        for (auto it = extra.begin(); it != extra.end(); ++it) cols[it.key()] = it.value();
        return Insert("rule_key", cols);
    }
    // A posting rule with the form fields subject and body.
    int PostRule(const char* name, const QVariantMap& extra) {
        QVariantMap cols = SubjectBodyPostRule(U(name));
        cols["g_id"] = 1;
        cols["iscrlf"] = -1;
        for (auto it = extra.begin(); it != extra.end(); ++it) cols[it.key()] = it.value();
        return Insert("rule_post", cols);
    }
    int Plan(const char* name, int cj, int key, int post, const QVariantMap& extra = {}) {
        QVariantMap cols{{"name", U(name)}, {"g_id", group_}, {"rulecj", cj}, {"rulemg", key},
                         {"rulepost", post}, {"plandelay", 0}, {"chkmode", 0}, {"selfchk", -1}};
        for (auto it = extra.begin(); it != extra.end(); ++it) cols[it.key()] = it.value();
        return Insert("plan", cols);
    }

    // Opens the window with a fast tick, ticks the plans and runs automatic work until
    // each plan has collected twice with nothing left to process; then stops it. Returns
    // false on a time-out.
    bool RunPlans(const std::vector<int>& plans, int limitMs = 20000) {
        OpenWindow(plans);
        win_->Btn_autoClick();
        auto done = [&] {
            if (win_->StepActive() || mk::Running) return false;
            for (int p : plans)
                if (listRuns_[p] < 2) return false;
            return Scalar("select count(*) from list where actionflag=false").toInt() == 0;
        };
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool ok = done();
        win_->Btn_stopClick();
        return ok;
    }
    // Opens the main window with a fast tick and the plans ticked; the list runs are
    // counted by plan. arguments: the program's command line ("/auto").
    void OpenWindow(const std::vector<int>& plans, const QStringList& arguments = {}) {
        mk::MainWindowOptions o;
        o.programFolder = db_.folder();
        o.arguments = arguments;
        o.tickMs = 5;
        o.loadWelcomePage = false;
        win_.reset();  // one main window at a time, as in the program
        win_ = std::make_unique<mk::TFrm_work>(o);
        for (int p : plans) win_->SetPlanChecked(QString::number(p), true);
        listRuns_.clear();
        win_->SetRunSteps(CountingSteps());
    }
    // The list step, counted by plan in listRuns_.
    void CountedList(mk::RunContext& c) {
        ++listRuns_[mk::CurPlanId.toInt()];
        mk::RunListStep(c);
    }
    // The program's steps with the list step counted.
    mk::RunSteps CountingSteps() {
        mk::RunSteps steps;
        steps.list = [this](mk::RunContext& c) { CountedList(c); };
        return steps;
    }
    QString InfoText() const { return win_ ? win_->Info->toPlainText() : QString(); }
    // No step runs.
    bool Idle() const { return !mk::Running && !win_->StepActive(); }
    // Handles events until the window's timer has ticked n more times.
    bool PumpTicks(int n) {
        int ticks = 0;
        const QMetaObject::Connection c = QObject::connect(win_->Timer_timeout, &QTimer::timeout, [&] { ++ticks; });
        const bool ok = PumpUntil([&] { return ticks >= n; }, 30000);
        QObject::disconnect(c);
        return ok;
    }

    TestDb db_;
    int group_ = 0;
    std::unique_ptr<mk::TFrm_work> win_;
    std::map<int, int> listRuns_;  // list runs by plan id
};

}  // namespace mktest
