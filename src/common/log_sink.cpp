// Routing of log entries to the installed sink.
#include "common/log_sink.h"

namespace mk {

namespace {
LogSink* g_sink = nullptr;
}  // namespace

void SetLogSink(LogSink* sink) { g_sink = sink; }
LogSink* CurrentLogSink() { return g_sink; }

void AppendLog(LogView view, const QString& text, uint32_t bgr) {
    if (!g_sink) return;
    try {
        g_sink->AppendLog(view, text, bgr);
    } catch (...) {
        // A failing add is swallowed: logging never stops a run.
    }
}

void AppendBlankLine(LogView view) {
    if (g_sink) g_sink->AppendBlankLine(view);
}

void ClearViews(const QString& mode) {
    if (g_sink) g_sink->ClearViews(mode);
}

void SetBusyCursor(bool on) {
    if (g_sink) g_sink->SetBusyCursor(on);
}

}  // namespace mk
