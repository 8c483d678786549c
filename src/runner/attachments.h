#pragma once
// The attachment step of the article road: the pictures and files that the article's
// data items link to are downloaded into the plan's download folder, named, watermarked,
// and every link is rewritten to the address under which the file will be published on
// the target site. The article keeps the remote sub-folder and the list of saved files
// for the FTP upload and the posting step.
#include "common/records.h"
#include "net/ftp_upload.h"  // DatedSubFolder

namespace mk {

// True when every required download succeeded (or downloads are off); false when a
// download failed without forcepost, when the download folder cannot be made, or on a
// stop.
bool DownloadAttachments(TRDataFile& article, const TRDataPlan& plan);

// Deletes the article's downloaded files (by their exact names) and any partial
// "._tmp" files of its download folder.
void DeleteArticleFiles(const TRDataFile& article);

}  // namespace mk
