#pragma once
// How long both programs give the update server: the info file, the update list and
// their signatures are each read within a time limit of their own, and an update
// download that stays slower than a floor for a span ends as a stalled one does. A
// server that drips a byte now and then ends within these bounds, not never.
#include "net/http.h"

#include <QString>
#include <cstdint>

namespace mk {

struct UpdatePace {
    int textSecs = 60;                // one update text: every attempt of its read together
    int64_t floorBytesPerSec = 1024;  // an update download slower than this ...
    int floorSpanSecs = 60;           // ... for this long ends as a stall
};

// The bounds as the programs ship.
constexpr UpdatePace kShippedUpdatePace{};

// The bounds in force. They start as the shipped ones, tightened by the environment
// variable MK_TEST_UPDATE_SECONDS (a test aid of both programs, so that a test need not
// wait a minute); tests in the process set them directly.
extern UpdatePace UpdatePaceLimits;

// The shipped bounds with the time limit of a text and the span of the floor cut to the
// given seconds. A value that is not a whole number of seconds, or that would loosen a
// bound, changes nothing: the aid can only make the bounds stricter.
UpdatePace TightenedUpdatePace(const QString& seconds);

// The pace of reading one update text that starts now (its attempts share the deadline),
// and of one update download.
RequestPace UpdateTextPace();
RequestPace UpdateDownloadPace();

}  // namespace mk
