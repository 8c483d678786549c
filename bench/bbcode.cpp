// HTML to BBCode on a typical article and on pages built of unclosed tags: the time for
// a text four times as long, as a ratio to the time for the short one in the same run.
#include "text/bbcode.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QString>
#include <algorithm>

namespace {

QString Shape(int kind, int size) {
    static const char* const kPieces[] = {
        "<p align=center><b>bold</b> text <a href='http://x/1'>link</a><img src='a.gif' width=1 height=2>"
        "<span style='color:red'>s</span><table><tr><td width=50>c</td></tr></table></p>\r\n",
        "<h1>x",
        "<td align=left>x ",
        "<a name=x>",
        "<div>",
    };
    const QString piece = QString::fromLatin1(kPieces[kind]);
    QString text = kind == 3 ? QStringLiteral("</a>") : QString();
    while (text.size() < size) text += piece;
    return text;
}

int64_t ConvertNs(const QString& text) {
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(mk::HtmlToUbbW(text).size());
    return timer.nsecsElapsed();
}

// Each iteration converts the shape at 64K and at 256K characters; the figure is the
// ratio of the two times (4 for a linear conversion, 16 for a quadratic one).
void BM_HtmlToUbbGrowth(benchmark::State& state) {
    const QString small = Shape(int(state.range(0)), 64 * 1024);
    const QString large = Shape(int(state.range(0)), 256 * 1024);
    int64_t smallNs = 0, largeNs = 0;
    for (auto _ : state) {
        smallNs += ConvertNs(small);
        largeNs += ConvertNs(large);
    }
    state.counters["growth_4x"] = double(largeNs) / double(std::max<int64_t>(smallNs, 1));
    state.SetBytesProcessed(int64_t(state.iterations()) * (small.size() + large.size()) * 2);
}
// Shapes: 0 typical article, 1 unclosed headings, 2 unclosed aligned cells,
// 3 named anchors after the only closing tag, 4 unclosed divs.
BENCHMARK(BM_HtmlToUbbGrowth)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(0.3);

}  // namespace
