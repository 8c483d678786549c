// The tag syntax check on rule texts: the span it reports lies inside the text (in GBK
// bytes and, mapped back, in the editor's characters) and the wide and byte forms agree.
#include "fuzz_support.h"
#include "text/codec.h"
#include "text/tagmaker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const QString text = in.WideRest();
    const std::string gbk = WideToGbk(text);
    for (int mode = kTagCheckCutPattern; mode <= kTagCheckListAddress; ++mode) {
        const TPosMsg m = CheckTagSyntaxGbk(gbk, mode);
        FUZZ_CHECK(m.Pos >= 0 && m.Len >= 0);
        if (m.Pos > 0) FUZZ_CHECK(size_t(m.Pos) - 1 + size_t(m.Len) <= gbk.size());
        const TPosMsg w = CheckTagSyntax(text, mode);
        FUZZ_CHECK(w.Pos == m.Pos && w.Len == m.Len && w.Msg == m.Msg);
        const WideSpan span = GbkSpanToWide(text, m.Pos, m.Len);
        if (m.Pos > 0) FUZZ_CHECK(span.start >= 0 && span.start + span.length <= text.size());
    }
    for (const char* kind : {"data", "time", "noeq", "random", "randompos", "step", "steploop", "Data"}) {
        const QString tag = MakeTag(text, kind);
        FUZZ_CHECK(tag.isEmpty() || tag.size() <= text.size() + 9);
    }
    return 0;
}
