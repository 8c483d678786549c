#pragma once
// The restart check at the start of a list run or an article step in automatic mode:
// after too many failed page fetches or too many hours of running, a restart through
// the updater is armed, the main window asked to close and the step stopped.
#include "runner/run_steps.h"

#include <cstdint>

namespace mk {

// Milliseconds of the steady clock that StartTick is taken from.
int64_t RunTickMs();
// True when a restart limit is reached (automatic mode is the caller's test).
bool RestartDue(int64_t nowTickMs);
// In automatic mode with a limit reached: arms the restart; when it arms, requests a stop
// and closes the main window through the context. The database stays open until the
// window has closed.
void CheckRestart(RunContext& ctx);

}  // namespace mk
