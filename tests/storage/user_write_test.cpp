// A write the user asked for waits a moment for another program's lock and then tells a
// hold apart from a failure of its own: a write or a read, one statement or a loop of
// them, a transaction at its start or at its commit, a write lock or the whole file held.
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"
#include "storage/dm.h"
#include "storage/user_write.h"
#include "storage/write_transaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using mk::UserWrite;

class UserWriteTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec("insert into glist (g_name, g_type) values ('组', 'cj')"));
    }
    void TearDown() override { ReleaseReader(); }
    // Another program reading in a transaction of its own: a commit cannot complete.
    void HoldAReader() {
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db.path()).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from glist;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void ReleaseReader() {
        if (!reader) return;
        sqlite3_exec(reader, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        reader = nullptr;
    }
    static bool Exec(const char* sql) {
        mk::AdHocQuery q;
        q.SetSql(QString::fromUtf8(sql));
        return q.Exec();
    }
    static bool Read() {
        mk::AdHocQuery q;
        q.SetSql(QStringLiteral("select g_name from glist"));
        return q.Open();
    }
    mktest::TestDb db;
    sqlite3* reader = nullptr;
};

struct Write {
    const char* name;
    std::function<bool()> run;
    bool read;  // passes a writer's lock
};

const Write kWrites[] = {
    {"one statement", [] { return UserWriteTest::Exec("update glist set g_name='新' where g_type='cj'"); }, false},
    {"a read", [] { return UserWriteTest::Read(); }, true},
    {"a read whose failure reads as an answer",
     [] {
         UserWriteTest::Read();  // a name check that takes a failed read for "taken"
         return true;
     },
     true},
    {"a hundred reads", [] {
         bool ok = true;
         for (int i = 0; i < 100; ++i) ok = UserWriteTest::Read() && ok;
         return ok;
     }, true},
    {"a transaction",
     [] { return mk::ExecAllOrNone({{QStringLiteral("insert into glist (g_name, g_type) values ('二', 'cj')"), {}},
                                    {QStringLiteral("delete from glist where g_name='二'"), {}}}); },
     false},
};

TEST_F(UserWriteTest, AHoldPastTheShortWaitIsToldApartFromAFailure) {
    struct Hold {
        const char* name;
        const char* begin;  // the other program's hold; nullptr: a reader at the commit
        int holdMs;
    };
    const Hold holds[] = {
        {"write lock", "begin immediate", 30000},
        {"whole file", "begin exclusive", 30000},
        {"a short hold", "begin exclusive", 150},
        {"a reader", nullptr, 0},
    };
    for (const Hold& h : holds) {
        for (const Write& w : kWrites) {
            SCOPED_TRACE(std::string(h.name) + " / " + w.name);
            mktest::OtherWriter other(db.path(), h.begin ? h.begin : "begin immediate");
            if (h.begin) {
                other.Repeat({h.holdMs}, 30000);
                ASSERT_TRUE(other.WaitForFreshHold());
            } else {
                HoldAReader();
            }
            QElapsedTimer clock;
            clock.start();
            const UserWrite done = mk::RunUserWrite(w.run);
            const qint64 took = clock.elapsed();
            other.Stop();
            ReleaseReader();
            // A reader only stands in the way of a commit; a writer's lock lets reads by.
            const bool stopped = h.holdMs > 1000 && !(w.read && std::string(h.begin) == "begin immediate");
            const bool stoppedAtCommit = !h.begin && !w.read;
            EXPECT_EQ(done, stopped || stoppedAtCommit ? UserWrite::Held : UserWrite::Written);
            EXPECT_LT(took, 1500) << "the write waited past its moment";
            if (h.holdMs && h.holdMs < 1000 && !w.read) EXPECT_GE(took, 50) << "a short hold was not waited out";
            EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 5000) << "the connection's own wait did not come back";
            EXPECT_FALSE(mk::UserWriteRunning());
        }
    }
}

TEST_F(UserWriteTest, AFailureOfTheWritesOwnIsNoHold) {
    EXPECT_EQ(mk::RunUserWrite([] { return Exec("insert into no_such_table values (1)"); }), UserWrite::Failed);
    EXPECT_EQ(mk::RunUserWrite([] { return false; }), UserWrite::Failed);
    EXPECT_EQ(mk::RunUserWrite([] { return Exec("update glist set g_name='x'"); }), UserWrite::Written);
    // Without an open connection the write still runs and answers for itself.
    db.dm().Close();
    EXPECT_EQ(mk::RunUserWrite([] { return true; }), UserWrite::Written);
    EXPECT_EQ(mk::RunUserWrite([] { return false; }), UserWrite::Failed);
}

// A write made of others (a save inside a command) and a shorter wait asked for inside it
// share the one wait: the hold is told once, the wait is not spent twice, and the
// connection's own wait is back at the end.
TEST_F(UserWriteTest, NestedWritesShareTheOneWait) {
    ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec("pragma busy_timeout=4321"));
    mktest::OtherWriter other(db.path(), "begin exclusive");
    other.Repeat({30000}, 30000);
    ASSERT_TRUE(other.WaitForFreshHold());
    UserWrite inner = UserWrite::Written, second = UserWrite::Written;
    QElapsedTimer clock;
    clock.start();
    const UserWrite outer = mk::RunUserWrite([&] {
        inner = mk::RunUserWrite([] { return Read(); });
        {
            const mk::ShortBusyWait moment(db.dm().Conn, 60000);
            second = mk::RunUserWrite([] { return Read(); });
        }
        return Read();
    });
    const qint64 took = clock.elapsed();
    other.Stop();
    EXPECT_EQ(outer, UserWrite::Held);
    EXPECT_EQ(inner, UserWrite::Held);
    EXPECT_EQ(second, UserWrite::Held);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(mk::BusyWaitMs(db.dm().Conn), 4321);
    ASSERT_TRUE(QSqlQuery(db.dm().Conn).exec("pragma busy_timeout=5000"));
}

}  // namespace
