// Entry point of the FTP upload of an article. Until the worker exists there is nothing
// to upload.
#include "net/ftp_upload.h"

namespace mk {

bool RunFtpUpload(TRDataFile& article, const TRDataPlan& plan) {
    (void)article;
    (void)plan;
    return true;
}

}  // namespace mk
