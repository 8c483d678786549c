// SIGTERM arrives as a call on the GUI thread instead of ending the process.
#include "platform/term_signal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(TerminateRequest, BecomesACallFromTheEventLoop) {
    int calls = 0;
    Qt::HANDLE thread = nullptr;
    ASSERT_TRUE(mk::OnTerminateRequest([&] {
        ++calls;
        thread = QThread::currentThreadId();
    }));
    ::raise(SIGTERM);  // the process survives it
    EXPECT_EQ(calls, 0);  // nothing runs inside the signal handler
    QDeadlineTimer deadline(5000);
    while (calls == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, QThread::currentThreadId());
    mk::OnTerminateRequest(nullptr);
}

}  // namespace
