// The fixture target site itself: the duplicate check answers by title from the form or
// from the query, and the post and reply endpoints keep what they received.
#include "common/settings.h"
#include "fixtures/request_state.h"
#include "fixtures/target_site.h"
#include "net/http.h"
#include "text/codec.h"

#include <gtest/gtest.h>

using namespace mk;
using mktest::TargetSite;

TEST(TargetSite, DuplicateCheckAnswersPerTitle) {
    // Clears the state shared by the request fixtures before a new site is built.
    mktest::ResetRequestState();
    TargetSite site;
    const std::string known = WideToGbk(u"你好");
    site.SetCheckAnswer(known, "[yes]");
    site.SetCheckAnswer("other", "1");
    struct Case {
        std::string url;
        std::string form;
        std::string answer;
    };
    // The title is found in the form body, in the query with "&amp;" between fields, or after
    // another query field. An unmatched title gets "0" until a default is set.
    const Case cases[] = {
        {site.CheckUrl(), "title=%c4%e3%ba%c3&x=1", "[yes]"},
        {site.CheckUrl() + "?title=%c4%e3%ba%c3&amp;x=1", "", "[yes]"},
        {site.CheckUrl() + "?x=1&title=other", "", "1"},
        {site.CheckUrl(), "title=new+title", "0"},
    };
    for (const Case& c : cases) {
        std::string page;
        // The true argument sends the request direct, past any proxy settings.
        PostPage(QString::fromStdString(c.url), QString(), QString(), c.form, page, false, true, false, false, 0);
        EXPECT_EQ(page, c.answer) << c.url << " " << c.form;
    }
    site.SetDefaultCheckAnswer("[no]");
    std::string page;
    PostPage(QString::fromStdString(site.CheckUrl()), QString(), QString(), "title=x", page, false, true, false, false, 0);
    EXPECT_EQ(page, "[no]");
    // Every post is recorded, including the one made after the default changed.
    EXPECT_EQ(site.Checks().size(), 5u);
}

TEST(TargetSite, PostAndReplyEndpointsKeepTheBytes) {
    mktest::ResetRequestState();
    TargetSite site;
    site.SetPostAnswer("[reply]tid=1[/reply]");
    // Answers are used in order, and the last one repeats once the list runs out.
    site.SetReplyAnswers({"no", "[ok]"});
    std::string page;
    PostPage(QString::fromStdString(site.PostUrl()), QString(), QString(), "a=%d6%d0\r\nb=2", page, false, true, false,
             false, 0);
    EXPECT_EQ(page, "[reply]tid=1[/reply]");
    std::vector<std::string> answers;
    for (int i = 0; i < 3; ++i) {
        PostPage(QString::fromStdString(site.ReplyUrl()), QString(), QString(), "r=" + std::to_string(i), page, false,
                 true, false, false, 0);
        answers.push_back(page);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"no", "[ok]", "[ok]"}));
    ASSERT_EQ(site.Posts().size(), 1u);
    // The CRLF between fields arrives as '&', and the percent escapes are kept as sent until
    // FormField decodes them.
    EXPECT_EQ(site.Posts()[0].body, "a=%d6%d0&b=2");
    EXPECT_EQ(TargetSite::FormField(site.Posts()[0].body, "a"), WideToGbk(u"中"));
    EXPECT_EQ(site.Replies().size(), 3u);
}
