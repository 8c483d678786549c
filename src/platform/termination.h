#pragma once
// SIGTERM as a close request: the signal handler only writes one byte into a pipe; the
// event loop reads it and calls the program's handler on the GUI thread, so the program
// can close exactly as if its window were closed.
#include <QObject>
#include <functional>

namespace mk {

// Installs the SIGTERM handler once; later calls replace the callback. The callback
// runs in the event loop of the calling thread while context lives.
bool WatchTerminationSignal(QObject* context, std::function<void()> onTerm);
// Removes the callback (the signal is then ignored until the next Watch call).
void StopWatchingTerminationSignal();

}  // namespace mk
