#include "storage/startup_check.h"

#include "platform/inifile.h"
#include "platform/single_instance.h"
#include "storage/dm.h"
#include "common/settings.h"
#include "common/version.h"
#include "storage/upgrade.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

namespace mk {

const QString StartupCaptionStarting = QStringLiteral("Morvelkin 正在启动......");
const QString StartupCaptionSecondCopy = QStringLiteral("程序不能重复执行，Morvelkin启动失败");
const QString StartupMessageSecondCopy = QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行");
const QString StartupCaptionNoDatabase = QStringLiteral("数据库文件丢失，Morvelkin启动失败");
const QString StartupMessageNoDatabase = QStringLiteral("程序文件夹中缺少数据库文件mk.mdb");
const QString StartupCaptionConnection = QStringLiteral("Morvelkin数据库连接错误，启动失败");
const QString StartupMessageConnection = QStringLiteral("数据库连接错误，启动失败");
const QString StartupCaptionNotWritable = QStringLiteral("Morvelkin数据库无法写入，启动失败");
const QString StartupMessageDatabaseHeld = QStringLiteral("另一程序正占用数据库mk.mdb，等待其释放后继续……");
const QString StartupCaptionUpgrading = QStringLiteral("Morvelkin 正在升级数据，请耐心等候......");
const QString StartupCaptionUpgradeFailed = QStringLiteral("升级数据出错，Morvelkin启动失败");
const QString StartupMessageUpgradeFailed = QStringLiteral("升级数据失败，请恢复备份数据库文件重新运行");

QString StartupMessageNotWritable(const QString& dbPath, const QString& cause) {
    return QStringLiteral("数据库文件") + dbPath + QStringLiteral("无法写入：") + cause +
           QStringLiteral("。启动失败，请确认当前用户可以写入该文件及其所在文件夹，并且磁盘未满");
}

namespace {

void ToStderr(const QString& text) {
    std::fprintf(stderr, "Morvelkin: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Keeps every other program away from a database file while it lives (an exclusive
// transaction that writes nothing), so that the file can be replaced with nobody reading
// or writing it and no journal of another program's beside it. Taken with the short wait
// of a start-up try.
class KeptToItself {
public:
    explicit KeptToItself(const QString& path) {
        code_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (code_ != SQLITE_OK) return;
        sqlite3_busy_timeout(db_, StartupTryMs);
        code_ = sqlite3_exec(db_, "begin exclusive", nullptr, nullptr, nullptr);
    }
    ~KeptToItself() {
        if (code_ == SQLITE_OK) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    KeptToItself(const KeptToItself&) = delete;
    KeptToItself& operator=(const KeptToItself&) = delete;

    // Another program holds the file: it is not ours.
    bool HeldElsewhere() const { return IsHeldByAnotherProgram(code_); }

private:
    sqlite3* db_ = nullptr;
    int code_ = SQLITE_OK;
};

}  // namespace

bool RestoreLeftoverBackup(const QString& programFolder, bool* held) {
    if (held) *held = false;
    const QString backup = programFolder + "/mkmdb.bak";
    const QString db = programFolder + "/mk.mdb";
    if (!QFileInfo(backup).isFile()) return true;
    // Only a failed upgrade leaves the backup to go back to; beside a current database it
    // is an old copy that must never overwrite newer data. A version another program's
    // hold keeps from being read is no answer: nothing is done until it can be read.
    bool versionHeld = false;
    const auto version = ReadSchemaVersion(db, &versionHeld);
    if (versionHeld) {
        if (held) *held = true;
        return false;
    }
    if (version && CompareVersion(CurrentSchemaVersion, *version) <= 0) return KeepBackupUnderDatedName(programFolder);

    // A program that still reads or writes the old file would go on with it, its journal
    // beside the restored one: the restore waits until it lets go.
    const KeptToItself old(db);
    if (old.HeldElsewhere()) {
        if (held) *held = true;
        return false;
    }

    QFile in(backup);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // QTemporaryFile creates its file with mode 0600.
    QTemporaryFile out(programFolder + "/mk.mdb.restore-XXXXXX");
    if (!out.open()) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) return false;
    }
    if (in.error() != QFileDevice::NoError || !out.flush() || ::fsync(out.handle()) != 0) return false;

    // Journal files of the old mk.mdb must never be applied to the restored one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) QFile::remove(db + QLatin1String(suffix));
    out.close();
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(db).constData()) != 0)
        return false;
    out.setAutoRemove(false);
    return true;
}

namespace {

// Opens the shared connection with the short wait of a start-up try, runs `prove` on it
// and closes it again; the connection's own wait is back afterwards, for the session
// that follows the start. `prove` sets *held when another program's hold made it fail.
bool TryOnStartupConnection(const QString& dbPath, QString* why, bool* held,
                            const std::function<bool(QString* why, bool* held)>& prove) {
    if (held) *held = false;
    if (!DM) {
        if (why) *why = QStringLiteral("no data module");
        return false;
    }
    DM->SetDatabaseFile(dbPath);
    const int ownWait = DM->OpenBusyWait();
    DM->SetOpenBusyWait(StartupTryMs);
    int code = 0;
    bool heldHere = false;
    bool ok = DM->Open(why, &code);
    if (ok) ok = prove(why, &heldHere);
    else heldHere = IsHeldByAnotherProgram(code);
    DM->Close();
    DM->SetOpenBusyWait(ownWait);
    if (held) *held = !ok && heldHere;
    return ok;
}

}  // namespace

bool TestDatabaseConnection(const QString& dbPath, QString* error, bool* held) {
    return TryOnStartupConnection(dbPath, error, held, [](QString*, bool*) { return true; });
}

bool TestDatabaseWritable(const QString& dbPath, QString* cause, bool* held) {
    return TryOnStartupConnection(dbPath, cause, held, [](QString* why, bool* heldHere) {
        int code = 0;
        const bool ok = DM->TestWrite(why, &code);
        *heldHere = IsHeldByAnotherProgram(code);
        return ok;
    });
}

StartupResult StartupCheck(const QString& programFolder, SingleInstanceLock& lock, const StartupHooks& hooks) {
    auto fail = [&](StartupResult result, const QString& caption, const QString& message) {
        if (hooks.setCaption) hooks.setCaption(caption);
        ToStderr(message);
        if (hooks.showMessage) hooks.showMessage(message);
        WaitPumping(hooks.failureWaitMs);
        return result;
    };

    // A step that fails only because another program holds the database (a database
    // browser, a backup or a sync tool) is tried again until that program lets go, or
    // until the start is given up (false). Each hold is a wait of its own: said once it
    // has lasted, and over when a try is no longer held.
    QElapsedTimer heldFor;
    bool waitSaid = false;
    const auto cancelled = [&] { return hooks.cancelled && hooks.cancelled(); };
    const auto endWait = [&] {
        if (waitSaid && hooks.databaseHeld) hooks.databaseHeld(false);
        waitSaid = false;
        heldFor.invalidate();
    };
    const auto untilFree = [&](const std::function<bool(bool* held)>& test, bool* passed) {
        for (;;) {
            bool held = false;
            QElapsedTimer tried;
            tried.start();
            *passed = test(&held);
            if (*passed || !held) {
                endWait();
                return true;
            }
            // The hold was met as this try began: the try itself waited for it.
            if (!heldFor.isValid()) heldFor = tried;
            if (!waitSaid && heldFor.elapsed() >= hooks.heldSayAfterMs) {
                waitSaid = true;
                ToStderr(StartupMessageDatabaseHeld);
                if (hooks.databaseHeld) hooks.databaseHeld(true);
            }
            // Asked again after the pause: a 退出 during it gives the start up even when
            // the hold ends at that very moment.
            if (!cancelled()) WaitPumping(hooks.heldRetryMs, cancelled);
            if (cancelled()) {
                endWait();
                return false;
            }
        }
    };

    WaitPumping(hooks.firstWaitMs);

    switch (lock.Acquire(programFolder, hooks.lockDir)) {
        case SingleInstanceLock::Result::Acquired:
            break;
        case SingleInstanceLock::Result::HeldElsewhere:
            return fail(StartupResult::SecondCopy, StartupCaptionSecondCopy, StartupMessageSecondCopy);
        case SingleInstanceLock::Result::Error:
            // Without a usable lock folder the copy runs unguarded rather than not at all.
            ToStderr("single-instance lock unavailable: " + lock.ErrorText());
            break;
    }

    const QString dbPath = programFolder + "/mk.mdb";
    if (!QFileInfo(dbPath).isFile())
        return fail(StartupResult::NoDatabase, StartupCaptionNoDatabase, StartupMessageNoDatabase);

    // Whether a leftover backup goes back in place depends on the version of mk.mdb,
    // which another program's hold may keep from being read.
    bool restored = false;
    if (!untilFree([&](bool* held) { return RestoreLeftoverBackup(programFolder, held); }, &restored))
        return StartupResult::Cancelled;
    if (!restored) ToStderr("could not restore mkmdb.bak over mk.mdb");
    RemoveLeftoverIniTemps(programFolder + "/Morvelkin.ini");

    // A test of the database (its hook, or the test itself), tried until no hold stops it.
    const auto testUntilFree = [&](const auto& hook, const auto& test, QString* why, bool* passed) {
        return untilFree(
            [&](bool* held) {
                why->clear();
                return hook ? hook(dbPath, why, held) : test(dbPath, why, held);
            },
            passed);
    };

    QString error;
    bool connected = false;
    if (!testUntilFree(hooks.testConnection, TestDatabaseConnection, &error, &connected))
        return StartupResult::Cancelled;
    if (!connected) {
        if (!error.isEmpty()) ToStderr(error);
        return fail(StartupResult::ConnectionFailed, StartupCaptionConnection, StartupMessageConnection);
    }

    // SQLite opens a file it may not write read-only without a word, and the upgrade chain
    // may have nothing to write: writing is proved here, before anything is changed.
    QString cause;
    bool writable = false;
    if (!testUntilFree(hooks.testWritable, TestDatabaseWritable, &cause, &writable)) return StartupResult::Cancelled;
    if (!writable)
        return fail(StartupResult::NotWritable, StartupCaptionNotWritable, StartupMessageNotWritable(dbPath, cause));

    // Another program may take the database again before or during the upgrade: the chain
    // stops at the hold with its steps so far committed and is run again once it ends.
    if (hooks.setCaption) hooks.setCaption(StartupCaptionUpgrading);
    bool upgraded = false;
    const bool upgradeWaited = untilFree(
        [&](bool* held) {
            error.clear();
            return TryOnStartupConnection(dbPath, &error, held, [&](QString*, bool* upgradeHeld) {
                UpgradeOptions options;
                options.showMessage = hooks.showMessage;
                options.held = upgradeHeld;
                return hooks.upgrade ? hooks.upgrade(options) : UpgradeDatabase(options);
            });
        },
        &upgraded);
    if (!upgradeWaited) return StartupResult::Cancelled;
    if (!upgraded) {
        if (!error.isEmpty()) ToStderr(error);
        return fail(StartupResult::UpgradeFailed, StartupCaptionUpgradeFailed, StartupMessageUpgradeFailed);
    }

    return StartupResult::Passed;
}

}  // namespace mk
