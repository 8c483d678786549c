#pragma once
// The edition's update list: fetched over HTTPS with its detached signature, the
// releases newer than the installed version kept, their notes shown and their files
// collected for the update run.
//
// List format: "<?xml ...?>" + a document element holding one element per release
// (attribute ver) with the children title, date, log and downfiles; downfiles holds
// file elements (text: the HTTPS address; attributes name, path, size, sha256, type,
// compress, umod).
#include <QString>

namespace mk {

class Tfrm_update;

// Result codes of FetchUpdateList.
enum UpdListCode {
    kListNothingNew = 0,
    kListNewer = 1,
    kListXmlError = 251,
    kListNoData = 252,
    kListInvalid = 253,
    kListFetchFailed = 254,
    kListBadVersion = 255,
};

// Fetches and checks the list into w.infoxml, keeping only the newer releases; raises
// w.UpdHighestVer. Returns an UpdListCode: kListFetchFailed when the list, or its
// signature, did not come (for the signature: no answer in time or none at all);
// kListInvalid when a signature that came does not match.
int FetchUpdateList(Tfrm_update& w, const QString& edition, const QString& installedVersion);

// Shows the kept releases' notes and fills w.UpdFiles. False (after ShowFailure
// "解析更新信息失败") when an entry lacks its name, size or digest, or names an
// address that is not HTTPS or a place outside the program folder.
bool ListReleases(Tfrm_update& w);

}  // namespace mk
