#pragma once
// HTML to BBCode for forum-type target sites: the posting step converts an article's
// HTML when its posting rule asks for it. GBK byte text in and out.
#include <string>
#include <string_view>

namespace mk {

std::string HtmlToUbb(std::string_view html);

}  // namespace mk
