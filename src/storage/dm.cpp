// The data module: shared connection, article query, editor data sources and the
// ad-hoc query used by every routine for its own SQL.
#include "storage/dm.h"

#include "storage/user_write.h"

#include "storage/jet_sql.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace mk {

TDM* DM = nullptr;

namespace {

// The connection is looked up by name without opening it, so callers get it in whatever state it
// is in and must check isOpen themselves.
QSqlDatabase SharedConn() {
    return QSqlDatabase::database(QLatin1String(TDM::ConnectionName()), false);
}

// Values as the database stores them: yes/no as -1/0, date/times as local text, and
// a text that was never set as an empty text rather than NULL.
QVariant StoredValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QVariant(SqlBool(v.toBool()));
    case QMetaType::QDateTime:
        return QVariant(SqlDateTimeText(v.toDateTime()));
    case QMetaType::QString:
        if (v.toString().isNull()) return QVariant(QString(QLatin1String("")));
        return v;
    default:
        return v;
    }
}

// Both Bind and PrepareStatement pass names through here, so "planid" and ":planid" name the same
// placeholder ":planid".
QString ParamName(const QString& name) {
    return name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
}

// Adapts, prepares and binds one statement. *runSql gets the SQLite text.
bool PrepareStatement(QSqlQuery* q, const QString& jetSql, const SqlParams& params, QString* runSql,
                      QString* error) {
    // Text the adapter rejects never reaches prepare; the message quotes at most the first 200
    // characters of the Jet text.
    const AdaptedSql a = AdaptJetSql(jetSql);
    if (!a.ok()) {
        *error = a.error + QStringLiteral(" in: ") + jetSql.left(200);
        return false;
    }
    *runSql = a.sql;
    if (!q->prepare(a.sql)) {
        *error = q->lastError().text() + QStringLiteral(" in: ") + a.sql.left(200);
        return false;
    }
    for (const auto& p : params) q->bindValue(ParamName(p.first), StoredValue(p.second));
    // The adapter's own values are bound after the caller's, so on a shared placeholder name the
    // adapter's value is the one that stays bound.
    for (const auto& p : a.values) q->bindValue(p.first, p.second);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- TWorkQuery

TWorkQuery::TWorkQuery(QObject* parent) : QSqlQueryModel(parent) {}

// Closing first means the rows of the previous statement are never shown under the new text.
void TWorkQuery::SetSql(const QString& jetSql, const SqlParams& params) {
    Close();
    sql_ = jetSql;
    params_ = params;
}

bool TWorkQuery::Open(QString* error) {
    Close();
    return Run(error, nullptr);
}

// The new text runs with no bound values, so it must carry its values inline. Unlike Open, nothing
// is closed first, so the old rows stay shown while the attempt runs.
bool TWorkQuery::Reopen(const QString& jetSql, QString* error, bool* held) {
    const QString before = sql_;
    const SqlParams paramsBefore = params_;
    sql_ = jetSql;
    params_.clear();
    bool wasHeld = false;
    const bool ok = Run(error, &wasHeld);
    if (held) *held = wasHeld;
    // Only a held failure restores the old text and values; after any other failure Sql() returns
    // the new text and the rows are empty.
    if (!ok && wasHeld) {
        sql_ = before;
        params_ = paramsBefore;
    }
    return ok;
}

bool TWorkQuery::Run(QString* error, bool* held) {
    QString err, runSql;
    bool wasHeld = false;
    QSqlDatabase db = SharedConn();
    if (!db.isOpen()) {
        err = QStringLiteral("database is not open");
    } else {
        QSqlQuery q(db);
        if (PrepareStatement(&q, sql_, params_, &runSql, &err)) {
            if (!q.exec()) {
                err = q.lastError().text();
                wasHeld = IsHeldByAnotherProgram(SqliteErrorCode(q.lastError()));
            } else {
                setQuery(std::move(q));
                while (canFetchMore()) fetchMore();
                // Fetching can fail after a successful exec; that failure counts like one from
                // exec.
                if (lastError().isValid()) err = lastError().text();
            }
        }
    }
    if (held) *held = wasHeld;
    if (!err.isEmpty()) {
        if (error) *error = err;
        // Rows kept from another program's hold stay on screen for the caller's retry.
        if (held && wasHeld) return false;
        clear();
        active_ = false;
        return false;
    }
    active_ = true;
    return true;
}

void TWorkQuery::Close() {
    // The model is reset only when it holds rows.
    if (active_) clear();
    active_ = false;
}

// ---------------------------------------------------------------- TTableSource

TTableSource::TTableSource(const QString& table, QSqlDatabase db, QObject* parent)
    : QSqlTableModel(parent, db), table_(table) {
    setEditStrategy(QSqlTableModel::OnManualSubmit);
}

bool TTableSource::Attach() {
    setTable(table_);
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    // A table that does not exist yields a record with no fields, so Attach then reports failure.
    return !lastError().isValid() && record().count() > 0;
}

bool TTableSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only edited values are converted (true becomes -1, a null text becomes ""); other roles pass
    // unchanged.
    return QSqlTableModel::setData(index, role == Qt::EditRole ? StoredValue(value) : value, role);
}

// ---------------------------------------------------------------- TDM

const char* TDM::ConnectionName() { return "mk-conn"; }

// Nothing is opened here: the sources are built on the registered but closed connection and bound
// to their tables only by Open. DSwork is Qwork under another name and is not deleted separately.
TDM::TDM() {
    Q_ASSERT(DM == nullptr);
    Conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(ConnectionName()));
    Qwork = new TWorkQuery();
    DSwork = Qwork;
    DSplan = new TTableSource(QStringLiteral("plan"), Conn);
    DScj = new TTableSource(QStringLiteral("rule_c"), Conn);
    DSkey = new TTableSource(QStringLiteral("rule_key"), Conn);
    DSpost = new TTableSource(QStringLiteral("rule_post"), Conn);
    DBase = new TTableSource(QStringLiteral("base"), Conn);
    DM = this;
}

// Every model goes and Conn drops its handle before removeDatabase, so no QSqlDatabase still
// refers to the connection when Qt removes it.
TDM::~TDM() {
    Close();
    delete DBase;
    delete DSpost;
    delete DSkey;
    delete DScj;
    delete DSplan;
    delete Qwork;
    Conn = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(ConnectionName()));
    if (DM == this) DM = nullptr;
}

void TDM::SetDatabaseFile(const QString& path) { file_ = path; }

bool TDM::IsOpen() const { return Conn.isOpen(); }

bool TDM::Open(QString* error, int* code) {
    if (code) *code = 0;
    // An already open connection is not reopened, only proved with Test.
    if (Conn.isOpen()) return Test(error, code);
    if (file_.isEmpty()) {
        if (error) *error = QStringLiteral("no database file set");
        return false;
    }
    // Opened read-write through a URI so that a missing file is reported instead of
    // being created empty.
    const QString uri = QUrl::fromLocalFile(QFileInfo(file_).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                        QStringLiteral("?mode=rw");
    Conn.setDatabaseName(uri);
    // The busy wait is read at open time, so SetOpenBusyWait acts only on the next Open; with the
    // default the options read "QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000".
    Conn.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(openBusyWaitMs_));
    if (!Conn.open()) {
        if (error) *error = Conn.lastError().text();
        if (code) *code = SqliteErrorCode(Conn.lastError());
        Conn.close();
        return false;
    }
    if (!Test(error, code)) {
        Conn.close();
        return false;
    }
    // Attach's result is not checked: a source whose table is missing stays unbound while Open
    // still succeeds.
    for (TTableSource* s : {DSplan, DScj, DSkey, DSpost, DBase}) s->Attach();
    return true;
}

void TDM::Close() {
    // The query and the sources let go of their rows before the connection closes.
    Qwork->Close();
    for (TTableSource* s : {DSplan, DScj, DSkey, DSpost, DBase}) s->clear();
    Conn.close();
}

bool TDM::Test(QString* error, int* code) {
    if (code) *code = 0;
    if (!Conn.isOpen()) {
        if (error) *error = QStringLiteral("database is not open");
        return false;
    }
    QSqlQuery q(Conn);
    // Counting the rows of sqlite_master makes SQLite read the file itself, which opening alone
    // does not.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master")) || !q.next()) {
        if (error) *error = q.lastError().text();
        if (code) *code = SqliteErrorCode(q.lastError());
        return false;
    }
    return true;
}

bool TDM::TestWrite(QString* cause, int* failedCode) {
    int code = 0;  // SQLite's extended result code of the failed statement
    auto fail = [&](const QString& why) {
        if (cause) *cause = why;
        if (failedCode) *failedCode = code;
        return false;
    };
    if (failedCode) *failedCode = 0;
    if (!Conn.isOpen()) return fail(QStringLiteral("database is not open"));
    sqlite3* handle = SqliteHandle(Conn);

    QSqlQuery q(Conn);
    QSqlError error;
    // The extended code is taken at the moment of failure, before the rollback runs another
    // statement and SQLite's last error code moves on.
    const auto failed = [&] {
        error = q.lastError();
        code = handle ? sqlite3_extended_errcode(handle) : 0;
    };
    // "begin immediate" takes the write lock at once, so a lock held elsewhere fails here rather
    // than at the create.
    if (!q.exec(QStringLiteral("begin immediate"))) {
        failed();
    } else {
        if (!q.exec(QStringLiteral("create table main.mk_write_check (x integer)"))) failed();
        // The statement is finished before the rollback so that no statement of the connection is
        // still pending when the transaction ends.
        q.finish();
        QSqlQuery(Conn).exec(QStringLiteral("rollback"));
    }
    // SQLite opens a file it may not write read-only without a word; say so plainly.
    if (handle && sqlite3_db_readonly(handle, "main") == 1) {
        // A read-only file overrides whatever error the transaction gave.
        code = SQLITE_READONLY;
        return fail(QStringLiteral("文件只读，当前用户没有写入权限"));
    }
    if (!error.isValid()) return true;
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // The low byte is the primary code: every extended CANTOPEN code matches the second test.
    // SQLITE_READONLY_DIRECTORY has READONLY as its primary code, so it is compared whole.
    if (code == SQLITE_READONLY_DIRECTORY || (code & 0xff) == SQLITE_CANTOPEN)
        return fail(QStringLiteral("不能在所在文件夹中创建日志文件，文件夹只读或当前用户没有写入权限（") + text +
                    QStringLiteral("）"));
    if ((code & 0xff) == SQLITE_FULL) return fail(QStringLiteral("磁盘已满（") + text + QStringLiteral("）"));
    return fail(text);
}

bool TDM::Backup(const QString& destPath, QString* error, int* code) {
    if (code) *code = 0;
    auto fail = [&](const QString& msg) {
        if (error) *error = msg;
        return false;
    };
    if (!Conn.isOpen()) return fail(QStringLiteral("database is not open"));
    sqlite3* src = SqliteHandle(Conn);
    if (!src) return fail(QStringLiteral("no SQLite handle"));

    // The copy is written under a temporary name and put in place only when complete, so
    // a backup cut off half-way is never taken for a good one. It is created here so it
    // is private from its first byte.
    if (QFileInfo::exists(destPath)) return fail(QStringLiteral("cannot create ") + destPath);
    // For destPath "/x/db.bak" the copy is built as "/x/db.bak.part".
    const QString partPath = destPath + QStringLiteral(".part");
    const QByteArray native = QFile::encodeName(partPath);
    ::unlink(native.constData());
    // O_EXCL together with mode 0600 means the file is created by this call, with owner-only
    // permissions from the start.
    const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return fail(QStringLiteral("cannot create ") + destPath);
    ::close(fd);

    sqlite3* dst = nullptr;
    QString msg;
    // Opened without SQLITE_OPEN_CREATE, so SQLite writes into the empty file just made and cannot
    // make one of its own.
    if (sqlite3_open_v2(native.constData(), &dst, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        msg = QString::fromUtf8(sqlite3_errmsg(dst));
    } else {
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) {
            msg = QString::fromUtf8(sqlite3_errmsg(dst));
        } else {
            // A page count of -1 copies the whole database in one step.
            const int rc = sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE) {
                msg = QString::fromUtf8(sqlite3_errstr(rc));
                // Only a failed copy step sets *code; failures to open or start the copy leave it
                // at 0.
                if (code) *code = rc;
            }
        }
    }
    // The handle is closed on every path, including a failed open.
    sqlite3_close(dst);
    if (msg.isEmpty()) {
        // link() never replaces an existing file, unlike rename().
        const QByteArray target = QFile::encodeName(destPath);
        if (::link(native.constData(), target.constData()) != 0) msg = QStringLiteral("cannot create ") + destPath;
    }
    ::unlink(native.constData());
    if (!msg.isEmpty()) return fail(msg);
    return true;
}

// ---------------------------------------------------------------- Failed writes

sqlite3* SqliteHandle(const QSqlDatabase& db) {
    if (!db.isValid() || !db.isOpen() || !db.driver()) return nullptr;
    const QVariant h = db.driver()->handle();
    // The QSQLITE driver hands out its handle as a "sqlite3*" inside the QVariant; any other type
    // name means a different driver.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

bool DatabaseHeldNow(const QSqlDatabase& db, bool forWrite, int ms) {
    sqlite3* handle = SqliteHandle(db);
    // With autocommit off a transaction of this connection is open, and probing could deadlock
    // against it or commit it.
    if (!handle || !sqlite3_get_autocommit(handle)) return false;
    const ShortBusyWait moment(db, ms);
    int rc = SQLITE_OK;
    if (forWrite) {
        // The write lock is taken and handed back at once, so the probe changes nothing.
        rc = sqlite3_exec(handle, "begin immediate", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) sqlite3_exec(handle, "rollback", nullptr, nullptr, nullptr);
    } else {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(handle, "select count(*) from sqlite_master", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    // Only a busy result counts as a hold; any other failure of the probe gives false.
    return IsHeldByAnotherProgram(rc);
}

int BusyWaitMs(const QSqlDatabase& db) {
    sqlite3* handle = SqliteHandle(db);
    if (!handle) return 0;
    int ms = 0;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "pragma busy_timeout", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        ms = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return ms;
}

ShortBusyWait::ShortBusyWait(const QSqlDatabase& db, int ms) : handle_(SqliteHandle(db)) {
    // Inside a write the user asked for, that write's own short wait stands.
    if (UserWriteRunning()) handle_ = nullptr;
    if (!handle_) return;
    // The wait in force now (the connection's own, or one a caller set).
    before_ = BusyWaitMs(db);
    sqlite3_busy_timeout(handle_, ms);
}

ShortBusyWait::~ShortBusyWait() {
    // The wait recorded at construction is put back, so nested ShortBusyWaits unwind in order.
    if (handle_) sqlite3_busy_timeout(handle_, before_);
}

int SqliteErrorCode(const QSqlError& error) {
    if (!error.isValid()) return 0;
    bool ok = false;
    // QSQLITE gives the code as text; text that is not a number yields 0.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

bool IsUnwritableDatabase(int sqliteCode) {
    // Masking to the primary code makes extended codes count too: SQLITE_IOERR_WRITE has primary
    // code IOERR and so gives true.
    switch (sqliteCode & 0xff) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

// Extended busy codes such as SQLITE_BUSY_SNAPSHOT also count.
bool IsHeldByAnotherProgram(int sqliteCode) { return (sqliteCode & 0xff) == SQLITE_BUSY; }

// ---------------------------------------------------------------- AdHocQuery

AdHocQuery::AdHocQuery() : AdHocQuery(DM ? DM->Conn : SharedConn()) {}

AdHocQuery::AdHocQuery(const QSqlDatabase& db) : db_(db), q_(db) {}

void AdHocQuery::SetSql(const QString& jetSql) {
    Close();
    sql_ = jetSql;
    params_.clear();
}

void AdHocQuery::Bind(const QString& name, const QVariant& value) {
    const QString n = ParamName(name);
    for (auto& p : params_) {
        // Names are matched without regard to case, and the first spelling is kept: Bind("PlanId",
        // 1) followed by Bind(":planid", 2) leaves one entry ":PlanId" = 2.
        if (p.first.compare(n, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    params_.append({n, value});
}

void AdHocQuery::Bind(const SqlParams& params) {
    for (const auto& p : params) Bind(p.first, p.second);
}

bool AdHocQuery::Run(bool wantRows) {
    Close();
    error_.clear();
    errorCode_ = 0;
    if (!db_.isOpen()) {
        error_ = QStringLiteral("database is not open");
        return false;
    }
    // A fresh QSqlQuery on each run carries nothing over from the previous statement.
    q_ = QSqlQuery(db_);
    if (!PrepareStatement(&q_, sql_, params_, &runSql_, &error_)) {
        // When the adapter refused the text, nothing was prepared and the code is 0.
        errorCode_ = SqliteErrorCode(q_.lastError());
        return false;
    }
    if (!q_.exec()) {
        error_ = q_.lastError().text() + QStringLiteral(" in: ") + runSql_.left(200);
        errorCode_ = SqliteErrorCode(q_.lastError());
        return false;
    }
    active_ = true;
    // Only Open moves to the first row; after Exec, Eof stays true.
    if (wantRows) q_.first();
    return true;
}

bool AdHocQuery::Open() { return Run(true); }

bool AdHocQuery::Exec() { return Run(false); }

void AdHocQuery::Close() {
    if (active_) q_.finish();
    active_ = false;
}

bool AdHocQuery::Eof() const { return !active_ || !q_.isValid(); }

bool AdHocQuery::Next() { return active_ && q_.next(); }

int AdHocQuery::RecordCount() {
    if (!active_ || !q_.isSelect()) return 0;
    const int at = q_.at();
    int n = 0;
    // For an empty result last() fails and n stays 0. Standing on row 3 of 10 gives n = 10, and
    // the query is then sought back to row 3.
    if (q_.last()) n = q_.at() + 1;
    if (at >= 0)
        q_.seek(at);
    else if (at == QSql::BeforeFirstRow)
        q_.first();  // an open query stands on its first row
    else
        q_.next();   // past the end stays past the end
    return n;
}

// QSqlRecord matches field names without regard to case.
bool AdHocQuery::HasField(const QString& name) const { return q_.record().indexOf(name) >= 0; }

QStringList AdHocQuery::FieldNames() const {
    QStringList names;
    const QSqlRecord r = q_.record();
    for (int i = 0; i < r.count(); ++i) names << r.fieldName(i);
    return names;
}

QVariant AdHocQuery::Field(const QString& name) const {
    if (Eof()) return QVariant();
    const int i = q_.record().indexOf(name);
    return i < 0 ? QVariant() : q_.value(i);
}

bool AdHocQuery::FieldIsNull(const QString& name) const {
    const QVariant v = Field(name);
    return !v.isValid() || v.isNull();
}

QString AdHocQuery::FieldText(const QString& name) const {
    const QVariant v = Field(name);
    // An absent field or no current row gives an invalid QVariant, which also reads as null and so
    // gives "".
    return v.isNull() ? QString(QLatin1String("")) : v.toString();
}

int AdHocQuery::FieldInt(const QString& name, int whenNull) const {
    const QVariant v = Field(name);
    if (!v.isValid() || v.isNull()) return whenNull;
    return v.toInt();
}

bool AdHocQuery::FieldBool(const QString& name, bool whenNull) const {
    const QVariant v = Field(name);
    if (!v.isValid() || v.isNull()) return whenNull;
    // Stored yes values of -1 and 1 both read as true.
    return v.toLongLong() != 0;
}

int AdHocQuery::RowsAffected() const { return q_.numRowsAffected(); }

QVariant AdHocQuery::LastInsertId() const { return q_.lastInsertId(); }

}  // namespace mk
