// Write transactions: the write lock taken when they begin (and waited for while another
// program holds it for a moment), the commit that fails as a whole, rollback at the end of
// the scope, savepoints inside a transaction already open, and statements run all or none.
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"
#include "storage/dm.h"
#include "storage/write_transaction.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class WriteTransactionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db_.ok()) << db_.error().toStdString(); }
    void TearDown() override { ReleaseLocks(); }
    void ReleaseLocks() {
        other_.Stop();
        if (QSqlDatabase::contains(kReader)) {
            {
                QSqlDatabase reader = QSqlDatabase::database(kReader);
                QSqlQuery(reader).exec("rollback");
                reader.close();
            }
            QSqlDatabase::removeDatabase(kReader);
        }
    }

    bool Exec(const QString& sql) { return QSqlQuery(db_.dm().Conn).exec(sql); }
    int Count(const QString& name) {
        QSqlQuery q(db_.dm().Conn);
        q.prepare("select count(*) from glist where g_name=:n");
        q.bindValue(":n", name);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    bool Insert(const QString& name) {
        QSqlQuery q(db_.dm().Conn);
        q.prepare("insert into glist (g_name, g_type) values (:n, 'cj')");
        q.bindValue(":n", name);
        return q.exec();
    }
    bool InTransaction() {
        const QVariant h = db_.dm().Conn.driver()->handle();
        return sqlite3_get_autocommit(*static_cast<sqlite3* const*>(h.constData())) == 0;
    }
    // Another connection that reads in a transaction of its own: a commit must wait for it.
    void HoldAReader() {
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", kReader);
        reader.setDatabaseName(db_.path());
        ASSERT_TRUE(reader.open());
        QSqlQuery q(reader);
        ASSERT_TRUE(q.exec("begin") && q.exec("select count(*) from glist") && q.next());
    }

    static constexpr const char* kReader = "write-transaction-reader";
    mktest::TestDb db_;
    mktest::OtherWriter other_{db_.path()};
};

// The lock is the transaction's from its start: another writer cannot take it meanwhile,
// and one that holds it for a moment is waited for.
TEST_F(WriteTransactionTest, BeginTakesTheWriteLockAndWaitsForABriefOne) {
    {
        mk::WriteTransaction t;
        ASSERT_TRUE(t.Begin()) << t.LastError().toStdString();
        EXPECT_TRUE(t.Active());
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db_.path()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_BUSY);
        sqlite3_close(other);
    }
    other_.Repeat({400}, 5000);
    ASSERT_TRUE(other_.WaitForFreshHold());
    QElapsedTimer clock;
    clock.start();
    mk::WriteTransaction t;
    // A read first, as the list store does: it does not keep the transaction from waiting.
    ASSERT_TRUE(t.Begin()) << t.LastError().toStdString();
    EXPECT_EQ(Count("a"), 0);
    ASSERT_TRUE(Insert("a"));
    ASSERT_TRUE(t.Commit()) << t.LastError().toStdString();
    EXPECT_GE(clock.elapsed(), 200) << "it waited for the other program's lock";
    EXPECT_EQ(Count("a"), 1);
    EXPECT_EQ(other_.Failures(), 0);
}

// A lock held past the wait, at the start or at the commit: the transaction fails as a
// whole with SQLite's code, nothing of it is stored and the connection is left outside any
// transaction, so Qt's own transactions work on it afterwards.
TEST_F(WriteTransactionTest, LockHeldPastTheWaitFailsTheWholeTransaction) {
    ASSERT_TRUE(Exec("pragma busy_timeout=100"));
    struct Case {
        const char* what;
        bool atTheCommit;
    } cases[] = {{"at the start", false}, {"at the commit", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.atTheCommit) HoldAReader();
        else {
            other_.Repeat({1000}, 5000);
            ASSERT_TRUE(other_.WaitForFreshHold());
        }
        mk::WriteTransaction t;
        const bool began = t.Begin();
        EXPECT_EQ(began, c.atTheCommit);
        if (began) {
            ASSERT_TRUE(Insert(c.what));
            EXPECT_FALSE(t.Commit());
        }
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(t.LastErrorCode() & 0xff, SQLITE_BUSY) << t.LastError().toStdString();
        EXPECT_TRUE(mk::IsUnwritableDatabase(t.LastErrorCode()));
        EXPECT_TRUE(t.LastError().contains("locked")) << t.LastError().toStdString();
        EXPECT_FALSE(InTransaction());
        ReleaseLocks();
        EXPECT_EQ(Count(c.what), 0);
        ASSERT_TRUE(db_.dm().Conn.transaction());
        ASSERT_TRUE(Insert("qt"));
        ASSERT_TRUE(db_.dm().Conn.commit());
    }
    EXPECT_EQ(Count("qt"), 2);
}

// What a transaction wrote stays only once it commits; inside a transaction already open
// it is a savepoint that the outer one commits or drops with its own rows.
TEST_F(WriteTransactionTest, ScopeEndAndNestingDecideWhatIsKept) {
    {
        mk::WriteTransaction t;
        ASSERT_TRUE(t.Begin());
        ASSERT_TRUE(Insert("left"));
    }
    EXPECT_EQ(Count("left"), 0) << "rolled back at the end of its scope";
    EXPECT_FALSE(InTransaction());

    struct Case {
        const char* what;
        bool innerCommits, outerCommits;
        int inner, outer;  // rows kept
    } cases[] = {
        {"both commit", true, true, 1, 1},
        {"the inner one is dropped", false, true, 0, 1},
        {"the outer one is dropped", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Exec("delete from glist"));
        mk::WriteTransaction outer;
        ASSERT_TRUE(outer.Begin());
        ASSERT_TRUE(Insert("outer"));
        {
            mk::WriteTransaction inner;
            ASSERT_TRUE(inner.Begin()) << inner.LastError().toStdString();
            ASSERT_TRUE(Insert("inner"));
            if (c.innerCommits) EXPECT_TRUE(inner.Commit()) << inner.LastError().toStdString();
        }
        EXPECT_TRUE(InTransaction()) << "the outer transaction is still open";
        if (c.outerCommits) EXPECT_TRUE(outer.Commit()) << outer.LastError().toStdString();
        else outer.Rollback();
        EXPECT_FALSE(InTransaction());
        EXPECT_EQ(Count("inner"), c.inner);
        EXPECT_EQ(Count("outer"), c.outer);
    }
}

// Statements run all or none: one refused after others were stored (a trigger of the
// database here) leaves none of them, with the database's message, and the connection
// outside any transaction. Inside a transaction already open only the routine's own rows
// go; the outer one keeps its rows and commits them.
TEST_F(WriteTransactionTest, ExecAllOrNoneDropsEverythingWhenALaterStatementIsRefused) {
    ASSERT_TRUE(Exec("create trigger refuse before insert on glist when new.g_name='refused' "
                     "begin select raise(abort, 'no such group wanted'); end"));
    const auto insert = [](const char* name) {
        return mk::SqlStatement{QStringLiteral("insert into glist (g_name, g_type) values (:n, 'cj')"),
                                {{QStringLiteral("n"), QString::fromLatin1(name)}}};
    };
    QString error;
    EXPECT_FALSE(mk::ExecAllOrNone({insert("a"), insert("b"), insert("refused")}, &error));
    EXPECT_TRUE(error.contains("no such group wanted")) << error.toStdString();
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(Count("a"), 0);
    EXPECT_EQ(Count("b"), 0);

    {
        mk::WriteTransaction outer;
        ASSERT_TRUE(outer.Begin());
        ASSERT_TRUE(Insert("outer"));
        error.clear();
        EXPECT_FALSE(mk::ExecAllOrNone({insert("a"), insert("refused")}, &error));
        EXPECT_TRUE(error.contains("no such group wanted")) << error.toStdString();
        EXPECT_TRUE(InTransaction()) << "the outer transaction is still open";
        EXPECT_TRUE(outer.Commit()) << outer.LastError().toStdString();
    }
    EXPECT_EQ(Count("outer"), 1);
    EXPECT_EQ(Count("a"), 0);

    EXPECT_TRUE(mk::ExecAllOrNone({insert("a"), insert("b")}, &error)) << error.toStdString();
    EXPECT_EQ(Count("a"), 1);
    EXPECT_EQ(Count("b"), 1);
}

}  // namespace
