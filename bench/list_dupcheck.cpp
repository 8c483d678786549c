// Cost of the list run's duplicate check and store per link, with 10,000 and with
// 1,000,000 rows in table list. The large table's figure is reported as a ratio to the
// small one measured in the same run; the check is meant to cost the same at both sizes.
#include "common/settings.h"
#include "runner/list_step.h"
#include "storage/dm.h"
#include "storage/schema_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

struct BenchDb {
    QTemporaryDir dir;
    std::unique_ptr<mk::TDM> dm;
};

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "bench_list_dupcheck";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit the database driver's globals are already gone.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A database whose table list holds `rows` stored articles of one plan.
std::unique_ptr<BenchDb> MakeDb(int rows) {
    App();
    auto db = std::make_unique<BenchDb>();
    const QString path = db->dir.path() + "/mk.mdb";
    QString error;
    if (!mk::CreateDatabaseFromScript(QStringLiteral(MK_SCHEMA_SQL), path, &error)) return nullptr;
    db->dm = std::make_unique<mk::TDM>();
    db->dm->SetDatabaseFile(path);
    if (!db->dm->Open(&error)) return nullptr;
    QSqlQuery q(db->dm->Conn);
    q.exec("PRAGMA journal_mode=WAL");
    db->dm->Conn.transaction();
    q.exec(QString("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) "
                   "INSERT INTO list(planid,cid,listlink,title,link,litpic,paras,posttime,chkflag,actionflag,"
                   "postflag,errflag) SELECT 1,1,'http://h/list.html','title '||x,'http://h/a/'||x||'.html',"
                   "'','','2024-01-01 00:00:00',0,-1,0,0 FROM c")
               .arg(rows));
    db->dm->Conn.commit();
    return db;
}

// 200 links spread over the table (all stored already, so only the checks run) and 20
// new ones (checked and inserted).
mk::ListItems Batch(int rows, int round) {
    mk::ListItems items;
    for (int i = 0; i < 200; ++i) {
        const int n = 1 + int((int64_t(i) * 7919 + round) % rows);
        items.links << QString("http://h/a/%1.html").arg(n);
        items.titles << QString("title %1").arg(n);
    }
    for (int i = 0; i < 20; ++i) {
        items.links << QString("http://h/new/%1/%2.html").arg(round).arg(i);
        items.titles << QString("new %1 %2").arg(round).arg(i);
    }
    for (qsizetype i = 0; i < items.links.size(); ++i) {
        items.litpics << QString();
        items.paras << QString();
    }
    return items;
}

double g_referenceNsPerLink = 0;

void RunStore(benchmark::State& state, int rows, bool reference) {
    auto db = MakeDb(rows);
    if (!db) {
        state.SkipWithError("database not created");
        return;
    }
    mk::TRDataPlan plan;
    plan.id = 1;
    plan.rulecj = 1;
    plan.chkmode = 2;
    plan.selfchk = true;
    mk::TRDataFile file;
    file.listlink = "http://h/list.html";
    mk::StopRequest = false;
    int round = 0;
    double ns = 0;
    int64_t links = 0;
    for (auto _ : state) {
        const mk::ListItems items = Batch(rows, ++round);
        const auto t0 = std::chrono::steady_clock::now();
        mk::StoreListItems(file, plan, items);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        links += items.size();
    }
    const double perLink = links ? ns / double(links) : 0;
    state.counters["us_per_link"] = perLink / 1000.0;
    if (reference)
        g_referenceNsPerLink = perLink;
    else if (g_referenceNsPerLink > 0)
        state.counters["ratio_to_10k_rows"] = perLink / g_referenceNsPerLink;
}

void BM_StoreListItems_10kRows(benchmark::State& state) { RunStore(state, 10000, true); }
void BM_StoreListItems_1MRows(benchmark::State& state) { RunStore(state, 1000000, false); }

}  // namespace

BENCHMARK(BM_StoreListItems_10kRows)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StoreListItems_1MRows)->Unit(benchmark::kMillisecond)->Iterations(20);
