#pragma once
// The synonym worker: one thread that rewrites article texts (synonym pass, then block
// shuffle) so that long contents never freeze the window. The GUI thread hands a job
// over by value and waits with the pumping wait under the network watchdog. Each job
// has an id; a result that comes back after its driver gave up is dropped, and a new job
// never starts before the previous one has finished.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace mk {

class SynWorker {
public:
    struct Job {
        std::string text;   // GBK
        std::string table;  // GBK, one entry a line
        int level = 0;      // shuffle level, 0 = none
    };

    SynWorker();
    ~SynWorker();  // aborts a running job and joins the thread
    SynWorker(const SynWorker&) = delete;
    SynWorker& operator=(const SynWorker&) = delete;

    // Waits for a running job to finish (abort flag set), then starts this one.
    // Returns its id.
    uint64_t StartJob(Job job);
    // Asks the running job to end quickly with the work done so far.
    void Abort();
    // True when the job with this id has finished; its result is then in *result.
    bool TakeResult(uint64_t id, std::string* result);
    // Waits up to ms milliseconds for the job with this id to finish.
    bool WaitDone(uint64_t id, int ms);

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_;
    uint64_t nextId_ = 0;
    uint64_t runningId_ = 0;   // 0 when idle
    uint64_t pendingId_ = 0;   // job handed over, not yet taken by the thread
    uint64_t doneId_ = 0;
    std::string result_;
    std::atomic<bool> abort_{false};
    bool quit_ = false;
    std::thread thread_;
};

// The process-wide worker, created on first use. ShutdownSynonymWorker ends it (the main
// window calls it when it closes, after the running step has unwound).
SynWorker& SynonymWorker();
void ShutdownSynonymWorker();

// Rewrites the text with the synonym table and the shuffle level on the worker. A text
// that is blank, or an empty table with level 0, comes back unchanged without a job.
// A stop request or the watchdog passing the read timeout cuts the job short ("状态：运行
// 中止" in red, or "状态：伪原创超时" in blue, in the work log): the result is what the
// worker finished by then, or the unchanged text.
QString RunSynonymJob(const std::string& text, const std::string& table, int level);

}  // namespace mk
