// SIGTERM hand-over through a self-pipe into the event loop.
#include "platform/termination.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mk {

namespace {

int g_pipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
// The QPointer becomes null when the context is destroyed, and Drain then calls nothing.
QPointer<QObject> g_context;
std::function<void()> g_onTerm;

void OnSignal(int) {
    // errno is restored because the interrupted code may be reading it.
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

void Drain() {
    char buf[64];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    if (g_context && g_onTerm) g_onTerm();
}

}  // namespace

bool WatchTerminationSignal(QObject* context, std::function<void()> onTerm) {
    g_context = context;
    g_onTerm = std::move(onTerm);
    if (g_notifier) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // The notifier has no parent and lives for the rest of the process; later calls reuse it and
    // only replace the callback.
    g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { Drain(); });
    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

void StopWatchingTerminationSignal() {
    // The SIGTERM handler stays installed; later bytes are still drained, but nothing is called.
    g_context = nullptr;
    g_onTerm = nullptr;
}

}  // namespace mk
