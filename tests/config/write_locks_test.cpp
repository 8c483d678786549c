// The editors' writes of several statements hold the database's write lock from their
// start: the article lists' marks and deletes, a plan deleted with its articles, and the
// unposted articles of changed collection rules. Another program's short hold is waited
// out; one past the wait (a writer at the start, a reader at the commit) fails the write as
// a whole, with the database's message, and nothing of it is stored; so does a statement
// the database refuses after earlier ones of the write were done.
#include "config/article_lists_logic.h"
#include "config/cj_fields.h"
#include "config/editor_db.h"
#include "config/plan_logic.h"
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace mk;

namespace {

class ConfigWriteLocks : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        const qint64 gc = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('采集组', 'cj')"));
        group = mktest::ExecSql(QStringLiteral("insert into glist (g_name, g_type) values ('方案组', 'plan')"));
        rule = mktest::ExecSql(QStringLiteral("insert into rule_c (name, g_id) values ('规则一', %1)").arg(gc));
        Fill();
    }
    void TearDown() override { ReleaseLocks(); }
    // Two plans of the rule, each with two unposted articles and a posted one.
    void Fill() {
        mktest::ExecSql(QStringLiteral("delete from list"));
        mktest::ExecSql(QStringLiteral("delete from plan"));
        plans.clear();
        articles.clear();
        for (const char* name : {"方案一", "方案二"})
            plans << mktest::ExecSql(QStringLiteral("insert into plan (name, g_id, rulecj) values ('%1', %2, %3)")
                                         .arg(QString::fromUtf8(name))
                                         .arg(group)
                                         .arg(rule));
        for (qint64 plan : plans)
            for (int posted : {0, -1, 0})
                articles << mktest::ExecSql(QStringLiteral("insert into list (planid, title, postflag) values (%1, 't', %2)")
                                                .arg(plan)
                                                .arg(posted));
    }
    void ReleaseLocks() {
        other.Stop();
        ReleaseReader();
    }
    // What the writes touch, in one text: the plans and every article's flags.
    QString State() const {
        QString s = mktest::ScalarSql(QStringLiteral("select group_concat(id) from (select id from plan order by id)"));
        s += u'|' + mktest::ScalarSql(QStringLiteral(
                        "select group_concat(x) from (select id || ':' || postflag || actionflag as x from list order by id)"));
        return s;
    }
    // Another program that reads in a transaction of its own: a commit cannot complete.
    void HoldAReader() {
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db.path()).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from list;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void ReleaseReader() {
        if (!reader) return;
        sqlite3_exec(reader, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        reader = nullptr;
    }
    bool InTransaction() {
        const QVariant h = db.dm().Conn.driver()->handle();
        return sqlite3_get_autocommit(*static_cast<sqlite3* const*>(h.constData())) == 0;
    }

    mktest::TestDb db;
    mktest::OtherWriter other{db.path()};
    sqlite3* reader = nullptr;
    qint64 group = 0, rule = 0;
    QList<qint64> plans, articles;
};

struct Write {
    const char* name;
    std::function<bool(ConfigWriteLocks&, QString*)> run;
};

TEST_F(ConfigWriteLocks, ShortHoldIsWaitedOutLongOneFailsTheWholeWrite) {
    const Write writes[] = {
        {"mark articles posted",
         [](ConfigWriteLocks& t, QString* e) { return ArticlePager(false).Mark(t.articles, ArticleMark::Posted, e); }},
        {"delete articles", [](ConfigWriteLocks& t, QString* e) { return ArticlePager(false).Delete(t.articles, e); }},
        {"delete a plan with its articles",
         [](ConfigWriteLocks& t, QString* e) { return DeletePlanWithArticles(QString::number(t.plans[0]), e); }},
        {"unposted articles of a changed rule",
         [](ConfigWriteLocks& t, QString* e) { return DeleteUnpostedArticles(QSet<qint64>{t.rule}, e); }},
    };
    struct Hold {
        const char* name;
        int busyMs;   // the connection's wait
        int holdMs;   // 0: a reader at the commit, held until the write is over
        bool writes;
    };
    const Hold holds[] = {
        {"a writer's short hold", 5000, 300, true},
        {"a writer's hold past the wait", 100, 3000, false},
        {"a reader past the wait", 100, 0, false},
    };
    for (const Write& w : writes) {
        for (const Hold& h : holds) {
            SCOPED_TRACE(std::string(w.name) + " / " + h.name);
            QSqlQuery(db.dm().Conn).exec(QStringLiteral("pragma busy_timeout=%1").arg(h.busyMs));
            const QString before = State();
            if (h.holdMs) {
                other.Repeat({h.holdMs}, 5000);
                ASSERT_TRUE(other.WaitForFreshHold());
            } else {
                HoldAReader();
            }
            QElapsedTimer clock;
            clock.start();
            QString error;
            const bool ok = w.run(*this, &error);
            const qint64 took = clock.elapsed();
            ReleaseLocks();
            EXPECT_EQ(ok, h.writes) << error.toStdString();
            EXPECT_FALSE(InTransaction()) << "the connection was left inside a transaction";
            if (h.writes) {
                EXPECT_GE(took, 150) << "it did not wait for the other program's lock";
                EXPECT_NE(State(), before);
            } else {
                EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
                EXPECT_EQ(State(), before) << "part of the write was stored";
            }
            // Whatever happened, the next write on the connection works.
            QSqlQuery(db.dm().Conn).exec(QStringLiteral("pragma busy_timeout=5000"));
            EXPECT_TRUE(ArticlePager(false).Mark({articles.last()}, ArticleMark::Pending, &error)) << error.toStdString();
            Fill();  // the rows the next case starts from
        }
    }
}

// A statement of the write refused after earlier ones were done (a trigger of the
// database refuses the last row or the last statement): nothing of the write is stored and
// the database's message is given.
TEST_F(ConfigWriteLocks, LaterStatementRefusedStoresNothing) {
    struct Case {
        Write write;
        const char* refuse;  // the trigger's event and condition
    };
    // The plans get a rule each, so the changed rules' deletes are two statements.
    const qint64 rule2 = mktest::ExecSql(
        QStringLiteral("insert into rule_c (name, g_id) select '规则二', g_id from rule_c where id=%1").arg(rule));
    mktest::ExecSql(QStringLiteral("update plan set rulecj=%1 where id=%2").arg(rule2).arg(plans[1]));
    const Case cases[] = {
        {{"mark articles posted",
          [](ConfigWriteLocks& t, QString* e) { return ArticlePager(false).Mark(t.articles, ArticleMark::Posted, e); }},
         "before update on list when old.id=(select max(id) from list)"},
        {{"delete articles", [](ConfigWriteLocks& t, QString* e) { return ArticlePager(false).Delete(t.articles, e); }},
         "before delete on list when old.id=(select max(id) from list)"},
        {{"delete a plan with its articles",
          [](ConfigWriteLocks& t, QString* e) { return DeletePlanWithArticles(QString::number(t.plans[0]), e); }},
         "before delete on plan"},
        // Whichever rule comes second: its plan's unposted articles are refused once the
        // other plan has none left.
        {{"unposted articles of two changed rules",
          [rule2](ConfigWriteLocks& t, QString* e) { return DeleteUnpostedArticles(QSet<qint64>{t.rule, rule2}, e); }},
         "before delete on list when not exists (select 1 from list where postflag=0 and planid<>old.planid)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.name);
        mktest::ExecSql(QStringLiteral("create trigger refuse %1 begin select raise(abort, 'refused here'); end")
                            .arg(QLatin1String(c.refuse)));
        const QString before = State();
        QString error;
        EXPECT_FALSE(c.write.run(*this, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("refused here"))) << error.toStdString();
        EXPECT_FALSE(InTransaction()) << "the connection was left inside a transaction";
        EXPECT_EQ(State(), before) << "part of the write was stored";
        mktest::ExecSql(QStringLiteral("drop trigger refuse"));
        EXPECT_TRUE(c.write.run(*this, &error)) << error.toStdString();
        EXPECT_NE(State(), before);
        Fill();
        mktest::ExecSql(QStringLiteral("update plan set rulecj=%1 where id=%2").arg(rule2).arg(plans[1]));
    }
}

}  // namespace
