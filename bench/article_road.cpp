// Articles per second through the list run and the article road, steps called back to
// back with every delay at 0, against the local fixture source site (a list of 200
// articles, each an article page and a content page) and the fixture target site (its
// duplicate check and post endpoints). The ceiling is the fixture sites' own rate for the
// same requests, made by the raw page requests in the same run; the road's figure is
// reported as a ratio to it. Peak memory is the process's.
#include "common/settings.h"
#include "fixtures/http_server.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "fixtures/test_db.h"
#include "net/http.h"
#include "runner/run_steps.h"
#include "text/codec.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QVariantMap>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kArticles = 200;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "bench_article_road";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit the database driver's globals are already gone.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

struct Road {
    std::unique_ptr<mktest::TestDb> db;
    std::unique_ptr<mktest::SourceSite> site;
    mktest::TargetSite target;
    int plan = 0;
    QString urllist;

    int insert(const QString& table, const QVariantMap& cols) { return db->insert(table, cols); }

    bool build() {
        App();
        db = std::make_unique<mktest::TestDb>();
        if (!db->ok()) return false;
        QSqlQuery(db->dm().Conn).exec("PRAGMA synchronous=OFF");

        site = std::make_unique<mktest::SourceSite>(
            [](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); });
        std::vector<mktest::SourceArticle> articles;
        for (int i = 0; i < kArticles; ++i)
            articles.push_back({std::to_string(1000 + i), "文章标题" + std::to_string(i), {"正文内容" + std::to_string(i)}});
        site->addList("gbk", 1, articles);

        urllist = QString::fromStdString(site->url("/gbk/list_1.html"));
        const auto U = [](const char* s) { return QString::fromUtf8(s); };
        const int cj = insert("rule_c", {
            {"name", "c"}, {"Urllist", urllist},
            {"RLlist", "<ul class=\"list\"><%content%></ul>"},
            {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"}, {"lentl", 100},
            {"pagesname", U("文章页\r\n内容页")},
            {"pagesitem", U("<@文章页@>标题<@/文章页@>\r\n<@内容页@>正文<@/内容页@>")},
            {"pagesrule", U("<@文章页@><a class=\"more\" href=\"<%fileid%>\"><@/文章页@>")},
            {"pagesurl", U("<@文章页@><%fileid%><@/文章页@>")},
            {"userpararule", U("<@标题@><h1><%content%></h1><@/标题@>\r\n<@正文@><div id=\"c\"><%content%></div><@/正文@>")},
        });
        const int key = insert("rule_key", {{"name", "k"}});
        const int post = insert("rule_post", {
            {"name", "p"}, {"URLpost", QString::fromStdString(target.PostUrl())},
            {"URLchk", QString::fromStdString(target.CheckUrl()) + "?title=<%title%>"},
            {"ptitle", "subject"}, {"pcontent", "body"}, {"Len_t_s", 1}, {"Len_t_l", 100},
            {"Len_c_s", 1}, {"len_c_l", 10000},
        });
        plan = insert("plan", {{"name", "p"}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post}});
        return true;
    }

    void reset() {
        QSqlQuery(db->dm().Conn).exec("delete from list");
        QSqlQuery q(db->dm().Conn);
        q.prepare("update rule_c set Urllist=:u");
        q.bindValue(":u", urllist);
        q.exec();
    }
};

class NoLog : public mk::LogSink {
public:
    void AppendLog(mk::LogView, const QString&, uint32_t) override {}
    void AppendBlankLine(mk::LogView) override {}
    void ClearViews(const QString&) override {}
};

void BM_ArticleRoad(benchmark::State& state) {
    Road road;
    if (!road.build()) {
        state.SkipWithError("set-up failed");
        return;
    }
    NoLog sink;
    mk::SetLogSink(&sink);
    mk::TryCount = 1;
    mk::RunContext ctx;

    // Ceiling: the same requests (article page, content page, check, post) by the raw
    // page requests, back to back.
    const std::string page = road.site->url("/gbk/art/1000.html");
    const std::string body = road.site->url("/gbk/art/1000_body.html");
    const QString check = QString::fromStdString(road.target.CheckUrl());
    const QString post = QString::fromStdString(road.target.PostUrl());
    const auto c0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kArticles; ++i) {
        std::string url = page, url2 = body, out;
        mk::GetPage(url, "", "", out, false, false, false, false, 0);
        mk::GetPage(url2, "", "", out, false, false, false, false, 0);
        mk::PostPage(check, "", "", "title=x", out, true, false, false, false, 0);
        mk::PostPage(post, "", "", "subject=x&body=y", out, true, false, false, false, 0);
    }
    const double ceilingSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    const double ceiling = kArticles / ceilingSecs;
    road.target.Server().clearRequests();

    double secs = 0;
    int64_t done = 0;
    for (auto _ : state) {
        road.reset();
        mk::CurPlanId = QString::number(road.plan);
        const auto t0 = std::chrono::steady_clock::now();
        mk::BeginRun();
        mk::RunListStep(ctx);
        mk::EndRun();
        mk::NeedList = false;
        while (!mk::NeedList) {
            mk::BeginRun();
            mk::ProcessArticle(ctx, QString());
            mk::EndRun();
            ++done;
        }
        --done;  // the last call only found nothing left
        secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const size_t posts = road.target.Posts().size();
        road.target.Server().clearRequests();
        if (posts != size_t(kArticles)) {
            state.SkipWithError("not every article reached the target site");
            break;
        }
    }
    mk::SetLogSink(nullptr);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double rate = secs > 0 ? double(done) / secs : 0;
    state.counters["articles_per_s"] = rate;
    state.counters["ceiling_articles_per_s"] = ceiling;
    state.counters["ratio_to_ceiling"] = ceiling > 0 ? rate / ceiling : 0;
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_ArticleRoad)->Unit(benchmark::kMillisecond)->Iterations(3);
