// Main window: menus and the configuration lock, the plan tree, the article grid's
// link button and character sets, and the tray icon.
#include "runner/main_window.h"

#include "common/settings.h"
#include "runner/article_grid.h"
#include "runner/config_lock.h"
#include "runner/message_box.h"
#include "runner/run_control.h"
#include "runner/self_closing_box.h"
#include "storage/dm.h"
#include "storage/rule_tree.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>

#include <optional>
#include <sqlite3.h>

namespace mk {

namespace {

// GroupRole holds a node's group id and ItemRole its item id, which for a plan row is the plan id
// that every lookup in this file compares.
constexpr int GroupRole = Qt::UserRole;
constexpr int ItemRole = Qt::UserRole + 1;
// StateRole records the check state that ShowTicks last wrote, so OnTreeItemChanged can tell a
// user's click from a change it made itself.
constexpr int StateRole = Qt::UserRole + 2;

// A read of the tree waits this long for another program's hold before the tree keeps what
// it shows.
constexpr int kWindowReadWaitMs = 250;

// Top-level rows are groups and their children are plans, so a null item or a top-level row is
// never a plan.
bool IsPlanNode(const QTreeWidgetItem* item) { return item && item->parent() != nullptr; }
// A null item gives an empty id, which matches no plan.
QString PlanIdOf(const QTreeWidgetItem* item) { return item ? item->data(0, ItemRole).toString() : QString(); }

// The current plan is drawn red.
class PlanTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Text turns red in both the normal and highlighted palettes, so the current plan stays red
    // while selected.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString id = index.data(ItemRole).toString();
        // Only child rows can match, and an empty CurPlanId colours nothing.
        if (index.parent().isValid() && !CurPlanId.isEmpty() && id == CurPlanId) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, Qt::red);
        }
    }
};

// Pages of the maker's web site.
const QString SiteHome = QStringLiteral("https://www.morvelkin.com/");
// The help menu opens these through its site helper, using the openUrl hook when one is set.
const QString SiteManual = QStringLiteral("https://www.morvelkin.com/manual/");
const QString SiteHelp = QStringLiteral("https://www.morvelkin.com/help/");
const QString SiteChangeLog = QStringLiteral("https://www.morvelkin.com/changelog/");

}  // namespace

// ---------------------------------------------------------------------------------
// Menus

void TFrm_work::BuildMenus() {
    QMenuBar* bar = menuBar();
    // The hook is looked up in hooks_ when the action fires, not when the menu is built, so hooks
    // set after BuildMenus are still used.
    const auto open = [this](std::function<void()> MainWindowHooks::*hook) {
        return [this, hook] { OpenConfigWindow(hooks_.*hook); };
    };
    QMenu* sys = bar->addMenu(QStringLiteral("系统"));
    connect(sys->addAction(QStringLiteral("基本设置")), &QAction::triggered, this, open(&MainWindowHooks::basicSettings));
    connect(sys->addAction(QStringLiteral("锁定设置")), &QAction::triggered, this, open(&MainWindowHooks::lockSettings));
    connect(sys->addAction(QStringLiteral("退出")), &QAction::triggered, this, [this] { close(); });
    connect(bar->addAction(QStringLiteral("制订方案")), &QAction::triggered, this, open(&MainWindowHooks::planEditor));
    connect(bar->addAction(QStringLiteral("采集配置")), &QAction::triggered, this, open(&MainWindowHooks::cjEditor));
    connect(bar->addAction(QStringLiteral("中间配置")), &QAction::triggered, this, open(&MainWindowHooks::mgEditor));
    connect(bar->addAction(QStringLiteral("发布配置")), &QAction::triggered, this, open(&MainWindowHooks::postEditor));
    QMenu* lists = bar->addMenu(QStringLiteral("文章列表"));
    connect(lists->addAction(QStringLiteral("未发布文章")), &QAction::triggered, this,
            open(&MainWindowHooks::unpostedList));
    connect(lists->addAction(QStringLiteral("已发布文章")), &QAction::triggered, this,
            open(&MainWindowHooks::postedList));
    connect(bar->addAction(QStringLiteral("锁定")), &QAction::triggered, this, &TFrm_work::LockCommand);
    QMenu* help = bar->addMenu(QStringLiteral("帮助"));
    // An installed openUrl hook takes each address; without one, the desktop's default handler
    // opens it.
    const auto site = [this](const QString& url) {
        return [this, url] {
            if (hooks_.openUrl)
                hooks_.openUrl(url);
            else
                QDesktopServices::openUrl(QUrl(url));
        };
    };
    connect(help->addAction(QStringLiteral("帮助中心")), &QAction::triggered, this, site(SiteHelp));
    connect(help->addAction(QStringLiteral("检查更新")), &QAction::triggered, this, [this] {
        // The update check is refused while a run is active.
        if (Running) {
            ShowMessage(this, QStringLiteral("正在执行采集，请停止采集后更新！"));
            return;
        }
        // AutoMode is off while the hook runs, so automatic work does not start during the check.
        const bool wasAuto = AutoMode;
        AutoMode = false;
        // While the check waits for the server, 停止 is the way to end it.
        const bool outerCheck = !updateChecking_;
        updateChecking_ = true;
        UpdateButtons();
        if (hooks_.updateCheck) hooks_.updateCheck(2, QString());
        // 停止 pressed during the check ends automatic work too, as it always does.
        AutoMode = wasAuto && !StopRequest;
        if (!outerCheck) return;
        updateChecking_ = false;
        UpdateButtons();
        FinishPendingClose();
    });
    connect(help->addAction(QStringLiteral("更新日志")), &QAction::triggered, this, site(SiteChangeLog));
    connect(help->addAction(QStringLiteral("使用手册")), &QAction::triggered, this, site(SiteManual));
    connect(help->addAction(QStringLiteral("MK网站")), &QAction::triggered, this, site(SiteHome));
    help->addSeparator();
    connect(help->addAction(QStringLiteral("关于 MK")), &QAction::triggered, this,
            [this] { OpenConfigWindow(hooks_.about, false, false); });

    // Plan tree popup; its shortcuts work in the whole window.
    PM_work = new QMenu(this);
    editplan = PM_work->addAction(QStringLiteral("编辑方案"));
    editplan->setShortcut(QKeySequence(QStringLiteral("Alt+P")));
    PM_work->addSeparator();
    QAction* selall = PM_work->addAction(QStringLiteral("全部选中"));
    selall->setShortcut(QKeySequence(QStringLiteral("Alt+S")));
    QAction* unselall = PM_work->addAction(QStringLiteral("全部取消"));
    unselall->setShortcut(QKeySequence(QStringLiteral("Alt+U")));
    PM_work->addSeparator();
    QAction* expand = PM_work->addAction(QStringLiteral("展开全部"));
    expand->setShortcut(QKeySequence(QStringLiteral("Alt+E")));
    QAction* collapse = PM_work->addAction(QStringLiteral("折叠全部"));
    collapse->setShortcut(QKeySequence(QStringLiteral("Alt+L")));
    // Adding the popup's actions to the window makes their shortcuts work even when the popup is
    // not open.
    addActions({editplan, selall, unselall, expand, collapse});
    // The shortcut acts on the current row, and OnTreeDoubleClick ignores groups and a null item.
    connect(editplan, &QAction::triggered, this, [this] { OnTreeDoubleClick(CT_work->currentItem()); });
    connect(selall, &QAction::triggered, this, [this] { SetAllChecks(true); });
    connect(unselall, &QAction::triggered, this, [this] { SetAllChecks(false); });
    connect(expand, &QAction::triggered, this, [this] { ExpandAll(true); });
    connect(collapse, &QAction::triggered, this, [this] { ExpandAll(false); });

    // CT_work is the delegate's parent, so the tree owns it.
    CT_work->setItemDelegate(new PlanTreeDelegate(CT_work));
    // itemChanged also fires for text changes and while items are built, and OnTreeItemChanged
    // filters out both.
    connect(CT_work, &QTreeWidget::itemChanged, this, &TFrm_work::OnTreeItemChanged);
    connect(CT_work, &QTreeWidget::itemSelectionChanged, this, &TFrm_work::OnTreeSelectionChanged);
    connect(CT_work, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i, int) { OnTreeDoubleClick(i); });
    connect(CT_work, &QTreeWidget::customContextMenuRequested, this, &TFrm_work::OnTreeContextMenu);

    // Character sets of the grid.
    PM_charset = new QMenu(this);
    // A QActionGroup is exclusive by default, so picking one character set unticks the others.
    auto* group = new QActionGroup(this);
    // The lambda captures group and PM_charset by reference, and it is used only while BuildMenus
    // runs; each connection copies value and the action pointer.
    const auto charset = [&](const char* caption, int value, bool ticked) {
        QAction* a = PM_charset->addAction(QString::fromUtf8(caption));
        a->setCheckable(true);
        a->setChecked(ticked);
        group->addAction(a);
        // Each entry passes its own value to SetGridCharset together with its action.
        connect(a, &QAction::triggered, this, [this, value, a] { SetGridCharset(value, a); });
    };
    charset("Windows 默认", 1, false);
    PM_charset->addSeparator();
    // Only the menu's initial tick mark is placed here, and no character set is applied while the
    // menu is built.
    charset("简体中文(GB2312)", 134, true);
    charset("繁体中文(BIG5)", 136, false);
    PM_charset->addSeparator();
    charset("韩文", 129, false);
    charset("日文(shift-JIS)", 128, false);
    charset("希腊文", 161, false);
    charset("土耳其文", 162, false);
    charset("越南文", 163, false);
    // The position is mapped from the grid's viewport, where the context-menu point is given, to
    // screen coordinates.
    connect(D_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PM_charset->popup(D_list->viewport()->mapToGlobal(p)); });
}

void TFrm_work::BuildTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;  // not an error: no tray icon then
    Tray = new QSystemTrayIcon(this);
    Tray->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    auto* menu = new QMenu(this);
    QAction* show = menu->addAction(QStringLiteral("显示主窗口"));
    // ballrun is checkable and its tick sets AutoMode directly.
    ballrun = menu->addAction(QStringLiteral("自动运行"));
    ballrun->setCheckable(true);
    QAction* exit = menu->addAction(QStringLiteral("退出"));
    Tray->setContextMenu(menu);
    const auto restore = [this] {
        showNormal();
        raise();
        activateWindow();
    };
    connect(show, &QAction::triggered, this, restore);
    // Only a Trigger activation (a plain click) restores the window; other activations do nothing
    // here.
    connect(Tray, &QSystemTrayIcon::activated, this, [restore](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) restore();
    });
    connect(ballrun, &QAction::triggered, this, [this](bool ticked) {
        AutoMode = ticked;
        UpdateButtons();
    });
    connect(exit, &QAction::triggered, this, [this] { close(); });
}

// MenuBusy blocks re-entry: a second call while the first is still inside its hook only clears the
// flag and opens nothing.
void TFrm_work::OpenConfigWindow(const std::function<void()>& hook, bool askLock, bool testRun) {
    if (MenuBusy) {
        MenuBusy = false;
        return;
    }
    MenuBusy = true;
    // testRun refuses while a run is active, and askLock set to false skips the password.
    if (testRun && Running) {
        ShowMessage(this, RefusalWhileRunning);
    } else if (!askLock || AskLockPassword()) {
        if (hook) hook();
        // An editor reads the grid again as it closes; a program that kept readers out
        // then leaves it to be read once it lets go.
        if (DM && DM->Qwork && !DM->Qwork->Active() && !DM->Qwork->Sql().isEmpty() && !Running &&
            DatabaseHeldNow(DM->Conn, false, 0)) {
            gridHeld_ = true;
            gridHeldSql_.clear();
            // MenuBusy is cleared before ReadHeld, so a menu used while ReadHeld runs is not
            // refused.
            MenuBusy = false;
            ReadHeld();
        }
    }
    MenuBusy = false;
}

// When the configuration is unlocked, the password is never asked.
bool TFrm_work::AskLockPassword() {
    if (!DataConfig.Locked) return true;
    QString typed;
    bool confirmed = false;
    // The inputPassword hook is tried first and a dialog second; on a headless platform without
    // the hook, confirmed stays false and access is refused.
    if (hooks_.inputPassword) {
        confirmed = hooks_.inputPassword(LockPrompt, typed);
    } else if (!HeadlessPlatform()) {
        typed = QInputDialog::getText(this, QApplication::applicationName(), LockPrompt, QLineEdit::Password,
                                      QString(), &confirmed);
    }
    if (!confirmed) return false;
    // UnlockConfiguration decides whether the typed text unlocks; a cancelled prompt returns false
    // without a message.
    if (UnlockConfiguration(typed)) return true;
    ShowMessage(this, WrongPassword);
    return false;
}

void TFrm_work::LockCommand() {
    // With no lock password set, the lock settings open first (under the same MenuBusy guard and
    // running-step refusal as OpenConfigWindow) so one can be entered.
    if (Settings.lockpwd.isEmpty()) {
        if (MenuBusy) {
            MenuBusy = false;
            return;
        }
        MenuBusy = true;
        if (Running)
            ShowMessage(this, RefusalWhileRunning);
        else if (hooks_.lockSettings)
            hooks_.lockSettings();
        MenuBusy = false;
    }
    // The password is checked again: if it is still empty after the settings, nothing is locked.
    if (Settings.lockpwd.isEmpty()) return;
    DataConfig.Locked = true;
    // The self-closing box is armed just before the lock notice is shown.
    ArmSelfClosingBox(3000, true);
    ShowMessage(this, LockedMessage);
}

// ---------------------------------------------------------------------------------
// Plan tree

void TFrm_work::RefreshPlanTree() {
    int code = 0;
    std::vector<RuleTreeNode> groups;
    {
        // The short busy wait exists only inside this block and only when DM exists and no hold
        // has been seen, so it ends as soon as the read does.
        std::optional<ShortBusyWait> moment;
        if (DM && !heldSeen_) moment.emplace(DM->Conn, kWindowReadWaitMs);
        // A hold seen earlier counts as SQLITE_BUSY without touching the database.
        if (heldSeen_)
            code = SQLITE_BUSY;  // met a moment ago: not waited for again
        else
            groups = LoadPlanTreeNodes(QStringLiteral("plan"), &code);
    }
    // On a hold the tree and its ticks stay as they are, and ReadHeld takes over the later read.
    if (IsHeldByAnotherProgram(code)) {
        // The tree keeps the plans and ticks it shows; it is read again once it can be.
        treeHeld_ = true;
        ReadHeld();
        return;
    }
    treeHeld_ = false;
    std::vector<PlanTicks::Plan> plans;
    for (const RuleTreeNode& g : groups)
        for (const RuleTreeNode& p : g.children) plans.push_back({p.data.ItemId, g.data.GroupId});
    state_.ticks.SetPlans(std::move(plans));
    // The tree is marked unloaded and its signals are blocked, so clearing and building rows fire
    // neither the tick nor the selection handler.
    planTreeLoaded_ = false;
    CT_work->blockSignals(true);
    CT_work->clear();
    for (const RuleTreeNode& g : groups) {
        auto* gi = new QTreeWidgetItem(CT_work, {g.text});
        gi->setData(0, GroupRole, g.data.GroupId);
        gi->setData(0, ItemRole, g.data.ItemId);
        gi->setFlags(gi->flags() | Qt::ItemIsUserCheckable);
        for (const RuleTreeNode& p : g.children) {
            auto* pi = new QTreeWidgetItem(gi, {p.text});
            pi->setData(0, GroupRole, p.data.GroupId);
            pi->setData(0, ItemRole, p.data.ItemId);
            pi->setFlags(pi->flags() | Qt::ItemIsUserCheckable);
        }
    }
    CT_work->expandAll();
    CT_work->blockSignals(false);
    // Rows are created without a check state, and ShowTicks gives every one its state from the
    // ticks.
    ShowTicks();
    planTreeLoaded_ = true;
}

void TFrm_work::ShowTicks() {
    // The earlier blocked state is saved and put back, so a caller that had the signals blocked
    // keeps them blocked.
    const bool blocked = CT_work->blockSignals(true);
    for (QTreeWidgetItemIterator it(CT_work); *it; ++it) {
        Qt::CheckState state = Qt::Unchecked;
        if (IsPlanNode(*it)) {
            if (state_.ticks.IsTicked(PlanIdOf(*it))) state = Qt::Checked;
        } else {
            // Example: a group whose plans are three, one of them ticked, is Some and so is drawn
            // partially checked.
            const GroupTick g = state_.ticks.GroupState((*it)->data(0, GroupRole).toString());
            state = g == GroupTick::All ? Qt::Checked : g == GroupTick::Some ? Qt::PartiallyChecked : Qt::Unchecked;
        }
        // A row whose StateRole was never set always gets setCheckState, which gives a new row its
        // check box; otherwise only real changes are written.
        if ((*it)->data(0, StateRole).isNull() || (*it)->checkState(0) != state) (*it)->setCheckState(0, state);
        (*it)->setData(0, StateRole, int(state));
    }
    CT_work->blockSignals(blocked);
    // Signals were blocked while states changed, so the view is repainted explicitly.
    CT_work->viewport()->update();
}

QString TFrm_work::PlanNodeText(const QString& planId) const {
    for (QTreeWidgetItemIterator it(CT_work); *it; ++it)
        if (IsPlanNode(*it) && PlanIdOf(*it) == planId) return (*it)->text(0);
    // When no plan row has the id, the id itself is returned.
    return planId;
}

void TFrm_work::RestorePlanChecks(bool restore) {
    // With restore false, the saved ticks are ignored.
    if (!restore) return;
    const QStringList ids = CommaIds(Settings.recplansel);
    // restoringChecks_ makes ApplyTick name a refused plan in the log.
    restoringChecks_ = true;
    // Plans ticked already are checked again: their rules may have changed meanwhile.
    for (const PlanTicks::Plan& p : state_.ticks.Plans())
        if (ids.contains(p.id)) ApplyTick(p.id, true, true);
    // Before the plans could be read at all, the ticks wait for them.
    if (!state_.ticks.PlansRead())
        for (const QString& id : ids) ApplyTick(id, true);
    // A single ShowTicks after all ApplyTick calls draws the final state.
    restoringChecks_ = false;
    ShowTicks();
}

void TFrm_work::OnTreeItemChanged(QTreeWidgetItem* item, int column) {
    // Nothing is handled while the tree is built, for a null item, or for columns other than 0.
    if (!planTreeLoaded_ || !item || column != 0) return;
    const int state = int(item->checkState(0));
    if (item->data(0, StateRole).toInt() == state) return;  // not a change of the tick
    if (!IsPlanNode(item)) {
        // A group's tick ticks all of its plans, or unticks them when all were ticked.
        item->setExpanded(true);
        const QString group = item->data(0, GroupRole).toString();
        const bool tick = state_.ticks.GroupClickTicks(group);
        // Example: a group of two plans, both ticked: if GroupClickTicks says to untick, both are
        // unticked.
        for (const QString& id : state_.ticks.PlansOf(group)) ApplyTick(id, tick);
    } else {
        // Any state except Checked unticks the plan.
        ApplyTick(PlanIdOf(item), state == Qt::Checked);
    }
    // The rows are redrawn from the ticks, so a refused tick turns back to unchecked.
    ShowTicks();
}

void TFrm_work::ApplyTick(const QString& planId, bool ticked, bool recheck) {
    if (!ticked) {
        // Only a real untick clears the day's wait and stores the state; unticking an unticked
        // plan does nothing.
        if (state_.ticks.Untick(planId) != TickOutcome::Unticked) return;
        state_.dayDone.remove(planId);  // a change of the tick ends the wait for the next day
        StoreRunState();
        return;
    }
    QString error;
    // The plan's rules are checked through CheckPlanForTick, and with recheck a plan that is
    // already ticked is checked again.
    const TickOutcome outcome = state_.ticks.Tick(
        planId, [this](const QString& id, QString* e) { return CheckPlanForTick(id, e); }, &error, recheck);
    if (outcome == TickOutcome::Unchanged) return;
    // Both a refused tick and an accepted one end the wait for the next day.
    state_.dayDone.remove(planId);
    if (outcome == TickOutcome::Refused) {
        AppendLog(LogView::Info, "\r\n警告：" + error, LogColour::Red);
        // Ticked at the last close: no one sees the tick go, so the plan is named.
        if (restoringChecks_)
            AppendLog(LogView::Info,
                      "状态：方案[" + PlanNodeText(planId) + "]因规则无效已取消勾选，重新勾选之前不再运行",
                      LogColour::Blue);
        // The window switches to TabSheet1, so the red warning is seen.
        Pageinfo->setCurrentWidget(TabSheet1);
        StoreRunState();
        return;
    }
    if (outcome == TickOutcome::HeldTicked) SayHeld(HeldWork::TickCheck, planId);
    QTreeWidgetItem* current = CT_work->currentItem();
    // When the plan just ticked is the selected current row, it becomes CurPlanId and is drawn
    // red; OnTreeSelectionChanged clears CurPlanId for unticked plans.
    if (current && current->isSelected() && IsPlanNode(current) && PlanIdOf(current) == planId) {
        CurPlanId = planId;
        CT_work->viewport()->update();
    }
    StoreRunState();
}

void TFrm_work::OnTreeSelectionChanged() {
    // treeGuard_ lets callers change the selection without reopening the grid.
    if (!planTreeLoaded_ || treeGuard_) return;
    const QList<QTreeWidgetItem*> sel = CT_work->selectedItems();
    if (sel.isEmpty() || !IsPlanNode(sel.first())) return;
    CurPlanId = PlanIdOf(sel.first());
    // The grid shows the selected plan's articles even when the plan is unticked; it is not
    // reopened while a run is active.
    if (!Running) ReopenGrid(CurPlanId);
    // CurPlanId is kept only for a ticked plan, so red marks a plan that is both selected and
    // ticked.
    if (!IsPlanChecked(CurPlanId)) CurPlanId.clear();
    CT_work->viewport()->update();
}

void TFrm_work::SelectPlanNode(const QString& planId) {
    // The first row with the id becomes current, which fires the selection handler; an unknown id
    // changes nothing.
    for (QTreeWidgetItemIterator it(CT_work); *it; ++it)
        if (IsPlanNode(*it) && PlanIdOf(*it) == planId) {
            CT_work->setCurrentItem(*it);
            return;
        }
}

void TFrm_work::OnTreeDoubleClick(QTreeWidgetItem* item) {
    if (!IsPlanNode(item)) return;
    // The plan id is stored as a number in Settings.recplan before the editor hook runs; an id
    // that is not a number gives 0.
    Settings.recplan = PlanIdOf(item).toInt();
    OpenConfigWindow(hooks_.planEditor);
}

void TFrm_work::OnTreeContextMenu(const QPoint& pos) {
    QTreeWidgetItem* item = CT_work->itemAt(pos);
    // Right-clicking empty space leaves the current row as it was and hides the edit entry.
    if (item) CT_work->setCurrentItem(item);
    editplan->setVisible(IsPlanNode(item));
    PM_work->popup(CT_work->viewport()->mapToGlobal(pos));
}

void TFrm_work::SetAllChecks(bool ticked) {
    // Every known plan is ticked or unticked one by one, then the tree is drawn once.
    for (const PlanTicks::Plan& p : state_.ticks.Plans()) ApplyTick(p.id, ticked);
    ShowTicks();
}

void TFrm_work::ExpandAll(bool expand) {
    // Painting is off during the expand or collapse and turned back on after it.
    CT_work->setUpdatesEnabled(false);
    if (expand)
        CT_work->expandAll();
    else
        CT_work->collapseAll();
    CT_work->setUpdatesEnabled(true);
    // The view then scrolls back to the first group, if there is one.
    if (CT_work->topLevelItemCount() > 0) CT_work->scrollToItem(CT_work->topLevelItem(0), QAbstractItemView::PositionAtTop);
}

void TFrm_work::SetPlanChecked(const QString& planId, bool ticked) {
    // Spaces around the id are trimmed before it is matched.
    ApplyTick(planId.trimmed(), ticked);
    ShowTicks();
}

bool TFrm_work::IsPlanChecked(const QString& planId) const {
    // An empty id is never ticked.
    return !planId.isEmpty() && state_.ticks.IsTicked(planId);
}

QStringList TFrm_work::TickedPlanIds() const { return state_.ticks.Ticked(); }

// ---------------------------------------------------------------------------------
// Grid

void TFrm_work::SetGridCharset(int charset, QAction* item) {
    GridCharset = charset;
    // item may be null when the caller has no menu entry; otherwise that entry is ticked.
    if (item) item->setChecked(true);
    ApplyGridCharset(D_list, charset);
    if (hooks_.charsetChanged) hooks_.charsetChanged(charset);
}

void TFrm_work::OpenGridLink(int row) {
    // An empty or missing model, an empty link or one that is not a web address opens nothing.
    if (!gridModel || gridModel->rowCount() == 0) return;
    const QString link = gridModel->Field(row, QStringLiteral("link")).trimmed();
    if (link.isEmpty() || !IsWebAddress(link)) return;
    if (hooks_.openUrl)
        hooks_.openUrl(link);
    else
        QDesktopServices::openUrl(QUrl(link));
}

void TFrm_work::ReopenGrid(const QString& planId) {
    // Without the data module or its query, the grid is left as it is.
    if (!DM || !DM->Qwork) return;
    const QString sql = UnprocessedArticlesSql(planId);
    // A program that keeps readers out leaves the grid as it is until it lets go (a hold
    // met a moment ago is not waited for again).
    if (heldSeen_) {
        gridHeld_ = true;
        gridHeldSql_ = sql;
    } else if (!ReadGridRows(sql, kWindowReadWaitMs)) {
        return;
    }
    ReadHeld();
}

bool TFrm_work::ReadGridRows(const QString& sql, int waitMs) {
    bool held = false;
    // Painting of the grid is off while the query reopens, and the busy wait covers only the
    // Reopen call.
    D_list->setUpdatesEnabled(false);
    {
        const ShortBusyWait moment(DM->Conn, waitMs);
        DM->Qwork->Reopen(sql, nullptr, &held);
    }
    D_list->setUpdatesEnabled(true);
    gridHeld_ = held;
    // The SQL is kept only on a hold; a successful read leaves gridHeldSql_ unchanged, and true
    // means the rows were not read.
    if (held) gridHeldSql_ = sql;
    return held;
}

}  // namespace mk
