// The two flags of the timer loop that the run steps and the run control share, and the
// stop both steps take when the database refuses their writes. The steps themselves live
// in list_step.cpp and article_step.cpp.
#include "runner/run_steps.h"

#include "common/settings.h"

namespace mk {

bool NeedList = false;
int IdleSecs = 0;

void StopOnUnwritableDatabase(const QString& redLine) {
    AppendLog(redLine, LogColour::Red);
    AppendLog(QStringLiteral("提示：请检查数据库文件mk.mdb及程序文件夹能否写入、磁盘空间是否已满，然后重新启动程序"),
              LogColour::Green);
    AutoMode = false;
    RecordingFailed = true;
    EndRun();
}

}  // namespace mk
