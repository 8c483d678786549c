// The synonym worker thread and its driver on the GUI thread.
#include "runner/synonym_worker.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/http.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/synonyms.h"

#include <QCoreApplication>
#include <memory>

namespace mk {

SynWorker::SynWorker()
    : JobThread([](SynJob&& job, const std::atomic<bool>& abort) {
          // The worker thread has its own random source, seeded once.
          std::string text = std::move(job.text);
          try {
              if (!text.empty() && !job.table.empty())
                  text = ApplySynonymTable(text, job.table, RandomSource(), &abort);
          } catch (...) {
              // A failing synonym pass leaves the text as it was; the job goes on.
          }
          try {
              if (job.level > 0) text = ShuffleBlocks(text, job.level, RandomSource(), &abort);
          } catch (...) {
              // A failing shuffle keeps the text as far as it had come.
          }
          return text;
      }) {}

namespace {
std::unique_ptr<SynWorker> g_worker;
}  // namespace

SynWorker& SynonymWorker() {
    if (!g_worker) g_worker = std::make_unique<SynWorker>();
    return *g_worker;
}

void ShutdownSynonymWorker() { g_worker.reset(); }

QString RunSynonymJob(const std::string& text, const std::string& table, int level) {
    if (TrimA(text).empty() || (table.empty() && level <= 0)) return GbkToWide(text);
    SynWorker& worker = SynonymWorker();
    BeginWait();
    const uint64_t id = worker.StartJob({text, table, level});
    std::string result;
    bool done = false;
    for (;;) {
        if (worker.TakeResult(id, &result)) {
            done = true;
            break;
        }
        WaitPumping(20);
        worker.WaitDone(id, 0);
        if (WatchdogSecs > ReadTimeout || StopRequest) break;
    }
    if (!done) {
        // Cut short: the worker ends with what it has done; wait for it no longer than
        // the watchdog allows, processing events so the window stays live.
        worker.Abort();
        done = worker.TakeResultWithin(id, &result, std::max(0, ReadTimeout - WatchdogSecs) * int64_t(1000), [] {
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
        });
        if (StopRequest)
            AppendLog(LogView::Info, QStringLiteral("状态：运行中止"), LogColour::Red);
        else
            AppendLog(LogView::Info, QStringLiteral("状态：伪原创超时"), LogColour::Blue);
    }
    EndWait();
    return GbkToWide(done ? result : text);
}

QString RunSynonymJob(const QString& text, const QString& table, int level) {
    return RunSynonymJob(WideToGbk(text), WideToGbk(table), level);
}

}  // namespace mk
