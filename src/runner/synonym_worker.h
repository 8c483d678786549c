#pragma once
// The synonym worker: one thread that rewrites article texts (synonym pass, then block
// shuffle) so that long contents never freeze the window. The GUI thread hands a job
// over by value and waits with the pumping wait under the network watchdog. Each job
// has an id; a result that comes back after its driver gave up is dropped, and a new job
// never starts before the previous one has finished.
#include "common/job_thread.h"

#include <QString>
#include <string>

namespace mk {

struct SynJob {
    std::string text;   // GBK
    std::string table;  // GBK, one entry a line
    int level = 0;      // shuffle level, 0 = none
};

class SynWorker : public JobThread<SynJob, std::string> {
public:
    SynWorker();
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
// The same on wide text (read in the system code page, as the worker works on GBK).
QString RunSynonymJob(const QString& text, const QString& table, int level);

}  // namespace mk
