#include "common/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mk;

namespace {

class RunFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopRequest = false;
        Running = false;
    }
    void TearDown() override {
        StopRequest = false;
        Running = false;
        ClearBusyCursorHook = nullptr;
    }
};

}  // namespace

TEST_F(RunFlagsTest, WaitPumpingRunsEventsUntilTheDeadline) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    const int64_t elapsed = WaitPumping(60);
    EXPECT_GE(elapsed, 60);
    EXPECT_GT(ticks, 0);  // the wait kept the event loop going
}

TEST_F(RunFlagsTest, WaitPumpingEndsEarlyOnAStopRequestedDuringTheWait) {
    // The stop comes from a handler that runs inside the wait, as a Stop button would.
    QTimer::singleShot(30, [] { StopRequest = true; });
    QElapsedTimer t;
    t.start();
    WaitPumping(10000);
    EXPECT_TRUE(StopRequest);
    EXPECT_LT(t.elapsed(), 5000);
}

// An inner wait (a handler that waits while the outer wait pumps) ends by its own
// deadline; the outer one goes on to its own.
TEST_F(RunFlagsTest, NestedWaitsEachKeepTheirOwnDeadline) {
    int64_t inner = -1;
    QTimer::singleShot(5, [&] { inner = WaitPumping(40); });
    const int64_t outer = WaitPumping(120);
    EXPECT_GE(inner, 40);
    EXPECT_LT(inner, 120);
    EXPECT_GE(outer, 120);
}

// Once the application quits no event loop runs any more; a wait in progress ends
// instead of spinning until its deadline.
TEST_F(RunFlagsTest, WaitEndsWhenTheApplicationQuits) {
    int64_t elapsed = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(20, [] { QCoreApplication::quit(); });
        elapsed = WaitPumping(10000);
    });
    QCoreApplication::exec();
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 5000);
    EXPECT_FALSE(StopRequest);
}

TEST_F(RunFlagsTest, WaitAfterEndRunReturnsAtOnceUntilBeginRun) {
    BeginRun();
    EXPECT_TRUE(Running);
    EXPECT_FALSE(StopRequest);
    EndRun();
    EXPECT_FALSE(Running);
    EXPECT_TRUE(StopRequest);
    QElapsedTimer t;
    t.start();
    WaitPumping(10000);
    EXPECT_LT(t.elapsed(), 5000);

    BeginRun();  // the next step waits again
    EXPECT_GE(WaitPumping(20), 20);
}

TEST_F(RunFlagsTest, StopChecksClearTheBusyCursor) {
    int cleared = 0;
    ClearBusyCursorHook = [&] { ++cleared; };
    BeginRun();
    EXPECT_FALSE(CheckStop(false));
    EXPECT_TRUE(Running);
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(CheckStop(true));
    EXPECT_FALSE(Running);
    EXPECT_EQ(cleared, 1);
    EndRun();
    EXPECT_EQ(cleared, 2);
}

TEST(EscapeSqlQuotes, DoublesEverySingleQuote) {
    struct Case {
        QString in, out;
    } cases[] = {{"", ""}, {"plain", "plain"}, {"it's", "it''s"}, {"''", "''''"}, {"a'b'c", "a''b''c"}};
    for (const Case& c : cases) EXPECT_EQ(EscapeSqlQuotes(c.in), c.out) << c.in.toStdString();
}
