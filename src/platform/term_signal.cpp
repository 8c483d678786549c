// SIGTERM through a self-pipe and a socket notifier on the GUI thread.
#include "platform/term_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mk {

namespace {

// Shared by the signal handler, which writes g_pipe[1], and the notifier, which reads g_pipe[0];
// both ends are non-blocking.
int g_pipe[2] = {-1, -1};
std::function<void()>& termAction() {
    static std::function<void()> action;
    return action;
}

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

}  // namespace

bool OnTerminateRequest(std::function<void()> action) {
    termAction() = std::move(action);
    // A second call only replaces the action; the pipe and handler stay as first set up.
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        // Reads until the pipe is empty, so several signals before the event loop runs give one
        // call.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (termAction()) termAction()();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

}  // namespace mk
