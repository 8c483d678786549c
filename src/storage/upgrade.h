#pragma once
// Bringing the database to the current schema at start: the upgrade chain over the
// schema versions, its backup, and the kept copies of a completed upgrade.
#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace mk {

// Schema version of a current database (base.softver).
extern const QString CurrentSchemaVersion;  // "2.6.2"

// Messages of the upgrade that name no column.
extern const QString Upgrade24Failed;    // "2.4版数据升级失败，请重试!"
extern const QString Upgrade2419Failed;  // "2.4.19版数据升级失败，请重试!"

struct UpgradeOptions {
    // A message box with an OK button (the start-up check's); may be empty.
    std::function<void(const QString& message)> showMessage;
    // For tests: asked before every statement that changes the database (the commit
    // included), with the step ("softver", "2.4.5" ... "2.6", "2.6.2"), the statement's
    // number in it (from 1) and its text; true makes it fail as a database error would.
    std::function<bool(const QString& step, int n, const QString& sql)> failStatement;
    // Set when the chain stopped only because another program holds the database: nothing
    // is wrong with it, no message was shown, the step that met the hold was rolled back
    // (the steps before it stay committed, the backup stays) and the chain can simply run
    // again once that program lets go. May be null.
    bool* held = nullptr;
};

// Opens the shared connection, reads ProductVer from base.productver (20000 when the
// column is missing) and brings an older database to the current schema. Before the
// first change the database is copied to "mkmdb.bak" in its folder; each step commits
// its changes together with its version in base.softver, so a failure leaves the last
// completed version. After success the copy is kept under a dated name. Returns true
// when the database is current; a failed step has shown its message, unless it failed
// on another program's hold (options.held). How long a statement waits for such a hold is
// the shared connection's busy wait.
bool UpgradeDatabase(const UpgradeOptions& options = {});

// Writes the product version into base.productver; nothing without a shared connection.
void StoreProductVer(int ver);

// "mkmdb" + yyyymmdd + ".bak", or with "-2", "-3" ... before ".bak" when that is taken.
QString FreeDatedBackupName(const QString& folder, const QDate& day);
// Gives "mkmdb.bak" in folder its free dated name (today, from the program clock);
// true when there was none or it was renamed. No backup is ever replaced or deleted.
bool KeepBackupUnderDatedName(const QString& folder);

// base.softver of a database file, read without the shared connection; nothing when
// the file does not open as a database with a base table. The read waits
// SchemaVersionReadWaitMs at most for another program's lock; *held tells that such a
// lock, and nothing wrong with the file, kept it from being read.
constexpr int SchemaVersionReadWaitMs = 200;
std::optional<QString> ReadSchemaVersion(const QString& dbPath, bool* held = nullptr);

}  // namespace mk
