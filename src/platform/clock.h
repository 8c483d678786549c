#pragma once
// The program's clock: current local date and time. Tests install a fixed clock so that
// nothing depends on the real date.
#include <QDateTime>
#include <functional>

namespace mk {

using ClockSource = std::function<QDateTime()>;

// Installs the clock; an empty function restores the real local time.
void SetClockSource(ClockSource source);
// Current local date and time from the installed clock.
QDateTime CurrentLocalTime();

}  // namespace mk
