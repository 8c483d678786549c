// Placeholder until the BBCode conversion is built: the text passes unchanged.
#include "text/bbcode.h"

namespace mk {

std::string HtmlToUbb(std::string_view html) { return std::string(html); }

}  // namespace mk
