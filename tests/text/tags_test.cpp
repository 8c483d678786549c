/*
 * Checks the tag conversions in text/tags.h. CutPatternToRegex turns a page-cut pattern into a
 * regex with named lazy groups. ContentPatternToRegex does the same for a content pattern, with
 * one unnamed group. BlockName, BlockContent and SplitBlocks read <@name@>…<@/name@> sections.
 * ReplaceDataTags fills <[name]> tags from an ArticleView, and RestoreLineMarks turns line marks
 * back into line breaks. The cut tests run the converted regex through RegexMatchAll, so they
 * check both the produced text and how it matches real pages.
 */
#include "text/tags.h"

#include "text/codec.h"
#include "text/regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace mk;

namespace {

// Groups 1.. of the first match of a converted cut pattern, or nothing when it does not
// match. The field groups are numbered in the order they stand in the pattern.
std::optional<std::vector<QString>> CutGroups(const QString& cutPattern, const QString& subject) {
    // CutPatternToRegex returns an empty string when it rejects a pattern, for example an empty
    // pattern or one with a repeated field. An empty string here means no match.
    const QString regex = CutPatternToRegex(cutPattern);
    if (regex.isEmpty()) return std::nullopt;
    const Tregarray rows = RegexMatchAll(regex, subject, false);
    if (rows.empty()) return std::nullopt;
    // Element 0 of each row is the whole match, so only the capture groups are returned.
    return std::vector<QString>(rows[0].begin() + 1, rows[0].end());
}

using Groups = std::optional<std::vector<QString>>;

}  // namespace

// The rows show these rules. A field tag at the start anchors to the page start, and one at the
// end anchors to the page end. Inner groups stay lazy. A CRLF run in the pattern needs at least
// one white-space character, while a plain blank must appear as written. Letters match in either
// case.
TEST(CutPattern, MatchesPages) {
    struct Case {
        const char* name;
        QString pattern;
        QString subject;
        Groups groups;
    };
    const Case cases[] = {
        {"leading field tag takes the page start", "<%title%></h1>", "Hello <b>World</b></h1>rest",
         std::vector<QString>{"Hello <b>World</b>"}},
        {"trailing field tag takes the page end", "<h1><%title%>", "x<h1>Tail\r\ntext",
         std::vector<QString>{"Tail\r\ntext"}},
        {"leading wildcard and trailing field", "<%var%>=<%title%>", "a=b=c", std::vector<QString>{"b=c"}},
        {"inner tags stay lazy", "<a href=\"<%fileid%>\"><%title%></a>",
         "<a href=\"/1.html\">One</a><a href=\"/2.html\">Two</a>", std::vector<QString>{"/1.html", "One"}},
        {"two lines match one blank", "<li>\r\n<a><%title%></a>", "<li> <a>T</a>", std::vector<QString>{"T"}},
        {"two lines match several line breaks", "<li>\r\n<a><%title%></a>", "<li>\n\r\n\t\r\n<a>T</a>",
         std::vector<QString>{"T"}},
        {"two lines need some white space", "<li>\r\n<a><%title%></a>", "<li><a>T</a>", std::nullopt},
        {"blanks stay literal", "<li> <a><%title%></a>", "<li>\n<a>T</a>", std::nullopt},
        {"tag letter case does not matter", "<b><%TiTle%></b>", "<b>x</b>", std::vector<QString>{"x"}},
        {"literal letters ignore case", "<DIV class=\"T\"><%content%></div>", "<div CLASS=\"t\">c</DIV>",
         std::vector<QString>{"c"}},
        {"special characters are literal", "a.b(<%fileid%>)*", "axb(1)*a.b(2)*", std::vector<QString>{"2"}},
        {"unknown tags are literal text", "<%foo%><%fileid%>;", "x<%foo%>7;", std::vector<QString>{"7"}},
        {"itemdata is itemdata1", "[<%itemdata%>|<%itemdata9%>]", "[a|b]", std::vector<QString>{"a", "b"}},
        {"Chinese literal text", "标题：<%title%>。", "页面标题：新闻。其他", std::vector<QString>{"新闻"}},
        {"character outside the code page matches its question mark", "x😀<%title%>!", "x😀abc!",
         std::vector<QString>{"abc"}},
        {"field tag twice matches nothing", "<b><%title%></b><i><%TITLE%></i>", "<b>a</b><i>b</i>", std::nullopt},
        {"itemdata and itemdata1 are one field", "<b><%itemdata%></b><i><%itemdata1%></i>", "<b>a</b><i>b</i>",
         std::nullopt},
        {"empty pattern matches nothing", "", "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutGroups(c.pattern, c.subject), c.groups);
    }
}

// These rows show the exact regex text. A leading field gets "^" and a trailing wildcard gets "$".
// <%var%> makes no group. Several CRLF pairs collapse into one \s+. A tab stays literal and "$" is
// escaped. A field used twice gives "".
TEST(CutPattern, ConvertedForm) {
    struct Case {
        QString pattern;
        QString regex;
    };
    const Case cases[] = {
        {"<%title%>x", "^(?<title>[\\s\\S]*?)x"},
        {"x<%VAR%>", "x[\\s\\S]*?$"},
        {"<%var%>", "^[\\s\\S]*?$"},
        {"a\r\n\r\n<%fileid%>b", "a\\s+(?<fileid>[\\s\\S]*?)b"},
        {"\r\n<%fileid%>\r\n", "\\s+(?<fileid>[\\s\\S]*?)\\s+"},
        {"a\t<%litpic%>$", "a\t(?<litpic>[\\s\\S]*?)\\$"},
        {"<%title%><%title%>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        EXPECT_EQ(CutPatternToRegex(c.pattern), c.regex);
    }
}

// ContentPatternToRegex rewrites its argument in place and never adds anchors. Only <%content%>
// becomes a group; other field tags are escaped as plain text, and an emoji ends up as an escaped
// "?".
TEST(ResultPattern, Conversion) {
    struct Case {
        QString pattern;
        QString regex;
    };
    const Case cases[] = {
        {"<div><%content%></div>", "<div>([\\s\\S]*?)</div>"},
        {"<%VAR%>a.b<%Content%>", "[\\s\\S]*?a\\.b([\\s\\S]*?)"},  // never anchored here
        {"a\r\nb<%content%>", "a\\s+b([\\s\\S]*?)"},
        {"(<%title%>)", "\\(<%title%>\\)"},  // field tags other than content stay text
        {"😀<%content%>", "\\?([\\s\\S]*?)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        QString p = c.pattern;
        ContentPatternToRegex(p);
        EXPECT_EQ(p, c.regex);
    }

    QString p = "<B><%content%></b>";
    ContentPatternToRegex(p);
    // The pattern mixes <B> and </b> but still matches "<b>one</B>", so the match ignores letter
    // case. RegexFirstGroup takes the group of the first match only.
    EXPECT_EQ(RegexFirstGroup(p, u"<b>one</B><b>two</b>", false), "one");
    // RegexJoinGroup joins the group of every match with the given separator.
    EXPECT_EQ(RegexJoinGroup(p, u"<b>one</B><b>two</b>", u",", false), "one,two");
    // Every var tag becomes the lazy wildcard, whatever its letter case.
    EXPECT_EQ(VarTagToWildcard(u"a<%Var%>b<%var%>"), "a[\\s\\S]*?b[\\s\\S]*?");
}

// The name runs from the first "<@" to the next "@>" that starts after it. In "<@>x@>", the search
// for "@>" begins past "<@", so the name is ">x". A closing marker also counts, which gives
// "/abc", and text without "@>" gives "".
TEST(NamedBlocks, BlockName) {
    struct Case {
        QString text;
        QString name;
    };
    const Case cases[] = {
        {"<@abc@>x<@/abc@>", "abc"},
        {"text <@中文 名@>x", "中文 名"},
        {"<@/abc@>", "/abc"},
        {"<@@>x<@/@>", ""},
        {"<@>x@>", ">x"},
        {"<@abc", ""},
        {"no block", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(BlockName(c.text), c.name);
    }
}

// The name is matched literally and without regard to letter case, and a CRLF in the name matches
// any white space. The result is the content of the first block with that name, up to its own
// closing marker, even when other markers lie inside. A missing block, an unclosed block or a name
// that only matches as a prefix gives "".
TEST(NamedBlocks, BlockContent) {
    struct Case {
        const char* what;
        QString name;
        QString text;
        QString content;
    };
    const Case cases[] = {
        {"plain", "a", "<@a@>1<@/a@>", "1"},
        {"dot is not a wildcard", "a.b", "<@axb@>wrong<@/axb@>\r\n<@a.b@>right<@/a.b@>", "right"},
        {"parenthesis", "f(x", "<@f(x@>v<@/f(x@>", "v"},
        {"other special characters", "$1*[^]\\", "<@$1*[^]\\@>v<@/$1*[^]\\@>", "v"},
        {"other letter case", "Title", "<@TITLE@>v<@/title@>", "v"},
        {"line breaks in the name match white space", "a\r\nb", "<@a b@>v<@/a\t\nb@>", "v"},
        {"blanks in the name are literal", "a b", "<@a\r\nb@>v<@/a\r\nb@>", ""},
        {"first block of the name", "x", "<@x@>1<@/x@><@x@>2<@/x@>", "1"},
        {"other blocks are plain content", "o", "<@o@><@i@>i<@/i@>\r\n<@/o@>", "<@i@>i<@/i@>\r\n"},
        {"content runs to its own closing marker", "x", "<@x@>a<@/y@>b<@/x@>", "a<@/y@>b"},
        {"found anywhere in the text", "c", "junk<@a@>1<@/a@>junk<@c@>3<@/c@>", "3"},
        {"Chinese name and content", "附加信息1", "<@附加信息1@>值<@/附加信息1@>", "值"},
        {"characters outside the code page survive", "n", "<@n@>😀<@/n@>", "😀"},
        {"empty block", "e", "<@e@><@/e@>", ""},
        {"missing block", "m", "<@a@>1<@/a@>", ""},
        {"unclosed block", "u", "<@u@>1<@/a@>", ""},
        {"name only as a prefix", "ab", "<@abc@>1<@/abc@>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BlockContent(c.name, c.text), c.content);
    }
}

// The walk follows blocks that are separated only by runs of CR and LF. Any other text ends it, so
// the later blocks are lost. A block whose name is blank is skipped. An unclosed last block keeps
// its name with empty content.
TEST(NamedBlocks, SplitBlocks) {
    struct Case {
        const char* what;
        QString text;
        QStringList names;
        QStringList contents;
    };
    const Case cases[] = {
        {"blocks with any run of line breaks between them",
         "<@A@>a<@/A@>\r\n<@B@>b<@/B@>\r\n\r\n<@C@>c\r\nc<@/C@>", {"A", "B", "C"}, {"a", "b", "c\r\nc"}},
        {"other text between two blocks loses the second", "<@A@>a<@/A@>\r\n<@B@>b<@/B@>\r\nnote\r\n<@C@>c<@/C@>",
         {"A", "B"}, {"a", "b"}},
        {"no line break, or bare LF and CR", "<@A@>a<@/A@><@B@>b<@/B@>\n<@C@>c<@/C@>\r<@D@><@/D@>",
         {"A", "B", "C", "D"}, {"a", "b", "c", ""}},
        {"empty name is left out", "<@ @>x<@/ @>\r\n<@B@>b<@/B@>", {"B"}, {"b"}},
        {"Chinese names", "<@附加信息1@>一<@/附加信息1@>\r\n<@附加信息2@>二<@/附加信息2@>", {"附加信息1", "附加信息2"},
         {"一", "二"}},
        {"unclosed last block keeps its name", "<@A@>a<@/A@>\r\n<@B@>b", {"A", "B"}, {"a", ""}},
        {"no block at all", "plain text\r\nonly", {}, {}},
        {"empty text", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lists start out holding stale entries, which shows that SplitBlocks replaces their
        // contents rather than appending to them.
        QStringList names{"stale"}, contents{"stale", "stale"};
        SplitBlocks(c.text, names, contents);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(contents, c.contents);
    }
}

namespace {

// Builds a sample ArticleView whose item names and values are encoded byte strings made through
// WideToGbk. It includes one unused item and one value holding "$1", "\0" and a data tag, to prove
// that values are inserted literally.
ArticleView SampleArticle() {
    ArticleView a;
    a.listlink = "http://site/list_1.html";
    a.link = "http://site/a/1.html";
    a.WorkTitle = "Working title";
    a.litpic = "http://site/p.jpg";
    // Only blocks 1 and 3 exist, so the tag for extra information 2 becomes "".
    a.paras = "<@附加信息1@>e1<@/附加信息1@>\r\n<@附加信息3@>e3<@/附加信息3@>";
    const struct {
        std::string name, value;
        bool used;
    } items[] = {
        {WideToGbk(u"标题"), "Stored title", true},
        {"price", "9.90", true},
        {"hidden", "secret", false},
        {WideToGbk(u"作者"), WideToGbk(u"张三"), true},
        {"tricky", "$1 \\0 <[price]>", true},
    };
    for (const auto& i : items) {
        ArticleItemView item;
        item.name = i.name;
        item.value = i.value;
        item.Used = i.used;
        a.Items.push_back(item);
    }
    return a;
}

}  // namespace

// Kind "zl" fills the four built-in page names (listlink, link, WorkTitle, litpic) and the paras
// blocks. Kind "para" fills the tags of used items, matching their names without regard to letter
// case. Any other kind, including "PARA", changes nothing.
TEST(DataTags, ReplaceDataTags) {
    struct Case {
        const char* what;
        const char* kind;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"built-in names", "zl", "<[列表网址]>|<[文章网址]>|<[标题]>|<[缩略图]>",
         "http://site/list_1.html|http://site/a/1.html|Working title|http://site/p.jpg"},
        {"every occurrence", "zl", "<[标题]>-<[标题]>", "Working title-Working title"},
        {"extra information from the paras blocks", "zl", "[<[附加信息1]>][<[附加信息2]>][<[附加信息3]>]",
         "[e1][][e3]"},
        {"zl leaves item tags alone", "zl", "<[price]><[正文]>", "<[price]><[正文]>"},
        {"used items", "para", "<[标题]> costs <[price]> by <[作者]>", "Stored title costs 9.90 by 张三"},
        {"tag in capitals", "para", "<[PRICE]>/<[Price]>", "9.90/9.90"},
        {"unused item keeps its tag", "para", "<[hidden]>", "<[hidden]>"},
        {"unknown tag stays", "para", "<[nothing]><[", "<[nothing]><["},
        {"values are inserted literally and not expanded again", "para", "<[tricky]>", "$1 \\0 <[price]>"},
        {"unknown kind changes nothing", "PARA", "<[price]>", "<[price]>"},
        {"no tag", "zl", "plain", "plain"},
    };
    const ArticleView article = SampleArticle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text = c.text;
        ReplaceDataTags(article, text, c.kind);
        EXPECT_EQ(text, c.expected);
    }

    // A page value holding a tag is not expanded by a later name.
    ArticleView a = SampleArticle();
    // The inserted list address holds a title tag, and the test checks that this tag is left as it
    // is.
    a.listlink = WideToGbk(u"http://x/?<[标题]>");
    QString text = "<[列表网址]>";
    ReplaceDataTags(a, text, "zl");
    EXPECT_EQ(text, "http://x/?<[标题]>");
}

// "#-0-#" becomes CRLF and "#-^-#" is removed. The byte and wide forms must agree on each row.
// Marks are still found right after two-byte characters and after a lone lead byte.
TEST(LineMarks, RestoreLineMarks) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"a#-0-#b#-0-#", "a\r\nb\r\n"},
        {"a#-^-#b", "ab"},
        {"#-0-##-^-##-0-#", "\r\n\r\n"},
        {"no marks # - 0", "no marks # - 0"},
        {"", ""},
        {"\xD6\xD0#-0-#\xCE\xC4#-^-#", "\xD6\xD0\r\n\xCE\xC4"},
        {"\x81#-0-#", "\x81\r\n"},  // a stray lead byte does not hide the mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RestoreLineMarks(std::string_view(c.text)), c.expected);
        const QString wide = GbkToWide(c.text);
        EXPECT_EQ(RestoreLineMarks(QStringView(wide)), GbkToWide(c.expected));
    }
}
