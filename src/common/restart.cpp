// Restart arming. The updater's version stamp is read by the update issue's reader;
// until then no updater counts as valid.
#include "common/restart.h"

#include "common/log_sink.h"
#include "common/settings.h"

namespace mk {

bool ArmRestart() {
    AppendLog(LogView::Info,
              QStringLiteral("\r\n警告：gorvi.exe文件无效，无法自动重启，请前往官网下载最新程序"),
              LogColour::Red);
    RestartPending = false;
    return false;
}

}  // namespace mk
