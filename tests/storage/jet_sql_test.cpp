/*
 * Checks mk::AdaptJetSql, which turns Jet-style SQL text into SQLite text together with a list of
 * values to bind. It then runs such text against the real schema. The FixedClock fixture makes
 * now() yield one fixed moment and resets the clock source afterwards, so no other test sees the
 * fixed time. Rewrites compares the exact output text and bound values.
 * RefusesWhatItCannotTranslate checks that text the adapter cannot handle yields an error and
 * empty SQL, never a partial rewrite. The JetOnSchema tests give Jet text such as top, true and
 * now() straight to AdHocQuery, which runs it against the real tables.
 */
#include "fixtures/test_db.h"
#include "storage/dm.h"
#include "storage/jet_sql.h"

#include <gtest/gtest.h>

namespace {

using mk::AdaptJetSql;

class FixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        // Every clock read in these tests returns this moment, so the text bound for now() can be
        // compared exactly.
        mk::SetClockSource([] { return QDateTime(QDate(2024, 1, 31), QTime(10, 20, 30)); });
    }
    // An empty function puts the real clock back for tests that run later.
    void TearDown() override { mk::SetClockSource({}); }
};

using JetAdapter = FixedClock;

TEST_F(JetAdapter, Rewrites) {
    // values holds the text of each bound value in placeholder order, :jetv0 first.
    struct Case { const char* jet; const char* sql; QStringList values; };
    // top N is removed and limit N goes at the end of its own select, before any semicolon. A
    // comparison with true becomes <>0 and one with false becomes =0, while other operators and
    // assignments take -1 or 0. Double-quoted text and #...# dates are bound, dates as "yyyy-MM-dd
    // hh:mm:ss". A delete from a top subquery becomes a rowid subquery. InStr becomes a
    // lower-cased instr and DateDiff("d") a julianday difference. ALTER literals are written
    // inline with single quotes. truex, bracketed names, placeholders and single-quoted text stay
    // unchanged.
    const Case cases[] = {
        {"select top 1 * from base", "select  * from base limit 1", {}},
        {"select top 100 * from list where postflag=False order by id desc",
         "select  * from list where postflag=0 order by id desc limit 100", {}},
        {"select top 1 g_id from glist where g_type='plan';", "select  g_id from glist where g_type='plan' limit 1;", {}},
        {"select id from plan where istime=true", "select id from plan where istime<>0", {}},
        {"select * from t where a = true and b<>true and c<=true and d=false and e<>false",
         "select * from t where a <> 0 and b=0 and c<=-1 and d=0 and e<>0", {}},
        {"update t set a=true, b=false where c=true and d in (select id from u where f=true)",
         "update t set a=-1, b=0 where c<>0 and d in (select id from u where f<>0)", {}},
        {"insert into t(a,b) values(true,false)", "insert into t(a,b) values(-1,0)", {}},
        {"update base set softver=\"2.6.2\"", "update base set softver=:jetv0", {"2.6.2"}},
        {"update base set softver=\"\"", "update base set softver=:jetv0", {""}},
        {"update t set a=\"say \"\"hi\"\"\", b='it''s \"x\"'", "update t set a=:jetv0, b='it''s \"x\"'",
         {"say \"hi\""}},
        {"delete * from list where id=3", "delete from list where id=3", {}},
        {"insert into list(posttime) values(now())", "insert into list(posttime) values(:jetv0)",
         {"2024-01-31 10:20:30"}},
        {"select * from list where posttime<#2024/1/5# or posttime>#1/31/2024 8:05#",
         "select * from list where posttime<:jetv0 or posttime>:jetv1",
         {"2024-01-05 00:00:00", "2024-01-31 08:05:00"}},
        {"select * from list where id in (select top 5 id from list order by id) and truex=1",
         "select * from list where id in (select  id from list order by id limit 5) and truex=1", {}},
        {"delete from (select top 2000 * from list where postflag=false)",
         "delete from list where rowid in (select  rowid from list where postflag=0 limit 2000)", {}},
        {"select LCase(title) from list", "select lower(title) from list", {}},
        {"select * from list where InStr(1,LCase(Title),LCase(\"Ab\"),0) <> 0",
         "select * from list where instr(lower(Title),lower(:jetv0)) <> 0", {"Ab"}},
        {"select InStr(title,\"x\") from list", "select instr(lower(title),lower(:jetv0)) from list", {"x"}},
        {"select * from list where DateDiff(\"d\",posttime,#2024-01-02#)<=0",
         "select * from list where CAST(julianday(date(:jetv0)) - julianday(date(posttime)) AS INTEGER)<=0",
         {"2024-01-02 00:00:00"}},
        // data definition: literals are written into the text, never bound
        {"alter table base ADD COLUMN acceptlan TEXT(100) default \"zh-CN\" NULL",
         "alter table base ADD COLUMN acceptlan TEXT(100) default 'zh-CN' NULL", {}},
        {"alter table rule_c ADD COLUMN usessl BIT default True NULL",
         "alter table rule_c ADD COLUMN usessl BIT default -1 NULL", {}},
        {"alter table t ADD COLUMN q TEXT default \"it's\"", "alter table t ADD COLUMN q TEXT default 'it''s'", {}},
        // placeholders, bracketed names and text in quotes are left alone
        {"select * from [list] where title=:title and note='true now()'",
         "select * from [list] where title=:title and note='true now()'", {}},
    };
    for (const Case& c : cases) {
        const mk::AdaptedSql a = AdaptJetSql(QString::fromUtf8(c.jet));
        // A failing case prints the adapter's own error, which makes a refused translation plain
        // at once.
        ASSERT_TRUE(a.ok()) << c.jet << ": " << a.error.toStdString();
        EXPECT_EQ(a.sql, QString::fromUtf8(c.sql)) << c.jet;
        QStringList got;
        // Each value is compared as text, which covers strings and clock times the same way.
        for (const auto& v : a.values) got << v.second.toString();
        EXPECT_EQ(got, c.values) << c.jet;
    }
}

TEST_F(JetAdapter, RefusesWhatItCannotTranslate) {
    // Unclosed quotes or dates, an impossible date, unbalanced parentheses, top with percent or a
    // non-number, DateDiff with a unit other than "d" or too few arguments, and InStr with a
    // compare mode other than 0.
    const char* cases[] = {
        "update t set a=\"open",
        "select * from t where a='open",
        "select * from t where d<#2024-01-01",
        "select * from t where d<#2024-13-01#",
        "select * from t where (a=1",
        "select * from t where a=1)",
        "select top 10 percent * from t",
        "select top x * from t",
        "select DateDiff(\"m\",a,b) from t",
        "select DateDiff(\"d\",a) from t",
        "select InStr(1,a,b,2) from t",
    };
    for (const char* c : cases) {
        const mk::AdaptedSql a = AdaptJetSql(c);
        EXPECT_FALSE(a.ok()) << c;
        // A refusal must leave sql empty, so no caller can run half-translated text by mistake.
        EXPECT_TRUE(a.sql.isEmpty()) << c;
    }
}

TEST(SqlId, ParsesOnlyDecimalIntegers) {
    struct Case { const char* in; std::optional<qint64> want; };
    // Surrounding spaces, a sign and leading zeros are accepted. Empty or blank input, trailing
    // SQL, hex, fractions, a lone sign and full-width digits are not. The 19-digit number is
    // refused as well, although it fits in qint64.
    const Case cases[] = {
        {"12", 12}, {" 7 ", 7}, {"-3", -3}, {"+4", 4}, {"0012", 12},
        {"", std::nullopt}, {"  ", std::nullopt}, {"1 or 1=1", std::nullopt}, {"1;drop table list", std::nullopt},
        {"0x10", std::nullopt}, {"1.5", std::nullopt}, {"-", std::nullopt}, {"１２", std::nullopt},
        {"1234567890123456789", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(mk::ParseSqlId(QString::fromUtf8(c.in)), c.want) << c.in;
}

// Every SQL text the data module and the settings code use, run through the adapter
// against the real schema.
class JetOnSchema : public FixedClock {
protected:
    // Each JetOnSchema test gets a fresh database on top of the fixed clock.
    mktest::TestDb db;
};

TEST_F(JetOnSchema, ProgramStatementsRun) {
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    struct Case { QString sql; mk::SqlParams params; bool rows; };
    const QString insert = QStringLiteral(
        "insert into list(planid,cid,listlink,title,link,litpic,paras,chkflag,actionflag,posttime,postflag,errflag) "
        "values(:planid,:cid,:listlink,:title,:link,:litpic,:paras,false,false,now(),false,false)");
    // Parameter names here carry the colon, while the last case of cases binds "planid" without
    // one; both forms must work.
    const mk::SqlParams row = {{":planid", 1}, {":cid", 2}, {":listlink", "http://s/list"}, {":title", "T"},
                               {":link", "http://s/a1"}, {":litpic", ""}, {":paras", ""}};
    const Case cases[] = {
        {"select top 1 * from base", {}, true},
        {"select id from plan where istime=true", {}, true},
        {insert, row, false},
        {"select * from list where actionflag=false and planid=" + QString::number(1) + " order by id ", {}, true},
        {"select * from list where actionflag=false and planid=:planid order by id ", {{"planid", 1}}, true},
    };
    for (const Case& c : cases) {
        mk::AdHocQuery q;
        q.SetSql(c.sql);
        q.Bind(c.params);
        EXPECT_TRUE(c.rows ? q.Open() : q.Exec()) << c.sql.toStdString() << ": " << q.LastError().toStdString();
    }

    mk::AdHocQuery q;
    q.SetSql("select * from list");
    ASSERT_TRUE(q.Open());
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldInt("planid"), 1);
    EXPECT_EQ(q.FieldInt("cid"), 2);
    // posttime holds the fixed clock's moment as text, written by the now() in the insert.
    EXPECT_EQ(q.FieldText("posttime"), "2024-01-31 10:20:30");
    EXPECT_EQ(q.Field("actionflag").toInt(), 0);
    EXPECT_EQ(q.FieldInt("errflag", -9), 0);
}

TEST_F(JetOnSchema, BaseRowAndTimedPlans) {
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    mk::AdHocQuery ins;
    ins.SetSql("insert into plan(name,istime) values(:n,:t)");
    // Plans a and c are timed, so ids 1 and 3 come back from the istime=true query.
    for (auto [name, timed] : {std::pair{"a", true}, {"b", false}, {"c", true}}) {
        ins.Bind("n", QString::fromLatin1(name));
        ins.Bind("t", timed);
        ASSERT_TRUE(ins.Exec()) << ins.LastError().toStdString();
    }
    mk::AdHocQuery q;
    q.SetSql("select id from plan where istime=true");
    ASSERT_TRUE(q.Open());
    QList<int> ids;
    for (; !q.Eof(); q.Next()) ids << q.FieldInt("id");
    EXPECT_EQ(ids, (QList<int>{1, 3}));

    q.SetSql("select top 1 * from base");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.RecordCount(), 1);
    // These values come from the base row the fixture seeds, read through a translated top 1.
    EXPECT_EQ(q.FieldText("softver"), "2.6.2");
    EXPECT_TRUE(q.FieldIsNull("delaytime"));
    EXPECT_EQ(q.FieldInt("trymax"), 1);
    EXPECT_TRUE(q.FieldBool("istrimrule"));
    EXPECT_EQ(q.FieldText("acceptlan"), "zh-CN");
}

// The translated Jet functions behave as Jet's did on stored rows.
TEST_F(JetOnSchema, ListWindowFilters) {
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    struct Row { const char* title; const char* posttime; bool posted; };
    // The first row falls one second before midnight on the day before the range begins, the
    // second exactly at midnight on its first day. The fourth is inside the range but not posted.
    const Row rows[] = {
        {"Alpha news", "2024-01-01 23:59:59", true},
        {"beta NEWS", "2024-01-02 00:00:00", true},
        {"gamma", "2024-01-03 12:00:00", true},
        {"News today", "2024-01-02 08:00:00", false},
    };
    mk::AdHocQuery ins;
    ins.SetSql("insert into list(planid,title,link,posttime,postflag) values(1,:t,:l,:p,:f)");
    for (const Row& r : rows) {
        ins.Bind("t", QString::fromLatin1(r.title));
        ins.Bind("l", QString::fromLatin1(r.title));
        ins.Bind("p", QString::fromLatin1(r.posttime));
        ins.Bind("f", r.posted);
        ASSERT_TRUE(ins.Exec()) << ins.LastError().toStdString();
    }
    auto titles = [](const QString& sql) {
        mk::AdHocQuery q;
        q.SetSql(sql);
        EXPECT_TRUE(q.Open()) << sql.toStdString() << ": " << q.LastError().toStdString();
        QStringList t;
        for (; !q.Eof(); q.Next()) t << q.FieldText("title");
        return t;
    };
    // inclusive day range, time of day ignored
    EXPECT_EQ(titles("select * from list where postflag=true and DateDiff(\"d\",posttime,#2024/1/2#)<=0 and "
                     "DateDiff(\"d\",posttime,#2024/1/3#)>=0 order by id"),
              (QStringList{"beta NEWS", "gamma"}));
    // title search without letter case
    EXPECT_EQ(titles("select * from list where postflag=true and  (InStr(1,LCase(Title),LCase(\"NeWs\"),0) <> 0 ) "
                     "order by id desc"),
              (QStringList{"beta NEWS", "Alpha news"}));
    EXPECT_EQ(titles("select top 2 * from list where postflag=true order by id desc"),
              (QStringList{"gamma", "beta NEWS"}));
    // Positions count from the start of the title, without case, even when the search begins at 3.
    // Both "Alpha news" and "gamma" have an a at 5, while "beta NEWS" has its a at 4.
    EXPECT_EQ(titles("select * from list where InStr(3,title,\"a\") = 5 order by id"), (QStringList{"Alpha news", "gamma"}));

    // clearing in batches removes only the chosen kind of row
    mk::AdHocQuery del;
    // Each run deletes at most two posted rows: the first two, then the last one, then none. The
    // unposted row survives all three runs.
    del.SetSql("delete from (select top 2 * from list where postflag=true)");
    ASSERT_TRUE(del.Exec()) << del.LastError().toStdString();
    EXPECT_EQ(del.RowsAffected(), 2);
    ASSERT_TRUE(del.Exec());
    EXPECT_EQ(del.RowsAffected(), 1);
    ASSERT_TRUE(del.Exec());
    EXPECT_EQ(del.RowsAffected(), 0);
    EXPECT_EQ(titles("select * from list"), (QStringList{"News today"}));
}

// Text from outside never changes what a statement does.
TEST_F(JetOnSchema, QuotedTextIsBoundNotExecuted) {
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const QString hostile = "x\"); delete from base; --";
    mk::AdHocQuery q;
    // Doubling the double quotes is the Jet escape. The adapter binds the whole quoted text as one
    // value, so the delete inside it is stored and never run.
    q.SetSql("insert into glist(g_name,g_type) values(\"" + QString(hostile).replace("\"", "\"\"") + "\",\"plan\")");
    ASSERT_TRUE(q.Exec()) << q.LastError().toStdString();
    q.SetSql("select g_name from glist");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldText("g_name"), hostile);
    q.SetSql("select count(*) as n from base");
    ASSERT_TRUE(q.Open());
    // base still has its single row, so the text was stored, not executed.
    EXPECT_EQ(q.FieldInt("n"), 1);
}

}  // namespace
