// Loading plans, rules and articles from the database into run records.
#include "fixtures/test_db.h"
#include "text/codec.h"
#include "text/texthelpers.h"
#include "storage/jet_sql.h"
#include "storage/records.h"
#include "common/settings.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <functional>

using namespace mk;

namespace {

// Loads plans, rules and articles through the program's loaders from rows inserted into a test
// database, and checks how each field is read: trimming, values for NULL, clamping and the failure
// messages. RecordsTest owns the database and inserts rows with bound values. RunnableSet builds a
// collection, processing and posting rule and a plan that together pass every check. The loaders
// read or set globals (Settings, ArticleDelay and the random and clock sources), so the fixture
// resets them around each test, and tests that need a fixed pick or time inject a source first. A
// and U turn UTF-8 literals into the std::string and QString forms the records hold.
std::string A(const char* utf8) { return WideToGbk(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class RecordsTest : public ::testing::Test {
protected:
    // Settings and ArticleDelay are globals that the loaders read or set, so each test starts from
    // their defaults. A database that failed to open ends the test here.
    void SetUp() override {
        ASSERT_TRUE(db_.ok()) << db_.error().toStdString();
        Settings = TRDATABASE();
        ArticleDelay = 0;
    }
    // Empty sources are set back so that a script or a fixed clock from one test cannot reach the
    // next.
    void TearDown() override {
        SetThreadRandomSource({});
        SetClockSource({});
        Settings = TRDATABASE();
    }

    // Inserts one row (values bound) and returns its id.
    int Insert(const QString& table, const QVariantMap& cols) {
        // Column names and value marks come from the same walk over the map, so they line up.
        // Values are bound, so quotes and line breaks in the data never enter the SQL text, and an
        // empty map inserts a row of column defaults. Failures use EXPECT because ASSERT cannot be
        // used in a function that returns a value, and the id then reads as 0.
        QStringList names, marks;
        for (auto it = cols.begin(); it != cols.end(); ++it) {
            names << it.key();
            marks << ":" + it.key();
        }
        QSqlQuery q(db_.dm().Conn);
        const QString sql = names.isEmpty()
                                ? "insert into " + table + " default values"
                                : "insert into " + table + "(" + names.join(",") + ") values(" + marks.join(",") + ")";
        EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (auto it = cols.begin(); it != cols.end(); ++it) q.bindValue(":" + it.key(), it.value());
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toInt();
    }

    void Exec(const QString& sql) {
        QSqlQuery q(db_.dm().Conn);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }

    // A complete, runnable set: collection, processing and posting rule and a plan.
    struct Setup {
        int cj, key, post, plan;
    };
    // Level 1 (列表) has only a next pattern with the link tag, and level 2 (内容) lists 正文 and 作者, so
    // the page check passes. cjExtra replaces or adds columns of the collection rule. The plan's
    // delay of 45 is what LoadArticle leaves in ArticleDelay.
    Setup RunnableSet(const QVariantMap& cjExtra = {}) {
        QVariantMap cj{{"name", U("采集一")},
                       {"Urllist", "http://src.example/list.html"},
                       {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
                       {"pagesname", U("列表\r\n内容")},
                       {"pagesitem", U("<@列表@><@/列表@>\r\n<@内容@>正文\r\n作者<@/内容@>")},
                       {"pagesrule", U("<@列表@><a href=\"<%fileid%>\"><@/列表@>")},
                       {"pagesurl", U("<@列表@><@/列表@>")},
                       {"userpararule", U("<@正文@><div><%content%></div><@/正文@>")}};
        for (auto it = cjExtra.begin(); it != cjExtra.end(); ++it) cj[it.key()] = it.value();
        Setup s;
        s.cj = Insert("rule_c", cj);
        s.key = Insert("rule_key", {{"name", U("处理一")}});
        s.post = Insert("rule_post", {{"name", U("发布一")},
                                      {"URLpost", "http://dst.example/post"},
                                      {"ptitle", "subject"},
                                      {"pcontent", "body"},
                                      {"paralistvalue", U("<@author@><[作者]><@/author@>")}});
        s.plan = Insert("plan", {{"name", U("计划一")},
                                 {"rulecj", s.cj},
                                 {"rulemg", s.key},
                                 {"rulepost", s.post},
                                 {"plandelay", 45}});
        return s;
    }

    mktest::TestDb db_;
};

TEST_F(RecordsTest, IdsThatAreNoIntegersCountAsEmpty) {
    const int cj = Insert("rule_c", {{"name", "c"}});
    const int key = Insert("rule_key", {{"name", "k"}});
    const int post = Insert("rule_post", {{"name", "p"}});
    const int plan = Insert("plan", {{"name", "n"}});
    // These asserts pin the first id of each table at 1, so "1" names an existing row in all four
    // tables.
    ASSERT_EQ(cj, 1);
    ASSERT_EQ(key, 1);
    ASSERT_EQ(post, 1);
    ASSERT_EQ(plan, 1);

    struct Loader {
        const char* emptyMsg;
        const char* noRowMsg;
        // Loads the id into a record whose name is "keep"; returns Loaded, the message
        // and the name afterwards.
        std::function<bool(const QString&, std::string*, std::string*)> load;
    };
    const Loader loaders[] = {
        {"采集规则编号无效", "未找到该采集规则",
         [](const QString& id, std::string* msg, std::string* name) {
             TRDataCj r;
             r.name = "keep";
             const bool ok = LoadCjRule(id, r);
             *msg = r.ErrMsg;
             *name = r.name;
             // The return value and Loaded must both say yes for a row to count as loaded.
             return ok && r.Loaded;
         }},
        {"中间规则编号无效", "未找到该中间规则",
         [](const QString& id, std::string* msg, std::string* name) {
             TRDataKey r;
             r.name = "keep";
             const bool ok = LoadKeyRule(id, r);
             *msg = WideToGbk(r.ErrMsg);
             *name = WideToGbk(r.name);
             return ok && r.Loaded;
         }},
        {"发布规则编号无效", "未找到该发布规则",
         [](const QString& id, std::string* msg, std::string* name) {
             TRDataPost r;
             r.name = "keep";
             const bool ok = LoadPostRule(id, r);
             *msg = WideToGbk(r.ErrMsg);
             *name = WideToGbk(r.name);
             return ok && r.Loaded;
         }},
        {"方案编号无效", "未找到该方案",
         [](const QString& id, std::string* msg, std::string* name) {
             TRDataPlan r;
             r.name = "keep";
             const bool ok = LoadPlan(id, r);
             *msg = r.ErrMsg;
             *name = r.name;
             return ok && r.Loaded;
         }},
    };
    // An id is trimmed and may carry a plus sign. Anything else that is not a plain integer, such
    // as "1.0", "0x1" or text with SQL in it, gives the empty-id message. An integer without a
    // row, zero and negatives included, gives the no-row message, and on both failures the record
    // keeps its fields.
    enum Kind { Loads, EmptyId, NoRow };
    const struct {
        const char* id;
        Kind kind;
    } ids[] = {
        {"1", Loads},       {" 1 ", Loads},  {"+1", Loads},      {"", EmptyId},   {"  ", EmptyId},
        {"abc", EmptyId},   {"1.0", EmptyId}, {"0x1", EmptyId},  {"1 or 1=1", EmptyId},
        {"1;drop table plan", EmptyId},      {"2", NoRow},       {"0", NoRow},     {"-1", NoRow},
    };
    for (const Loader& l : loaders) {
        for (const auto& c : ids) {
            std::string msg, name;
            const bool loaded = l.load(QString::fromUtf8(c.id), &msg, &name);
            EXPECT_EQ(loaded, c.kind == Loads) << l.noRowMsg << " id=" << c.id;
            if (c.kind == Loads) {
                EXPECT_EQ(msg, "") << l.noRowMsg << " id=" << c.id;
                EXPECT_NE(name, "keep");
            } else {
                EXPECT_EQ(msg, A(c.kind == EmptyId ? l.emptyMsg : l.noRowMsg)) << "id=" << c.id;
                EXPECT_EQ(name, "keep") << "fields stay untouched, id=" << c.id;
            }
        }
    }
    // Nothing was harmed by the ids above.
    TRDataPlan p;
    EXPECT_TRUE(LoadPlan("1", p));
}

TEST_F(RecordsTest, CollectionRuleNormalisation) {
    const QVariantMap row{
        {"name", U("  采集 甲 \r\n")},
        {"Urllist", " HTTP:// \r\n"},
        {"Urlfile", " http://a/<%fileid%> "},
        {"URLpage", "http://"},
        {"URLlogin", " http://"},
        {"RLlist", " <ul><%var%></ul>\r\n"},
        {"RLlisttitle", "\t<li><%fileid%></li> "},
        {"RLpage", " p "},
        {"RLpageurl", " u "},
        {"spfrompage", U(" 内容 ")},
        {"subpagestart", " 2 "},
        {"subpagecode", " ok "},
        {"urlattr", " src\r\ndata-src\r\n"},
        {"filedownsign", " file.x\r\n(a)|b \r\n"},
        {"ljxzlw", "mailto:\r\n"},
        {"getnum", -3},
        {"subpagemax", 20},
        {"charset", 1},
        {"usessl", 0},
        {"isurlencode", -1},
        {"testurl", "http://t/"},
    };
    struct Case {
        bool trimRules;
        const char* RLlist;
        const char* RLlisttitle;
        const char* RLpage;
    } cases[] = {
        {true, "<ul><%var%></ul>", "<li><%fileid%></li>", "p"},
        {false, " <ul><%var%></ul>\r\n", "\t<li><%fileid%></li> ", " p "},
    };
    // One row is loaded twice, once for each istrimrule setting, and only the three pattern fields
    // change with it.
    const int id = Insert("rule_c", row);
    for (const Case& c : cases) {
        Settings.istrimrule = c.trimRules;
        TRDataCj r;
        r.ErrMsg = "old";
        ASSERT_TRUE(LoadCjRule(QString::number(id), r));
        EXPECT_TRUE(r.Loaded);
        EXPECT_EQ(r.ErrMsg, "");
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.name, A("采集 甲"));
        EXPECT_EQ(r.Urllist, "");
        EXPECT_EQ(r.Urlfile, "http://a/<%fileid%>");
        EXPECT_EQ(r.URLpage, "");
        EXPECT_EQ(r.URLlogin, " http://") << "the login address is compared as stored";
        EXPECT_EQ(r.RLlist, c.RLlist);
        EXPECT_EQ(r.RLlisttitle, c.RLlisttitle);
        EXPECT_EQ(r.RLpage, c.RLpage);
        EXPECT_EQ(r.spfrompage, A("内容"));
        EXPECT_EQ(r.subpagestart, "2");
        EXPECT_EQ(r.subpagecode, "ok");
        // Line lists become |-joined alternatives without the final empty line. filedownsign lines
        // are also escaped, with ., (, ) and | each given a backslash.
        EXPECT_EQ(r.urlattr, "src|data-src");
        EXPECT_EQ(r.filedownsign, "file\\.x|\\(a\\)\\|b");
        EXPECT_EQ(r.ljxzlw, "mailto:");
        // A negative getnum reads as 0, while a positive one (7, below) is kept.
        EXPECT_EQ(r.getnum, 0);
        EXPECT_EQ(r.subpagemax, 20);
        EXPECT_EQ(r.charset, 1);
        // Integer flags read 0 as false and -1 as true.
        EXPECT_FALSE(r.usessl);
        EXPECT_TRUE(r.isurlencode);
        EXPECT_EQ(r.testurl, "http://t/");
        EXPECT_EQ(r.userparaname, U("缩略图\r\n标题\r\n正文\r\n文章网址")) << "column default";
    }

    // A login address of exactly "http://" (any case) is empty.
    Exec("update rule_c set URLlogin='Http://', getnum=7");
    TRDataCj r;
    ASSERT_TRUE(LoadCjRule(QString::number(id), r));
    EXPECT_EQ(r.URLlogin, "");
    EXPECT_EQ(r.getnum, 7);
}

TEST_F(RecordsTest, ProcessingRuleAndSynonymSubsets) {
    const QString five = "a=1\r\nb=2\r\nc=3\r\nd=4\r\ne=5";
    const QStringList fiveLines = five.split("\r\n");
    struct Case {
        const char* what;
        int usenum;
        QString synword;
        int keptLines;  // -1: the table stays whole (after trimming its end)
    } cases[] = {
        {"two of five", 2, five + "\r\n\r\n", 2},
        {"one of five", 1, five, 1},
        {"four of five", 4, five, 4},
        {"all of five", 5, five, -1},
        {"more than there are", 9, five, -1},
        {"two of two", 2, "a=1\r\nb=2", -1},
        {"zero means all", 0, five, -1},
        {"negative means all", -2, five, -1},
        {"empty table", 3, "", -1},
    };
    // With usenum from 1 up to one less than the number of lines, that many different lines are
    // picked at random. Otherwise (zero, negative, all of them or more) the table is kept and
    // trimmed at its end. Empty lines are never picked, so "two of five" still draws only from the
    // five lines.
    for (const Case& c : cases) {
        const int id = Insert("rule_key", {{"name", "k"}, {"synword", c.synword}, {"usenum", c.usenum}});
        TRDataKey r;
        ASSERT_TRUE(LoadKeyRule(QString::number(id), r)) << c.what;
        if (c.keptLines < 0) {
            EXPECT_EQ(r.synword, c.synword.trimmed()) << c.what;
            continue;
        }
        const QStringList got = r.synword.split("\r\n");
        EXPECT_EQ(got.size(), c.keptLines) << c.what;
        EXPECT_EQ(QSet<QString>(got.begin(), got.end()).size(), got.size()) << c.what << ": lines repeat";
        for (const QString& line : got) EXPECT_TRUE(fiveLines.contains(line)) << c.what << ": " << line.toStdString();
    }

    // The pick follows the random source, without repetition.
    const int id = Insert("rule_key", {{"name", "k"}, {"synword", five}, {"usenum", 3}});
    std::vector<int> script{4, 0, 1};  // e, then a, then c (b is gone after a)
    size_t next = 0;
    // The source is called with the number of lines still left (5, then 4, then 3), and its result
    // indexes into them before that line leaves the list. EXPECT_LT guards that the script stays
    // in range.
    SetThreadRandomSource([&](int n) {
        const int v = script[next++ % script.size()];
        EXPECT_LT(v, n);
        return v;
    });
    TRDataKey r;
    ASSERT_TRUE(LoadKeyRule(QString::number(id), r));
    EXPECT_EQ(r.synword, "e=5\r\na=1\r\nc=3");
}

TEST_F(RecordsTest, ProcessingRuleFields) {
    const int id = Insert("rule_key", {{"name", U(" 处理 ")},
                                       {"key_title", U(" 新闻 \r\n")},
                                       {"key_content", " k "},
                                       {"mg_title", "\tm\t"},
                                       {"mg_content", " n "},
                                       {"synword", " x=y \r\n\r\n"},
                                       {"imgmark", -1},
                                       {"imgwz", 9},
                                       {"imgalpha", 128},
                                       {"logow", 12.5},
                                       {"logoh", 0.1}});
    TRDataKey r;
    ASSERT_TRUE(LoadKeyRule(QString::number(id), r));
    // Unlike the other records, the processing rule keeps its name untrimmed, while its keyword
    // and replacement fields are trimmed on both sides. With no usenum given, usenum reads as 0.
    EXPECT_EQ(r.name, U(" 处理 "));
    EXPECT_EQ(r.key_title, A("新闻"));
    EXPECT_EQ(r.key_content, "k");
    EXPECT_EQ(r.mg_title, "m");
    EXPECT_EQ(r.mg_content, "n");
    EXPECT_EQ(r.synword, " x=y") << "only the end is trimmed";
    EXPECT_EQ(r.usenum, 0);
    EXPECT_EQ(r.psortlevel, 1) << "column default";
    // imgmark -1 reads as true, and logow and logoh keep their fractions.
    EXPECT_TRUE(r.imgmark);
    EXPECT_EQ(r.imgwz, 9);
    EXPECT_EQ(r.imgalpha, 128);
    EXPECT_FLOAT_EQ(r.logow, 12.5f);
    EXPECT_FLOAT_EQ(r.logoh, 0.1f);
}

TEST_F(RecordsTest, PostingRuleNormalisation) {
    const int id = Insert("rule_post", {{"name", " post "},
                                        {"URLchk", " http:// "},
                                        {"URLpost", " http://t/post.php "},
                                        {"URLreply", "HTTP://"},
                                        {"Len_t_s", -20},
                                        {"Len_t_l", 80},
                                        {"Len_c_s", -1},
                                        {"len_c_l", -2147483647 - 1},
                                        {"ptitle", " subject "},
                                        {"pcontent", " message "},
                                        {"psurl", " from "},
                                        {"userlist", " u1|p1\r\n"},
                                        {"paralistvalue", " <@a@>x<@/a@> "},
                                        {"FTPserver", " ftp.example "},
                                        {"FTPport", QVariant()},
                                        {"ftpproxyport", QVariant()},
                                        {"ftpproxyURL", " proxy "},
                                        {"FTPpsw", " secret "},
                                        {"TransParas", "subject\r\nmessage"},
                                        {"postcookies", " a=b "},
                                        {"postaddurl", " http://t/after "},
                                        {"postokcode", " ok "},
                                        {"postreferer", " http://t/ref "},
                                        {"isloginpost", -1},
                                        {"isreply", -1}});
    TRDataPost r;
    ASSERT_TRUE(LoadPostRule(QString::number(id), r));
    // The posting rule's name is kept as stored.
    EXPECT_EQ(r.name, " post ");
    EXPECT_EQ(r.URLchk, "");
    EXPECT_EQ(r.URLpost, "http://t/post.php");
    EXPECT_EQ(r.URLreply, "");
    // Lengths take their absolute value. The smallest int has no positive counterpart, so
    // -2147483648 becomes 2147483647.
    EXPECT_EQ(r.Len_t_s, 20);
    EXPECT_EQ(r.Len_t_l, 80);
    EXPECT_EQ(r.Len_c_s, 1);
    EXPECT_EQ(r.len_c_l, 2147483647) << "the smallest length must not stay negative";
    EXPECT_EQ(r.ptitle, "subject");
    EXPECT_EQ(r.pcontent, "message");
    EXPECT_EQ(r.psurl, "from");
    EXPECT_EQ(r.replyfield, "message") << "an empty reply field takes the content field";
    EXPECT_EQ(r.replyno, "replyno");
    EXPECT_EQ(r.userlist, "u1|p1");
    EXPECT_EQ(r.paralistvalue, "<@a@>x<@/a@>");
    EXPECT_EQ(r.FTPserver, "ftp.example");
    EXPECT_EQ(r.FTPpsw, "secret");
    // NULL FTP and proxy ports read as 21 and 80, and stored ports (below) are kept.
    EXPECT_EQ(r.FTPport, 21);
    EXPECT_EQ(r.ftpproxyport, 80);
    EXPECT_EQ(r.ftpproxyurl, "proxy");
    EXPECT_EQ(r.TransParas, ",subject,message,");
    // Cookies and the after-post address keep their blanks, while the other text fields here are
    // trimmed.
    EXPECT_EQ(r.postcookies, " a=b ");
    EXPECT_EQ(r.postaddurl, " http://t/after ");
    EXPECT_EQ(r.postokcode, "ok");
    EXPECT_EQ(r.postreferer, "http://t/ref");
    EXPECT_TRUE(r.isreply);

    Exec(QString("update rule_post set isloginpost=0, replyfield=' %1 ', TransParas=NULL, FTPport=2121, "
                 "ftpproxyport=3128")
             .arg(U("回复")));
    // Loading into the same record writes the referer as empty instead of keeping its earlier
    // value. TransParas NULL gives just the two commas.
    ASSERT_TRUE(LoadPostRule(QString::number(id), r));
    EXPECT_EQ(r.postreferer, "") << "the referer is only read for simulated posting";
    EXPECT_EQ(r.replyfield, U("回复"));
    EXPECT_EQ(r.TransParas, ",,");
    EXPECT_EQ(r.FTPport, 2121);
    EXPECT_EQ(r.ftpproxyport, 3128);
}

TEST_F(RecordsTest, PlanFields) {
    const int id = Insert("plan", {{"name", U(" 计划 ")},
                                   {"prename", " pre_ "},
                                   {"filepath", " /tmp/dl "},
                                   {"autotime", "<@autotime@> 08:00;18:00;,2,3,4,5,6, <@/autotime@>"},
                                   {"istime", -1},
                                   {"chkmode", 2},
                                   {"postnum", 5}});
    TRDataPlan p;
    ASSERT_TRUE(LoadPlan(QString::number(id), p));
    // Name, prefix and path are trimmed. autotime keeps only the trimmed inside of its
    // <@autotime@> block, and text without the block gives an empty value.
    EXPECT_EQ(p.name, A("计划"));
    EXPECT_EQ(p.prename, "pre_");
    EXPECT_EQ(p.filepath, "/tmp/dl");
    EXPECT_EQ(p.autotime, "08:00;18:00;,2,3,4,5,6,");
    EXPECT_TRUE(p.istime);
    EXPECT_EQ(p.chkmode, 2);
    EXPECT_EQ(p.postnum, 5);
    EXPECT_EQ(p.plandelay, 30) << "NULL delay";
    EXPECT_EQ(p.rulecj, 0) << "NULL rule";
    EXPECT_EQ(p.rulemg, 0);
    EXPECT_EQ(p.rulepost, 0);
    EXPECT_TRUE(p.delerrfile) << "column default";
    // The NULL rule ids read as 0, so CheckPlan stops at the missing collection rule (2).
    EXPECT_EQ(CheckPlan(p), 2);

    Exec("update plan set autotime='no block', plandelay=0");
    ASSERT_TRUE(LoadPlan(QString::number(id), p));
    EXPECT_EQ(p.autotime, "");
    // A stored delay of 0 is kept; only NULL gives 30.
    EXPECT_EQ(p.plandelay, 0);
}

TEST_F(RecordsTest, ArticleLoadsWithItsRules) {
    // A fixed clock makes the time taken for the NULL posttime comparable.
    SetClockSource([] { return QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)); });
    const Setup s = RunnableSet();
    const int article = Insert("list", {{"planid", s.plan},
                                        {"cid", s.cj},
                                        {"listlink", " http://src.example/list.html "},
                                        {"title", U(" 标题一 ")},
                                        {"link", " http://src.example/1.html "},
                                        {"litpic", " http://src.example/1.jpg "},
                                        {"paras", U(" <@附加信息1@>x<@/附加信息1@> ")},
                                        {"errflag", 3}});
    TRDataPlan plan;
    TRDataFile a;
    // DownDir starts with a leftover value to show that the load clears it.
    a.DownDir = "left over";
    ASSERT_TRUE(LoadArticle(QString::number(article), plan, a)) << a.ErrMsg.toStdString();
    EXPECT_TRUE(a.Loaded);
    EXPECT_EQ(a.id, article);
    EXPECT_EQ(a.planid, s.plan);
    EXPECT_EQ(a.cid, s.cj);
    EXPECT_EQ(a.errflag, 3);
    // The list address, link, picture and paras are trimmed, but the title is kept as stored and
    // copied to WorkTitle.
    EXPECT_EQ(a.listlink, "http://src.example/list.html");
    EXPECT_EQ(a.title, U(" 标题一 "));
    EXPECT_EQ(a.WorkTitle, U(" 标题一 "));
    EXPECT_EQ(a.link, "http://src.example/1.html");
    EXPECT_EQ(a.litpic, "http://src.example/1.jpg");
    EXPECT_EQ(a.paras, U("<@附加信息1@>x<@/附加信息1@>"));
    EXPECT_EQ(a.posttime, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))) << "NULL time: now";
    EXPECT_EQ(a.SavedPostTime, a.posttime);
    EXPECT_EQ(a.DownDir, "");
    // ArticleDelay takes the plan's delay of 45.
    EXPECT_EQ(ArticleDelay, 45);
    EXPECT_TRUE(plan.Loaded);
    EXPECT_TRUE(a.Cj.Loaded);
    EXPECT_TRUE(a.Key.Loaded);
    EXPECT_TRUE(a.Post.Loaded);

    // Items of the page levels first, then the fixed items the list gives.
    const char* names[] = {"正文", "作者", "标题", "缩略图", "文章网址"};
    const int levels[] = {2, 2, 0, 0, 0};
    const bool used[] = {true, true, true, true, true};
    // 正文 and 作者 sit on level 2 (内容), and the fixed items have level 0.
    ASSERT_EQ(a.Items.size(), std::size(names));
    for (size_t i = 0; i < a.Items.size(); ++i) {
        EXPECT_EQ(a.Items[i].name, A(names[i])) << i;
        EXPECT_EQ(a.Items[i].PageLevel, levels[i]) << i;
        EXPECT_EQ(a.Items[i].Used, used[i]) << i;
    }
    EXPECT_EQ(a.Items[0].rule, "<div><%content%></div>");

    // The author block from paralistvalue comes first, then subject and body from ptitle and
    // pcontent. psurl is empty, so nothing is added for it.
    ASSERT_EQ(a.PostParas.size(), 3u);
    EXPECT_EQ(a.PostParas[0].name, "author");
    EXPECT_EQ(a.PostParas[1].name, "subject");
    EXPECT_EQ(a.PostParas[1].value, A("<[标题]>"));
    EXPECT_EQ(a.PostParas[2].name, "body");
    EXPECT_EQ(a.PostParas[2].value, A("<[正文]>"));

    // Page texts and addresses have three slots for the two levels. Slot 0 of the addresses holds
    // the list address, and the rest start empty. Without spfrompage, SubPageLevel is -1.
    ASSERT_EQ(a.PageTexts.size(), 3u);
    ASSERT_EQ(a.PageUrls.size(), 3u);
    EXPECT_EQ(a.PageUrls[0], "http://src.example/list.html");
    EXPECT_EQ(a.PageUrls[1], "");
    EXPECT_EQ(a.PageTexts[0], "");
    EXPECT_EQ(a.SubPageLevel, -1);
}

TEST(ArticleItemNamesTest, FromThePageLevels) {
    struct Case {
        const char* what;
        const char* pagesitem;
        std::vector<const char*> names;
    } cases[] = {
        {"no items on any level", "<@列表@><@/列表@>\r\n<@内容@> \r\n <@/内容@>", {"标题", "缩略图", "文章网址"}},
        {"nothing at all", "", {"标题", "缩略图", "文章网址"}},
        {"blank lines dropped, fixed items not repeated",
         "<@列表@>标题\r\n\r\n<@/列表@>\r\n<@内容@>\r\n正文\r\n \r\n文章网址<@/内容@>",
         {"标题", "正文", "文章网址", "缩略图"}},
        {"closing names in any case, lines kept as written", "<@a@>x <@/A@>\r\n<@b@> 标题<@/b@>",
         {"x ", " 标题", "标题", "缩略图", "文章网址"}},
    };
    // Names are the non-blank lines of every level block, kept as written. They are followed by
    // each of 标题, 缩略图 and 文章网址 that is not already present by exact text, and closing tags match
    // in any case. " 标题" differs from 标题, so the fixed 标题 is still added.
    for (const Case& c : cases) {
        const QStringList names = ArticleItemNames(U(c.pagesitem));
        ASSERT_EQ(names.size(), qsizetype(c.names.size())) << c.what;
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(names[i], U(c.names[i])) << c.what << " " << i;
    }
}

TEST_F(RecordsTest, ArticleFailures) {
    const Setup s = RunnableSet();
    // badCj has a list pattern and one level but no items or next pattern, so its page check
    // fails. 计划三 and 计划四 point at id 99, which has no row.
    const int badCj = Insert("rule_c", {{"name", U("坏规则")}, {"RLlisttitle", "x"}, {"pagesname", "a"}});
    const int noRules = Insert("plan", {{"name", U("空计划")}, {"plandelay", 12}});
    const int badCjPlan = Insert("plan", {{"name", U("计划二")}, {"rulecj", badCj}, {"rulemg", s.key}, {"rulepost", s.post}});
    const int goneKeyPlan = Insert("plan", {{"name", U("计划三")}, {"rulecj", s.cj}, {"rulemg", 99}, {"rulepost", s.post}});
    const int gonePostPlan = Insert("plan", {{"name", U("计划四")}, {"rulecj", s.cj}, {"rulemg", s.key}, {"rulepost", 99}});

    struct Case {
        const char* what;
        QString id;       // empty: insert a list row with planid/title below
        int planid;
        QVariant title;
        const char* msg;
    } cases[] = {
        {"no id", "x", 0, {}, "未找到该文章"},
        {"no row", "999", 0, {}, "未找到该文章"},
        {"NULL title", "", s.plan, QVariant(), "未找到该文章"},
        {"missing plan", "", 999, "t", "未找到选中的方案（）！"},
        {"plan without rules", "", noRules, "t", "方案（空计划）的“采集规则”未设置，请修改！"},
        {"broken collection rule", "", badCjPlan, "t", "第1层采集页无下属数据项无下级页面规则"},
        {"missing processing rule", "", goneKeyPlan, "t", "未找到方案 计划三 所选择的中间规则！"},
        {"missing posting rule", "", gonePostPlan, "t", "未找到方案 计划四 所选择的发布规则！"},
    };
    // A non-integer id, a missing row and a NULL title share one message. A missing plan gives the
    // plan message with an empty name, because nothing was loaded into the plan.
    for (const Case& c : cases) {
        QString id = c.id;
        if (id.isEmpty()) id = QString::number(Insert("list", {{"planid", c.planid}, {"title", c.title}}));
        TRDataPlan plan;
        TRDataFile a;
        // Loaded starts true to show that each failure sets it back to false and leaves no items.
        a.Loaded = true;
        EXPECT_FALSE(LoadArticle(id, plan, a)) << c.what;
        EXPECT_FALSE(a.Loaded) << c.what;
        EXPECT_EQ(a.ErrMsg, U(c.msg)) << c.what;
        EXPECT_TRUE(a.Items.empty()) << c.what;
    }

    // The plan check runs before any rule is loaded, and the plan's delay is taken.
    const int article = Insert("list", {{"planid", noRules}, {"title", ""}});
    TRDataPlan plan;
    TRDataFile a;
    a.Cj.name = "keep";
    EXPECT_FALSE(LoadArticle(QString::number(article), plan, a));
    EXPECT_EQ(ArticleDelay, 12);
    EXPECT_EQ(a.Cj.name, "keep");

    // An empty (not NULL) title loads.
    const int empty = Insert("list", {{"planid", s.plan}, {"title", ""}, {"posttime", "2020-01-02 03:04:05"}});
    ASSERT_TRUE(LoadArticle(QString::number(empty), plan, a)) << a.ErrMsg.toStdString();
    EXPECT_EQ(a.title, "");
    // A stored posttime is read back instead of taking the clock.
    EXPECT_EQ(a.posttime, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
}

}  // namespace
