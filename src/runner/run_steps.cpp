// Placeholders of the run steps until the list step and the article pipeline exist:
// nothing is collected, and every article step asks for a new list.
#include "runner/run_steps.h"

namespace mk {

bool NeedList = true;
int IdleSecs = 0;

void RunListStep(RunContext& ctx) { (void)ctx; }

bool ProcessArticle(RunContext& ctx, const QString& articleId) {
    (void)ctx;
    (void)articleId;
    NeedList = true;
    return true;
}

}  // namespace mk
