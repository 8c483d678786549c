// Pattern tester results and the test fetch of the test input window on the fixture
// server: Referer, the 405 fallback of a form post, decoding by code-page setting,
// local addresses only when typed.
#include "common/settings.h"
#include "config/test_windows.h"
#include "fixtures/http_server.h"
#include "fixtures/temp_dir.h"
#include "text/codec.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Every case searches the same two-item source. With global off the search stops after the first
// match. The caseless flag decides whether "<a>two</a>" finds "TWO", and a rule whose case differs
// from the source finds nothing when case counts. Named parts such as <%title%> and <%content%>
// each give one sub-match per match, while <%var%> matches without giving any.
TEST(PatternTester, GlobalCaseAndSubMatches) {
    const QString source = QStringLiteral("<li><a>一</a><p>甲</p></li>\r\n<li><a>TWO</a><p>乙</p></li>");
    struct Case {
        QString rule;
        bool global, caseless;
        QStringList matches;
        int subsPerMatch;
    };
    const Case cases[] = {
        {"<a><%title%></a><p><%content%></p>", true, true,
         {QStringLiteral("<a>一</a><p>甲</p>"), QStringLiteral("<a>TWO</a><p>乙</p>")}, 2},
        {"<a><%title%></a><p><%content%></p>", false, true, {QStringLiteral("<a>一</a><p>甲</p>")}, 2},
        {"<a>two</a>", true, true, {QStringLiteral("<a>TWO</a>")}, 0},
        {"<a>two</a>", true, false, {}, 0},
        {"<A>TWO</A>", true, false, {}, 0},
        {"<a>TWO</a>", true, false, {QStringLiteral("<a>TWO</a>")}, 0},
        {"<a><%var%></a>", true, true, {QStringLiteral("<a>一</a>"), QStringLiteral("<a>TWO</a>")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.toStdString() + (c.caseless ? " caseless" : " case") + (c.global ? " global" : ""));
        PatternTestResult r;
        QString message;
        ASSERT_TRUE(RunPatternTest(c.rule, source, c.global, c.caseless, &r, &message));
        EXPECT_EQ(r.matches, c.matches);
        // There is one sub-match list per match, even when a rule has no named parts and each list
        // is empty.
        ASSERT_EQ(r.subMatches.size(), size_t(c.matches.size()));
        for (const QStringList& s : r.subMatches) EXPECT_EQ(s.size(), c.subsPerMatch);
    }
    PatternTestResult r;
    QString message;
    ASSERT_TRUE(RunPatternTest("<a><%title%></a><p><%content%></p>", source, true, true, &r, &message));
    // Sub-matches keep the rule's order, title then content, so the second match gives "TWO" and
    // then "乙".
    EXPECT_EQ(r.subMatches[1], (QStringList{QStringLiteral("TWO"), QStringLiteral("乙")}));
    // The formatted headers count matches and sub-matches from 1, and a blank line comes before
    // each text.
    const QString subs = FormatSubMatches(r);
    EXPECT_TRUE(subs.contains(QStringLiteral("-----以下是第2项匹配结果的第2项子匹配-----\n\n乙")));
    EXPECT_TRUE(FormatMatches(r).contains(QStringLiteral("-----以下是第1项匹配结果-----")));
}

// A rule or source made only of spaces or line breaks counts as empty, and the call returns false
// with that message.
TEST(PatternTester, EmptyInputsAreRefusedAndALoneWildcardMatchesOnce) {
    PatternTestResult r;
    QString message;
    EXPECT_FALSE(RunPatternTest("  ", "abc", true, true, &r, &message));
    EXPECT_EQ(message, QStringLiteral("源码或规则不能为空"));
    message.clear();
    EXPECT_FALSE(RunPatternTest("a", "\r\n ", true, true, &r, &message));
    EXPECT_EQ(message, QStringLiteral("源码或规则不能为空"));
    // A lone wildcard is anchored at both ends: one match of the whole source, and the
    // global walk ends after it.
    ASSERT_TRUE(RunPatternTest("<%var%>", QStringLiteral("中文ab"), true, true, &r, &message));
    EXPECT_EQ(r.matches, QStringList{QStringLiteral("中文ab")});
}

// memo2 holds the rule and memo3 the source. Test() shows the result panel RSP1 and writes the
// formatted sub-matches into memo4. A second ShowPatternTester call returns the window already
// open.
TEST(PatternTester, WindowShowsResults) {
    TFrm_test* t = ShowPatternTester();
    t->memo2->setPlainText("<b><%title%></b>");
    t->memo3->setPlainText("<b>x</b>\n<b>y</b>");
    t->Test();
    EXPECT_TRUE(t->RSP1->isVisible());
    EXPECT_TRUE(t->memo4->toPlainText().contains(QStringLiteral("-----以下是第2项匹配结果的第1项子匹配-----\n\ny")));
    EXPECT_EQ(ShowPatternTester(), t);
    t->close();
}

// Each test starts with no pending stop request, one try and a read time-out of 10. This keeps one
// test's stop or retry settings from affecting the next.
class TestFetch : public ::testing::Test {
protected:
    void SetUp() override {
        StopRequest = false;
        TryCount = 1;
        ReadTimeout = 10;
    }
    mktest::HttpServer server;
};

// With a list address, the Referer is that address's first line with its page placeholder filled
// in, which gives p3.html here. Once the list is cleared, the Referer is the fetched address
// itself. The fetch leaves the rule's list as it was.
TEST_F(TestFetch, RefererIsTheCurrentListAddressOrTheTypedOne) {
    server.route("/page").body("<html>ok</html>");
    const QString url = QString::fromStdString(server.url("/page"));
    TRDataCj rule;
    rule.Urllist = "http://list.example/p<%s=noloop,3,9,1,3%>.html\r\nhttp://second/";
    QString page;
    ASSERT_TRUE(FetchTestPage(rule, url, true, &page));
    EXPECT_EQ(page, QStringLiteral("<html>ok</html>"));
    rule.Urllist.clear();
    ASSERT_TRUE(FetchTestPage(rule, url, true, &page));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Referer"), "http://list.example/p3.html");
    EXPECT_EQ(reqs[1].header("Referer"), url.toStdString());
    EXPECT_EQ(rule.Urllist, "");
}

// The first line of the list-address field ends at CR or LF, as the list step takes it.
TEST(TestRefererLine, FirstLineEndsAtEitherBreak) {
    // Spaces around the first line are trimmed. A first line that is blank falls back to the typed
    // address.
    struct Case {
        const char* name;
        const char* urllist;
        const char* referer;
    } cases[] = {
        {"CR LF", "http://list.example/a.html\r\nhttp://second/", "http://list.example/a.html"},
        {"lone CR", "http://list.example/a.html\rhttp://second/", "http://list.example/a.html"},
        {"lone LF", " http://list.example/a.html \nhttp://second/", "http://list.example/a.html"},
        {"blank first line", "  \rhttp://second/", "http://typed/"},
    };
    for (const Case& c : cases) {
        TRDataCj rule;
        rule.Urllist = c.urllist;
        EXPECT_EQ(TestReferer(rule, QStringLiteral("http://typed/")), QString::fromLatin1(c.referer)) << c.name;
    }
}

// usegetpost sends the query as a form post. The server refuses POST with 405, so the fetch
// repeats the request as GET. The checks need only the first request to be the POST and the last
// one the GET, which must carry the rule's login cookies.
TEST_F(TestFetch, FormPostFallsBackToGetOn405AndSendsLoginCookies) {
    server.route("POST", "/form").status(405);
    server.route("GET", "/form?a=1").body("via get");
    TRDataCj rule;
    rule.usegetpost = true;
    rule.lgcookies = QStringLiteral("sid=abc");
    QString page;
    ASSERT_TRUE(FetchTestPage(rule, QString::fromStdString(server.url("/form?a=1")), false, &page));
    EXPECT_EQ(page, QStringLiteral("via get"));
    const auto reqs = server.requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs.back().method, "GET");
    EXPECT_EQ(reqs.back().header("Cookie"), "sid=abc");
}

// The window reads a fetched page as the run reads its pages.
TEST(TestFetchDecoding, ByCodePageSetting) {
    // The UTF-8 sample ends in a four-byte character. metaUtf8 ends in the byte 0xFF, which is not
    // valid UTF-8, so a lenient read turns it into U+FFFD.
    const std::string utf8 = "<p>中文 \xF0\x9F\x98\x80</p>";  // the last character is not in GBK
    const std::string gbk = WideToGbk(QStringLiteral("<p>中文</p>"));
    const std::string metaUtf8 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\xE4\xB8\xAD\xFF";
    // "图" in GBK (cd bc) is also a valid UTF-8 sequence: the declaration decides.
    const std::string metaGb2312 =
        WideToGbk(QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><p>图</p>"));
    struct Case {
        const char* name;
        std::string bytes;
        int charset;
        QString expected;
    };
    // A charset setting of 1 reads UTF-8, 2 reads the system code page and 0 picks the encoding
    // automatically. In automatic mode the spaces around the GBK bytes are dropped from the
    // result.
    const Case cases[] = {
        {"utf-8 setting", utf8, 1, QString::fromUtf8(utf8)},
        {"automatic, strict utf-8 keeps what GBK cannot hold", utf8, 0, QString::fromUtf8(utf8)},
        {"automatic, a gb2312 meta reads GBK even when the bytes are valid utf-8", metaGb2312, 0,
         QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><p>图</p>")},
        {"automatic, gbk bytes", "  " + gbk + "  ", 0, QStringLiteral("<p>中文</p>")},
        {"automatic, utf-8 meta decodes leniently", metaUtf8, 0,
         QString::fromUtf8("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">中") + QChar(0xFFFD)},
        {"system code page setting", gbk, 2, QStringLiteral("<p>中文</p>")},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeTestPage(c.bytes, c.charset), c.expected) << c.name;
}

TEST_F(TestFetch, LocalFileOnlyWhenTheAddressWasTyped) {
    mktest::TempDir dir;
    const QString path = dir.file("page.html");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("local page");
    f.close();
    TRDataCj rule;
    QString page;
    EXPECT_FALSE(FetchTestPage(rule, path, false, &page));
    EXPECT_TRUE(page.isEmpty());
    EXPECT_FALSE(FetchTestPage(rule, "file://" + path, false, &page));
    ASSERT_TRUE(FetchTestPage(rule, path, true, &page));
    EXPECT_EQ(page, QStringLiteral("local page"));

    // The window: a pre-filled address is not typed; editing it makes it typed.
    Tfrm_TestIn w;
    w.rule = &rule;
    w.SetUrl(path);
    w.Fetch();
    EXPECT_TRUE(w.Mcontent->toPlainText().isEmpty());
    EXPECT_FALSE(w.AddressTyped());
    w.mlink->setFocus();
    w.mlink->end(false);
    w.mlink->backspace();
    w.mlink->insert(QStringLiteral("l"));
    emit w.mlink->textEdited(w.mlink->text());
    EXPECT_TRUE(w.AddressTyped());
    w.Fetch();
    EXPECT_EQ(w.Mcontent->toPlainText(), QStringLiteral("local page"));
    EXPECT_EQ(rule.testurl, path.toStdString());
}

// An unedited fetched page reaches TestInput with its LF breaks as they came. Closing through
// btn_Indo also sets StopRequest.
TEST_F(TestFetch, FetchedPageKeepsItsLineBreaksUnlessEdited) {
    server.route("/lf").body("a\nb");
    TRDataCj rule;
    Tfrm_TestIn w;
    w.rule = &rule;
    w.SetUrl(QString::fromStdString(server.url("/lf")));
    w.Fetch();
    TestInput.clear();
    w.btn_Indo->click();
    EXPECT_EQ(TestInput, QStringLiteral("a\nb"));
    EXPECT_TRUE(StopRequest);  // closing stops a step test
    StopRequest = false;

    // Once the text is edited, the whole content is handed on with CR LF breaks, including the
    // original "a" and "b" lines.
    Tfrm_TestIn w2;
    w2.rule = &rule;
    w2.SetUrl(QString::fromStdString(server.url("/lf")));
    w2.Fetch();
    w2.Mcontent->appendPlainText("c");
    w2.btn_Indo->click();
    EXPECT_EQ(TestInput, QStringLiteral("a\r\nb\r\nc"));
    StopRequest = false;
}

// Append shows CR LF breaks as plain line breaks. btn_do ends the run and requests a stop. The
// window is deleted later, so processing the deferred deletes is what makes InfoWindow() return
// null.
TEST(InfoWindow, ClosingStopsAStepTest) {
    TFrm_info* w = ShowInfoWindow();
    Running = true;
    StopRequest = false;
    w->Append(QStringLiteral("第一行\r\n第二行"), 0x0000FF);
    EXPECT_TRUE(w->minfo->toPlainText().contains(QStringLiteral("第一行\n第二行")));
    w->btn_do->click();
    EXPECT_FALSE(Running);
    EXPECT_TRUE(StopRequest);
    StopRequest = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(InfoWindow(), nullptr);
}

}  // namespace
