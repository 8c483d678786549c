// Daily counter stamps of the settings file.
#include "common/daily_quota.h"

#include "platform/text.h"

namespace mk {

// Writes the first form ParseQuotaStamp tries, so a written stamp reads back to the second.
QString QuotaStampText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QDateTime ParseQuotaStamp(const QString& text) {
    const QString s = TrimW(text);
    // The first form that parses wins; a date-only stamp reads as midnight.
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd H:mm:ss", "yyyy/M/d H:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(s, QLatin1String(fmt));
        if (t.isValid()) return t;
    }
    return {};
}

}  // namespace mk
