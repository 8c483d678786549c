#pragma once
// Databases as older versions of the program left them, for the upgrade tests: the
// current schema minus the columns later versions added, with the older types, keys
// and constraints, and a few rows of old data (fixtures/old_rows.sql).
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mktest {

// A column some version added, and what a row that existed before holds in it afterwards
// ("typeof:value"; nullptr when another step rewrites it).
struct AddedColumn {
    const char* version;
    const char* table;
    const char* column;
    const char* oldRowValue;
};
const std::vector<AddedColumn>& AddedColumns();

// Schema versions of the fixtures, oldest first; "" has no softver column at all. The
// "2.4" file was partly upgraded before: rule_post already has replyfield and
// paralistvalue, rule_c has spfrompage.
const QStringList& OldVersions();

// True when version is older than threshold ("" is older than all).
bool OlderThan(const QString& version, const char* threshold);
bool HasColumnAt(const QString& version, const QString& table, const QString& column);

// Writes a fixture database at that version (with its rows) to path.
bool MakeOldDatabase(const QString& path, const QString& version, QString* error);

// "typeof:value" of one cell, the form the tests compare.
QString Cell(const QSqlDatabase& db, const QString& sql);

}  // namespace mktest
