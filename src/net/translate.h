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

// The query service (Settings.TransQueryUrl) for a pair word such as "zh2en"; an unknown
// word translates nothing (empty result). utf8 is the text in UTF-8.
QString TranslateByQuery(const QString& pairWord, std::string_view utf8, int delaySecs);
// The form service (Settings.TransFormUrl) for a type code such as "ZH_CN2EN"; the reply
// is cut with the result pattern Settings.transruleyd.
QString TranslateByForm(const QString& typeCode, std::string_view utf8, int delaySecs);

}  // namespace mk
