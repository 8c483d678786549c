#include "platform/cookie_jar.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace mk;

namespace {

constexpr int64_t kNow = 1'700'000'000;

QNetworkCookie Make(const char* name, const char* value, const char* domain, const char* path) {
    QNetworkCookie c(name, value);
    c.setDomain(QString::fromLatin1(domain));
    c.setPath(QString::fromLatin1(path));
    return c;
}

class CookieJarTest : public ::testing::Test {
protected:
    void SetUp() override {
        jar.SetClock([this] { return now; });
        jar.Insert(Make("a", "1", ".example.com", "/"));
        jar.Insert(QNetworkCookie("b", "2"), QUrl("http://www.example.com/index.htm"));  // host-only
        jar.Insert(Make("c", "3", ".example.com", "/docs"));
        QNetworkCookie secure = Make("s", "4", ".example.com", "/");
        secure.setSecure(true);
        jar.Insert(secure);
        QNetworkCookie httpOnly = Make("h", "5", ".example.com", "/");
        httpOnly.setHttpOnly(true);
        jar.Insert(httpOnly);
        QNetworkCookie shortLived = Make("t", "6", "www.example.com", "/");  // bare domain: host-only
        shortLived.setExpirationDate(QDateTime::fromSecsSinceEpoch(kNow + 10));
        jar.Insert(shortLived);
    }
    int64_t now = kNow;
    CookieJar jar;
};

}  // namespace

TEST_F(CookieJarTest, MatchesByHostPathSecureFlagAndExpiry) {
    struct Case { const char* url; bool httpOnly; const char* header; };
    const Case cases[] = {
        {"http://www.example.com/", false, "a=1; b=2; t=6"},
        {"http://www.example.com/", true, "a=1; b=2; h=5; t=6"},
        {"https://www.example.com/", false, "a=1; b=2; s=4; t=6"},
        {"http://WWW.Example.COM/", false, "a=1; b=2; t=6"},
        {"http://example.com/", false, "a=1"},
        {"http://sub.www.example.com/", false, "a=1"},
        {"http://notexample.com/", false, ""},
        {"http://example.com.evil.test/", false, ""},
        {"http://www.example.com/docs/x.htm", false, "c=3; a=1; b=2; t=6"},
        {"http://www.example.com/docs", false, "c=3; a=1; b=2; t=6"},
        {"http://www.example.com/docsx", false, "a=1; b=2; t=6"},
        {"ftp://www.example.com/", true, ""},
        {"not a url", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jar.CookieHeaderFor(QUrl(c.url), c.httpOnly), QByteArray(c.header)) << c.url;

    now = kNow + 10;  // "t" has run out
    EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://www.example.com/"), false), QByteArray("a=1; b=2"));
}

TEST_F(CookieJarTest, DefaultPathComesFromTheOrigin) {
    jar.Insert(QNetworkCookie("p", "7"), QUrl("http://www.example.com/shop/cart/view.htm"));
    EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://www.example.com/shop/cart/x"), false),
              QByteArray("p=7; a=1; b=2; t=6"));
    EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://www.example.com/shop/"), false), QByteArray("a=1; b=2; t=6"));
}

TEST_F(CookieJarTest, ReplaceRemoveAndExpiredInsert) {
    const int before = jar.Count();
    jar.Insert(Make("a", "9", ".example.com", "/"));
    EXPECT_EQ(jar.Count(), before);
    EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://example.com/"), false), QByteArray("a=9"));

    QNetworkCookie gone = Make("a", "x", ".example.com", "/");
    gone.setExpirationDate(QDateTime::fromSecsSinceEpoch(kNow - 1));
    jar.Insert(gone);  // an expiry in the past deletes the cookie
    EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://example.com/"), false), QByteArray(""));
    EXPECT_EQ(jar.Count(), before - 1);

    jar.Remove(Make("c", "", ".example.com", "/docs"));
    EXPECT_EQ(jar.CookieHeaderFor(QUrl("http://www.example.com/docs/"), false), QByteArray("b=2; t=6"));

    jar.Insert(QNetworkCookie("nohost", "1"));  // no domain and no origin: nowhere to send it
    EXPECT_EQ(jar.Count(), before - 2);
    jar.Clear();
    EXPECT_EQ(jar.Count(), 0);
}

TEST(CookieMatching, DomainAndPathRules) {
    EXPECT_TRUE(CookieDomainMatches("a.b.com", "b.com", false));
    EXPECT_FALSE(CookieDomainMatches("a.b.com", "b.com", true));
    EXPECT_FALSE(CookieDomainMatches("ab.com", "b.com", false));
    EXPECT_TRUE(CookieDomainMatches("b.com", "b.com", true));
    EXPECT_FALSE(CookieDomainMatches("", "b.com", false));
    EXPECT_TRUE(CookiePathMatches("/a/b", "/a"));
    EXPECT_TRUE(CookiePathMatches("/a/b", "/a/"));
    EXPECT_FALSE(CookiePathMatches("/ab", "/a"));
    EXPECT_TRUE(CookiePathMatches("", "/"));
    EXPECT_FALSE(CookiePathMatches("/", "/a"));
}
