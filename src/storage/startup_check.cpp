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

}  // namespace

bool RestoreLeftoverBackup(const QString& programFolder) {
    const QString backup = programFolder + "/mkmdb.bak";
    const QString db = programFolder + "/mk.mdb";
    if (!QFileInfo(backup).isFile()) return true;
    // Only a failed upgrade leaves the backup to go back to; beside a current database it
    // is an old copy that must never overwrite newer data.
    const auto version = ReadSchemaVersion(db);
    if (version && CompareVersion(CurrentSchemaVersion, *version) <= 0) return KeepBackupUnderDatedName(programFolder);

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
// and closes it again; the connection's own wait is back afterwards.
bool TryOnStartupConnection(const QString& dbPath, QString* why, bool* held,
                            const std::function<bool(QString*, int*)>& prove) {
    if (held) *held = false;
    if (!DM) {
        if (why) *why = QStringLiteral("no data module");
        return false;
    }
    DM->SetDatabaseFile(dbPath);
    const int ownWait = DM->OpenBusyWait();
    DM->SetOpenBusyWait(StartupTryMs);
    int code = 0;
    const bool ok = DM->Open(why, &code) && prove(why, &code);
    DM->Close();
    DM->SetOpenBusyWait(ownWait);
    if (!ok && held) *held = IsHeldByAnotherProgram(code);
    return ok;
}

}  // namespace

bool TestDatabaseConnection(const QString& dbPath, QString* error, bool* held) {
    return TryOnStartupConnection(dbPath, error, held, [](QString*, int*) { return true; });
}

bool TestDatabaseWritable(const QString& dbPath, QString* cause, bool* held) {
    return TryOnStartupConnection(dbPath, cause, held,
                                  [](QString* why, int* code) { return DM->TestWrite(why, code); });
}

StartupResult StartupCheck(const QString& programFolder, SingleInstanceLock& lock, const StartupHooks& hooks) {
    auto fail = [&](StartupResult result, const QString& caption, const QString& message) {
        if (hooks.setCaption) hooks.setCaption(caption);
        ToStderr(message);
        if (hooks.showMessage) hooks.showMessage(message);
        WaitPumping(hooks.failureWaitMs);
        return result;
    };

    // A test that fails only because another program holds the database (a database
    // browser, a backup or a sync tool) is tried again until that program lets go, or
    // until the start is given up (false).
    QElapsedTimer heldFor;
    bool waitSaid = false;
    const auto cancelled = [&] { return hooks.cancelled && hooks.cancelled(); };
    const auto untilFree = [&](const std::function<bool(bool* held)>& test, bool* passed) {
        for (;;) {
            bool held = false;
            *passed = test(&held);
            if (*passed || !held) return true;
            if (!heldFor.isValid()) heldFor.start();
            if (!waitSaid && heldFor.elapsed() >= hooks.heldSayAfterMs) {
                waitSaid = true;
                ToStderr(StartupMessageDatabaseHeld);
                if (hooks.databaseHeld) hooks.databaseHeld(true);
            }
            if (cancelled()) return false;
            WaitPumping(hooks.heldRetryMs, cancelled);
            if (cancelled()) return false;
        }
    };
    const auto endWait = [&] {
        if (waitSaid && hooks.databaseHeld) hooks.databaseHeld(false);
        waitSaid = false;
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

    if (!RestoreLeftoverBackup(programFolder)) ToStderr("could not restore mkmdb.bak over mk.mdb");
    RemoveLeftoverIniTemps(programFolder + "/Morvelkin.ini");

    QString error;
    bool connected = false;
    const bool connectionWaited = untilFree(
        [&](bool* held) {
            error.clear();
            return hooks.testConnection ? hooks.testConnection(dbPath, &error, held)
                                        : TestDatabaseConnection(dbPath, &error, held);
        },
        &connected);
    if (!connectionWaited) {
        endWait();
        return StartupResult::Cancelled;
    }
    if (!connected) {
        endWait();
        if (!error.isEmpty()) ToStderr(error);
        return fail(StartupResult::ConnectionFailed, StartupCaptionConnection, StartupMessageConnection);
    }

    // SQLite opens a file it may not write read-only without a word, and the upgrade chain
    // may have nothing to write: writing is proved here, before anything is changed.
    QString cause;
    bool writable = false;
    const bool writeWaited = untilFree(
        [&](bool* held) {
            cause.clear();
            return hooks.testWritable ? hooks.testWritable(dbPath, &cause, held)
                                      : TestDatabaseWritable(dbPath, &cause, held);
        },
        &writable);
    endWait();
    if (!writeWaited) return StartupResult::Cancelled;
    if (!writable)
        return fail(StartupResult::NotWritable, StartupCaptionNotWritable, StartupMessageNotWritable(dbPath, cause));

    if (hooks.setCaption) hooks.setCaption(StartupCaptionUpgrading);
    UpgradeOptions upgradeOptions;
    upgradeOptions.showMessage = hooks.showMessage;
    const bool upgraded = hooks.upgrade ? hooks.upgrade() : UpgradeDatabase(upgradeOptions);
    if (!upgraded)
        return fail(StartupResult::UpgradeFailed, StartupCaptionUpgradeFailed, StartupMessageUpgradeFailed);

    return StartupResult::Passed;
}

}  // namespace mk
