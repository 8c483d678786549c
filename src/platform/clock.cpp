/*
 * A function-local static holds the installed clock; CurrentLocalTime calls it, or reads system
 * local time when empty.
 */
#include "platform/clock.h"

namespace mk {
namespace {

ClockSource& Clock() {
    static ClockSource clock;
    return clock;
}

}  // namespace

void SetClockSource(ClockSource source) { Clock() = std::move(source); }

QDateTime CurrentLocalTime() {
    const ClockSource& clock = Clock();
    return clock ? clock() : QDateTime::currentDateTime();
}

}  // namespace mk
