#pragma once
// Small helpers every run step writes its log with: the time stamp that opens an entry,
// the separator line of the code views, and text conversions between the GBK fields of
// the run records and the wide texts of the log.
#include "common/log_sink.h"

#include <QString>
#include <string>
#include <string_view>

namespace mk {

// The current local time as the log shows it ("HH:mm:ss").
QString LogTimeStamp();
// The green line of 88 "=" plus CR LF that closes a section of a code view.
void AppendSeparator(LogView view);
// A code-view section: a blue header, the text in black, the separator.
void AppendSection(LogView view, const QString& header, const QString& text);

// An analysis entry: a blue header, the value in black, an empty line.
void AppendFxEntry(const QString& header, const QString& value);

QString W(std::string_view gbk);
std::string G(QStringView wide);

}  // namespace mk
