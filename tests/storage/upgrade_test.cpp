// The upgrade chain on databases of every older version: the result matches a fresh
// database, old data survive with the version updates applied, a fault or a crash in a
// step leaves the last completed version, and the backups are taken and kept.
#include "storage/upgrade.h"

#include "fixtures/other_writer.h"
#include "fixtures/temp_dir.h"
#include "old_db.h"
#include "common/settings.h"
#include "common/version.h"
#include "platform/clock.h"
#include "platform/single_instance.h"
#include "storage/dm.h"
#include "storage/schema_script.h"
#include "storage/startup_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mk;
using mktest::Cell;

namespace {

// The day of the fixed clock set in SetUp, as it appears in dated backup names such as
// mkmdb20240131.bak.
const QString kDay = QStringLiteral("20240131");

// The QSQLITE driver's handle is a QVariant holding the sqlite3 pointer, which is read here for
// the SQLite C calls in Describe.
sqlite3* Handle(const QSqlDatabase& db) { return *static_cast<sqlite3* const*>(db.driver()->handle().constData()); }

// Follows SQLite's affinity rules in their order of precedence, so INT wins over CHAR, a missing
// type gives BLOB and anything unmatched gives NUMERIC; for example, BIT gives NUMERIC and
// VARCHAR(250) gives TEXT.
QString Affinity(const QString& declared) {
    const QString t = declared.toUpper();
    if (t.contains("INT")) return "INTEGER";
    if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT")) return "TEXT";
    if (t.isEmpty() || t.contains("BLOB")) return "BLOB";
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB")) return "REAL";
    return "NUMERIC";
}

// The list is sorted by name, so descriptions and dumps come out in a stable order; a failing
// query leaves the list empty.
QStringList Tables(const QSqlDatabase& db) {
    QStringList out;
    QSqlQuery q(db);
    q.exec("select name from sqlite_master where type='table' order by name");
    while (q.next()) out << q.value(0).toString();
    return out;
}

QStringList Columns(const QSqlDatabase& db, const QString& table) {
    QStringList out;
    QSqlQuery q(db);
    q.exec("pragma table_info(\"" + table + "\")");
    while (q.next()) out << q.value("name").toString();
    return out;
}

// Everything a program relies on in a schema, one line per fact, in a stable order:
// tables, columns with affinity, collation, key and counter, indexes, and the values a
// row of defaults takes.
QStringList Describe(const QSqlDatabase& db) {
    QStringList out;
    for (const QString& table : Tables(db)) {
        if (table == "sqlite_sequence") continue;
        out << "table " + table;
        for (const QString& column : Columns(db, table)) {
            const char *type = nullptr, *coll = nullptr;
            int notNull = 0, pk = 0, autoinc = 0;
            // Fills in the declared type, collation, NOT NULL, key and AUTOINCREMENT flags of one
            // column; the type is upper-cased and the column name lower-cased, so the spelling in
            // the CREATE text, such as FTPpasv against ftppasv, does not count.
            sqlite3_table_column_metadata(Handle(db), "main", table.toUtf8().constData(), column.toUtf8().constData(),
                                          &type, &coll, &notNull, &pk, &autoinc);
            const QString declared = QString::fromUtf8(type).toUpper();
            out << QString("column %1.%2 %3 (%4) %5 notnull=%6 pk=%7 autoinc=%8")
                       .arg(table, column.toLower(), Affinity(declared), declared, QString::fromUtf8(coll).toUpper())
                       .arg(notNull)
                       .arg(pk)
                       .arg(autoinc);
        }
        QSqlQuery idx(db);
        idx.exec("pragma index_list(\"" + table + "\")");
        while (idx.next()) {
            const QString name = idx.value("name").toString();
            QSqlQuery info(db);
            info.exec("pragma index_info(\"" + name + "\")");
            QStringList cols;
            while (info.next()) cols << info.value("name").toString().toLower();
            out << QString("index %1 on %2(%3) unique=%4").arg(name, table, cols.join(','), idx.value("unique").toString());
        }
        QSqlQuery q(db);
        // The row of defaults is inserted inside a savepoint and rolled back, so each default's
        // type and value are read without leaving a row behind; a table that refuses such a row,
        // for instance through NOT NULL without a default, is recorded as refusing it.
        q.exec("savepoint defaults");
        if (q.exec("insert into \"" + table + "\" default values")) {
            for (const QString& column : Columns(db, table)) {
                // id, in any letter case, and g_id are not compared.
                if (column.compare("id", Qt::CaseInsensitive) == 0 || column == "g_id") continue;
                out << "default " + table + "." + column.toLower() + " = " +
                           Cell(db, "select typeof(\"" + column + "\"), \"" + column + "\" from \"" + table +
                                        "\" where rowid=last_insert_rowid()");
            }
        } else {
            out << "default row refused in " + table;
        }
        q.exec("rollback to defaults");
        q.exec("release defaults");
    }
    out.sort();
    return out;
}

// Every cell of every table, keyed "table|rowid|column".
QMap<QString, QString> Cells(const QSqlDatabase& db) {
    QMap<QString, QString> out;
    for (const QString& table : Tables(db)) {
        QSqlQuery q(db);
        // rowid leads each row, and every column is read as its typeof and its value, so integer 1
        // and text 1 differ; sqlite_sequence is included, and callers that don't want it skip it.
        QStringList sel{"rowid"};
        const QStringList cols = Columns(db, table);
        for (const QString& c : cols) sel << "typeof(\"" + c + "\")" << "\"" + c + "\"";
        q.exec("select " + sel.join(',') + " from \"" + table + "\"");
        while (q.next()) {
            const QString row = q.value(0).toString();
            for (int i = 0; i < cols.size(); ++i)
                out[table + "|" + row + "|" + cols[i]] =
                    q.value(1 + 2 * i).toString() + ":" + q.value(2 + 2 * i).toString();
        }
    }
    return out;
}

// The whole file as text: schema statements and every cell.
QString Dump(const QSqlDatabase& db) {
    // Schema statements come by type and name, then every typed cell in key order, so two equal
    // dumps mean the same statements and the same data.
    QStringList lines;
    QSqlQuery q(db);
    q.exec("select type, name, sql from sqlite_master order by type, name");
    while (q.next()) lines << q.value(0).toString() + " " + q.value(1).toString() + ": " + q.value(2).toString();
    const auto cells = Cells(db);
    for (auto it = cells.begin(); it != cells.end(); ++it) lines << it.key() + " = " + it.value();
    return lines.join('\n');
}

// Dump of a database file through a connection of its own.
QString DumpFile(const QString& path) {
    // The file is opened read-only, on a connection name of its own so that it can coexist with
    // the other connections; the placeholder makes an unopenable file fail any comparison.
    QString out = "<cannot open>";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "upgrade-test-dump");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) out = Dump(db);
        db.close();
    }
    // The QSqlDatabase copy has left its scope before the named connection is removed, as Qt
    // expects.
    QSqlDatabase::removeDatabase("upgrade-test-dump");
    return out;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A missing file reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder with an older database, opened through the data module.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock gives every dated backup name the day kDay; the fresh database built from
        // the schema script is the reference every upgrade is compared with.
        SetClockSource([] { return QDateTime(QDate(2024, 1, 31), QTime(9, 30)); });
        StopRequest = false;
        ResetFolder();
        QString err;
        ASSERT_TRUE(CreateDatabaseFromScript(MK_SCHEMA_SQL, fresh_.file("fresh.mdb"), &err)) << err.toStdString();
        freshDb_ = QSqlDatabase::addDatabase("QSQLITE", "upgrade-test-fresh");
        freshDb_.setDatabaseName(fresh_.file("fresh.mdb"));
        ASSERT_TRUE(freshDb_.open());
    }
    void TearDown() override {
        // The data module goes first; then the reference connection is closed and its handle
        // dropped before its name is removed, and the clock gets back its default source.
        dm_.reset();
        freshDb_.close();
        freshDb_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("upgrade-test-fresh");
        SetClockSource({});
    }

    void ResetFolder() {
        // The old module and its connection go before the old temporary folder is replaced, and
        // the new module is pointed at mk.mdb in the new folder.
        dm_.reset();
        folder_ = std::make_unique<mktest::TempDir>();
        dm_ = std::make_unique<TDM>();
        dm_->SetDatabaseFile(File("mk.mdb"));
    }
    QString File(const QString& name) const { return folder_->file(name); }
    void MakeOld(const QString& version) {
        QString err;
        ASSERT_TRUE(mktest::MakeOldDatabase(File("mk.mdb"), version, &err)) << err.toStdString();
    }
    bool Upgrade(const UpgradeOptions& options = {}) {
        const bool ok = UpgradeDatabase(options);
        return ok;
    }
    QSqlDatabase& Db() {
        QString err;
        // Opens DM on first use, ignoring any error, and hands out its Conn.
        if (!DM->IsOpen()) DM->Open(&err);
        return DM->Conn;
    }
    QString Softver() { return ReadSchemaVersion(File("mk.mdb")).value_or("<none>"); }
    QStringList Files() const { return QDir(folder_->path()).entryList(QDir::Files); }

    std::unique_ptr<mktest::TempDir> folder_;
    std::unique_ptr<TDM> dm_;
    mktest::TempDir fresh_;
    QSqlDatabase freshDb_;
};

// Values the version steps write into columns an old row already had.
struct ExpectedChange {
    const char* until;  // applied to fixtures older than this
    const char* table;
    // rowid and value follow the way Cells keys and formats a cell: the row within the table, then
    // typeof, a colon and the value.
    int rowid;
    const char* column;
    const char* value;
};
const ExpectedChange kExpectedChanges[] = {
    {"2.6.2", "base", 1, "softver", "text:2.6.2"},
    {"2.4.12", "base", 1, "isproxy", "integer:0"},
    {"2.4.5", "plan", 1, "ymdir", "integer:1"},
    {"2.4.5", "rule_post", 1, "ymupdir", "integer:1"},
    {"2.4.23", "rule_post", 1, "FTPpasv", "integer:1"},
    {"2.4.5", "rule_post", 1, "paralist", "text:subject\r\nmessage\r\nfid"},
    {"2.4.5", "rule_post", 1, "paralistvalue",
     "text:<@subject@><[标题]><@/subject@><@message@><[正文]><@/message@><@fid@>3<@/fid@>"},
    {"2.4.5", "rule_post", 1, "replyfield", "text:"},
    {"2.4.5", "rule_post", 2, "paralist", "text:"},
    {"2.4.5", "rule_post", 2, "paralistvalue", "text:"},
    {"2.4.5", "rule_post", 2, "replyfield", "text:"},
    {"2.4.5", "rule_c", 1, "subpageendcode", "text:"},
    {"2.4.5", "rule_c", 1, "userparaflag", "text:<@标题@>1,0,1,0<@/标题@>\r\n<@正文@>1,0,1,0,0, ,-1<@/正文@>"},
    {"2.4.5", "rule_c", 4, "userparaflag", "text:<@正文@>1,0,1,0,1,x,-1<@/正文@>"},
    {"2.4.5", "rule_c", 6, "userparaflag", "text:<@正文@>1,0,1,0,1, ,-1<@/正文@>"},
    {"2.4.5", "rule_c", 1, "spfrompage", "text:内容页"},
    {"2.4.5", "rule_c", 2, "spfrompage", "text:内容页"},
    {"2.4.5", "rule_c", 3, "spfrompage", "text:"},
    {"2.4.5", "rule_c", 5, "spfrompage", "text:"},
    {"2.4.19", "rule_c", 1, "Urllist", "text:http://a.test/\r\nhttp://a.test/list_<%s=noloop,2,9,1,2%>.html"},
    {"2.4.19", "rule_c", 2, "Urllist", "text:http://b.test/<%s=noloop,1,3,1,1%>/"},
};

TEST_F(UpgradeTest, EveryOlderVersionEndsLikeAFreshDatabaseWithItsDataKept) {
    // The reference description; each older fixture starts in a new folder with its own data
    // module.
    const QStringList freshSchema = Describe(freshDb_);
    for (const QString& version : mktest::OldVersions()) {
        SCOPED_TRACE(("from version \"" + version + "\"").toStdString());
        ResetFolder();
        MakeOld(version);
        QMap<QString, QString> before;
        {
            // The old cells are read through DM and the connection is closed, so the upgrade opens
            // the file itself.
            ASSERT_TRUE(DM->Open());
            before = Cells(DM->Conn);
            DM->Close();
        }
        ProductVer = 0;
        ASSERT_TRUE(Upgrade());
        // ProductVer is cleared before the run; only fixtures older than 2.4.12 must leave it at
        // 20000.
        EXPECT_EQ(ProductVer, mktest::OlderThan(version, "2.4.12") ? 20000 : 0);
        EXPECT_EQ(Softver(), CurrentSchemaVersion);

        // Same schema as a fresh file, every added column with its exact definition; only
        // the three yes/no columns that became integers keep the numeric affinity SQLite
        // gave them (their values read alike), and the reply address its old width.
        QStringList expected = freshSchema;
        for (QString& line : expected) {
            const bool ymOld = mktest::OlderThan(version, "2.4.5") &&
                               (line.startsWith("column plan.ymdir ") || line.startsWith("column rule_post.ymupdir "));
            const bool pasvOld = mktest::OlderThan(version, "2.4.23") && line.startsWith("column rule_post.ftppasv ");
            // Describe lower-cases column names, hence ftppasv for the FTPpasv column.
            if (ymOld || pasvOld) line.replace(" INTEGER (INTEGER) ", " NUMERIC (BIT) ");
            if (mktest::OlderThan(version, "2.4.5") && line.startsWith("column rule_post.urlreply "))
                line.replace("(VARCHAR(250))", "(VARCHAR(50))");  // SQLite keeps no widths
        }
        EXPECT_EQ(Describe(Db()), expected);
        // In these tables, id and name must be the first two columns, not merely present.
        for (const char* table : {"plan", "rule_c", "rule_key", "rule_post"})
            EXPECT_EQ(Columns(Db(), table).mid(0, 2), (QStringList{"id", "name"})) << table;

        // Old cells unchanged unless a version step rewrites them.
        const QMap<QString, QString> after = Cells(Db());
        QMap<QString, QString> want;
        for (const ExpectedChange& c : kExpectedChanges)
            if (mktest::OlderThan(version, c.until))
                want[QString("%1|%2|%3").arg(c.table).arg(c.rowid).arg(c.column)] = QString::fromUtf8(c.value);
        // Each old cell must hold its rewritten value if a step rewrites it, and its old value
        // otherwise; <missing> makes a lost cell or column fail, and counter rows are left out.
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key().startsWith("sqlite_sequence|")) continue;
            EXPECT_EQ(after.value(it.key(), "<missing>"), want.value(it.key(), it.value())) << it.key().toStdString();
        }
        // Rewrites of cells the fixture did not have are checked here, for example base|1|softver
        // on the oldest fixture, whose base table gets softver added.
        for (auto it = want.begin(); it != want.end(); ++it)
            EXPECT_EQ(after.value(it.key(), "<missing>"), it.value()) << it.key().toStdString();
        // Added columns hold what their step gave the rows that were there.
        QMap<QString, QSet<QString>> oldRows;  // table -> rowids
        for (auto it = before.begin(); it != before.end(); ++it)
            oldRows[it.key().section('|', 0, 0)].insert(it.key().section('|', 1, 1));
        // Only columns added after this fixture's version that name a value for old rows are
        // checked, on each row that existed before the upgrade.
        for (const mktest::AddedColumn& c : mktest::AddedColumns()) {
            if (!c.oldRowValue || !mktest::OlderThan(version, c.version)) continue;
            for (const QString& row : oldRows.value(c.table))
                EXPECT_EQ(after.value(QString("%1|%2|%3").arg(c.table, row, c.column), "<missing>"),
                          QString::fromUtf8(c.oldRowValue))
                    << c.table << "." << c.column << " row " << row.toStdString();
        }

        // Duplicate links are storable, and ids of deleted articles are not given out again.
        QSqlQuery q(Db());
        // The new row takes id 21 from the kept counter; counting two rows with an upper-case HTTP
        // shows that link matches without regard to case and that a row with this link was already
        // there.
        EXPECT_TRUE(q.exec("insert into list (planid, title, link) values (1, 'FIRST', 'http://x.test/1.html')"));
        EXPECT_EQ(q.lastInsertId().toInt(), 21);
        EXPECT_EQ(Cell(Db(), "select typeof(count(*)), count(*) from list where link='HTTP://x.test/1.html'"),
                  "integer:2");
        DM->Close();
    }
}

TEST_F(UpgradeTest, RunningTwiceEqualsRunningOnce) {
    // The oldest fixture, one between thresholds and one near the end of the chain.
    for (const QString& version : {QString(), QString("2.4.13"), QString("2.6")}) {
        SCOPED_TRACE(version.toStdString());
        ResetFolder();
        MakeOld(version);
        ASSERT_TRUE(Upgrade());
        const QString once = Dump(Db());
        const QStringList files = Files();
        DM->Close();
        // The second run meets a current file, so it must change neither the data nor the folder.
        ASSERT_TRUE(Upgrade());
        EXPECT_EQ(Dump(Db()), once);
        EXPECT_EQ(Files(), files);  // no second backup of a current file
        DM->Close();
    }
}

TEST_F(UpgradeTest, FaultAtAnyStatementLeavesTheLastCompletedVersionAndARerunFinishes) {
    // Every statement of a clean run from the oldest file, by step.
    MakeOld("");
    const QString oldest = fresh_.file("oldest.mdb");
    ASSERT_TRUE(QFile::copy(File("mk.mdb"), oldest));
    struct Statement {
        QString step;
        int n;
        QString sql;
    };
    QList<Statement> statements;
    UpgradeOptions counting;
    // Returning false lets every statement run, so this pass only records each statement with its
    // step and its number within the step.
    counting.failStatement = [&](const QString& step, int n, const QString& sql) {
        statements.append({step, n, sql});
        return false;
    };
    ASSERT_TRUE(Upgrade(counting));
    const QString clean = Dump(Db());
    DM->Close();
    QStringList steps;
    for (const Statement& st : statements)
        if (!steps.contains(st.step)) steps << st.step;
    // The oldest fixture runs every step, starting with softver.
    ASSERT_EQ(steps, (QStringList{"softver", "2.4.5", "2.4.12", "2.4.18", "2.4.19", "2.4.22", "2.4.23", "2.5", "2.6",
                                  "2.6.2"}));

    // The first and last statement of every step, the end of each table rebuild, the data
    // conversions, and a spread of the rest.
    auto chosen = [&](int i) {
        // chosen picks statements matching the listed kinds, plus the first and last of each step
        // and every tenth.
        const Statement& st = statements[i];
        const bool last = i + 1 == statements.size() || statements[i + 1].step != st.step;
        static const char* const kinds[] = {"RENAME TO", "UPDATE sqlite_sequence", "CREATE INDEX", "set paralist",
                                            "set spfrompage", "set Urllist"};
        for (const char* k : kinds)
            if (st.sql.contains(QLatin1String(k), Qt::CaseInsensitive)) return true;
        return st.n == 1 || last || st.n % 10 == 0;
    };
    QString previousVersion;  // what the file holds once the step before has completed
    for (int i = 0; i < statements.size(); ++i) {
        const Statement st = statements[i];
        // At a change of step, the step just left is what the file holds after it, and the softver
        // step leaves no version; for example, a fault in 2.4.12 comes after 2.4.5, so the file
        // must read 2.4.5.
        if (i > 0 && statements[i - 1].step != st.step)
            previousVersion = statements[i - 1].step == "softver" ? "" : statements[i - 1].step;
        if (!chosen(i)) continue;
        SCOPED_TRACE(QString("fault at statement %1 of %2: %3").arg(st.n).arg(st.step, st.sql.left(60)).toStdString());
        ResetFolder();
        ASSERT_TRUE(QFile::copy(oldest, File("mk.mdb")));
        UpgradeOptions o;
        // Exactly one statement, matched by step and number, fails in this run.
        o.failStatement = [&](const QString& s, int k, const QString&) { return s == st.step && k == st.n; };
        const bool ok = Upgrade(o);
        DM->Close();
        if (ok) {
            // Only an UPDATE's error or the last step's is passed over.
            EXPECT_TRUE(st.sql.startsWith("update", Qt::CaseInsensitive) || st.step == "2.6.2");
            // A run that still succeeds has taken the dated backup; only a fault in 2.6.2 goes on
            // to the rerun and dump comparison below.
            EXPECT_TRUE(QFileInfo::exists(File("mkmdb" + kDay + ".bak")));
            if (st.step != "2.6.2") continue;
        } else {
            // On failure, the undated mkmdb.bak is kept beside the file, and the version is the
            // one before the failing step.
            EXPECT_EQ(Softver(), previousVersion);
            EXPECT_TRUE(QFileInfo::exists(File("mkmdb.bak")));
        }
        // A plain rerun from that point must reach the same dump as the clean run.
        ASSERT_TRUE(Upgrade());
        EXPECT_EQ(Dump(Db()), clean);
        DM->Close();
        // Stops at the first failing case instead of repeating the failures for every later
        // statement.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_F(UpgradeTest, ACrashInsideAStepRollsBackToTheLastCompletedVersion) {
    MakeOld("");
    ASSERT_TRUE(Upgrade());
    const QString clean = Dump(Db());
    DM->Close();

    struct Case {
        const char* step;
        const char* sqlStart;  // crash just before this statement
        const char* before;    // version the file keeps
    } cases[] = {
        {"2.4.5", "ALTER TABLE \"list_rebuild\"", ""},       // list copied, old table dropped
        {"2.4.5", "update rule_post set paralist", ""},        // in the data conversion
        {"2.4.19", "update rule_c set Urllist", "2.4.18"},
        {"2.6.2", "COMMIT", "2.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlStart);
        ResetFolder();
        MakeOld("");
        // The child dies by _exit just before the chosen statement, which skips destructors and
        // exit handlers as a crash would; exit code 7 proves the statement was reached, while 0
        // would mean it never was.
        const pid_t pid = ::fork();
        if (pid == 0) {
            UpgradeOptions o;
            o.failStatement = [&](const QString& step, int, const QString& sql) {
                if (step == QLatin1String(c.step) && sql.startsWith(QLatin1String(c.sqlStart))) ::_exit(7);
                return false;
            };
            UpgradeDatabase(o);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 7);
        // The interrupted step leaves no trace: the version is the one before it, and a rerun ends
        // with the clean dump.
        EXPECT_EQ(Softver(), QString::fromLatin1(c.before));
        ASSERT_TRUE(Upgrade());
        EXPECT_EQ(Dump(Db()), clean);
        DM->Close();
    }
}

TEST_F(UpgradeTest, AFailingChangeShowsItsOwnMessage) {
    struct Case {
        const char* version;
        const char* edit;      // made to the old file first, if any
        const char* sqlStart;  // the statement made to fail, if any
        bool result;
        QStringList messages;
    } cases[] = {
        {"", nullptr, "ALTER TABLE base ADD COLUMN softver", false,
         {"基本信息表[base]更新失败,请手动加入文本字段[softver]或使用最新数据库!"}},
        {"2.4", nullptr, "ALTER TABLE list ADD COLUMN listlink", false,
         {"文章表[list]更新失败,请手动加入备注字段[listlink]或使用最新数据库!"}},
        {"2.4", nullptr, "CREATE TABLE \"base_rebuild\"", false,
         {"表[base]更新失败,请手动加入自动编号字段[id]或使用最新数据库!"}},
        // An id that is there but not the key gets the key's message.
        {"2.4", "alter table base add column id INTEGER", "CREATE TABLE \"base_rebuild\"", false,
         {"表[base]更新失败,请手动为字段[id]设置索引或使用最新数据库!"}},
        {"2.4", nullptr, "CREATE TABLE \"rule_c_rebuild\"", false,
         {"表[rule_c]更新失败,请手动加入备注字段[userparaname]或使用最新数据库!"}},
        {"2.4", nullptr, "update rule_post set paralist", false, {Upgrade24Failed}},
        {"2.4.13", nullptr, "ALTER TABLE plan ADD COLUMN keepfilename", false,
         {"表[plan]更新失败,请手动加入布尔字段[keepfilename]或使用最新数据库!"}},
        // A row of the 2.4.19 fold fails its step without a message of its own; a file
        // without the old address columns cannot fold them at all.
        {"2.4.18", nullptr, "update rule_c set Urllist", false, {}},
        {"2.4.18", "alter table rule_c drop column autolist", nullptr, false, {Upgrade2419Failed}},
        // UPDATEs that fill new columns are passed over.
        {"2.5", nullptr, "update rule_c set usessl", true, {}},
    };
    for (const Case& c : cases) {
        // Each case may first change the old file, then makes any statement starting with the
        // given text fail in any step, and collects every message shown.
        SCOPED_TRACE(std::string(c.edit ? c.edit : "") + " / " + (c.sqlStart ? c.sqlStart : ""));
        ResetFolder();
        MakeOld(c.version);
        if (c.edit) {
            ASSERT_TRUE(DM->Open());
            ASSERT_TRUE(QSqlQuery(DM->Conn).exec(c.edit));
            DM->Close();
        }
        QStringList messages;
        UpgradeOptions o;
        o.showMessage = [&](const QString& m) { messages << m; };
        o.failStatement = [&](const QString&, int, const QString& sql) {
            return c.sqlStart && sql.startsWith(QString::fromUtf8(c.sqlStart));
        };
        EXPECT_EQ(Upgrade(o), c.result);
        // Messages are compared in full and in order; an empty list means the failure showed
        // nothing.
        EXPECT_EQ(messages, c.messages);
        DM->Close();
        // A failed run must leave the fixture's version unchanged, so each failure here falls in
        // the first step the fixture runs.
        if (!c.result) EXPECT_EQ(Softver(), QString(c.version));
    }
}

TEST_F(UpgradeTest, BackupIsTakenBeforeAndKeptUnderADatedNameAfter) {
    // Runs the startup check with its own lock folder and no waits, collects its messages if
    // asked, and closes the data module afterwards.
    auto startup = [&](QStringList* messages = nullptr) {
        mktest::TempDir locks;
        SingleInstanceLock lock;
        StartupHooks hooks;
        hooks.lockDir = locks.path();
        hooks.firstWaitMs = hooks.failureWaitMs = 0;
        hooks.showMessage = [&](const QString& m) {
            if (messages) *messages << m;
        };
        const StartupResult r = StartupCheck(folder_->path(), lock, hooks);
        DM->Close();
        return r;
    };
    // Makes only the COMMIT of the named step fail.
    auto failCommitOf = [](const char* step) {
        UpgradeOptions o;
        o.failStatement = [step](const QString& s, int, const QString& sql) {
            return s == QLatin1String(step) && sql == "COMMIT";
        };
        return o;
    };

    {
        SCOPED_TRACE("success");
        ResetFolder();
        MakeOld("2.4");
        const QString old = DumpFile(File("mk.mdb"));
        ASSERT_TRUE(Upgrade());
        DM->Close();
        // On success only the file and its dated backup remain; the backup holds the data from
        // before the upgrade and is readable and writable by its owner only.
        EXPECT_EQ(Files(), (QStringList{"mk.mdb", "mkmdb" + kDay + ".bak"}));
        EXPECT_EQ(DumpFile(File("mkmdb" + kDay + ".bak")), old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(File("mkmdb" + kDay + ".bak")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    {
        SCOPED_TRACE("failure, then the next start goes back to the backup and finishes");
        ResetFolder();
        MakeOld("2.4");
        const QString old = DumpFile(File("mk.mdb"));
        // The commit of 2.4.12 fails after 2.4.5 was committed, so the file reads 2.4.5 while
        // mkmdb.bak still holds the 2.4 data, which later turns up unchanged under the dated name.
        ASSERT_FALSE(Upgrade(failCommitOf("2.4.12")));
        DM->Close();
        EXPECT_EQ(Softver(), "2.4.5");
        EXPECT_EQ(DumpFile(File("mkmdb.bak")), old);
        EXPECT_EQ(startup(), StartupResult::Passed);
        EXPECT_EQ(Softver(), CurrentSchemaVersion);
        EXPECT_EQ(Files(), (QStringList{"mk.mdb", "mkmdb" + kDay + ".bak"}));
        EXPECT_EQ(DumpFile(File("mkmdb" + kDay + ".bak")), old);
    }
    {
        SCOPED_TRACE("a current mk.mdb beside a stale backup is never overwritten");
        ResetFolder();
        QString err;
        ASSERT_TRUE(CreateDatabaseFromScript(MK_SCHEMA_SQL, File("mk.mdb"), &err));
        ASSERT_TRUE(mktest::MakeOldDatabase(File("mkmdb.bak"), "2.4", &err));
        // Compared byte for byte: the current file is left as it is, and the stale copy only moves
        // to the dated name.
        const QByteArray current = ReadFile(File("mk.mdb"));
        const QByteArray stale = ReadFile(File("mkmdb.bak"));
        EXPECT_EQ(startup(), StartupResult::Passed);
        EXPECT_EQ(ReadFile(File("mk.mdb")), current);
        EXPECT_EQ(Files(), (QStringList{"mk.mdb", "mkmdb" + kDay + ".bak"}));
        EXPECT_EQ(ReadFile(File("mkmdb" + kDay + ".bak")), stale);
    }
    {
        SCOPED_TRACE("a second upgrade on the same day");
        ResetFolder();
        MakeOld("2.4.22");
        // With the dated name and its -2 taken, the new backup gets -3, the files already there
        // keep their contents, and no undated copy is left.
        for (const QString& taken : {"mkmdb" + kDay + ".bak", "mkmdb" + kDay + "-2.bak"}) {
            QFile f(File(taken));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(taken.toUtf8());
        }
        const QString old = DumpFile(File("mk.mdb"));
        ASSERT_TRUE(Upgrade());
        DM->Close();
        EXPECT_EQ(ReadFile(File("mkmdb" + kDay + ".bak")), "mkmdb" + kDay.toUtf8() + ".bak");
        EXPECT_EQ(DumpFile(File("mkmdb" + kDay + "-3.bak")), old);
        EXPECT_FALSE(QFileInfo::exists(File("mkmdb.bak")));
    }
    {
        SCOPED_TRACE("no backup, no upgrade");
        ResetFolder();
        MakeOld("2.4.13");
        ASSERT_TRUE(QDir(folder_->path()).mkdir("mkmdb.bak.part"));  // the copy cannot be written
        const QByteArray old = ReadFile(File("mk.mdb"));
        QStringList messages;
        // The start must then fail with its single message and leave mk.mdb byte for byte as it
        // was, with no undated copy.
        EXPECT_EQ(startup(&messages), StartupResult::UpgradeFailed);
        EXPECT_EQ(messages, QStringList{StartupMessageUpgradeFailed});
        EXPECT_EQ(ReadFile(File("mk.mdb")), old);
        EXPECT_FALSE(QFileInfo::exists(File("mkmdb.bak")));
    }
    // Fixtures at 2.6 and 2.6.2 reach the current version without any backup being taken.
    for (const char* version : {"2.6", "2.6.2"}) {
        SCOPED_TRACE(std::string("no backup for ") + version);
        ResetFolder();
        MakeOld(version);
        ASSERT_TRUE(Upgrade());
        DM->Close();
        EXPECT_EQ(Files(), QStringList{"mk.mdb"});
        EXPECT_EQ(Softver(), CurrentSchemaVersion);
    }
}

TEST_F(UpgradeTest, StepsRunByTheirThresholds) {
    // A file between two thresholds runs only the steps above it: 2.4.13 gets neither the
    // 2.4.12 update of isproxy nor the 2.4.5 conversion, but the 2.4.19 fold.
    MakeOld("2.4.13");
    // Each step is recorded once, the first time one of its statements runs.
    QStringList steps;
    UpgradeOptions o;
    o.failStatement = [&](const QString& step, int, const QString&) {
        if (!steps.contains(step)) steps << step;
        return false;
    };
    ASSERT_TRUE(Upgrade(o));
    EXPECT_EQ(steps, (QStringList{"2.4.18", "2.4.19", "2.4.22", "2.4.23", "2.5", "2.6", "2.6.2"}));
    // isproxy keeps the fixture's 2, because the 2.4.12 step, which sets 0 for older files, does
    // not run.
    EXPECT_EQ(Cell(Db(), "select typeof(isproxy), isproxy from base"), "integer:2");
}

}  // namespace

// Another program (a database browser, a backup or a sync tool) holding the database
// stops the chain at the hold without a word: the step that met it is rolled back, the
// steps before it and the backup stay, and a run after the hold finishes as a run without
// one would. Before a step even begins, while it commits, and in the last step.
TEST_F(UpgradeTest, AnotherProgramsHoldStopsTheChainQuietlyAndARunAfterItFinishes) {
    using mktest::OtherWriter;
    struct Case {
        const char* what;
        const char* version;
        const char* begin;
        OtherWriter::Kind kind;
        const char* holdAtStep;  // the hold begins as this step's first statement runs; null: before the chain
        const char* left;        // the version the file keeps
        bool backup;             // mkmdb.bak was taken before the hold
    } cases[] = {
        {"a write hold keeps the first step from beginning", "", "begin immediate", OtherWriter::Writes, nullptr, "",
         true},
        {"a hold that keeps readers out: nothing is read or copied", "2.4", "begin exclusive", OtherWriter::Writes,
         nullptr, "2.4", false},
        {"a reader holds up the first commit", "2.4", "begin", OtherWriter::Reads, nullptr, "2.4", true},
        {"a reader begins inside a later step", "2.4", "begin", OtherWriter::Reads, "2.4.12", "2.4.5", true},
        {"a reader holds up the last step", "2.6", "begin", OtherWriter::Reads, "2.6.2", "2.6", false},
    };
    // The other program's own table is no part of what is compared.
    const auto withoutNotes = [](const QString& dump) {
        QStringList lines = dump.split('\n');
        lines.removeIf([](const QString& line) { return line.contains("other_program_notes"); });
        return lines.join('\n');
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFolder();
        MakeOld(c.version);
        // An unheld run from the same fixture gives the dump that the held run must end with.
        ASSERT_TRUE(Upgrade());
        const QString clean = Dump(Db());
        DM->Close();

        ResetFolder();
        MakeOld(c.version);
        const QString old = DumpFile(File("mk.mdb"));
        // The data module is given a busy wait of 200 for opening before the other program starts
        // holding the file.
        dm_->SetOpenBusyWait(200);
        OtherWriter other(File("mk.mdb"), c.begin, c.kind);
        // The other program takes its hold with the case's begin statement, and the upgrade goes
        // on only once that hold is in place.
        const auto hold = [&] {
            other.Repeat({60000}, 60000);
            ASSERT_TRUE(other.WaitForFreshHold());
        };
        // Without a step, the hold comes before the chain; with one, it comes just before the
        // step's first statement runs.
        if (!c.holdAtStep) hold();
        QStringList messages;
        bool held = false;
        UpgradeOptions o;
        o.showMessage = [&](const QString& m) { messages << m; };
        // held is set by the run and must be true after the held run and false after the free one.
        o.held = &held;
        o.failStatement = [&](const QString& step, int n, const QString&) {
            if (c.holdAtStep && step == QLatin1String(c.holdAtStep) && n == 1) hold();
            return false;
        };
        // The held run fails without a message, and the file keeps the version and backup the case
        // names.
        EXPECT_FALSE(Upgrade(o));
        EXPECT_TRUE(held);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        DM->Close();
        // The hold ends before the version is read and the second run starts.
        other.Stop();
        EXPECT_EQ(Softver(), QString::fromUtf8(c.left));
        EXPECT_EQ(QFileInfo::exists(File("mkmdb.bak")), c.backup);
        if (c.backup) EXPECT_EQ(withoutNotes(DumpFile(File("mkmdb.bak"))), withoutNotes(old));

        // The hook is cleared so the second run meets no hold; it must finish like the unheld run,
        // and where a backup was taken, the undated copy gives way to the dated one.
        o.failStatement = {};
        EXPECT_TRUE(Upgrade(o));
        EXPECT_FALSE(held);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(withoutNotes(Dump(Db())), withoutNotes(clean));
        DM->Close();
        EXPECT_FALSE(QFileInfo::exists(File("mkmdb.bak")));
        if (c.backup) EXPECT_EQ(withoutNotes(DumpFile(File("mkmdb" + kDay + ".bak"))), withoutNotes(old));
    }
}
