#pragma once
// The work log and the four code views of the main window, as every layer sees them.
// Run steps, requests, the update check and the workers write entries through the free
// functions below; the main window installs itself as the sink (tests install their
// own). Without a sink an entry goes nowhere. GUI thread only: a worker thread hands its
// entries to the GUI thread first (queued signal).
//
// Colours are Windows colour values (blue-green-red byte order, $FF0000 is blue); the
// window converts them once when it draws.
#include <QString>
#include <cstdint>
#include <functional>

namespace mk {

enum class LogView {
    Info,        // "工作记录": the work log
    Code,        // "采集源码": fetched page sources
    CodeFx,      // "分析数据": analysis results
    CodePost,    // "发送代码": what posts send
    CodeResult,  // "返回信息": what target sites returned
};

// The palette of the log (BGR values).
namespace LogColour {
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Blue = 0xFF0000;
constexpr uint32_t Red = 0x0000FF;
constexpr uint32_t Green = 0x008000;
constexpr uint32_t Purple = 0x800080;
constexpr uint32_t Gray = 0x808080;
constexpr uint32_t Teal = 0x808000;
}  // namespace LogColour

class LogSink {
public:
    virtual ~LogSink() = default;
    // One entry in one colour; the text may hold line breaks and is added as a new line.
    virtual void AppendLog(LogView view, const QString& text, uint32_t bgr) = 0;
    // An empty line ("\r\n" as an entry).
    virtual void AppendBlankLine(LogView view) = 0;
    // "" clears Code, CodeFx and CodePost; "all" every view; "info", "codeview",
    // "codeview_fx", "codeview_post", "codeview_result" one view (exact comparison);
    // anything else nothing.
    virtual void ClearViews(const QString& mode) = 0;
    // The busy cursor of the article grid.
    virtual void SetBusyCursor(bool on) { (void)on; }
};

void SetLogSink(LogSink* sink);  // nullptr removes it
LogSink* CurrentLogSink();

void AppendLog(LogView view, const QString& text, uint32_t bgr);
inline void AppendLog(const QString& text, uint32_t bgr) { AppendLog(LogView::Info, text, bgr); }
void AppendBlankLine(LogView view);
void ClearViews(const QString& mode);
void SetBusyCursor(bool on);

// While a step test of the collection-rule editor runs, the entries the run's routines
// write go to the test's own output instead of the main window's views: AppendLog hands
// them to the diversion, blank lines and clearing of views are dropped. The busy cursor
// is not affected. Diversions nest; the innermost one takes the entries.
using LogDiversion = std::function<void(LogView view, const QString& text, uint32_t bgr)>;
class DivertLog {
public:
    explicit DivertLog(LogDiversion to);
    ~DivertLog();
    DivertLog(const DivertLog&) = delete;
    DivertLog& operator=(const DivertLog&) = delete;

private:
    friend void AppendLog(LogView view, const QString& text, uint32_t bgr);
    LogDiversion to_;
    DivertLog* outer_;
};
// An entry that belongs to the main window's views even while a diversion is in place
// (the retry line of a page fetch).
void AppendMainLog(LogView view, const QString& text, uint32_t bgr);

}  // namespace mk
