// The two flags of the timer loop that the run steps and the run control share, and the
// stop both steps take when the database refuses their writes. The steps themselves live
// in list_step.cpp and article_step.cpp.
#include "runner/run_steps.h"

#include "common/settings.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "storage/settings_load.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>

namespace mk {

namespace {

// Reads of the run road may wait for a hold now (a step or a button's work).
bool roadMayWait = false;
// Another program's hold has been said on the run road; the work going on is said once
// the outermost wait passes (a read that passes inside a write's wait says nothing: a
// write lock lets reads through).
bool roadHoldSaid = false;
// Waits of RunWhenDatabaseFree under way (nested in the window's events).
int roadWaits = 0;

void SayFreeNow() {
    if (!roadHoldSaid) return;
    roadHoldSaid = false;
    AppendLog(QStringLiteral("状态：数据库已由其他程序释放，继续执行"), LogColour::Blue);
}

// What SQLite answers for a lock held past the wait; only its meaning counts here.
constexpr int kHeldCode = 5;

}  // namespace

bool NeedList = false;
int IdleSecs = 0;

void StopOnUnwritableDatabase(const QString& redLine) {
    AppendLog(redLine, LogColour::Red);
    AppendLog(QStringLiteral("提示：请检查数据库文件mk.mdb及程序文件夹能否写入、磁盘空间是否已满，然后重新启动程序"),
              LogColour::Green);
    AutoMode = false;
    RecordingFailed = true;
    EndRun();
}

int RunWhenDatabaseFree(const std::function<int()>& attempt) {
    if (!DM) return attempt();
    // Each try waits inside SQLite for at most this long, so the window gets its events
    // several times a second; the hold is said within a second of meeting it (or once it
    // lasts the connection's own wait, when that is shorter).
    constexpr int kTryMs = 250;
    const int ownWait = BusyWaitMs(DM->Conn);
    const int sayAfter = std::min(ownWait, HeldSayAfterMs);
    QElapsedTimer held;
    held.start();
    ++roadWaits;
    const auto unwind = qScopeGuard([] { --roadWaits; });
    for (;;) {
        int code = 0;
        {
            const ShortBusyWait moment(DM->Conn, std::clamp(ownWait, 1, kTryMs));
            code = attempt();
        }
        // The hold and its end are said once, whichever wait of the road met it first.
        if (!IsHeldByAnotherProgram(code)) {
            if (code == 0 && roadWaits == 1) SayFreeNow();
            return code;
        }
        if (held.elapsed() >= sayAfter) SayRoadHeld();
        // Waiting for the database is no hung request.
        WatchdogSecs = 0;
        if (StopRequest) return code;
        WaitPumping(20);
        if (StopRequest) return code;
    }
}

bool WaitUntilDatabaseReadable() {
    if (!DM) return true;
    const int code = RunWhenDatabaseFree([] {
        AdHocQuery q;
        q.SetSql(QStringLiteral("select count(*) as n from plan"));
        if (q.Open()) return 0;
        return q.LastErrorCode() ? q.LastErrorCode() : -1;
    });
    // Any other failure is left to the step's own reads, which say what it is.
    if (!IsHeldByAnotherProgram(code)) return true;
    CheckStop(StopRequest);
    return false;
}


RoadReadsMayWait::RoadReadsMayWait() : before_(roadMayWait) { roadMayWait = true; }
RoadReadsMayWait::~RoadReadsMayWait() { roadMayWait = before_; }

void ReadOnRoad(const std::function<bool()>& read) {
    if (!DM) {
        if (read()) throw DatabaseHeldRead{};
        return;
    }
    if (roadMayWait) {
        const int code = RunWhenDatabaseFree([&] { return read() ? kHeldCode : 0; });
        if (IsHeldByAnotherProgram(code)) throw DatabaseHeldRead{};
    } else {
        // The window's thread waits a moment only; the caller comes again.
        constexpr int kOnceMs = 200;
        bool held = false;
        {
            const ShortBusyWait moment(DM->Conn, kOnceMs);
            held = read();
        }
        if (held) {
            SayRoadHeld();
            throw DatabaseHeldRead{};
        }
        SayRoadFree();
    }
}

void SayRoadHeld() {
    if (roadHoldSaid) return;
    roadHoldSaid = true;
    AppendLog(QStringLiteral("状态：另一程序正占用数据库mk.mdb，等待其释放后继续"), LogColour::Blue);
}

void SayRoadFree() {
    if (roadWaits == 0) SayFreeNow();
}

void RoadLoadSettings() {
    ReadOnRoad([] { return LoadSettings() == SettingsRead::Held; });
}

TRDataPlan RoadPlan(const QString& planId) {
    TRDataPlan plan;
    ReadOnRoad([&] { return !LoadPlan(planId, plan) && plan.Held; });
    return plan;
}

}  // namespace mk
