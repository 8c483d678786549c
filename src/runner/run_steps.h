#pragma once
// The two run steps that the run control starts: the list run of the current plan and
// the article pipeline. Each takes a run context; the process-wide flags of the run
// (common/settings.h) and the two flags of the timer loop below are shared with the
// run control.
#include "common/log_sink.h"

#include <QString>
#include <functional>

namespace mk {

// The next automatic step is a list collection (set by the article step, cleared by
// the run control when it starts a list run or automatic work).
extern bool NeedList;
// Seconds of the timer loop since the last step started.
extern int IdleSecs;

struct RunContext {
    // Reopens the article grid's query after the list step or an article (may be empty).
    std::function<void()> refreshGrid;
};

// The list run of the current plan (CurPlanId).
void RunListStep(RunContext& ctx);
// One article: the row with this id, or the next unprocessed one of the current plan
// when the id is empty. True when the runner may go on.
bool ProcessArticle(RunContext& ctx, const QString& articleId);

}  // namespace mk
