// Page requests against the fixture HTTP server.
#include "net/http.h"

#include "fixtures/http_server.h"
#include "fixtures/temp_dir.h"
#include "text/codec.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include "fixtures/request_state.h"
#include "fixtures/env_guard.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace mk;
using mktest::HttpServer;

namespace {

// Records what the request layer shows to the window.
class RecordingSink : public RequestEventSink {
public:
    void SetProgress(int p) override {
        progress = p;
        progressCalls++;
        if (onProgress) onProgress(p);
    }
    int Progress() const override { return progress; }
    // Each status is appended in order, so tests can search for a status or check the last one.
    // The Tls flag of the newest listed client is copied here because TearDown expects HttpClients
    // to be empty once a request ends. This snapshot is the only way a test can later tell which
    // kind of client ran.
    void SetStatus(const QString& s) override {
        statuses.push_back(s);
        if (!HttpClients.empty()) lastClientTls = HttpClients.back()->Tls;
    }
    int progress = 0;
    int progressCalls = 0;
    std::vector<QString> statuses;
    // Stays false if no status arrives while a client is listed.
    bool lastClientTls = false;
    std::function<void(int)> onProgress;
};

// Each test gets a fresh fixture server and a recording sink. The user agent and language are
// fixed so header checks can compare exact strings.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the settings assignments below, so the values assigned next are the ones the
        // requests send.
        mktest::ResetRequestState();
        Settings.userAgent = QStringLiteral("mk-test-agent");
        Settings.acceptlan = QStringLiteral("zh-cn");
        // Installed for every test. Tests that swap in another sink must put this one back or
        // leave the swap to TearDown.
        SetRequestEventSink(&sink);
    }
    // The sink pointer is cleared before the member sink is destroyed. The two flags are reset
    // because several tests set them. The final checks require each test to leave no live client
    // and no open wait.
    void TearDown() override {
        SetRequestEventSink(nullptr);
        StopRequest = false;
        TimedOut = false;
        EXPECT_TRUE(HttpClients.empty());
        EXPECT_FALSE(Waiting);
    }

    bool get(std::string& url, std::string& page, const std::string& referer = {}, bool contentCoding = false,
             bool forceSsl = false, const std::string& cookie = {}) {
        return GetPage(url, referer, cookie, page, false, contentCoding, false, forceSsl, 0);
    }

    HttpServer server;
    RecordingSink sink;
};

// Expected referer completion: an empty referer becomes the page's own address. "/news/" resolves
// against the host and "z.htm" against the page's folder /x/. Other schemes and absolute addresses
// on other hosts pass unchanged.
TEST_F(HttpTest, RefererIsCompletedAgainstThePageAddress) {
    server.route("/x/y.htm").body("page");
    const std::string page = server.url("/x/y.htm");
    struct Case {
        std::string referer;
        std::string sent;
    } cases[] = {
        {"", page},
        {"/news/", server.url("/news/")},
        {"z.htm", server.url("/x/z.htm")},
        {"ftp://h/p", "ftp://h/p"},
        {"http://other.example/a", "http://other.example/a"},
    };
    for (const Case& c : cases) {
        // Cleared per case so index 0 below is this case's only request.
        server.clearRequests();
        std::string url = page, body;
        ASSERT_TRUE(get(url, body, c.referer)) << c.referer;
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].header("Referer"), c.sent) << "referer " << c.referer;
    }
}

TEST_F(HttpTest, RequestCarriesTheSettingsHeaders) {
    server.route("/h").body("x");
    std::string url = server.url("/h"), body;
    // The cookie string is the third argument and is expected to arrive verbatim in the Cookie
    // header.
    ASSERT_TRUE(GetPage(url, "", "a=1; b=2", body, false, false, false, false, 0));
    const auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.version, "HTTP/1.1");
    EXPECT_EQ(req.header("User-Agent"), "mk-test-agent");
    EXPECT_EQ(req.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(req.header("Cookie"), "a=1; b=2");
    EXPECT_EQ(req.header("Pragma"), "no-cache");
    // With contentCoding false, no Accept-Encoding header may be sent.
    EXPECT_FALSE(req.hasHeader("Accept-Encoding"));

    // UseCache leaves the no-cache line out.
    server.clearRequests();
    url = server.url("/h");
    ASSERT_TRUE(GetPage(url, "", "", body, false, false, true, false, 0));
    EXPECT_FALSE(server.requests().at(0).hasHeader("Pragma"));
}

TEST_F(HttpTest, SchemeChoosesThePlainOrTlsClient) {
    server.route("/p").body("plain page");
    // Upper-case scheme, plain client.
    std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/p", body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "plain page");
    EXPECT_FALSE(sink.lastClientTls);

    // Forced TLS client on an http address still speaks to the address as given.
    url = server.url("/p");
    // The fifth argument of get is forceSsl.
    ASSERT_TRUE(get(url, body, {}, false, true));
    EXPECT_TRUE(sink.lastClientTls);

    // HTTPS in any letter case takes the TLS client; the plain fixture cannot answer
    // a TLS handshake, so the request fails instead of falling back to plain text.
    server.clearRequests();
    url = "HtTpS://127.0.0.1:" + std::to_string(server.port()) + "/p";
    body = "untouched";
    EXPECT_FALSE(get(url, body));
    EXPECT_TRUE(sink.lastClientTls);
    for (const auto& r : server.requests()) EXPECT_NE(r.method, "GET");
}

TEST_F(HttpTest, GzipIsUndoneOnlyWhenTheBodyIsGzip) {
    // 2000 repeated bytes make compression effective. The non-ASCII markup checks that the decoded
    // bytes come back exactly.
    const std::string text = std::string(2000, 'a') + "<html>中文</html>";
    server.route("/gz").body(text).gzip();
    // /fake claims gzip but sends plain text. /broken starts with the two gzip signature bytes
    // followed by junk. In both cases the body must come back as received.
    server.route("/fake").header("Content-Encoding", "gzip").body("not compressed at all");
    server.route("/broken").header("Content-Encoding", "gzip").body(std::string("\x1f\x8b", 2) + "garbage");

    struct Case {
        const char* path;
        bool contentCoding;
        std::string expected;
    } cases[] = {
        {"/gz", true, text},
        {"/gz", false, text},
        {"/fake", true, "not compressed at all"},
        {"/broken", true, std::string("\x1f\x8b", 2) + "garbage"},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        std::string url = server.url(c.path), body;
        ASSERT_TRUE(get(url, body, {}, c.contentCoding)) << c.path;
        EXPECT_EQ(body, c.expected) << c.path;
        // Accept-Encoding is sent exactly when contentCoding is true.
        EXPECT_EQ(server.requests().at(0).hasHeader("Accept-Encoding"), c.contentCoding) << c.path;
    }
}

TEST_F(HttpTest, PageIsCleanedOfNulAndNoBreakSpace) {
    // The length 6 is given because the literal holds a NUL. The input bytes are 'a', NUL, 'b', a
    // two-byte UTF-8 no-break space, then 'c'. The expected "ab c" shows the NUL dropped and the
    // two-byte space turned into one ASCII space.
    server.route("/c").body(std::string("a\0b\xC2\xA0" "c", 6));
    std::string url = server.url("/c"), body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "ab c");
}

// Only the 404 cases with an empty or whitespace-only body fail here. An error status with real
// content succeeds, and so do an empty 200 and an empty 401.
TEST_F(HttpTest, ResultFollowsStatusAndBody) {
    struct Case {
        int status;
        std::string body;
        bool result;
    } cases[] = {
        {404, "<h1>not here</h1>", true},
        {404, "", false},
        {404, " \r\n ", false},
        {500, "oops", true},
        {200, "", true},
        {401, "", true},
    };
    for (const Case& c : cases) {
        server.route("/s").status(c.status).body(c.body);
        // body starts as "old" so a stale value would show. It is compared only when the case
        // expects a non-empty page.
        std::string url = server.url("/s"), body = "old";
        EXPECT_EQ(get(url, body), c.result) << c.status << " '" << c.body << "'";
        if (c.result && !c.body.empty()) {
            EXPECT_EQ(body, c.body);
        }
    }
}

// The query is expected to become the form body with a trailing ampersand: "x=1&y=2" is sent as
// "x=1&y=2&". The request target keeps the query.
TEST_F(HttpTest, PostUrlQueryPostsTheQueryAsForm) {
    server.route("POST", "/a.asp").body("posted");
    std::string url = server.url("/a.asp?x=1&y=2"), body;
    ASSERT_TRUE(PostUrlQuery(url, {}, {}, {}, body, false, false, false, false, false, 0));
    EXPECT_EQ(body, "posted");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/a.asp?x=1&y=2");
    EXPECT_EQ(reqs[0].body, "x=1&y=2&");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[0].header("Accept"), "text/html, application/xhtml+xml, */*");
}

TEST_F(HttpTest, PostUrlQueryWithoutFormDataGets) {
    server.route("GET", "/a.asp").body("got");
    // No query, a bare '?' and a query of only ampersands all carry no form data. Each must be
    // sent as a single GET.
    for (const char* path : {"/a.asp", "/a.asp?", "/a.asp?&&"}) {
        server.clearRequests();
        std::string url = server.url(path), body;
        ASSERT_TRUE(PostUrlQuery(url, {}, {}, {}, body, false, false, false, false, false, 0)) << path;
        EXPECT_EQ(body, "got");
        const auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 1u) << path;
        EXPECT_EQ(reqs[0].method, "GET") << path;
    }
}

// A 405 answer to the POST must lead to exactly one retry as GET with the same target. The 405
// page itself is discarded.
TEST_F(HttpTest, PostUrlQueryFallsBackToGetOn405) {
    server.route("POST", "/a.asp").status(405).body("no posts here");
    server.route("GET", "/a.asp").body("the page");
    std::string url = server.url("/a.asp?x=1"), body;
    ASSERT_TRUE(PostUrlQuery(url, {}, {}, {}, body, false, false, false, false, false, 0));
    EXPECT_EQ(body, "the page");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].target, "/a.asp?x=1");
}

TEST_F(HttpTest, PostPageSendsLinesJoinedWithAmpersand) {
    // The handler echoes the received body, so the join rule shows in the reply.
    server.route("/post").handler([](const mktest::RecordedRequest& req, mktest::HttpRoute& reply) {
        reply.body("got " + req.body);
    });
    std::string body;
    // The data is CRLF-separated lines, and each line is expected to be followed by '&':
    // "a=1\r\nb=2\r\n" becomes "a=1&b=2&". The third argument is the cookie.
    ASSERT_TRUE(PostPage(QString::fromStdString(server.url("/post")), {}, QStringLiteral("k=v"),
                         "a=1\r\nb=2\r\n", body, false, false, false, false, 0));
    EXPECT_EQ(body, "got a=1&b=2&");
    EXPECT_EQ(server.requests().at(0).header("Cookie"), "k=v");
    // The window saw the send, and the status is cleared once the request is done.
    auto saw = [&](const QString& s) {
        return std::find(sink.statuses.begin(), sink.statuses.end(), s) != sink.statuses.end();
    };
    // Both send-phase statuses must have been shown at some point, and the final status must be
    // empty.
    EXPECT_TRUE(saw(QStringLiteral("连接成功")));
    EXPECT_TRUE(saw(QStringLiteral("正在发送数据")));
    ASSERT_FALSE(sink.statuses.empty());
    EXPECT_TRUE(sink.statuses.back().isEmpty());

    int status = 0;
    server.route("/post").status(404);
    EXPECT_FALSE(HttpPostPage(status, QString::fromStdString(server.url("/post")), {}, {}, "a=1", body, false,
                              false, false, false, 0));
    EXPECT_EQ(status, 404);
}

// A site that reads a whole form and hangs up without a word, on a server that keeps
// its connections: the form arrives once, the request fails, and pages still reuse their
// connection.
TEST_F(HttpTest, FormIsSentOnceWhenItsConnectionDiesUnanswered) {
    // Keep-alive makes the connection ids comparable, so reuse of a pooled connection can be seen.
    server.keepAlive(true);
    server.route("GET", "/page").body("page");
    // This route reads the whole POST and closes the connection without replying.
    server.route("POST", "/drop").hangUp();
    struct Case {
        const char* what;
        std::function<bool(std::string& page)> post;
    } cases[] = {
        {"PostPage",
         [&](std::string& page) {
             return PostPage(QString::fromStdString(server.url("/drop")), {}, {}, "a=1\r\nb=2", page, false, false,
                             false, false, 0);
         }},
        {"PostUrlQuery",
         [&](std::string& page) {
             std::string url = server.url("/drop?a=1&b=2");
             return PostUrlQuery(url, {}, {}, {}, page, false, false, false, false, false, 0);
         }},
        {"HttpClient::Post",
         [&](std::string& page) {
             HttpClient c;
             c.Url = server.url("/drop");
             const bool ok = c.Post("a=1");
             page = c.Body;
             return ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        std::string page;
        for (int i = 0; i < 2; ++i) {
            std::string url = server.url("/page");
            ASSERT_TRUE(get(url, page));
        }
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        const int pageConnection = requests[0].connection;
        ASSERT_EQ(requests[1].connection, pageConnection) << "the fixture must keep the connection";

        page = "old";
        EXPECT_FALSE(c.post(page));
        // A failed post must clear the page, not leave "old" in it.
        EXPECT_TRUE(page.empty());
        requests = server.requests();
        const auto forms = std::count_if(requests.begin(), requests.end(),
                                         [](const mktest::RecordedRequest& r) { return r.method == "POST"; });
        // Exactly one POST proves the form is not resent after the connection dies.
        EXPECT_EQ(forms, 1);
        // requests.back() is the POST. It must have gone over a different connection than the
        // pooled page connection.
        EXPECT_NE(requests.back().connection, pageConnection);

        std::string url = server.url("/page");
        // After the failure, the pooled page connection must still serve later GETs.
        ASSERT_TRUE(get(url, page));
        EXPECT_EQ(server.requests().back().connection, pageConnection);
    }
}

TEST_F(HttpTest, RelocationLimitIsFifteen) {
    server.route("/final").body("arrived");
    // One chain has 15 hops ending at /final, the other 16. This pins the limit between them.
    server.relocationChain("/ok", 15, "/final");
    server.relocationChain("/far", 16, "/final");

    std::string url = server.url("/ok/1"), body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "arrived");
    // On success, url is rewritten to the final address, and the relocation status must have been
    // shown.
    EXPECT_EQ(url, server.url("/final"));
    EXPECT_NE(std::find(sink.statuses.begin(), sink.statuses.end(), QStringLiteral("网址重定向")),
              sink.statuses.end());

    server.clearRequests();
    url = server.url("/far/1");
    EXPECT_FALSE(get(url, body));
    // On failure, url keeps its starting value and the body is empty.
    EXPECT_EQ(url, server.url("/far/1"));
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(server.requestCount(), 16u);  // the 16th relocation is not followed
}

TEST_F(HttpTest, RelocationsStayOnHttpAndKeepTheCookieAtItsHost) {
    // Another host name for the same server: the cookie must not follow.
    const std::string otherHost = "http://localhost:" + std::to_string(server.port());
    server.route("/start").relocate(otherHost + "/there");
    server.route("/there").body("there");
    std::string url = server.url("/start"), body;
    ASSERT_TRUE(get(url, body, {}, false, false, "sid=secret"));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Cookie"), "sid=secret");
    EXPECT_FALSE(reqs[1].hasHeader("Cookie"));

    // Same host: the cookie goes along.
    server.clearRequests();
    // A relative Location with status 301 stays on the same host, so the cookie goes along.
    server.route("/same").relocate("/there", 301);
    url = server.url("/same");
    ASSERT_TRUE(get(url, body, {}, false, false, "sid=secret"));
    EXPECT_EQ(server.requests().at(1).header("Cookie"), "sid=secret");

    // A relocation to ftp:// or file:// is not followed; the client tells where it went.
    for (const char* target : {"ftp://127.0.0.1/pub/f.zip", "file:///etc/passwd"}) {
        server.route("/away").relocate(target);
        HttpClient c;
        c.Url = server.url("/away");
        EXPECT_FALSE(c.Get()) << target;
        EXPECT_EQ(c.Outcome, HttpOutcome::RelocationRefused);
        EXPECT_EQ(c.Location, target);
        url = server.url("/away");
        EXPECT_FALSE(get(url, body)) << target;
    }
}

// After the 302 relocation, the second request must be a GET with an empty body.
TEST_F(HttpTest, PostRelocatedBy302BecomesGet) {
    server.route("POST", "/login").relocate("/home");
    server.route("/home").body("welcome");
    std::string body;
    ASSERT_TRUE(PostPage(QString::fromStdString(server.url("/login")), {}, {}, "u=1", body, false, false, false,
                         false, 0));
    EXPECT_EQ(body, "welcome");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_TRUE(reqs[1].body.empty());
}

TEST_F(HttpTest, CutOffRepliesAreFailures) {
    const std::string big(200000, 'x');
    // /hang and /lost stall after the headers, while /trickle keeps sending small chunks. The
    // lost-connection case needs no timer.
    server.route("/hang").body(big).stallAfterHeaders(-1, 4000);
    server.route("/lost").body(big).stallAfterHeaders(50, 4000);
    server.route("/trickle").body(big).trickle(1000, 20);

    struct Case {
        const char* name;
        const char* path;
        std::function<void(QTimer&)> arm;  // what cuts the transfer
    } cases[] = {
        {"stop button", "/hang",
         [](QTimer& t) {
             QObject::connect(&t, &QTimer::timeout, [] {
                 // The timer acts only after bytes have arrived, so the cut lands mid-body, not
                 // before the request is sent.
                 if (!HttpClients.empty() && HttpClients.back()->RcvdCount > 0) {
                     StopRequest = true;
                     AbortHttpClients();
                 }
             });
         }},
        {"watchdog", "/hang",
         [](QTimer& t) {
             QObject::connect(&t, &QTimer::timeout, [] {
                 if (!HttpClients.empty() && HttpClients.back()->RcvdCount > 0) {
                     TimedOut = true;
                     AbortHttpClients();
                 }
             });
         }},
        {"stop seen by the next data event", "/trickle",
         [](QTimer& t) {
             QObject::connect(&t, &QTimer::timeout, [] {
                 // Only the flag is set, with no abort. The request must notice it on its own when
                 // the next chunk arrives.
                 if (!HttpClients.empty() && HttpClients.back()->RcvdCount > 0) StopRequest = true;
             });
         }},
        {"lost connection", "/lost", [](QTimer&) {}},
    };
    for (const Case& c : cases) {
        // Reset per case because the previous case set one of the flags.
        StopRequest = false;
        TimedOut = false;
        QTimer timer;
        // A 5 ms timer fires during get, so the request is expected to process timer events while
        // it waits.
        timer.setInterval(5);
        c.arm(timer);
        timer.start();
        std::string url = server.url(c.path), body;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(get(url, body)) << c.name;
        // The 5 s bound shows the cut-off ended the wait rather than the stall running out.
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
        EXPECT_TRUE(body.empty()) << c.name;
        EXPECT_FALSE(TimedOut) << c.name;  // cleared when the wait ends
    }
}

TEST_F(HttpTest, InactivityLimitEndsAStalledReply) {
    ReadTimeout = 1;
    server.route("/hang").body(std::string(5000, 'x')).stallAfterHeaders(-1, 100);
    HttpClient c;
    c.Url = server.url("/hang");
    c.TimeoutSecs = ReadTimeout;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(c.Get());
    EXPECT_EQ(c.Outcome, HttpOutcome::TimedOut);
    // About one second of silence must end the reply with Outcome TimedOut. The window 900 to 4000
    // ms allows for scheduling. RcvdCount 100 shows the bytes sent before the stall were counted.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(c.RcvdCount, 100);

    std::string url = server.url("/hang"), body;
    EXPECT_FALSE(get(url, body));
}

TEST_F(HttpTest, StopBeforeTheCallSendsNothing) {
    server.route("/p").body("x");
    // A stop already set means no request reaches the server, and the caller's page stays
    // untouched.
    StopRequest = true;
    std::string url = server.url("/p"), body = "kept";
    EXPECT_FALSE(get(url, body));
    EXPECT_EQ(body, "kept");
    EXPECT_EQ(server.requestCount(), 0u);
}

using mktest::EnvGuard;

TEST_F(HttpTest, ProxyEnvironmentIsIgnored) {
    HttpServer proxy;
    proxy.route("/").body("from the proxy");
    server.route("/p").body("direct");
    const std::string proxyUrl = proxy.base();
    // Every common proxy variable points at a second fixture. The request must still go direct,
    // and the proxy must count zero requests.
    EnvGuard env({{"http_proxy", proxyUrl}, {"HTTP_PROXY", proxyUrl}, {"https_proxy", proxyUrl},
                  {"ALL_PROXY", proxyUrl}, {"all_proxy", proxyUrl}, {"no_proxy", ""}});
    std::string url = server.url("/p"), body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "direct");
    std::string post;
    ASSERT_TRUE(PostPage(QString::fromStdString(server.url("/p")), {}, {}, "a=1", post, false, false, false, false, 0));
    EXPECT_EQ(proxy.requestCount(), 0u);
}

TEST_F(HttpTest, HttpProxyFromSettingsWithBasicAuth) {
    HttpServer proxy;
    // The .invalid host cannot be resolved, so only the proxy can answer. The proxy is expected to
    // receive the full address as the request target.
    const std::string target = "http://site.invalid/page.htm";
    proxy.route(target).body("via proxy");
    Settings.isproxy = 1;
    Settings.proxyURL = QStringLiteral("127.0.0.1");
    Settings.proxyport = proxy.port();
    Settings.proxyuser = QStringLiteral("pu");
    Settings.proxypwd = QStringLiteral("pw");

    std::string url = target, body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "via proxy");
    const auto req = proxy.requests().at(0);
    EXPECT_EQ(req.target, target);
    EXPECT_EQ(req.header("Proxy-Authorization"), "Basic cHU6cHc=");  // pu:pw

    // A post without the proxy goes direct.
    server.route("/direct").body("direct");
    std::string post;
    // This flag set to true keeps the post direct, so the proxy count stays at 1.
    ASSERT_TRUE(PostPage(QString::fromStdString(server.url("/direct")), {}, {}, "a=1", post, false, true, false,
                         false, 0));
    EXPECT_EQ(proxy.requestCount(), 1u);

    // Blank user: no authentication.
    Settings.proxyuser = QStringLiteral("  ");
    proxy.clearRequests();
    url = target;
    ASSERT_TRUE(get(url, body));
    EXPECT_FALSE(proxy.requests().at(0).hasHeader("Proxy-Authorization"));
}

// Expected mapping: 0 means no proxy, 1 HTTP, 2 and 3 SOCKS5, and an unknown value such as 7 no
// proxy. SetHttpProxy with false always clears the proxy kind.
TEST_F(HttpTest, SettingsProxyKinds) {
    struct Case {
        int isproxy;
        ProxyConfig::Kind kind;
    } cases[] = {{0, ProxyConfig::Kind::None},
                 {1, ProxyConfig::Kind::Http},
                 {2, ProxyConfig::Kind::Socks5},
                 {3, ProxyConfig::Kind::Socks5},
                 {7, ProxyConfig::Kind::None}};
    Settings.proxyURL = QStringLiteral("proxy.local");
    Settings.proxyport = 1080;
    for (const Case& c : cases) {
        Settings.isproxy = c.isproxy;
        HttpClient client;
        SetHttpProxy(client, true);
        EXPECT_EQ(client.Proxy.kind, c.kind) << c.isproxy;
        SetHttpProxy(client, false);
        EXPECT_EQ(client.Proxy.kind, ProxyConfig::Kind::None);
    }
}

TEST_F(HttpTest, NestedRequestKeepsTheOuterTransferMoving) {
    const std::string outerBody(20000, 'o');
    server.route("/outer").body(outerBody).trickle(2000, 20);  // about 200 ms
    // The inner reply is held back until the outer one is complete (its progress
    // reaches 100), so the check below does not depend on timing: if the outer transfer
    // stood still during the inner wait, the hold would end at its deadline instead.
    std::atomic<bool> outerComplete{false};
    sink.onProgress = [&](int p) {
        if (p == 100) outerComplete = true;
    };
    server.route("/inner").handler([&](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
        // The handler waits at most 2000 × 5 ms = 10 s. Normally it returns as soon as
        // outerComplete is set.
        for (int i = 0; i < 2000 && !outerComplete; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reply.body("inner");
    });

    bool innerOk = false;
    int64_t outerReceivedAfterInner = -1;
    int depthDuringInner = 0;
    bool waitingAfterInner = false;
    // The timer fires while the outer get is waiting, so the inner GetPage runs nested inside the
    // outer wait. HttpClients.front() is read first, while the outer client is still the only one
    // listed.
    QTimer::singleShot(10, [&] {
        HttpClient* outer = HttpClients.empty() ? nullptr : HttpClients.front();
        std::string url = server.url("/inner"), body;
        innerOk = GetPage(url, "", "", body, false, false, false, false, 0) && body == "inner";
        outerReceivedAfterInner = outer ? outer->RcvdCount : -1;
        // Read after the inner request returns: a depth of 1 and Waiting true mean only the inner
        // wait was closed.
        depthDuringInner = WaitDepth();
        waitingAfterInner = Waiting;
    });
    std::string url = server.url("/outer"), body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, outerBody);
    EXPECT_TRUE(innerOk);
    // The outer reply was complete by the time the held inner one returned.
    EXPECT_EQ(outerReceivedAfterInner, int64_t(outerBody.size()));
    // The inner request closed only its own wait.
    EXPECT_EQ(depthDuringInner, 1);
    EXPECT_TRUE(waitingAfterInner);
    EXPECT_EQ(WaitDepth(), 0);
}

// A window adapter that fails (out of memory, say) while a request is on the stack.
class ThrowingSink : public RequestEventSink {
public:
    // Throws once, on the first progress report, then disarms so later reports succeed.
    void SetProgress(int) override {
        if (armed) {
            armed = false;
            throw std::runtime_error("window gone");
        }
    }
    int Progress() const override { return 0; }
    void SetStatus(const QString&) override {}
    bool armed = true;
};

TEST_F(HttpTest, FailingEventHandlerEndsTheRequestCleanly) {
    // The trickled reply guarantees progress reports during the transfer, so the throw happens
    // mid-request.
    server.route("/p").body(std::string(30000, 'p')).trickle(3000, 5);
    server.route("/next").body("next page");
    ThrowingSink throwing;
    SetRequestEventSink(&throwing);
    struct Case {
        const char* name;
        std::function<bool(std::string&)> run;
    } cases[] = {
        {"get", [&](std::string& body) {
             std::string url = server.url("/p");
             return GetPage(url, "", "", body, false, false, false, false, 0);
         }},
        {"post", [&](std::string& body) {
             return PostPage(QString::fromStdString(server.url("/p")), {}, {}, "a=1", body, false, false, false,
                             false, 0);
         }},
    };
    for (const Case& c : cases) {
        throwing.armed = true;
        std::string body;
        // GetPage and PostPage must absorb the exception and return false. They must also leave
        // the wait depth at 0, Waiting false and no transfer running.
        EXPECT_FALSE(c.run(body)) << c.name;
        EXPECT_FALSE(throwing.armed) << c.name;  // the handler did fail
        // The wait bracket is closed and no transfer is left on the shared handle.
        EXPECT_EQ(WaitDepth(), 0) << c.name;
        EXPECT_FALSE(Waiting) << c.name;
        EXPECT_EQ(CurlJobsRunning(), 0u) << c.name;
    }
    // A bare client passes the failure on, and leaves nothing behind either.
    {
        throwing.armed = true;
        HttpClient client;
        client.Url = server.url("/p");
        EXPECT_THROW(client.Get(), std::runtime_error);
    }
    EXPECT_EQ(CurlJobsRunning(), 0u);
    // The recording sink is restored so the follow-up GET can show that requests still work.
    SetRequestEventSink(&sink);
    std::string url = server.url("/next"), body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "next page");
}

TEST_F(HttpTest, ProgressFollowsTheReceivedShare) {
    server.route("/big").body(std::string(50000, 'b')).trickle(5000, 5);
    std::vector<int> seen;
    sink.onProgress = [&](int p) { seen.push_back(p); };
    std::string url = server.url("/big"), body;
    ASSERT_TRUE(get(url, body));
    int top = 0;
    for (int p : seen) top = std::max(top, p);
    // The peak report must reach 100. After the request, progress is reset to 0.
    EXPECT_EQ(top, 100);
    EXPECT_EQ(sink.progress, 0);  // reset when the request is done
}

TEST(WaitBrackets, InnerEndWaitKeepsTheOuterOpen) {
    // The outer BeginWait clears a TimedOut left over from earlier. The inner EndWait must not
    // clear a TimedOut the outer request still needs. Only the outermost EndWait clears both
    // Waiting and TimedOut.
    TimedOut = true;
    BeginWait();
    EXPECT_TRUE(Waiting);
    EXPECT_FALSE(TimedOut);
    BeginWait();
    TimedOut = true;  // the watchdog fires while the inner wait runs
    EndWait();
    EXPECT_TRUE(Waiting);
    EXPECT_TRUE(TimedOut);  // the outer request must still see it
    EndWait();
    EXPECT_FALSE(Waiting);
    EXPECT_FALSE(TimedOut);
    // An extra EndWait at depth 0 must not push the depth below zero.
    EndWait();  // unbalanced: stays closed
    EXPECT_EQ(WaitDepth(), 0);
}

TEST(ContentCoding, GunzipAndInflate) {
    const std::string plain = "hello hello hello";
    std::string out;
    ASSERT_TRUE(GunzipBytes(mktest::GzipBytes(plain), out));
    EXPECT_EQ(out, plain);
    // Plain text and a gzip stream cut in half must both be rejected.
    EXPECT_FALSE(GunzipBytes("plain", out));
    const std::string gz = mktest::GzipBytes(plain);
    EXPECT_FALSE(GunzipBytes(gz.substr(0, gz.size() / 2), out));  // truncated
}

// Only a password between ':' and '@' in the address part is masked. A user without a password and
// a ':' or '@' inside the query stay as they are.
TEST(MaskUrlPassword, HidesOnlyThePassword) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ftp://u:secret@h:21/p", "ftp://u:***@h:21/p"},
        {"http://u@h/p", "http://u@h/p"},
        {"http://h/p?a=b:c@d", "http://h/p?a=b:c@d"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskUrlPassword(c.in), c.out) << c.in;
}

// HTTPS against the fixture server speaking TLS with a certificate from a throwaway
// authority, which the client trusts only through the extra authority file.
class HttpsTest : public HttpTest {
protected:
    // The authority certificate is written to a file and registered as the extra authority before
    // any request runs. TearDown unregisters it before the base checks.
    void SetUp() override {
        HttpTest::SetUp();
        ASSERT_TRUE(ca.writeCert(caFile));
        SetExtraCaFile(caFile);
    }
    void TearDown() override {
        SetExtraCaFile({});
        HttpTest::TearDown();
    }

    mktest::TempDir tmp;
    // Members are built in declaration order. caFile needs tmp and tlsServer needs ca, so this
    // order must be kept.
    const std::string caFile = tmp.file("ca.pem").toStdString();
    mktest::TestCa ca;
    HttpServer tlsServer{ca.issue({"localhost"}, {"127.0.0.1"})};
};

TEST_F(HttpsTest, GetAndPostOverTlsWhenTheAuthorityIsTrusted) {
    tlsServer.route("GET", "/page").body("secure page");
    tlsServer.route("POST", "/form").body("posted securely");

    std::string url = tlsServer.url("/page"), body;
    ASSERT_TRUE(get(url, body, {}, false, false, "sid=1"));
    EXPECT_EQ(body, "secure page");
    // url is unchanged because no relocation took place.
    EXPECT_EQ(url, tlsServer.url("/page"));
    EXPECT_TRUE(sink.lastClientTls);

    ASSERT_TRUE(PostPage(QString::fromStdString(tlsServer.url("/form")), {}, {}, "a=1\r\nb=2", body, false, false,
                         false, false, 0));
    EXPECT_EQ(body, "posted securely");

    const auto reqs = tlsServer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("User-Agent"), "mk-test-agent");
    EXPECT_EQ(reqs[0].header("Cookie"), "sid=1");
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].body, "a=1&b=2");
}

TEST_F(HttpsTest, UntrustedOrMisnamedCertificatesFailBeforeAnyRequest) {
    mktest::TestCa otherCa("another authority");
    struct Case {
        const char* what;
        mktest::TlsIdentity identity;
        // The last case points at a file that does not exist.
        std::string extraCa;  // "" trusts the system store only
    } cases[] = {
        {"authority known only to the test, not trusted", ca.issue({"localhost"}, {"127.0.0.1"}), ""},
        {"self-signed certificate", mktest::TlsIdentity::selfSigned({"localhost"}, {"127.0.0.1"}), caFile},
        {"certificate from an unknown authority", otherCa.issue({"localhost"}, {"127.0.0.1"}), caFile},
        {"certificate names only localhost", ca.issue({"localhost"}, {}), caFile},
        {"certificate names another host", ca.issue({"www.example.com"}, {"127.0.0.2"}), caFile},
        {"extra authority file missing", ca.issue({"localhost"}, {"127.0.0.1"}), tmp.file("none.pem").toStdString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer bad(c.identity);
        bad.route("/p").body("must not be read");
        SetExtraCaFile(c.extraCa);

        const std::string start = bad.url("/p");
        std::string url = start, body = "untouched";
        EXPECT_FALSE(get(url, body));
        // Each failure must clear the page from "untouched" and leave url at its start.
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(url, start);

        body = "untouched";
        EXPECT_FALSE(PostPage(QString::fromStdString(start), {}, {}, "a=1", body, false, false, false, false, 0));
        EXPECT_TRUE(body.empty());

        HttpClient client;
        client.Url = start;
        EXPECT_FALSE(client.Get());
        // A certificate failure gives Outcome Failed with a non-empty ErrorText.
        EXPECT_EQ(client.Outcome, HttpOutcome::Failed);
        EXPECT_FALSE(client.ErrorText.empty());

        // Zero requests means the handshake was rejected before any request line was read.
        EXPECT_EQ(bad.requestCount(), 0u);
    }
}

TEST_F(HttpsTest, TrustEndsWithTheExtraAuthority) {
    // A later request without the extra authority must not ride on a connection, TLS
    // session or trust store set up while it was trusted.
    tlsServer.route("/p").body("secure page");
    // Alternating trust catches a connection, session or trust store reused from a trusted round.
    // Only the two trusted rounds may reach the server.
    const bool trusted[] = {true, false, true, false};
    for (bool t : trusted) {
        SCOPED_TRACE(t ? "trusted" : "not trusted");
        SetExtraCaFile(t ? caFile : std::string());
        std::string url = tlsServer.url("/p"), body;
        EXPECT_EQ(get(url, body), t);
        EXPECT_EQ(body, t ? "secure page" : "");
    }
    EXPECT_EQ(tlsServer.requestCount(), 2u);
}

TEST_F(HttpsTest, PlainRequestsIgnoreTheExtraAuthority) {
    // A missing authority file must not affect plain http.
    SetExtraCaFile(tmp.file("none.pem").toStdString());
    server.route("/p").body("plain page");
    std::string url = server.url("/p"), body;
    ASSERT_TRUE(get(url, body));
    EXPECT_EQ(body, "plain page");
}

TEST_F(HttpsTest, RelocationsCrossBetweenHttpAndHttps) {
    server.route("/to-tls").relocate(tlsServer.url("/secure"));
    server.route("/plain").body("plain end");
    tlsServer.route("/secure").body("secure end");
    tlsServer.route("/to-plain").relocate(server.url("/plain"), 301);
    tlsServer.route("/round").relocate(server.url("/to-tls"), 307);
    struct Case {
        const char* what;
        std::string start;
        std::string final;
        std::string body;
        size_t plainHits, tlsHits;
    } cases[] = {
        {"http to https", server.url("/to-tls"), tlsServer.url("/secure"), "secure end", 1, 1},
        {"https to http", tlsServer.url("/to-plain"), server.url("/plain"), "plain end", 1, 1},
        {"https to http and back", tlsServer.url("/round"), tlsServer.url("/secure"), "secure end", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        tlsServer.clearRequests();
        std::string url = c.start, body;
        ASSERT_TRUE(get(url, body));
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(url, c.final);
        EXPECT_EQ(server.requestCount(), c.plainHits);
        EXPECT_EQ(tlsServer.requestCount(), c.tlsHits);
    }

    // A relocation into an untrusted https site fails like a direct request.
    HttpServer untrusted(mktest::TlsIdentity::selfSigned({}, {"127.0.0.1"}));
    untrusted.route("/x").body("must not be read");
    server.route("/to-untrusted").relocate(untrusted.url("/x"));
    std::string url = server.url("/to-untrusted"), body;
    EXPECT_FALSE(get(url, body));
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(untrusted.requestCount(), 0u);
}

TEST_F(HttpsTest, CutOffTlsReplyIsAFailure) {
    tlsServer.route("/lost").body(std::string(20000, 'x')).stallAfterHeaders(50, 4000);
    std::string url = tlsServer.url("/lost"), body;
    EXPECT_FALSE(get(url, body));
    EXPECT_TRUE(body.empty());
}

class LocalFolderTest : public ::testing::Test {
protected:
    // A fatal assertion inside this void helper ends only the helper, not the calling test.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    mktest::TempDir dir;
};

TEST_F(LocalFolderTest, ReadsFilesAndListsFolders) {
    write("page.htm", "<html>local</html>");
    write("b.txt", "12345");
    QDir(dir.path()).mkdir("sub");
    // All paths below are built from the directory run through WideToGbk.
    const std::string root = WideToGbk(dir.path());

    std::string page;
    ASSERT_TRUE(ListLocalFolder(root + "/page.htm", page));
    EXPECT_EQ(page, "<html>local</html>");

    ASSERT_TRUE(ListLocalFolder(root + "/", page));
    // Expected entry format: a number, a [File] or [Dir] tag, then Name, Path, Size and Time
    // lines. Labels are followed by two spaces and lines end in CRLF.
    EXPECT_NE(page.find("1.\r\n[File]\r\nName:  b.txt\r\nPath:  " + root + "/b.txt\r\nSize:  5\r\nTime:  "),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("2.\r\n[File]\r\nName:  page.htm\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("3.\r\n[Dir]\r\nName:  sub\r\nPath:  " + root + "/sub\r\nTime:  "), std::string::npos)
        << page;
    // Folders carry no Size line.
    EXPECT_EQ(page.find("Size:  ", page.find("[Dir]")), std::string::npos);

    // A folder named without the trailing slash, and a mask.
    std::string again;
    // A folder named without the trailing slash gives the same listing. A mask after the slash
    // filters the names.
    ASSERT_TRUE(ListLocalFolder(root, again));
    EXPECT_EQ(again, page);
    ASSERT_TRUE(ListLocalFolder(root + "/*.htm", page));
    EXPECT_NE(page.find("page.htm"), std::string::npos);
    EXPECT_EQ(page.find("b.txt"), std::string::npos);
}

TEST_F(LocalFolderTest, NothingMatchingClearsThePage) {
    const std::string root = WideToGbk(dir.path());
    // A missing folder, a mask that matches nothing and a nonexistent absolute path must all fail
    // and clear the page.
    for (const std::string& path : {root + "/missing/", root + "/*.none", std::string("C:/no/such/dir/")}) {
        std::string page = "old";
        EXPECT_FALSE(ListLocalFolder(path, page)) << path;
        EXPECT_TRUE(page.empty()) << path;
    }
}

TEST_F(LocalFolderTest, OnlyTypedAddressesReachLocalFiles) {
    write("page.htm", "local page");
    const std::string path = WideToGbk(dir.path()) + "/page.htm";
    for (const std::string& addr : {path, "file://" + path}) {
        std::string url = addr, page;
        EXPECT_FALSE(GetPage(url, "", "", page, false, false, false, false, 0)) << addr;
        EXPECT_TRUE(page.empty());
        url = addr;
        // With that argument true, both forms read the file.
        EXPECT_TRUE(GetPage(url, "", "", page, false, false, false, false, 0, true)) << addr;
        EXPECT_EQ(page, "local page");
    }
}

}  // namespace
