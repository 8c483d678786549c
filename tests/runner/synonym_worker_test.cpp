#include "runner/synonym_worker.h"

#include "common/settings.h"
#include "fixtures/log_recorder.h"
#include "net/http.h"
#include "text/codec.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace mk;

namespace {

class SynonymJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        BeginRun();
        WatchdogSecs = 0;
        ReadTimeout = 60;
    }
    void TearDown() override {
        EndRun();
        StopRequest = false;
        ShutdownSynonymWorker();
    }
    mktest::LogRecorder log;
};

}  // namespace

TEST_F(SynonymJobTest, RewritesOnTheWorkerAndComesBackWide) {
    const QString out = RunSynonymJob(WideToGbk(u"好文章"), WideToGbk(u"好=妙"), 0);
    EXPECT_EQ(out, QStringLiteral("妙文章"));
    EXPECT_FALSE(Waiting);
    EXPECT_TRUE(log.Texts().isEmpty());
}

TEST_F(SynonymJobTest, NothingToDoStartsNoJob) {
    EXPECT_EQ(RunSynonymJob(std::string("  "), std::string("a=b"), 1), QStringLiteral("  "));
    EXPECT_EQ(RunSynonymJob(std::string("abc"), std::string(), 0), QStringLiteral("abc"));
}

TEST_F(SynonymJobTest, StopRequestCutsTheJobShortAndLogsIt) {
    // A big job: many pieces and lines, so that the stop arrives while it runs.
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "alpha beta gamma delta ";
    std::string table;
    for (int i = 0; i < 400; ++i) table += "w" + std::to_string(i) + "=v\r\n";
    StopRequest = true;
    const QString out = RunSynonymJob(text, table + "alpha=A", 0);
    EXPECT_EQ(log.Texts(), QStringList{QStringLiteral("状态：运行中止")});
    // Whatever was done by then, the text is whole: every piece is still there.
    EXPECT_GE(out.size(), QString::fromLatin1(text.c_str()).size() - 4000 * 4);
    EXPECT_FALSE(Waiting);
}

TEST_F(SynonymJobTest, WatchdogTimeoutLogsAndTheLateResultNeverReachesTheNextJob) {
    // A job long enough to outlast the first wait; the watchdog passes the read timeout
    // during that wait (the one-second timer is stood in for by a zero timer).
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "alpha beta ";
    std::string table;
    for (int i = 0; i < 2000; ++i) table += "w" + std::to_string(i) + "=v\r\n";
    ReadTimeout = 0;
    QTimer::singleShot(0, [] { WatchdogSecs = 5; });
    const QString first = RunSynonymJob(text, table + "alpha=A", 0);
    EXPECT_EQ(log.Texts().value(0), QStringLiteral("状态：伪原创超时"));
    EXPECT_EQ(first, QString::fromLatin1(text.c_str()));  // given up at once: unchanged
    ReadTimeout = 60;
    const QString second = RunSynonymJob(std::string("x y"), std::string("x=z"), 0);
    EXPECT_EQ(second, QStringLiteral("z y"));
}

TEST(SynWorkerThread, JobsRunOneAfterAnotherAndResultsCarryTheirIds) {
    SynWorker worker;
    const uint64_t a = worker.StartJob({"aaa", "a=b", 0});
    const uint64_t b = worker.StartJob({"ccc", "c=d", 0});  // waits for a to finish first
    ASSERT_TRUE(worker.WaitDone(b, 5000));
    std::string result;
    EXPECT_FALSE(worker.TakeResult(a, &result));  // a's result was replaced: dropped
    EXPECT_TRUE(worker.TakeResult(b, &result));
    EXPECT_EQ(result, "ddd");
}
