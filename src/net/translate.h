#pragma once
// The two online translation services a posting rule can choose (transmod 0: the query
// service, 1: the form service). Requests pump events while they wait. The service
// addresses are settings, so tests reach local stand-ins.
#include <QString>
#include <string_view>

namespace mk {

// Translates GBK text (Big5 for the Big5 source modes) for the language pair TransLang
// of the service transmod; the code-page mode is the posting rule's codepage. The
// result stays wide until it is encoded for posting; an unsupported pair returns the
// input unchanged, a failed request an empty text.
QString TranslateText(int transmod, int transLang, int codePageMode, std::string_view text,
                      int delaySecs);

}  // namespace mk
