#pragma once
// FTP upload of an article's saved files to the posting rule's server, run on the FTP
// worker thread while the calling step waits with message pumping.
#include "common/records.h"

namespace mk {

// True when the upload succeeded, when there was nothing to upload, or whenever the
// plan's forcepost is set.
bool RunFtpUpload(TRDataFile& article, const TRDataPlan& plan);

}  // namespace mk
