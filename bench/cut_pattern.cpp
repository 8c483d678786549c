// Cut-pattern matching of a typical list pattern over a GBK list page of about 118 KB with
// 100 items, side by side with raw PCRE2 JIT on the same translated pattern and page
// (compile included, as the engine's own rate for this work).
#include "side_by_side.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tags.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::string& ListPage() {
    static const std::string page = [] {
        QString items;
        for (int i = 1; i <= 100; ++i)
            items += QString::fromUtf8(
                         "<li class=\"item\">\r\n  <a href=\"/news/2024/%1.html\" title=\"第%1条新闻\" target=\"_blank\">"
                         "第%1条：城市建设取得新进展，市民生活更加便利</a>\r\n  <span class=\"date\">2024-01-%2</span>\r\n</li>\r\n")
                         .arg(i, 4, 10, QChar('0'))
                         .arg(i % 28 + 1, 2, 10, QChar('0'));
        const QString filler = QString::fromUtf8(
            "<div class=\"nav\"><a href=\"/\">首页</a> | <a href=\"/news/\">新闻中心</a> | 这里是页面上的其他内容，"
            "用来把页面填充到常见的大小。</div>\r\n");
        QString head;
        QString tail;
        // Filler around the list so the page reaches about 118 KB of GBK bytes.
        while (mk::WideToGbk(head + items + tail).size() < 118 * 1024) {
            head += filler;
            tail += filler;
        }
        return mk::WideToGbk(QString::fromUtf8("<html><body>\r\n") + head + QString::fromUtf8("<ul class=\"list\">\r\n") +
                             items + QString::fromUtf8("</ul>\r\n") + tail + QString::fromUtf8("</body></html>\r\n"));
    }();
    return page;
}

const QString& ListPattern() {
    static const QString pattern = QString::fromUtf8(
        "<li class=\"item\">\r\n<%var%><a href=\"<%fileid%>\" title=\"<%var%>\" target=\"_blank\"><%title%></a>\r\n"
        "<%var%><span class=\"date\"><%itemdata1%></span>");
    return pattern;
}

// Raw PCRE2: compile, JIT-compile, then walk every match. With copy the captured groups are
// copied out as the wrapper does; without it only the match positions are read.
std::vector<std::string> RawJit(const std::string& pattern, const std::string& page, bool copy) {
    std::vector<std::string> captured;
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_CASELESS, &err, &errOffset, cc);
    pcre2_compile_context_free(cc);
    if (!code) return captured;
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    const auto* s = reinterpret_cast<PCRE2_SPTR>(page.data());
    PCRE2_SIZE from = 0;
    size_t matches = 0;
    while (from <= page.size()) {
        const int rc = pcre2_match(code, s, page.size(), from, 0, md, nullptr);
        if (rc <= 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        ++matches;
        if (copy)
            for (uint32_t g = 1; g <= groups; ++g) captured.emplace_back(page, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
        from = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    if (!copy) captured.resize(matches);
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return captured;
}

std::vector<std::string> Flatten(const mk::Tregpara& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        for (const mk::Tsubpara& field : row) out.push_back(field[1]);
    return out;
}

// The list pattern's translation is plain ASCII, so its bytes are the engine's pattern.
std::string TranslatedPattern() { return mk::WideToGbk(mk::CutPatternToRegex(ListPattern())); }

bool SameWork(benchmark::State& state, const std::vector<std::string>& ours) {
    if (ours.size() != 300 || ours != RawJit(TranslatedPattern(), ListPage(), true)) {
        state.SkipWithError("the wrapper and raw PCRE2 disagree on the 100 items");
        return false;
    }
    return true;
}

// The wrapper on page bytes, as the list step calls it.
void BM_CutPatternOnPageBytes(benchmark::State& state) {
    const std::string& page = ListPage();
    const QString& pattern = ListPattern();
    const std::string raw = TranslatedPattern();
    if (!SameWork(state, Flatten(mk::RegexMatchTags(pattern, page, true)))) return;
    mkbench::SideBySide(state, int64_t(page.size()),
                        {{"wrapper", [&] { benchmark::DoNotOptimize(mk::RegexMatchTags(pattern, page, true)); }},
                         {"raw_jit", [&] { benchmark::DoNotOptimize(RawJit(raw, page, true)); }},
                         {"raw_jit_no_copy", [&] { benchmark::DoNotOptimize(RawJit(raw, page, false)); }}});
}
BENCHMARK(BM_CutPatternOnPageBytes)->MinTime(0.5);

// A caller holding wide text: the page decoded, and the wrapper encoding it back.
void BM_CutPatternOnWideText(benchmark::State& state) {
    const std::string& page = ListPage();
    const QString wide = mk::GbkToWide(page);
    const QString& pattern = ListPattern();
    const std::string raw = TranslatedPattern();
    if (!SameWork(state, Flatten(mk::RegexMatchTags(pattern, wide, true)))) return;
    mkbench::SideBySide(state, int64_t(page.size()),
                        {{"wrapper_wide", [&] { benchmark::DoNotOptimize(mk::RegexMatchTags(pattern, wide, true)); }},
                         {"raw_jit", [&] { benchmark::DoNotOptimize(RawJit(raw, page, true)); }}});
}
BENCHMARK(BM_CutPatternOnWideText)->MinTime(0.5);

}  // namespace

// The matching loop lets window events run, so it needs an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
