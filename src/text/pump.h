#pragma once
// Event pump for long text passes (pattern walks, BBCode conversion): lets pending window
// events run now and then while a pass works on the GUI thread, so the window keeps
// painting. On any other thread, or without an application object, it does nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace mk {

// Runs pending events at most every 50 ms, on the GUI thread only. The first call of a
// thread only starts its clock.
inline void PumpEvents() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    thread_local QElapsedTimer since;
    if (!since.isValid()) {
        since.start();
        return;
    }
    if (since.elapsed() < 50) return;
    QCoreApplication::processEvents();
    since.restart();
}

}  // namespace mk
