#pragma once
// The title step and the duplicate check of the article road: the final title from the
// list or the title item, tidied and tested; then the target site is asked whether it
// already holds an article of that title.
#include "common/records.h"

#include <QString>
#include <string>

namespace mk {

// 0 title set, 1 failed, 2 a sensitive word was found.
int BuildTitle(TRDataFile& article);
// True when the road may go on (no check address, or the site answered "new"); false
// with errflag 1, 3 or 4, or without a code when a stop ended it.
bool CheckDuplicate(TRDataFile& article);

// The check request built from the posting rule's check address: the address with its
// query form-encoded and the same pieces as form lines (CR LF separated). The query is
// split into fields before the title goes in, so the title cannot add fields.
struct CheckRequest {
    std::string url;
    std::string formData;
    QString shownFields;  // name=value lines for the posting view
};
CheckRequest BuildCheckRequest(const TRDataPost& post, const QString& title, bool titleTranslated);

enum class CheckReply { Exists, New, Invalid };
// "?" removed from both ends; exists when it starts with "1" or holds "[yes]", new when
// it starts with "0" or holds "[no]" (letter case ignored), invalid otherwise.
CheckReply ClassifyCheckReply(const QString& reply);

}  // namespace mk
