/*
 * Exercises the data module mk::TDM and its query wrappers against real SQLite files through Qt's
 * SQL layer. Each test builds a database in a temporary directory, either with mktest::TempDir or
 * with the TestDb fixture. It then drives TDM's Open, Close and Backup, AdHocQuery's cycle of
 * SetSql, Bind, Open or Exec and the field readers, the shared work query, and the table sources.
 * The global mk::DM points at the live TDM while it exists, and an AdHocQuery fails to open when
 * it is null. The lock tests pair OtherWriter with ShortBusyWait to bound how long a statement
 * waits, then check the codes that IsUnwritableDatabase and IsHeldByAnotherProgram classify.
 */
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"
#include "storage/dm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Replaces the file's content with bytes. ASSERT_TRUE in a void helper returns only from this
// helper on failure, so the calling test goes on and its own checks report the outcome.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(DataModule, OpenProvesTheFile) {
    struct Case { const char* name; std::optional<QByteArray> content; bool opens; };
    // Four ways a path can look to Open: no file, plain text, a valid SQLite header followed by
    // junk pages (a correct header alone must not be enough), and an empty file.
    const Case cases[] = {
        {"missing.mdb", std::nullopt, false},
        {"text.mdb", QByteArray("this is not a database file, just some text that is long enough\n"), false},
        {"garbage.mdb", QByteArray("SQLite format 3\0", 16) + QByteArray(200, 'g'), false},
        {"name with space#?.mdb", QByteArray(), true},  // an empty file is an empty SQLite database
    };
    for (const Case& c : cases) {
        // A fresh directory per case keeps one case's file from being found by the next.
        mktest::TempDir dir;
        const QString path = dir.file(c.name);
        // A nullopt content means nothing is written, so the path stays missing.
        if (c.content) WriteFile(path, *c.content);
        mk::TDM dm;
        dm.SetDatabaseFile(path);
        QString err;
        EXPECT_EQ(dm.Open(&err), c.opens) << c.name << ": " << err.toStdString();
        EXPECT_EQ(dm.IsOpen(), c.opens) << c.name;
        if (!c.opens) {
            EXPECT_FALSE(err.isEmpty()) << c.name;
        }
        // SQLite's usual open would create the missing path, so this checks that Open refuses
        // before anything reaches the disk.
        if (!c.content) {
            EXPECT_FALSE(QFile::exists(path)) << "a missing file must not be created";
        }
    }
}

TEST(DataModule, OpenCloseAndReopen) {
    // TestDb(false) yields a database whose module is not yet open, which is why Test fails at the
    // start.
    mktest::TestDb db(false);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_EQ(mk::DM, &db.dm());
    QString err;
    EXPECT_FALSE(db.dm().Test(&err));
    ASSERT_TRUE(db.dm().Open(&err)) << err.toStdString();
    EXPECT_TRUE(db.dm().Open(&err)) << "opening an open connection only tests it";
    EXPECT_TRUE(db.dm().Test());
    db.dm().Close();
    EXPECT_FALSE(db.dm().IsOpen());
    // This query is made while the module is closed and is reused after the reopen. Its later
    // success shows that the connection is looked up at Open time, not fixed when the object is
    // built.
    mk::AdHocQuery q;
    q.SetSql("select * from base");
    EXPECT_FALSE(q.Open());
    EXPECT_FALSE(q.LastError().isEmpty());
    ASSERT_TRUE(db.dm().Open(&err)) << err.toStdString();
    EXPECT_TRUE(q.Open()) << q.LastError().toStdString();
}

// The global pointer follows the TDM's lifetime: it is set while dm exists and null after its
// scope ends. A query made then must fail rather than touch a dead module.
TEST(DataModule, NoDataModuleAfterItEnds) {
    {
        mk::TDM dm;
        EXPECT_EQ(mk::DM, &dm);
    }
    EXPECT_EQ(mk::DM, nullptr);
    mk::AdHocQuery q;
    q.SetSql("select 1");
    EXPECT_FALSE(q.Open());
}

// Gives each test its own opened database, so rows written in one test never reach another.
class AdHoc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error().toStdString(); }
    mktest::TestDb db;
};

TEST_F(AdHoc, ReadsRowsByNameAndKeepsPosition) {
    mk::AdHocQuery ins;
    ins.SetSql("insert into glist(g_name,g_type) values(:name,:kind)");
    for (const char* n : {"g1", "g2", "g3"}) {
        ins.Bind(":name", QString::fromLatin1(n));
        // Binding "kind" without the colon fills ":kind", so either spelling of a placeholder name
        // works.
        ins.Bind("kind", "cj");
        ASSERT_TRUE(ins.Exec()) << ins.LastError().toStdString();
        EXPECT_EQ(ins.RowsAffected(), 1);
    }
    // Three inserts into an empty glist yield ids 1, 2 and 3, so the last insert id is 3.
    EXPECT_EQ(ins.LastInsertId().toInt(), 3);

    mk::AdHocQuery q;
    // The double-quoted "cj" is accepted as text, the same as a single-quoted literal.
    q.SetSql("select * from glist where g_type=\"cj\" order by g_id");
    ASSERT_TRUE(q.Open()) << q.LastError().toStdString();
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.FieldText("G_NAME"), "g1") << "field names ignore letter case";
    EXPECT_TRUE(q.HasField("g_Type"));
    EXPECT_FALSE(q.HasField("nosuch"));
    EXPECT_FALSE(q.Field("nosuch").isValid());
    EXPECT_EQ(q.FieldNames(), (QStringList{"g_id", "g_name", "g_type"}));
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.FieldText("g_name"), "g2") << "counting keeps the position";
    ASSERT_TRUE(q.Next());
    // On the third row, Next fails once it steps past the end. From then on Eof stays true and
    // Field returns an invalid QVariant, even after another RecordCount call.
    EXPECT_FALSE(q.Next());
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_TRUE(q.Eof());
    EXPECT_FALSE(q.Field("g_name").isValid());

    // The same object is reused with new SQL. An empty result is Eof at once with a count of 0, so
    // a loop over !Eof() runs no times.
    q.SetSql("select * from glist where g_type='none'");
    ASSERT_TRUE(q.Open());
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(AdHoc, StoresValuesAsTheProgramExpects) {
    mk::AdHocQuery q;
    q.SetSql("update base set proxyget=:a, isauto=:b, lockpwd=:p, Trojancode=:t, userAgent=:u");
    q.Bind("a", true);
    q.Bind("b", false);
    // A null QString and an invalid QVariant are stored differently: the first as empty text, the
    // second as NULL. FieldText reads NULL back as "".
    q.Bind("p", QString());                   // never set: stored as an empty text
    q.Bind("t", QVariant());                  // explicit NULL
    q.Bind("u", QString::fromUtf8("浏览器/1.0 'x'"));
    ASSERT_TRUE(q.Exec()) << q.LastError().toStdString();
    q.SetSql("select * from base");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.Field("proxyget").toInt(), -1);
    EXPECT_EQ(q.Field("isauto").toInt(), 0);
    EXPECT_TRUE(q.FieldBool("proxyget"));
    EXPECT_FALSE(q.FieldIsNull("lockpwd"));
    EXPECT_TRUE(q.FieldIsNull("Trojancode"));
    EXPECT_EQ(q.FieldText("Trojancode"), "");
    EXPECT_EQ(q.FieldText("userAgent"), QString::fromUtf8("浏览器/1.0 'x'"));
    EXPECT_EQ(q.FieldInt("delaytime", 30), 30);
    EXPECT_TRUE(q.FieldBool("nosuch", true));
}

TEST_F(AdHoc, SameNameTwiceAndRebinding) {
    mk::AdHocQuery ins;
    ins.SetSql("insert into list(title,link) values(:v,:v)");
    ins.Bind("v", "same");
    ASSERT_TRUE(ins.Exec()) << ins.LastError().toStdString();
    // A differently cased name replaces the earlier value, and the one bound value fills both :v
    // placeholders.
    ins.Bind("V", "other");  // replaces the earlier value
    ASSERT_TRUE(ins.Exec()) << ins.LastError().toStdString();
    mk::AdHocQuery q;
    q.SetSql("select * from list where title=:v and link=:v");
    // The row is found although "OTHER" differs in case from the stored "other", so these
    // comparisons ignore letter case. A count of 1 shows that the second Exec stored the rebound
    // value in both columns.
    q.Bind("v", "OTHER");
    ASSERT_TRUE(q.Open()) << q.LastError().toStdString();
    EXPECT_EQ(q.RecordCount(), 1);
}

// A colon inside a quoted literal is text, not a placeholder.
TEST_F(AdHoc, ColonsInLiteralsAreText) {
    mk::AdHocQuery q;
    q.SetSql("insert into list(title,link,posttime) values('a:b', \"http://h:80/x\", '2024-01-02 10:00:00')");
    ASSERT_TRUE(q.Exec()) << q.LastError().toStdString();
    // The timestamps are compared as text, which orders correctly because the format runs from the
    // largest unit to the smallest.
    q.SetSql("select * from list where title='a:b' and posttime>='2024-01-02 09:59:59'");
    ASSERT_TRUE(q.Open()) << q.LastError().toStdString();
    EXPECT_EQ(q.FieldText("link"), "http://h:80/x");
}

TEST_F(AdHoc, ErrorsAreReportedNotThrown) {
    // Three faults: an unknown table, a clause that stops short, and a double-quoted string that
    // never closes.
    const char* bad[] = {"select * from nosuch", "select * from base where", "update base set softver=\"x"};
    for (const char* sql : bad) {
        mk::AdHocQuery q;
        q.SetSql(sql);
        EXPECT_FALSE(q.Open()) << sql;
        EXPECT_FALSE(q.LastError().isEmpty()) << sql;
        // A failed Open leaves Eof true and Active false, so caller loops that test Eof end at
        // once instead of reading stale rows.
        EXPECT_TRUE(q.Eof()) << sql;
        EXPECT_FALSE(q.Active()) << sql;
    }
}

// A write the database refuses as a whole (read-only, full, locked past the wait) is told
// apart from a row refused on its own account (a unique index, a wrong statement), on
// real failures of the open database.
TEST_F(AdHoc, FailedWritesTellAnUnwritableDatabaseFromOneRefusedRow) {
    QSqlQuery setup(db.dm().Conn);
    // The unique index makes a second 'taken' row a constraint failure, which must not count as an
    // unwritable database.
    ASSERT_TRUE(setup.exec("create unique index glist_name_unique on glist (g_name)"));
    ASSERT_TRUE(setup.exec("insert into glist (g_name, g_type) values ('taken', 'cj')"));
    const QString insertTaken = "insert into glist (g_name, g_type) values ('taken', 'cj')";
    const QString insertNew = "insert into glist (g_name, g_type) values (:n, 'cj')";
    const QString other = "other";  // a second connection to the same file
    QSqlQuery reading(db.dm().Conn);
    // before sets up the failing condition and after removes it. unwritable is the expected
    // IsUnwritableDatabase result for the failed write.
    struct Case {
        const char* what;
        QString sql;
        std::function<void()> before, after;
        bool unwritable;
        bool held = false;  // another program holds the database: the write may be tried again
    } cases[] = {
        {"a row refused by a unique index", insertTaken, {}, {}, false},
        {"a statement naming no table", "insert into nosuch (x) values (1)", {}, {}, false},
        // SQLITE_LOCKED: a conflict inside the one connection, not a file that takes no writes.
        {"a table dropped while the same connection still reads", "drop table rule_key",
         [&] { ASSERT_TRUE(reading.exec("select * from glist") && reading.next()); },
         [&] { reading.finish(); }, false},
        {"a connection that takes no writes", insertNew,
         [&] { ASSERT_TRUE(setup.exec("pragma query_only=1")); },
         [&] { ASSERT_TRUE(setup.exec("pragma query_only=0")); }, true},
        {"a file that may grow no further", insertNew,
         [&] {
             ASSERT_TRUE(setup.exec("pragma page_count") && setup.next());
             ASSERT_TRUE(setup.exec(QString("pragma max_page_count=%1").arg(setup.value(0).toInt())));
         },
         [&] { ASSERT_TRUE(setup.exec("pragma max_page_count=1073741823")); }, true},
        {"a file another connection holds locked past the wait", insertNew,
         [&] {
             // A second connection takes an exclusive transaction on the same file, and the test
             // connection's busy wait drops to 50 ms, so the insert gives up quickly with a busy
             // code.
             QSqlDatabase o = QSqlDatabase::addDatabase("QSQLITE", other);
             o.setDatabaseName(db.path());
             ASSERT_TRUE(o.open());
             ASSERT_TRUE(QSqlQuery(o).exec("begin exclusive"));
             ASSERT_TRUE(setup.exec("pragma busy_timeout=50"));
         },
         [&] {
             {
                 // The handle lives in its own block so that no QSqlDatabase copy exists when
                 // removeDatabase runs; Qt expects all copies of a connection to be gone before it
                 // is removed.
                 QSqlDatabase o = QSqlDatabase::database(other);
                 QSqlQuery(o).exec("rollback");
                 o.close();
             }
             QSqlDatabase::removeDatabase(other);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        mk::AdHocQuery q;
        q.SetSql(c.sql);
        // Every insertNew case binds a long value, large enough to need new pages when the file
        // may not grow.
        if (c.sql == insertNew) q.Bind("n", QString(8000, u'x'));
        EXPECT_FALSE(q.Exec());
        EXPECT_NE(q.LastErrorCode(), 0) << q.LastError().toStdString();
        EXPECT_EQ(mk::IsUnwritableDatabase(q.LastErrorCode()), c.unwritable) << q.LastError().toStdString();
        EXPECT_EQ(mk::IsHeldByAnotherProgram(q.LastErrorCode()), c.held) << q.LastError().toStdString();
        if (c.after) c.after();
        // Once after has lifted the condition, the same query object succeeds with a short value
        // and its error code goes back to 0, so a failure does not stick to the object.
        if (c.sql == insertNew) {
            q.Bind("n", "fresh");
            EXPECT_TRUE(q.Exec()) << q.LastError().toStdString();
            EXPECT_EQ(q.LastErrorCode(), 0) << "a success clears it";
        }
        // Keeping only the 'taken' row gives every case the same starting data and page count.
        setup.exec("delete from glist where g_name<>'taken'");
    }
    // A default QSqlError carries no SQLite code and maps to 0, the value that means no error.
    EXPECT_EQ(mk::SqliteErrorCode(QSqlError()), 0);
}

TEST_F(AdHoc, WorkQueryKeepsItsTextWhenClosed) {
    mk::AdHocQuery ins;
    ins.SetSql("insert into list(planid,title,actionflag) values(:p,:t,:a)");
    // For planid 1 the rows are a, b and d, and only b has actionflag set, so the work query below
    // returns a and d. That gives rowCount 2 and "d" at row 1.
    for (auto [p, t, a] : {std::tuple{1, "a", false}, {1, "b", true}, {2, "c", false}, {1, "d", false}}) {
        ins.Bind("p", p);
        ins.Bind("t", QString::fromLatin1(t));
        ins.Bind("a", a);
        ASSERT_TRUE(ins.Exec());
    }
    mk::TWorkQuery& w = *db.dm().Qwork;
    // Qwork and DSwork point to one object, so both names see the same rows and state.
    EXPECT_EQ(db.dm().DSwork, &w);
    w.SetSql("select * from list where actionflag=false and planid=:planid order by id ", {{"planid", 1}});
    QString err;
    ASSERT_TRUE(w.Open(&err)) << err.toStdString();
    EXPECT_TRUE(w.Active());
    ASSERT_EQ(w.rowCount(), 2);
    EXPECT_EQ(w.record(1).value("title").toString(), "d");
    // Close drops the rows and the active flag but keeps the SQL and its bound values, so a later
    // Open with no arguments runs the same statement again.
    w.Close();
    EXPECT_FALSE(w.Active());
    EXPECT_EQ(w.rowCount(), 0);
    EXPECT_FALSE(w.Sql().isEmpty());
    ASSERT_TRUE(w.Open(&err));
    EXPECT_EQ(w.rowCount(), 2);

    // A failed Open leaves the query inactive and fills err, with no rows left over from the
    // earlier result.
    w.SetSql("select * from nosuch");
    EXPECT_FALSE(w.Open(&err));
    EXPECT_FALSE(w.Active());
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(AdHoc, EditorSourcesStoreYesNoAsMinusOne) {
    mk::TTableSource& base = *db.dm().DBase;
    ASSERT_EQ(base.tableName(), "base");
    ASSERT_TRUE(base.select());
    ASSERT_EQ(base.rowCount(), 1);
    const int col = base.fieldIndex("ismini");
    ASSERT_GE(col, 0);
    // setData with a bool, followed by submitAll, stores -1 just as AdHocQuery's binding does, so
    // editors and queries agree on the value for yes.
    ASSERT_TRUE(base.setData(base.index(0, col), true));
    ASSERT_TRUE(base.setData(base.index(0, base.fieldIndex("userAgent")), "UA"));
    ASSERT_TRUE(base.submitAll()) << base.lastError().text().toStdString();
    mk::AdHocQuery q;
    q.SetSql("select ismini, userAgent from base");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.Field("ismini").toInt(), -1);
    EXPECT_EQ(q.FieldText("userAgent"), "UA");

    // Each editor's table source must select cleanly against the schema. A failure names the table
    // and the driver's message.
    for (mk::TTableSource* s : {db.dm().DSplan, db.dm().DScj, db.dm().DSkey, db.dm().DSpost})
        EXPECT_TRUE(s->select()) << s->TableName().toStdString() << ": " << s->lastError().text().toStdString();
}

TEST_F(AdHoc, BackupIsAPrivateCopy) {
    mk::AdHocQuery q;
    q.SetSql("update base set softver=\"2.5\"");
    ASSERT_TRUE(q.Exec());
    const QString dest = db.file("mkmdb.bak");
    QString err;
    ASSERT_TRUE(db.dm().Backup(dest, &err)) << err.toStdString();
    // The mode bits 0600 give read and write to the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dest).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFile::exists(dest + ".part")) << "the temporary copy is gone once the backup is in place";
    // A second backup to the same destination fails instead of overwriting the earlier copy.
    EXPECT_FALSE(db.dm().Backup(dest, &err)) << "an existing file is not overwritten";

    // A copy cut off by an earlier crash is left under the temporary name only, and does
    // not stand in the way of the next backup.
    const QString other = db.file("other.bak");
    {
        // This imitates a copy cut off under the temporary name. The next backup to that name must
        // still succeed and must leave no .part file behind.
        QFile stale(other + ".part");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("half a database");
    }
    ASSERT_TRUE(db.dm().Backup(other, &err)) << err.toStdString();
    EXPECT_FALSE(QFile::exists(other + ".part"));

    // Opening the backup as the live database proves it holds the change made before it was taken.
    // The global pointer stays the same across Close, SetDatabaseFile and Open.
    mk::TDM* saved = mk::DM;
    db.dm().Close();
    db.dm().SetDatabaseFile(dest);
    ASSERT_TRUE(db.dm().Open(&err)) << err.toStdString();
    q.SetSql("select softver from base");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldText("softver"), "2.5");
    EXPECT_EQ(mk::DM, saved);

    db.dm().Close();
    // Backing up a closed module fails and writes no file.
    EXPECT_FALSE(db.dm().Backup(db.file("closed.bak"), &err));
    EXPECT_FALSE(QFile::exists(db.file("closed.bak")));
}

// A backup that another program keeps from reading the database fails with SQLite's busy
// code, so that the caller can tell the hold from a broken file, and leaves no file.
TEST_F(AdHoc, BackupKeptFromReadingByAnotherProgramSaysItWasHeld) {
    // The other connection runs "begin exclusive". WaitForFreshHold confirms that a hold is in
    // place before the backup is tried.
    mktest::OtherWriter other(db.path(), "begin exclusive");
    other.Repeat({60000}, 60000);
    ASSERT_TRUE(other.WaitForFreshHold());
    // For this scope the backup waits only 200 ms for the lock instead of the connection's own
    // wait.
    const mk::ShortBusyWait moment(db.dm().Conn, 200);
    const QString dest = db.file("mkmdb.bak");
    QString err;
    int code = 0;
    EXPECT_FALSE(db.dm().Backup(dest, &err, &code));
    EXPECT_TRUE(mk::IsHeldByAnotherProgram(code)) << code << " " << err.toStdString();
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(QFile::exists(dest + ".part"));
    // Once the hold ends, the same backup succeeds with code 0, so the earlier failure came from
    // the hold alone.
    other.Stop();
    EXPECT_TRUE(db.dm().Backup(dest, &err, &code)) << err.toStdString();
    EXPECT_EQ(code, 0);
}

// A write under a short wait, while another program holds the write lock past it, fails
// after that wait with SQLite's busy code instead of the connection's whole wait; the
// connection's own wait is back afterwards (a hold of a moment is waited out again).
TEST_F(AdHoc, AShortWaitFailsAHeldWriteSoonAndGivesTheConnectionsWaitBack) {
    mktest::OtherWriter other(db.path());
    other.Repeat({60000}, 5000);
    ASSERT_TRUE(other.WaitForFreshHold());
    {
        const mk::ShortBusyWait moment(db.dm().Conn, 100);
        QElapsedTimer clock;
        clock.start();
        mk::AdHocQuery q;
        q.SetSql("update base set recplan=7");
        EXPECT_FALSE(q.Exec());
        EXPECT_LT(clock.elapsed(), 2500) << "it waited the connection's whole wait";
        // Masking with 0xff keeps SQLite's primary result code, so an extended busy code also
        // compares equal to SQLITE_BUSY.
        EXPECT_EQ(q.LastErrorCode() & 0xff, SQLITE_BUSY) << q.LastError().toStdString();
    }
    // With the short wait gone, the connection's own wait applies again, and the shorter hold is
    // waited out so the update succeeds.
    other.Repeat({300}, 5000);
    ASSERT_TRUE(other.WaitForFreshHold());
    mk::AdHocQuery q;
    q.SetSql("update base set recplan=7");
    EXPECT_TRUE(q.Exec()) << q.LastError().toStdString();
    other.Stop();
    q.SetSql("select recplan from base");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldInt("recplan"), 7);
}

// The busy codes SQLite gives in their extended forms count as another program's hold
// too; a lock inside the one connection or a file that takes no writes does not.
TEST(HeldByAnotherProgram, BusyCodesInEveryForm) {
    // The busy codes count as held by another program in their primary and extended forms. Locked,
    // read-only, full, I/O errors and 0 do not.
    const std::pair<int, bool> codes[] = {{SQLITE_BUSY, true},          {SQLITE_BUSY_RECOVERY, true},
                                          {SQLITE_BUSY_SNAPSHOT, true}, {SQLITE_BUSY_TIMEOUT, true},
                                          {SQLITE_LOCKED, false},       {SQLITE_LOCKED_SHAREDCACHE, false},
                                          {SQLITE_READONLY, false},     {SQLITE_FULL, false},
                                          {SQLITE_IOERR, false},        {0, false}};
    for (const auto& [code, held] : codes) EXPECT_EQ(mk::IsHeldByAnotherProgram(code), held) << code;
}

// A short wait inside another gives back the wait in force when it began, not the
// connection's first one; on a connection that is not open it does nothing (and the wait
// read there is 0).
TEST_F(AdHoc, AShortWaitGivesBackTheWaitInForceWhenItBegan) {
    ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec("pragma busy_timeout=4321"));
    EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 4321);
    {
        const mk::ShortBusyWait outer(db.dm().Conn, 700);
        EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 700);
        {
            const mk::ShortBusyWait inner(db.dm().Conn, 30);
            EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 30);
        }
        EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 700);
    }
    EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 4321);
    // Resets the wait to the value the connection opens with, so later statements in this test
    // wait as usual.
    ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec("pragma busy_timeout=5000"));

    // On a default-constructed or closed connection the wait reads as 0, and building a
    // ShortBusyWait there must change nothing and must not fail.
    EXPECT_EQ(mk::BusyWaitMs(QSqlDatabase()), 0);
    { const mk::ShortBusyWait none(QSqlDatabase(), 10); }
    db.dm().Close();
    EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 0);
    { const mk::ShortBusyWait closed(db.dm().Conn, 10); }
    QString err;
    ASSERT_TRUE(db.dm().Open(&err)) << err.toStdString();
    EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 5000) << "the connection opens with its own wait";
}

}  // namespace
