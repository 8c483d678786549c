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

}  // namespace mk
