// The plan editor's links to the main window and the rule editors: the editor's layer
// cannot reach the main window, so the program hands them over here.
#include "plan_links.h"

#include "config/cj_editor.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "runner/main_window.h"

namespace mk {

void LinkPlanEditor(TFrm_work* mainWindow) {
    PlanLinks().tickedPlans = [mainWindow] { return mainWindow->TickedPlanIds(); };
    PlanLinks().plansChanged = [mainWindow] {
        mainWindow->RefreshPlanTree();
        mainWindow->RestorePlanChecks(true);
    };
    PlanLinks().dailyRunsChanged = [mainWindow] { mainWindow->RetickPlansWithRunsAgain(); };
    PlanLinks().postEditor = [](QWidget* parent) { ShowPostEditor(parent); };
    PlanLinks().mgEditor = [](QWidget* parent) { ShowKeyEditor(parent); };
    PlanLinks().cjEditor = [mainWindow](QWidget* parent) { ShowCjEditor(parent ? parent : mainWindow); };
}

}  // namespace mk
