// The short wait of a write the user asked for, told apart from a real failure by the
// busy handler of the connection: only a lock SQLite met and gave up on makes it "held".
#include "storage/user_write.h"

#include "storage/dm.h"

#include <QElapsedTimer>
#include <sqlite3.h>

namespace mk {

const QString DatabaseHeldText =
    QStringLiteral("数据库mk.mdb正被其他程序占用，修改尚未保存，仍保留在窗口中。\r\n请待该程序释放数据库后再保存。");
const QString DatabaseHeldCommandText =
    QStringLiteral("数据库mk.mdb正被其他程序占用，本次操作尚未执行。\r\n请待该程序释放数据库后再试。");

namespace {

// The wait of one write: begun at the first lock met, spent once for the whole write.
struct HoldWatch {
    QElapsedTimer since;
    int budgetMs = kUserWriteWaitMs;
    bool gaveUp = false;
};

// The write in progress on the GUI thread (all database work runs there).
HoldWatch* g_watch = nullptr;

int OnBusy(void* arg, int /*tries*/) {
    auto* w = static_cast<HoldWatch*>(arg);
    if (w->gaveUp) return 0;
    if (!w->since.isValid()) w->since.start();
    const qint64 left = w->budgetMs - w->since.elapsed();
    if (left <= 0) {
        w->gaveUp = true;
        return 0;
    }
    sqlite3_sleep(int(qMin<qint64>(left, 10)));
    return 1;
}

}  // namespace

bool UserWriteRunning() { return g_watch != nullptr; }

UserWrite RunUserWrite(const std::function<bool()>& write) {
    if (g_watch) {
        const bool ok = write();
        return g_watch->gaveUp ? UserWrite::Held : ok ? UserWrite::Written : UserWrite::Failed;
    }
    sqlite3* handle = DM ? SqliteHandle(DM->Conn) : nullptr;
    if (!handle) return write() ? UserWrite::Written : UserWrite::Failed;
    const int before = BusyWaitMs(DM->Conn);
    HoldWatch watch;
    g_watch = &watch;
    sqlite3_busy_handler(handle, &OnBusy, &watch);
    const bool ok = write();
    // The connection may have been closed and opened again by the write: the wait goes
    // back on whatever connection is open now.
    g_watch = nullptr;
    if (sqlite3* now = DM ? SqliteHandle(DM->Conn) : nullptr) sqlite3_busy_timeout(now, before);
    if (watch.gaveUp) return UserWrite::Held;
    return ok ? UserWrite::Written : UserWrite::Failed;
}

}  // namespace mk
