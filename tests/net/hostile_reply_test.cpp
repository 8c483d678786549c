// Address, link and reply handling against what a hostile site or a pasted rule text can
// send: bytes that are no GBK in an address, link completion that fed on itself, bodies
// that unpack a thousandfold, and header values with line breaks.
#include "net/download.h"
#include "net/http.h"
#include "net/links.h"
#include "net/urlutil.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "fixtures/file_util.h"
#include "fixtures/http_server.h"
#include "fixtures/request_state.h"
#include "fixtures/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mk;
using mktest::HttpServer;

namespace {

class LogRecorder : public LogSink {
public:
    LogRecorder() { SetLogSink(this); }
    ~LogRecorder() override { SetLogSink(nullptr); }
    void AppendLog(LogView view, const QString& text, uint32_t bgr) override { lines.push_back({view, text, bgr}); }
    void AppendBlankLine(LogView) override {}
    void ClearViews(const QString&) override {}
    int Count(const QString& part) const {
        int n = 0;
        for (const Line& l : lines) n += l.text.contains(part) ? 1 : 0;
        return n;
    }
    struct Line {
        LogView view;
        QString text;
        uint32_t bgr;
    };
    std::vector<Line> lines;
};

class HostileReply : public ::testing::Test {
protected:
    void SetUp() override {
        mktest::ResetRequestState();
        Settings.userAgent = QStringLiteral("mk-test-agent");
        Settings.acceptlan = QStringLiteral("zh-cn");
    }
    void TearDown() override {
        Settings.unpacklimit = int64_t(64) << 20;
        Settings.downloadlimit = int64_t(1) << 30;
        EXPECT_TRUE(HttpClients.empty());
    }
    bool get(const std::string& path, std::string& page, const std::string& cookie = {}, bool coding = true) {
        std::string url = server.url(path);
        return GetPage(url, {}, cookie, page, false, coding, false, false, 0);
    }
    HttpServer server;
    LogRecorder log;
};

}  // namespace

// ---- addresses ------------------------------------------------------------------------------

TEST(HostileAddress, BytesThatAreNoGbkArePercentEncodedAsTheyStand) {
    struct Case {
        std::string url;
        int mode;
        std::string encoded;
    };
    const Case cases[] = {
        {"http://h/dir\x81/b.htm?x=1", 0, "http://h/dir%81/b.htm?x=1"},
        {"http://h/dir\x81/b.htm?x=1", 1, "http://h/dir%81/b.htm?x=1"},
        {"http://h/a.htm?q=\x81&r=\xD6\xD0", 1, "http://h/a.htm?q=%81&r=%E4%B8%AD"},
        {"http://h/\xD6\xD0\x81.htm", 0, "http://h/%E4%B8%AD%81.htm"},
    };
    for (const Case& c : cases) {
        const std::string once = EncodeUrl(c.url, c.mode);
        EXPECT_EQ(once, c.encoded) << c.url;
        EXPECT_EQ(EncodeUrl(once, c.mode), once) << c.url;
    }
}

TEST(HostileAddress, FileLocalhostPrefixNeverCutsACharacter) {
    struct Case {
        std::string url, normalized;
    };
    const Case cases[] = {
        {"file://localhost/C:/x", "C:/x"},
        {"file://localhost\\C:\\x", "C:/x"},
        {"file://localhost\x81\\x", "\x81\\x"},  // a lead byte with "\" as its trail
        {"file://localhost/\xD6\\a\\b", "\xD6\\a/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeUrl(c.url), c.normalized) << c.url;
}

// ---- link completion ----------------------------------------------------------------------

TEST(HostileLinks, PageAddressHoldingTheAttributeTextDoesNotFeedTheCompletion) {
    const std::string pageUrl = "http://h/href=p>/index.htm";
    QString page;
    for (int k = 0; k < 400; ++k) page += QStringLiteral("<a href=p>");
    ASSERT_TRUE(AbsolutizeHtmlLinks(pageUrl, page, u"href", u""));
    EXPECT_EQ(page, QStringLiteral("<a href=http://h/href=p>/p>").repeated(400));
}

TEST(HostileLinks, CharactersTheSystemCodePageLacksStayOutsideLinks) {
    QString page = QStringLiteral("😀 <a href=\"a.htm\">é€😀</a> <img src='/i.png'>");
    ASSERT_TRUE(AbsolutizeHtmlLinks("http://h/d/p.htm", page, u"href|src", u""));
    EXPECT_EQ(page, QStringLiteral("😀 <a href=\"http://h/d/a.htm\">é€😀</a> <img src='http://h/i.png'>"));
}

// ---- content coding -----------------------------------------------------------------------

TEST(HostileUnpack, LimitAndEveryGzipMember) {
    const std::string plain(100000, 'a');
    std::string out;
    struct Case {
        const char* name;
        std::string body;
        bool gzip;
        int64_t limit;
        InflateResult result;
        std::string out;
    };
    const std::string two = mktest::GzipBytes("first ") + mktest::GzipBytes("second");
    const Case cases[] = {
        {"exactly at the limit", mktest::GzipBytes(plain), true, int64_t(plain.size()), InflateResult::Ok, plain},
        {"one byte over", mktest::GzipBytes(plain), true, int64_t(plain.size()) - 1, InflateResult::TooLarge, ""},
        {"two members", two, true, 0, InflateResult::Ok, "first second"},
        {"two members, trailing zeros", two + std::string(8, '\0'), true, 0, InflateResult::Ok, "first second"},
        {"second member cut off", two.substr(0, two.size() - 4), true, 0, InflateResult::Damaged, ""},
        {"not compressed", "plain text", true, 0, InflateResult::Damaged, ""},
    };
    for (const Case& c : cases) {
        out = "untouched";
        EXPECT_EQ(UnpackBody(c.body, out, c.gzip, c.limit), c.result) << c.name;
        EXPECT_EQ(out, c.result == InflateResult::Ok ? c.out : "untouched") << c.name;
    }
}

TEST_F(HostileReply, BodyUnpackingPastTheLimitIsAFailedFetch) {
    const std::string big(4 << 20, 'x');  // 4 MB of one letter: a few KB on the wire
    server.route("/bomb").body(big).gzip();
    server.route("/two").header("Content-Encoding", "gzip").body(mktest::GzipBytes("one ") + mktest::GzipBytes("two"));

    std::string page;
    Settings.unpacklimit = 1 << 20;
    EXPECT_FALSE(get("/bomb", page));
    EXPECT_TRUE(page.empty());
    ASSERT_EQ(log.Count(QStringLiteral("解压")), 1);
    EXPECT_EQ(log.lines.back().bgr, LogColour::Red);

    Settings.unpacklimit = int64_t(64) << 20;
    EXPECT_TRUE(get("/bomb", page));
    EXPECT_EQ(page.size(), big.size());
    EXPECT_TRUE(get("/two", page));
    EXPECT_EQ(page, "one two");
}

TEST_F(HostileReply, DownloadsDecodeEveryMemberWithinTheLimit) {
    mktest::TempDir tmp;
    const QString folder = tmp.file("dl");
    QDir().mkpath(folder);
    server.route("/bomb.txt").body(std::string(4 << 20, 'x')).gzip();
    server.route("/two.txt").header("Content-Encoding", "gzip").body(mktest::GzipBytes("one ") + mktest::GzipBytes("two"));
    auto download = [&](const char* path, QString& name) {
        QString url = QString::fromStdString(server.url(path));
        return HttpGetFile(url, QString(), folder + "/", QString(), false, false, true, kNameKeep, name, 0);
    };

    QString name = QStringLiteral("two.txt");
    ASSERT_EQ(download("/two.txt", name), kDownStored);
    QFile two(folder + "/two.txt");
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(two.readAll(), QByteArray("one two"));

    Settings.unpacklimit = 1 << 20;
    name = QStringLiteral("bomb.txt");
    EXPECT_EQ(download("/bomb.txt", name), kDownFailed);
    EXPECT_FALSE(QFile::exists(folder + "/bomb.txt"));
    EXPECT_EQ(log.Count(QStringLiteral("解压")), 1);
}

// A server that sends a body without length and without end: a page request reads no more
// than the settings' unpacklimit and fails with a line in the work log; the bytes the
// server got out stay near that limit.
TEST_F(HostileReply, BodyWithoutEndIsCutOffAtTheLimit) {
    const uint64_t cap = uint64_t(256) << 20;  // what the old road would have swallowed
    server.route("/endless").endless(cap);
    std::string members;
    for (int i = 0; i < 256; ++i) members += mktest::GzipBytes(std::string(1 << 16, 'x'));
    server.route("/endless.gz").header("Content-Encoding", "gzip").body(members).endless(cap);
    struct Case {
        const char* what;
        const char* path;
    } cases[] = {
        {"plain bytes", "/endless"},
        {"gzip members", "/endless.gz"},
    };
    Settings.unpacklimit = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = server.bodyBytesSent();
        const size_t lines = log.lines.size();
        std::string page = "untouched";
        EXPECT_FALSE(get(c.path, page));
        EXPECT_TRUE(page.empty());
        const uint64_t sent = server.bodyBytesSent() - before;
        EXPECT_LT(sent, uint64_t(48) << 20);
        ASSERT_EQ(log.lines.size(), lines + 1);
        EXPECT_TRUE(log.lines.back().text.startsWith(QStringLiteral("错误：网页超过"))) << log.lines.back().text.toStdString();
        EXPECT_EQ(log.lines.back().bgr, LogColour::Red);
    }
}

// A download told the file's size stops as soon as the body passes it and leaves nothing in
// the folder; the file of that very size is stored. Not one byte past the size reaches the
// file, also of a gzip body that unpacks past it (seen through the "._tmp" file, held
// open from before the download until after it has removed it).
TEST_F(HostileReply, DownloadOfAKnownSizeStopsWhereTheBodyPassesIt) {
    mktest::TempDir tmp;
    const QString folder = tmp.file("dl");
    QDir().mkpath(folder);
    const std::string exact(10240, 'e');
    server.route("/endless.bin").body(exact).endless(uint64_t(256) << 20);
    server.route("/exact.bin").body(exact);
    server.route("/longer.bin").body(exact + "!");
    server.route("/unpacks-longer.bin").body(std::string(1 << 20, 'u')).gzip();
    struct Case {
        const char* path;
        bool coding;
        int want;
    } cases[] = {
        {"/endless.bin", false, kDownFailed},
        {"/endless.bin", true, kDownFailed},
        {"/longer.bin", false, kDownFailed},
        {"/unpacks-longer.bin", true, kDownFailed},
        {"/exact.bin", false, kDownStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.coding ? " coded" : ""));
        const uint64_t before = server.bodyBytesSent();
        QString url = QString::fromStdString(server.url(c.path));
        QString name = QStringLiteral("f.bin");
        const mktest::HeldFile held(folder + "/f.bin._tmp");
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(HttpGetFile(url, QString(), folder + "/", QString(), false, false, c.coding, kNameKeep, name, 0,
                              int64_t(exact.size())),
                  c.want);
        EXPECT_LE(held.size(), int64_t(exact.size()));
        EXPECT_LT(server.bodyBytesSent() - before, uint64_t(48) << 20);
        const QStringList left = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(left, c.want == kDownStored ? QStringList{"f.bin"} : QStringList{}) << left.join(' ').toStdString();
        QFile::remove(folder + "/f.bin");
    }
}

// A file whose size the caller does not know, the road of attachments and pictures: the
// body brings no more than the settings' download limit, or than its Content-Length where
// it has one. Past it the download fails, nothing stays in the folder, and the work log
// says so once, the address's password masked; a file of exactly the limit is stored.
TEST_F(HostileReply, DownloadOfAnUnknownSizeStopsAtTheLimitOrTheAnnouncedSize) {
    mktest::TempDir tmp;
    const QString folder = tmp.file("dl") + "/";
    QDir().mkpath(folder);
    const int64_t limit = int64_t(1) << 20;
    const uint64_t cap = uint64_t(256) << 20;  // what the old road would have swallowed
    const std::string exact(size_t(limit), 'e');
    server.route("/endless.bin").endless(cap);
    server.route("/unsized-exact.bin").body(exact).noContentLength();
    server.route("/unsized-over.bin").body(exact + "!").noContentLength();
    server.route("/sized-exact.bin").body(exact);
    server.route("/sized-over.bin").body(exact + "!");
    // Content-Length: 10240, then bytes without end on the same connection.
    server.route("/announced-endless.bin").header("Content-Length", "10240").body(std::string(10240, 'a')).endless(cap);
    server.route("/moved.bin").relocate("/sized-exact.bin").endless(cap);
    struct Case {
        const char* what;
        const char* path;
        bool post;    // the rule fetches addresses with a query by POST
        bool coding;  // gzip/deflate asked for (the server codes nothing)
        bool stored;
        int64_t size;  // of the stored file
    } cases[] = {
        {"endless", "/endless.bin", false, false, false, 0},
        {"endless, coding asked for", "/endless.bin", false, true, false, 0},
        {"endless, by POST", "/endless.bin?id=1", true, false, false, 0},
        {"one byte over, no length", "/unsized-over.bin", false, false, false, 0},
        {"announced one byte over", "/sized-over.bin", false, false, false, 0},
        {"exactly the limit, no length", "/unsized-exact.bin", false, false, true, limit},
        {"exactly the limit, announced", "/sized-exact.bin", false, true, true, limit},
        {"more than its Content-Length", "/announced-endless.bin", false, false, true, 10240},
        {"a relocation without end", "/moved.bin", false, false, false, 0},
    };
    Settings.downloadlimit = limit;
    const QString secretUrl = QString::fromStdString(server.url("/")).replace("http://", "http://dl:s3cret@");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = server.bodyBytesSent();
        const size_t lines = log.lines.size();
        DownloadRuleView rule;
        rule.usegetpost = c.post;
        rule.Compresspage = c.coding;
        QString name = QStringLiteral("f.bin");
        const QString url = secretUrl + QString::fromLatin1(c.path + 1);
        EXPECT_EQ(DownloadFile(rule, url, QString(), folder, kNameKeep, name), c.stored);
        EXPECT_LT(server.bodyBytesSent() - before, uint64_t(48) << 20);
        EXPECT_EQ(log.lines.size(), lines + (c.stored ? 0 : 1));
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.stored ? QStringList{"f.bin"} : QStringList{}) << left.join(' ').toStdString();
        if (c.stored) {
            EXPECT_EQ(QFileInfo(folder + "f.bin").size(), c.size);
        } else if (log.lines.size() > lines) {
            const QString line = log.lines.back().text;
            EXPECT_TRUE(line.startsWith(QStringLiteral("错误：下载的文件超过 %1 字节的上限，已放弃：").arg(limit)))
                << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("dl:***@127.0.0.1"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
            EXPECT_EQ(log.lines.back().bgr, LogColour::Red);
        }
        QFile::remove(folder + "f.bin");
    }
}

// ---- request headers ----------------------------------------------------------------------

TEST_F(HostileReply, HeaderValuesAreCutAtTheirFirstLineBreak) {
    server.route("/p").body("page");
    Settings.userAgent = QStringLiteral("agent\r\nX-Injected: agent");
    Settings.acceptlan = QStringLiteral("zh-cn\nX-Injected: language");
    std::string page;
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(get("/p", page, "a=1\rX-Injected: cookie"));
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& r : server.requests()) {
        EXPECT_FALSE(r.hasHeader("X-Injected")) << r.rawHeader;
        EXPECT_EQ(r.header("User-Agent"), "agent");
        EXPECT_EQ(r.header("Accept-Language"), "zh-cn");
        EXPECT_EQ(r.header("Cookie"), "a=1");
    }
    // Reported once per value, not per request.
    EXPECT_EQ(log.Count(QStringLiteral("换行")), 3);
}

// A server that drips its reply keeps the inactivity limit quiet; a request's deadline
// and its rate floor (each over all its relocations) still end it, as timed out, within
// moments of the bound. A transfer faster than the floor goes through, and a download started
// inside a pace scope is bounded the same way.
TEST_F(HostileReply, ADripEndsAtTheDeadlineOrBelowTheRateFloor) {
    server.route("/drip").body(std::string(300, 'x')).trickle(1, 50);  // 20 bytes/s for 15 s
    server.route("/steady").body(std::string(256 << 10, 's')).trickle(16 << 10, 40);  // about 400 KiB/s
    for (int i = 1; i <= 6; ++i)
        server.route("/slowhop/" + std::to_string(i)).delay(300).relocate(i < 6 ? "/slowhop/" + std::to_string(i + 1) : "/steady");
    const auto deadlineIn = [](int ms) {
        RequestPace p;
        p.deadlineMs = SteadyMs() + ms;
        return p;
    };
    RequestPace floor;
    floor.floorBytesPerSec = 1024;
    floor.floorSpanSecs = 1;
    struct Case {
        const char* what;
        const char* path;
        std::function<RequestPace()> pace;
        HttpOutcome outcome;
        int64_t maxMs;
    } cases[] = {
        {"a drip past the deadline", "/drip", [&] { return deadlineIn(1500); }, HttpOutcome::TimedOut, 6000},
        {"a drip below the floor", "/drip", [&] { return floor; }, HttpOutcome::TimedOut, 8000},
        {"relocations that together pass the deadline", "/slowhop/1", [&] { return deadlineIn(1000); },
         HttpOutcome::TimedOut, 5000},
        {"relocations each shorter than the floor's span, together below it", "/slowhop/1", [&] { return floor; },
         HttpOutcome::TimedOut, 5000},
        {"a transfer above the floor", "/steady", [&] { return floor; }, HttpOutcome::Done, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient client;
        client.Url = server.url(c.path);
        client.TimeoutSecs = 10;
        client.Pace = c.pace();
        const int64_t start = SteadyMs();
        client.Get();
        EXPECT_EQ(client.Outcome, c.outcome) << client.ErrorText;
        EXPECT_LT(SteadyMs() - start, c.maxMs);
    }

    mktest::TempDir tmp;
    QString url = QString::fromStdString(server.url("/drip"));
    QString name = QStringLiteral("drip.bin");
    const int64_t start = SteadyMs();
    {
        const RequestPaceScope scope(floor);
        EXPECT_EQ(HttpGetFile(url, {}, tmp.path(), {}, false, false, false, kNameKeep, name, 0), kDownFailed);
    }
    EXPECT_LT(SteadyMs() - start, 8000);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
    HttpClient outside;
    EXPECT_EQ(outside.Pace.floorSpanSecs, 0) << "the scope's pace stays inside it";
}
