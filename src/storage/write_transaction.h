#pragma once
// A transaction that writes. It takes the database's write lock when it begins (BEGIN
// IMMEDIATE), before any of its statements reads: while another program holds the lock for
// a moment, SQLite then waits for it (the connection's busy wait), where a transaction that
// had read first would be refused at once. Every multi-statement write of the program goes
// through it; a single statement outside a transaction needs none.
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace mk {

class WriteTransaction {
public:
    WriteTransaction();  // on DM->Conn
    explicit WriteTransaction(const QSqlDatabase& db);
    // Rolls back what was begun and not committed.
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Begins the transaction and takes the write lock, waiting as long as the connection's
    // busy wait allows. Inside a transaction already open on the connection it opens a
    // savepoint instead, which the outer transaction then commits or drops. False (with
    // the reason in LastError) when the lock cannot be had.
    bool Begin();
    // Commits. False when the commit fails; the transaction is then rolled back, so
    // nothing of it is stored (SQLite may already have dropped it on its own).
    bool Commit();
    // Drops what the transaction wrote; nothing when it is not open.
    void Rollback();
    bool Active() const { return active_; }

    QString LastError() const { return error_; }
    // The SQLite result code of the last failure (see SqliteErrorCode); 0 after a success.
    int LastErrorCode() const { return errorCode_; }

private:
    bool Run(const QString& sql);
    bool InTransaction() const;

    QSqlDatabase db_;
    QString savepoint_;  // set when nested in a transaction of the connection
    QString error_;
    int errorCode_ = 0;
    bool active_ = false;
};

// Runs statements (Jet SQL with their bound values) in order under one write lock on
// DM->Conn: all of them are stored or none is. False with the database's message when the
// lock cannot be had or a statement or the commit fails.
using SqlStatement = QPair<QString, QList<QPair<QString, QVariant>>>;
bool ExecAllOrNone(const QList<SqlStatement>& statements, QString* error = nullptr);

}  // namespace mk
