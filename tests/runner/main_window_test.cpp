// The main window offscreen: log sink, plan tree and tick validation, rotation, the
// run buttons, the watchdog against a stalled request of a timer-started step, closing
// during a step, SIGTERM, the lock, the grid and the timed plans.
#include "runner/main_window.h"

#include "common/settings.h"
#include "fixtures/http_server.h"
#include "fixtures/memo_keys.h"
#include "plan_db.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "platform/password_hash.h"
#include "platform/termination.h"
#include "runner/article_grid.h"
#include "runner/article_step.h"
#include "runner/log_views.h"
#include "runner/run_control.h"
#include "fixtures/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSqlQuery>
#include <QMenu>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>

using namespace mk;

namespace {

// Pumps events until the condition holds or ms pass.
bool PumpUntil(const std::function<bool()>& cond, int ms = 10000) {
    // Events are processed in slices of at most 20 ms, and cond() is checked once more after the
    // loop, so a condition that turned true during the last slice still counts even when the time
    // has run out.
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

QColor ColourOfLastLine(QPlainTextEdit* v) {
    QTextCursor c(v->document()->lastBlock());
    // A text cursor reports the format of the character before it, so the cursor steps past the
    // first character of the last block to read that character's foreground colour.
    c.movePosition(QTextCursor::NextCharacter);
    return c.charFormat().foreground().color();
}

// The run state lives in shared globals that outlive each window, so every test starts from these
// values and TearDown puts them back, whatever the previous test left behind.
void ResetRunFlags() {
    StopRequest = false;
    Running = false;
    AutoMode = false;
    RecordingFailed = false;
    CurPlanId.clear();
    WatchdogSecs = 0;
    TimedOut = false;
    NeedList = true;
    IdleSecs = 0;
    MenuBusy = false;
    ArticleDelay = 1;
    ReadTimeout = 120;
    FailedFetches = 0;
    Settings = TRDATABASE{};
    DataConfig = TRdataconfig{};
}

// Each test gets its own PlanDb and at most one window, held in win so that TearDown can destroy
// it before the clock and the flags are reset.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flags are reset before the database check so that they are clean even when the
        // assertion ends the setup.
        ResetRunFlags();
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
    }
    void TearDown() override {
        // Destroying the window first unregisters it as log sink and request-event receiver, as
        // the first test checks, before the clock and the globals change under it.
        win.reset();
        SetClockSource({});
        ResetRunFlags();
    }
    // The program folder points at the test database's folder, so the window reads and writes that
    // folder's ini file and database. tickMs sets the timer period, and the timer tests pass 20
    // ms. Assigning win destroys any window it already held.
    TFrm_work& Open(MainWindowHooks hooks = {}, int tickMs = 1000, QStringList args = {}) {
        MainWindowOptions o;
        o.programFolder = db.folder();
        o.arguments = args;
        o.tickMs = tickMs;
        o.loadWelcomePage = false;
        win = std::make_unique<TFrm_work>(o, std::move(hooks));
        return *win;
    }
    QString InfoText() const { return win->Info->toPlainText(); }
    // Only nodes with a parent are plan nodes. Top-level nodes are groups and carry their group id
    // under Qt::UserRole. A plan node carries its plan id as a string under UserRole + 1. The
    // search returns nullptr when no plan has that id.
    QTreeWidgetItem* PlanNode(const QString& id) const {
        for (QTreeWidgetItemIterator it(win->CT_work); *it; ++it)
            if ((*it)->parent() && (*it)->data(0, Qt::UserRole + 1).toString() == id) return *it;
        return nullptr;
    }
    // This is the settings file in the test folder, where the window stores its placement and
    // current plan on close.
    IniFile Ini() const { return IniFile(db.file("Morvelkin.ini")); }

    mktest::PlanDb db;
    std::unique_ptr<TFrm_work> win;
};

}  // namespace

TEST_F(MainWindowTest, IsTheLogSinkAndRoutesEachViewAndClearMode) {
    TFrm_work& w = Open();
    EXPECT_EQ(CurrentLogSink(), &w);
    EXPECT_EQ(RequestEvents(), &w);
    const LogView all[] = {LogView::Info, LogView::Code, LogView::CodeFx, LogView::CodePost, LogView::CodeResult};
    // Puts exactly one line into every view, so after a clear a count of 1 means the view was left
    // alone and 0 means it was cleared.
    const auto fill = [&] {
        for (LogView v : all) mk::AppendLog(v, "x", LogColour::Black);
    };
    // Each mode is paired with the views it must empty. The empty mode clears the three code views
    // but not the result view. "all" clears all five views. The result mode clears only its own
    // view. "Info" clears none of them.
    struct Case {
        QString mode;
        std::vector<LogView> cleared;
    } cases[] = {
        {"", {LogView::Code, LogView::CodeFx, LogView::CodePost}},
        {"all", {all, all + 5}},
        {"codeview_result", {LogView::CodeResult}},
        {"Info", {}},
    };
    for (const Case& c : cases) {
        // Each case starts from empty views, so lines left over from the previous case cannot
        // change the counts.
        mk::ClearViews("all");
        fill();
        mk::ClearViews(c.mode);
        for (LogView v : all) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), v) != c.cleared.end();
            EXPECT_EQ(LogLineCount(w.ViewOf(v)), cleared ? 0 : 1) << c.mode.toStdString() << " view " << int(v);
        }
    }
    mk::AppendBlankLine(LogView::Info);
    // The leading CR LF acts as a line break, so the last block holds only the text, with no stray
    // carriage return and no extra empty block.
    mk::AppendLog(LogView::Info, "\r\n警告：x", LogColour::Red);
    EXPECT_EQ(w.Info->document()->lastBlock().text(), "警告：x");

    // Request events: panel 0 and the progress bar.
    RequestEvents()->SetStatus("正在接收数据");
    // A progress value of 140 is clamped to the bar's maximum of 100.
    RequestEvents()->SetProgress(140);
    EXPECT_EQ(w.SBarPanels[0]->text(), "正在接收数据");
    EXPECT_EQ(w.Progress(), 100);
    // Destroying the window deregisters both hooks, so later log calls find no sink.
    win.reset();
    EXPECT_EQ(CurrentLogSink(), nullptr);
    EXPECT_EQ(RequestEvents(), nullptr);
}

// Without a display (these tests run offscreen) the work log also goes to standard error
// with its time and view; the other views stay in the window.
TEST_F(MainWindowTest, HeadlessWorkLogIsFollowedOnStandardError) {
    // A fixed clock makes the time prefix on standard error predictable: 10:15:02.
    SetClockSource([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 15, 2)); });
    TFrm_work& w = Open();
    (void)w;
    // Buffered output is flushed before the redirect so that earlier text does not end up in the
    // capture file.
    std::fflush(stderr);
    // The real standard error is kept in a duplicate descriptor. Descriptor 2 is then pointed at a
    // temp file, and the extra descriptor is closed, so only fd 2 refers to the file.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    mktest::TempDir dir;
    const QByteArray path = QFile::encodeName(dir.file("stderr.txt"));
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 2);
    ::close(fd);
    // This message carries its own time and line break, but the expected output shows it once,
    // with the same time prefix the clock gives the other work-log line.
    mk::AppendLog(LogView::Info, QString::fromUtf8("10:15:02\r\n执行：开始处理文章： 标题"), LogColour::Blue);
    // The code view and the blank line are expected to be absent from the capture, because only
    // work-log text is echoed.
    mk::AppendLog(LogView::Code, QString::fromUtf8("<html>页面</html>"), LogColour::Black);
    mk::AppendBlankLine(LogView::Info);
    mk::AppendLog(LogView::Info, QString::fromUtf8("错误：x"), LogColour::Red);
    // Output is flushed and fd 2 restored before the file is read, so failure messages from the
    // expectations go to the real standard error.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile f(dir.file("stderr.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QString::fromUtf8("10:15:02 [工作记录] 执行：开始处理文章： 标题\n10:15:02 [工作记录] 错误：x\n"));
}

TEST_F(MainWindowTest, LogSheetIsShownOnceAndOnlyOverTheWelcomeSheet) {
    TFrm_work& w = Open();
    EXPECT_EQ(w.Pageinfo->currentWidget(), w.TabSheet6);
    w.ShowLogSheet();
    EXPECT_EQ(w.Pageinfo->currentWidget(), w.TabSheet1);
    // Returning to the welcome sheet by hand and asking again leaves the welcome sheet in front,
    // so the switch happens only the first time.
    w.Pageinfo->setCurrentWidget(w.TabSheet6);
    w.ShowLogSheet();
    EXPECT_EQ(w.Pageinfo->currentWidget(), w.TabSheet6);
}

// The views of the main window that take typing are memos like any other: Tab and
// Shift+Tab move on and type nothing, a pasted tab stays.
TEST_F(MainWindowTest, MemosTakeNoTab) {
    TFrm_work& w = Open();
    // The window has to be shown and active for the helper's key presses to reach its memos.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    int checked = 0;
    // The helper returns the names of memos where Tab was typed in, and it counts the memos it
    // visited. Requiring that count to be above zero keeps the test from passing on a window with
    // no memos.
    const QStringList unreachable = mktest::ExpectNoMemoTakesTab(&w, &checked);
    EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(u", ").toStdString();
    EXPECT_GT(checked, 0);
}

TEST_F(MainWindowTest, PlanTreeHoldsGroupsWithPlansAndTickingValidates) {
    const int g1 = db.Group("乙组");
    const int g2 = db.Group("甲组");
    db.Group("空组");
    const int good = db.Plan(g1, "好方案");
    // The false argument creates the plan the rest of the test treats as failing its publishing
    // rules.
    const int bad = db.Plan(g2, "坏方案", false);
    TFrm_work& w = Open();
    ASSERT_EQ(w.CT_work->topLevelItemCount(), 2) << "a group without plans is left out";

    QTreeWidgetItem* goodNode = PlanNode(QString::number(good));
    QTreeWidgetItem* badNode = PlanNode(QString::number(bad));
    ASSERT_TRUE(goodNode && badNode);
    EXPECT_EQ(goodNode->parent()->data(0, Qt::UserRole).toString(), QString::number(g1));

    // Ticking the failing plan runs the validation. The tick is undone, a red warning goes to the
    // work log, and the log sheet comes to the front.
    badNode->setCheckState(0, Qt::Checked);
    EXPECT_EQ(badNode->checkState(0), Qt::Unchecked) << "a plan whose rules fail does not stay ticked";
    EXPECT_TRUE(InfoText().contains("警告：发布规则（发布乙）的“发布网址”未设置，请修改！")) << InfoText().toStdString();
    EXPECT_EQ(ColourOfLastLine(w.Info), QColor(255, 0, 0));
    EXPECT_EQ(w.Pageinfo->currentWidget(), w.TabSheet1);

    w.SetPlanChecked(QString::number(good), true);
    EXPECT_TRUE(w.IsPlanChecked(QString::number(good)));
    EXPECT_FALSE(w.IsPlanChecked(QString::number(bad)));
    // An empty id matches no node, so it reads as unticked.
    EXPECT_FALSE(w.IsPlanChecked(""));
    EXPECT_EQ(w.TickedPlanIds(), QStringList{QString::number(good)});
}

TEST_F(MainWindowTest, SelectingAPlanShowsItsArticlesButOnlyATickedOneBecomesCurrent) {
    const int g = db.Group("组");
    const int a = db.Plan(g, "方案一");
    const int b = db.Plan(g, "方案二");
    db.Article(a, "文章一");
    db.Article(a, "文章二");
    db.Article(b, "文章三");
    TFrm_work& w = Open();
    // Plan a is not ticked, so the grid shows its two articles while the current plan stays empty.
    w.SelectPlanNode(QString::number(a));
    EXPECT_EQ(w.gridModel->rowCount(), 2);
    EXPECT_EQ(CurPlanId, "") << "an unticked plan can be looked at";
    w.SetPlanChecked(QString::number(b), true);
    w.SelectPlanNode(QString::number(b));
    EXPECT_EQ(w.gridModel->rowCount(), 1);
    EXPECT_EQ(CurPlanId, QString::number(b));
    EXPECT_EQ(w.gridModel->data(w.gridModel->index(0, ArticleGridModel::ColTitle)).toString(), "文章三");
    // The number column starts at 1, and an unposted article shows "No" in the post column.
    EXPECT_EQ(w.gridModel->data(w.gridModel->index(0, ArticleGridModel::ColNo)).toInt(), 1);
    EXPECT_EQ(w.gridModel->data(w.gridModel->index(0, ArticleGridModel::ColPost)).toString(), "No");
}

TEST_F(MainWindowTest, GridSortsByItsTitleButtonsAndFindsTitlesKeepingRowIds) {
    const int g = db.Group("组");
    const int a = db.Plan(g, "方案一");
    db.Article(a, "beta");
    db.Article(a, "Alpha");
    db.Article(a, "gamma");
    TFrm_work& w = Open();
    w.SelectPlanNode(QString::number(a));
    ASSERT_EQ(w.gridModel->rowCount(), 3);
    const auto title = [&w](int row) {
        return w.gridModel->data(w.gridModel->index(row, ArticleGridModel::ColTitle)).toString();
    };
    // The id is read before sorting. Beta is the first row in insertion order, so the row where
    // this id shows up later tells where beta went.
    const QString idOfBeta = w.gridModel->Field(0, "id");
    w.D_list->sortByColumn(ArticleGridModel::ColTitle, Qt::AscendingOrder);
    EXPECT_EQ(QStringList({title(0), title(1), title(2)}), QStringList({"Alpha", "beta", "gamma"}));
    // After sorting the number column still reads 1 at the top row, so it counts display positions
    // and does not follow the articles.
    EXPECT_EQ(w.gridModel->data(w.gridModel->index(0, ArticleGridModel::ColNo)).toInt(), 1);
    EXPECT_EQ(w.gridModel->Field(1, "id"), idOfBeta);  // ids follow their rows
    w.D_list->sortByColumn(ArticleGridModel::ColTitle, Qt::DescendingOrder);
    EXPECT_EQ(title(0), "gamma");
    // In descending order the rows are gamma, beta, Alpha. The search starts after row 0 and
    // ignores case, so "ALP" skips beta and is found in Alpha at row 2.
    EXPECT_EQ(w.gridModel->FindTitle("ALP", 0), 2);
    // Gamma contains an "a" but is the current row, so the search moves on to beta at row 1.
    EXPECT_EQ(w.gridModel->FindTitle("a", 0), 1);   // the next row after the current one, wrapping
    EXPECT_EQ(w.gridModel->FindTitle("zzz", 0), -1);
    // Sorting on the number column gives back the insertion order beta, Alpha, gamma.
    w.D_list->sortByColumn(ArticleGridModel::ColNo, Qt::AscendingOrder);
    EXPECT_EQ(title(0), "beta");  // back to the query's order
}

TEST_F(MainWindowTest, NextPlanRotatesAndStopsAutomaticWorkWithoutTickedPlans) {
    const int g = db.Group("组");
    const int p3 = db.Plan(g, "a3"), p5 = db.Plan(g, "a5"), p8 = db.Plan(g, "a8");
    TFrm_work& w = Open();
    for (int id : {p3, p5, p8}) w.SetPlanChecked(QString::number(id), true);
    // The selection is cleared because a ticked plan selected in the tree would take precedence
    // over plain rotation.
    w.CT_work->clearSelection();
    CurPlanId = QString::number(p5);
    // Rotation goes to the next ticked id after the current one: from p5 to p8, then from p8 it
    // wraps to p3.
    w.NextPlan();
    EXPECT_EQ(CurPlanId, QString::number(p8));
    w.NextPlan();
    EXPECT_EQ(CurPlanId, QString::number(p3));

    // A ticked plan selected in the tree comes first; the selection moves to the first node.
    w.SelectPlanNode(QString::number(p8));
    CurPlanId = QString::number(p3);
    // Without the selection the rotation from p3 would give p5. The selected p8 wins instead.
    w.NextPlan();
    EXPECT_EQ(CurPlanId, QString::number(p8));
    EXPECT_EQ(w.CT_work->currentItem(), w.CT_work->topLevelItem(0));

    // The stop flag makes it do nothing.
    StopRequest = true;
    w.NextPlan();
    EXPECT_EQ(CurPlanId, QString::number(p8));
    StopRequest = false;

    AutoMode = true;
    for (int id : {p3, p5, p8}) w.SetPlanChecked(QString::number(id), false);
    // No plan is ticked while automatic work is on. The current plan is cleared, automatic work is
    // switched off, the stop flag is raised, and the log asks for a plan.
    w.NextPlan();
    EXPECT_EQ(CurPlanId, "");
    EXPECT_FALSE(AutoMode);
    EXPECT_TRUE(StopRequest);
    EXPECT_TRUE(InfoText().endsWith("提示：请选择工作方案"));
}

TEST_F(MainWindowTest, StartOpensThePlanAndWaitsForTheFirstArticleOrCollectsAtOnce) {
    const int g = db.Group("组");
    const int withRows = db.Plan(g, "有文章");
    const int empty = db.Plan(g, "无文章");
    db.Article(withRows, "文章");
    int lists = 0;
    TFrm_work& w = Open();
    RunSteps steps;
    steps.list = [&](RunContext&) { ++lists; };
    steps.article = [](RunContext&, const QString&) { return true; };
    w.SetRunSteps(steps);

    // ArticleDelay is copied into IdleSecs when the start finds a pending article, which is why 4
    // is expected here.
    ArticleDelay = 4;
    w.SetPlanChecked(QString::number(withRows), true);
    CurPlanId = QString::number(withRows);
    w.Btn_autoClick();
    EXPECT_TRUE(AutoMode);
    // The plan already holds an unprocessed article, so no list step is run, NeedList is turned
    // off, and nothing runs during the click.
    EXPECT_EQ(lists, 0);
    EXPECT_FALSE(NeedList);
    EXPECT_EQ(IdleSecs, 4) << "the first article starts on the next tick";
    EXPECT_FALSE(w.Btn_auto->isEnabled());
    EXPECT_TRUE(w.Btn_stop->isEnabled());
    EXPECT_FALSE(Running);

    w.Btn_stopClick();
    EXPECT_FALSE(AutoMode);
    EXPECT_TRUE(CurPlanId.isEmpty());
    EXPECT_TRUE(w.Btn_auto->isEnabled());
    w.SetPlanChecked(QString::number(withRows), false);
    // The plan without articles needs a list first, so the start runs the list step at once
    // instead of waiting for a tick.
    w.SetPlanChecked(QString::number(empty), true);
    w.Btn_autoClick();
    EXPECT_EQ(CurPlanId, QString::number(empty));
    EXPECT_EQ(lists, 1) << "a plan without unprocessed articles collects at once";
}

TEST_F(MainWindowTest, StartRefusesAPlanWhoseDailyRunsAreUsedUp) {
    // A fixed date keeps "today" the same for the quota check made here and for the one made by
    // the start button.
    SetClockSource([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); });
    const int g = db.Group("组");
    // The fourth argument of 1 allows a single run per day.
    const int p = db.Plan(g, "一次", true, 1);
    TFrm_work& w = Open();
    w.SetPlanChecked(QString::number(p), true);
    ASSERT_TRUE(CheckDailyQuota(QString::number(p), false));  // today's only run
    CurPlanId = QString::number(p);
    // With the day's run already taken, starting unticks the plan and logs that today's runs are
    // done.
    w.Btn_autoClick();
    EXPECT_FALSE(w.IsPlanChecked(QString::number(p)));
    EXPECT_TRUE(InfoText().contains("状态：本方案今日执行数已经完成"));
}

TEST_F(MainWindowTest, ManualStartsAreRefusedWhileAStepRunsAndStartOnlySwitchesAutoOn) {
    int calls = 0;
    TFrm_work& w = Open();
    RunSteps steps;
    steps.list = [&](RunContext&) { ++calls; };
    steps.article = [&](RunContext&, const QString&) { return ++calls, true; };
    w.SetRunSteps(steps);
    // Running stands in for a step in progress. Both manual starts must refuse and log the same
    // line, which is why the count is 2.
    Running = true;
    w.Btn_dolClick();
    w.btn_dofClick();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(InfoText().count("正在执行采集，请停止后使用本项！"), 2);
    // Start still switches automatic mode on, but it neither calls a step nor clears Running.
    w.Btn_autoClick();
    EXPECT_TRUE(AutoMode);
    EXPECT_TRUE(Running) << "the running step is left alone";
    EXPECT_EQ(calls, 0);
}

TEST_F(MainWindowTest, StopWhileIdleInManualModeLogsNothing) {
    TFrm_work& w = Open();
    // With the stop flag set and no step running, Stop writes no line at all, so the log stays
    // empty.
    StopRequest = true;
    w.Btn_stopClick();
    EXPECT_EQ(LogLineCount(w.Info), 0);
    StopRequest = false;
    // With a step running, Stop does log that work is stopping.
    Running = true;
    w.Btn_stopClick();
    EXPECT_TRUE(InfoText().contains("执行：停止工作"));
}

TEST_F(MainWindowTest, TimerStartsStepsAsQueuedCallsAndKeepsTickingDuringThem) {
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    // A 20 ms tick lets several ticks pass within the step's wait.
    TFrm_work& w = Open({}, 20);
    // A delay of zero lets the first tick start the list step at once.
    Settings.delaytime = 0;
    int ticksDuringStep = 0;
    bool listRan = false;
    RunSteps steps;
    // The list step pumps events itself and counts how often the timeout label changes. Five
    // changes show the timer kept firing while the step was running.
    steps.list = [&](RunContext&) {
        listRan = true;
        // The step waits; ticks keep arriving (the label changes) but start nothing.
        QElapsedTimer t;
        t.start();
        QString last = w.Ltimeout->text();
        while (ticksDuringStep < 5 && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (w.Ltimeout->text() != last) {
                last = w.Ltimeout->text();
                ++ticksDuringStep;
            }
        }
        // Turning NeedList off and setting a long ArticleDelay keeps later ticks from starting
        // another step before the checks.
        NeedList = false;
        ArticleDelay = 1000;
    };
    w.SetRunSteps(steps);
    w.SetPlanChecked(QString::number(p), true);
    AutoMode = true;
    NeedList = true;
    // Both conditions are needed: the step has run, and its run bracket has closed.
    ASSERT_TRUE(PumpUntil([&] { return listRan && !Running; }));
    EXPECT_EQ(ticksDuringStep, 5);
    EXPECT_EQ(CurPlanId, QString::number(p));
    // The log ends with the waiting line, so no later step wrote after it.
    EXPECT_TRUE(InfoText().endsWith("状态：等待下一个操作……"));
}

TEST_F(MainWindowTest, WatchdogAbortsAStalledRequestOfATimerStartedStep) {
    mktest::HttpServer server;
    server.route("/hang").status(200).header("Content-Length", "1000").body(std::string(1000, 'x')).stallAfterHeaders(-1, 10);
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    TFrm_work& w = Open({}, 20);
    Settings.delaytime = 0;
    bool done = false;
    // got starts out true, so only a failed GetPage can make the expectation pass.
    bool got = true;
    QElapsedTimer clock;
    qint64 elapsed = 0;
    RunSteps steps;
    steps.list = [&](RunContext&) {
        std::string url = server.url("/hang"), page;
        ReadTimeout = 30;  // the request's own limit stays far away; 36 ticks of 20 ms
        clock.start();
        got = GetPage(url, "", "", page, false, false, false, false, 0);
        elapsed = clock.elapsed();
        NeedList = false;
        // A long delay keeps the timer from starting an article step after the aborted list.
        ArticleDelay = 100000;
        done = true;
    };
    w.SetRunSteps(steps);
    w.SetPlanChecked(QString::number(p), true);
    AutoMode = true;
    // The step is started by the timer, not by a button, because automatic mode is on and a plan
    // is ticked.
    ASSERT_TRUE(PumpUntil([&] { return done; }, 20000));
    EXPECT_FALSE(got);
    // Not at ReadTimeout (30 ticks) but at ReadTimeout + 6; the toolkit's coarse timers may
    // each fire a little early, so the bound sits between the two.
    EXPECT_GE(elapsed, 33 * 20) << "not before ReadTimeout + 6 ticks";
    EXPECT_LT(elapsed, 15000) << "aborted by the watchdog, not by the request's own limit";
    server.stop();
}

TEST_F(MainWindowTest, ClosingDuringAStepStopsItAbortsRequestsAndClosesAfterwards) {
    mktest::HttpServer server;
    server.route("/hang").status(200).header("Content-Length", "100").body(std::string(100, 'x')).stallAfterHeaders(-1, 1);
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    TFrm_work& w = Open();
    w.SetPlanChecked(QString::number(p), true);
    int closedCount = 0;
    // The windowClosed count tells a deferred close from one that happens inside the step.
    QObject::connect(&w, &TFrm_work::windowClosed, [&closedCount] { ++closedCount; });
    bool pendingSeen = false;
    bool got = true;
    QElapsedTimer clock;
    RunSteps steps;
    steps.list = [&](RunContext&) {
        // The timer fires while GetPage waits on the stalled server, so the close arrives in the
        // middle of the step. At that point the window must report a pending close and must not
        // have emitted windowClosed yet.
        QTimer::singleShot(100, &w, [&] {
            w.close();
            pendingSeen = w.ClosePending() && (closedCount == 0);
        });
        std::string url = server.url("/hang"), page;
        ReadTimeout = 60;
        clock.start();
        got = GetPage(url, "", "", page, false, false, false, false, 0);
    };
    w.SetRunSteps(steps);
    w.show();
    // The manual list button runs the step before it returns, so every expectation after it sees
    // the finished step.
    w.Btn_dolClick();
    EXPECT_TRUE(pendingSeen) << "the window stays while the step unwinds";
    EXPECT_FALSE(got);
    // The request is aborted by the close, well before its 60-unit ReadTimeout.
    EXPECT_LT(clock.elapsed(), 10000);
    // The real close follows once the step has unwound, through the event loop.
    ASSERT_TRUE(PumpUntil([&] { return !(closedCount == 0); }));
    EXPECT_FALSE(w.isVisible());
    // The deferred close still saves the current plan to the ini file and the ticked plans as a
    // comma-led list.
    EXPECT_EQ(Ini().ReadString("base", "curplanid"), QString::number(p));
    AdHocQuery q;
    q.SetSql("select recplansel from base");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldText("recplansel"), "," + QString::number(p));
    server.stop();
}

TEST_F(MainWindowTest, SigtermClosesTheWindowAlsoWhenHidden) {
    TFrm_work& w = Open();
    int closedCount = 0;
    QObject::connect(&w, &TFrm_work::windowClosed, [&closedCount] { ++closedCount; });
    // The handler only asks the window to close. The window was never shown, which checks that a
    // hidden window also handles the close.
    ASSERT_TRUE(WatchTerminationSignal(&w, [&w] { w.close(); }));
    ASSERT_FALSE(w.isVisible());
    ::raise(SIGTERM);
    // The signal is turned into a close through the event loop, so the test pumps events until
    // windowClosed is emitted.
    EXPECT_TRUE(PumpUntil([&] { return !(closedCount == 0); }, 5000));
    StopWatchingTerminationSignal();
    // The saved width equals the hidden window's width, so closing on the signal also saved the
    // placement.
    EXPECT_EQ(Ini().ReadInteger("show", "Width", 0), w.width());
}

TEST_F(MainWindowTest, CloseSavesTickedPlansPlacementAndCurrentPlan) {
    const int g = db.Group("组");
    const int a = db.Plan(g, "a"), b = db.Plan(g, "b");
    db.Plan(g, "c");
    TFrm_work& w = Open();
    w.SetPlanChecked(QString::number(a), true);
    w.SetPlanChecked(QString::number(b), true);
    CurPlanId = QString::number(b);
    w.resize(900, 640);
    w.close();
    AdHocQuery q;
    q.SetSql("select recplansel from base");
    ASSERT_TRUE(q.Open());
    // The ticked plans are stored as a comma-led id list, ",a,b", and the unticked plan c is left
    // out.
    EXPECT_EQ(q.FieldText("recplansel"), QString(",%1,%2").arg(a).arg(b));
    EXPECT_EQ(Ini().ReadInteger("show", "height", 0), 640);
    EXPECT_EQ(Ini().ReadString("base", "curplanid"), QString::number(b));

    // The next automatic start ticks them again and takes the saved plan.
    win.reset();
    ResetRunFlags();
    // Automatic start restores the ticks saved in the database and the current plan saved in the
    // ini file.
    TFrm_work& again = Open({}, 1000, {"/AUTOSTART"});
    EXPECT_TRUE(AutoMode);
    EXPECT_EQ(CurPlanId, QString::number(b));
    EXPECT_EQ(again.TickedPlanIds(), (QStringList{QString::number(a), QString::number(b)}));
    // The run state keeps the current plan stored while it runs (a kill keeps it too).
    EXPECT_EQ(Ini().ReadString("base", "curplanid"), QString::number(b));
    // The width saved on the first close is restored by the new window.
    EXPECT_EQ(again.width(), 900);

    // Without /auto nothing is ticked.
    win.reset();
    ResetRunFlags();
    TFrm_work& manual = Open();
    EXPECT_FALSE(AutoMode);
    EXPECT_TRUE(manual.TickedPlanIds().isEmpty());
}

TEST_F(MainWindowTest, LockAsksOnceAndAnOldBase64ValueIsReplacedByAHash) {
    int opened = 0;
    int asked = 0;
    QString answer = "wrong";
    MainWindowHooks hooks;
    // The editor hook only counts openings, so the test can see whether the lock let the menu
    // through.
    hooks.cjEditor = [&] { ++opened; };
    hooks.inputPassword = [&](const QString& prompt, QString& text) {
        ++asked;
        EXPECT_EQ(prompt, "请输入锁定密码：");
        text = answer;
        return true;
    };
    db.Insert("update base set lockpwd='c2VjcmV0'");  // "secret", the old stored form
    TFrm_work& w = Open(hooks);
    // The stored password makes the configuration come up locked.
    ASSERT_TRUE(DataConfig.Locked);
    QAction* cj = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == "采集配置") cj = a;
    ASSERT_TRUE(cj);

    // A wrong answer keeps the editor shut and logs the error.
    cj->trigger();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(InfoText().contains("您输入的密码错误"));
    answer = "secret";
    cj->trigger();
    EXPECT_EQ(opened, 1);
    // After one correct answer the lock stays open, so this trigger opens the editor without
    // asking. The ask count stays at 2.
    cj->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(asked, 2) << "unlocked until 锁定 is used again";
    // MenuBusy goes back down after each editor closes, so the timer can start steps again.
    EXPECT_FALSE(MenuBusy);

    AdHocQuery q;
    q.SetSql("select lockpwd from base");
    ASSERT_TRUE(q.Open());
    const QString stored = q.FieldText("lockpwd");
    // After a successful unlock the old stored form has been replaced by a hash that verifies
    // against the same password.
    EXPECT_TRUE(IsLockPasswordHash(stored));
    EXPECT_TRUE(VerifyLockPassword("secret", stored));

    // Locking again means the next trigger asks for the password again.
    w.LockCommand();
    EXPECT_TRUE(DataConfig.Locked);
    cj->trigger();
    EXPECT_EQ(asked, 3);

    // During a step the menu only refuses.
    Running = true;
    // During a step the menu refuses before it asks, so the ask count stays at 3.
    cj->trigger();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(InfoText().contains("正在执行采集，请停止后使用本项！"));
}

TEST_F(MainWindowTest, GridDoubleClickRunsThatArticleAndTheLinkButtonOpensOnlyWebAddresses) {
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    const int a1 = db.Article(p, "一", "http://a.example/1.html");
    db.Article(p, "二", "file:///etc/passwd");
    db.Article(p, "三", "javascript:alert(1)");
    QStringList opened;
    MainWindowHooks hooks;
    hooks.openUrl = [&](const QString& u) { opened << u; };
    TFrm_work& w = Open(hooks);
    QString ranWith;
    RunSteps steps;
    // The article step returns false to end the run unsuccessfully.
    steps.article = [&](RunContext&, const QString& id) {
        ranWith = id;
        return false;
    };
    w.SetRunSteps(steps);
    w.SelectPlanNode(QString::number(p));
    ASSERT_EQ(w.gridModel->rowCount(), 3);
    // The double-click runs the article on row 0, the first inserted one, with its id.
    w.D_listDblClick(0);
    EXPECT_EQ(ranWith, QString::number(a1));
    EXPECT_TRUE(InfoText().endsWith("状态：运行已停止"));
    // The step failed without a stop request, so the interruption hint is not written.
    EXPECT_FALSE(InfoText().contains("提示：操作中断")) << "logged by hand only when a stop was asked";

    // Clicking the link cell of each row sends only the http address to the browser hook. The file
    // and javascript addresses are not opened.
    for (int row = 0; row < 3; ++row) emit w.D_list->clicked(w.gridModel->index(row, ArticleGridModel::ColLink));
    EXPECT_EQ(opened, QStringList{"http://a.example/1.html"});
}

TEST_F(MainWindowTest, TimedPlanOpensInItsWindowAndClosingMovesTheRotationOn) {
    QDateTime now(QDate(2024, 5, 6), QTime(9, 0));  // a Monday
    SetClockSource([&] { return now; });
    const int g = db.Group("组");
    const int timed = db.Plan(g, "定时", true, 0, "08:00:00;12:00:00;,2,3,4,5,6,");
    const int other = db.Plan(g, "其他");
    TFrm_work& w = Open();
    // Settings.TimedPlans keeps the timed plan ids as a comma-wrapped list.
    ASSERT_EQ(Settings.TimedPlans, "," + QString::number(timed) + ",");
    w.SetPlanChecked(QString::number(other), true);

    // At 9:00 the check ticks the timed plan, switches automatic mode on and adds the plan to the
    // active plans.
    w.CheckTimedPlans();
    EXPECT_TRUE(w.IsPlanChecked(QString::number(timed)));
    EXPECT_TRUE(AutoMode);
    EXPECT_TRUE(ActivePlansHas(Settings.ActivePlans, QString::number(timed)));

    // A time that cannot be read leaves the plan as it is for that check.
    db.Insert("update plan set autotime='<@autotime@>soon;12:00:00;,2,<@/autotime@>' where id=:id", {{"id", timed}});
    // A time field that cannot be parsed makes the check leave the plan ticked, even at 13:00.
    now.setTime(QTime(13, 0));
    w.CheckTimedPlans();
    EXPECT_TRUE(w.IsPlanChecked(QString::number(timed)));
    db.Insert("update plan set autotime='<@autotime@>08:00:00;12:00:00;,2,<@/autotime@>' where id=:id", {{"id", timed}});

    // Between steps the stop flag is set; the rotation still moves on.
    CurPlanId = QString::number(timed);
    StopRequest = true;
    // At 12:00 the plan is taken off. It is unticked and removed from the active plans, and
    // because it was current the rotation moves on to the other ticked plan.
    now.setTime(QTime(12, 0));
    w.CheckTimedPlans();
    EXPECT_FALSE(w.IsPlanChecked(QString::number(timed)));
    EXPECT_FALSE(ActivePlansHas(Settings.ActivePlans, QString::number(timed)));
    EXPECT_EQ(CurPlanId, QString::number(other));
    EXPECT_FALSE(Running);
}

// A step started by the timer on a database that refuses writes stops automatic work;
// the timed plan's window then still opens but does not switch work back on until 开始.
TEST_F(MainWindowTest, TimedPlanDoesNotRestartWorkStoppedBecauseAStepCouldNotRecordIt) {
    // The site has no routes, so the list and article fetches fail and the step moves on to
    // recording.
    mktest::HttpServer site;  // serves nothing: an article's page fetch fails at once
    QDateTime now(QDate(2024, 5, 6), QTime(9, 0));
    SetClockSource([&] { return now; });
    const int g = db.Group("组");
    const int timed = db.Plan(g, "定时", true, 0, "08:00:00;12:00:00;,2,");
    const int work = db.Plan(g, "方案");
    db.Insert("update rule_c set Urllist=:u where id=:id",
              {{"u", QString::fromStdString(site.url("/list.html"))}, {"id", db.goodCj}});
    struct Case {
        const char* what;
        bool list;  // the list step; otherwise the article step
        const char* line;
    } cases[] = {
        {"the list's address rotation", true, "错误：列表网址无法写入数据库，自动工作已停止："},
        {"an article's row", false, "错误：文章状态无法写入数据库，文章未发布，自动工作已停止："},
    };
    TFrm_work& w = Open();
    // The timer is stopped so that steps start only from the explicit OnTick calls below.
    w.Timer_timeout->stop();
    w.SetPlanChecked(QString::number(work), true);
    const auto writable = [&](bool on) {
        ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec(on ? "pragma query_only=0" : "pragma query_only=1"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the timed plan unticked, no active plans and an empty list table,
        // so the first case cannot leak into the second.
        w.SetPlanChecked(QString::number(timed), false);
        Settings.ActivePlans.clear();
        db.Insert("delete from list");
        if (!c.list) db.Article(work, "文章", QString::fromStdString(site.url("/1.html")));
        // The list case starts with no current plan and a pending list. The article case starts on
        // the work plan with one pending article.
        CurPlanId = c.list ? QString() : QString::number(work);
        NeedList = c.list;
        Settings.delaytime = 0;
        ArticleDelay = 0;
        IdleSecs = 0;
        StopRequest = true;
        AutoMode = true;
        writable(false);
        // With both delays at zero, one tick queues the step. The step's write to the database
        // fails while writes are refused.
        w.OnTick();
        // The test waits until both Running and the step's own activity have ended, and only then
        // gives writes back.
        ASSERT_TRUE(PumpUntil([&] { return !Running && !w.StepActive(); }));
        writable(true);
        EXPECT_FALSE(AutoMode);
        EXPECT_TRUE(RecordingFailed);
        EXPECT_TRUE(InfoText().contains(QString::fromUtf8(c.line)));
        // The failed recording must not be followed by the usual waiting line.
        EXPECT_FALSE(InfoText().endsWith("状态：等待下一个操作……"));

        // The timed check still ticks the plan, but RecordingFailed keeps it from switching
        // automatic mode back on.
        w.CheckTimedPlans();
        EXPECT_TRUE(w.IsPlanChecked(QString::number(timed))) << "the plan's window still opens";
        EXPECT_FALSE(AutoMode) << "automatic work stays stopped until 开始";

        Running = true;  // 开始 during a step only switches automatic work on
        // Start, even during a step, clears RecordingFailed.
        w.Btn_autoClick();
        Running = false;
        EXPECT_FALSE(RecordingFailed);
        AutoMode = false;
        // With the flag cleared, the same timed check now switches automatic mode on.
        w.CheckTimedPlans();
        EXPECT_TRUE(AutoMode);
        AutoMode = false;
        // Articles left unrecorded by this case are cleared before the next case starts.
        ClearUnrecordedArticles();
    }
}

TEST_F(MainWindowTest, TimedPlanPeekDoesNotUseUpTheOnlyRunOfTheDay) {
    QDateTime now(QDate(2024, 5, 6), QTime(9, 0));
    SetClockSource([&] { return now; });
    const int g = db.Group("组");
    const int timed = db.Plan(g, "定时", true, 1, "08:00:00;12:00:00;,2,");
    TFrm_work& w = Open();
    w.CheckTimedPlans();
    ASSERT_TRUE(w.IsPlanChecked(QString::number(timed)));
    // The quota check still succeeds after the timed check ticked the plan, so that check did not
    // use up the single run.
    EXPECT_TRUE(CheckDailyQuota(QString::number(timed), false));
}

TEST_F(MainWindowTest, UpdateChecksHoldAutomaticModeOffAndRefuseDuringAStep) {
    struct Call {
        int mode;
        QString param;
        bool autoDuring;
    };
    std::vector<Call> calls;
    MainWindowHooks hooks;
    // Each call records AutoMode at the moment of the call, to show whether automatic mode is held
    // off during the check.
    hooks.updateCheck = [&](int mode, const QString& param) { calls.push_back({mode, param, AutoMode}); };
    TFrm_work& w = Open(hooks);
    AutoMode = true;
    Settings.autoupdate = false;
    mk::AutoUpdateCheck();
    EXPECT_TRUE(calls.empty()) << "automatic update is off";
    Settings.autoupdate = true;
    // With automatic update on and automatic mode on, the check is called with mode 1 and "/auto",
    // and AutoMode reads false during the call.
    mk::AutoUpdateCheck();
    AutoMode = false;
    // With automatic mode off, the check gets an empty parameter.
    mk::AutoUpdateCheck();
    QAction* check = nullptr;
    for (QAction* m : w.menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == "检查更新") check = a;
    ASSERT_TRUE(check);
    // The menu item calls the check with mode 2.
    check->trigger();
    Running = true;
    // During a step the menu item logs a refusal and does not call the hook, so three calls remain
    // in total.
    check->trigger();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].mode, 1);
    EXPECT_EQ(calls[0].param, "/auto");
    EXPECT_FALSE(calls[0].autoDuring);
    EXPECT_EQ(calls[1].param, "");
    EXPECT_EQ(calls[2].mode, 2);
    EXPECT_TRUE(InfoText().contains("正在执行采集，请停止采集后更新！"));
    EXPECT_FALSE(AutoMode);
}

TEST_F(MainWindowTest, ResultViewOpensInTheBrowserWithMarkedHeaders) {
    QStringList opened;
    MainWindowHooks hooks;
    hooks.openUrl = [&](const QString& u) { opened << u; };
    TFrm_work& w = Open(hooks);
    mk::AppendLog(LogView::CodeResult, ">>发布返回代码：", LogColour::Blue);
    mk::AppendLog(LogView::CodeResult, "[ok]", LogColour::Black);
    mk::AppendLog(LogView::CodeResult, "--------------------------", LogColour::Gray);
    // The result view is written to resultcode.html in the program folder, and that path goes to
    // the browser hook.
    w.btn_re2webClick();
    ASSERT_EQ(opened, QStringList{db.file("resultcode.html")});
    QFile f(opened[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // The blue header is written as a green font after two line breaks, with its angle brackets
    // escaped. Black text goes out bare with line breaks, and gray becomes a gray font.
    EXPECT_TRUE(html.contains("<br><br><font color=\"green\" >&gt;&gt;发布返回代码：</font><br>\n[ok]\n"
                              "<br><br><font color=\"gray\" >--------------------------</font>"))
        << html.toStdString();
}

TEST_F(MainWindowTest, PlanNodeDoubleClickOpensThePlanEditorOnThatPlanGroupNodesDoNothing) {
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    int opened = 0;
    MainWindowHooks hooks;
    hooks.planEditor = [&] {
        ++opened;
        EXPECT_TRUE(MenuBusy) << "the timer keeps only its watchdog meanwhile";
    };
    TFrm_work& w = Open(hooks);
    // A double-click on a group node opens nothing.
    emit w.CT_work->itemDoubleClicked(w.CT_work->topLevelItem(0), 0);
    EXPECT_EQ(opened, 0);
    emit w.CT_work->itemDoubleClicked(PlanNode(QString::number(p)), 0);
    EXPECT_EQ(opened, 1);
    // Opening the editor stores the plan's id in Settings.recplan, and MenuBusy is lowered again
    // afterwards.
    EXPECT_EQ(Settings.recplan, p);
    EXPECT_FALSE(MenuBusy);
}

TEST_F(MainWindowTest, CaptionCharacterSetsAndTheProcessedColumn) {
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    db.Article(p, "文章");
    QList<int> charsets;
    MainWindowHooks hooks;
    hooks.charsetChanged = [&](int c) { charsets << c; };
    TFrm_work& w = Open(hooks);
    EXPECT_EQ(w.windowTitle(), "Morvelkin2 v2.6.2");
    // The grid starts with character set 134. Picking the BIG5 entry passes 136 to the hook and to
    // the grid.
    EXPECT_EQ(w.GridCharset, 134);
    for (QAction* a : w.PM_charset->actions())
        if (a->text() == "繁体中文(BIG5)") a->trigger();
    EXPECT_EQ(charsets, QList<int>{136});
    EXPECT_EQ(w.GridCharset, 136);

    w.SelectPlanNode(QString::number(p));
    ASSERT_EQ(w.gridModel->rowCount(), 1);
    const QModelIndex processed = w.gridModel->index(0, ArticleGridModel::ColAction);
    // The post column cannot be edited, while the processed column can.
    EXPECT_FALSE(w.gridModel->flags(w.gridModel->index(0, ArticleGridModel::ColPost)) & Qt::ItemIsEditable);
    // Setting "Yes" in the processed column writes -1 to actionflag in the list table.
    ASSERT_TRUE(w.gridModel->setData(processed, "Yes"));
    AdHocQuery q;
    q.SetSql("select actionflag from list");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldInt("actionflag"), -1);
}

TEST_F(MainWindowTest, TickKeepsOnlyTheWatchdogWhileAConfigurationWindowIsOpen) {
    TFrm_work& w = Open();
    w.Timer_timeout->stop();
    AutoMode = true;
    NeedList = true;
    Settings.delaytime = 0;
    int lists = 0;
    RunSteps steps;
    steps.list = [&](RunContext&) { ++lists; };
    w.SetRunSteps(steps);
    MenuBusy = true;
    WatchdogSecs = 7;
    // While MenuBusy is set, the ticks only advance the watchdog: from 7 to 10 over three ticks,
    // while the label reads 9, one behind. No step starts.
    for (int i = 0; i < 3; ++i) w.OnTick();
    // Events are processed once so that any queued step would have had its chance to run.
    QCoreApplication::processEvents();
    EXPECT_EQ(lists, 0);
    EXPECT_EQ(w.Ltimeout->text(), "9");
    EXPECT_EQ(WatchdogSecs, 10);
    MenuBusy = false;
    // The first tick after MenuBusy clears queues a step and raises Running before the step runs.
    w.OnTick();
    EXPECT_TRUE(Running) << "the step is queued with its run bracket open";
    // The return value is not checked, because the expectations below show what happened.
    PumpUntil([&] { return !Running; });
    EXPECT_EQ(lists, 0) << "no ticked plan: the rotation stops automatic work";
    EXPECT_FALSE(AutoMode);
    EXPECT_TRUE(InfoText().contains("提示：请选择工作方案"));
}

TEST_F(MainWindowTest, PlacementFromTheSettingsFile) {
    struct Case {
        const char* what;
        int top, left, width, height;
        QSize size;
        // An ini value of -1 and a size of 0 mean nothing was stored. The window then uses its
        // design size of 1000 by 680 and is centred.
        bool placed;  // at (left, top); otherwise centred
    } cases[] = {
        {"all stored", 10, 20, 800, 500, QSize(800, 500), true},
        {"nothing stored", -1, -1, 0, 0, QSize(1000, 680), false},
        {"height 0 keeps the design height and centres", 10, 20, 800, 0, QSize(800, 680), false},
    };
    for (const Case& c : cases) {
        IniFile ini = Ini();
        ini.WriteInteger("show", "Top", c.top);
        ini.WriteInteger("show", "Left", c.left);
        ini.WriteInteger("show", "Width", c.width);
        ini.WriteInteger("show", "height", c.height);
        TFrm_work& w = Open();
        EXPECT_EQ(w.size(), c.size) << c.what;
        if (c.placed) {
            EXPECT_EQ(w.pos(), QPoint(c.left, c.top)) << c.what;
        } else if (QScreen* s = QGuiApplication::primaryScreen()) {
            EXPECT_LE((w.geometry().center() - s->availableGeometry().center()).manhattanLength(), 2) << c.what;
        }
        // Each case needs a new window, because placement is read only when a window is built.
        win.reset();
    }
}

TEST_F(MainWindowTest, CloseBetweenTheTickAndItsQueuedStepSkipsTheStepAndCloses) {
    const int g = db.Group("组");
    const int p = db.Plan(g, "方案");
    TFrm_work& w = Open();
    w.Timer_timeout->stop();
    w.SetPlanChecked(QString::number(p), true);
    int lists = 0;
    RunSteps steps;
    steps.list = [&](RunContext&) { ++lists; };
    w.SetRunSteps(steps);
    int closedCount = 0;
    QObject::connect(&w, &TFrm_work::windowClosed, [&closedCount] { ++closedCount; });
    AutoMode = true;
    NeedList = true;
    Settings.delaytime = 0;
    w.OnTick();
    // OnTick has only queued the step, so the step is active but has not run.
    ASSERT_TRUE(w.StepActive());
    // The close before the queued call runs is deferred at first. windowClosed has not been
    // emitted yet.
    w.close();
    EXPECT_EQ(closedCount, 0);
    // Pumping events lets the queued call see the close. It skips the list step, closes the window
    // exactly once and leaves Running false.
    EXPECT_TRUE(PumpUntil([&] { return closedCount == 1; }));
    EXPECT_EQ(lists, 0);
    EXPECT_FALSE(Running);
}
