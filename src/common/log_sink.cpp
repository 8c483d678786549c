// Routing of log entries to the installed sink.
#include "common/log_sink.h"

namespace mk {

namespace {
LogSink* g_sink = nullptr;
DivertLog* g_diversion = nullptr;
}  // namespace

void SetLogSink(LogSink* sink) { g_sink = sink; }
LogSink* CurrentLogSink() { return g_sink; }

DivertLog::DivertLog(LogDiversion to) : to_(std::move(to)), outer_(g_diversion) { g_diversion = this; }

DivertLog::~DivertLog() { g_diversion = outer_; }

void AppendLog(LogView view, const QString& text, uint32_t bgr) {
    if (g_diversion) {
        if (!g_diversion->to_) return;
        try {
            g_diversion->to_(view, text, bgr);
        } catch (...) {
            // As below: logging never stops a run.
        }
        return;
    }
    AppendMainLog(view, text, bgr);
}

void AppendMainLog(LogView view, const QString& text, uint32_t bgr) {
    if (!g_sink) return;
    try {
        g_sink->AppendLog(view, text, bgr);
    } catch (...) {
        // A failing add is swallowed: logging never stops a run.
    }
}

void AppendBlankLine(LogView view) {
    if (g_sink && !g_diversion) g_sink->AppendBlankLine(view);
}

void ClearViews(const QString& mode) {
    if (g_sink && !g_diversion) g_sink->ClearViews(mode);
}

void SetBusyCursor(bool on) {
    if (g_sink) g_sink->SetBusyCursor(on);
}

}  // namespace mk
