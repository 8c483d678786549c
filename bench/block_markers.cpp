// Named-block lookup on a stored text full of blank runs, with a block name that holds
// several line-break runs (each matches any run of white space). Reported as a ratio to a
// plain search for the closing marker over the same text, at two text sizes: the ratio
// stays flat when the lookup is linear in the text.
#include "text/tags.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

QString HostileText(int kib) {
    // Openers that almost match, each followed by a long run of blanks, then the block.
    QString text;
    const QString near = QStringLiteral("<@a") + QString(200, u' ') + QStringLiteral("b") + QString(200, u' ') + u'x';
    while (text.size() < kib * 1024) text += near;
    return text + QStringLiteral("<@a b c@>value<@/a\tb\tc@>");
}

void BM_BlockContentHostileName(benchmark::State& state) {
    const QString text = HostileText(int(state.range(0)));
    const QString name = QStringLiteral("a\r\nb\r\nc");
    using Clock = std::chrono::steady_clock;
    Clock::duration lookup{}, reference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QString content = mk::BlockContent(name, text);
        const auto t1 = Clock::now();
        const qsizetype at = text.indexOf(QStringLiteral("<@/a\tb\tc@>"));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(content.data());
        benchmark::DoNotOptimize(at);
        if (content != QStringLiteral("value")) state.SkipWithError("the block was not found");
        lookup += t1 - t0;
        reference += t2 - t1;
    }
    state.counters["x_plain_search"] = double(lookup.count()) / double(std::max<Clock::rep>(1, reference.count()));
}
BENCHMARK(BM_BlockContentHostileName)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
