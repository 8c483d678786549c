// Fast search and replace over GBK page text (10 MB, and one page of 256 KB that stays in
// cache). ReplaceAll runs side by side with a plain std::string find/append loop doing the
// same replacement and with a memcpy of the text (the ceiling for any routine that copies it).
// A second benchmark takes ReplaceAll apart into its two halves (the search alone, the copy
// of the pieces alone) beside the floors of each (a memchr read of the text, memcpy with
// ordinary and with streaming stores), to show what bounds it.
#include "side_by_side.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/freplace_gbk.h"
#include "text/quickpos.h"

#include <benchmark/benchmark.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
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

#if defined(__x86_64__)
// memcpy with streaming stores: the destination's cache lines are written without being
// read first and bypass the cache. dest is 32-byte aligned.
__attribute__((target("avx2"))) void StreamCopy(char* dest, const char* src, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dest + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    _mm_sfence();
    std::memcpy(dest + i, src + i, n - i);
}
#endif

// ReplaceAll's work in its parts, case-sensitive. search_only: the same character-boundary
// search finding every occurrence, nothing copied; copy_pieces: the pieces between the
// occurrences and the replacements copied into the result, the occurrences known
// beforehand; memchr: one read of the text; memcpy and memcpy_stream: one copy of it.
void BM_ReplaceAllBounds(benchmark::State& state) {
    const std::string text = MakePageText(std::size_t(state.range(0)) * 1024);
    const std::string find = "#-0-#", replacement = "\r\n";
    const mk::gbk::Searcher searcher(find, false);
    std::vector<std::size_t> at;
    for (std::size_t c = searcher.Find(text, 0, 0); c != mk::gbk::Searcher::npos;
         c = searcher.Find(text, c + find.size(), c + find.size()))
        at.push_back(c);
    std::string ours;
    mk::ReplaceAll(text, find, replacement, ours, true);
    std::string pieces(ours.size(), '\0');
    auto copyPieces = [&] {
        char* out = pieces.data();
        std::size_t from = 0;
        for (std::size_t c : at) {
            std::memcpy(out, text.data() + from, c - from);
            out += c - from;
            std::memcpy(out, replacement.data(), replacement.size());
            out += replacement.size();
            from = c + find.size();
        }
        std::memcpy(out, text.data() + from, text.size() - from);
        benchmark::ClobberMemory();
    };
    copyPieces();
    if (pieces != ours) {
        state.SkipWithError("the piece copy and ReplaceAll disagree");
        return;
    }
    std::vector<char> copy(text.size() + 64);
    char* aligned = copy.data() + (32 - reinterpret_cast<std::uintptr_t>(copy.data()) % 32) % 32;
    std::vector<mkbench::Contender> contenders = {
        {"replace_all", [&] { mk::ReplaceAll(text, find, replacement, ours, true); }},
        {"search_only", [&] {
             std::size_t count = 0;
             for (std::size_t c = searcher.Find(text, 0, 0); c != mk::gbk::Searcher::npos;
                  c = searcher.Find(text, c + find.size(), c + find.size()))
                 ++count;
             benchmark::DoNotOptimize(count);
         }},
        {"copy_pieces", copyPieces},
        {"memchr", [&] { benchmark::DoNotOptimize(std::memchr(text.data(), '\x01', text.size())); }},
        {"memcpy", [&] {
             std::memcpy(aligned, text.data(), text.size());
             benchmark::ClobberMemory();
         }},
    };
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        contenders.push_back({"memcpy_stream", [&] {
                                  StreamCopy(aligned, text.data(), text.size());
                                  benchmark::ClobberMemory();
                              }});
#endif
    mkbench::SideBySide(state, int64_t(text.size()), std::move(contenders));
}
BENCHMARK(BM_ReplaceAllBounds)->Arg(10 * 1024)->Arg(256)->MinTime(0.5);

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
