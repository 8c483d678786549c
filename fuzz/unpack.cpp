// Content coding of replies: what a site compressed comes back whole (every gzip member),
// nothing unpacks past the limit, and damaged or hostile bodies are refused, never cut.
#include "fuzz_support.h"
#include "net/http.h"

#include "fixtures/compress.h"

#include <zlib.h>

using mktest::CompressBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const std::string first = in.Bytes();
    const std::string second = in.Rest();
    const int64_t limit = int64_t(in.Selector()) * 64;
    std::string out;

    // Round trips: two gzip members, one zlib stream, one raw deflate stream.
    const std::string members = CompressBytes(first, 16 + MAX_WBITS) + CompressBytes(second, 16 + MAX_WBITS);
    FUZZ_CHECK(UnpackBody(members, out, true, 0) == InflateResult::Ok && out == first + second);
    FUZZ_CHECK(UnpackBody(CompressBytes(first, MAX_WBITS), out, false, 0) == InflateResult::Ok && out == first);
    FUZZ_CHECK(UnpackBody(CompressBytes(second, -MAX_WBITS), out, false, 0) == InflateResult::Ok && out == second);

    // The limit holds exactly.
    const std::string whole = first + second;
    const InflateResult limited = UnpackBody(members, out, true, limit);
    if (limit > 0 && int64_t(whole.size()) > limit) FUZZ_CHECK(limited == InflateResult::TooLarge);
    else FUZZ_CHECK(limited == InflateResult::Ok && out == whole);

    // Hostile bodies: whatever comes back stays under the limit.
    for (bool gzip : {true, false}) {
        out.clear();
        const InflateResult r = UnpackBody(first + second, out, gzip, 1 << 16);
        FUZZ_CHECK(r != InflateResult::Ok || out.size() <= (1u << 16));
        if (r != InflateResult::Ok) FUZZ_CHECK(out.empty());
    }
    // A cut-off stream is damaged, never half a page.
    if (members.size() > 8) {
        const InflateResult cut = UnpackBody(members.substr(0, members.size() - 1), out, true, 0);
        FUZZ_CHECK(cut == InflateResult::Damaged);
    }
    return 0;
}
