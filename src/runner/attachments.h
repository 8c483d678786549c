#pragma once
// Attachment downloads of one article (files linked from its data items, saved into the
// article's download folder) and their removal when the article does not go out.
#include "common/records.h"

namespace mk {

// Downloads the article's attachments; true when every download succeeded or there was
// nothing to download.
bool DownloadAttachments(TRDataFile& article, const TRDataPlan& plan);
// Deletes the files this article downloaded.
void DeleteArticleFiles(TRDataFile& article, const TRDataPlan& plan);

}  // namespace mk
