#pragma once
// Bringing the database to the current schema at start.
#include <QString>

namespace mk {

// Schema version of a current database (base.softver).
extern const QString CurrentSchemaVersion;  // "2.6.2"

// Opens the shared connection and makes sure the database has the current schema;
// also reads ProductVer from base.productver (20000 when the column is missing).
// Returns true when the database is current. Called once by the start-up check.
//
// Only current databases are accepted so far: a file that needs an upgrade is refused
// with a message on stderr and nothing in it is changed.
bool UpgradeDatabase();

}  // namespace mk
