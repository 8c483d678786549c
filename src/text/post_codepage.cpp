// Placeholder until the posting code pages are built: texts pass unchanged.
#include "text/post_codepage.h"

#include "text/codec.h"

namespace mk {

std::string GbToBig5(std::string_view gbk) { return std::string(gbk); }
std::string Big5ToGb(std::string_view big5) { return std::string(big5); }
std::string CodePageToUtf8(std::string_view bytes, int codePage) {
    return WideToUtf8(DecodeCodePage(bytes, codePage));
}
std::string Big5ToUtf8(std::string_view big5) { return CodePageToUtf8(big5, kCpBig5); }
std::string ConvertPostCodePage(bool, int, std::string_view text) { return std::string(text); }
std::string ConvertTranslatedForPost(int, QStringView text) { return WideToGbk(text); }

}  // namespace mk
