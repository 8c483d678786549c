// Decoding and encoding 10 MB of GBK text, side by side with raw ICU on a converter of the
// same code page and settings writing into a buffer made once (the library's own rate).
#include "side_by_side.h"
#include "text/codec.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the text once, on first call, by repeating one GBK-encoded block of mixed Chinese, ASCII,
// full-width characters and digits until it reaches 10 MiB; both benchmarks share it.
const std::string& GbkText() {
    static const std::string text = [] {
        const std::string block = mk::WideToGbk(QString::fromUtf8(
            "<div class=\"content\"><p>这是一段用于测试的中文正文，包含标点符号、English words、€ 和数字 12345。</p>"
            "<p>繁體字與簡體字混排，以及全角字符：ＡＢＣ１２３。</p></div>\r\n"));
        std::string s;
        // The last append can overshoot 10 MiB by up to one block, so reserving that much more
        // keeps the loop from reallocating.
        s.reserve(10 * 1024 * 1024 + block.size());
        while (s.size() < 10 * 1024 * 1024)
            s += block;
        return s;
    }();
    return text;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// The code page's converter with the codec's settings: "?" for what cannot be converted.
std::unique_ptr<UConverter, ConverterCloser> RawConverter() {
    // ICU calls skip their work when the error code already holds a failure, so it is reset before
    // each call to let every setting apply independently.
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-936-2000", &err);
    err = U_ZERO_ERROR;
    ucnv_setSubstChars(c, "?", 1, &err);
    err = U_ZERO_ERROR;
    // Substitute callbacks in both directions make unmappable input come out as the substitution
    // character instead of stopping the conversion.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    return std::unique_ptr<UConverter, ConverterCloser>(c);
}

void BM_GbkDecode(benchmark::State& state) {
    const std::string& bytes = GbkText();
    auto converter = RawConverter();
    // One UTF-16 unit per input byte, allocated once so the raw run times only the conversion.
    std::vector<UChar> buffer(bytes.size());
    mkbench::SideBySide(state, int64_t(bytes.size()),
                        {{"decode", [&] { benchmark::DoNotOptimize(mk::DecodeCodePage(bytes, mk::kCpGbk)); }},
                         {"raw_icu", [&] {
                              UErrorCode err = U_ZERO_ERROR;
                              // Clears any state left by the previous iteration, so each run
                              // starts from the beginning like a fresh codec call.
                              ucnv_resetToUnicode(converter.get());
                              benchmark::DoNotOptimize(ucnv_toUChars(converter.get(), buffer.data(),
                                                                     int32_t(buffer.size()), bytes.data(),
                                                                     int32_t(bytes.size()), &err));
                          }}});
}
BENCHMARK(BM_GbkDecode)->Unit(benchmark::kMillisecond)->MinTime(1);

// Figures count GBK bytes produced, so decode and encode rates compare directly.
void BM_GbkEncode(benchmark::State& state) {
    const std::string& bytes = GbkText();
    // The encode input is the decoded text, so encoding yields about the same byte count passed as
    // the figure.
    const QString wide = mk::DecodeCodePage(bytes, mk::kCpGbk);
    auto converter = RawConverter();
    std::string buffer(bytes.size() + 16, '\0');
    // QChar and UChar are both 16-bit code units, so the QString's storage goes to ICU without
    // copying.
    const auto* units = reinterpret_cast<const UChar*>(wide.constData());
    mkbench::SideBySide(state, int64_t(bytes.size()),
                        {{"encode", [&] { benchmark::DoNotOptimize(mk::EncodeCodePage(wide, mk::kCpGbk)); }},
                         {"raw_icu", [&] {
                              UErrorCode err = U_ZERO_ERROR;
                              ucnv_resetFromUnicode(converter.get());
                              benchmark::DoNotOptimize(ucnv_fromUChars(converter.get(), buffer.data(),
                                                                       int32_t(buffer.size()), units,
                                                                       int32_t(wide.size()), &err));
                          }}});
}
BENCHMARK(BM_GbkEncode)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
