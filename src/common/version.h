#pragma once
// Dotted version texts ("2.4.12") compared part by part as numbers.
#include <QString>
#include <QStringList>

namespace mk {

// The first four parts of a version text; a part that is not there is "0"
// ("2.6" -> "2","6","0","0"; "" -> "","0","0","0").
QStringList SplitVersion(const QString& version);

// 1 when a is newer than b, -1 when older, 0 when equal. When a part of either text
// is not a decimal integer (an empty part included), the whole texts are compared
// character by character instead.
int CompareVersion(const QString& a, const QString& b);

}  // namespace mk
