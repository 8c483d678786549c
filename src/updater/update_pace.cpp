// The time bounds of update reads and downloads, shipped values and the test aid that
// can only tighten them.
#include "updater/update_pace.h"

#include <algorithm>

namespace mk {

UpdatePace TightenedUpdatePace(const QString& seconds) {
    UpdatePace pace = kShippedUpdatePace;
    bool ok = false;
    const int secs = seconds.trimmed().toInt(&ok);
    if (!ok || secs <= 0) return pace;
    pace.textSecs = std::min(pace.textSecs, secs);
    pace.floorSpanSecs = std::min(pace.floorSpanSecs, secs);
    return pace;
}

UpdatePace UpdatePaceLimits = TightenedUpdatePace(qEnvironmentVariable("MK_TEST_UPDATE_SECONDS"));

RequestPace UpdateTextPace() {
    RequestPace pace;
    pace.deadlineMs = SteadyMs() + int64_t(UpdatePaceLimits.textSecs) * 1000;
    return pace;
}

RequestPace UpdateDownloadPace() {
    RequestPace pace;
    pace.floorBytesPerSec = UpdatePaceLimits.floorBytesPerSec;
    pace.floorSpanSecs = UpdatePaceLimits.floorSpanSecs;
    return pace;
}

}  // namespace mk
