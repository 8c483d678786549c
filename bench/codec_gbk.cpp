// Decoding and encoding 10 MB of GBK text.
#include "text/codec.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string& GbkText() {
    static const std::string text = [] {
        const std::string block = mk::WideToGbk(QString::fromUtf8(
            "<div class=\"content\"><p>这是一段用于测试的中文正文，包含标点符号、English words、€ 和数字 12345。</p>"
            "<p>繁體字與簡體字混排，以及全角字符：ＡＢＣ１２３。</p></div>\r\n"));
        std::string s;
        s.reserve(10 * 1024 * 1024 + block.size());
        while (s.size() < 10 * 1024 * 1024)
            s += block;
        return s;
    }();
    return text;
}

void BM_GbkDecode(benchmark::State& state) {
    const std::string& bytes = GbkText();
    for (auto _ : state) {
        QString w = mk::DecodeCodePage(bytes, mk::kCpGbk);
        benchmark::DoNotOptimize(w.constData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_GbkDecode)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_GbkEncode(benchmark::State& state) {
    const std::string& bytes = GbkText();
    const QString wide = mk::DecodeCodePage(bytes, mk::kCpGbk);
    for (auto _ : state) {
        std::string b = mk::EncodeCodePage(wide, mk::kCpGbk);
        benchmark::DoNotOptimize(b.data());
    }
    // Counted in GBK bytes produced, so decode and encode figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_GbkEncode)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace
