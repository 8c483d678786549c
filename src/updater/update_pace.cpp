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
    pace.connectSecs = std::min(pace.connectSecs, secs);
    return pace;
}

UpdatePace UpdatePaceLimits = TightenedUpdatePace(qEnvironmentVariable("MK_TEST_UPDATE_SECONDS"));

namespace {

RequestPace paceOver(int spanSecs) {
    RequestPace pace;
    pace.floorBytesPerSec = UpdatePaceLimits.floorBytesPerSec;
    pace.floorSpanSecs = spanSecs;
    pace.connectSecs = UpdatePaceLimits.connectSecs;
    return pace.Shared();
}

}  // namespace

RequestPace UpdateTextPace() { return paceOver(UpdatePaceLimits.textSecs); }

RequestPace UpdateDownloadPace() { return paceOver(UpdatePaceLimits.floorSpanSecs); }

}  // namespace mk
