/*
 * Table-driven checks of two link-completion routines that rewrite text in place against a page
 * URL and report whether they changed anything: AbsolutizeLinkList works on a line-separated list
 * of links, and AbsolutizeHtmlLinks works on chosen attribute values inside HTML. In every false
 * case shown, the text comes back unchanged.
 */
#include "net/links.h"

#include "text/codec.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {
// Builds QStrings from UTF-8 literals so that the non-ASCII cases compare as QString.
QString W(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TEST(LinkCompletion, AbsolutizeLinkList) {
    struct Case { std::string page, list, out; bool ok; };
    const Case cases[] = {
        {"http://h/x/y.htm", "/a/1.htm\r\nb/2.htm", "http://h/a/1.htm#-0-#http://h/x/b/2.htm", true},
        {"http://h/x/y.htm", "  http://o/z  \nC:\\f.txt\n", "http://o/z#-0-#C:\\f.txt", true},
        {"https://h/x/", "//cdn/a.js\r\n\r\n../c", "https://cdn/a.js#-0-##-0-#https://h/c", true},
        {"", "a", "a", false},
        {"http://h/", "  \r\n ", "  \r\n ", false},
        {"http:///", "a", "a", false},
    };
    for (const auto& c : cases) {
        std::string list = c.list;
        EXPECT_EQ(AbsolutizeLinkList(c.page, list), c.ok) << c.list;
        EXPECT_EQ(list, c.out) << c.list;
    }
    QString wide = W("中.htm");
    EXPECT_TRUE(AbsolutizeLinkList("http://h/d/", wide));
    EXPECT_EQ(wide, W("http://h/d/中.htm"));
}

TEST(LinkCompletion, AbsolutizeHtmlLinks) {
    struct Case { std::string page; const char* attrs; const char* keep; const char* in; const char* out; bool ok; };
    // Attribute names are '|'-separated. With keep set to "javascript", the javascript: value is
    // left alone. The quoting style and any spaces around '=' are kept, both occurrences are
    // rewritten, and "../img" from /x/y/ lands in /x/img.
    const Case cases[] = {
        {"http://h/x/y/z.htm", "src|href", "", R"(<a href="../img/a.gif">x</a>)",
         R"(<a href="http://h/x/img/a.gif">x</a>)", true},
        {"http://h/x/y.htm", "src|href", "javascript", R"(<a href=javascript:void(0)>j</a><img src=b.png>)",
         R"(<a href=javascript:void(0)>j</a><img src=http://h/x/b.png>)", true},
        {"http://h/x/y.htm", "src|href", "", R"(<a href='http://o/z'>)", R"(<a href='http://o/z'>)", true},
        {"https://h/x/y.htm", "src", "", R"(<script src="//cdn/x.js"></script>)",
         R"(<script src="https://cdn/x.js"></script>)", true},
        {"http://h/x/y.htm", "href", "", R"(<a href = "/a.htm">1</a><a href = "/a.htm">2</a>)",
         R"(<a href = "http://h/a.htm">1</a><a href = "http://h/a.htm">2</a>)", true},
        {"http://h/x/y.htm", "href", "", "<p>no links</p>", "<p>no links</p>", false},
        {"http://h/x/y.htm", "", "", R"(<a href="a.htm">)", R"(<a href="a.htm">)", false},
        {"", "href", "", R"(<a href="a.htm">)", R"(<a href="a.htm">)", false},
    };
    for (const auto& c : cases) {
        QString text = W(c.in);
        EXPECT_EQ(AbsolutizeHtmlLinks(c.page, text, W(c.attrs), W(c.keep)), c.ok) << c.in;
        EXPECT_EQ(text, W(c.out)) << c.in;
    }
}
