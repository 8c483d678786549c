#pragma once
// The time stamps of the daily run counters kept in the settings file (section planday,
// keys "plantime" + plan id): written by the run control when a plan runs, read by it
// and by the plan editor when the daily limit changes.
#include <QDateTime>
#include <QString>

namespace mk {

// The stamp as written ("yyyy-MM-dd HH:mm:ss").
QString QuotaStampText(const QDateTime& t);
// A stamp as read, also in the older forms; invalid when unreadable.
QDateTime ParseQuotaStamp(const QString& text);

}  // namespace mk
