// Entry points of the attachment downloads. Until they exist nothing is downloaded and
// nothing needs deleting.
#include "runner/attachments.h"

namespace mk {

bool DownloadAttachments(TRDataFile& article, const TRDataPlan& plan) {
    (void)article;
    (void)plan;
    return true;
}

void DeleteArticleFiles(TRDataFile& article, const TRDataPlan& plan) {
    (void)article;
    (void)plan;
}

}  // namespace mk
