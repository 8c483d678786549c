#pragma once
// The main window of MK and the home of the run control: the plan tree, the article
// grid, the work log and the four code views, the run buttons, the status bar with its
// progress bar, the menus, the tray icon and the one-second timer. It is the log sink
// of the program and the receiver of request events. What its buttons and the timer
// decide lives in runner/run_control.h; this class applies it.
#include "common/log_sink.h"
#include "net/http.h"
#include "runner/main_window_hooks.h"
#include "runner/run_state.h"
#include "runner/run_steps.h"

#include <QDate>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace mk {

class ArticleGridModel;
class TWebBrowserWithUI;

// The product title shown as the application title and in the caption.
extern const QString ProductTitle;    // "Morvelkin2"
extern const QString ProductVersion;  // "v2.6.2"

// The two run steps the run control starts; tests put their own in.
struct RunSteps {
    std::function<void(RunContext&)> list = [](RunContext& c) { RunListStep(c); };
    std::function<bool(RunContext&, const QString&)> article = [](RunContext& c, const QString& id) {
        return ProcessArticle(c, id);
    };
};

struct MainWindowOptions {
    QString programFolder;     // folder of the program file (settings file, welcome.html)
    QStringList arguments;     // command-line parameters, program name excluded
    int tickMs = 1000;         // the run control's timer
    bool loadWelcomePage = true;  // open welcome.html when the welcome sheet shows
};

class TFrm_work : public QMainWindow, public LogSink, public RequestEventSink {
    Q_OBJECT
public:
    TFrm_work(MainWindowOptions options, MainWindowHooks hooks = {}, QWidget* parent = nullptr);
    ~TFrm_work() override;

    // Step 18 of the creation: to the tray (setting ismini) or on screen.
    void ShowAtStart();

    // LogSink
    void AppendLog(LogView view, const QString& text, uint32_t bgr) override;
    void AppendBlankLine(LogView view) override;
    void ClearViews(const QString& mode) override;
    void SetBusyCursor(bool on) override;
    // RequestEventSink
    void SetProgress(int percent) override;
    int Progress() const override;
    void SetStatus(const QString& text) override;

    void ShowLogSheet();

    // Plan tree (the tree part of the window).
    void RefreshPlanTree();
    void RestorePlanChecks(bool restore);
    void SetPlanChecked(const QString& planId, bool ticked);
    bool IsPlanChecked(const QString& planId) const;
    void SelectPlanNode(const QString& planId);  // as a click on the node
    QStringList TickedPlanIds() const;
    // The ticked plans and those unticked only because their runs for the day were used:
    // the plan selection kept across a restart.
    QStringList PlanSelectionToKeep() const;

    // Run control.
    void Btn_autoClick();
    void Btn_stopClick();
    void Btn_dolClick();
    void btn_dofClick();
    void D_listDblClick(int row);
    void NextPlan();
    void CheckTimedPlans();
    // The daily limits of plans were changed (the plan editor's 确定 or 应用): a plan
    // unticked for its day's runs whose counter has runs again is ticked again at once.
    void RetickPlansWithRunsAgain();
    void AutoUpdateCheck();
    bool AskLockPassword();
    void LockCommand();
    void OnTick();  // one tick of the timer, callable by tests

    void SetRunSteps(RunSteps steps) { steps_ = std::move(steps); }
    MainWindowHooks& Hooks() { return hooks_; }
    bool StepActive() const { return stepDepth_ > 0; }
    bool ClosePending() const { return closePending_; }

    // Widgets, named as the rest of the program knows them.
    QTreeWidget* CT_work = nullptr;
    QTableView* D_list = nullptr;
    ArticleGridModel* gridModel = nullptr;
    QPlainTextEdit* Info = nullptr;
    QPlainTextEdit* codeview = nullptr;
    QPlainTextEdit* codeview_fx = nullptr;
    QPlainTextEdit* codeview_post = nullptr;
    QPlainTextEdit* codeview_result = nullptr;
    QTabWidget* Pageinfo = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QWidget* TabSheet6 = nullptr;
    TWebBrowserWithUI* Webinfo = nullptr;
    QPushButton* btn_re2web = nullptr;
    QLabel* Ltimeout = nullptr;
    QCheckBox* pausetimer = nullptr;
    QPushButton* Btn_auto = nullptr;
    QPushButton* Btn_stop = nullptr;
    QPushButton* Btn_dol = nullptr;
    QPushButton* btn_dof = nullptr;
    QLabel* SBarPanels[3] = {nullptr, nullptr, nullptr};
    QProgressBar* PBar = nullptr;
    QTimer* Timer_timeout = nullptr;
    QSystemTrayIcon* Tray = nullptr;
    QAction* ballrun = nullptr;
    QMenu* PM_work = nullptr;
    QAction* editplan = nullptr;
    QMenu* PM_charset = nullptr;
    int GridCharset = 134;  // character set of the grid font (GB2312)

    QPlainTextEdit* ViewOf(LogView view) const;
    void LoadWelcomePage();  // TabSheet6Show
    void btn_re2webClick();

signals:
    // The window has closed for good (after the saves); the program body ends its loop.
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void BuildTray();
    void CreateWindow();  // FormCreate after the widgets exist
    void SaveAtClose();   // FormCloseQuery
    void UpdateButtons();
    void ReopenGrid(const QString& planId);
    // Reads the grid's rows by this statement, waiting waitMs at most for another program;
    // true when its hold kept them from being read (the rows shown stay, gridHeld_ is set).
    bool ReadGridRows(const QString& sql, int waitMs);
    void OpenConfigWindow(const std::function<void()>& hook, bool askLock = true, bool testRun = true);
    void OnTreeItemChanged(QTreeWidgetItem* item, int column);
    // The change of a plan's tick, by a click or by the program: ticking checks the plan
    // and its rules (refused: it stays unticked, the reason in the work log); `recheck`
    // checks a ticked plan again.
    void ApplyTick(const QString& planId, bool ticked, bool recheck = false);
    // The tree shows the ticks as the run state holds them (groups: all, some or none).
    void ShowTicks();
    QString PlanNodeText(const QString& planId) const;
    void OnTreeSelectionChanged();
    void OnTreeDoubleClick(QTreeWidgetItem* item);
    void OnTreeContextMenu(const QPoint& pos);
    void SetAllChecks(bool ticked);
    void ExpandAll(bool expand);
    void SetGridCharset(int charset, QAction* item);
    void OpenGridLink(int row);
    void RunTimedListStep();
    // The tick's reads of plans: the new day, the timed plans (checkTimedPlans) and the
    // articles waiting to go first. Nothing is read or decided while another program keeps
    // readers out; the tick comes again.
    void TickRoadWork(bool checkTimedPlans);
    // The step a tick chose, once no tick waits for a hold.
    void QueuedStep(bool list);
    void RunTimedArticleStep();
    // The current plan's runs for today are used: it is unticked until the day changes.
    // byStart: 开始 found it so (its line is always logged).
    void PlanRunsUsed(bool byStart);
    void SayRunsDone(const QString& planId);
    // Ticks again the plans unticked for their day's runs once the date has changed.
    void RetickForNewDay();
    // A plan unticked for its day's runs may run again (why: the reason the log gives): it
    // is ticked again, and the log says whether work goes on or waits for 开始.
    // name: the plan's name when already read (empty: read here).
    void RetickPlan(const QString& planId, const QString& why, QString name = {});
    // In automatic work, articles an earlier run collected and did not post go before any
    // list (at a start with "/auto" or 开始, and when the new day or a timed plan's window
    // ticks a plan): the plans join the run state's queue, and once no step runs and the
    // current plan's run has ended, each in turn that is ticked, has articles waiting and
    // has a run left becomes current in a run counted for it, and posts as many as that run
    // may. The plan lists again only in a later run of the day.
    void TakeWaitingArticlesFirst(const QStringList& planIds);
    // The next plan of that queue becomes current (false when none may take its turn).
    bool StartWaitingFirst();
    // Counts a run of the plan against its day and makes it the current plan's run, its
    // posts starting from none. False when the plan has no run left.
    bool StartPlanRun(const QString& planId);
    // The list step of the current plan. ofRun: it takes the list of the plan's run in
    // progress, which keeps that list due until the step ends by itself (not cut by the
    // window's close or a restart).
    void TakeRunList(bool ofRun);
    // The current plan's run goes on and its list step was cut: the run takes its list
    // next, before any other plan's turn.
    bool RunTakesItsListNext() const;
    // Automatic work has no plan ticked and waits for plans' next day or window: it stays
    // on, and the log says so once.
    void WaitForDayOrWindow();
    // Timed plans inside their window with no run left (after a start, say) wait for it.
    void NoteTimedPlansWithoutRuns();
    // At a start with "/auto": the stored current plan's run goes on when it was counted
    // for the plan's day now, with the posts it has made.
    void ResumeRunAtStart();
    // The current plan is a timed plan whose window has ended: it leaves the rotation with
    // its line and the next plan becomes current (again, while that one's window ended).
    void LeaveEndedWindows();
    // Writes what a restart needs when it has changed: the plan selection, the current
    // plan with its run's posts (one more while a post's form may be on its way), the
    // plans opened by their window, the day its run was counted against and the article
    // marks still to be written.
    void StoreRunState(bool postInFlight = false);
    // Automatic work has nothing ticked but plans waiting for the next day or window.
    bool WaitingForNewDay() const;
    // A timed plan's window has closed: it leaves the rotation; a running step finishes.
    void CloseTimedPlan(const QString& planId);
    bool TimedWindowEnded(const QString& planId) const;
    // The work log says that the plan's window ended and how many articles wait for the
    // next one; a window that ended during a step is told once the step is over.
    void SayWindowEnded(const QString& planId);
    void SayDeferredWindowEnd();
    // A restart keeps open the timed plans the timer had opened: their window is still
    // open, or they are closed at once. Plans ticked by hand stay as they were.
    void ReopenTimedPlansAtStart();
    QString TimedPlansToKeepOpen() const;  // ",id,id,": opened by their window, ticked
    // A run step found the plan or one of its rules failing its check (a rule deleted):
    // the plan leaves the rotation unticked, its articles wait, the next plan runs.
    void PlanRulesFailed(const QString& planId);
    // The timed check ticks a plan only while its rules pass; the warning is said once.
    bool TimedPlanRulesUsable(const QString& planId);
    bool RunArticle(const QString& id);
    // One article by hand ("处理文章" or the grid), the refusal already tested.
    void RunManualArticle(const QString& id);
    RunContext MakeContext();
    // Runs a step body with the bookkeeping that closing relies on.
    void StepBracket(const std::function<void()>& body);
    void FinishPendingClose();
    void ResetTitle();

    // Another program's hold of mk.mdb (main_window_held.cpp). The window's own reads and
    // writes wait for it only a moment: a read keeps what is shown, a write keeps what the
    // user did, the work log says so once, and both are done again once it lets go.
    enum class HeldWork { Read, TickCheck, Selection, GridWrite, CloseRecord };
    void SayHeld(HeldWork what, const QString& planId = QString());
    void RetryHeldWork();
    PlanCheck CheckPlanForTick(const QString& planId, QString* error);
    // A read of the tree or the grid found the database held (said unless a step runs).
    void ReadHeld();
    void HeldRetryLater();
    void SelectionNotStored();
    bool SelectionPending() const;
    // The selections a close could not store (the database held) are kept in the settings
    // file and stored at the next start.
    bool StoreCloseRecord(bool atClose);
    void TakeHeldCloseRecord();

    MainWindowOptions options_;
    MainWindowHooks hooks_;
    QString lastFind_;  // the grid's last searched title
    RunSteps steps_;
    QString iniPath_;
    QSplitter* sizeSplitter_ = nullptr;
    QWidget* pancontrol_ = nullptr;
    bool planTreeLoaded_ = false;
    bool restoringChecks_ = false;  // the ticks of the last close are being put back
    bool treeGuard_ = false;
    bool logSheetShown_ = false;
    bool welcomeLoaded_ = false;
    bool pauseTimed_ = false;
    int timedTicks_ = 0;
    RunState state_;  // the run state between steps and its restart record
    bool storeHeld_ = true;  // the window is being created: the record is read, not written
    int stepDepth_ = 0;
    int tickDepth_ = 0;  // the tick reads plans (and may wait for another program's hold)
    bool updateChecking_ = false;  // 检查更新 from the menu runs: 停止 ends it
    bool closePending_ = false;
    bool closing_ = false;
    bool closed_ = false;
    // Without a display the work log also goes to standard error, so a run under a
    // service manager or a shell can be followed.
    bool echoWorkLog_ = false;
    bool treeHeld_ = false;      // the plan tree could not be read: it shows what it showed
    bool gridHeld_ = false;      // the grid could not be read again
    QString gridHeldSql_;        // what it is to show then (empty: its query as set)
    bool heldSeen_ = false;      // a hold was met since the last look: no further wait
    bool closeRecordHeld_ = false;
    QSet<QString> heldSaid_;     // what the work log has said of the hold
    QTimer* heldRetry_ = nullptr;
};

// The window as the rest of the program reaches it (null when there is none).
extern QPointer<TFrm_work> Frm_work;

}  // namespace mk
