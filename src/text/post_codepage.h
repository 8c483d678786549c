#pragma once
// Code-page conversions of posting texts: a posting rule can send to a site that uses
// Big5, a Japanese code page or UTF-8 instead of the system code page (GBK). Byte text
// in, byte text out; characters the target cannot hold become "?".
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

std::string GbToBig5(std::string_view gbk);
std::string Big5ToGb(std::string_view big5);
std::string CodePageToUtf8(std::string_view bytes, int codePage);
std::string Big5ToUtf8(std::string_view big5);

// The posting rule's code-page mode (codepage field, values 0-9) applied to one text.
// translated: the text is already in the system code page (a translated value).
// Any other mode leaves the text unchanged.
std::string ConvertPostCodePage(bool translated, int mode, std::string_view text);
// A translated value (wide text) encoded for the target of the mode, as the translated
// form of ConvertPostCodePage does for text the system code page can hold.
std::string ConvertTranslatedForPost(int mode, QStringView text);

}  // namespace mk
