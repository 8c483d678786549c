#pragma once
// Fetching the pages of a collection rule: list pages, article pages at every level and
// data pages share the attempts, the passes that fetch again while a page still holds
// the settings' signature text, the request options of the rule and the decoding by the
// rule's charset (DecodePageBytes). The callers write their own messages around it.
#include "common/records.h"
#include "text/codec.h"  // DecodePageBytes: the pages are read by the rule's charset

#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace mk {

enum class FetchEnd {
    Fetched,    // a page arrived (its text may still be empty)
    AllFailed,  // every attempt of a pass failed
    Stopped,    // a stop was requested
};

// One page of the rule: up to 6 passes of up to TryCount attempts each, `accessdelay`
// seconds before every attempt, GET or the query as a form POST by `usegetpost`.
// beforeAttempt runs before each request (the caller logs the address). url may be
// changed by a relocation. allowLocal: the address was typed by the user.
FetchEnd FetchRulePage(const TRDataCj& rule, std::string& url, const std::string& referer,
                       bool allowLocal, QString& text,
                       const std::function<void()>& beforeAttempt = {});

// True when an address cut from a page may be fetched (http, https, ftp); otherwise a
// red entry names the address.
bool MayFollow(const std::string& url);

}  // namespace mk
