// Fast search and replace over a 10 MB GBK page text.
#include "text/codec.h"
#include "text/freplace.h"
#include "text/quickpos.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 10 MB of page text: markup, Chinese text and line marks.
const std::string& PageText() {
    static const std::string text = [] {
        const std::string block = mk::WideToGbk(QString::fromUtf8(
            "<li><a href=\"/news/2024/0001.html\" title=\"新闻标题\">今日要闻：城市建设取得新进展</a>"
            "<span class=\"date\">2024-01-01</span></li>#-0-#"
            "<p>这是一段用于测试的中文正文，包含标点符号、English words 和数字 12345。</p>#-^-#\r\n"));
        std::string s;
        s.reserve(10 * 1024 * 1024 + block.size());
        while (s.size() < 10 * 1024 * 1024)
            s += block;
        return s;
    }();
    return text;
}

void BM_ReplaceAllLineMarks(benchmark::State& state) {
    const std::string& text = PageText();
    const bool caseSensitive = state.range(0) != 0;
    std::string out;
    for (auto _ : state) {
        mk::ReplaceAll(text, "#-0-#", "\r\n", out, caseSensitive);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceAllLineMarks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_QuickPosNoCaseAbsent(benchmark::State& state) {
    const std::string& text = PageText();
    for (auto _ : state)
        benchmark::DoNotOptimize(mk::QuickPosNoCase("</TABLE>", text, 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuickPosNoCaseAbsent)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// Walks every occurrence of a frequent tag, as a caller looping over offsets does.
void BM_QuickPosNoCaseEvery(benchmark::State& state) {
    const std::string& text = PageText();
    for (auto _ : state) {
        std::size_t count = 0;
        for (std::size_t p = mk::QuickPosNoCase("<SPAN", text, 1); p; p = mk::QuickPosNoCase("<SPAN", text, p + 5))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuickPosNoCaseEvery)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_QuickReplace(benchmark::State& state) {
    const std::string& text = PageText();
    for (auto _ : state) {
        std::string out = mk::QuickReplace(text, "#-^-#", "");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuickReplace)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace
