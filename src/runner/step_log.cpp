// Log helpers shared by the run steps.
#include "runner/step_log.h"

#include "platform/clock.h"
#include "text/codec.h"

namespace mk {

// Formats the current local time in 24-hour form with leading zeros, so five past two in the
// afternoon reads "14:05:09".
QString LogTimeStamp() { return CurrentLocalTime().toString(QStringLiteral("HH:mm:ss")); }

void AppendSeparator(LogView view) {
    // The line carries its own CR LF, so whatever is appended next starts on a fresh line.
    AppendLog(view, QString(88, QLatin1Char('=')) + QStringLiteral("\r\n"), LogColour::Green);
}

void AppendSection(LogView view, const QString& header, const QString& text) {
    AppendLog(view, header, LogColour::Blue);
    AppendLog(view, text, LogColour::Black);
    AppendSeparator(view);
}

// Always writes to the CodeFx view, and ends with a blank line instead of the separator line.
void AppendFxEntry(const QString& header, const QString& value) {
    AppendLog(LogView::CodeFx, header, LogColour::Blue);
    AppendLog(LogView::CodeFx, value, LogColour::Black);
    AppendBlankLine(LogView::CodeFx);
}

// W turns GBK bytes into wide text; G turns wide text back into GBK.
QString W(std::string_view gbk) { return GbkToWide(gbk); }
std::string G(QStringView wide) { return WideToGbk(wide); }

}  // namespace mk
