#pragma once
// The log writer of the main window's five text views: one entry in one colour is
// added as new lines at the end, and a view past 5000 lines first loses its oldest
// lines (then any blank lines left at its top) in one edit. Nothing here pumps events.
// Colours arrive as Windows colour values (blue-green-red) and are converted here only.
#include "common/log_sink.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

class QPlainTextEdit;

namespace mk {

// The cap of a view, in lines.
constexpr int kLogLineCap = 5000;

// Windows colour value (BGR) to a colour.
QColor BgrToColor(uint32_t bgr);

// Appends the entry (its line breaks CR LF, CR or LF each start a new line; the entry
// itself always starts a new line). A null view is ignored.
void AppendLogEntry(QPlainTextEdit* view, const QString& text, uint32_t bgr);
// Lines held by the view (0 when nothing was ever added or it was cleared).
int LogLineCount(const QPlainTextEdit* view);
// Empties the view.
void ClearLogView(QPlainTextEdit* view);

// The caption of a view ("工作记录", "采集源码", "分析数据", "发送代码", "返回信息").
QString LogViewName(LogView view);

// An entry as lines for a headless run's standard error: every line that is not blank,
// each as "time [view] line" (a line that only holds a time stamp is left out: the
// prefix carries the time). Each line ends with "\n".
QString LogEchoLines(const QString& time, LogView view, const QString& text);
// Writes the entry's echo lines (time from the program's clock) to the descriptor, never
// blocking: when it has no room (a pipe nobody reads) the entry is dropped and counted,
// and the next entry that goes out says how many were left out.
void EchoLogEntry(int fd, LogView view, const QString& text);

// The views a ClearViews mode names: "" the three code views of a step, "all" every
// view, "info", "codeview", "codeview_fx", "codeview_post", "codeview_result" one view
// (exact comparison); anything else none.
std::vector<LogView> ViewsToClear(const QString& mode);

}  // namespace mk
