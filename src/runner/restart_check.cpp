// Restart check of the run steps.
#include "runner/restart_check.h"

#include "common/restart.h"
#include "common/settings.h"

#include <chrono>

namespace mk {

// Milliseconds since the steady clock's own epoch; they can be compared only with other values of
// this clock, such as StartTick.
int64_t RunTickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool RestartDue(int64_t nowTickMs) {
    if (RestartAfterFails > 0 && FailedFetches >= RestartAfterFails) return true;
    // Either limit counts only when it is above zero. With RestartAfterHours 2 and a nonzero
    // StartTick, a restart is due once more than 7,200,000 ms have passed.
    return RestartAfterHours > 0 && StartTick > 0 &&
           nowTickMs - StartTick > int64_t(RestartAfterHours) * 3600000;
}

void CheckRestart(RunContext& ctx) {
    if (!AutoMode || !RestartDue(RunTickMs())) return;
    // When arming fails, nothing is stopped and the step goes on.
    if (!ArmRestart()) return;
    StopRequest = true;
    if (ctx.closeMainWindow) ctx.closeMainWindow();
}

}  // namespace mk
