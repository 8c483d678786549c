// Posting and replies against the fixture target site: the exact form bytes for each
// code-page mode, accounts and their masking, length ranges, translation and BBCode on
// the way, the judgement of the site's reply, and the reply posts.
#include "common/settings.h"
#include "fixtures/log_recorder.h"
#include "fixtures/request_state.h"
#include "fixtures/scripted.h"
#include "fixtures/target_site.h"
#include "runner/post_form.h"
#include "runner/posting.h"
#include "text/codec.h"

#include "net/http.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace mk;
using mktest::TargetSite;

namespace {

// Turns a UTF-16 literal into the byte string WideToGbk gives. The post parameters and many
// expected bodies hold bytes in that form, not QStrings.
std::string gbk(const char16_t* s) { return WideToGbk(QString::fromUtf16(s)); }
// Wraps a UTF-16 literal as a QString so it can be compared with decoded replies and log lines.
QString w(const char16_t* s) { return QString::fromUtf16(s); }

// Each test gets a fresh fixture site, log recorder, run context and article. The site's captured
// posts and replies therefore start empty, and tests that loop call clearRequests between cases.
class PostingTest : public ::testing::Test {
protected:
    // Resets the shared request state and begins a run before anything is posted. The translation
    // URLs point at the fixture site's services, so translation requests also land on the fixture.
    void SetUp() override {
        mktest::ResetRequestState();
        TryCount = 1;
        BeginRun();
        Settings.proxyget = false;
        Settings.TransQueryUrl = QString::fromStdString(site.QueryServiceUrl());
        Settings.TransFormUrl = QString::fromStdString(site.FormServiceUrl());
        Settings.transruleyd = DefaultTransRuleYd;

        // The baseline post rule: form fields named title and content, and replies built from the
        // content field and numbered in a replyno field. The title may run 0 to 100 and the
        // content 0 to 10000, and iscrlf is on. Tests change single fields from here.
        article.Post.URLpost = QString::fromStdString(site.PostUrl());
        article.Post.URLreply = QString::fromStdString(site.ReplyUrl());
        article.Post.ptitle = QStringLiteral("title");
        article.Post.pcontent = QStringLiteral("content");
        article.Post.replyfield = QStringLiteral("content");
        article.Post.replyno = QStringLiteral("replyno");
        article.Post.Len_t_s = 0;
        article.Post.Len_t_l = 100;
        article.Post.Len_c_s = 0;
        article.Post.len_c_l = 10000;
        article.Post.iscrlf = true;
        // Each parameter's third element is the value sent; the tests leave the second one empty.
        // The two defaults hold system code-page bytes, so tests that keep them expect the %xx
        // form of those bytes.
        article.PostParas = {{"title", "", gbk(u"标题")}, {"content", "", gbk(u"正文")}};
    }
    // Running and StopRequest are shared flags. NetworkFailure clears Running and the stop tests
    // set StopRequest, so both are reset here for the next test.
    void TearDown() override {
        Running = false;
        StopRequest = false;
    }

    // Returns the k-th captured post body, or "<no post>" when there are fewer posts. A missing
    // post then fails the comparison with a readable value instead of indexing past the end.
    std::string postBody(size_t k = 0) const {
        const auto posts = site.Posts();
        return k < posts.size() ? posts[k].body : std::string("<no post>");
    }
    // Reply bodies in the order the site received them, so tests can check numbering and field
    // order.
    std::vector<std::string> replyBodies() const {
        std::vector<std::string> out;
        for (const auto& r : site.Replies()) out.push_back(r.body);
        return out;
    }

    TargetSite site;
    mktest::LogRecorder log;
    RunContext ctx;
    TRDataFile article;
};

}  // namespace

// ---- Pure pieces ----------------------------------------------------------------------

TEST(PostForm, SuccessJudgementTable) {
    // Each row gives the site's reply, whether posting is simulated, the success code from the
    // rule, and the expected verdict.
    struct Case {
        const char16_t* reply;
        bool simulated;
        const char16_t* okCode;
        PostVerdict verdict;
    };
    // Rows show that a normal post with no code is accepted on replies such as "1", "100 saved" or
    // one holding [OK] or a [Reply] block, and refused with NoStandardCode on "ok", "" or "0". A
    // code is matched without case ("POSTED" in "Posted fine"). Simulated posting with no code
    // takes only an empty reply, so even "1" gives NotEmpty. With a code it needs the code, so an
    // empty reply gives NoSignature.
    const Case cases[] = {
        {u"1", false, u"", PostVerdict::Accepted},
        {u"100 saved", false, u"", PostVerdict::Accepted},
        {u"article saved [OK] id=5", false, u"", PostVerdict::Accepted},
        {u"[Reply]tid=1[/reply]", false, u"", PostVerdict::Accepted},
        {u"ok", false, u"", PostVerdict::NoStandardCode},
        {u"", false, u"", PostVerdict::NoStandardCode},
        {u"0", false, u"", PostVerdict::NoStandardCode},
        {u"发表成功", false, u"成功", PostVerdict::Accepted},
        {u"Posted fine", false, u"POSTED", PostVerdict::Accepted},
        {u"denied", false, u"posted", PostVerdict::NoSignature},
        {u"", true, u"", PostVerdict::Accepted},
        {u"x", true, u"", PostVerdict::NotEmpty},
        {u"1", true, u"", PostVerdict::NotEmpty},
        {u"[ok]", true, u"", PostVerdict::NotEmpty},
        {u"Welcome back", true, u"welcome", PostVerdict::Accepted},
        {u"1", true, u"welcome", PostVerdict::NoSignature},
        {u"", true, u"welcome", PostVerdict::NoSignature},
    };
    // The message prints the reply and the simulated flag, which is enough to find the failing
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(JudgePostReply(w(c.reply), c.simulated, w(c.okCode)), c.verdict)
            << QString::fromUtf16(c.reply).toStdString() << " simulated " << c.simulated;
}

// Replies are judged like normal posts: a standard code such as "1", [OK] or a reply block, or the
// rule's code matched without case ("DONE" against "done"). "ok" and an empty reply are refused.
TEST(PostForm, ReplyClassificationTable) {
    struct Case {
        const char16_t* reply;
        const char16_t* okCode;
        bool accepted;
    };
    const Case cases[] = {
        {u"1", u"", true},          {u"x [OK]", u"", true},   {u"[reply][/reply]", u"", true},
        {u"ok", u"", false},        {u"", u"", false},        {u"回复成功", u"成功", true},
        {u"failed", u"done", false}, {u"DONE", u"done", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyAccepted(w(c.reply), w(c.okCode)), c.accepted) << QString::fromUtf16(c.reply).toStdString();
}

// Letters, digits and !$'()*-.@_ go out as they are and a space becomes "+". "~", "/", "&", "=",
// "+", "%", CR and LF become lowercase %xx, so "~" becomes "%7e" and CR LF becomes "%0d%0a". An
// empty input gives an empty output.
TEST(PostForm, FormEncodingKeepsOnlyTheSafeBytes) {
    EXPECT_EQ(EncodeFormBytes("aZ09!$'()*-.@_ ~/&=+%\r\n"), "aZ09!$'()*-.@_+%7e%2f%26%3d%2b%25%0d%0a");
    // Each high byte of the code-page text is written as lowercase %xx, while the space becomes
    // "+" and "!" stays as it is.
    EXPECT_EQ(EncodeFormBytes(gbk(u"中文 标题!")), "%d6%d0%ce%c4+%b1%ea%cc%e2!");
    EXPECT_EQ(EncodeFormBytes(""), "");
}

// Lines are split on CRLF or a bare LF, trimmed, and blank ones dropped, so five raw lines give
// three accounts.
TEST(PostForm, AccountLines) {
    EXPECT_EQ(AccountLines(" a=1 \r\n\r\n  \r\nb=2\nc=3"), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    EXPECT_TRUE(AccountLines("").empty());
    // Whole lines only, letters compared without case; other lines stay as they were.
    struct Case {
        const char* list;
        const char* used;
        const char* rest;
    };
    // The used account is removed only where a whole line matches it, letters compared without
    // case. Row two drops both "ann=1" and "ANN=1". Row one keeps "joann=1" and the last row keeps
    // "ann=12", since neither is a whole-line match.
    const Case cases[] = {
        {"ann=1\r\njoann=1\r\nbob=2", "ann=1", "joann=1\r\nbob=2"},
        {"ann=1\r\nANN=1\r\nbob=2", "ann=1", "bob=2"},
        {"bob=2\r\nann=1", "ann=1", "bob=2"},
        {"ann=1", "ann=1", ""},
        {"ann=12\r\nann=1", "ann=1", "ann=12"},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoveAccountLine(c.list, c.used), c.rest) << c.list;

    // Splitting on "=": two pieces give user and password, while "bob=pa=ss" gives three pieces
    // and no password. Empty pieces are skipped, so "=carol==pw" still yields carol and pw.
    const AccountParts two = SplitAccount("alice=secret");
    EXPECT_EQ(two.user, "alice");
    EXPECT_TRUE(two.hasPassword);
    EXPECT_EQ(two.password, "secret");
    const AccountParts three = SplitAccount("bob=pa=ss");
    EXPECT_EQ(three.user, "bob");
    EXPECT_FALSE(three.hasPassword);
    const AccountParts skipped = SplitAccount("=carol==pw");
    EXPECT_EQ(skipped.user, "carol");
    EXPECT_EQ(skipped.password, "pw");
}

// A charset declared in a meta tag, in either form, selects UTF-8, and the whole text is kept with
// the tag. A byte that is not valid UTF-8 becomes U+FFFD. Undeclared bytes that are strict UTF-8
// are read as UTF-8, anything else as the system code page, and both are trimmed. Empty input
// gives a null QString.
TEST(PostForm, ReplyDecoding) {
    struct Case {
        const char* what;
        std::string bytes;
        QString text;
    };
    const Case cases[] = {
        {"declared UTF-8", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" +
                               EncodeCodePage(u"成功", kCpUtf8),
         w(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">成功")},
        {"short meta form", "<meta charset=\"UTF-8\">" + EncodeCodePage(u"成功", kCpUtf8) + "\xff",
         w(u"<meta charset=\"UTF-8\">成功\uFFFD")},
        {"undeclared strict UTF-8", "  " + EncodeCodePage(u"成功", kCpUtf8) + " ", w(u"成功")},
        {"system code page", " " + gbk(u"成功") + "\r\n", w(u"成功")},
        {"empty", "", QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeSiteReply(c.bytes), c.text) << c.what;
}

// ---- PostArticle --------------------------------------------------------------------------

TEST_F(PostingTest, ReplyOfTheSiteDecidesTheResult) {
    // Each row sets simulated posting and the rule's success code, and scripts the site's answer.
    // It then expects the result, plus either exactly one red line with the given error, or no red
    // line and the completion status.
    struct Case {
        bool simulated;
        const char16_t* okCode;
        std::string answer;
        bool posted;
        const char16_t* error;
    };
    // Without a code, a successful-looking reply in Chinese still fails for lack of a standard
    // code. With the code "成功", it is accepted whether the site sent system code-page or UTF-8
    // bytes, so the reply is decoded before it is judged.
    const Case cases[] = {
        {false, u"", "1", true, nullptr},
        {false, u"", "??1??", true, nullptr},
        {false, u"", "saved [ok]", true, nullptr},
        {false, u"", "ok", false, u"错误：未返回标准成功代码，发布失败"},
        {false, u"", gbk(u"发表成功"), false, u"错误：未返回标准成功代码，发布失败"},
        {false, u"成功", gbk(u"发表成功"), true, nullptr},
        {false, u"成功", EncodeCodePage(u"发表成功", kCpUtf8), true, nullptr},
        {false, u"成功", "denied", false, u"错误：返回代码未包含成功特征码，发布失败"},
        {true, u"", "", true, nullptr},
        {true, u"", "1", false, u"错误：返回代码非空值，与成功特征码不符，发布失败"},
        {true, u"welcome", "Welcome, alice", true, nullptr},
        {true, u"welcome", "[ok]", false, u"错误：返回代码未包含成功特征码，发布失败"},
    };
    // The log is cleared for each row, so the red-line count covers that row's post only.
    for (const Case& c : cases) {
        log.entries.clear();
        article.Post.isloginpost = c.simulated;
        article.Post.postokcode = w(c.okCode);
        site.SetPostAnswer(c.answer);
        EXPECT_EQ(PostArticle(ctx, article), c.posted) << c.answer;
        const QStringList red = log.Texts(LogView::Info, LogColour::Red);
        if (c.error) {
            ASSERT_EQ(red.size(), 1) << c.answer;
            EXPECT_EQ(red[0], w(c.error));
        } else {
            EXPECT_TRUE(red.isEmpty()) << c.answer;
            EXPECT_TRUE(log.Texts(LogView::Info).contains(QStringLiteral("状态：文章发布完成")));
        }
    }
}

// With iscrlf, the "#-0-#" mark becomes an extra CR LF ("%0d%0a%0d%0a" before d); without it the
// mark is dropped. The "#-^-#" mark is dropped in both modes. A parameter with an empty name is
// left out of the body.
TEST_F(PostingTest, FormBytesForTheSystemCodePage) {
    struct Case {
        bool iscrlf;
        const char* content;
    };
    const Case cases[] = {{true, "a%26b%3dc%0d%0a%0d%0ad"}, {false, "a%26b%3dc%0d%0ad"}};
    for (const Case& c : cases) {
        site.Server().clearRequests();
        article.Post.iscrlf = c.iscrlf;
        article.PostParas = {{"title", "", gbk(u"中文 标题!")},
                             {"content", "", "a&b=c\r\n#-0-#d"},
                             {"other", "", "x+y#-^-#"},
                             {"", "", "no name"}};
        ASSERT_TRUE(PostArticle(ctx, article));
        EXPECT_EQ(postBody(), std::string("title=%d6%d0%ce%c4+%b1%ea%cc%e2!&content=") + c.content + "&other=x%2by");
    }
    // The request carries the rule's referer; the cookie only for simulated posting.
    article.Post.postreferer = QString::fromStdString(site.Server().url("/form.html"));
    // The site's answer is switched with the mode, because simulated posting accepts only an empty
    // reply while a normal post needs a standard code such as "1".
    article.Post.postcookies = QStringLiteral("sid=1");
    for (bool simulated : {false, true}) {
        site.Server().clearRequests();
        article.Post.isloginpost = simulated;
        site.SetPostAnswer(simulated ? "" : "1");
        ASSERT_TRUE(PostArticle(ctx, article));
        const auto posts = site.Posts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].header("Referer"), site.Server().url("/form.html"));
        EXPECT_EQ(posts[0].header("Cookie"), simulated ? "sid=1" : "");
    }
}

// Each mode reads the stored title in one encoding and sends it in another. Mode 8 turns
// simplified input into traditional characters in UTF-8, mode 9 the reverse from Big5 input, and
// modes 3 and 4 send Big5 text as Big5 or as UTF-8. The padding spaces never reach the body, so
// the value is trimmed before encoding.
TEST_F(PostingTest, FormBytesForOtherCodePages) {
    struct Case {
        int codepage;
        std::string title;
        std::string encodedTitle;
    };
    const Case cases[] = {
        {1, gbk(u"中文"), "%e4%b8%ad%e6%96%87"},
        {2, gbk(u"简体"), "%c2%b2%c5%e9"},
        {8, gbk(u"简体"), EncodeFormBytes(EncodeCodePage(u"簡體", kCpUtf8))},
        {3, EncodeCodePage(u"簡體", kCpBig5), "%bc%f2%cc%e5"},
        {4, EncodeCodePage(u"簡體", kCpBig5), EncodeFormBytes(EncodeCodePage(u"簡體", kCpUtf8))},
        {9, EncodeCodePage(u"簡體", kCpBig5), EncodeFormBytes(EncodeCodePage(u"简体", kCpUtf8))},
        {6, EncodeCodePage(u"日本語", kCpShiftJis), "%e6%97%a5%e6%9c%ac%e8%aa%9e"},
        {7, EncodeCodePage(u"日本語", kCpEucJp), "%e6%97%a5%e6%9c%ac%e8%aa%9e"},
    };
    for (const Case& c : cases) {
        site.Server().clearRequests();
        article.Post.codepage = c.codepage;
        article.PostParas = {{"title", "", " " + c.title + " "}, {"content", "", "x"}};
        ASSERT_TRUE(PostArticle(ctx, article)) << c.codepage;
        EXPECT_EQ(postBody(), "title=" + c.encodedTitle + "&content=x") << "mode " << c.codepage;
    }
}

// The scripted random source answers 1 to the account draw. The recorded draw range of 2 counts
// only the non-blank lines, so index 1 picks bob. The account fields and the file list go before
// the article's parameters, and the comma in the file list is encoded.
TEST_F(PostingTest, AccountAndFilesComeFirstAndThePasswordIsMasked) {
    mktest::ScriptedRandom random({1});
    article.Post.puser = QStringLiteral("user");
    article.Post.ppsw = QStringLiteral("pwd");
    article.Post.pfiles = QStringLiteral("files");
    article.Post.userlist = "alice=s3cret\r\n\r\nbob=hunter2";
    article.SavedFiles = QStringLiteral("a.jpg,b.jpg");
    ASSERT_TRUE(PostArticle(ctx, article));
    EXPECT_EQ(postBody(), "user=bob&pwd=hunter2&files=a.jpg%2cb.jpg&title=%b1%ea%cc%e2&content=%d5%fd%ce%c4");
    EXPECT_EQ(random.draws, std::vector<int>{2});  // blank lines are never drawn
    // The post view of the log shows the password field masked, and the plain password never
    // appears in any log line.
    EXPECT_TRUE(log.Texts(LogView::CodePost).contains(QStringLiteral("pwd=***")));
    EXPECT_FALSE(log.Contains(QStringLiteral("hunter2")));

    // A password holding "=" splits into three pieces: only the user goes out.
    site.Server().clearRequests();
    article.Post.userlist = "carol=pa=ss";
    ASSERT_TRUE(PostArticle(ctx, article));
    EXPECT_EQ(postBody(), "user=carol&files=a.jpg%2cb.jpg&title=%b1%ea%cc%e2&content=%d5%fd%ce%c4");
}

// Ten Chinese characters are 20 code-page bytes. The minimum passes at 15 and fails at 21, so it
// is compared with the byte count; the maximum passes at 10 and fails at 8, so it is compared with
// characters. With iscut the title is cut to 8 characters (16 bytes) before the minimum test,
// which then fails at 21 with its own message. A title of only spaces counts as empty.
TEST_F(PostingTest, LengthRanges) {
    const std::string tenChinese = gbk(u"一二三四五六七八九十");
    struct Case {
        const char* what;
        std::string title;
        int minBytes;
        int maxChars;
        bool cut;
        bool posted;
        std::string sentTitle;
        const char16_t* error;
    };
    const Case cases[] = {
        {"ten characters reach 15 bytes", tenChinese, 15, 10, false, true, EncodeFormBytes(tenChinese), nullptr},
        {"below the minimum", tenChinese, 21, 10, false, false, "", u"状态：title的字数大于或小于发布设置"},
        {"above the maximum", tenChinese, 15, 8, false, false, "", u"状态：title的字数大于或小于发布设置"},
        {"cut to the maximum", tenChinese, 15, 8, true, true, EncodeFormBytes(gbk(u"一二三四五六七八")), nullptr},
        {"cut keeps the minimum test", tenChinese, 21, 8, true, false, "", u"状态：title的字数小于发布设置"},
        {"empty", "  ", 1, 8, false, false, "", u"状态：title无内容"},
    };
    for (const Case& c : cases) {
        site.Server().clearRequests();
        log.entries.clear();
        article.Post.Len_t_s = c.minBytes;
        article.Post.Len_t_l = c.maxChars;
        article.Post.iscut = c.cut;
        article.PostParas = {{"title", "", c.title}, {"content", "", "x"}};
        EXPECT_EQ(PostArticle(ctx, article), c.posted) << c.what;
        // A refused field sends nothing and logs exactly one red line, after at least one green
        // status line.
        if (c.posted) {
            EXPECT_EQ(postBody(), "title=" + c.sentTitle + "&content=x") << c.what;
        } else {
            EXPECT_EQ(site.Posts().size(), 0u) << c.what;
            const QStringList red = log.Texts(LogView::Info, LogColour::Red);
            ASSERT_EQ(red.size(), 1) << c.what;
            EXPECT_EQ(red[0], w(c.error));
            EXPECT_FALSE(log.Texts(LogView::Info, LogColour::Green).isEmpty()) << c.what;
        }
    }
    // The content field has its own range.
    article.Post.Len_t_s = 0;
    article.Post.Len_t_l = 100;
    article.Post.iscut = false;
    article.Post.len_c_l = 3;
    article.PostParas = {{"title", "", "t"}, {"content", "", "abcd"}};
    log.entries.clear();
    EXPECT_FALSE(PostArticle(ctx, article));
    EXPECT_EQ(log.Texts(LogView::Info, LogColour::Red), QStringList{QStringLiteral("状态：content的字数大于或小于发布设置")});
}

// The stub translator puts a Korean character and a space before the text. With the system code
// page that character cannot be kept and comes out as "?", while mode 1 keeps it in UTF-8. The
// "other" field is not in TransParas and is sent untranslated.
TEST_F(PostingTest, TranslatedFieldsStayWideUntilEncoded) {
    site.SetTranslator([](const std::string&, const std::string& text) {
        return "\xed\x95\x9c " + text;  // "한 " + the text
    });
    article.Post.TransLang = 1;
    article.Post.transmod = 0;
    article.Post.TransParas = ",title,content,";
    article.PostParas = {{"title", "", gbk(u"标题")}, {"content", "", gbk(u"正文")}, {"other", "", "o"}};
    struct Case {
        int codepage;
        std::string content;
    };
    const Case cases[] = {
        {0, EncodeFormBytes(gbk(u"? 正文"))},
        {1, EncodeFormBytes(EncodeCodePage(u"한 正文", kCpUtf8))},
    };
    for (const Case& c : cases) {
        site.Server().clearRequests();
        log.entries.clear();
        article.Post.codepage = c.codepage;
        ASSERT_TRUE(PostArticle(ctx, article));
        // The title was translated by the duplicate check already: it goes out as it is.
        const std::string title = c.codepage == 1 ? EncodeFormBytes(EncodeCodePage(u"标题", kCpUtf8)) : EncodeFormBytes(gbk(u"标题"));
        EXPECT_EQ(postBody(), "title=" + title + "&content=" + c.content + "&other=o") << c.codepage;
        // One translation query per post: only the content goes to the service here, not the
        // title.
        EXPECT_EQ(site.QueryTranslations().size(), 1u);
        EXPECT_TRUE(log.Texts(LogView::CodeFx).contains(QStringLiteral(">>正文翻译结果：")));
    }
    // A translation that fails stops the post.
    site.Server().clearRequests();
    log.entries.clear();
    // With the service set to fail, the post stops before any request, and one red line names the
    // field that failed.
    site.SetServiceMode(TargetSite::ServiceMode::Fail);
    EXPECT_FALSE(PostArticle(ctx, article));
    EXPECT_TRUE(site.Posts().empty());
    EXPECT_EQ(log.Texts(LogView::Info, LogColour::Red), QStringList{QStringLiteral("错误：content翻译失败，发布中止")});
}

// BBCode conversion turns <b> into [b], drops <p>, and removes the javascript link while keeping
// its text. With iscrlf off the "#-0-#" mark goes but the CR LF already in the text stays.
TEST_F(PostingTest, BbcodeAndLineMarks) {
    article.Post.isubb = true;
    article.Post.iscrlf = false;
    article.PostParas = {{"title", "", "t"}, {"content", "", "<p>a<b>b</b></p>\r\n#-0-#<a href=\"javascript:x\">c</a>"}};
    ASSERT_TRUE(PostArticle(ctx, article));
    EXPECT_EQ(TargetSite::FormField(postBody(), "content"), "a[b]b[/b]\r\nc");
}

// An unknown path gives no usable reply: one red line and four green status lines, and no stop
// request while the run step is running.
TEST_F(PostingTest, NetworkFailure) {
    article.Post.URLpost = QString::fromStdString(site.Server().url("/missing.php"));
    EXPECT_FALSE(PostArticle(ctx, article));
    EXPECT_EQ(log.Texts(LogView::Info, LogColour::Red),
              QStringList{QStringLiteral("错误：未接收到有效返回信息，请检查网络连接")});
    EXPECT_EQ(log.Texts(LogView::Info, LogColour::Green).size(), 4);
    EXPECT_FALSE(StopRequest);

    // Outside a running step the failure only requests a stop.
    log.entries.clear();
    Running = false;
    EXPECT_FALSE(PostArticle(ctx, article));
    EXPECT_TRUE(log.Texts(LogView::Info, LogColour::Red).isEmpty());
    EXPECT_TRUE(StopRequest);
}

// ---- PostWithReplies ----------------------------------------------------------------------

TEST_F(PostingTest, RepliesArePagesOfTheContent) {
    site.SetPostAnswer("[reply]tid=7;fid=2;[/reply]");
    article.PostParas = {{"title", "", "t"}, {"content", "", "A#-0-#B#-0-#  #-0-#C"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(postBody(), "title=t&content=A");
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&fid=2&replyno=1&content=B",
                                                        "tid=7&fid=2&replyno=2&content=C"}));
    EXPECT_TRUE(log.Texts(LogView::Info).contains(QStringLiteral("状态：文章发布完成")));
}

// When replies come from another field, the post's content is all its pieces joined by CR LF under
// iscrlf, so "text#-0-#x" becomes "text%0d%0ax". The replies field itself is not in the post body.
TEST_F(PostingTest, RepliesFromAnotherField) {
    site.SetPostAnswer("[reply]tid=7[/reply]");
    article.Post.replyfield = QStringLiteral("replies");
    article.Post.iscrlf = true;
    article.PostParas = {{"title", "", "t"},
                         {"content", "", "main\r\ntext#-0-#x"},
                         {"replies", "", "r1\r\nmore#-0-#r2"},
                         {"tag", "", "k"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(postBody(), "title=t&content=main%0d%0atext%0d%0ax&tag=k");
    EXPECT_EQ(replyBodies(),
              (std::vector<std::string>{"tid=7&replyno=1&content=r1%0d%0amore", "tid=7&replyno=2&content=r2"}));
}

// The draws 0, 0, 1 give ann to the post. Her line is then removed from the article's account
// list, so the replies draw from joann and bob. Each reply carries its account after tid and
// replyno and before the content.
TEST_F(PostingTest, RepliesUseTheOtherAccounts) {
    article.Post.puser = QStringLiteral("user");
    article.Post.ppsw = QStringLiteral("pwd");
    article.Post.userlist = "ann=1\r\njoann=9\r\nbob=2";
    site.SetPostAnswer("[reply]tid=7[/reply]");
    article.PostParas = {{"title", "", "t"}, {"content", "", "A#-0-#B#-0-#C"}};
    mktest::ScriptedRandom random({0, 0, 1});
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(postBody(), "user=ann&pwd=1&title=t&content=A");
    // The used line goes as a whole line: "joann=9" stays intact.
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&replyno=1&user=joann&pwd=9&content=B",
                                                        "tid=7&replyno=2&user=bob&pwd=2&content=C"}));
    EXPECT_EQ(article.Post.userlist, "joann=9\r\nbob=2");
    EXPECT_FALSE(log.Contains(QStringLiteral("=9&")) || log.Contains(QStringLiteral("pwd=9")));
    EXPECT_TRUE(log.Texts(LogView::CodePost).contains(QStringLiteral("pwd=***")));

    // Two accounts: the post takes one, every reply the other without a draw.
    site.Server().clearRequests();
    // With two accounts, one draw over 2 gives bob to the post, and every reply then uses the
    // remaining ann.
    article.Post.userlist = "ann=1\r\nbob=2";
    mktest::ScriptedRandom second({1});
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(second.draws, std::vector<int>{2});
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&replyno=1&user=ann&pwd=1&content=B",
                                                        "tid=7&replyno=2&user=ann&pwd=1&content=C"}));

    // accountmod keeps the replies without accounts.
    site.Server().clearRequests();
    article.Post.userlist = "ann=1\r\nbob=2";
    article.Post.accountmod = true;
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&replyno=1&content=B", "tid=7&replyno=2&content=C"}));
}

// The reply answers are scripted as "no" and then "1". TOOLONG exceeds the content maximum of 3
// and is skipped with a green line naming attempt 1, and B's refusal gives a single purple
// warning. C is still sent afterwards.
TEST_F(PostingTest, ReplyLengthAndRefusals) {
    site.SetPostAnswer("[reply]tid=7[/reply]");
    site.SetReplyAnswers({"no", "1"});
    article.Post.len_c_l = 3;
    article.PostParas = {{"title", "", "t"}, {"content", "", "A#-0-#TOOLONG#-0-#B#-0-#C"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    // The long reply is skipped but keeps its number.
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&replyno=2&content=B", "tid=7&replyno=3&content=C"}));
    EXPECT_TRUE(log.Texts(LogView::Info, LogColour::Green).contains(QStringLiteral("状态：第1次回复的正文字数大于或小于发布设置")));
    EXPECT_EQ(log.Texts(LogView::Info, LogColour::Purple), QStringList{QStringLiteral("警告：未返回标准成功代码，回复失败")});

    // With iscut the long reply is cut instead.
    site.Server().clearRequests();
    article.Post.iscut = true;
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&replyno=1&content=TOO", "tid=7&replyno=2&content=B",
                                                        "tid=7&replyno=3&content=C"}));
}

// "[ok]" satisfies a normal post but carries no reply block, so PostWithReplies fails even when
// there is nothing to reply. A block holding only a blank pair keeps the post but sends no
// replies. Each row still makes exactly one post.
TEST_F(PostingTest, ReplyPostOutcomes) {
    struct Case {
        const char* what;
        std::string postAnswer;
        std::string content;
        bool result;
        size_t replies;
        const char16_t* logLine;
    };
    const Case cases[] = {
        {"no reply block fails even without replies", "[ok]", "A", false, 0, u"错误：未返回标准回复代码，不能回复"},
        {"nothing to reply", "[reply]tid=1[/reply]", "A", true, 0, u"状态：本文无回复项"},
        {"blank reply parameters: the post stands", "[reply] ; [/reply]", "A#-0-#B", true, 0,
         u"错误：无回复参数，不能回复"},
    };
    for (const Case& c : cases) {
        site.Server().clearRequests();
        log.entries.clear();
        site.SetPostAnswer(c.postAnswer);
        article.PostParas = {{"title", "", "t"}, {"content", "", c.content}};
        EXPECT_EQ(PostWithReplies(ctx, article), c.result) << c.what;
        EXPECT_EQ(site.Posts().size(), 1u) << c.what;
        EXPECT_EQ(site.Replies().size(), c.replies) << c.what;
        EXPECT_TRUE(log.Texts(LogView::Info).contains(w(c.logLine))) << c.what;
    }
}

// A reply URL that gets no usable answer logs the network error, yet the accepted post keeps the
// result true.
TEST_F(PostingTest, AcceptedPostCountsEvenWhenRepliesFail) {
    site.SetPostAnswer("[reply]tid=7[/reply]");
    article.Post.URLreply = QString::fromStdString(site.Server().url("/gone.php"));
    article.PostParas = {{"title", "", "t"}, {"content", "", "A#-0-#B#-0-#C"}};
    EXPECT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(site.Posts().size(), 1u);
    EXPECT_TRUE(log.Texts(LogView::Info, LogColour::Red).contains(QStringLiteral("错误：未接收到有效返回信息，请检查网络连接")));
    // Only one reply was tried: a reply that cannot be sent ends the replies.
    size_t tried = 0;
    for (const auto& r : site.Server().requests()) tried += r.path() == "/gone.php";
    EXPECT_EQ(tried, 1u);
}

// An empty content value leaves the field out of the post body rather than sending "content=".
TEST_F(PostingTest, EmptyContentLeavesTheFieldOut) {
    site.SetPostAnswer("[reply]tid=7[/reply]");
    article.Post.replyfield = QStringLiteral("replies");
    article.PostParas = {{"title", "", "t"}, {"content", "", ""}, {"replies", "", "B"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(postBody(), "title=t");
    EXPECT_EQ(replyBodies(), std::vector<std::string>{"tid=7&replyno=1&content=B"});
    // Empty pieces are skipped: the first piece that holds text is the content.
    site.Server().clearRequests();
    article.Post.replyfield = QStringLiteral("content");
    article.PostParas = {{"title", "", "t"}, {"content", "", "#-0-#B"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(postBody(), "title=t&content=B");
}

// Each piece is translated on its own: one query for the post content and one per reply, three in
// all. BBCode then converts the HTML, and each reply's brackets are encoded.
TEST_F(PostingTest, RepliesAreTranslatedAndConverted) {
    site.SetPostAnswer("[reply]tid=7[/reply]");
    article.Post.TransLang = 1;
    article.Post.TransParas = ",content,";
    article.Post.isubb = true;
    site.SetTranslator([](const std::string&, const std::string& text) { return "T " + text; });
    article.PostParas = {{"title", "", "t"}, {"content", "", "<b>A</b>#-0-#<i>B</i>#-0-#C"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(TargetSite::FormField(postBody(), "content"), "T [b]A[/b]");
    EXPECT_EQ(replyBodies(), (std::vector<std::string>{"tid=7&replyno=1&content=T+%5bi%5dB%5b%2fi%5d",
                                                        "tid=7&replyno=2&content=T+C"}));
    EXPECT_EQ(site.QueryTranslations().size(), 3u);
    EXPECT_EQ(log.Texts(LogView::CodeFx).count(QStringLiteral(">>正文回复翻译结果：")), 2);

    // A reply that converts to nothing is skipped without a number.
    site.Server().clearRequests();
    // "<br>" converts to nothing, so that piece is skipped and C becomes reply 1.
    article.Post.TransLang = 0;
    article.PostParas = {{"title", "", "t"}, {"content", "", "A#-0-#<br>#-0-#C"}};
    ASSERT_TRUE(PostWithReplies(ctx, article));
    EXPECT_EQ(replyBodies(), std::vector<std::string>{"tid=7&replyno=1&content=C"});
}

// The route answers only after 3 seconds, and the timer sets the stop flag and aborts the clients
// after 50 ms. The timer can fire only while the post's wait processes Qt events. A stopped post
// returns false without a red line.
TEST_F(PostingTest, StopDuringThePost) {
    site.Server().route("/slow.php").body("1").delay(3000);
    article.Post.URLpost = QString::fromStdString(site.Server().url("/slow.php"));
    QTimer::singleShot(50, [] {
        StopRequest = true;
        AbortHttpClients();
    });
    EXPECT_FALSE(PostArticle(ctx, article));
    EXPECT_TRUE(StopRequest);
    EXPECT_TRUE(log.Texts(LogView::Info, LogColour::Red).isEmpty());
}

// The stop arrives while the first reply is still waiting: no further reply is tried, no red line
// is logged, and the result stays true because the post was accepted.
TEST_F(PostingTest, StopDuringRepliesKeepsThePost) {
    site.SetPostAnswer("[reply]tid=7[/reply]");
    site.Server().route("/slow-reply.php").body("1").delay(3000);
    article.Post.URLreply = QString::fromStdString(site.Server().url("/slow-reply.php"));
    article.PostParas = {{"title", "", "t"}, {"content", "", "A#-0-#B#-0-#C"}};
    QTimer::singleShot(100, [] {
        StopRequest = true;
        AbortHttpClients();
    });
    EXPECT_TRUE(PostWithReplies(ctx, article));
    size_t tried = 0;
    for (const auto& r : site.Server().requests()) tried += r.path() == "/slow-reply.php";
    EXPECT_EQ(tried, 1u);
    EXPECT_TRUE(log.Texts(LogView::Info, LogColour::Red).isEmpty());
}
