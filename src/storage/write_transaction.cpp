// Write transactions that take the write lock first. The statements go through queries of
// their own rather than QSqlDatabase::transaction/commit, which begin a deferred
// transaction and drop SQLite's result code of a failed commit; Qt's SQLite driver keeps
// no transaction state of its own, so both ways leave it in step.
#include "storage/write_transaction.h"

#include "storage/dm.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

namespace mk {

WriteTransaction::WriteTransaction() : WriteTransaction(DM ? DM->Conn : QSqlDatabase()) {}

WriteTransaction::WriteTransaction(const QSqlDatabase& db) : db_(db) {}

WriteTransaction::~WriteTransaction() { Rollback(); }

bool WriteTransaction::Run(const QString& sql) {
    QSqlQuery q(db_);
    if (q.exec(sql)) return true;
    error_ = q.lastError().text();
    errorCode_ = SqliteErrorCode(q.lastError());
    return false;
}

bool WriteTransaction::InTransaction() const {
    sqlite3* h = SqliteHandle(db_);
    return h && sqlite3_get_autocommit(h) == 0;
}

bool WriteTransaction::Begin() {
    error_.clear();
    errorCode_ = 0;
    if (active_) return true;
    if (!db_.isValid() || !db_.isOpen()) {
        error_ = QStringLiteral("database is not open");
        return false;
    }
    if (InTransaction()) {
        // The outer transaction already holds the lock (or takes it with its first write).
        static int counter = 0;
        savepoint_ = QStringLiteral("mk_write_") + QString::number(++counter);
        if (!Run(QStringLiteral("savepoint ") + savepoint_)) {
            savepoint_.clear();
            return false;
        }
    } else {
        savepoint_.clear();
        if (!Run(QStringLiteral("begin immediate"))) return false;
    }
    active_ = true;
    return true;
}

bool WriteTransaction::Commit() {
    error_.clear();
    errorCode_ = 0;
    if (!active_) {
        error_ = QStringLiteral("no transaction is open");
        return false;
    }
    const bool ok = savepoint_.isEmpty() ? Run(QStringLiteral("commit"))
                                         : Run(QStringLiteral("release savepoint ") + savepoint_);
    if (ok) {
        active_ = false;
        savepoint_.clear();
        return true;
    }
    // A commit that could not take its lock in time leaves the transaction open: drop it,
    // keeping the commit's reason.
    const QString error = error_;
    const int code = errorCode_;
    Rollback();
    error_ = error;
    errorCode_ = code;
    return false;
}

void WriteTransaction::Rollback() {
    if (!active_) return;
    active_ = false;
    // After some failures SQLite has rolled the transaction back on its own already.
    if (!InTransaction()) {
        savepoint_.clear();
        return;
    }
    if (savepoint_.isEmpty()) {
        Run(QStringLiteral("rollback"));
        return;
    }
    if (Run(QStringLiteral("rollback to savepoint ") + savepoint_))
        Run(QStringLiteral("release savepoint ") + savepoint_);
    savepoint_.clear();
}

bool ExecAllOrNone(const QList<SqlStatement>& statements, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!DM) return fail(QStringLiteral("no database"));
    WriteTransaction transaction(DM->Conn);
    if (!transaction.Begin()) return fail(transaction.LastError());
    for (const SqlStatement& st : statements) {
        AdHocQuery q(DM->Conn);
        q.SetSql(st.first);
        q.Bind(st.second);
        if (!q.Exec()) return fail(q.LastError());  // rolled back as the transaction ends
    }
    return transaction.Commit() || fail(transaction.LastError());
}

}  // namespace mk
