#include "common/version.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitVersion, FourPartsMissingOnesAreZero) {
    struct Case { const char* in; QStringList out; };
    const Case cases[] = {
        {"2.6.2", {"2", "6", "2", "0"}},
        {"2.6", {"2", "6", "0", "0"}},
        {"", {"", "0", "0", "0"}},
        {"1.2.3.4.5", {"1", "2", "3", "4"}},
        {"2.", {"2", "", "0", "0"}},
        {"a.b", {"a", "b", "0", "0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(mk::SplitVersion(c.in), c.out) << c.in;
}

TEST(CompareVersion, Table) {
    struct Case { const char* a; const char* b; int want; };
    const Case cases[] = {
        {"2.4.12", "2.4.5", 1},   // numeric, not text order
        {"2.4.5", "2.4.12", -1},
        {"2.6.2", "2.6.2", 0},
        {"2.6", "2.6.0", 0},
        {"2.6.0.0", "2.6", 0},
        {"2.6", "2.5.99", 1},
        {"10.0", "9.9", 1},
        {"2.4.5", "", 1},         // an empty version is older than any other
        {"", "2.4.5", -1},
        {"", "", 0},
        {"2.6.2.9", "2.6.2.10", -1},
        {"1.2.3.4.9", "1.2.3.4.1", 0},  // only four parts count
        // invalid parts: the whole texts compared by characters
        {"2.x", "2.10", 1},
        {"2.10", "2.x", -1},
        {"2..1", "2.0.1", -1},
        {"2.6b", "2.6b", 0},
        {"2.6", "2.6.", -1},      // "2.6." has an empty third part: the shorter text is smaller
        {"99999999999.1", "2.1", 1},  // too large to be a number: compared as text
        {"-1.0", "1.0", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mk::CompareVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
