// Cut-pattern matching of a typical list pattern over a 200 KB GBK list page with 100 items.
#include "text/codec.h"
#include "text/regex.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <string>

namespace {

const QString& ListPage() {
    static const QString page = [] {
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
        // Split the filler around the list so the page reaches about 200 KB of GBK bytes.
        while (mk::WideToGbk(head + items + tail).size() < 200 * 1024) {
            head += filler;
            tail += filler;
        }
        return QString::fromUtf8("<html><body>\r\n") + head + QString::fromUtf8("<ul class=\"list\">\r\n") + items +
               QString::fromUtf8("</ul>\r\n") + tail + QString::fromUtf8("</body></html>\r\n");
    }();
    return page;
}

void BM_RegexMatchTagsList(benchmark::State& state) {
    const QString& page = ListPage();
    const QString pattern = QString::fromUtf8(
        "<li class=\"item\">\r\n<%var%><a href=\"<%fileid%>\" title=\"<%var%>\" target=\"_blank\"><%title%></a>\r\n"
        "<%var%><span class=\"date\"><%itemdata1%></span>");
    std::size_t rows = 0;
    for (auto _ : state) {
        const mk::Tregpara r = mk::RegexMatchTags(pattern, page, true);
        rows = r.size();
        benchmark::DoNotOptimize(r.data());
    }
    if (rows != 100)
        state.SkipWithError("the list pattern did not find the 100 items");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(mk::WideToGbk(page).size()));
}
BENCHMARK(BM_RegexMatchTagsList)->Unit(benchmark::kMillisecond)->MinTime(0.2);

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
