#pragma once
// Event pump for long text passes (pattern walks, BBCode conversion): lets pending window
// events run now and then while a pass works on the GUI thread, so the window keeps
// painting. On any other thread, or without an application object, it does nothing.
// Passes call it after every match, so the common call only reads the coarse clock.
#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <ctime>

namespace mk {

// Milliseconds of a monotonic clock that advances in ticks of a few milliseconds. Reading
// it costs a few nanoseconds (the precise clock costs ten times that on a virtual
// machine), so the text passes read it before every search.
inline int64_t CoarseClockMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs pending events at most every 50 ms, on the GUI thread only. The first call of a
// thread only starts its clock.
inline void PumpEvents() {
    constexpr int64_t kSliceMs = 50;
    thread_local int64_t since = -1;
    const int64_t now = CoarseClockMs();
    if (since < 0) {
        since = now;
        return;
    }
    if (now - since < kSliceMs) return;
    since = now;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    QCoreApplication::processEvents();
    since = CoarseClockMs();
}

}  // namespace mk
