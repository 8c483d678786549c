// The two flags of the timer loop that the run steps and the run control share. The
// steps themselves live in list_step.cpp and article_step.cpp.
#include "runner/run_steps.h"

namespace mk {

bool NeedList = true;
int IdleSecs = 0;

}  // namespace mk
