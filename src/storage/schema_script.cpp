/*
 * Builds a new SQLite database from a UTF-8 script file. The file is first created empty with
 * owner-only permissions and O_EXCL. It is then opened on a connection named uniquely for this
 * call, and the script's statements run inside one WriteTransaction. RunSqlScript splits the text
 * at lines ending in ';' and drops lines that begin with "--". When any step after the file's
 * creation fails, the file is removed.
 */
#include "storage/schema_script.h"

#include "storage/write_transaction.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace mk {

bool RunSqlScript(const QString& connectionName, const QString& script, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QString stmt;
    const QStringList lines = script.split('\n');
    auto runOne = [&](const QString& text) -> bool {
        const QString t = text.trimmed();
        // Blank text, such as whitespace after the last ';', counts as success without running
        // anything.
        if (t.isEmpty()) return true;
        QSqlQuery q(db);
        if (!q.exec(t)) {
            if (error) *error = q.lastError().text() + " in: " + t.left(200);
            return false;
        }
        return true;
    };
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith("--")) continue;
        // The raw line is kept so the statement keeps its layout; only the trimmed copy decides
        // comment and end. For example, "CREATE TABLE t(" followed by " a INT);" runs as one
        // statement.
        stmt += raw + '\n';
        if (line.endsWith(';')) {
            if (!runOne(stmt)) return false;
            stmt.clear();
        }
    }
    // Text after the last ';' runs as a final statement.
    return runOne(stmt);
}

bool CreateDatabaseFromScript(const QString& scriptPath, const QString& dbPath, QString* error) {
    QFile f(scriptPath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot read " + scriptPath;
        return false;
    }
    const QString script = QString::fromUtf8(f.readAll());
    // Create the file ourselves so it is private from its first byte.
    const QByteArray native = QFile::encodeName(dbPath);
    // O_EXCL refuses a path that already exists. The descriptor is closed at once, and SQLite then
    // opens the empty file as a new database.
    int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) {
        if (error) *error = "cannot create " + dbPath;
        return false;
    }
    ::close(fd);
    const QString conn = "mkdbgen-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", conn);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            if (error) *error = db.lastError().text();
        } else {
            WriteTransaction transaction(db);
            ok = transaction.Begin() && RunSqlScript(conn, script, error);
            if (ok) ok = transaction.Commit();
            if (!ok && error && error->isEmpty()) *error = transaction.LastError();
            transaction.Rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    if (!ok) QFile::remove(dbPath);
    return ok;
}

}  // namespace mk
