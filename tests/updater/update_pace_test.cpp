// The time bounds of update reads and downloads: the values the programs ship with, and
// the test aid that may only tighten them.
#include "updater/update_pace.h"

#include <gtest/gtest.h>

namespace {

// A text is judged over a minute; a download over two, so that a server that pauses for
// a minute and then sends a burst passes; a connection is set up within a minute.
TEST(UpdatePace, ShipsWithAFloorOf1KiBPerSecondOverAMinuteForATextAndTwoForADownload) {
    EXPECT_EQ(mk::kShippedUpdatePace.textSecs, 60);
    EXPECT_EQ(mk::kShippedUpdatePace.floorBytesPerSec, 1024);
    EXPECT_EQ(mk::kShippedUpdatePace.floorSpanSecs, 120);
    EXPECT_EQ(mk::kShippedUpdatePace.connectSecs, 60);
}

TEST(UpdatePace, TheTestAidOnlyTightensTheBounds) {
    struct Case {
        const char* value;
        int text, download, connect;  // the spans that follow
    } cases[] = {
        {"", 60, 120, 60},    {"2", 2, 2, 2},         {" 5 ", 5, 5, 5},     {"60", 60, 60, 60},
        {"90", 60, 90, 60},   {"600", 60, 120, 60},   {"0", 60, 120, 60},   {"-3", 60, 120, 60},
        {"abc", 60, 120, 60}, {"2.5", 60, 120, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const mk::UpdatePace pace = mk::TightenedUpdatePace(QString::fromLatin1(c.value));
        EXPECT_EQ(pace.textSecs, c.text);
        EXPECT_EQ(pace.floorSpanSecs, c.download);
        EXPECT_EQ(pace.connectSecs, c.connect);
        EXPECT_EQ(pace.floorBytesPerSec, mk::kShippedUpdatePace.floorBytesPerSec);
    }
}

}  // namespace
