#pragma once
// How long both programs give the update server. An update text (the info file, the
// update list, a signature: every attempt of one together) and an update download
// (every try of it on its own) are each judged as a whole, relocations and connection
// set-up included: every span of the text's or the download's length must bring the
// floor's bytes, and each connection must be set up within its bound. A server that
// drips a byte now and then, relocates slowly over and over, or never finishes a TLS
// handshake ends within these bounds; one that pauses and then sends a burst passes.
#include "net/http.h"

#include <QString>
#include <cstdint>

namespace mk {

struct UpdatePace {
    int textSecs = 60;                // an update text: every span this long brings the floor's bytes
    int64_t floorBytesPerSec = 1024;  // the floor of texts and downloads
    int floorSpanSecs = 120;          // an update download: every span this long brings the floor's bytes
    int connectSecs = 60;             // a connection, TLS handshake included, is set up within this
};

// The bounds as the programs ship.
constexpr UpdatePace kShippedUpdatePace{};

// The bounds in force. They start as the shipped ones, tightened by the environment
// variable MK_TEST_UPDATE_SECONDS (a test aid of both programs, so that a test need not
// wait a minute); tests in the process set them directly.
extern UpdatePace UpdatePaceLimits;

// The shipped bounds with every span (a text's, a download's, a connection's set-up) cut
// to the given seconds. A value that is not a whole number of seconds, or that would
// loosen a bound, changes nothing: the aid can only make the bounds stricter.
UpdatePace TightenedUpdatePace(const QString& seconds);

// The pace of reading one update text and of one update download, each starting now
// with a floor of its own that every copy of the pace shares (the attempts of a text,
// the probe and the transfer of a download).
RequestPace UpdateTextPace();
RequestPace UpdateDownloadPace();

}  // namespace mk
