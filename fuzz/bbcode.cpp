// HTML to BBCode on page text: a page without "&" (so without character references that
// the last pass turns into "<" and ">") never leaves a tag in the result, neither one of
// the page nor one made by the strip joining pieces; every code held aside comes back.
#include "fuzz_support.h"
#include "text/bbcode.h"
#include "text/codec.h"

#include <string>

namespace {

// A "<" followed by a letter (or, when `markup`, also "/", "!" or "?"), with a ">" anywhere
// after it: a tag, a closing tag, a comment or a declaration to a browser.
bool HoldsTag(QStringView text, bool markup) {
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'>' && open) return true;
        if (c != u'<' || i + 1 >= text.size()) continue;
        const char16_t n = text[i + 1].unicode();
        if ((n >= u'a' && n <= u'z') || (n >= u'A' && n <= u'Z') || (markup && (n == u'/' || n == u'!' || n == u'?')))
            open = true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const QString html = in.WideRest();
    const QString ubb = HtmlToUbbW(html);
    if (!html.contains(u'&')) FUZZ_CHECK(!HoldsTag(ubb, true));
    // The first mark character a code can be held under; the page does not hold it, so
    // the result holds it only when a code was lost.
    if (!html.contains(QChar(0xFDD0))) FUZZ_CHECK(!ubb.contains(QChar(0xFDD0)));

    // The byte form: characters GBK lacks become "?", so only letters count there.
    const std::string gbk = WideToGbk(html);
    const std::string ubbBytes = HtmlToUbb(gbk);
    if (gbk.find('&') == std::string::npos) FUZZ_CHECK(!HoldsTag(GbkToWide(ubbBytes), false));
    return 0;
}
