// The upgrade chain: the schema changes of every version as one table, the steps that
// run them in their own transactions, the 2.4 data conversion and the 2.4.19 address
// fold, and the backup taken before and kept after an upgrade.
#include "storage/upgrade.h"

#include "common/settings.h"
#include "common/version.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "storage/convert24.h"
#include "storage/dm.h"
#include "storage/table_rebuild.h"
#include "storage/write_transaction.h"
#include "text/tagmaker.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

namespace mk {

// RunChain compares base.softver with this value. At or above it, nothing runs but the backup
// rename. Below it, FinishSchema ends the chain by writing this value. Example: a database at
// "2.6" passes every entry of kLaterSteps, because none is above "2.6", so only FinishSchema runs.
const QString CurrentSchemaVersion = QStringLiteral("2.6.2");
// Shown through Step::Show when the 2.4 row conversion fails. That conversion runs inside the
// "2.4.5" step, after that step's column changes.
const QString Upgrade24Failed = QStringLiteral("2.4版数据升级失败，请重试!");
// Shown when FoldAutoListAddresses cannot read rule_c. A failed write in the fold returns without
// this message.
const QString Upgrade2419Failed = QStringLiteral("2.4.19版数据升级失败，请重试!");

namespace {

// Each kind tells RunChange what to test first and what to run. A test that finds nothing to do
// returns success, so a step can run again on a partly changed database.
enum class Change {
    Add,         // column missing: ADD COLUMN with ddl (its definition in the current schema)
    Retype,      // column present and stored alike in SQLite (yes/no to integer, widths): UPDATE only
    Redefine,    // column present: the table is rebuilt with ddl as the column's definition
    PrimaryKey,  // column missing or not the key: the table is rebuilt with ddl as its first column
                 // (message when missing; kKeyMessage when it is there but not the key)
    DropUnique,  // unique index on any of the columns (comma-separated): rebuilt without them
    // The entry's column is null. The statement runs whatever the table holds.
    Update,      // no test: the UPDATE alone
};

// One row of kChanges. RunStep runs the rows whose step equals its version, in table order. A null
// message leaves a failure on stderr only. A null update means RunUpdate has nothing to run.
struct SchemaChange {
    // Compared exactly with the version string RunStep is given.
    const char* step;
    const char* table;
    // Null for Change::Update. For Change::DropUnique it holds comma-separated names.
    const char* column;
    Change change;
    // Null for Retype, Update and DropUnique, which never read it.
    const char* ddl;
    const char* message;
    const char* update;  // Jet form through the SQL adapter; its failure is ignored
};

// Every change in its order. Definitions are those of db/schema.sql (an expression
// default becomes the literal it stands for, as ADD COLUMN takes literals only).
const SchemaChange kChanges[] = {
    // 2.4.5, first half
    {"2.4.5", "list", "listlink", Change::Add, "listlink TEXT DEFAULT '' COLLATE NOCASE",
     "文章表[list]更新失败,请手动加入备注字段[listlink]或使用最新数据库!", "update list set listlink=\"\""},
    {"2.4.5", "rule_key", "key_content", Change::Add, "key_content TEXT DEFAULT ''",
     "文章表[rule_key]更新失败,请手动加入备注字段[key_content]或使用最新数据库!", "update rule_key set key_content=\"\""},
    {"2.4.5", "rule_key", "synword", Change::Add, "synword TEXT DEFAULT ''",
     "文章表[rule_key]更新失败,请手动加入备注字段[synword]或使用最新数据库!", "update rule_key set synword=\"\""},
    {"2.4.5", "rule_c", "Compresspage", Change::Add, "Compresspage INTEGER DEFAULT 0",
     "文章表[rule_c]更新失败,请手动加入布尔字段[Compresspage]或使用最新数据库!", "update rule_c set Compresspage=False"},
    {"2.4.5", "rule_c", "charset", Change::Add, "charset INTEGER DEFAULT 0",
     "文章表[rule_c]更新失败,请手动加入整数字段[charset]或使用最新数据库!", "update rule_c set charset=0"},
    {"2.4.5", "base", "transrule", Change::Add, "transrule TEXT DEFAULT ''",
     "基本信息表[base]更新失败,请手动加入备注字段[transrule]或使用最新数据库!", "update base set transrule=\"\""},
    {"2.4.5", "base", "transrule2", Change::Add, "transrule2 TEXT DEFAULT ''",
     "基本信息表[base]更新失败,请手动加入备注字段[transrule2]或使用最新数据库!", "update base set transrule2=\"\""},
    {"2.4.5", "rule_post", "ftpisproxy", Change::Add, "ftpisproxy INTEGER DEFAULT 0",
     "表[rule_post]更新失败,请手动加入整数字段[ftpisproxy]或使用最新数据库!", "update rule_post set ftpisproxy=0"},
    {"2.4.5", "rule_post", "ftpproxyport", Change::Add, "ftpproxyport INTEGER DEFAULT 80",
     "表[rule_post]更新失败,请手动加入整数字段[ftpproxyport]或使用最新数据库!", "update rule_post set ftpproxyport=80"},
    {"2.4.5", "rule_post", "ftpproxyURL", Change::Add, "ftpproxyURL VARCHAR(200) DEFAULT ''",
     "表[rule_post]更新失败,请手动加入文本字段[ftpproxyURL]或使用最新数据库!", "update rule_post set ftpproxyURL=\"\""},
    {"2.4.5", "rule_post", "ftpproxyuser", Change::Add, "ftpproxyuser VARCHAR(200) DEFAULT ''",
     "表[rule_post]更新失败,请手动加入文本字段[ftpproxyuser]或使用最新数据库!", "update rule_post set ftpproxyuser=\"\""},
    {"2.4.5", "rule_post", "ftpproxypwd", Change::Add, "ftpproxypwd VARCHAR(200) DEFAULT ''",
     "表[rule_post]更新失败,请手动加入文本字段[ftpproxypwd]或使用最新数据库!", "update rule_post set ftpproxypwd=\"\""},
    {"2.4.5", "rule_post", "iscut", Change::Add, "iscut INTEGER DEFAULT 0",
     "表[rule_post]更新失败,请手动加入布尔字段[iscut]或使用最新数据库!", "update rule_post set iscut=False"},
    {"2.4.5", "rule_post", "ymupdir", Change::Retype, nullptr,
     "系统表[rule_post]更新失败,请手动更改字段[ymupdir]类型为整数或使用最新数据库!",
     "update rule_post set ymupdir=1 where ymupdir=-1"},
    {"2.4.5", "plan", "ymdir", Change::Retype, nullptr,
     "系统表[plan]更新失败,请手动更改字段[ymdir]类型为整数或使用最新数据库!", "update plan set ymdir=1 where ymdir=-1"},
    {"2.4.5", "base", "trymax", Change::Add, "trymax INTEGER DEFAULT 1",
     "系统表[base]更新失败,请手动加入整数字段[trymax]或使用最新数据库!", "update base set trymax=1"},
    {"2.4.5", "rule_c", "accessdelay", Change::Add, "accessdelay INTEGER DEFAULT 0",
     "表[rule_c]更新失败,请手动加入整数字段[accessdelay]或使用最新数据库!", "update rule_c set accessdelay=0"},
    {"2.4.5", "rule_post", "ftpdelay", Change::Add, "ftpdelay INTEGER DEFAULT 0",
     "表[rule_post]更新失败,请手动加整数字段[ftpdelay]或使用最新数据库!", "update rule_post set ftpdelay=0"},
    {"2.4.5", "rule_c", "isurlencode", Change::Add, "isurlencode INTEGER DEFAULT -1",
     "表[rule_c]更新失败,请手动加入布尔字段[isurlencode]或使用最新数据库!", "update rule_c set isurlencode=True"},
    {"2.4.5", "rule_post", "transmod", Change::Add, "transmod INTEGER DEFAULT 0",
     "表[rule_post]更新失败,请手动加入整数字段[transmod]或使用最新数据库!", "update rule_post set transmod=0"},
    {"2.4.5", "base", "transruleyd", Change::Add, "transruleyd TEXT DEFAULT ''",
     "基本信息表[base]更新失败,请手动加入备注字段[transruleyd]或使用最新数据库!", "update base set transruleyd=\"\""},
    {"2.4.5", "base", "istrimrule", Change::Add, "istrimrule INTEGER DEFAULT -1",
     "基本信息表[base]更新失败,请手动加入布尔字段[istrimrule]或使用最新数据库!", "update base set istrimrule=True"},
    {"2.4.5", "base", "acceptlan", Change::Add, "acceptlan VARCHAR(100) DEFAULT 'zh-CN'",
     "表[base]更新失败,请手动加入文本字段[acceptlan]或使用最新数据库!", "update base set acceptlan=\"zh-CN\""},
    {"2.4.5", "base", "id", Change::PrimaryKey, "id INTEGER CONSTRAINT primarykey PRIMARY KEY AUTOINCREMENT",
     "表[base]更新失败,请手动加入自动编号字段[id]或使用最新数据库!", nullptr},
    {"2.4.5", "rule_post", "postreferer", Change::Add, "postreferer TEXT DEFAULT ''",
     "表[rule_post]更新失败,请手动加入备注字段[postreferer]或使用最新数据库!", "update rule_post set postreferer=\"\""},
    {"2.4.5", "rule_post", "replyfield", Change::Add, "replyfield VARCHAR(50) DEFAULT ''",
     "表[rule_post]更新失败,请手动加入文本字段[replyfield]或使用最新数据库!", "update rule_post set replyfield=\"正文\""},
    {"2.4.5", "base", "proxyget", Change::Add, "proxyget INTEGER DEFAULT 0",
     "表[base]更新失败,请手动加入布尔字段[proxyget]或使用最新数据库!", "update base set proxyget=False"},
    // Duplicate titles and links must be storable; reply addresses keep no width.
    {"2.4.5", "list", "title,link", Change::DropUnique, nullptr, nullptr, nullptr},
    {"2.4.5", "rule_post", "urlreply", Change::Retype, nullptr, nullptr, nullptr},
    // 2.4.5, second half
    {"2.4.5", "rule_key", "usenum", Change::Add, "usenum INTEGER DEFAULT 0",
     "表[rule_key]更新失败,请手动加入整数字段[usenum]或使用最新数据库!", "update rule_key set usenum=0"},
    {"2.4.5", "rule_key", "psortlevel", Change::Add, "psortlevel INTEGER DEFAULT 1",
     "表[rule_key]更新失败,请手动加入整数字段[psortlevel]或使用最新数据库!", "update rule_key set psortlevel=1"},
    {"2.4.5", "plan", "dayaction", Change::Add, "dayaction INTEGER DEFAULT 0",
     "表[plan]更新失败,请手动加入整数字段[dayaction]或使用最新数据库!", "update plan set dayaction=0"},
    {"2.4.5", "rule_post", "paralistvalue", Change::Add, "paralistvalue TEXT DEFAULT ''",
     "表[rule_post]更新失败,请手动加入备注字段[paralistvalue]或使用最新数据库!", "update rule_post set paralistvalue=\"\""},
    {"2.4.5", "rule_post", "accountmod", Change::Add, "accountmod INTEGER DEFAULT 0",
     "表[rule_post]更新失败,请手动加入布尔字段[accountmod]或使用最新数据库!", "update rule_post set accountmod=False"},
    {"2.4.5", "rule_c", "userparaname", Change::Redefine,
     "userparaname TEXT DEFAULT ('缩略图' || char(13, 10) || '标题' || char(13, 10) || '正文' || char(13, 10) || '文章网址')",
     "表[rule_c]更新失败,请手动加入备注字段[userparaname]或使用最新数据库!", nullptr},
    {"2.4.5", "rule_c", "spcodevalid", Change::Add, "spcodevalid TINYINT DEFAULT 1",
     "表[rule_c]更新失败,请手动加入整数字段[spcodevalid]或使用最新数据库!", "update rule_c set spcodevalid=1"},
    {"2.4.5", "rule_c", "spendcodevalid", Change::Add, "spendcodevalid TINYINT DEFAULT 0",
     "表[rule_c]更新失败,请手动加入整数字段[spendcodevalid]或使用最新数据库!", "update rule_c set spendcodevalid=0"},
    {"2.4.5", "list", "cid", Change::Add, "cid INTEGER DEFAULT 0",
     "表[list]更新失败,请手动加入整数字段[cid]或使用最新数据库!", "update list set cid=0"},
    {"2.4.5", "rule_c", "ljxzlw", Change::Add, "ljxzlw TEXT DEFAULT 'mailto:\r\njavascript:'",
     "表[rule_c]更新失败,请手动加入备注字段[ljxzlw]或使用最新数据库!", "update rule_c set ljxzlw=\"\""},
    {"2.4.5", "rule_c", "cachecontrol", Change::Add, "cachecontrol INTEGER DEFAULT 0",
     "表[rule_c]更新失败,请手动加入布尔字段[cachecontrol]或使用最新数据库!", "update rule_c set cachecontrol=False"},
    {"2.4.5", "rule_c", "spfrompage", Change::Add, "spfrompage VARCHAR(30) DEFAULT ''",
     "表[rule_c]更新失败,请手动加入文本字段[spfrompage]或使用最新数据库!", "update rule_c set spfrompage=\"\""},
    {"2.4.5", "rule_c", "subpagemax", Change::Add, "subpagemax INTEGER DEFAULT 500",
     "表[rule_c]更新失败,请手动加入整数字段[subpagemax]或使用最新数据库!", "update rule_c set subpagemax=500"},
    {"2.4.5", "rule_c", nullptr, Change::Update, nullptr, nullptr,
     "update rule_c set subpageendcode=\"\" where subpageendcode=\"No\""},
    // later steps
    {"2.4.12", "rule_c", "usegetpost", Change::Add, "usegetpost INTEGER DEFAULT 0",
     "表[rule_c]更新失败,请手动加入布尔字段[usegetpost]或使用最新数据库!", "update rule_c set usegetpost=False"},
    {"2.4.12", "plan", "postnum", Change::Add, "postnum INTEGER DEFAULT 0",
     "表[plan]更新失败,请手动加入整数字段[postnum]或使用最新数据库!", "update plan set postnum=0"},
    {"2.4.12", "base", nullptr, Change::Update, nullptr, nullptr, "update base set isproxy=0 where isproxy=2"},
    {"2.4.12", "base", "productver", Change::Add, "productver INTEGER DEFAULT 0",
     "表[base]更新失败,请手动加入整数字段[productver]或使用最新数据库!", "update base set productver=20000"},
    {"2.4.12", "base", "lockpwd", Change::Add, "lockpwd VARCHAR(255) DEFAULT ''",
     "表[base]更新失败,请手动加入文本字段[lockpwd]或使用最新数据库!", "update base set lockpwd=\"\""},
    {"2.4.18", "plan", "keepfilename", Change::Add, "keepfilename INTEGER DEFAULT 0",
     "表[plan]更新失败,请手动加入布尔字段[keepfilename]或使用最新数据库!", "update plan set keepfilename=False"},
    {"2.4.22", "rule_c", "testurl", Change::Add, "testurl TEXT DEFAULT ''",
     "表[rule_c]更新失败,请手动添加备注字段[testurl]或使用最新数据库!", "update rule_c set testurl=\"\""},
    {"2.4.23", "rule_post", "ftppasv", Change::Retype, nullptr,
     "表[rule_post]更新失败,请手动修改字段[ftppasv]为数字类型或使用最新数据库!",
     "update rule_post set ftppasv=1 where ftppasv<0"},
    {"2.5", "list", "paras", Change::Add, "paras TEXT DEFAULT ''",
     "表[list]更新失败,请手动修改字段[paras]为备注类型或使用最新数据库!", "update list set paras=\"\""},
    {"2.5", "plan", "delerrfile", Change::Add, "delerrfile INTEGER DEFAULT -1",
     "表[plan]更新失败,请手动修改字段[delerrfile]为布尔类型或使用最新数据库!", "update plan set delerrfile=True"},
    // Rules that existed before keep plain connections; new rules default to TLS.
    {"2.6", "rule_c", "usessl", Change::Add, "usessl INTEGER DEFAULT -1",
     "表[rule_c]更新失败,请手动修改字段[usessl]为布尔类型或使用最新数据库!", "update rule_c set usessl=False"},
};

// The steps after 2.4.5 with the version each one builds on.
struct LaterStep {
    // The version this step writes into base.softver once it commits.
    const char* version;
    // The step runs only when the reached version is at least this one.
    const char* after;
};
// Ordered, so each entry's after is the entry before it. The chain resumes at the first step above
// the stored version. Example: softver "2.4.20" skips 2.4.12, 2.4.18 and 2.4.19, runs 2.4.22 (its
// after, 2.4.19, is not above 2.4.20) and then each later step. "2.4.19" has no kChanges rows; its
// step only folds addresses and writes the version.
const LaterStep kLaterSteps[] = {{"2.4.12", "2.4.5"}, {"2.4.18", "2.4.12"}, {"2.4.19", "2.4.18"},
                                 {"2.4.22", "2.4.19"}, {"2.4.23", "2.4.22"}, {"2.5", "2.4.23"},
                                 {"2.6", "2.5"}};

// Indexes of the current schema, made by the last step where missing.
const char* const kSchemaIndexes[] = {
    "CREATE INDEX IF NOT EXISTS list_link_idx ON list (link)",
    "CREATE INDEX IF NOT EXISTS list_title_idx ON list (title)",
    "CREATE INDEX IF NOT EXISTS list_plan_idx ON list (planid, actionflag)",
};

// base.id present but not the key: the second half of its change.
const char* const kKeyMessage = "表[base]更新失败,请手动为字段[id]设置索引或使用最新数据库!";

// Added only by AddVersionColumn, when base has no softver column at all.
const char* const kSoftverColumn = "softver VARCHAR(50) DEFAULT ''";
const char* const kSoftverMessage = "基本信息表[base]更新失败,请手动加入文本字段[softver]或使用最新数据库!";

// Flushed at once so that each line is out before the chain goes on or the process ends.
void ToStderr(const QString& text) {
    std::fprintf(stderr, "Morvelkin: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

struct ColumnState {
    bool present = false;
    bool key = false;
};

ColumnState Column(const QSqlDatabase& db, const QString& table, const QString& column) {
    ColumnState s;
    QSqlQuery q(db);
    if (!q.exec("pragma table_info(\"" + table + "\")")) return s;
    while (q.next()) {
        if (!EqualsNoCaseW(q.value(QStringLiteral("name")).toString(), column)) continue;
        s.present = true;
        s.key = q.value(QStringLiteral("pk")).toInt() > 0;
    }
    return s;
}

// Notes that a failure of the chain came from another program's hold (the chain's
// options.held, never null inside the chain); true when it did.
bool NoteHeld(const UpgradeOptions& options, int sqliteCode) {
    // Sticky: once a hold is noted, later calls return true whatever code they get. Every later
    // failure of the chain is then treated as the hold's.
    if (IsHeldByAnotherProgram(sqliteCode)) *options.held = true;
    return *options.held;
}

// One step: its statements run in one transaction on the shared connection, each one
// counted for the tests' fault hook. A failure on another program's hold is no fault of
// the database: it is noted for the chain and nothing is said.
class Step {
public:
    // Keeps a reference to options, so the Step must not outlive them. transaction_ is built here
    // from DM->Conn, so DM must already be set.
    Step(QString name, const UpgradeOptions& options) : name_(std::move(name)), options_(options) {}

    // The step reads the schema before it changes it: the write lock is taken first.
    bool Begin() {
        // A failed begin is reported on stderr unless another program holds the database.
        if (!transaction_.Begin()) {
            if (!NoteHeld(options_, transaction_.LastErrorCode()))
                ToStderr("cannot begin the upgrade to " + name_ + ": " + transaction_.LastError());
            return false;
        }
        return true;
    }
    bool Commit() {
        // The commit counts as one more statement for the fault hook, under the name "COMMIT". On
        // failure the transaction is rolled back before the failure is reported.
        if (Injected(QStringLiteral("COMMIT")) || !transaction_.Commit()) {
            Rollback();
            if (!NoteHeld(options_, transaction_.LastErrorCode())) ToStderr("upgrade to " + name_ + " not committed");
            return false;
        }
        return true;
    }
    void Rollback() { transaction_.Rollback(); }

    // SQLite text as it stands (DDL cannot bind).
    bool Exec(const QString& sql) {
        // Injected faults carry code 0, which is never taken for a hold, so the test sees a plain
        // failure.
        if (Injected(sql)) return Failed(sql, QStringLiteral("injected fault"), 0);
        QSqlQuery q(DM->Conn);
        if (!q.exec(sql)) return Failed(sql, q.lastError().text(), SqliteErrorCode(q.lastError()));
        return true;
    }
    // Jet text through the adapter, with bound values.
    bool ExecJet(const QString& jetSql, const SqlParams& params = {}) {
        if (Injected(jetSql)) return Failed(jetSql, QStringLiteral("injected fault"), 0);
        AdHocQuery q;
        q.SetSql(jetSql);
        q.Bind(params);
        if (!q.Exec()) return Failed(jetSql, q.LastError(), q.LastErrorCode());
        return true;
    }
    // A read of the step that failed with SQLite's code.
    bool ReadFailed(int sqliteCode) {
        // Always returns false, so a reader can return its result directly.
        NoteHeld(options_, sqliteCode);
        return false;
    }
    // An error SQLite answers by ending the transaction leaves nothing to go on with.
    bool StillInTransaction() const {
        // sqlite3_get_autocommit answers 0 only while a transaction is open. A missing handle
        // counts as outside one.
        sqlite3* h = SqliteHandle(DM->Conn);
        return h && sqlite3_get_autocommit(h) == 0;
    }
    // The step met another program's hold.
    bool Held() const { return *options_.held; }
    void Show(const QString& message) const {
        // Silent under a hold: the user gets no message for a database that only could not be
        // locked. showMessage may be empty, and stderr still gets the text.
        if (Held()) return;
        ToStderr(message);
        if (options_.showMessage) options_.showMessage(message);
    }
    const QString& Name() const { return name_; }

private:
    // count_ starts at 1 for the step's first statement and covers Exec, ExecJet and COMMIT. The
    // hook can therefore fail exactly the n-th statement of a named step.
    bool Injected(const QString& sql) {
        ++count_;
        return options_.failStatement && options_.failStatement(name_, count_, sql);
    }
    // The statement is put on one line and cut to 200 characters for the log. The result is always
    // false.
    bool Failed(const QString& sql, const QString& why, int sqliteCode) {
        if (!NoteHeld(options_, sqliteCode))
            ToStderr("upgrade to " + name_ + ": " + why + " in: " + sql.simplified().left(200));
        return false;
    }

    QString name_;
    const UpgradeOptions& options_;
    int count_ = 0;
    // Declared last, so it is begun only after name_ and options_ are set. A Step left on an early
    // return rolls back everything it ran.
    WriteTransaction transaction_{DM->Conn};  // rolled back unless committed
};

// kChanges and the other tables hold UTF-8 text, including the Chinese messages.
QString U(const char* s) { return QString::fromUtf8(s); }

// Text values are bound as text: an empty result is "", never NULL.
QString NotNull(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// Each statement of the rebuild goes through step.Exec. It therefore runs in the step's
// transaction and counts for the fault hook. The rebuild's own error text is printed unless a hold
// stopped it.
bool RunRebuild(Step& step, const TableRebuild& rebuild) {
    QString error;
    const bool ok = RebuildTable(DM->Conn, rebuild, [&](const QString& sql) { return step.Exec(sql); }, &error);
    if (!ok && !step.Held()) ToStderr(error);
    return ok;
}

// An UPDATE whose failure is ignored, unless SQLite gave up the transaction with it or
// another program's hold stopped it.
bool RunUpdate(Step& step, const char* update) {
    // A failed UPDATE still lets the step go on when the transaction survives. It stops the step
    // once SQLite has ended the transaction or a hold is noted, since nothing after it could
    // commit.
    if (!update) return true;
    if (!step.ExecJet(U(update))) return step.StillInTransaction() && !step.Held();
    return true;
}

// Returns false only when the step must stop. RunStep then returns and the transaction rolls back.
// Successes include "already done" and a failed UPDATE that was ignored.
bool RunChange(Step& step, const SchemaChange& c) {
    const QString table = U(c.table);
    const QString column = c.column ? U(c.column) : QString();
    // Not const: PrimaryKey swaps in kKeyMessage when the column exists but is not the key.
    QString message = c.message ? U(c.message) : QString();
    auto failWith = [&]() {
        if (!message.isEmpty()) step.Show(message);
        return false;
    };
    switch (c.change) {
        case Change::Add:
            // The UPDATE runs only right after the column is added, so existing values of a
            // present column are kept. Example: usessl is added with DEFAULT -1, then every
            // existing row is set to False; rows inserted later get -1.
            if (Column(DM->Conn, table, column).present) return true;
            if (!step.Exec("ALTER TABLE " + table + " ADD COLUMN " + U(c.ddl))) return failWith();
            return RunUpdate(step, c.update);
        case Change::Retype:
            // Only the UPDATE runs; SQLite needs no change of type. A failure of it never shows
            // the message.
            if (!Column(DM->Conn, table, column).present) return true;
            return RunUpdate(step, c.update);
        case Change::Redefine: {
            // Only the column's definition changes. All other column and table definitions pass
            // through as they are.
            if (!Column(DM->Conn, table, column).present) return true;
            const QString ddl = U(c.ddl);
            TableRebuild r{table, [&](const QStringList& items) {
                               QStringList out;
                               for (const QString& item : items)
                                   out << (EqualsNoCaseW(DefinitionColumn(item), column) ? ddl : item);
                               return out;
                           }, {}};
            if (!RunRebuild(step, r)) return failWith();
            return RunUpdate(step, c.update);
        }
        case Change::PrimaryKey: {
            // Example: base without id is rebuilt with the new id definition first. Any
            // table-level item mentioning "primary" is dropped, so the table keeps a single key.
            const ColumnState s = Column(DM->Conn, table, column);
            if (s.present && s.key) return true;
            if (s.present) message = U(kKeyMessage);
            const QString ddl = U(c.ddl);
            TableRebuild r{table, [&](const QStringList& items) {
                               QStringList out{ddl};
                               for (const QString& item : items) {
                                   const QString col = DefinitionColumn(item);
                                   // The new key replaces the column and any other key.
                                   if (EqualsNoCaseW(col, column)) continue;
                                   if (col.isEmpty() && item.contains(QLatin1String("primary"), Qt::CaseInsensitive))
                                       continue;
                                   out << item;
                               }
                               return out;
                           }, {}};
            if (!RunRebuild(step, r)) return failWith();
            return RunUpdate(step, c.update);
        }
        case Change::DropUnique: {
            // For "title,link" the unique indexes on either column are collected. When neither has
            // one, the step does nothing.
            const QStringList columns = column.split(QLatin1Char(','));
            QStringList indexes;
            for (const QString& col : columns) indexes << UniqueIndexesOn(DM->Conn, table, col);
            if (indexes.isEmpty()) return true;
            // Table constraints that make any listed column unique are dropped. Definitions of the
            // listed columns lose their UNIQUE, and all other items are kept. The collected
            // indexes go to the rebuild with the new definitions.
            TableRebuild r{table, [&](const QStringList& items) {
                               QStringList out;
                               for (const QString& item : items) {
                                   const QString col = DefinitionColumn(item);
                                   bool drop = false;
                                   for (const QString& u : columns) drop = drop || IsUniqueConstraintOn(item, u);
                                   if (drop) continue;
                                   out << (col.isEmpty() || !columns.contains(col, Qt::CaseInsensitive)
                                               ? item
                                               : WithoutUnique(item));
                               }
                               return out;
                           }, indexes};
            if (!RunRebuild(step, r)) return failWith();
            // A unique index still there after the rebuild is only reported, and the step goes on.
            for (const QString& col : columns)
                if (!UniqueIndexesOn(DM->Conn, table, col).isEmpty())
                    ToStderr("a unique index on " + table + "." + col + " is left: remove it by hand");
            return RunUpdate(step, c.update);
        }
        case Change::Update:
            return RunUpdate(step, c.update);
    }
    // Reached only by a value outside the enum, which stops the step.
    return false;
}

// Every row of a table as its id and the fields a conversion reads; false when the
// table cannot be read.
template <typename Fields>
bool ReadRows(Step& step, const QString& table, Fields (*read)(const AdHocQuery&),
              QList<QPair<QVariant, Fields>>* rows) {
    // Rows are gathered in full before the caller writes any, so no update runs while this cursor
    // is open.
    AdHocQuery q;
    q.SetSql("select * from " + table);
    if (!q.Open()) return step.ReadFailed(q.LastErrorCode());
    // The id is kept as read, and the UPDATE later matches on it through :id.
    for (; !q.Eof(); q.Next()) rows->append({q.Field("id"), read(q)});
    return true;
}

// The order must match the members of OldPostFields.
OldPostFields ReadPostFields(const AdHocQuery& q) {
    return {q.FieldText("paralist"), q.FieldText("para1"), q.FieldText("replyfield"), q.FieldText("paralistvalue")};
}

// The order must match the members of OldCjFields.
OldCjFields ReadCjFields(const AdHocQuery& q) {
    return {q.FieldText("spfrompage"), q.FieldText("pagesitem"), q.FieldText("subpageflag"),
            q.FieldText("userparaflag")};
}

// The posting and collection rules of version 2.4 in their new fields.
bool ConvertRows24(Step& step) {
    // A read failure of either table stops before any row is written. RunStep then shows
    // Upgrade24Failed.
    QList<QPair<QVariant, OldPostFields>> posts;
    QList<QPair<QVariant, OldCjFields>> rules;
    if (!ReadRows(step, QStringLiteral("rule_post"), &ReadPostFields, &posts) ||
        !ReadRows(step, QStringLiteral("rule_c"), &ReadCjFields, &rules))
        return false;

    for (const auto& [id, old] : posts) {
        const auto conv = ConvertPostRule(old);
        // An empty result means the posting rule needs no change and is not written.
        if (!conv) continue;
        QString sql = QStringLiteral("update rule_post set paralist=:paralist, paralistvalue=:paralistvalue");
        SqlParams params{{"paralist", NotNull(conv->paralist)},
                         {"paralistvalue", NotNull(conv->paralistvalue)},
                         {"id", id}};
        // Keep leaves replyfield out of the SET. ToMkreply writes "mkreply". Any other reply value
        // writes an empty string.
        if (conv->reply != PostConversion::Reply::Keep) {
            sql += QStringLiteral(", replyfield=:replyfield");
            params.append({"replyfield", NotNull(conv->reply == PostConversion::Reply::ToMkreply
                                                     ? QStringLiteral("mkreply")
                                                     : QString())});
        }
        if (!step.ExecJet(sql + QStringLiteral(" where id=:id"), params)) return false;
    }
    for (const auto& [id, old] : rules) {
        const CjConversion conv = ConvertCjRule(old);
        // Only the fields the conversion set are written, each under its own bound name.
        if (!conv.changed()) continue;
        QStringList sets;
        SqlParams params{{"id", id}};
        if (conv.spfrompage) {
            sets << QStringLiteral("spfrompage=:spfrompage");
            params.append({"spfrompage", *conv.spfrompage});
        }
        if (conv.userparaflag) {
            sets << QStringLiteral("userparaflag=:userparaflag");
            params.append({"userparaflag", *conv.userparaflag});
        }
        if (!step.ExecJet("update rule_c set " + sets.join(QLatin1Char(',')) + " where id=:id", params)) return false;
    }
    return true;
}

// 2.4.19: the old automatic list address of a rule becomes one more line of Urllist,
// with its number range as a sequence tag.
bool FoldAutoListAddresses(Step& step) {
    // Rows are collected before any write, as in ReadRows.
    struct Row {
        QVariant id;
        QString urllist;
        QString line;
    };
    QList<Row> rows;
    {
        AdHocQuery q;
        // The filter is Jet text. The adapter turns it into SQLite text.
        q.SetSql(QStringLiteral("select * from rule_c where autolist=true "));
        if (!q.Open()) {
            step.ReadFailed(q.LastErrorCode());
            step.Show(Upgrade2419Failed);
            return false;
        }
        for (; !q.Eof(); q.Next()) {
            const QString start = q.FieldText("autoliststart");
            // Example: autoliststart 1, autolistend 10 and autostep 2 give MakeTag the text
            // "noloop,1,10,2,1" with kind "step". The start appears twice.
            const QString tag = MakeTag(
                QStringLiteral("noloop,") + start + "," + q.FieldText("autolistend") + "," + q.FieldText("autostep") + "," + start,
                "step");
            // The new line is the trimmed Urlautolist with <%listid%>, in any case, replaced by
            // the tag.
            rows.append({q.Field("id"), q.FieldText("Urllist"),
                         ReplaceNoCaseW(TrimW(q.FieldText("Urlautolist")), u"<%listid%>", tag)});
        }
    }
    for (const Row& row : rows) {
        // A rule with an empty Urlautolist adds nothing.
        if (row.line.isEmpty()) continue;
        bool held = false;
        // The existing lines are split on '\n' and trimmed, so CRLF lines compare too. A line
        // already there is not added twice, which keeps a repeated run from growing Urllist.
        for (const QString& line : row.urllist.split(QLatin1Char('\n'))) held = held || TrimW(line) == row.line;
        if (held) continue;
        const QString present = TrimW(row.urllist);
        // An empty Urllist becomes the new line alone. Otherwise the new line follows the trimmed
        // list after a CRLF.
        const QString urllist = present.isEmpty() ? row.line : present + QStringLiteral("\r\n") + row.line;
        if (!step.ExecJet(QStringLiteral("update rule_c set Urllist=:Urllist where id=:id"),
                          {{"Urllist", urllist}, {"id", row.id}}))
            return false;
    }
    return true;
}

// Updates every row of base. A base without rows takes no value but reports success.
bool WriteVersion(Step& step, const QString& version) {
    return step.ExecJet(QStringLiteral("update base set softver=:softver"), {{"softver", version}});
}

// One version step: its changes, its data work and its version, committed together.
bool RunStep(const QString& version, const UpgradeOptions& options) {
    Step step(version, options);
    if (!step.Begin()) return false;
    for (const SchemaChange& c : kChanges)
        if (version == QLatin1String(c.step) && !RunChange(step, c)) return false;
    if (version == QLatin1String("2.4.5") && !ConvertRows24(step)) {
        step.Show(Upgrade24Failed);
        return false;
    }
    if (version == QLatin1String("2.4.19") && !FoldAutoListAddresses(step)) return false;
    if (!WriteVersion(step, version)) return false;
    return step.Commit();
}

// The empty version it writes leaves softver below every step, so the chain goes on from before
// 2.4.5.
bool AddVersionColumn(const UpgradeOptions& options) {
    Step step(QStringLiteral("softver"), options);
    if (!step.Begin()) return false;
    if (!step.Exec("ALTER TABLE base ADD COLUMN " + U(kSoftverColumn))) {
        step.Show(U(kSoftverMessage));
        return false;
    }
    // A failed version write is tolerated while the transaction stays open and no hold is noted.
    // The new column alone is then committed.
    if (!WriteVersion(step, NotNull(QString())) && (!step.StillInTransaction() || step.Held())) return false;
    if (!step.Commit()) {
        step.Show(U(kSoftverMessage));
        return false;
    }
    return true;
}

// The last step: the indexes of the current schema and the current version.
bool FinishSchema(const UpgradeOptions& options) {
    // Named after the version it writes, which also names it for the fault hook.
    Step step(CurrentSchemaVersion, options);
    if (!step.Begin()) return false;
    // Every index is made IF NOT EXISTS, so running this step again changes nothing.
    for (const char* sql : kSchemaIndexes)
        if (!step.Exec(U(sql))) return false;
    if (!WriteVersion(step, CurrentSchemaVersion)) return false;
    return step.Commit();
}

}  // namespace

// Does nothing when DM is not set. The result of the write is not checked, and every row of base
// takes the value.
void StoreProductVer(int ver) {
    if (!DM) return;
    AdHocQuery q;
    q.SetSql(QStringLiteral("update base set productver=:v"));
    q.Bind(QStringLiteral("v"), ver);
    q.Exec();
}

// Example: when mkmdb<day>.bak and mkmdb<day>-2.bak exist, it returns mkmdb<day>-3.bak. Numbering
// starts at 2, so no name ends in -1.
QString FreeDatedBackupName(const QString& folder, const QDate& day) {
    const QString stem = folder + "/mkmdb" + day.toString(QStringLiteral("yyyyMMdd"));
    QString name = stem + ".bak";
    for (int n = 2; QFileInfo::exists(name); ++n) name = stem + "-" + QString::number(n) + ".bak";
    return name;
}

// With no mkmdb.bak this succeeds without doing anything. Each attempt asks for a fresh free name
// and the current day. EEXIST, from a file that appeared after the check, leads to another
// attempt; any other error stops at once.
bool KeepBackupUnderDatedName(const QString& folder) {
    const QString backup = folder + "/mkmdb.bak";
    if (!QFileInfo(backup).isFile()) return true;
    const QByteArray from = QFile::encodeName(backup);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = FreeDatedBackupName(folder, CurrentLocalTime().date());
        // link() never replaces a file that appeared meanwhile, unlike rename().
        if (::link(from.constData(), QFile::encodeName(target).constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        if (errno != EEXIST) break;
    }
    ToStderr("could not keep mkmdb.bak under a dated name");
    return false;
}

// Opens its own handle, apart from DM. The result is empty when the open, prepare or read fails.
// It is an empty string when base has no softver column or no row. held is set only for an empty
// result.
std::optional<QString> ReadSchemaVersion(const QString& dbPath, bool* held) {
    if (held) *held = false;
    sqlite3* db = nullptr;
    std::optional<QString> out;
    // Read-write so that a hot journal is rolled back first; never created.
    int rc = sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        // Waits up to SchemaVersionReadWaitMs for another connection's lock before the read gives
        // up with a busy code.
        sqlite3_busy_timeout(db, SchemaVersionReadWaitMs);
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "select * from base limit 1", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                out = QString();
                // Runs only when a row came back. The last column named softver, in any case,
                // wins.
                for (int i = 0; rc == SQLITE_ROW && i < sqlite3_column_count(st); ++i)
                    if (EqualsNoCaseW(QString::fromUtf8(sqlite3_column_name(st, i)), u"softver"))
                        *out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            }
        }
        sqlite3_finalize(st);
    }
    // Closed even when the open failed, as SQLite may allocate a handle on error. A null handle is
    // accepted by sqlite3_close.
    if (held && !out) *held = IsHeldByAnotherProgram(rc);
    sqlite3_close(db);
    return out;
}

namespace {

// The chain on the open shared connection; options.held is set.
bool RunChain(const UpgradeOptions& options) {
    // Returns false only when an upgrade was needed and a step before FinishSchema failed, or when
    // the database could not be opened or read.
    QString error;
    int code = 0;
    if (!DM->Open(&error, &code)) {
        if (!NoteHeld(options, code)) ToStderr(error);
        return false;
    }
    QString softver;
    bool hasSoftver = false;
    {
        AdHocQuery q;
        q.SetSql(QStringLiteral("select * from base"));
        if (!q.Open()) {
            // Set before the failure return so ProductVer has a value even then.
            ProductVer = 20000;
            if (!NoteHeld(options, q.LastErrorCode()))
                ToStderr("the database has no readable table base: " + q.LastError());
            return false;
        }
        const bool hasRow = !q.Eof();
        // No productver column gives 20000. A column on an empty base gives 0.
        ProductVer = q.HasField("productver") ? (hasRow ? q.FieldInt("productver") : 0) : 20000;
        hasSoftver = q.HasField("softver");
        softver = hasSoftver && hasRow ? q.FieldText("softver") : QString();
    }
    const QString folder = QFileInfo(DM->DatabaseFile()).absolutePath();
    // Up to date: only the backup of an earlier run is moved to a dated name.
    if (hasSoftver && CompareVersion(CurrentSchemaVersion, softver) <= 0) {
        KeepBackupUnderDatedName(folder);
        return true;
    }

    // The copy is complete before it bears its name; without it nothing is changed.
    const QString backup = folder + "/mkmdb.bak";
    // Taken only below 2.6. An mkmdb.bak left by an earlier failed run is kept and not
    // overwritten. A database at 2.6 or above gets no backup, as it faces only FinishSchema's
    // indexes.
    if (CompareVersion(QStringLiteral("2.6"), softver) > 0 && !QFileInfo::exists(backup)) {
        if (!DM->Backup(backup, &error, &code)) {
            if (!NoteHeld(options, code)) ToStderr("no upgrade without a backup: " + error);
            return false;
        }
    }
    // Needs the backup taken first. The steps need softver to record progress.
    if (!hasSoftver && !AddVersionColumn(options)) return false;

    // Advances only after each step commits, so a failure stops the chain at the last committed
    // version.
    QString reached = softver;
    if (CompareVersion(QStringLiteral("2.4.5"), reached) > 0) {
        if (!RunStep(QStringLiteral("2.4.5"), options)) return false;
        reached = QStringLiteral("2.4.5");
    }
    for (const LaterStep& s : kLaterSteps) {
        const QString version = U(s.version);
        if (CompareVersion(version, reached) > 0 && CompareVersion(U(s.after), reached) <= 0) {
            if (!RunStep(version, options)) return false;
            reached = version;
        }
    }
    // A failed last step fails the chain only under a hold. Otherwise the chain still succeeds
    // with a message, and the indexes and version stay as they were.
    if (CompareVersion(CurrentSchemaVersion, reached) > 0 && !FinishSchema(options)) {
        if (*options.held) return false;
        ToStderr("could not mark the database as version " + CurrentSchemaVersion);
    }
    // Reached only after success, so a failed run leaves mkmdb.bak under its plain name for the
    // next run.
    KeepBackupUnderDatedName(folder);
    return true;
}

}  // namespace

// The chain always gets a local held flag, so NoteHeld never writes through a null pointer. The
// caller learns of a hold only when the upgrade failed, and the copy leaves the caller's options
// unchanged.
bool UpgradeDatabase(const UpgradeOptions& options) {
    if (options.held) *options.held = false;
    if (!DM) return false;
    bool held = false;
    UpgradeOptions chain = options;
    chain.held = &held;
    const bool ok = RunChain(chain);
    if (options.held) *options.held = !ok && held;
    return ok;
}

}  // namespace mk
