// Older fixture databases derived from the current schema script and the version history.
#include "old_db.h"

#include "common/version.h"
#include "platform/text.h"
#include "storage/schema_script.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace mktest {

// Lists the version at which each column was added. HasColumnAt looks a column up by exact table
// and by column name without case, and the first match decides.
const std::vector<AddedColumn>& AddedColumns() {
    static const std::vector<AddedColumn> columns = {
        {"2.4", "base", "softver", nullptr},
        {"2.4.5", "list", "listlink", "text:"},
        {"2.4.5", "rule_key", "key_content", "text:"},
        {"2.4.5", "rule_key", "synword", "text:"},
        {"2.4.5", "rule_c", "Compresspage", "integer:0"},
        {"2.4.5", "rule_c", "charset", "integer:0"},
        {"2.4.5", "base", "transrule", "text:"},
        {"2.4.5", "base", "transrule2", "text:"},
        {"2.4.5", "rule_post", "ftpisproxy", "integer:0"},
        {"2.4.5", "rule_post", "ftpproxyport", "integer:80"},
        {"2.4.5", "rule_post", "ftpproxyURL", "text:"},
        {"2.4.5", "rule_post", "ftpproxyuser", "text:"},
        {"2.4.5", "rule_post", "ftpproxypwd", "text:"},
        {"2.4.5", "rule_post", "iscut", "integer:0"},
        {"2.4.5", "base", "trymax", "integer:1"},
        {"2.4.5", "rule_c", "accessdelay", "integer:0"},
        {"2.4.5", "rule_post", "ftpdelay", "integer:0"},
        {"2.4.5", "rule_c", "isurlencode", "integer:-1"},
        {"2.4.5", "rule_post", "transmod", "integer:0"},
        {"2.4.5", "base", "transruleyd", "text:"},
        {"2.4.5", "base", "istrimrule", "integer:-1"},
        {"2.4.5", "base", "acceptlan", "text:zh-CN"},
        {"2.4.5", "base", "id", "integer:1"},
        {"2.4.5", "rule_post", "postreferer", "text:"},
        {"2.4.5", "rule_post", "replyfield", nullptr},
        {"2.4.5", "base", "proxyget", "integer:0"},
        {"2.4.5", "rule_key", "usenum", "integer:0"},
        {"2.4.5", "rule_key", "psortlevel", "integer:1"},
        {"2.4.5", "plan", "dayaction", "integer:0"},
        {"2.4.5", "rule_post", "paralistvalue", nullptr},
        {"2.4.5", "rule_post", "accountmod", "integer:0"},
        {"2.4.5", "rule_c", "spcodevalid", "integer:1"},
        {"2.4.5", "rule_c", "spendcodevalid", "integer:0"},
        {"2.4.5", "list", "cid", "integer:0"},
        {"2.4.5", "rule_c", "ljxzlw", "text:"},
        {"2.4.5", "rule_c", "cachecontrol", "integer:0"},
        {"2.4.5", "rule_c", "spfrompage", nullptr},
        {"2.4.5", "rule_c", "subpagemax", "integer:500"},
        {"2.4.12", "rule_c", "usegetpost", "integer:0"},
        {"2.4.12", "plan", "postnum", "integer:0"},
        {"2.4.12", "base", "productver", "integer:20000"},
        {"2.4.12", "base", "lockpwd", "text:"},
        {"2.4.18", "plan", "keepfilename", "integer:0"},
        {"2.4.22", "rule_c", "testurl", "text:"},
        {"2.5", "list", "paras", "text:"},
        {"2.5", "plan", "delerrfile", "integer:-1"},
        {"2.6", "rule_c", "usessl", "integer:0"},
    };
    return columns;
}

const QStringList& OldVersions() {
    // The empty string stands for a database that records no version; OlderThan treats it as older
    // than every threshold.
    static const QStringList versions = {"",       "2.4",    "2.4.5",  "2.4.13", "2.4.18",
                                         "2.4.19", "2.4.22", "2.4.23", "2.5",    "2.6"};
    return versions;
}

bool OlderThan(const QString& version, const char* threshold) {
    // An empty version is older than any threshold without calling CompareVersion.
    return version.isEmpty() || mk::CompareVersion(version, QString::fromLatin1(threshold)) < 0;
}

namespace {

// Definitions that older versions had, up to the version that changed them.
struct OldDefinition {
    // The first version that no longer has this definition; versions older than it get the old
    // text.
    const char* until;
    const char* table;
    const char* column;
    // The full column definition that replaces the current line in the schema.
    const char* definition;
};
const OldDefinition kOldDefinitions[] = {
    {"2.4.5", "list", "title", "title VARCHAR(255) COLLATE NOCASE CONSTRAINT title UNIQUE"},
    {"2.4.5", "rule_post", "ymupdir", "ymupdir BIT"},
    {"2.4.5", "plan", "ymdir", "ymdir BIT"},
    {"2.4.5", "rule_post", "URLreply", "URLreply VARCHAR(50)"},
    {"2.4.5", "rule_c", "userparaname", "userparaname TEXT"},
    {"2.4.23", "rule_post", "FTPpasv", "FTPpasv BIT"},
};

QString ReadText(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields an empty string, which OldSchema turns into an empty
    // schema.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The old form of the current schema at a version.
QString OldSchema(const QString& version) {
    // Rebuilds only the CREATE TABLE blocks of the schema script, one column per line. The table
    // name is the third word of the CREATE TABLE line, and a block ends at a line that is exactly
    // ");". Every other line outside a table is dropped.
    QString out;
    QString table;
    QStringList columns;
    for (const QString& raw : ReadText(QStringLiteral(MK_SCHEMA_SQL)).split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith("CREATE TABLE ")) {
            table = line.section(' ', 2, 2);
            columns.clear();
        } else if (!table.isEmpty() && line == ");") {
            out += "CREATE TABLE " + table + " (\n  " + columns.join(",\n  ") + "\n);\n";
            table.clear();
        } else if (!table.isEmpty() && !line.isEmpty()) {
            // The trailing comma is removed because the columns are joined again with commas when
            // the table is written out.
            QString def = line.endsWith(',') ? line.chopped(1) : line;
            const QString column = def.section(' ', 0, 0);
            // A column added after this version is left out of the old table.
            if (!HasColumnAt(version, table, column)) continue;
            for (const OldDefinition& d : kOldDefinitions)
                if (OlderThan(version, d.until) && table == d.table && column == d.column) def = d.definition;
            columns << def;
        }
    }
    // Versions before 2.4.5 also get the unique index on list.link.
    if (OlderThan(version, "2.4.5")) out += "CREATE UNIQUE INDEX link ON list (link);\n";
    return out;
}

}  // namespace

bool HasColumnAt(const QString& version, const QString& table, const QString& column) {
    for (const AddedColumn& c : AddedColumns()) {
        if (table != QLatin1String(c.table) || !mk::EqualsNoCaseW(column, QString::fromLatin1(c.column))) continue;
        // At version 2.4 these three columns are present although the list dates them to 2.4.5.
        if (version == "2.4" && ((table == "rule_post" && (column == "replyfield" || column == "paralistvalue")) ||
                                 (table == "rule_c" && column == "spfrompage")))
            return true;
        return !OlderThan(version, c.version);
    }
    // A column that is not in the list is taken to exist at every version.
    return true;
}

bool MakeOldDatabase(const QString& path, const QString& version, QString* error) {
    // A unique connection name keeps repeated or parallel calls from reusing one another's Qt
    // connection.
    const QString conn = "olddb-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", conn);
        db.setDatabaseName(path);
        if (db.open()) {
            db.transaction();
            // The schema and the fixture rows go in as one transaction. The rows script runs only
            // if the schema succeeded.
            ok = mk::RunSqlScript(conn, OldSchema(version), error) &&
                 mk::RunSqlScript(conn, ReadText(QStringLiteral(MK_SOURCE_DIR "/tests/storage/fixtures/old_rows.sql")),
                                  error);
            // An empty version leaves softver as the rows script set it.
            if (ok && !version.isEmpty()) {
                QSqlQuery q(db);
                q.prepare("update base set softver=?");
                q.addBindValue(version);
                ok = q.exec();
                if (!ok && error) *error = q.lastError().text();
            }
            ok = ok && db.commit();
            // The QSqlDatabase copy goes out of scope before removeDatabase, as Qt expects.
            db.close();
        } else if (error) {
            *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

QString Cell(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // A failed query or an empty result gives "<no row>". Otherwise the text is the first two
    // columns joined by a colon, so a one-column query ends in a bare colon.
    if (!q.exec(sql) || !q.next()) return QStringLiteral("<no row>");
    return q.value(0).toString() + ":" + q.value(1).toString();
}

}  // namespace mktest
