// HTML text utilities and link completion on page text: references only ever shrink a
// text, collapsing never grows it, and link completion grows a page by at most one page
// address per link (never feeding on what it put in).
#include "fuzz_support.h"
#include "net/links.h"
#include "text/codec.h"
#include "text/htmlutil.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const std::string pageUrl = in.Bytes();
    const QString attrs = in.Wide();
    const QString keep = in.Wide();
    const QString text = in.WideRest();

    const std::string gbk = WideToGbk(text);
    FUZZ_CHECK(DecodeHtmlEntitiesA(gbk).size() <= gbk.size());
    FUZZ_CHECK(DecodeHtmlEntities(text).size() <= text.size());
    FUZZ_CHECK(DecodeUnicodeEscapes(text).size() <= text.size());
    FUZZ_CHECK(DecodeAllEscapes(text).size() <= text.size());
    QString collapsed = text;
    CollapseSpaces(collapsed);
    FUZZ_CHECK(collapsed.size() <= text.size());
    FUZZ_CHECK(CharLength(gbk) <= int(gbk.size()));

    // Links: every match gains at most the page address and a few characters.
    for (const QString& a : {QStringLiteral("href|src"), attrs}) {
        if (a.isEmpty()) continue;
        QString page = text;
        const bool done = AbsolutizeHtmlLinks(pageUrl, page, a, keep);
        const qsizetype links = text.count(u'=');
        FUZZ_CHECK(page.size() <= text.size() + links * (qsizetype(pageUrl.size()) + 16));
        if (!done) FUZZ_CHECK(page == text);
    }
    std::string list = gbk;
    if (AbsolutizeLinkList(pageUrl, list)) {
        const size_t lines = size_t(std::count(gbk.begin(), gbk.end(), '\n') + std::count(gbk.begin(), gbk.end(), '\r')) + 1;
        // Line breaks, the page address's own included, become five-character marks.
        FUZZ_CHECK(list.size() <= (gbk.size() + lines * (pageUrl.size() + 16)) * 5);
    }
    return 0;
}
