#pragma once
// The SQL adapter: statements keep the Jet form the program has always used and are
// turned into SQLite statements here. Literal values never end up in the SQL text of
// a data statement: double-quoted literals, now() and #date# literals become bound
// values.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "platform/clock.h"

namespace mk {

struct AdaptedSql {
    QString sql;                               // SQLite text
    QList<QPair<QString, QVariant>> values;    // generated named values (":jv0", ...)
    QString error;                             // set when the text cannot be adapted
    bool ok() const { return error.isEmpty(); }
};

// select top N -> limit N (also in sub-selects), true/false -> -1/0 (tests against
// true: "=true" -> "<>0", "<>true" -> "=0"), now() -> local
// time, delete * from -> delete from, delete from (select top N * from T ...) -> a
// delete of those rows of T, #date# -> date text, DateDiff("d",a,b), InStr, LCase.
AdaptedSql AdaptJetSql(const QString& jetSql);

// Date/times are stored as local "yyyy-MM-dd HH:mm:ss".
QString SqlDateTimeText(const QDateTime& t);

// Yes/no values as stored: true -1, false 0.
inline int SqlBool(bool b) { return b ? -1 : 0; }

// An id taken from text (settings file, a tree node, a grid cell): an optional sign
// and decimal digits only, surrounding blanks allowed; anything else is no id.
std::optional<qint64> ParseSqlId(const QString& text);

}  // namespace mk
