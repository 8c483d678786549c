// Page requests and FTP downloads through a real SOCKS 5 server on this machine.
#include "net/download.h"
#include "net/ftp.h"
#include "net/http.h"

#include "fixtures/ftp_server.h"
#include "fixtures/http_server.h"
#include "fixtures/socks5_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/file_util.h"
#include "common/settings.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include "fixtures/env_guard.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace mk;
using mktest::FtpServer;
using mktest::HttpServer;
using mktest::Socks5Server;
using mktest::Socks5Session;

namespace {

using mktest::EnvGuard;

// True when the client's SOCKS 5 greeting listed the given method byte; 0x00 is no authentication
// and 0x02 is username/password.
bool offered(const Socks5Session& s, uint8_t method) {
    return std::find(s.methods.begin(), s.methods.end(), method) != s.methods.end();
}

class SocksProxyTest : public ::testing::Test {
protected:
    // The proxy and request flags are program-wide settings, so each test starts from the same
    // values and with no proxy.
    void SetUp() override {
        StopRequest = false;
        TimedOut = false;
        ReadTimeout = 10;
        FtpPassive = true;
        clearProxy();
    }
    // Also checks that the test left no HTTP client and no pending wait behind, since either would
    // carry into the next test.
    void TearDown() override {
        FreeFtpClients();
        clearProxy();
        StopRequest = false;
        FtpPassive = true;
        EXPECT_TRUE(HttpClients.empty());
        EXPECT_FALSE(Waiting);
    }
    // An isproxy of 0 means no proxy, which the environment tests rely on when they expect direct
    // requests.
    static void clearProxy() {
        Settings.isproxy = 0;
        Settings.proxyURL.clear();
        Settings.proxyport = 0;
        Settings.proxyuser.clear();
        Settings.proxypwd.clear();
        Settings.proxyget = false;
    }
    // kind picks the settings value for SOCKS 5; the tests use 2 and 3. The proxy address and port
    // come from the live fixture server.
    static void useSocks(const Socks5Server& socks, const QString& user = {}, const QString& password = {},
                         int kind = 2) {
        Settings.isproxy = kind;
        Settings.proxyURL = QString::fromStdString(socks.address());
        Settings.proxyport = socks.port();
        Settings.proxyuser = user;
        Settings.proxypwd = password;
    }

    static bool get(std::string url, std::string& page) {
        return GetPage(url, {}, {}, page, false, false, false, false, 0);
    }
    // noProxy lets a caller send the post direct whatever the settings say, as the proxyget test
    // does.
    static bool post(const std::string& url, std::string& page, bool noProxy) {
        return PostPage(QString::fromStdString(url), {}, {}, "a=1", page, false, noProxy, false, false, 0);
    }

    HttpServer server;
};

TEST_F(SocksProxyTest, PageThroughSocksWithoutAuthentication) {
    Socks5Server socks;
    // Only the proxy fixture knows this name, so the request succeeds only if the client sends the
    // name to the proxy (address type 3) instead of resolving it locally.
    socks.addHost("site.test");
    server.route("/p").body("through socks");
    // Both settings values that mean SOCKS 5.
    for (int kind : {2, 3}) {
        SCOPED_TRACE(kind);
        // Cleared on each pass so that each kind sees exactly one session and one request.
        socks.clearSessions();
        server.clearRequests();
        useSocks(socks, {}, {}, kind);
        // The name is known only to the proxy: it must be resolved there.
        std::string page;
        ASSERT_TRUE(get("http://site.test:" + std::to_string(server.port()) + "/p", page));
        EXPECT_EQ(page, "through socks");

        const auto sessions = socks.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        const Socks5Session& s = sessions[0];
        EXPECT_TRUE(s.connected);
        EXPECT_EQ(s.addressType, 3);
        EXPECT_EQ(s.host, "site.test");
        EXPECT_EQ(s.port, server.port());
        // No user configured: no credentials offered.
        EXPECT_TRUE(offered(s, 0x00));
        EXPECT_FALSE(offered(s, 0x02));
        EXPECT_FALSE(s.authAttempted);
        ASSERT_EQ(server.requestCount(), 1u);
        // The Host header keeps the name and port from the URL, not the proxy's address.
        EXPECT_EQ(server.requests()[0].header("Host"), "site.test:" + std::to_string(server.port()));
    }
}

TEST_F(SocksProxyTest, PageThroughSocksWithAuthentication) {
    // A password with a space, ':', '@' and '/' must reach the proxy byte for byte, with no
    // URL-style escaping.
    Socks5Server socks("proxy-user", "proxy pass:@/");
    server.route("/p").body("authenticated");
    useSocks(socks, "proxy-user", "proxy pass:@/");

    std::string page;
    ASSERT_TRUE(get(server.url("/p"), page));
    EXPECT_EQ(page, "authenticated");
    const auto sessions = socks.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(offered(sessions[0], 0x02));
    EXPECT_EQ(sessions[0].user, "proxy-user");
    EXPECT_EQ(sessions[0].password, "proxy pass:@/");
    EXPECT_TRUE(sessions[0].connected);
    EXPECT_EQ(sessions[0].host, "127.0.0.1");
    EXPECT_EQ(sessions[0].port, server.port());

    // A post that uses the proxy authenticates the same way.
    socks.clearSessions();
    ASSERT_TRUE(post(server.url("/p"), page, false));
    // Sessions were cleared before the post, so the single connect belongs to it.
    ASSERT_EQ(socks.connects().size(), 1u);
    EXPECT_EQ(socks.connects()[0].user, "proxy-user");
}

TEST_F(SocksProxyTest, RefusedProxyLoginGivesNoPage) {
    Socks5Server socks("proxy-user", "right");
    server.route("/p").body("never seen");
    struct Case {
        const char* name;
        QString user, password;
        bool authAttempted;
    } cases[] = {
        {"wrong password", "proxy-user", "wrong", true},
        {"wrong user", "someone", "right", true},
        // A blank user offers no credentials; the server accepts no other method.
        {"blank user", "  ", "right", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socks.clearSessions();
        useSocks(socks, c.user, c.password);
        // The page starts non-empty to show that a failed request empties it.
        std::string page = "old contents";
        EXPECT_FALSE(get(server.url("/p"), page));
        EXPECT_EQ(page, "");
        page = "old contents";
        EXPECT_FALSE(post(server.url("/p"), page, false));
        EXPECT_EQ(page, "");

        const auto sessions = socks.sessions();
        // One session comes from the get and one from the post; neither logs in or connects
        // onward.
        ASSERT_EQ(sessions.size(), 2u);
        for (const Socks5Session& s : sessions) {
            EXPECT_EQ(s.authAttempted, c.authAttempted);
            EXPECT_FALSE(s.authOk);
            EXPECT_FALSE(s.connected);
        }
    }
    // No attempt in any case reached the web server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SocksProxyTest, ProxyServesCollectionOnlyWhenProxyGetIsSet) {
    Socks5Server socks;
    server.route("/p").body("reply");
    useSocks(socks);
    // Only a post with proxyget set bypasses the proxy; gets, and posts without proxyget, go
    // through it.
    struct Case {
        bool isPost;
        bool proxyget;
        bool viaProxy;
    } cases[] = {
        {false, false, true},
        {false, true, true},
        {true, false, true},
        {true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.isPost ? "POST" : "GET") + (c.proxyget ? " proxyget" : ""));
        socks.clearSessions();
        server.clearRequests();
        Settings.proxyget = c.proxyget;
        std::string page;
        // Collection always asks for the settings proxy; posting leaves it out while
        // proxyget is set.
        ASSERT_TRUE(c.isPost ? post(server.url("/p"), page, Settings.proxyget) : get(server.url("/p"), page));
        EXPECT_EQ(page, "reply");
        EXPECT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(socks.connects().size(), c.viaProxy ? 1u : 0u);
    }
}

TEST_F(SocksProxyTest, ProxyEnvironmentNeverDecides) {
    Socks5Server socks;
    server.route("/p").body("reply");
    // socks5h asks for names to be resolved at the proxy. Pointing every variable at the live
    // fixture makes any use of them show up as a session.
    const std::string socksUrl = "socks5h://127.0.0.1:" + std::to_string(socks.port());

    // No proxy configured: proxy variables are ignored.
    {
        // Set for the whole block; a client that read any of these would send its requests to the
        // fixture proxy.
        EnvGuard env({{"http_proxy", socksUrl}, {"HTTP_PROXY", socksUrl}, {"https_proxy", socksUrl},
                      {"HTTPS_PROXY", socksUrl}, {"all_proxy", socksUrl}, {"ALL_PROXY", socksUrl},
                      {"no_proxy", ""}, {"NO_PROXY", ""}});
        std::string page;
        ASSERT_TRUE(get(server.url("/p"), page));
        ASSERT_TRUE(post(server.url("/p"), page, false));
        EXPECT_TRUE(socks.sessions().empty());
        EXPECT_EQ(server.requestCount(), 2u);
    }
    // A configured proxy is used even where no_proxy names the target.
    {
        EnvGuard env({{"no_proxy", "*"}, {"NO_PROXY", "127.0.0.1,localhost"}});
        useSocks(socks);
        std::string page;
        ASSERT_TRUE(get(server.url("/p"), page));
        ASSERT_TRUE(post(server.url("/p"), page, false));
        EXPECT_EQ(socks.connects().size(), 2u);
    }
}

TEST_F(SocksProxyTest, FtpDownloadThroughSocks) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("pub/f.bin", QByteArray(70000, 'x')));
    Socks5Server socks("fu", "fp");
    useSocks(socks, "fu", "fp");
    mktest::TempDir tmp;
    const QString folder = tmp.path() + "/";

    QString name = "f.bin";
    // name is passed by reference, so the file is read back under whatever name the call leaves in
    // it.
    ASSERT_TRUE(FtpGetFile(ftp.url("pub/f.bin"), folder, kNameKeep, name));
    EXPECT_EQ(mktest::readAll(folder + name), QByteArray(70000, 'x'));

    // The control connection and the passive data connection both went through the
    // proxy, to the FTP server, with the proxy account.
    const auto connects = socks.connects();
    // There are at least two connects: the control connection first, to the FTP port, then a data
    // connection to the passive port the server offered, which differs from it.
    ASSERT_GE(connects.size(), 2u);
    for (const Socks5Session& s : connects) {
        EXPECT_EQ(s.host, "127.0.0.1");
        EXPECT_EQ(s.user, "fu");
        EXPECT_EQ(s.password, "fp");
    }
    EXPECT_EQ(connects[0].port, ftp.port());
    EXPECT_NE(connects[1].port, ftp.port());

    // A wrong proxy password: the login fails and no file appears.
    FreeFtpClients();
    socks.clearSessions();
    Settings.proxypwd = "bad";
    name = "g.bin";
    EXPECT_FALSE(FtpGetFile(ftp.url("pub/f.bin"), folder, kNameKeep, name));
    EXPECT_FALSE(QFileInfo::exists(folder + "g.bin"));
    // The proxy login failed, so no connection was made onward to the FTP server.
    EXPECT_TRUE(socks.connects().empty());
}

// FTP must not pick up ftp_proxy, all_proxy or their capitals, and must not skip a configured
// proxy because no_proxy is '*'.
TEST_F(SocksProxyTest, FtpIgnoresProxyEnvironment) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("a.txt", "A"));
    Socks5Server socks;
    const std::string socksUrl = "socks5h://127.0.0.1:" + std::to_string(socks.port());
    mktest::TempDir tmp;
    const QString folder = tmp.path() + "/";
    {
        EnvGuard env({{"ftp_proxy", socksUrl}, {"FTP_PROXY", socksUrl}, {"all_proxy", socksUrl},
                      {"ALL_PROXY", socksUrl}, {"no_proxy", ""}, {"NO_PROXY", ""}});
        QString name = "a.txt";
        ASSERT_TRUE(FtpGetFile(ftp.url("a.txt"), folder, kNameKeep, name));
        EXPECT_TRUE(socks.sessions().empty());
    }
    // Dropped between blocks so that the second download opens new connections that can meet the
    // proxy.
    FreeFtpClients();
    {
        EnvGuard env({{"no_proxy", "*"}, {"NO_PROXY", "*"}});
        useSocks(socks);
        QString name = "b.txt";
        ASSERT_TRUE(FtpGetFile(ftp.url("a.txt"), folder, kNameKeep, name));
        EXPECT_FALSE(socks.connects().empty());
    }
}

}  // namespace
