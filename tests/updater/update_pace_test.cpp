// The time bounds of update reads and downloads: the values the programs ship with, and
// the test aid that may only tighten them.
#include "updater/update_pace.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdatePace, ShipsWithAMinuteForATextAndAFloorOf1KiBPerSecondOverAMinute) {
    EXPECT_EQ(mk::kShippedUpdatePace.textSecs, 60);
    EXPECT_EQ(mk::kShippedUpdatePace.floorBytesPerSec, 1024);
    EXPECT_EQ(mk::kShippedUpdatePace.floorSpanSecs, 60);
}

TEST(UpdatePace, TheTestAidOnlyTightensTheBounds) {
    struct Case {
        const char* value;
        int secs;  // text limit and floor span that follow
    } cases[] = {
        {"", 60}, {"2", 2}, {" 5 ", 5}, {"60", 60}, {"600", 60}, {"0", 60}, {"-3", 60}, {"abc", 60}, {"2.5", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const mk::UpdatePace pace = mk::TightenedUpdatePace(QString::fromLatin1(c.value));
        EXPECT_EQ(pace.textSecs, c.secs);
        EXPECT_EQ(pace.floorSpanSecs, c.secs);
        EXPECT_EQ(pace.floorBytesPerSec, mk::kShippedUpdatePace.floorBytesPerSec);
    }
}

}  // namespace
