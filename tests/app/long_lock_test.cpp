// MK as it ships, in automatic work ("/auto"), while another program (a database browser,
// a backup or a sync tool) holds mk.mdb for 8 s, past the 5 s the program waits on its
// own: the work log says once that another program holds the database, the work goes on
// by itself when it lets go, and nothing stops it. The hold begins at the moment the
// list's articles are stored, an article's row is claimed before its post, or a post has
// gone out and its mark is to be written. MK killed (SIGKILL) or closed during the hold
// and started again after it: each article still reaches the target once, and a posted
// article's mark that waited for the hold is in its row after the start. With a second plan ticked,
// its turn comes after the hold as it would have without it. A hold taken before MK
// starts: the start waits for it and MK then works as usual; closed (SIGTERM) during that
// wait, MK ends quietly having written nothing.
#include "fixtures/other_writer.h"
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "site_plan_process.h"
#include "runner/road_fixture.h"
#include "storage/dm.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

using namespace mk;

namespace {

// Where the other program takes the database: as the list page is served (the list's
// store meets the hold), as the first article's page is served (its claim before the
// post meets it), or as the target records the first post (its mark meets it); or before
// MK starts.
enum class HoldAt { List, Article, Post, Start };

struct LockCase {
    const char* name;
    HoldAt at;
    bool kill;          // MK killed during the hold, started again after it
    const char* begin;  // how the other program opens its hold
    bool twoPlans = false;  // a second plan with three articles of its own takes its turn after the first
    bool closedWhileHeld = false;  // MK closed (SIGTERM) while its start waits for the hold
    bool closedNotKilled = false;  // with kill: MK closed (SIGTERM) during the hold instead
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

const LockCase kCases[] = {
    {"ListStore", HoldAt::List, false, "begin immediate"},
    {"ClaimBeforePost", HoldAt::Article, false, "begin immediate"},
    {"MarkAfterPost", HoldAt::Post, false, "begin immediate"},
    {"MarkAfterPostReadersKeptOut", HoldAt::Post, false, "begin exclusive"},
    {"ListStoreKilled", HoldAt::List, true, "begin immediate"},
    {"ClaimBeforePostKilled", HoldAt::Article, true, "begin immediate"},
    {"MarkAfterPostKilled", HoldAt::Post, true, "begin immediate"},
    {"MarkAfterPostClosed", HoldAt::Post, true, "begin immediate", false, false, true},
    {"TwoPlansListStore", HoldAt::List, false, "begin immediate", true},
    {"TwoPlansMarkAfterPostKilled", HoldAt::Post, true, "begin immediate", true},
    {"Start", HoldAt::Start, false, "begin immediate"},
    {"StartReadersKeptOut", HoldAt::Start, false, "begin exclusive"},
    {"StartClosedWhileHeld", HoldAt::Start, false, "begin exclusive", false, true},
};

const QString kHeldLine = QStringLiteral("状态：另一程序正占用数据库mk.mdb，等待其释放后继续");
const QString kFreeLine = QStringLiteral("状态：数据库已由其他程序释放，继续执行");
const QString kStopped = QStringLiteral("自动工作已停止");
const QString kNothingWaits = QStringLiteral("状态：没有待处理的文章");
const QString kStartHeldLine = QStringLiteral("另一程序正占用数据库mk.mdb，等待其释放后继续……");

constexpr int kHoldMs = 8000;

// Oldest last, as a list page names them; the oldest is stored and posted first.
const std::vector<std::pair<const char*, const char*>> kArticles = {{"3103", "锁三"}, {"3102", "锁二"}, {"3101", "锁一"}};
// The second plan's list.
const std::vector<std::pair<const char*, const char*>> kOtherArticles = {{"3203", "乙三"}, {"3202", "乙二"}, {"3201", "乙一"}};

class LongLockProcess : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(copy_.Ok());
        mktest::SetSourceList(site_, kArticles);
        if (GetParam().twoPlans) mktest::SetSourceList(site_, kOtherArticles, 2);
        // The same list page, and the first article's page, served once the other program
        // has just taken the database when the case asks for it.
        std::string page = "<html><head><meta charset=\"utf-8\"></head><body>\n<ul class=\"list\">\n";
        for (const auto& [id, title] : kArticles)
            page += "<li><a href=\"/utf8/art/" + std::string(id) + ".html\">" + title + "</a></li>\n";
        page += "</ul></body></html>";
        site_.server().route("/utf8/list_1.html").header("Content-Type", "text/html").body(page).handler(
            [this](const mktest::RecordedRequest&, mktest::HttpRoute&) { HoldHere(HoldAt::List); });
        site_.server()
            .route("/utf8/art/3101.html")
            .header("Content-Type", "text/html")
            .body("<html><head><meta charset=\"utf-8\"></head><body>\n<h1>锁一</h1>\n"
                  "<a class=\"more\" href=\"3101_body.html\">more</a></body></html>")
            .handler([this](const mktest::RecordedRequest&, mktest::HttpRoute&) { HoldHere(HoldAt::Article); });
        // The post is recorded, then answered once the other program holds the database.
        target_.Server().route("/post.php").handler([this](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
            reply.body("[ok]");
            HoldHere(HoldAt::Post);
        });

        mktest::TestDb db;
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        const int plan = mktest::InsertSitePlan(db, QStringLiteral("长锁"), site_.url("/utf8/list_1.html"), target_,
                                                {{"chkmode", 0}, {"selfchk", -1}});
        ASSERT_NE(plan, 0);
        QString ticked = QString(",%1").arg(plan);
        if (GetParam().twoPlans) {
            const int second = mktest::InsertSitePlan(db, QStringLiteral("乙方"), site_.url("/utf8/list_2.html"), target_,
                                                      {{"chkmode", 0}, {"selfchk", -1}});
            ASSERT_NE(second, 0);
            ticked += QString(",%1").arg(second);
        }
        // No pause between steps, one attempt a request, no update check; the plan ticked.
        QSqlQuery q(db.dm().Conn);
        ASSERT_TRUE(q.exec("update base set delaytime=0, trymax=0, autoupdate=0"));
        ASSERT_TRUE(q.exec(QString("update base set recplansel='%1'").arg(ticked)));
        ASSERT_TRUE(QFile::remove(copy_.File("mk.mdb")));
        QString error;
        ASSERT_TRUE(db.dm().Backup(copy_.File("mk.mdb"), &error)) << error.toStdString();
    }
    void TearDown() override { other_.reset(); }

    // On the server's thread, before the reply goes out: the case's one hold begins here.
    void HoldHere(HoldAt at) {
        if (at != GetParam().at || started_.exchange(true)) return;
        other_->Repeat({kHoldMs}, 60000);
        QElapsedTimer t;
        t.start();
        while (other_->Holds() == 0 && t.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        holdTaken_ = other_->Holds() > 0;
    }

    std::vector<std::pair<const char*, const char*>> AllArticles() const {
        auto all = kArticles;
        if (GetParam().twoPlans) all.insert(all.end(), kOtherArticles.begin(), kOtherArticles.end());
        return all;
    }

    int Posted(const char* title) const { return mktest::PostsTitled(target_, title); }

    // Until every article was posted and the work log says that nothing waits after the
    // last one, or automatic work stopped, or MK ended (false then, or after ms).
    bool WaitForAllPosted(mktest::MkProcess& mk, int ms) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const QString log = mk.Err();
            if (log.contains(kStopped)) return false;
            if (target_.Posts().size() >= AllArticles().size()) {
                const qsizetype lastPost = log.lastIndexOf(QStringLiteral("执行：开始处理文章： "));
                if (lastPost >= 0 && log.indexOf(kNothingWaits, lastPost) >= 0) return true;
            }
            if (mk.Process().state() == QProcess::NotRunning || t.elapsed() > ms) return false;
            mk.Process().waitForReadyRead(100);
        }
    }

    mktest::ProgramCopy copy_;
    mktest::SourceSite site_{[](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); }};
    mktest::TargetSite target_;
    std::unique_ptr<mktest::OtherWriter> other_ =
        std::make_unique<mktest::OtherWriter>(copy_.File("mk.mdb"), GetParam().begin);
    std::atomic<bool> started_{false};
    std::atomic<bool> holdTaken_{false};
    mktest::TempDir runtime_;
};

TEST_P(LongLockProcess, EachArticleReachesTheTargetOnce) {
    const LockCase& c = GetParam();
    const size_t total = AllArticles().size();
    const int lists = c.twoPlans ? 2 : 1;
    const mktest::MkTestClock clock(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
    if (c.at == HoldAt::Start) {
        other_->Repeat({c.closedWhileHeld ? 60000 : kHoldMs}, 60000);
        ASSERT_TRUE(other_->WaitForFreshHold());
        holdTaken_ = true;
    }
    if (c.closedWhileHeld) {
        const QByteArray ini = [&] {
            QFile f(copy_.File("Morvelkin.ini"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        mktest::MkProcess mk(copy_, runtime_.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mktest::WorkLogHas(mk, kStartHeldLine, 20000)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
        const QString log = mk.Err();
        EXPECT_EQ(log.count(kStartHeldLine), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("启动失败"))) << log.toStdString();
        EXPECT_FALSE(mk.Out().contains(mktest::Shown));
        other_->Stop();
        // Nothing was fetched, posted or written.
        EXPECT_TRUE(site_.server().requests().empty());
        EXPECT_TRUE(target_.Posts().empty());
        QFile f(copy_.File("Morvelkin.ini"));
        EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), ini);
        EXPECT_EQ(mktest::StoredListRows(copy_), 0);
        return;
    }
    QString firstLog;
    {
        mktest::MkProcess mk(copy_, runtime_.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        if (!c.kill) {
            ASSERT_TRUE(WaitForAllPosted(mk, 35000)) << mk.Err().toStdString();
            ASSERT_TRUE(mktest::CloseBySigterm(mk));
        } else {
            ASSERT_TRUE(mktest::WorkLogHas(mk, kHeldLine, 20000)) << mk.Err().toStdString();
            ::kill(pid_t(mk.Process().processId()), c.closedNotKilled ? SIGTERM : SIGKILL);
            ASSERT_TRUE(mk.Finish(15000));
            // The post that went out before the hold, and nothing after it.
            EXPECT_EQ(target_.Posts().size(), c.at == HoldAt::Post ? 1u : 0u);
        }
        firstLog = mk.Err();
    }
    EXPECT_TRUE(holdTaken_) << "the other program never held the database";
    // A hold met at the start is said there, once; the work itself meets none.
    EXPECT_EQ(firstLog.count(kHeldLine), c.at == HoldAt::Start ? 0 : 1) << firstLog.toStdString();
    EXPECT_EQ(firstLog.count(kStartHeldLine), c.at == HoldAt::Start ? 1 : 0) << firstLog.toStdString();
    // The hold was met where the case put it.
    const qsizetype held = firstLog.indexOf(kHeldLine);
    const qsizetype stored = firstLog.indexOf(QStringLiteral("状态：采集列表结束"));
    const qsizetype postBegun = firstLog.indexOf(QStringLiteral("执行：文章发布开始"));
    const qsizetype postDone = firstLog.indexOf(QStringLiteral("状态：文章发布完成"));
    switch (c.at) {
    case HoldAt::List: EXPECT_TRUE(stored < 0 || held < stored) << firstLog.toStdString(); break;
    case HoldAt::Article:
        EXPECT_TRUE(postBegun >= 0 && postBegun < held && (postDone < 0 || held < postDone)) << firstLog.toStdString();
        break;
    case HoldAt::Post: EXPECT_TRUE(postDone >= 0 && postDone < held) << firstLog.toStdString(); break;
    case HoldAt::Start: break;
    }
    EXPECT_FALSE(firstLog.contains(kStopped)) << firstLog.toStdString();
    EXPECT_FALSE(firstLog.contains(QStringLiteral("错误："))) << firstLog.toStdString();
    if (!c.kill) {
        EXPECT_EQ(firstLog.count(kFreeLine), c.at == HoldAt::Start ? 0 : 1) << firstLog.toStdString();
        EXPECT_EQ(firstLog.count(QStringLiteral("状态：采集列表结束，入库数量：3")), lists) << firstLog.toStdString();
    } else {
        // The hold ends with MK gone; MK started again goes on where it was.
        other_->Stop();
        mktest::MkProcess mk(copy_, runtime_.path(), "MK_REPORT_START", {"/auto"});
        ASSERT_TRUE(mk.WaitForOutput(mktest::Shown)) << mk.Err().toStdString();
        const size_t expected = total - (c.at == HoldAt::Post ? 1 : 0);  // posted in this run
        ASSERT_TRUE(WaitForAllPosted(mk, 35000)) << mk.Err().toStdString();
        ASSERT_TRUE(mktest::CloseBySigterm(mk));
        const QString log = mk.Err();
        EXPECT_EQ(log.count(QStringLiteral("执行：开始处理文章： ")), int(expected)) << log.toStdString();
        EXPECT_FALSE(log.contains(kHeldLine)) << log.toStdString();
        EXPECT_FALSE(log.contains(kStopped)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("错误："))) << log.toStdString();
    }
    other_->Stop();
    for (const auto& [id, title] : AllArticles()) EXPECT_EQ(Posted(title), 1) << title;
    EXPECT_EQ(target_.Posts().size(), total);

    // Every listed article is stored once, and each is done with.
    TDM dm;
    dm.SetDatabaseFile(copy_.File("mk.mdb"));
    QString error;
    ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
    {
        // Ended between a post and its mark: the mark waited in the settings file and the
        // start wrote it, so no row is left with the failed post's code.
        QSqlQuery q(dm.Conn);
        ASSERT_TRUE(q.exec("select link, actionflag, postflag, errflag from list order by id"));
        std::set<QString> links;
        int rows = 0;
        for (; q.next(); ++rows) {
            const std::string link = q.value(0).toString().toStdString();
            links.insert(q.value(0).toString());
            EXPECT_NE(q.value(1).toInt(), 0) << link;
            EXPECT_NE(q.value(2).toInt(), 0) << link;
            EXPECT_EQ(q.value(3).toInt(), 0) << link;
        }
        EXPECT_EQ(rows, int(total));
        EXPECT_EQ(links.size(), total);
    }
    dm.Close();
}

INSTANTIATE_TEST_SUITE_P(Moments, LongLockProcess, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace
