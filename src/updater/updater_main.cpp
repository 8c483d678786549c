// gorvi's program body: argument reading, the restart watcher and the modes.
#include "updater/updater_main.h"

#include "net/http.h"
#include "platform/process.h"
#include "updater/cmdline.h"
#include "updater/upd_http.h"
#include "updater/update_run.h"
#include "updater/update_window.h"

#include <QApplication>
#include <QThread>

namespace mk {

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

    // Test aid: an extra certificate authority for a local update server. It only adds
    // trust for that authority and never relaxes verification.
    const QString extraCa = qEnvironmentVariable("MK_TEST_EXTRA_CA");
    if (!extraCa.isEmpty()) SetExtraCaFile(extraCa.toStdString());

    switch (UpdMode) {
    case 0:
        return RunRestartWatcher(UpdPid, UpdMainPath, UpdMainParams) ? 0 : 1;
    case 1: {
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
        WatchMainProgram(UpdPid);
        Tfrm_update w;
        w.show();
        CheckUpdates(w);
        // Without a display nobody can click: the outcome of the check has gone to
        // standard error, and the updater ends instead of waiting for ever.
        if (HeadlessDisplay()) return 0;
        return QApplication::exec();
    }
    default:
        return 0;
    }
}

}  // namespace mk
