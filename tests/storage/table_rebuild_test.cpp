// Reading CREATE TABLE texts and rebuilding a table with a changed definition.
#include "storage/table_rebuild.h"

#include "fixtures/temp_dir.h"
#include "old_db.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Items are split only at commas outside quotes, brackets and nested parentheses, and they come
// back trimmed, so 'x,y', char(13, 10), "c,d", VARCHAR(5) and UNIQUE (a, b) each stay whole.
TEST(TableDefinition, ItemsColumnsAndUniqueConstraints) {
    const auto items = SplitTableDefinition(
        "CREATE TABLE t (\n  a INTEGER PRIMARY KEY,\n  b TEXT DEFAULT ('x,y' || char(13, 10)),\n"
        "  \"c,d\" VARCHAR(5), [e] TEXT, unique_col INTEGER,\n  CONSTRAINT u UNIQUE (a, b), CHECK (a > 0)\n)");
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (QStringList{"a INTEGER PRIMARY KEY", "b TEXT DEFAULT ('x,y' || char(13, 10))",
                                   "\"c,d\" VARCHAR(5)", "[e] TEXT", "unique_col INTEGER", "CONSTRAINT u UNIQUE (a, b)",
                                   "CHECK (a > 0)"}));
    QStringList columns;
    // A column item gives its bare name with quotes or brackets removed, and a table constraint
    // gives an empty name; unique_col shows that a name starting with a keyword is still a column.
    for (const QString& item : *items) columns << DefinitionColumn(item);
    EXPECT_EQ(columns, (QStringList{"a", "b", "c,d", "e", "unique_col", "", ""}));
    // Text with no parenthesised body gives no item list.
    EXPECT_FALSE(SplitTableDefinition("CREATE TABLE t"));

    struct Case {
        const char* item;
        const char* withoutUnique;
    } cases[] = {
        {"title VARCHAR(255) COLLATE NOCASE CONSTRAINT title UNIQUE", "title VARCHAR(255) COLLATE NOCASE"},
        {"link TEXT UNIQUE ON CONFLICT IGNORE NOT NULL", "link TEXT NOT NULL"},
        {"link TEXT unique", "link TEXT"},
        {"x TEXT DEFAULT 'UNIQUE'", "x TEXT DEFAULT 'UNIQUE'"},
    };
    // UNIQUE is removed together with its CONSTRAINT name or ON CONFLICT clause, in any letter
    // case; COLLATE, NOT NULL and a quoted 'UNIQUE' default all stay.
    for (const Case& c : cases) EXPECT_EQ(WithoutUnique(c.item), c.withoutUnique) << c.item;

    // Only a table-level UNIQUE on exactly this one column counts, matched across quotes and case,
    // with COLLATE allowed; a second column, a longer name or a column-level UNIQUE does not
    // count.
    EXPECT_TRUE(IsUniqueConstraintOn("UNIQUE (link)", "link"));
    EXPECT_TRUE(IsUniqueConstraintOn("CONSTRAINT link UNIQUE (\"LINK\" COLLATE NOCASE)", "link"));
    EXPECT_FALSE(IsUniqueConstraintOn("UNIQUE (link, title)", "link"));
    EXPECT_FALSE(IsUniqueConstraintOn("UNIQUE (linkx)", "link"));
    EXPECT_FALSE(IsUniqueConstraintOn("link TEXT UNIQUE", "link"));
}

TEST(TableRebuild, KeepsRowsIdsIndexesAndTheIdCounter) {
    mktest::TempDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rebuild-test");
        db.setDatabaseName(dir.file("t.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Ids 3 and 7 exist and the AUTOINCREMENT counter is raised to 40, so the rebuild must
        // carry the counter over rather than take it from the largest id.
        for (const char* sql : {
                 "create table t (id INTEGER PRIMARY KEY AUTOINCREMENT, \"my name\" TEXT COLLATE NOCASE, v TEXT UNIQUE)",
                 "create index t_name on t (\"my name\")",
                 "insert into t (id, \"my name\", v) values (3, 'a', 'x'), (7, 'b', 'y')",
                 "update sqlite_sequence set seq = 40 where name = 't'",
             })
            ASSERT_TRUE(q.exec(sql)) << sql;

        ASSERT_TRUE(db.transaction());
        int statements = 0;
        QString error;
        // The definition drops UNIQUE from column v only, and the unique indexes on v are looked
        // up before any rebuild statement runs; each statement is counted and run through the
        // callback.
        const bool ok = RebuildTable(
            db,
            {"t",
             [](const QStringList& items) {
                 QStringList out;
                 for (const QString& item : items) out << (DefinitionColumn(item) == "v" ? WithoutUnique(item) : item);
                 return out;
             },
             UniqueIndexesOn(db, "t", "v")},
            [&](const QString& sql) {
                ++statements;
                return QSqlQuery(db).exec(sql);
            },
            &error);
        ASSERT_TRUE(ok) << error.toStdString();
        ASSERT_TRUE(db.commit());
        EXPECT_GT(statements, 0);

        EXPECT_EQ(mktest::Cell(db, "select typeof(group_concat(id)), group_concat(id) from t"), "text:3,7");
        // The automatic index that v's UNIQUE had is gone, and t_name is back.
        EXPECT_EQ(mktest::Cell(db, "select 'index', group_concat(name) from sqlite_master where type='index'"),
                  "index:t_name");
        EXPECT_TRUE(q.exec("insert into t (\"my name\", v) values ('A', 'x')"));  // v no longer unique
        // 40 from sqlite_sequence, plus one.
        EXPECT_EQ(q.lastInsertId().toInt(), 41);
        EXPECT_EQ(mktest::Cell(db, "select 'n', count(*) from t where \"my name\"='a'"), "n:2");  // collation kept
        // No table or index with rebuild in its name is left behind.
        EXPECT_EQ(mktest::Cell(db, "select 'n', count(*) from sqlite_master where name like '%rebuild%'"), "n:0");
        db.close();
    }
    QSqlDatabase::removeDatabase("rebuild-test");
}

}  // namespace
