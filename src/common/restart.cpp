// Restart arming: a restart through the updater is armed only when the updater file in
// the program folder carries a version stamp (a damaged or missing updater would leave
// the program ended for good).
#include "common/restart.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "platform/process.h"
#include "platform/version_stamp.h"

namespace mk {

QString UpdaterFilePath() { return ProgramFolder() + QLatin1Char('/') + UpdaterFileName(); }

bool ArmRestart() {
    if (!ReadVersionStamp(UpdaterFilePath()).isEmpty()) {
        if (AutoMode) RestartParam = QStringLiteral("/auto");
        RestartPending = true;
        return true;
    }
    AppendLog(LogView::Info,
              QStringLiteral("\r\n警告：gorvi.exe文件无效，无法自动重启，请前往官网下载最新程序"),
              LogColour::Red);
    RestartPending = false;
    return false;
}

}  // namespace mk
