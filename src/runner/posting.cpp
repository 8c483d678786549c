// Placeholder until posting is built: nothing is sent and no post counts as accepted.
#include "runner/posting.h"

namespace mk {

bool PostArticle(RunContext&, TRDataFile&) { return false; }
bool PostWithReplies(RunContext&, TRDataFile&) { return false; }

}  // namespace mk
