// The article road over a local source site and a scripted target: which step stops an
// article, the code and flags its row gets, and which later steps are never called; and
// an article posted at most once when its connection or the database fails.
#include "runner/article_step.h"
#include "runner/restart_check.h"
#include "fixtures/http_server.h"
#include "fixtures/target_site.h"
#include "net/http.h"
#include "runner/posting.h"
#include "road_fixture.h"

#include <QSqlDatabase>

#include <stdexcept>
#include <utility>

using namespace mk;
using namespace mktest;

namespace {

class ArticleStepTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        site_.route("/a/1.html").body(Gbk("<h1>普通标题</h1><div id=c>正文内容</div>"));
        site_.route("/a/2.html").body(Gbk("<h1>含敏感词的标题</h1><div id=c>正文内容</div>"));
        site_.route("/a/3.html").body(Gbk("<h1>普通标题</h1><p>没有正文</p>"));
        site_.route("POST", "/check").handler([this](const RecordedRequest&, HttpRoute& r) { r.body(checkReply_); });
    }

    struct Options {
        const char* page = "/a/1.html";
        const char* checkReply = "0";
        bool forcepost = false;
        bool postsort = false;
        bool isreply = false;
    };

    // One plan with its three rules and one unprocessed row; returns the row id.
    int MakeArticle(const Options& o) {
        checkReply_ = o.checkReply;
        const int cj = Insert("rule_c", TitleBodyCjRule("c"));
        const int key = Insert("rule_key", {{"name", "k"}, {"mg_title", U("敏感")}});
        const int post = Insert("rule_post", {{"name", "p"},
                                              {"URLpost", "http://unused/post"},
                                              {"URLreply", "http://unused/reply"},
                                              {"isreply", o.isreply ? -1 : 0},
                                              {"ptitle", "subject"},
                                              {"pcontent", "body"},
                                              {"Len_t_s", 1},
                                              {"Len_t_l", 50},
                                              {"URLchk", QString::fromStdString(site_.url("/check?t=<%title%>"))}});
        const int plan = Insert("plan", {{"name", "plan"},
                                         {"rulecj", cj},
                                         {"rulemg", key},
                                         {"rulepost", post},
                                         {"forcepost", o.forcepost ? -1 : 0},
                                         {"postsort", o.postsort ? -1 : 0}});
        CurPlanId = QString::number(plan);
        return Insert("list", {{"planid", plan},
                               {"cid", cj},
                               {"title", U("列表标题")},
                               {"link", QString::fromStdString(site_.url(o.page))},
                               {"actionflag", 0},
                               {"chkflag", 0},
                               {"postflag", 0},
                               {"errflag", 0}});
    }

    HttpServer site_;
    std::string checkReply_ = "0";
};

TEST_F(ArticleStepTest, StepCodeTable) {
    // Sent...: the script lets the form go out (the road's hook) before it ends so.
    enum Script { Ok, Fail, StopAndFail, StopAndOk, Throw, SentStopAndFail, SentFail, SentThrow };
    struct Case {
        const char* name;
        Options options;
        Script download = Ok, upload = Ok, post = Ok;
        // Expected: result, row (code -1 = row left unmarked), calls made.
        bool result;
        int code;
        bool chk, posted;
        int downloads, uploads, posts;
    } cases[] = {
        {"every step succeeds", {}, Ok, Ok, Ok, true, 0, false, true, 1, 1, 1},
        {"page fetch fails", {.page = "/a/404.html"}, Ok, Ok, Ok, false, 2, false, false, 0, 0, 0},
        {"sensitive title", {.page = "/a/2.html"}, Ok, Ok, Ok, false, 3, true, false, 0, 0, 0},
        {"target has it", {.checkReply = "1"}, Ok, Ok, Ok, false, 1, false, true, 0, 0, 0},
        {"invalid check reply", {.checkReply = "ok"}, Ok, Ok, Ok, false, 4, false, false, 0, 0, 0},
        {"required item empty", {.page = "/a/3.html"}, Ok, Ok, Ok, false, 6, false, false, 0, 0, 0},
        {"download fails", {}, Fail, Ok, Ok, false, 7, false, false, 1, 0, 0},
        {"download fails, forcepost", {.forcepost = true}, Fail, Ok, Ok, true, 0, false, true, 1, 1, 1},
        {"download fails, forcepost, post fails", {.forcepost = true}, Fail, Ok, Fail, false, 9, false, false, 1, 0, 1},
        {"upload before posting fails", {.postsort = true}, Ok, Fail, Ok, false, 8, false, false, 1, 1, 0},
        {"upload after posting fails", {}, Ok, Fail, Ok, false, 8, false, true, 1, 1, 1},
        {"post fails", {}, Ok, Ok, Fail, false, 9, false, false, 1, 0, 1},
        {"post with replies fails", {.isreply = true}, Ok, Ok, Fail, false, 10, false, false, 1, 0, 1},
        {"stop while posting", {}, Ok, Ok, StopAndFail, false, -1, false, false, 1, 0, 1},
        {"stop after the post went out", {}, Ok, Ok, StopAndOk, false, 0, false, true, 1, 1, 1},
        {"posting raises", {}, Ok, Ok, Throw, false, -1, false, false, 1, 0, 1},
        // Once the form has gone out the row keeps the failed post's code: the article is
        // never taken again, whatever ended the post.
        {"stop after the form went out", {}, Ok, Ok, SentStopAndFail, false, 9, false, false, 1, 0, 1},
        {"post fails after the form went out", {}, Ok, Ok, SentFail, false, 9, false, false, 1, 0, 1},
        {"posting raises after the form went out", {}, Ok, Ok, SentThrow, false, 9, false, false, 1, 0, 1},
        {"replies: stop after the form went out", {.isreply = true}, Ok, Ok, SentStopAndFail, false, 10, false,
         false, 1, 0, 1},
        {"upload after the post raises", {}, Ok, Throw, Ok, false, 8, false, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopRequest = false;
        Running = true;
        int downloads = 0, uploads = 0, posts = 0, replies = 0;
        auto run = [](Script s) {
            if (s == Throw || s == SentThrow) throw std::runtime_error("broken step");
            if (s == StopAndFail || s == StopAndOk || s == SentStopAndFail) StopRequest = true;
            return s == Ok || s == StopAndOk;
        };
        auto send = [&](RunContext& rc, Script s) {
            if (s == SentStopAndFail || s == SentFail || s == SentThrow) {
                EXPECT_TRUE(rc.beforeFormSent && rc.beforeFormSent());
                // The claim is in the row before anything leaves.
                EXPECT_EQ(Scalar("select actionflag from list order by id desc").toInt(), -1);
            }
            return run(s);
        };
        RunContext ctx;
        ctx.downloadAttachments = [&](TRDataFile&, const TRDataPlan&) { ++downloads; return run(c.download); };
        ctx.ftpUpload = [&](TRDataFile&, const TRDataPlan&) { ++uploads; return run(c.upload); };
        ctx.postArticle = [&](RunContext& rc, TRDataFile&) { ++posts; return send(rc, c.post); };
        ctx.postWithReplies = [&](RunContext& rc, TRDataFile&) { ++replies; return send(rc, c.post); };
        int grid = 0;
        ctx.refreshGrid = [&] { ++grid; };

        const int id = MakeArticle(c.options);
        EXPECT_EQ(ProcessArticle(ctx, QString()), c.result);
        const QVariantMap row = ListRows().back();
        ASSERT_EQ(row["id"].toInt(), id);
        EXPECT_EQ(row["actionflag"].toInt() != 0, c.code >= 0);
        if (c.code >= 0) EXPECT_EQ(row["errflag"].toInt(), c.code);
        EXPECT_EQ(row["chkflag"].toInt() != 0, c.chk);
        EXPECT_EQ(row["postflag"].toInt() != 0, c.posted);
        EXPECT_EQ(downloads, c.downloads);
        EXPECT_EQ(uploads, c.uploads);
        EXPECT_EQ(c.options.isreply ? replies : posts, c.posts);
        EXPECT_EQ(c.options.isreply ? posts : replies, 0);
        EXPECT_EQ(grid, 1);
        // Each article runs once: a marked row is never taken again.
        QSqlQuery(db_.dm().Conn).exec("update list set actionflag=-1");
    }
}

TEST_F(ArticleStepTest, NothingToDoAsksForAList) {
    RunContext ctx;
    EXPECT_TRUE(ProcessArticle(ctx, QString()));  // no current plan
    EXPECT_TRUE(NeedList);

    NeedList = false;
    const int id = MakeArticle({});
    QSqlQuery(db_.dm().Conn).exec("update list set actionflag=-1");
    EXPECT_TRUE(ProcessArticle(ctx, QString()));
    EXPECT_TRUE(NeedList);
    EXPECT_TRUE(sink_.Has(U("状态：没有待处理的文章")));

    // The posts-per-run limit holds in automatic mode only.
    QSqlQuery(db_.dm().Conn).exec("update list set actionflag=0");
    QSqlQuery(db_.dm().Conn).exec("update plan set postnum=3");
    AutoMode = true;
    DataConfig.PostCount = 3;
    NeedList = false;
    EXPECT_TRUE(ProcessArticle(ctx, QString::number(id)));
    EXPECT_TRUE(NeedList);
    EXPECT_EQ(Scalar("select actionflag from list").toInt(), 0);

    DataConfig.PostCount = 2;
    ctx.postArticle = [](RunContext&, TRDataFile&) { return true; };
    EXPECT_TRUE(ProcessArticle(ctx, QString()));
    EXPECT_EQ(DataConfig.PostCount, 3);
    EXPECT_FALSE(Scalar("select posttime from list").isNull());
    AutoMode = false;

    EXPECT_FALSE(ProcessArticle(ctx, "999"));  // no such row
    EXPECT_TRUE(sink_.Has(U("未找到该文章")));
}

TEST_F(ArticleStepTest, FailedFetchesCountWhileRunning) {
    TryCount = 2;
    MakeArticle({.page = "/a/404.html"});
    RunContext ctx;
    EXPECT_FALSE(ProcessArticle(ctx, QString()));
    EXPECT_EQ(FailedFetches, 1);
    EXPECT_EQ(sink_.Count(U("状态：访问网页失败，尝试重新访问")), 1);
    EXPECT_TRUE(sink_.Has(U("错误：访问采集页网址失败！")));
}

TEST_F(ArticleStepTest, OnlyWebAddressesAreFollowed) {
    const int id = MakeArticle({});
    QSqlQuery q(db_.dm().Conn);
    q.prepare("update list set link=:l where id=:id");
    q.bindValue(":l", "file:///etc/passwd");
    q.bindValue(":id", id);
    ASSERT_TRUE(q.exec());
    RunContext ctx;
    EXPECT_FALSE(ProcessArticle(ctx, QString()));
    EXPECT_EQ(Scalar("select errflag from list").toInt(), 2);
    EXPECT_EQ(site_.requestCount(), 0u);
}

}  // namespace

namespace {

TEST_F(ArticleStepTest, LevelsStopWhereTheNextAddressCannotBeComposed) {
    site_.route("/b/1.html").body("<a class=more href=\"2.html\">");
    site_.route("/b/2.html").body("no link here");
    site_.route("/b/3.html").body("never");
    TRDataFile a;
    a.link = QString::fromStdString(site_.url("/b/1.html"));
    a.Cj.pagesname = U("一\r\n二\r\n三");
    a.Cj.pagesrule = U("<@一@><a class=more href=\"<%fileid%>\"><@/一@>\r\n<@二@><a href=\"<%fileid%>\"><@/二@>");
    a.Cj.pagesurl = U("<@一@><%fileid%><@/一@>\r\n<@二@><%fileid%><@/二@>");
    EXPECT_TRUE(FetchArticlePages(a));
    ASSERT_EQ(a.PageTexts.size(), 4u);
    EXPECT_EQ(a.PageTexts[2], "no link here");
    EXPECT_EQ(a.PageUrls[2], site_.url("/b/2.html"));
    EXPECT_TRUE(a.PageTexts[3].isEmpty());
    EXPECT_TRUE(sink_.Has(U("警告：获取下级采集页网址失败，部分数据项将无法取值！")));

    TRDataFile none;  // no levels: nothing fetched, still a success
    EXPECT_TRUE(FetchArticlePages(none));
    EXPECT_EQ(site_.requestCount(), 2u);
}

TEST_F(ArticleStepTest, RestartLimits) {
    struct Case {
        int fails, hours, failed;
        int64_t startTick, now;
        bool due;
    } cases[] = {
        {0, 0, 99, 1, 1LL << 40, false},        // both limits off
        {3, 0, 2, 1, 2, false},
        {3, 0, 3, 1, 2, true},
        {0, 2, 0, 1000, 1000 + 7200000, false},  // exactly two hours
        {0, 2, 0, 1000, 1000 + 7200001, true},
        {0, 2, 0, 0, 1LL << 40, false},          // start not recorded
    };
    for (const Case& c : cases) {
        RestartAfterFails = c.fails;
        RestartAfterHours = c.hours;
        FailedFetches = c.failed;
        StartTick = c.startTick;
        EXPECT_EQ(RestartDue(c.now), c.due) << c.fails << " " << c.hours << " " << c.failed;
    }
    StartTick = 0;

    // Outside automatic mode nothing is armed; in it a refused arming lets the step go on.
    bool closed = false;
    RunContext ctx;
    ctx.closeMainWindow = [&] { closed = true; };
    RestartAfterFails = 1;
    FailedFetches = 1;
    CheckRestart(ctx);
    EXPECT_TRUE(sink_.entries.empty());
    AutoMode = true;
    CheckRestart(ctx);
    AutoMode = false;
    EXPECT_FALSE(sink_.entries.empty());  // the arming's own warning
    EXPECT_FALSE(closed);
    EXPECT_FALSE(StopRequest);
    RestartAfterFails = 0;
    FailedFetches = 0;
}

// ---- Posting exactly once ---------------------------------------------------------------

// An article whose page lives on the target site's own server, posted for real to its post
// address (no duplicate check).
class PostOnceTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        ClearUnrecordedArticles();
        dbFile_ = db_.dm().DatabaseFile();
        target_.Server().route("GET", "/a/1.html").body(Gbk("<h1>普通标题</h1><div id=c>正文内容</div>"));
        target_.Server().route("GET", "/a/2.html").body(Gbk("<h1>普通标题</h1><div id=c>正文内容#-0-#回复内容</div>"));
    }
    void TearDown() override {
        ClearUnrecordedArticles();
        AutoMode = false;
        RoadTest::TearDown();
    }

    // withReplies: the content's pieces after the first go to the reply address.
    int MakeArticle(bool withReplies = false) {
        const int cj = Insert("rule_c", TitleBodyCjRule("c"));
        const int key = Insert("rule_key", {{"name", "k"}});
        QVariantMap postRule = SubjectBodyPostRule("p");
        postRule["URLpost"] = QString::fromStdString(target_.PostUrl());
        if (withReplies) {
            postRule["isreply"] = -1;
            postRule["URLreply"] = QString::fromStdString(target_.ReplyUrl());
        }
        const int post = Insert("rule_post", postRule);
        const int plan = Insert("plan", {{"name", "plan"}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post}});
        CurPlanId = QString::number(plan);
        return Insert("list", {{"planid", plan},
                               {"cid", cj},
                               {"title", U("列表标题")},
                               {"link", QString::fromStdString(target_.Server().url(withReplies ? "/a/2.html" : "/a/1.html"))},
                               {"actionflag", 0},
                               {"chkflag", 0},
                               {"postflag", 0},
                               {"errflag", 0}});
    }
    QVariantMap Row() { return ListRows().back(); }
    // What a crash at this moment would leave: errflag and actionflag of the newest row as
    // the file holds them, read on a connection of its own (from the server's thread).
    std::pair<int, int> RowOnDisk() {
        std::pair<int, int> row{-100, -100};
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "crash-probe");
            probe.setDatabaseName(dbFile_);
            if (probe.open()) {
                QSqlQuery q(probe);
                if (q.exec("select errflag, actionflag from list order by id desc") && q.next())
                    row = {q.value(0).toInt(), q.value(1).toInt()};
            }
            probe.close();
        }
        QSqlDatabase::removeDatabase("crash-probe");
        return row;
    }
    void SetWritable(bool on) {
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec(on ? "pragma query_only=0" : "pragma query_only=1"));
    }

    TargetSite target_;
    QString dbFile_;
};

// A target that reads the whole form and hangs up without a word, on a server that keeps
// the connection the article page came over: the form arrives once and the row holds the
// failed post's code.
TEST_F(PostOnceTest, FormLostWithItsConnectionArrivesOnceAndTheRowHoldsTheFailedPost) {
    target_.Server().keepAlive(true);
    std::pair<int, int> rowOnDisk{-100, -100};
    target_.Server().route("POST", "/post.php").hangUp().handler([&](const RecordedRequest&, HttpRoute&) {
        rowOnDisk = RowOnDisk();
    });
    const int id = MakeArticle();
    RunContext ctx;
    EXPECT_FALSE(ProcessArticle(ctx, QString()));
    EXPECT_EQ(target_.Posts().size(), 1u);
    // Committed before the form left: a crash from here on never lets the article go twice.
    EXPECT_EQ(rowOnDisk, std::make_pair(9, -1));
    const QVariantMap row = Row();
    EXPECT_EQ(row["id"].toInt(), id);
    EXPECT_EQ(row["errflag"].toInt(), 9);
    EXPECT_NE(row["actionflag"].toInt(), 0);
    EXPECT_EQ(row["postflag"].toInt(), 0);
    EXPECT_TRUE(sink_.Has(U("错误：未接收到有效返回信息，请检查网络连接")));

    // The page's connection was still open for reuse while the form went out on its own.
    const auto requests = target_.Server().requests();
    ASSERT_EQ(requests.front().method, "GET");
    EXPECT_NE(target_.Posts().front().connection, requests.front().connection);
    std::string url = target_.Server().url("/a/1.html"), page;
    ASSERT_TRUE(GetPage(url, {}, {}, page, false, false, false, false, 0));
    EXPECT_EQ(target_.Server().requests().back().connection, requests.front().connection);

    // The next run does not take the article again.
    EXPECT_TRUE(ProcessArticle(ctx, QString()));
    EXPECT_EQ(target_.Posts().size(), 1u);
}

// Replies go out only after the article's own form was claimed and accepted: a lost
// article form leaves the failed reply-post code, a lost reply leaves the article posted,
// and neither brings the article back.
TEST_F(PostOnceTest, RepliesNeverBringTheArticleBack) {
    struct Case {
        const char* what;
        bool articleLost;
        size_t replies;
        int errflag, postflag;
    } cases[] = {
        {"the reply's form is lost", false, 1, 0, -1},
        {"the article's form is lost", true, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        std::pair<int, int> rowOnDisk{-100, -100};
        HttpRoute& post = target_.Server().route("POST", "/post.php").handler([&](const RecordedRequest&, HttpRoute& r) {
            rowOnDisk = RowOnDisk();
            r.body("[reply]tid=7[/reply]");
        });
        if (c.articleLost) post.hangUp();
        target_.Server().route("POST", "/reply.php").hangUp();
        const int id = MakeArticle(true);
        RunContext ctx;
        Running = true;
        StopRequest = false;
        ProcessArticle(ctx, QString());
        ASSERT_EQ(target_.Posts().size(), 1u);
        EXPECT_EQ(rowOnDisk, std::make_pair(10, -1));  // claimed before the article's form left
        ASSERT_EQ(target_.Replies().size(), c.replies);
        const QVariantMap row = Row();
        EXPECT_EQ(row["id"].toInt(), id);
        EXPECT_EQ(row["errflag"].toInt(), c.errflag);
        EXPECT_NE(row["actionflag"].toInt(), 0);
        EXPECT_EQ(row["postflag"].toInt(), c.postflag);

        Running = true;
        StopRequest = false;
        EXPECT_TRUE(ProcessArticle(ctx, QString()));
        EXPECT_TRUE(sink_.Has(U("状态：没有待处理的文章")));
        EXPECT_EQ(target_.Posts().size(), 1u);
        EXPECT_EQ(target_.Replies().size(), c.replies);
    }
}

// A database that refuses writes before or after the post: automatic work stops with a
// red line, nothing goes out without its record, and the article is not sent again in
// this run, even once the database can be written again. A posted article's mark is kept
// and written by the next step once the database takes writes.
TEST_F(PostOnceTest, DatabaseThatCannotBeWrittenStopsAutomaticWorkAndNeverPostsTwice) {
    struct Case {
        const char* what;
        bool failBeforePost;
        size_t posts;
        int errflag, actionflag;
        const char* line;
        int errflagAfter, postflagAfter;  // the row after the next step
    } cases[] = {
        {"unwritable before the post", true, 0, 0, 0, "错误：文章状态无法写入数据库，文章未发布，自动工作已停止：", 0, 0},
        {"unwritable after the post", false, 1, 9, -1, "错误：文章已发布，但发布结果无法写入数据库，自动工作已停止：", 0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearUnrecordedArticles();
        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        sink_.entries.clear();
        const int id = MakeArticle();
        RunContext ctx;
        // The real post; the database refuses writes from the moment it returns.
        ctx.postArticle = [&](RunContext& rc, TRDataFile& a) {
            const bool ok = PostArticle(rc, a);
            SetWritable(false);
            return ok;
        };
        if (c.failBeforePost) SetWritable(false);
        AutoMode = true;
        Running = true;
        StopRequest = false;
        EXPECT_FALSE(ProcessArticle(ctx, QString()));
        SetWritable(true);

        EXPECT_EQ(target_.Posts().size(), c.posts);
        EXPECT_FALSE(AutoMode);
        EXPECT_TRUE(StopRequest);
        EXPECT_FALSE(Running);
        const QVariantMap row = Row();
        EXPECT_EQ(row["errflag"].toInt(), c.errflag);
        EXPECT_EQ(row["actionflag"].toInt(), c.actionflag);
        EXPECT_EQ(row["postflag"].toInt(), 0);
        bool red = false;
        for (const LogEntry& e : sink_.entries)
            if (e.view == LogView::Info && e.text.startsWith(U(c.line)) && e.colour == LogColour::Red &&
                e.text.contains("readonly"))
                red = true;
        EXPECT_TRUE(red);

        // Started again in this run: the article is passed over, and refused when named.
        AutoMode = true;
        Running = true;
        StopRequest = false;
        ctx.postArticle = {};
        EXPECT_TRUE(ProcessArticle(ctx, QString()));
        EXPECT_TRUE(sink_.Has(U("状态：没有待处理的文章")));
        EXPECT_EQ(Row()["errflag"].toInt(), c.errflagAfter);
        EXPECT_EQ(Row()["postflag"].toInt(), c.postflagAfter);
        StopRequest = false;
        Running = true;
        EXPECT_FALSE(ProcessArticle(ctx, QString::number(id)));
        EXPECT_TRUE(sink_.Has(U("本次运行中不再处理")));
        EXPECT_EQ(target_.Posts().size(), c.posts);
        AutoMode = false;
    }
}

// A row that cannot be loaded (its title NULL) before another article of the plan: it is
// tried once. Its mark, the data step's code, is written and the runner goes on; or the
// mark cannot be written, automatic work stops and the row is left as it was. Either way
// the next step posts the other article and does not try the row again.
TEST_F(PostOnceTest, ArticleRowThatCannotLoadIsTriedOnce) {
    struct Case {
        const char* what;
        bool writable;
        bool result;
        int errflag, actionflag;
        const char* line;
    } cases[] = {
        {"marked", true, true, 6, -1, "已标为数据分析失败，不再处理"},
        {"the mark cannot be written", false, false, 0, 0, "错误：文章状态无法写入数据库，文章未发布，自动工作已停止："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearUnrecordedArticles();
        QSqlQuery(db_.dm().Conn).exec("delete from list");
        target_.Server().clearRequests();
        sink_.entries.clear();
        const int bad = MakeArticle();
        const QVariantMap stored = Row();
        QVariantMap other = stored;
        other.remove("id");
        other["title"] = U("另一篇");
        const int good = Insert("list", other);
        QSqlQuery(db_.dm().Conn).exec(QString("update list set title=NULL where id=%1").arg(bad));
        RunContext ctx;
        AutoMode = true;
        Running = true;
        StopRequest = false;
        SetWritable(c.writable);
        EXPECT_EQ(ProcessArticle(ctx, QString()), c.result);
        SetWritable(true);
        EXPECT_EQ(AutoMode, c.writable);
        EXPECT_TRUE(target_.Posts().empty());
        bool red = false;
        for (const LogEntry& e : sink_.entries)
            if (e.view == LogView::Info && e.text.contains(U("错误：文章（编号%1）无法载入：未找到该文章").arg(bad)) &&
                e.colour == LogColour::Red)
                red = true;
        EXPECT_TRUE(red);
        EXPECT_TRUE(sink_.Has(U(c.line)));

        AutoMode = true;
        Running = true;
        StopRequest = false;
        EXPECT_TRUE(ProcessArticle(ctx, QString()));
        EXPECT_EQ(target_.Posts().size(), 1u);
        EXPECT_EQ(sink_.Count(U("未找到该文章")), 1);
        const std::vector<QVariantMap> rows = ListRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0]["id"].toInt(), bad);
        EXPECT_EQ(rows[0]["errflag"].toInt(), c.errflag);
        EXPECT_EQ(rows[0]["actionflag"].toInt(), c.actionflag);
        EXPECT_TRUE(rows[0]["title"].isNull());
        for (const char* column : {"planid", "cid", "link", "chkflag", "postflag", "posttime"})
            EXPECT_EQ(rows[0][column], stored[column]) << column;
        EXPECT_EQ(rows[1]["id"].toInt(), good);
        EXPECT_EQ(rows[1]["errflag"].toInt(), 0);
        AutoMode = false;
    }
}

}  // namespace
