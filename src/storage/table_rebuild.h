#pragma once
// Rebuilding a table with changed column definitions or constraints, which SQLite's
// ALTER TABLE cannot do in place: the present columns stay in their order, every row is
// copied with its id, and the table's indexes and id counter are carried over.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace mk {

// The column definitions and table constraints of a CREATE TABLE text, as written.
std::optional<QStringList> SplitTableDefinition(const QString& createSql);
// Column name of a definition item; empty for a table constraint.
QString DefinitionColumn(const QString& item);
// The item without its UNIQUE constraint (with its name and conflict clause, if any).
QString WithoutUnique(const QString& item);
// True for a table constraint "UNIQUE (col)" (named or not) on that one column.
bool IsUniqueConstraintOn(const QString& item, const QString& column);

// The CREATE TABLE text of a table (name compared without letter case); empty if none.
QString TableSql(const QSqlDatabase& db, const QString& table);
// Unique indexes that cover exactly the one column (names of created and automatic ones).
QStringList UniqueIndexesOn(const QSqlDatabase& db, const QString& table, const QString& column);

struct TableRebuild {
    QString table;
    // Turns the present definition items into the new ones.
    std::function<QStringList(const QStringList&)> edit;
    // Indexes (by name) not to create again.
    QStringList dropIndexes;
};

// Runs the rebuild on db inside the caller's transaction. Every changing statement goes
// through exec (which may refuse it); reads run directly.
bool RebuildTable(const QSqlDatabase& db, const TableRebuild& rebuild,
                  const std::function<bool(const QString& sql)>& exec, QString* error);

}  // namespace mk
