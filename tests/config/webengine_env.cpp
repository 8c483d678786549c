// The embedded browser's helper processes cannot use their sandbox in the test
// containers (they run as root); the variable must be set before the first browser
// starts, so it is set while the test program loads.
#include <QByteArray>
#include <QtGlobal>

namespace {
const bool kSandboxOff = [] {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();
}  // namespace
