// Main window: another program's hold of mk.mdb. The window's own reads (plan tree, grid,
// the check of a ticked plan) and writes (the plan selection, the grid's 处理 mark, the
// selections at close) wait for it only a moment: what is shown and what the user did
// stay, the work log says once what waits, and a timer does it all again once the hold
// ends.
#include "runner/main_window.h"

#include "common/settings.h"
#include "platform/inifile.h"
#include "runner/article_grid.h"
#include "runner/run_control.h"
#include "storage/dm.h"

#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <optional>

namespace mk {

namespace {

// How long a look at the database waits for another program before the window goes on.
constexpr int kHeldLookMs = 100;
// The check of a ticked plan waits this long for its rows.
constexpr int kTickCheckWaitMs = 250;
// The selections written at close wait this long; then they go to the settings file.
constexpr int kCloseWriteWaitMs = 300;
constexpr int kHeldRetryMs = 500;

const QString HeldPrefix = QStringLiteral("状态：另一程序正占用数据库mk.mdb，");

// The key of the settings file that keeps the selections a close could not store:
// "reccj,recmg,recpost,recplan;recplansel".
const QString HeldCloseSection = QStringLiteral("base");
const QString HeldCloseKey = QStringLiteral("heldclose");

QString CloseRecordText() {
    return QStringLiteral("%1,%2,%3,%4;%5")
        .arg(Settings.reccj)
        .arg(Settings.recmg)
        .arg(Settings.recpost)
        .arg(Settings.recplan)
        .arg(Settings.recplansel);
}

bool ReadCloseRecord(const QString& text) {
    const qsizetype semi = text.indexOf(u';');
    if (semi < 0) return false;
    const QStringList ids = text.left(semi).split(u',');
    if (ids.size() != 4) return false;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = ids[i].toInt(&ok);
        if (!ok) return false;
    }
    Settings.reccj = values[0];
    Settings.recmg = values[1];
    Settings.recpost = values[2];
    Settings.recplan = values[3];
    Settings.recplansel = text.mid(semi + 1);
    return true;
}

}  // namespace

void TFrm_work::HeldRetryLater() {
    if (!heldRetry_) {
        heldRetry_ = new QTimer(this);
        heldRetry_->setInterval(kHeldRetryMs);
        connect(heldRetry_, &QTimer::timeout, this, &TFrm_work::RetryHeldWork);
    }
    if (!closed_ && !closing_ && !heldRetry_->isActive()) heldRetry_->start();
}

void TFrm_work::SayHeld(HeldWork what, const QString& planId) {
    HeldRetryLater();
    QString key, line;
    switch (what) {
    case HeldWork::Read:
        key = QStringLiteral("read");
        line = QStringLiteral("方案列表和文章列表仍按原样显示，待其释放后重新读取");
        break;
    case HeldWork::TickCheck:
        key = "tick:" + planId;
        line = "方案[" + PlanNodeText(planId) + "]已勾选，其规则待数据库释放后再检查";
        break;
    case HeldWork::Selection:
        key = QStringLiteral("selection");
        line = QStringLiteral("方案的勾选暂未保存，待其释放后自动保存");
        break;
    case HeldWork::GridWrite:
        key = QStringLiteral("grid");
        line = QStringLiteral("文章的“处理”标记暂未保存，待其释放后自动保存");
        break;
    case HeldWork::CloseRecord:
        key = QStringLiteral("close");
        line = QStringLiteral("方案和规则的选择已存入设置文件，下次启动时写入数据库");
        break;
    }
    if (heldSaid_.contains(key)) return;
    heldSaid_.insert(key);
    AppendLog(LogView::Info, HeldPrefix + line, LogColour::Blue);
    if (!closing_ && Pageinfo) Pageinfo->setCurrentWidget(TabSheet1);
}

void TFrm_work::ReadHeld() {
    heldSeen_ = true;
    // A step says the hold in its own words.
    if (Running || stepDepth_ > 0)
        HeldRetryLater();
    else
        SayHeld(HeldWork::Read);
}

PlanCheck TFrm_work::CheckPlanForTick(const QString& planId, QString* error) {
    if (!DM) return ValidatePlanRules(planId, error) ? PlanCheck::Passed : PlanCheck::Failed;
    // A hold met a moment ago is not waited for again (the ticks of a whole group).
    if (heldSeen_ || treeHeld_) return PlanCheck::Held;
    bool held = false;
    {
        const ShortBusyWait moment(DM->Conn, kTickCheckWaitMs);
        if (ValidatePlanRules(planId, error, &held)) return PlanCheck::Passed;
    }
    // A plan or rule "not found" while another program keeps readers out is no answer.
    if (held || DatabaseHeldNow(DM->Conn, false, 0)) {
        heldSeen_ = true;
        return PlanCheck::Held;
    }
    return PlanCheck::Failed;
}

bool TFrm_work::SelectionPending() const {
    return state_.Record(TickedPlanIds(), CurPlanId, Settings.ActivePlans, DataConfig.PostCount).selection !=
           state_.Stored().selection;
}

void TFrm_work::SelectionNotStored() {
    if (storeHeld_ || closed_ || !DM || !SelectionPending()) return;
    // The write has just waited its moment: the look need not wait again.
    if (DatabaseHeldNow(DM->Conn, true, 0)) SayHeld(HeldWork::Selection);
}

void TFrm_work::RetryHeldWork() {
    if (closed_) {
        heldRetry_->stop();
        return;
    }
    // An editor on screen has the database to itself; the window looks again afterwards.
    if (MenuBusy) return;
    heldSeen_ = false;
    // Looks that do not wait, so a long hold does not slow the window.
    if (DM && DatabaseHeldNow(DM->Conn, false, 0)) {
        heldSeen_ = true;
        return;
    }
    if (treeHeld_) {
        RefreshPlanTree();
        if (treeHeld_) return;
    }
    if (!state_.ticks.Unchecked().isEmpty()) {
        restoringChecks_ = true;
        for (const QString& id : state_.ticks.Unchecked()) ApplyTick(id, true, true);
        restoringChecks_ = false;
        ShowTicks();
        if (heldSeen_) return;
    }
    if (gridHeld_ && !Running && stepDepth_ == 0 && DM && DM->Qwork &&
        ReadGridRows(gridHeldSql_.isEmpty() ? DM->Qwork->Sql() : gridHeldSql_, kHeldLookMs)) {
        heldSeen_ = true;
        return;
    }
    // A read passes another program's write lock: what waits to be written, and the word
    // that the database is free again, wait for its end too.
    const bool writes = (gridModel && gridModel->HasPendingWrites()) || closeRecordHeld_ || SelectionPending();
    if ((writes || !heldSaid_.isEmpty()) && DM && DatabaseHeldNow(DM->Conn, true, 0)) return;
    if (gridModel && gridModel->HasPendingWrites() && !gridModel->WritePending()) return;
    if (closeRecordHeld_ && !StoreCloseRecord(false)) return;
    if (SelectionPending()) {
        StoreRunState();
        if (SelectionPending()) return;
    }
    if (gridHeld_) return;  // a step runs: the grid is read after it
    heldRetry_->stop();
    if (!heldSaid_.isEmpty()) {
        heldSaid_.clear();
        AppendLog(LogView::Info, QStringLiteral("状态：数据库mk.mdb已由其他程序释放，暂缓的读取和保存均已完成"),
                  LogColour::Blue);
    }
}

bool TFrm_work::StoreCloseRecord(bool atClose) {
    bool written = false;
    int code = 0;
    if (DM && DM->IsOpen()) {
        const ShortBusyWait moment(DM->Conn, atClose ? kCloseWriteWaitMs : kHeldLookMs);
        AdHocQuery q;
        q.SetSql(QStringLiteral(
            "update base set reccj=:reccj,recmg=:recmg,recpost=:recpost,recplan=:recplan,recplansel=:recplansel"));
        q.Bind(QStringLiteral("reccj"), Settings.reccj);
        q.Bind(QStringLiteral("recmg"), Settings.recmg);
        q.Bind(QStringLiteral("recpost"), Settings.recpost);
        q.Bind(QStringLiteral("recplan"), Settings.recplan);
        q.Bind(QStringLiteral("recplansel"), Settings.recplansel);
        written = q.Exec();
        code = q.LastErrorCode();
    }
    IniFile ini(iniPath_);
    const bool kept = !ini.ReadString(HeldCloseSection, HeldCloseKey).isEmpty();
    if (written) {
        closeRecordHeld_ = false;
        if (kept) ini.WriteString(HeldCloseSection, HeldCloseKey, QString());
        return true;
    }
    if (!IsHeldByAnotherProgram(code)) {
        // Any other refusal is left as it always was: the next close writes them again.
        closeRecordHeld_ = false;
        return true;
    }
    // What a restart needs goes to the settings file, which no other program holds.
    if (atClose && !iniPath_.isEmpty()) {
        ini.WriteString(HeldCloseSection, HeldCloseKey, CloseRecordText());
        SayHeld(HeldWork::CloseRecord);
    }
    closeRecordHeld_ = !atClose;
    return false;
}

void TFrm_work::TakeHeldCloseRecord() {
    if (iniPath_.isEmpty()) return;
    const QString text = IniFile(iniPath_).ReadString(HeldCloseSection, HeldCloseKey);
    if (text.isEmpty() || !ReadCloseRecord(text)) return;
    AppendLog(LogView::Info, QStringLiteral("状态：上次关闭时数据库mk.mdb被其他程序占用，方案和规则的选择已从设置文件取回"),
              LogColour::Blue);
    if (!StoreCloseRecord(false)) SayHeld(HeldWork::Selection);
}

}  // namespace mk
