#pragma once
// The process-wide run flags and records as a fresh MK has them, for the tests that make
// the main window in this process one test after another.
#include "common/settings.h"

namespace mktest {

inline void ResetRunFlags() {
    mk::StopRequest = false;
    mk::Running = false;
    mk::AutoMode = false;
    mk::CurPlanId.clear();
    mk::MenuBusy = false;
    mk::Settings = mk::TRDATABASE{};
    mk::DataConfig = mk::TRdataconfig{};
}

}  // namespace mktest
