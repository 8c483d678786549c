// Code-page conversions of posting texts. Every conversion goes through wide text and the
// codec module; simplified/traditional Chinese is the per-character mapping of the codec.
// Mode 5 (labelled JIS) reads ISO-2022-JP (EUC-JP when the text holds no ESC byte),
// mode 6 Shift-JIS and mode 7 (labelled EUC) EUC-JP.
#include "text/post_codepage.h"

#include "text/codec.h"

namespace mk {

std::string GbToBig5(std::string_view gbk) {
    return EncodeCodePage(ToTraditionalChinese(GbkToWide(gbk)), kCpBig5);
}

std::string Big5ToGb(std::string_view big5) {
    return WideToGbk(ToSimplifiedChinese(DecodeCodePage(big5, kCpBig5)));
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
    return WideToUtf8(DecodeCodePage(bytes, codePage));
}

std::string Big5ToUtf8(std::string_view big5) { return CodePageToUtf8(big5, kCpBig5); }

std::string ConvertPostCodePage(bool translated, int mode, std::string_view text) {
    switch (mode) {
    case 1:
        return CodePageToUtf8(text, kSystemCodePage);
    case 2:
        return GbToBig5(text);
    case 3:
        return translated ? std::string(text) : Big5ToGb(text);
    case 4:
        return translated ? CodePageToUtf8(text, kSystemCodePage) : Big5ToUtf8(text);
    case 5:
        return CodePageToUtf8(text, translated ? kSystemCodePage : kCpIso2022Jp);
    case 6:
        return CodePageToUtf8(text, translated ? kSystemCodePage : kCpShiftJis);
    case 7:
        return CodePageToUtf8(text, translated ? kSystemCodePage : kCpEucJp);
    case 8:
        return translated ? CodePageToUtf8(text, kSystemCodePage) : Big5ToUtf8(GbToBig5(text));
    case 9:
        return CodePageToUtf8(translated ? std::string(text) : Big5ToGb(text), kSystemCodePage);
    default:
        return std::string(text);
    }
}

std::string ConvertTranslatedForPost(int mode, QStringView text) {
    switch (mode) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return WideToUtf8(text);
    case 2:
        return EncodeCodePage(ToTraditionalChinese(text), kCpBig5);
    default:  // 0, 3 and unknown modes: the system code page
        return WideToGbk(text);
    }
}

}  // namespace mk
