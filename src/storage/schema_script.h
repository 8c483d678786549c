#pragma once
#include <QString>

namespace mk {

// Creates a new SQLite database file at dbPath (mode 0600) and runs every statement
// of the script file in one transaction. An existing file is refused.
bool CreateDatabaseFromScript(const QString& scriptPath, const QString& dbPath, QString* error);

// Runs the statements of a script text on an open connection (statements end with ';'
// at the end of a line; "--" lines are comments).
bool RunSqlScript(const QString& connectionName, const QString& script, QString* error);

}  // namespace mk
