#pragma once
// The update run: every listed file is downloaded (three attempts, size and SHA-256
// checked), the main program is closed when a file needs that (umod 1, or a file that
// replaces the main program; SIGTERM as the close request, SIGKILL when it still runs
// 30 seconds after the first one), and the file is installed by its compress and type,
// each file and each archive whole or not at all; product/ver is written only when all
// are done. Closing the update window stops the run at once, also mid-unpack.
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace mk {

class Tfrm_update;

// The main program's process, held from the updater's start (pidfd), so a recycled
// process id is never waited on or signalled.
void WatchMainProgram(int64_t pid);
bool MainProgramAlive();

// Timing of the close loop (tests shorten them).
extern int UpdCloseWaitMs;   // 3000: wait after each close request
extern int UpdKillAfterMs;   // 30000: termination after the first close request

// A message box of the update window owner: okCancel asks (true for OK), otherwise it
// only informs. The default shows ShowUpdaterBox, or, without a display, writes the
// text to standard error and answers Cancel, so no run ever waits for a click nobody
// can give.
extern std::function<bool(QWidget* owner, const QString& text, bool okCancel)> UpdMessageBoxHook;

void RunUpdate(Tfrm_update& w);
void FinishUpdate(Tfrm_update& w);

}  // namespace mk
