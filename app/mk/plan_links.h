#pragma once
// The plan editor reaches the main window's plan tree and the other rule editors through
// its links; the program body sets them, and the tests that run the main window set them
// the same way.

namespace mk {

class TFrm_work;

// Links the plan editor to this main window (its ticked plans, its plan tree) and to the
// three rule editors; the collection-rule editor opened from it stays in front of it.
void LinkPlanEditor(TFrm_work* mainWindow);

}  // namespace mk
