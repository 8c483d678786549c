#pragma once
// Statements the editor tests run on the test database through the data module, and the
// rule groups they add with them.
#include "storage/dm.h"

#include <QString>
#include <gtest/gtest.h>

namespace mktest {

// Runs a statement; the new row's id.
inline qint64 ExecSql(const QString& sql) {
    mk::AdHocQuery q;
    q.SetSql(sql);
    EXPECT_TRUE(q.Exec()) << q.LastError().toStdString();
    return q.LastInsertId().toLongLong();
}

// The first column of the first row, "<none>" without a row.
inline QString ScalarSql(const QString& sql) {
    mk::AdHocQuery q;
    q.SetSql(sql);
    EXPECT_TRUE(q.Open()) << q.LastError().toStdString();
    return q.Eof() ? QStringLiteral("<none>") : q.Field(q.FieldNames().first()).toString();
}

// Adds a rule group of a kind ("cj", "key", "post", "plan"); its id.
inline qint64 AddGroup(const QString& name, const QString& kind) {
    return ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('%1', '%2')").arg(name, kind));
}

}  // namespace mktest
