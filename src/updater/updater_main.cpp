// gorvi's program body: argument reading, the restart watcher and the modes.
#include "updater/updater_main.h"

#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "updater/cmdline.h"
#include "updater/upd_helpers.h"
#include "updater/upd_http.h"
#include "updater/update_run.h"
#include "updater/update_trust.h"
#include "updater/update_window.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace mk {

namespace {

// One updater per program folder: two would install the same files at the same time.
// The lock is held until the process ends. False (after saying so) when another
// updater of this folder runs. Once the lock is held, and before anything else is
// written, the files an interrupted install staged are removed (without the lock they
// could be another updater's), and so are the temporary files of settings-file writes
// that a kill cut short.
bool TakeUpdaterLock() {
    static SingleInstanceLock lock;
    const SingleInstanceLock::Result taken = lock.Acquire(ProgramFolder(), QString(), QStringLiteral("gorvi"));
    if (taken == SingleInstanceLock::Result::Acquired) {
        RemoveInterruptedInstall(ProgramFolder());
        RemoveLeftoverIniTemps(ProgramIniPath());
    }
    if (taken != SingleInstanceLock::Result::HeldElsewhere) return true;
    const QString text = QStringLiteral("另一个MK更新程序正在运行，请等它结束后再更新");
    std::fprintf(stderr, "gorvi: %s\n", text.toUtf8().constData());
    if (UpdMode != 1 && !HeadlessDisplay()) ShowUpdaterBox(nullptr, text, false);
    return false;
}

}  // namespace

bool RunRestartWatcher(int64_t pid, const QString& program, const QString& params) {
    const ProcessWatch watch(pid);
    QThread::msleep(100);
    watch.WaitExit(-1);
    return StartProgram(program, SplitQuotedItems(params));
}

int UpdaterMain(const QStringList& argv) {
    const UpdaterCommand cmd = ParseUpdaterCommand(argv);
    UpdMode = cmd.mode;
    UpdPid = cmd.pid;
    UpdMainPath = cmd.mainPath;
    UpdMainParams = cmd.mainParams;
    UpdEdition = cmd.edition;

    switch (UpdMode) {
    case 0:
        return RunRestartWatcher(UpdPid, UpdMainPath, UpdMainParams) ? 0 : 1;
    case 1: {
        if (!TakeUpdaterLock()) return 0;
        // The automatic run shows its progress where there is a display and ends with
        // the run (the main program has been started again by then).
        QApplication::setApplicationName(QStringLiteral("MKupdater"));
        WatchMainProgram(UpdPid);
        Tfrm_update w;
        if (!HeadlessDisplay()) w.show();
        CheckUpdates(w);
        return 0;
    }
    case 2:
    case 3: {
        if (!TakeUpdaterLock()) return 0;
        WatchMainProgram(UpdPid);
        Tfrm_update w;
        w.show();
        // Without a display nobody can click: the outcome of the check has gone to
        // standard error, and the updater ends instead of waiting for ever.
        if (HeadlessDisplay()) {
            CheckUpdates(w);
            return 0;
        }
        // The check runs in the event loop, so closing the window at any moment (the
        // check, a download, an installer waited for) ends the updater: the requests are
        // aborted, the routine unwinds, and the loop ends.
        w.OnClosed = [] { QCoreApplication::quit(); };
        QTimer::singleShot(0, &w, [&w] {
            if (!w.Closed()) CheckUpdates(w);
        });
        return QApplication::exec();
    }
    default:
        return 0;
    }
}

}  // namespace mk
