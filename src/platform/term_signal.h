#pragma once
// The close request from another process: SIGTERM (the updater sends it before it
// replaces the main program) is turned into a call on the GUI thread, where the
// program closes its window as if the user had closed it. The signal handler only
// writes one byte into a pipe; the call happens from the event loop.
#include <functional>

namespace mk {

// Installs the handler (once per process; a second call replaces the action).
// Returns false when the pipe or the handler could not be set up.
bool OnTerminateRequest(std::function<void()> action);

}  // namespace mk
