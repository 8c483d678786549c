#pragma once
// The data module: the one database connection the whole program shares, the main
// window's article query and the data sources the editors bind to.
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

namespace mk {

// Named values bound to a statement (":planid" -> 3). Names may be given with or
// without the leading ":".
using SqlParams = QList<QPair<QString, QVariant>>;

// A query model whose text is kept while it is closed, so it can be opened again
// with its previous SQL. The text is in the program's Jet form and passes the SQL
// adapter before it runs.
class TWorkQuery : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit TWorkQuery(QObject* parent = nullptr);
    // Sets the statement (and its named values); closes the query.
    void SetSql(const QString& jetSql, const SqlParams& params = {});
    QString Sql() const { return sql_; }
    // Runs the current statement on the shared connection and fetches every row.
    bool Open(QString* error = nullptr);
    // Runs this statement in place of the current one. On success its rows are shown and it
    // becomes the current statement; when another program's hold refuses it (*held, may be
    // null) the rows and the statement shown stay as they were; any other failure empties
    // the rows as Open does.
    bool Reopen(const QString& jetSql, QString* error = nullptr, bool* held = nullptr);
    void Close();
    bool Active() const { return active_; }

private:
    bool Run(QString* error, bool* held);

    QString sql_;
    SqlParams params_;
    bool active_ = false;
};

// A table model for an editor: yes/no values written through it are stored as -1/0
// and changes are written when the editor submits them.
class TTableSource : public QSqlTableModel {
    Q_OBJECT
public:
    TTableSource(const QString& table, QSqlDatabase db, QObject* parent = nullptr);
    QString TableName() const { return table_; }
    // Binds the model to its table (needs the open connection); does not select.
    bool Attach();
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QString table_;
};

class TDM {
public:
    // Registers itself as DM. Only one data module exists at a time.
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    QSqlDatabase Conn;       // the one shared connection (QSQLITE)
    TWorkQuery* Qwork;       // the main window's article query
    QSqlQueryModel* DSwork;  // source of the article grid (Qwork)
    TTableSource* DSplan;    // plan editor: table plan
    TTableSource* DScj;      // collection-rule editor: table rule_c
    TTableSource* DSkey;     // processing-rule editor: table rule_key
    TTableSource* DSpost;    // posting-rule editor: table rule_post
    TTableSource* DBase;     // basic settings window: table base

    // The database file (full path); set once at start, before Open.
    void SetDatabaseFile(const QString& path);
    QString DatabaseFile() const { return file_; }

    // Opens Conn unless it is open and proves it with a real query, so a file that is
    // not a database fails here. A missing file is never created. On failure Conn
    // stays closed, *error holds the reason and *code SQLite's result code (0 when the
    // failure did not come from SQLite).
    bool Open(QString* error = nullptr, int* code = nullptr);
    // How long a statement waits for another program's lock before it fails, for the
    // connection opened from now on (5000 ms unless set).
    void SetOpenBusyWait(int ms) { openBusyWaitMs_ = ms; }
    int OpenBusyWait() const { return openBusyWaitMs_; }
    // Closes Qwork and the data sources' rows, then the connection.
    void Close();
    bool IsOpen() const;
    // A real query on the open connection; *code as for Open.
    bool Test(QString* error = nullptr, int* code = nullptr);
    // Proves that the open connection can write: a write transaction that creates a table
    // and is rolled back, so the file, its folder (for the journal) and the lock are all
    // tried and nothing is changed. On failure *cause says why, in words for the user,
    // and *code holds SQLite's result code (0 when SQLite gave none).
    bool TestWrite(QString* cause = nullptr, int* code = nullptr);

    // Copies the open database into a new file at destPath (mode 0600) with the
    // SQLite backup API. An existing destPath is refused. *code as for Open (SQLITE_BUSY
    // when another program kept the database from being read past the busy wait).
    bool Backup(const QString& destPath, QString* error = nullptr, int* code = nullptr);

    static const char* ConnectionName();

private:
    QString file_;
    int openBusyWaitMs_ = 5000;
};

// The program's data module; set by the TDM constructor, cleared by its destructor.
extern TDM* DM;

// The SQLite connection under a Qt connection; null when it is not an open SQLite one.
sqlite3* SqliteHandle(const QSqlDatabase& db);

// While it lives, a statement of the connection that meets another program's lock waits
// for it at most `ms` milliseconds instead of the connection's whole busy wait, then
// fails (SQLITE_BUSY). For a write a closing window may leave undone, so that it never
// holds the window up. The connection's own wait comes back when it goes. Inside a write
// the user asked for (RunUserWrite, storage/user_write.h) it changes nothing.
class ShortBusyWait {
public:
    ShortBusyWait(const QSqlDatabase& db, int ms);
    ~ShortBusyWait();
    ShortBusyWait(const ShortBusyWait&) = delete;
    ShortBusyWait& operator=(const ShortBusyWait&) = delete;

private:
    sqlite3* handle_ = nullptr;
    int before_ = 0;
};

// Whether another program holds the database now and lets it go within `ms` milliseconds
// no sooner: for a read (it keeps readers out), or for a write (it holds the write lock).
// Tries for that long and lets go at once, changing nothing. False when it cannot tell: no
// open SQLite connection, or a transaction of the connection is open (it has what it needs).
bool DatabaseHeldNow(const QSqlDatabase& db, bool forWrite, int ms);

// The connection's busy wait in force now, in milliseconds (0 when it has none or is not
// an open SQLite connection).
int BusyWaitMs(const QSqlDatabase& db);

// The SQLite result code of a failed statement or transaction (primary or extended, as
// SQLite gave it); 0 when the failure did not come from SQLite.
int SqliteErrorCode(const QSqlError& error);
// True when a failed write says that the database takes no writes at all, so every
// further write fails the same way: the file or its folder cannot be written (read-only,
// no permission, the journal cannot be created), the disk is full, an I/O error, a
// damaged file or not a database, the file stayed locked past the wait, or memory ran
// out. After several of these SQLite may also have rolled back the open transaction on
// its own. False for a statement that was refused on its own account (a constraint such
// as a unique index, a value of the wrong kind, an error in the SQL) and when the code
// is unknown. False for SQLITE_LOCKED too: that is a conflict inside our one connection
// (a table dropped while a statement of the same connection still reads), which says
// nothing about the file; another program's lock comes back as SQLITE_BUSY.
bool IsUnwritableDatabase(int sqliteCode);
// True when a failed statement met a lock that another program holds past the wait
// (SQLITE_BUSY): nothing is wrong with the file, and the same statement succeeds once
// that program lets go.
bool IsHeldByAnotherProgram(int sqliteCode);
// Another program's hold is said once it has lasted this long: within a second of meeting
// it, while a hold of a moment (a sync tool's write) goes by without a word.
constexpr int HeldSayAfterMs = 500;

// A short-lived query on the shared connection (or a given one): set the Jet-form
// text, bind the named values, then Open (rows) or Exec (no rows), read fields by
// name, and let it go out of scope. Booleans are bound as -1/0.
class AdHocQuery {
public:
    AdHocQuery();                                  // on DM->Conn
    explicit AdHocQuery(const QSqlDatabase& db);
    AdHocQuery(const AdHocQuery&) = delete;
    AdHocQuery& operator=(const AdHocQuery&) = delete;

    // Sets the statement; clears the bound values and closes the query.
    void SetSql(const QString& jetSql);
    QString Sql() const { return sql_; }
    void Bind(const QString& name, const QVariant& value);
    void Bind(const SqlParams& params);

    // Runs a select and stands on its first row (Eof when there is none).
    bool Open();
    // Runs a statement that returns no rows.
    bool Exec();
    void Close();
    bool Active() const { return active_; }

    bool Eof() const;
    bool Next();                  // false when it moved past the last row
    int RecordCount();            // rows of the open select; keeps the position
    bool HasField(const QString& name) const;   // letter case ignored
    QStringList FieldNames() const;
    QVariant Field(const QString& name) const;  // invalid QVariant when absent
    QString FieldText(const QString& name) const;                 // NULL -> ""
    int FieldInt(const QString& name, int whenNull = 0) const;
    bool FieldBool(const QString& name, bool whenNull = false) const;  // non-zero -> true
    bool FieldIsNull(const QString& name) const;

    int RowsAffected() const;
    QVariant LastInsertId() const;
    QString LastError() const { return error_; }
    // The SQLite result code of the last failure (SqliteErrorCode); 0 after a success.
    int LastErrorCode() const { return errorCode_; }
    // The SQL text that ran last (after the adapter), for messages.
    QString RunSql() const { return runSql_; }

private:
    bool Run(bool wantRows);

    QSqlDatabase db_;
    QSqlQuery q_;
    QString sql_;
    QString runSql_;
    SqlParams params_;
    QString error_;
    int errorCode_ = 0;
    bool active_ = false;
};

}  // namespace mk
