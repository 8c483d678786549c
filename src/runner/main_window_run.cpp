// Main window: the run control. The one-second tick decides (watchdog, timed plans,
// idle counting) and starts a list or article step as a queued call, so the tick keeps
// running during the step; the buttons start the same steps by hand.
#include "runner/main_window.h"

#include <QTimer>

#include <QSystemTrayIcon>

#include "common/records.h"
#include "common/settings.h"
#include "net/ftp.h"
#include "net/http.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "runner/article_grid.h"
#include "runner/article_step.h"
#include "runner/list_step.h"
#include "runner/message_box.h"
#include "runner/run_control.h"
#include "runner/run_steps.h"
#include "runner/step_log.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "storage/settings_load.h"
#include "text/codec.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

namespace mk {

namespace {

const QString WaitingLine = QStringLiteral("\r\n状态：等待下一个操作……");
const QString StoppedLine = QStringLiteral("状态：运行已停止");
const QString StartRunsDoneLine = QStringLiteral("\r\n状态：本方案今日执行数已经完成");

// How long the tick looks whether another program keeps readers out before it reads plans.
constexpr int kTickReadLookMs = 200;

// The plan's name; its id when there is no such plan. A hold is waited out (ReadOnRoad).
QString PlanName(const QString& planId) {
    const TRDataPlan plan = RoadPlan(planId);
    return plan.Loaded ? GbkToWide(plan.name) : planId;
}

void LogInterrupted() {
    AppendLog(LogView::Info, "\r\n" + LogTimeStamp() + "\r\n" + QStringLiteral("提示：操作中断"), LogColour::Red);
}

// The plan and the two rules its list run takes pass their check.
bool ListRulesUsable(const QString& planId) {
    TRDataPlan plan;
    TRDataFile file;
    return RoadLoadListRules(planId, plan, file, nullptr);
}

// A timed plan's window (its autotime), or nothing for any other plan.
QString TimeWindowOf(const TRDataPlan& plan) {
    return plan.Loaded && plan.istime ? GbkToWide(plan.autotime) : QString();
}


// "，N篇文章" + what they wait for, or nothing when none waits.
QString WaitingPart(const QString& planId, const QString& until) {
    const int n = WaitingArticleCount(planId);
    return n > 0 ? "，" + QString::number(n) + "篇文章" + until : QString();
}

}  // namespace

void TFrm_work::UpdateButtons() {
    const RunButtons b = RunButtonStates(AutoMode, Running);
    const auto set = [](QPushButton* btn, bool on) {
        if (btn && btn->isEnabled() != on) btn->setEnabled(on);
    };
    set(Btn_auto, b.start);
    set(Btn_stop, b.stop || updateChecking_);
    set(Btn_dol, b.manual);
    set(btn_dof, b.manual);
    if (ballrun && ballrun->isChecked() != AutoMode) ballrun->setChecked(AutoMode);
}

RunContext TFrm_work::MakeContext() {
    RunContext ctx;
    ctx.refreshGrid = [this] { ReopenGrid(CurPlanId); };
    ctx.showPlanName = [this](const QString& name) {
        if (Tray) Tray->setToolTip(ProductTitle + " " + name);
        QApplication::setApplicationName(name + "  -  " + ProductTitle);
        setWindowTitle(name + "  -  " + ProductTitle + " " + ProductVersion);
    };
    ctx.autoUpdateCheck = [this] { AutoUpdateCheck(); };
    ctx.planRulesFailed = [this](const QString& planId) { PlanRulesFailed(planId); };
    ctx.storeRestartRecord = [this](bool postInFlight) { StoreRunState(postInFlight); };
    // A restart was armed: the window closes once the step has unwound, and the program
    // body starts the updater.
    ctx.closeMainWindow = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
    return ctx;
}

void TFrm_work::StepBracket(const std::function<void()>& body) {
    ++stepDepth_;
    try {
        // A read another program's hold refuses is waited out, the window's events running.
        const RoadReadsMayWait mayWait;
        body();
    } catch (...) {
    }
    --stepDepth_;
    SayDeferredWindowEnd();
    StoreRunState();
    FinishPendingClose();
}

bool TFrm_work::RunArticle(const QString& id) {
    RunContext ctx = MakeContext();
    return steps_.article ? steps_.article(ctx, id) : true;
}

// ---------------------------------------------------------------------------------
// The tick

void TFrm_work::OnTick() {
    TickCounters c{WatchdogSecs, timedTicks_, IdleSecs};
    TickFlags f;
    f.running = Running;
    f.menuBusy = MenuBusy;
    f.pauseTimed = pauseTimed_;
    f.readTimeout = ReadTimeout;
    const TickWatch w = TickWatchdog(c, f);
    Ltimeout->setText(QString::number(w.shownSecs));
    WatchdogSecs = c.watchdogSecs;
    timedTicks_ = c.timedTicks;
    if (w.abortRequests) {
        TimedOut = true;
        try {
            AbortHttpClients();
        } catch (...) {
        }
    }
    if (w.menuBusy) return;
    TickRoadWork(w.checkTimedPlans);

    f.running = Running || stepDepth_ > 0;
    f.waiting = Waiting;
    f.autoMode = AutoMode;
    f.needList = NeedList;
    f.delaytime = Settings.delaytime;
    f.articleDelay = ArticleDelay;
    c.idleSecs = IdleSecs;
    TickStep step = TickStepChoice(c, f);
    IdleSecs = c.idleSecs;
    if (closing_ || closePending_) step = TickStep::None;
    // Every plan left has used its runs for today: automatic work waits for the next day
    // without a step (and without a line in the log every few seconds).
    if (step != TickStep::None && WaitingForNewDay()) {
        step = TickStep::None;
        if (!state_.waitSaid) WaitForDayOrWindow();
    }
    if (step != TickStep::None) {
        // The step itself runs after this slot has returned.
        BeginRun();
        ++stepDepth_;
        const bool list = step == TickStep::List;
        QMetaObject::invokeMethod(
            this,
            [this, list] { QueuedStep(list); },
            Qt::QueuedConnection);
    }
    UpdateButtons();
    StoreRunState();
}

void TFrm_work::QueuedStep(bool list) {
    if (tickDepth_ > 0) {
        // The tick waits for another program's hold: the step starts after it.
        QTimer::singleShot(20, this, [this, list] { QueuedStep(list); });
        return;
    }
    --stepDepth_;
    StepBracket([this, list] {
        if (closePending_) {
            EndRun();
            return;
        }
        if (list)
            RunTimedListStep();
        else
            RunTimedArticleStep();
    });
    UpdateButtons();
}

void TFrm_work::TickRoadWork(bool checkTimedPlans) {
    const bool newDay = !state_.DueForNewDay(CurrentLocalTime().date()).isEmpty() ||
                        state_.DayTurnPending(CurrentLocalTime().date()) ||
                        (!state_.runPlan.isEmpty() && state_.runPlan == CurPlanId &&
                         !state_.RunGoesOn(CurPlanId, state_.RunDayAt(CurrentLocalTime())));
    // Waiting articles go first only in automatic work between steps.
    const bool waitingFirst = !state_.waitingFirst.isEmpty() && AutoMode && !Running && stepDepth_ == 0;
    if (!newDay && !checkTimedPlans && !waitingFirst) return;
    // What the tick reads of plans is no answer while another program keeps readers out:
    // the tick looks a moment only and comes again at the next tick (the timed plans'
    // check too), deciding nothing meanwhile.
    if (DM && DatabaseHeldNow(DM->Conn, false, kTickReadLookMs)) {
        if (checkTimedPlans) timedTicks_ = 9;
        SayRoadHeld();
        return;
    }
    SayRoadFree();
    ++tickDepth_;
    try {
        // A hold that begins while the tick reads is waited out, the window's events
        // running; a step the tick queued before waits until the tick has finished.
        const RoadReadsMayWait mayWait;
        RetickForNewDay();
        if (checkTimedPlans) CheckTimedPlans();
        // Articles that waited for the new day or for a window just opened go first, once
        // no step runs and the current plan's run has ended.
        if (!state_.waitingFirst.isEmpty()) TakeWaitingArticlesFirst({});
    } catch (...) {
    }
    --tickDepth_;
}

void TFrm_work::RunTimedListStep() {
    try {
        SayDeferredWindowEnd();
        // Plans whose waiting articles go first take their turn (each in a run counted for
        // it) before any list.
        bool takeList = false;
        if (RunTakesItsListNext()) {
            // A run cut before it had its list (MK closed or killed during its list step)
            // takes it now: no further run is counted for it.
            NeedList = false;
            TakeRunList(true);
        } else if (!StartWaitingFirst()) {
            NextPlan();
            LeaveEndedWindows();
            takeList = !CurPlanId.isEmpty();
        }
        if (takeList) {
            // A plan whose rules fail their check is refused by the list step, which takes
            // it out of the rotation; it is not counted a run.
            const bool rulesUsable = ListRulesUsable(CurPlanId);
            if (!rulesUsable) {
                NeedList = false;
                DataConfig.PostCount = 0;
            }
            if (!rulesUsable || StartPlanRun(CurPlanId)) {
                TakeRunList(rulesUsable);
            } else {
                try {
                    PlanRunsUsed(false);
                } catch (...) {
                }
            }
        }
    } catch (...) {
    }
    EndRun();
    if (AutoMode) AppendLog(LogView::Info, WaitingLine, LogColour::Black);
}

void TFrm_work::RunTimedArticleStep() {
    bool ok = false;
    try {
        // A timed plan whose window has closed takes no further article: the rotation
        // moves on first (also when the ten-tick check has not seen the end yet).
        if (!pauseTimed_ && TimedWindowEnded(CurPlanId)) CloseTimedPlan(CurPlanId);
        bool take = true;
        if (state_.ArticleStepMovesOn(CurPlanId, !CurPlanId.isEmpty() && IsPlanChecked(CurPlanId))) {
            // The next plan starts its own run with its list (or its waiting articles
            // first): it does not take over this run's posts.
            SayDeferredWindowEnd();
            NeedList = true;
            take = false;
        } else if (AutoMode && !CurPlanId.isEmpty() &&
                   state_.ArticleNeedsNewRun(CurPlanId, state_.RunDayAt(CurrentLocalTime()))) {
            // The current plan has no run counted for its day (its run began on an earlier
            // day, or it became current without one): its articles wait for a run that is.
            NeedList = true;
            take = false;
        }
        ok = !take || RunArticle(QString());
    } catch (...) {
    }
    EndRun();
    if (!ok) LogInterrupted();
    if (AutoMode)
        AppendLog(LogView::Info, WaitingLine, LogColour::Black);
    else
        AppendLog(LogView::Info, StoppedLine, LogColour::Blue);
}

// ---------------------------------------------------------------------------------
// Buttons

void TFrm_work::Btn_autoClick() {
    ShowLogSheet();
    RecordingFailed = false;  // the user has seen the red line and starts again
    if (Running || stepDepth_ > 0) {
        // A step is running: only automatic mode is switched on.
        AutoMode = true;
        UpdateButtons();
        return;
    }
    Btn_auto->setEnabled(false);
    state_.waitSaid = false;  // 开始 is answered, also when every plan waits
    Btn_stop->setEnabled(true);
    Btn_dol->setEnabled(false);
    btn_dof->setEnabled(false);
    AutoMode = true;
    WatchdogSecs = 0;
    IdleSecs = 0;
    StepBracket([this] {
        BeginRun();
        try {
            // The settings as stored; another program's hold is waited out (停止 ends the
            // wait, and nothing is started).
            RoadLoadSettings();
            if (CurPlanId.isEmpty()) NextPlan();
            LeaveEndedWindows();
            if (!CurPlanId.isEmpty()) {
                // Articles waiting go first, the current plan's before the other ticked
                // plans', each plan's in a run counted for it.
                state_.QueueAtStart(CurPlanId, TickedPlanIds());
                if (StartWaitingFirst()) {
                    ReopenGrid(CurPlanId);
                    IdleSecs = ArticleDelay;  // the first article starts on the next tick
                } else if (StartPlanRun(CurPlanId)) {
                    ReopenGrid(CurPlanId);
                    // What waits is read as stored, not from the grid (a hold may keep
                    // the grid showing what it showed before).
                    if (DM && WaitingArticleCount(CurPlanId) == 0) {
                        // A plan run starts here, as with the timer's list step: the
                        // collected articles come next, not a second list.
                        TakeRunList(true);
                    } else {
                        IdleSecs = ArticleDelay;  // the run starts with the waiting articles
                    }
                } else {
                    try {
                        PlanRunsUsed(true);
                    } catch (...) {
                    }
                }
            }
        } catch (...) {
        }
        EndRun();
    });
    UpdateButtons();
    StoreRunState();
}

void TFrm_work::Btn_stopClick() {
    if (StopRequest && !AutoMode) return;
    FailedFetches = 0;
    StopRequest = true;
    AutoMode = false;
    CurPlanId.clear();
    Btn_auto->setEnabled(true);
    Btn_stop->setEnabled(false);
    Btn_dol->setEnabled(true);
    btn_dof->setEnabled(true);
    PBar->setValue(0);
    if (Running) {
        AppendLog(LogView::Info, QStringLiteral("执行：停止工作"), LogColour::Gray);
        AbortHttpClients();
    } else if (updateChecking_) {
        AbortHttpClients();  // the update check's requests end now, also a silent one
    }
    CT_work->viewport()->update();
    if (ballrun) ballrun->setChecked(false);
    StoreRunState();
}

void TFrm_work::Btn_dolClick() {
    ShowLogSheet();
    if (Running || stepDepth_ > 0) {
        ShowMessage(this, RefusalWhileRunning);
        return;
    }
    WatchdogSecs = 0;
    IdleSecs = 0;
    StepBracket([this] {
        BeginRun();
        try {
            RoadLoadSettings();
            NextPlan();
            if (!CurPlanId.isEmpty() && !CheckStop(StopRequest)) {
                RunContext ctx = MakeContext();
                if (steps_.list) steps_.list(ctx);
            }
        } catch (...) {
        }
        EndRun();
        AppendLog(LogView::Info, StoppedLine, LogColour::Blue);
    });
    UpdateButtons();
}

void TFrm_work::btn_dofClick() {
    ShowLogSheet();
    if (Running || stepDepth_ > 0) {
        ShowMessage(this, RefusalWhileRunning);
        return;
    }
    RunManualArticle(QString());
}

void TFrm_work::D_listDblClick(int row) {
    ShowLogSheet();
    if (!gridModel || gridModel->rowCount() == 0) return;
    if (Running || stepDepth_ > 0) {
        ShowMessage(this, RefusalWhileRunning);
        return;
    }
    const QString id = gridModel->Field(row, QStringLiteral("id"));
    if (!id.isEmpty()) RunManualArticle(id);
}

void TFrm_work::RunManualArticle(const QString& id) {
    WatchdogSecs = 0;
    StepBracket([this, id] {
        BeginRun();
        try {
            RoadLoadSettings();
            // The next article of the current plan needs a plan; a row of the grid has one.
            if (id.isEmpty() && CurPlanId.isEmpty()) NextPlan();
            if (!RunArticle(id) && StopRequest) LogInterrupted();
            AppendLog(LogView::Info, StoppedLine, LogColour::Blue);
        } catch (...) {
        }
        EndRun();
    });
    UpdateButtons();
}

// ---------------------------------------------------------------------------------
// Plan selection

void TFrm_work::NextPlan() {
    if (CheckStop(StopRequest)) return;
    // A tree another program's hold kept unread shows no plan: that is no "no plan chosen".
    // The road waits until the tree is read (停止 ends the wait).
    if (treeHeld_) {
        ReadOnRoad([this] {
            heldSeen_ = false;
            RefreshPlanTree();
            return treeHeld_;
        });
    }
    std::vector<PlanNodeState> plans;
    QTreeWidgetItem* selected = CT_work->currentItem();
    for (QTreeWidgetItemIterator it(CT_work); *it; ++it) {
        if (!(*it)->parent()) continue;
        const QString id = (*it)->data(0, Qt::UserRole + 1).toString();
        plans.push_back({id, IsPlanChecked(id), *it == selected && (*it)->isSelected()});
    }
    const PlanChoice choice = ChooseNextPlan(plans, CurPlanId);
    if (!choice.found && AutoMode) NoteTimedPlansWithoutRuns();
    if (!choice.found && AutoMode && WaitingForNewDay()) {
        // Nothing is ticked because the plans wait for their next day or window, not
        // because none was chosen.
        WaitForDayOrWindow();
        return;
    }
    if (!choice.found) {
        StopRequest = true;
        AutoMode = false;
        CurPlanId.clear();
        ResetTitle();
        AppendLog(LogView::Info, QStringLiteral("\r\n提示：请选择工作方案"), LogColour::Red);
        CT_work->viewport()->update();
        return;
    }
    CurPlanId = choice.planId;
    if (choice.bySelection && CT_work->topLevelItemCount() > 0) {
        treeGuard_ = true;
        CT_work->setCurrentItem(CT_work->topLevelItem(0));
        treeGuard_ = false;
    }
    CT_work->viewport()->update();
    if (!StopRequest) {
        try {
            ReopenGrid(CurPlanId);
            FtpPassive = false;
        } catch (...) {
        }
    }
}

void TFrm_work::CheckTimedPlans() {
    const QStringList ids = CommaIds(Settings.TimedPlans);
    if (ids.isEmpty()) return;
    const QDateTime now = CurrentLocalTime();
    QStringList opened;
    for (const QString& id : ids) {
        const TRDataPlan plan = RoadPlan(id);
        if (!plan.Loaded || !plan.istime) continue;
        const QString autotime = GbkToWide(plan.autotime);
        if (autotime.split(QLatin1Char(';')).size() != 3) continue;
        try {
            bool readable = false;
            const bool open = TimedWindowOpen(autotime, now, &readable);
            if (!readable) continue;  // an unreadable time skips the plan for this check
            const TimedStep step =
                DecideTimedPlan(open, open && CheckDailyQuota(id, true),
                                !open && ActivePlansHas(Settings.ActivePlans, id), IsPlanChecked(id));
            if (step == TimedStep::Open) {
                const bool wasTicked = IsPlanChecked(id);
                if (wasTicked || TimedPlanRulesUsable(id)) {
                    Settings.ActivePlans = ActivePlansAdd(Settings.ActivePlans, id);
                    SetPlanChecked(id, true);
                    if (IsPlanChecked(id)) state_.WindowOpened(id);
                    if (!wasTicked && IsPlanChecked(id)) opened << id;
                }
            } else if (step == TimedStep::RunsDone) {
                if (!IsPlanChecked(id)) state_.WaitForWindow(id, true);
                SayRunsDone(id);
            } else if (step == TimedStep::Close) {
                CloseTimedPlan(id);
            }
            // Automatic work stopped because a step could not record its work: a timed
            // window does not start it again behind the user's back. Nor does it for a
            // plan that may not run now when no other plan is ticked.
            if (open && !RecordingFailed && !TickedPlanIds().isEmpty()) AutoMode = true;
        } catch (...) {
        }
    }
    // Articles that waited for a window just opened go first (once no step runs).
    if (!opened.isEmpty()) TakeWaitingArticlesFirst(opened);
}

void TFrm_work::NoteTimedPlansWithoutRuns() {
    const QDateTime now = CurrentLocalTime();
    for (const QString& id : CommaIds(Settings.TimedPlans)) {
        if (IsPlanChecked(id)) continue;
        const TRDataPlan plan = RoadPlan(id);
        if (!plan.Loaded || !plan.istime) continue;
        if (TimedWindowOpen(GbkToWide(plan.autotime), now) && !CheckDailyQuota(id, true))
            state_.WaitForWindow(id, true);
    }
}

void TFrm_work::LeaveEndedWindows() {
    // A timed plan whose window has closed takes no list, also when the ten-tick check has
    // not seen the end yet: it leaves the rotation first, with its line.
    for (int guard = 0; guard < 1000 && !pauseTimed_ && TimedWindowEnded(CurPlanId); ++guard) {
        const QString id = CurPlanId;
        Settings.ActivePlans = ActivePlansRemove(Settings.ActivePlans, id);
        SetPlanChecked(id, false);
        state_.EndDayWait(id);
        state_.WaitForWindow(id, false);
        SayWindowEnded(id);
        NextPlan();
    }
}

void TFrm_work::CloseTimedPlan(const QString& planId) {
    Settings.ActivePlans = ActivePlansRemove(Settings.ActivePlans, planId);
    SetPlanChecked(planId, false);
    switch (state_.WindowEnded(planId, CurPlanId, Running || stepDepth_ > 0)) {
    case WindowEndStep::Say:
        SayWindowEnded(planId);
        break;
    case WindowEndStep::SayAndMoveOn:
        SayWindowEnded(planId);
        // Between steps the stop flag is set; the rotation must still move on. The next
        // plan starts its own run.
        BeginRun();
        NextPlan();
        NeedList = true;
        EndRun();
        break;
    case WindowEndStep::AfterStep:
        // The running step finishes; the next one takes no article of this plan. What
        // waits is told once the step is over.
        break;
    }
}

void TFrm_work::SayWindowEnded(const QString& planId) {
    state_.WindowEndSaid(planId);
    AppendLog(LogView::Info,
              "\r\n状态：方案[" + PlanName(planId) + "]的运行时段已结束" + WaitingPart(planId, "等待下一时段"),
              LogColour::Blue);
}

void TFrm_work::SayDeferredWindowEnd() {
    const QString planId = state_.windowEndToSay;  // a copy: saying it clears the member
    if (!planId.isEmpty()) SayWindowEnded(planId);
}

void TFrm_work::ReopenTimedPlansAtStart() {
    // The record stays as it is until the run state writes what changed.
    const QStringList ids = CommaIds(state_.Stored().activePlans);
    for (const QString& id : ids) {
        if (!IsPlanChecked(id)) continue;
        Settings.ActivePlans = ActivePlansAdd(Settings.ActivePlans, id);
        if (!TimedWindowEnded(id)) continue;
        // Its window ended while the program was closed: it runs no further.
        Settings.ActivePlans = ActivePlansRemove(Settings.ActivePlans, id);
        SetPlanChecked(id, false);
        state_.WaitForWindow(id, false);
        SayWindowEnded(id);
        if (CurPlanId == id) CurPlanId.clear();
    }
}

QString TFrm_work::TimedPlansToKeepOpen() const {
    return mk::TimedPlansToKeepOpen(TickedPlanIds(), Settings.ActivePlans);
}

bool TFrm_work::TimedWindowEnded(const QString& planId) const {
    if (planId.isEmpty() || !ActivePlansHas(Settings.ActivePlans, planId)) return false;
    const TRDataPlan plan = RoadPlan(planId);
    if (!plan.Loaded || !plan.istime) return false;
    bool readable = false;
    const bool open = TimedWindowOpen(GbkToWide(plan.autotime), CurrentLocalTime(), &readable);
    return readable && !open;
}

// ---------------------------------------------------------------------------------
// Plans whose rules fail their check

void TFrm_work::PlanRulesFailed(const QString& planId) {
    state_.rulesRefused.insert(planId);
    // The next step is the list of the plan that follows in the rotation.
    NeedList = true;
    if (!IsPlanChecked(planId)) return;  // an article of it taken by hand: the reason is said
    SetPlanChecked(planId, false);
    AppendLog(LogView::Info,
              "\r\n状态：方案[" + PlanName(planId) + "]因规则无效已取消勾选" + WaitingPart(planId, "等待其规则恢复"),
              LogColour::Blue);
    CT_work->viewport()->update();
}

bool TFrm_work::TimedPlanRulesUsable(const QString& planId) {
    QString error;
    bool usable = false;
    ReadOnRoad([&] {
        bool held = false;
        usable = ValidatePlanRules(planId, &error, &held);
        return held;
    });
    if (usable) {
        state_.rulesRefused.remove(planId);
        return true;
    }
    // Said once, not at every check while the window stays open.
    if (!state_.rulesRefused.contains(planId)) {
        state_.rulesRefused.insert(planId);
        AppendLog(LogView::Info, "\r\n警告：" + error, LogColour::Red);
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Daily runs

void TFrm_work::PlanRunsUsed(bool byStart) {
    const QString id = CurPlanId;
    const TRDataPlan plan = RoadPlan(id);  // read before anything changes
    SetPlanChecked(id, false);
    // A timed plan is ticked again by its window, any other plan when the day changes.
    if (plan.Loaded) state_.RunsUsed(id, plan.istime, CurrentLocalTime().date());
    if (byStart) {
        state_.doneSaid[id] = PlanRunDay(id);
        AppendLog(LogView::Info, StartRunsDoneLine, LogColour::Blue);
    } else {
        SayRunsDone(id);
    }
    if (!WaitingForNewDay()) {
        // The next plan's run starts with its list (or its waiting articles first): the
        // posts of the run just refused are not carried over to it.
        NextPlan();
        NeedList = true;
        return;
    }
    // Nothing else may run today: automatic work stays on and waits for the day to change
    // instead of stopping.
    WaitForDayOrWindow();
}

void TFrm_work::WaitForDayOrWindow() {
    CurPlanId.clear();
    ResetTitle();
    CT_work->viewport()->update();
    if (!AutoMode || state_.waitSaid) return;
    state_.waitSaid = true;
    AppendLog(LogView::Info,
              state_.WaitingForAWindow() ? QStringLiteral("\r\n状态：所选方案均在等待下一运行时段或新的一天……")
                                         : QStringLiteral("\r\n状态：今日各方案执行数已经完成，等待新的一天……"),
              LogColour::Blue);
}

void TFrm_work::SayRunsDone(const QString& planId) {
    // A night window's runs done are told once for the day the window opened on.
    if (!state_.SayRunsDone(planId, PlanRunDay(planId))) return;
    QString line = "\r\n状态：方案[" + PlanName(planId) + "]今日执行数已经完成";
    if (const int waiting = WaitingArticleCount(planId); waiting > 0)
        line += "，尚有" + QString::number(waiting) + "篇文章等待发布";
    AppendLog(LogView::Info, line, LogColour::Blue);
}

bool TFrm_work::WaitingForNewDay() const { return state_.WaitingForNewDay(TickedPlanIds()); }

void TFrm_work::RetickForNewDay() {
    const QDate today = CurrentLocalTime().date();
    QStringList due = state_.DueForNewDay(today);
    // Everything is read before any plan is ticked again or queued: a stop during a hold
    // then leaves every plan waiting for its new day as it was.
    QMap<QString, QString> names;
    for (const QString& id : due) names[id] = PlanName(id);
    // Every plan still ticked at midnight posts its waiting articles first too, before its
    // list (a night window's plan keeps the day its window opened on).
    QStringList stillTicked;
    if (state_.DayTurnPending(today))
        for (const QString& id : TickedPlanIds())
            if (!due.contains(id) && PlanRunDay(id) == today) stillTicked << id;
    state_.DayTurned(today);
    for (const QString& id : due) RetickPlan(id, QStringLiteral("新的一天"), names[id]);
    due << stillTicked;
    // The current plan's run of the day before ends here: its waiting articles go first in
    // a run of the new day.
    if (!state_.runPlan.isEmpty() && state_.runPlan == CurPlanId &&
        !state_.RunGoesOn(CurPlanId, state_.RunDayAt(CurrentLocalTime()))) {
        state_.runPlan.clear();
        due << CurPlanId;
    }
    if (!due.isEmpty()) TakeWaitingArticlesFirst(due);
}

void TFrm_work::RetickPlansWithRunsAgain() {
    try {
        const RoadReadsMayWait mayWait;
        QStringList due;
        for (const QString& id : state_.WaitingForTheirDay())
            if (CheckDailyQuota(id, true)) due << id;
        for (const QString& id : due) RetickPlan(id, QStringLiteral("方案执行次数已增加"));
        TakeWaitingArticlesFirst(due);
    } catch (const DatabaseHeldRead&) {
        // Stopped while another program held the database: the plans wait as they were.
    }
}

void TFrm_work::RetickPlan(const QString& planId, const QString& why, QString name) {
    if (name.isEmpty()) name = PlanName(planId);
    state_.EndDayWait(planId);
    SetPlanChecked(planId, true);  // the tree checks the plan's rules again
    if (!IsPlanChecked(planId)) return;
    const QString next = AutoMode ? QStringLiteral("继续执行") : QStringLiteral("等待“开始”");
    AppendLog(LogView::Info, "\r\n状态：" + why + "，方案[" + name + "]重新勾选，" + next, LogColour::Blue);
}

void TFrm_work::TakeWaitingArticlesFirst(const QStringList& planIds) {
    const bool stepRunning = Running || stepDepth_ > 0;
    // Queued before anything is read, so a stop during a hold keeps them in turn.
    state_.QueueWaitingFirst(planIds);
    // During a step the plans wait in turn; the next list step takes them first.
    const bool curTakesOwn = AutoMode && !stepRunning &&
                             (RunTakesItsListNext() ||
                              (!NeedList && IsPlanChecked(CurPlanId) &&
                               state_.RunGoesOn(CurPlanId, state_.RunDayAt(CurrentLocalTime())) &&
                               WaitingArticleCount(CurPlanId) > 0));
    if (state_.QueueForFirst(planIds, AutoMode, stepRunning, curTakesOwn, CurPlanId) == WaitingFirstStep::Choose)
        StartWaitingFirst();
}

bool TFrm_work::StartWaitingFirst() {
    const QDateTime now = CurrentLocalTime();
    QMap<QString, PlanNow> plans;
    for (const QString& id : state_.waitingFirst) {
        PlanNow& p = plans[id];
        if (!IsPlanChecked(id)) continue;
        const TRDataPlan plan = RoadPlan(id);
        p.ticked = plan.Loaded;
        if (!p.ticked) continue;
        p.waiting = WaitingArticleCount(id);
        if (p.waiting == 0) continue;
        // A timed plan takes articles only inside its window.
        p.windowOpen = !plan.istime || TimedWindowOpen(GbkToWide(plan.autotime), now);
        p.runsLeft = p.windowOpen && CheckDailyQuota(id, true);  // a peek: nothing is counted
    }
    // The plan's articles are posted in a run counted for it, as any run of the plan.
    for (QString id = state_.TakeWaitingFirst(plans); !id.isEmpty(); id = state_.TakeWaitingFirst(plans)) {
        bool started = false;
        try {
            started = StartPlanRun(id);
        } catch (const DatabaseHeldRead&) {
            state_.waitingFirst.prepend(id);  // nothing was counted: it keeps its turn
            throw;
        }
        if (started) {
            CT_work->viewport()->update();
            return true;
        }
    }
    return false;
}

bool TFrm_work::StartPlanRun(const QString& planId) {
    // Everything the run needs is read before it is counted.
    const QString window = TimeWindowOf(RoadPlan(planId));
    if (!CheckDailyQuota(planId, false)) return false;
    state_.RunCounted(planId, PlanRunDay(!window.isEmpty(), window, CurrentLocalTime()), window);
    state_.waitSaid = false;
    CurPlanId = planId;
    NeedList = false;
    DataConfig.PostCount = 0;
    return true;
}

void TFrm_work::ResumeRunAtStart() {
    // A run counted for the plan's day goes on after the restart with the posts it has
    // made; any other run is over, and the plan's next run is counted when it starts.
    if (CurPlanId.isEmpty() || !IsPlanChecked(CurPlanId)) return;
    const QString window = TimeWindowOf(RoadPlan(CurPlanId));
    if (state_.ResumeStoredRun(CurPlanId, PlanRunDay(!window.isEmpty(), window, CurrentLocalTime()), window)) {
        DataConfig.PostCount = std::max(0, state_.Stored().postCount);
        if (state_.runListDue) NeedList = true;  // its list comes first
    }
}

void TFrm_work::TakeRunList(bool ofRun) {
    if (ofRun) {
        state_.runListDue = state_.runPlan == CurPlanId;
        StoreRunState();  // before anything is fetched
    }
    RunContext ctx = MakeContext();
    if (steps_.list) steps_.list(ctx);
    // Cut by the window's close or an armed restart: the run still has its list to take.
    if (ofRun && !closePending_ && !closing_ && !RestartPending) state_.runListDue = false;
}

bool TFrm_work::RunTakesItsListNext() const {
    return IsPlanChecked(CurPlanId) && state_.ListGoesOnInRun(CurPlanId, state_.RunDayAt(CurrentLocalTime())) &&
           (pauseTimed_ || !TimedWindowEnded(CurPlanId));
}

void TFrm_work::StoreRunState(bool postInFlight) {
    if (storeHeld_ || closed_ || iniPath_.isEmpty()) return;
    RestartRecord record =
        state_.Record(TickedPlanIds(), CurPlanId, Settings.ActivePlans, DataConfig.PostCount + (postInFlight ? 1 : 0));
    record.articleMarks = HeldArticleMarksText();
    if (!state_.Store(iniPath_, record)) SelectionNotStored();
}

QStringList TFrm_work::PlanSelectionToKeep() const {
    return state_.SelectionToKeep(TickedPlanIds());
}

void TFrm_work::AutoUpdateCheck() {
    if (!Settings.autoupdate) return;
    const bool wasAuto = AutoMode;
    AutoMode = false;
    if (hooks_.updateCheck) hooks_.updateCheck(1, wasAuto ? QStringLiteral("/auto") : QString());
    AutoMode = wasAuto;
}

void AutoUpdateCheck() {
    if (Frm_work) Frm_work->AutoUpdateCheck();
}

}  // namespace mk
