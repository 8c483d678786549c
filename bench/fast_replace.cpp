// Fast search and replace over GBK page text (10 MB, and one page of 256 KB that stays in
// cache). ReplaceAll runs side by side with a plain std::string find/append loop doing the
// same replacement and with a memcpy of the text (the ceiling for any routine that copies it).
#include "side_by_side.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/quickpos.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Page text of about the given size: markup, Chinese text and line marks.
std::string MakePageText(std::size_t size) {
    const std::string block = mk::WideToGbk(QString::fromUtf8(
        "<li><a href=\"/news/2024/0001.html\" title=\"新闻标题\">今日要闻：城市建设取得新进展</a>"
        "<span class=\"date\">2024-01-01</span></li>#-0-#"
        "<p>这是一段用于测试的中文正文，包含标点符号、English words 和数字 12345。</p>#-^-#\r\n"));
    std::string s;
    s.reserve(size + block.size());
    while (s.size() < size)
        s += block;
    return s;
}

const std::string& PageText() {
    static const std::string text = MakePageText(10 * 1024 * 1024);
    return text;
}

void PlainReplace(const std::string& text, const std::string& find, const std::string& replacement,
                  std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t p; (p = text.find(find, from)) != std::string::npos; from = p + find.size()) {
        out.append(text, from, p - from);
        out.append(replacement);
    }
    out.append(text, from, std::string::npos);
}

// Arg 0: the text size in KB; arg 1: 1 for the case-sensitive form.
void BM_ReplaceAllLineMarks(benchmark::State& state) {
    const std::string text = MakePageText(std::size_t(state.range(0)) * 1024);
    const bool caseSensitive = state.range(1) != 0;
    const std::string find = "#-0-#", replacement = "\r\n";
    std::string ours, plain;
    std::vector<char> copy(text.size());
    mk::ReplaceAll(text, find, replacement, ours, caseSensitive);
    PlainReplace(text, find, replacement, plain);
    if (ours != plain) {
        state.SkipWithError("ReplaceAll and the plain loop disagree");
        return;
    }
    mkbench::SideBySide(state, int64_t(text.size()),
                        {{"replace_all", [&] { mk::ReplaceAll(text, find, replacement, ours, caseSensitive); }},
                         {"plain_loop", [&] { PlainReplace(text, find, replacement, plain); }},
                         {"memcpy", [&] {
                              std::memcpy(copy.data(), text.data(), text.size());
                              benchmark::ClobberMemory();
                          }}});
}
BENCHMARK(BM_ReplaceAllLineMarks)
    ->Args({10 * 1024, 1})
    ->Args({10 * 1024, 0})
    ->Args({256, 1})
    ->Args({256, 0})
    ->MinTime(0.5);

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
