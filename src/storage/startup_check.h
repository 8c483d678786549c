#pragma once
// The start-up check of MK: may this copy run at all, and is its database usable?
// Runs without a window; the launcher and the message box are reached through hooks.
#include "storage/dm.h"

#include <QString>
#include <functional>

namespace mk {

class SingleInstanceLock;
struct UpgradeOptions;

// Launcher captions and message-box texts of the check.
extern const QString StartupCaptionStarting;       // "Morvelkin 正在启动......"
extern const QString StartupCaptionSecondCopy;     // "程序不能重复执行，Morvelkin启动失败"
extern const QString StartupMessageSecondCopy;     // "程序不能重复执行，请复制程序文件夹到他处另行执行"
extern const QString StartupCaptionNoDatabase;     // "数据库文件丢失，Morvelkin启动失败"
extern const QString StartupMessageNoDatabase;     // "程序文件夹中缺少数据库文件mk.mdb"
extern const QString StartupCaptionConnection;     // "Morvelkin数据库连接错误，启动失败"
extern const QString StartupMessageConnection;     // "数据库连接错误，启动失败"
extern const QString StartupCaptionNotWritable;   // "Morvelkin数据库无法写入，启动失败"
// "数据库文件<file>无法写入：<cause>。..." for the message box and standard error.
QString StartupMessageNotWritable(const QString& dbPath, const QString& cause);
// "另一程序正占用数据库mk.mdb，等待其释放后继续……": said once while the start waits.
extern const QString StartupMessageDatabaseHeld;
extern const QString StartupCaptionUpgrading;      // "Morvelkin 正在升级数据，请耐心等候......"
extern const QString StartupCaptionUpgradeFailed;  // "升级数据出错，Morvelkin启动失败"
extern const QString StartupMessageUpgradeFailed;  // "升级数据失败，请恢复备份数据库文件重新运行"

enum class StartupResult {
    Passed,
    SecondCopy,        // another copy runs from the same folder
    NoDatabase,        // mk.mdb is missing
    ConnectionFailed,  // mk.mdb does not open as a database
    NotWritable,       // mk.mdb opens but cannot be written (file, folder or disk)
    UpgradeFailed,     // the upgrade chain failed
    Cancelled,         // the start was given up while another program held mk.mdb
};

struct StartupHooks {
    // The launcher's status line.
    std::function<void(const QString& caption)> setCaption;
    // A message box with an OK button; returns when it is closed.
    std::function<void(const QString& message)> showMessage;
    // Opens the shared connection on dbPath, proves it with a query and closes it;
    // *held: it failed only because another program holds the file. Empty:
    // TestDatabaseConnection.
    std::function<bool(const QString& dbPath, QString* error, bool* held)> testConnection;
    // Proves that dbPath can be written, changing nothing; *cause tells why not, *held as
    // above. Empty: TestDatabaseWritable.
    std::function<bool(const QString& dbPath, QString* cause, bool* held)> testWritable;
    // While another program holds the database the failed test is tried again every
    // heldRetryMs, the events pumped in between. Once the hold has lasted heldSayAfterMs
    // from the start of the first try that met it, the line StartupMessageDatabaseHeld
    // goes to stderr and this is called with true; with false when that wait ends,
    // whichever way.
    std::function<void(bool waiting)> databaseHeld;
    // Asked while waiting; true gives the start up (StartupResult::Cancelled, no message).
    std::function<bool()> cancelled;
    int heldRetryMs = 50;
    int heldSayAfterMs = HeldSayAfterMs;
    // Brings the database to the current schema on the shared connection, opened with
    // the short wait of a start-up try; options.held as for UpgradeDatabase, whose wait
    // for another program's hold is tried again as the tests are. Empty: UpgradeDatabase.
    std::function<bool(const UpgradeOptions& options)> upgrade;
    // Folder of the single-instance lock file (empty: the default).
    QString lockDir;
    int firstWaitMs = 500;
    int failureWaitMs = 1000;
};

// The steps in their order; a failed step shows its caption and message, waits and
// returns without running any later step. Every failure message also goes to stderr.
// The restore of a leftover backup, the tests and the upgrade wait out another
// program's hold (see heldRetryMs).
// On success lock holds the single-instance lock for the rest of the process.
StartupResult StartupCheck(const QString& programFolder, SingleInstanceLock& lock, const StartupHooks& hooks);

// A "mkmdb.bak" left by a failed upgrade replaces "mk.mdb" when mk.mdb does not open or
// its schema version is older than current: stale journal files of the old file are
// removed, then the backup is copied to a temporary file beside mk.mdb (mode 0600)
// which is renamed over it. The backup itself stays. Beside a current mk.mdb the
// backup only gets its dated name. Returns false when there was a backup but it could
// not be put in place (mk.mdb is then unchanged); also, with *held set, when another
// program holds mk.mdb so that its version cannot be read or, for a restore, the file is
// not free of other readers and writers (nothing is done then).
bool RestoreLeftoverBackup(const QString& programFolder, bool* held = nullptr);

// Opens the shared connection on dbPath, runs a real query (so a file that is not a
// database fails here) and closes the connection again. A statement waits at most
// StartupTryMs for another program's lock; *held tells that such a lock, and nothing
// wrong with the file, made it fail.
constexpr int StartupTryMs = 200;
bool TestDatabaseConnection(const QString& dbPath, QString* error, bool* held = nullptr);

// Opens the shared connection on dbPath, proves it can write with a write transaction
// that is rolled back (TDM::TestWrite) and closes it again; *held as above.
bool TestDatabaseWritable(const QString& dbPath, QString* cause, bool* held = nullptr);

}  // namespace mk
