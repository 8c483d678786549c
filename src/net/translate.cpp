// Placeholder until the translation services are built: the text passes unchanged.
#include "net/translate.h"

#include "text/codec.h"

namespace mk {

QString TranslateText(int, int, int, std::string_view text, int) { return GbkToWide(text); }

}  // namespace mk
