// Download, close of the main program, installation and completion of an update.
#include "updater/update_run.h"

#include "common/settings.h"
#include "net/urlutil.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/text.h"
#include "updater/upd_helpers.h"
#include "updater/upd_http.h"
#include "updater/update_trust.h"
#include "updater/update_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace mk {

int UpdCloseWaitMs = 3000;
int UpdKillAfterMs = 30000;

namespace {

std::unique_ptr<ProcessWatch>& mainWatch() {
    static std::unique_ptr<ProcessWatch> w;
    return w;
}

bool defaultMessageBox(QWidget* owner, const QString& text, bool okCancel) {
    if (HeadlessDisplay()) {
        std::fprintf(stderr, "gorvi: %s\n", text.toUtf8().constData());
        return false;
    }
    return ShowUpdaterBox(owner, text, okCancel);
}

// Waits up to ms while processing events; ends early when UpdCancelled is set or the
// main program has ended.
void pumpWhileMainRuns(int ms) {
    WaitPumping(ms, [] { return UpdCancelled || !MainProgramAlive(); });
}

// Closes the main program before a file that needs it is installed. False when the
// run has to stop (cancelled, or the user declined).
bool closeMainProgram(Tfrm_update& w, bool& asked) {
    QElapsedTimer sinceLast, sinceFirst;
    while (true) {
        if (UpdCancelled) return false;
        if (!MainProgramAlive()) return true;
        if (UpdMode == 1 || asked) {
            if (sinceFirst.isValid() && sinceFirst.elapsed() >= UpdKillAfterMs) {
                mainWatch()->Signal(SIGKILL);
                pumpWhileMainRuns(UpdCloseWaitMs);
                continue;
            }
            if (!sinceLast.isValid() || sinceLast.elapsed() >= UpdCloseWaitMs) {
                mainWatch()->Signal(SIGTERM);
                sinceLast.start();
                if (!sinceFirst.isValid()) sinceFirst.start();
            }
            pumpWhileMainRuns(UpdCloseWaitMs);
            continue;
        }
        if (!UpdMessageBoxHook(&w, QStringLiteral("准备更新MK主程序，请点击确定关闭主程序"), true)) {
            w.ShowStepError(QStringLiteral("更新已经取消"));
            return false;
        }
        asked = true;
    }
}

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists()) return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
    return fa.canonicalFilePath() == fb.canonicalFilePath();
}

// Installs one entry. False after a step error (shown already) or a stop. Whatever
// stops it, the download is deleted and the folders this entry made and left empty
// are removed again (a folder that was there before always stays). What it stages is
// listed in the install journal, so that an updater killed meanwhile removes it at its
// next start.
bool installEntry(Tfrm_update& w, const TRdownfile& f, bool& asked) {
    const QString root = ProgramFolder();
    const InstallJournal journal(root);
    const QString target = SafeInstallPath(root, f.path, f.name);
    if (target.isEmpty()) {
        w.ShowFailure(QStringLiteral("解析更新信息失败"));
        return false;
    }
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + QString(f.path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString targetDir = QFileInfo(target).absolutePath();
    const QString downloadName = QFileInfo(target).fileName() + QStringLiteral("._up");
    const QString download = targetDir + QLatin1Char('/') + downloadName;
    QStringList made;
    const auto cleanUp = [&] {
        DeleteFilesByMask(download + QLatin1Char('*'));
        RemoveEmptyFolders(made);
    };
    if (!MakeFolders(folder, made) || !MakeFolders(targetDir, made)) {
        RemoveEmptyFolders(made);
        w.ShowStepError(QStringLiteral("创建本地文件夹失败"));
        return false;
    }

    if (!JournalStaged(download) || !JournalStaged(download + QStringLiteral("._tmp"))) {
        cleanUp();
        w.ShowStepError(QStringLiteral("更新文件") + f.name + QStringLiteral("失败"));
        return false;
    }
    bool fetched = false;
    for (int attempt = 0; attempt < 3 && !fetched && !UpdCancelled; ++attempt) {
        QString url = f.url;
        QString name = downloadName;
        const int rc = UpdGetFile(url, QString(), targetDir, name, false, false, true, QString(), f.size);
        fetched = rc == kUpdFileDone && name == downloadName && FileSizeOf(download) == f.size &&
                  FileMatchesSha256(download, f.sha256);
    }
    if (!fetched) {
        cleanUp();
        if (!UpdCancelled) w.ShowStepError(QStringLiteral("更新文件") + f.name + QStringLiteral("失败"));
        return false;
    }

    // The main program's file is replaced only with the main program closed, whatever
    // umod says.
    if (f.umod == 1 || f.type == QLatin1String("main")) {
        if (UpdPid > 0) {
            if (!closeMainProgram(w, asked)) {
                cleanUp();
                return false;
            }
        } else {
            UpdMessageBoxHook(&w, QStringLiteral("请确认已关闭MK主程序"), false);
        }
    }
    if (UpdCancelled) {
        cleanUp();
        return false;
    }

    bool installed = false;
    QString failure;
    if (f.compress == 1 || f.compress == 2) {
        // An archive refused for what it holds says why; one that could not be written
        // out asks to close the files in the way.
        QString refusal;
        installed = ExtractArchive(folder, download, f.compress == 1 ? QStringList{f.name} : QStringList(), &refusal);
        if (!refusal.isEmpty())
            failure = QStringLiteral("解压文件") + f.name + QStringLiteral("失败：") + refusal;
        else if (f.compress == 1)
            failure = QStringLiteral("解压文件") + f.name + QStringLiteral("失败，请确认MK文件夹中所有文件都已关闭");
        else
            failure = QStringLiteral("解压文件") + f.name + QStringLiteral("失败，请确认MK文件夹中所有文件和子文件夹都已关闭");
    } else {
        installed = CopyFileChecked(download, target);
        failure = QStringLiteral("更新文件") + f.name + QStringLiteral("失败，请确认MK文件夹中所有文件和子文件夹都已关闭");
    }
    if (!installed) {
        cleanUp();
        if (!UpdCancelled) w.ShowStepError(failure);
        return false;
    }

    if (f.type == QLatin1String("main")) {
        // A main program file listed at the main program's own place is in place already.
        if (!sameFile(target, UpdMainPath)) {
            if (!CopyFileChecked(target, UpdMainPath)) {
                w.ShowStepError(QStringLiteral("更新失败，请确认MK主程序已关闭"));
                QFile::remove(target);
                cleanUp();
                return false;
            }
            QFile::remove(target);
        }
    } else if (f.type == QLatin1String("run")) {
        struct stat st {};
        if (::stat(QFile::encodeName(target).constData(), &st) == 0 && (st.st_mode & S_IXUSR) == 0)
            ::chmod(QFile::encodeName(target).constData(), (st.st_mode & 07777) | S_IXUSR);
        RunProcessWait(target, {});
    }
    cleanUp();
    return true;
}

}  // namespace

std::function<bool(QWidget*, const QString&, bool)> UpdMessageBoxHook = defaultMessageBox;

void WatchMainProgram(int64_t pid) {
    mainWatch() = pid > 0 ? std::make_unique<ProcessWatch>(pid) : nullptr;
}

bool MainProgramAlive() { return mainWatch() && mainWatch()->Alive(); }

void RunUpdate(Tfrm_update& w) {
    // A window closed meanwhile has cancelled the update for good.
    if (w.Closed()) return;
    UpdCancelled = false;
    bool asked = false;
    try {
        if (w.UpdFiles.empty()) {
            FinishUpdate(w);
            return;
        }
        const int count = int(w.UpdFiles.size());
        for (int i = count - 1; i >= 0; --i) {
            w.SetCounter(QString::number(w.UpdFileTotal - i) + QLatin1Char('/') + QString::number(w.UpdFileTotal),
                         Qt::black);
            // A copy: closing the window while the entry installs empties the list.
            const TRdownfile entry = w.UpdFiles[size_t(i)];
            if (!installEntry(w, entry, asked)) return;
            if (UpdCancelled) return;
        }
        FinishUpdate(w);
    } catch (...) {
        w.ShowStepError(QStringLiteral("更新失败"));
    }
}

void FinishUpdate(Tfrm_update& w) {
    if (w.UpdHighestVer > 0)
        IniFile(ProgramIniPath()).WriteInteger(QStringLiteral("product"), QStringLiteral("ver"), int(w.UpdHighestVer));
    w.SetMessage(QStringLiteral("更新完成"), QColor(0, 0, 255));
    w.btn_cancel->setText(QStringLiteral("关闭"));
    w.btn_update->setText(QStringLiteral("启动主程序"));
    w.SetUpdateTag(2);
    w.btn_update->setVisible(true);
    w.btn_update->setEnabled(true);
}

}  // namespace mk
