#pragma once
// Posting one processed article to the target site as a form post, with or without
// replies. True when the site accepted the post.
#include "common/records.h"
#include "runner/run_steps.h"

namespace mk {

bool PostArticle(RunContext& ctx, TRDataFile& article);
bool PostWithReplies(RunContext& ctx, TRDataFile& article);

}  // namespace mk
