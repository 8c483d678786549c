// Checks of plans and rules, and the building of an article's data items and form
// fields from loaded rules (no database needed).
#include "text/codec.h"
#include "storage/records.h"
#include "common/settings.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

// Exercises the plan and rule checks and the building of an article's items and post fields, all
// on records filled in memory. Page levels are the trimmed lines of pagesname, and each level's
// settings sit in blocks such as <@name@>...<@/name@> inside pagesitem, pagesrule and pagesurl.
// The checks return a numbered result and leave a message in ErrMsg, and the tables compare both.
// A converts UTF-8 literals with WideToGbk for the std::string fields, and U gives the QString
// ones. GoodCj is the passing base that the collection-rule cases edit, and the item tests set the
// shared Settings.istrimrule back before they end.
std::string A(const char* utf8) { return WideToGbk(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A collection rule that passes every check, with two page levels:
// "列表" links to "内容" which cuts 正文.
TRDataCj GoodCj() {
    // Level 1 has no data items but a next-page pattern with the link tag, and level 2 has items
    // and no pattern. By the PageLevelCheck table these give results 2 and 1, and both pass.
    TRDataCj r;
    r.Loaded = true;
    r.name = A("规则甲");
    r.Urllist = "http://a.example/list.html";
    r.RLlisttitle = "<a href=\"<%fileid%>\">";
    r.pagesname = U("列表\r\n内容");
    r.pagesitem = U("<@列表@><@/列表@>\r\n<@内容@>正文<@/内容@>");
    r.pagesrule = U("<@列表@><a href=\"<%fileid%>\"><@/列表@>");
    r.pagesurl = U("<@列表@>http://a.example/<%fileid%><@/列表@>");
    return r;
}

}  // namespace

TEST(PageLevelCheck, EveryCombination) {
    const QString item = U("正文");
    const QString rule = U("<a href=\"<%FileId%>\">");  // tag in any letter case
    // Results as the table shows them: 0 items and a next pattern, 1 items on the last level, 2
    // only a next pattern below the last level, 3 neither, 4 items without a usable next pattern
    // below the last level, 5 a next pattern but no items on the last level, 6 a level number
    // outside the rule. Only 3 to 6 set ErrMsg.
    struct Case {
        const char* what;
        QString items, rule, url;
        int level;         // checked level of a two-level rule
        int result;
        const char* msg;   // expected ErrMsg when the check fails
    } cases[] = {
        {"items and next", item, rule, "", 1, 0, nullptr},
        {"items and next on the last level", item, rule, "", 2, 0, nullptr},
        {"items, no next, last", item, "", "", 2, 1, nullptr},
        {"items, no next, not last", item, "", "", 1, 4, "第1层采集页无下级页面规则"},
        {"no items, no next, not last", "", "", "", 1, 3, "第1层采集页无下属数据项无下级页面规则"},
        {"no items, no next, last", " \r\n ", "", "", 2, 3, "第2层采集页无下属数据项无下级页面规则"},
        {"no items, next, not last", "", rule, "", 1, 2, nullptr},
        {"no items, next, last", "", rule, "", 2, 5, "第2层采集页无下属数据项"},
        {"next pattern without the link tag", item, "<a href=\"x\">", "", 1, 4, "第1层采集页无下级页面规则"},
        {"address template without the link tag", item, rule, "http://a/x.html", 1, 4,
         "第1层采集页无下级页面规则"},
        {"address template with the link tag", "", rule, "http://a/<%fileid%>", 1, 2, nullptr},
        {"blank address template is ignored", item, rule, " \r\n", 1, 0, nullptr},
        {"level 0", item, rule, "", 0, 6, "检查采集页设置过程出现异常"},
        {"level past the last", item, rule, "", 3, 6, "检查采集页设置过程出现异常"},
    };
    // Each case writes blocks for the checked level only, so the other of the two levels has none.
    // ErrMsg starts as "before" to show that a passing check leaves it untouched.
    for (const Case& c : cases) {
        TRDataCj r;
        r.ErrMsg = "before";
        r.pagesname = U("一级\r\n二级\r\n");  // the final line break adds no level
        // Levels 0 and 3 reuse the first level's name, so their fault comes from the number alone
        // and not from a missing block.
        const QString name = c.level == 2 ? U("二级") : U("一级");
        r.pagesitem = "<@" + name + "@>" + c.items + "<@/" + name + "@>";
        r.pagesrule = "<@" + name + "@>" + c.rule + "<@/" + name + "@>";
        r.pagesurl = "<@" + name + "@>" + c.url + "<@/" + name + "@>";
        EXPECT_EQ(CheckCjPageLevel(r, c.level), c.result) << c.what;
        EXPECT_EQ(r.ErrMsg, c.msg ? A(c.msg) : std::string("before")) << c.what;
    }
}

TEST(PageLevelCheck, BlankLevelNameIsAFault) {
    TRDataCj r;
    r.pagesname = U("一级\r\n  \r\n三级");
    // Level 2 exists by count, but its name trims to empty, which gives the fault result 6 rather
    // than a level without settings.
    EXPECT_EQ(CheckCjPageLevel(r, 2), 6);
    EXPECT_EQ(r.ErrMsg, A("检查采集页设置过程出现异常"));
}

TEST(PageLevelCheck, LevelNamesAreTrimmed) {
    TRDataCj r;
    r.pagesname = U(" 一级 ");
    r.pagesitem = U("<@一级@>正文<@/一级@>");
    // The padded name matches the <@一级@> block once trimmed. With items, no next pattern and a
    // single level, that level is the last, so the result is 1.
    EXPECT_EQ(CheckCjPageLevel(r, 1), 1);
}

TEST(PageLevelCheck, PagesStopAtTheLastFailingLevel) {
    // Levels are tested from the last down; the first failure decides the message.
    TRDataCj r;
    // Level 3 has no block at all, so it fails with result 3, and its message is the one kept.
    r.pagesname = U("一\r\n二\r\n三");
    r.pagesitem = U("<@一@>a<@/一@><@二@>b<@/二@>");
    EXPECT_FALSE(CheckCjPages(r));
    EXPECT_EQ(r.ErrMsg, A("第3层采集页无下属数据项无下级页面规则"));

    // Now level 3 has items and passes as the last level, and level 1 passes on its items and link
    // tag. Level 2 has neither items nor a pattern, so its message is the one left.
    r.pagesitem = U("<@一@>a<@/一@><@三@>b<@/三@>");
    r.pagesrule = U("<@一@><%fileid%><@/一@>");
    EXPECT_FALSE(CheckCjPages(r));
    EXPECT_EQ(r.ErrMsg, A("第2层采集页无下属数据项无下级页面规则"));

    // A rule with no level names has nothing to check and passes.
    TRDataCj none;
    EXPECT_TRUE(CheckCjPages(none));
    TRDataCj good = GoodCj();
    EXPECT_TRUE(CheckCjPages(good));
}

TEST(RuleChecks, CollectionRule) {
    struct Case {
        const char* what;
        void (*edit)(TRDataCj&);
        int result;
        const char* msg;
    } cases[] = {
        {"good", [](TRDataCj&) {}, 0, ""},
        {"not loaded", [](TRDataCj& r) { r.Loaded = false; }, 1, "未找到方案 计划一 所选择的采集规则！"},
        {"no list address", [](TRDataCj& r) { r.Urllist.clear(); }, 2, "采集规则（规则甲）的“列表网址”未填，请修改！"},
        {"no list pattern", [](TRDataCj& r) { r.RLlisttitle.clear(); }, 3,
         "采集规则（规则甲）的“列表分析规则”未填，请修改！"},
        {"no page levels", [](TRDataCj& r) { r.pagesname.clear(); }, 4, "采集规则（规则甲）的采集页面未设置，请修改！"},
        {"broken levels override an earlier fault",
         [](TRDataCj& r) {
             // Clearing the list address alone gives 2. Clearing pagesrule too leaves level 1
             // without items or a pattern, and the page check then replaces both the result (5)
             // and the message, so it runs after the field checks.
             r.Urllist.clear();
             r.pagesrule.clear();
         },
         5, "第1层采集页无下属数据项无下级页面规则"},
        {"broken levels of a good rule", [](TRDataCj& r) { r.pagesitem.clear(); }, 5,
         "第2层采集页无下属数据项无下级页面规则"},
    };
    for (const Case& c : cases) {
        TRDataCj r = GoodCj();
        c.edit(r);
        // The plan name passed here appears only in the not-loaded message; the other messages
        // name the rule.
        EXPECT_EQ(CheckCjRule(r, A("计划一")), c.result) << c.what;
        EXPECT_EQ(r.ErrMsg, A(c.msg)) << c.what;
    }
}

TEST(RuleChecks, PostingRule) {
    struct Case {
        const char* what;
        void (*edit)(TRDataPost&);
        int result;
        const char* msg;
    } cases[] = {
        {"good", [](TRDataPost&) {}, 0, ""},
        {"good with replies", [](TRDataPost& r) { r.isreply = true; r.URLreply = "http://t/r"; }, 0, ""},
        {"not loaded", [](TRDataPost& r) { r.Loaded = false; r.URLpost.clear(); }, 1,
         "未找到方案 计划一 所选择的发布规则！"},
        {"no post address", [](TRDataPost& r) { r.URLpost.clear(); r.ptitle.clear(); }, 2,
         "发布规则（发布乙）的“发布网址”未设置，请修改！"},
        {"no title field", [](TRDataPost& r) { r.ptitle.clear(); }, 3,
         "发布规则（发布乙）的“标题参数名”未设置，请修改！"},
        {"replies without address", [](TRDataPost& r) { r.isreply = true; }, 4,
         "发布规则（发布乙）的“回复网址”未设置，请修改！"},
    };
    // Each case starts from a loaded rule with an address and a title field. The cases that clear
    // two fields show the order of checks: loading before the address, and the address before the
    // title field. A reply address is only required once isreply is set.
    for (const Case& c : cases) {
        TRDataPost r;
        r.Loaded = true;
        r.name = U("发布乙");
        r.URLpost = "http://t/post";
        r.ptitle = "title";
        c.edit(r);
        EXPECT_EQ(CheckPostRule(r, A("计划一")), c.result) << c.what;
        // The posting rule's ErrMsg is a QString, so it is compared with U, unlike the collection
        // rule's.
        EXPECT_EQ(r.ErrMsg, U(c.msg)) << c.what;
    }

    // The processing-rule check looks only at Loaded: a default record fails with 1, and one
    // marked loaded passes.
    TRDataKey key;
    EXPECT_EQ(CheckKeyRule(key, A("计划一")), 1);
    EXPECT_EQ(key.ErrMsg, U("未找到方案 计划一 所选择的中间规则！"));
    key = TRDataKey();
    key.Loaded = true;
    EXPECT_EQ(CheckKeyRule(key, A("计划一")), 0);
}

TEST(RuleChecks, Plan) {
    struct Case {
        const char* what;
        bool loaded;
        int cj, mg, post;
        int result;
        const char* msg;
    } cases[] = {
        {"good", true, 1, 2, 3, 0, ""},
        {"not loaded", false, 1, 2, 3, 1, "未找到选中的方案（计划一）！"},
        {"no collection rule", true, 0, 0, 0, 2, "方案（计划一）的“采集规则”未设置，请修改！"},
        {"no processing rule", true, 1, 0, 0, 3, "方案（计划一）的“中间规则”未设置，请修改！"},
        {"no posting rule", true, 1, 2, 0, 3, "方案（计划一）的“发布规则”未设置，请修改！"},
    };
    // A zero rule id counts as unset. The collection rule is checked first, and a missing
    // processing or posting rule both give 3 and differ only in the message.
    for (const Case& c : cases) {
        TRDataPlan p;
        p.Loaded = c.loaded;
        p.name = A("计划一");
        p.rulecj = c.cj;
        p.rulemg = c.mg;
        p.rulepost = c.post;
        EXPECT_EQ(CheckPlan(p), c.result) << c.what;
        EXPECT_EQ(p.ErrMsg, A(c.msg)) << c.what;
    }
}

TEST(ArticleItems, OptionLists) {
    struct Case {
        const char* what;
        const char* flags;
        bool global, down, isurl, fake, issp, trim, null, decode;
        const char* glz;
        const char* ext;
    } cases[] = {
        {"three pieces set nothing", "-1,-1,-1", false, false, false, false, false, false, false, false, "", ""},
        {"four pieces", "-1,0,-1,组一", true, false, true, false, false, false, false, false, "组一", ""},
        {"five pieces with a blank group", "-1,0,0, ,-1", true, false, false, true, false, false, false, false, " ",
         ""},
        {"six pieces", "0,-1,0, ,0,.jpg", false, true, false, false, false, false, false, false, " ", ".jpg"},
        {"seven pieces", "0,0,0, ,0, ,-1", false, false, false, false, true, false, false, false, " ", " "},
        {"eight pieces leave trim and empty test off", "0,0,0, ,0, ,0,-1", false, false, false, false, false,
         false, false, false, " ", " "},
        {"nine pieces", "0,0,0, ,0, ,0,-1,-1", false, false, false, false, false, true, true, false, " ", " "},
        {"ten pieces", "0,0,0,g,0,e,0,0,-1,-1", false, false, false, false, false, false, true, true, "g", "e"},
        {"other numbers", "1,2,0,g,-5", true, true, false, true, false, false, false, false, "g", ""},
        {"other words are off", "yes,on,x,g", false, false, false, false, false, false, false, false, "g", ""},
        {"True and False as the editor reads them", "True,false,TRUE,g,False", true, false, true, false, false,
         false, false, false, "g", ""},
        {"empty pieces are dropped", "-1,,,0,,0,g,,-1", true, false, false, true, false, false, false, false, "g",
         ""},
        {"no block", nullptr, false, false, false, false, false, false, false, false, "", ""},
    };
    // The flag list is split on commas, with empty pieces dropped, and read by position:
    // itemglobal, itemdown, itemisurl, itemglz, itemfake, itemextname, itemissp, then itemtrim,
    // itemnull and itemdecode. Fewer than four pieces set nothing, and itemtrim and itemnull are
    // read only from nine pieces on. A piece is on when it is a nonzero integer or true in any
    // case, so "-5" is on and "yes" is off. "-1,,,0,,0,g,,-1" reads as "-1,0,0,g,-1".
    for (const Case& c : cases) {
        TRDataFile a;
        // The block of another name, listed first, shows that only the block named like the item
        // is read.
        a.Cj.userparaflag = U("<@别的@>-1,-1,-1,x,-1<@/别的@>\r\n");
        if (c.flags) a.Cj.userparaflag += U("<@作者@>") + U(c.flags) + U("<@/作者@>");
        // Only 作者 is asked for, so exactly one item comes back.
        BuildArticleItems(a, {U("作者")});
        ASSERT_EQ(a.Items.size(), 1u);
        const TRParaItem& i = a.Items[0];
        EXPECT_EQ(i.itemglobal, c.global) << c.what;
        EXPECT_EQ(i.itemdown, c.down) << c.what;
        EXPECT_EQ(i.itemisurl, c.isurl) << c.what;
        EXPECT_EQ(i.itemfake, c.fake) << c.what;
        EXPECT_EQ(i.itemissp, c.issp) << c.what;
        EXPECT_EQ(i.itemtrim, c.trim) << c.what;
        EXPECT_EQ(i.itemnull, c.null) << c.what;
        EXPECT_EQ(i.itemdecode, c.decode) << c.what;
        EXPECT_EQ(i.itemglz, A(c.glz)) << c.what;
        EXPECT_EQ(i.itemextname, A(c.ext)) << c.what;
    }
}

TEST(ArticleItems, RulesLevelsAndUse) {
    Settings.istrimrule = true;
    TRDataFile a;
    // With istrimrule on, a rule block loses its surrounding blanks and line breaks; with it off,
    // as below, the block is kept whole.
    a.Cj.userpararule = U("<@正文@>\r\n <div><%content%></div> \r\n<@/正文@>\r\n<@作者@>by <%title%><@/作者@>");
    a.Cj.pagesname = U("列表\r\n 内容 \r\n分页");
    a.Cj.pagesitem = U("<@列表@>作者x<@/列表@>\r\n<@内容@>正文\r\n作者<@/内容@>\r\n<@分页@>来源<@/分页@>");
    a.Cj.spfrompage = A("内容");
    a.Post.paralistvalue = U("<@body@><[正文]><@/body@>\r\n<@src@>from <[来源]><@/src@>");
    // 正文 and 作者 are lines of the second level, whose name is trimmed from " 内容 ", and 来源 is a line
    // of the third. 正文 and 来源 are marked used by <[name]> tags in the post template, 标题 counts as
    // used without one, and the others are not.
    BuildArticleItems(a, {U("正文"), U("作者"), U("来源"), U("未用"), U("标题")});

    ASSERT_EQ(a.Items.size(), 5u);
    EXPECT_EQ(a.Items[0].rule, "<div><%content%></div>");
    EXPECT_EQ(a.Items[1].rule, "by <%title%>");
    EXPECT_EQ(a.Items[3].rule, "");
    // Lines of a level block must equal the name: "作者x" does not list 作者.
    const int levels[] = {2, 2, 3, 0, 0};
    const bool used[] = {true, false, true, false, true};
    for (size_t i = 0; i < a.Items.size(); ++i) {
        EXPECT_EQ(a.Items[i].PageLevel, levels[i]) << i;
        EXPECT_EQ(a.Items[i].Used, used[i]) << i;
        EXPECT_TRUE(a.Items[i].value.empty());
    }
    // SubPageLevel is the level number of the spfrompage name, and 内容 is the second level.
    EXPECT_EQ(a.SubPageLevel, 2);

    // The flag is restored afterwards because Settings is one global shared by every test in the
    // process.
    Settings.istrimrule = false;
    BuildArticleItems(a, {U("正文")});
    EXPECT_EQ(a.Items[0].rule, A("\r\n <div><%content%></div> \r\n"));
    Settings.istrimrule = true;
}

TEST(ArticleItems, DataTagOfThePostMarksUseIgnoringCase) {
    TRDataFile a;
    a.Post.paralistvalue = U("<@f@>x <[Author]> y<@/f@>");
    // The <[Author]> tag marks the item author as used although the case differs.
    BuildArticleItems(a, {U("author"), U("other")});
    EXPECT_TRUE(a.Items[0].Used);
    EXPECT_FALSE(a.Items[1].Used);
}

TEST(ArticleItems, PostFields) {
    struct Case {
        const char* what;
        const char* paralistvalue;
        const char* ptitle;
        const char* pcontent;
        const char* psurl;
        std::vector<std::pair<const char*, const char*>> fields;
    } cases[] = {
        {"fixed fields appended", "<@extra@>v <[作者]><@/extra@>", "t", "c", "s",
         {{"extra", "v <[作者]>"}, {"t", "<[标题]>"}, {"c", "<[正文]>"}, {"s", "<[文章网址]>"}}},
        {"fixed field already listed keeps its template", "<@c@>[b]<[正文]>[/b]<@/c@>", "t", "c", "",
         {{"c", "[b]<[正文]>[/b]"}, {"t", "<[标题]>"}}},
        {"listed fixed field with an empty template", "<@t@><@/t@>\r\n<@s@><@/s@>\r\n<@k@><@/k@>", "t", "", "s",
         {{"t", "<[标题]>"}, {"s", "<[文章网址]>"}, {"k", ""}}},
        {"no fields at all", "", "", "", "", {}},
    };
    // Fields come from the paralistvalue blocks in order. The fields named by ptitle, pcontent and
    // psurl are then appended with <[标题]>, <[正文]> and <[文章网址]>. A fixed field that is already
    // listed keeps its own template unless that template is empty. An empty field name adds
    // nothing, and another listed field may keep an empty template, as k does.
    for (const Case& c : cases) {
        TRDataFile a;
        a.Post.paralistvalue = U(c.paralistvalue);
        a.Post.ptitle = U(c.ptitle);
        a.Post.pcontent = U(c.pcontent);
        a.Post.psurl = U(c.psurl);
        BuildArticleItems(a, {});
        ASSERT_EQ(a.PostParas.size(), c.fields.size()) << c.what;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(a.PostParas[i].name, A(c.fields[i].first)) << c.what << " " << i;
            EXPECT_EQ(a.PostParas[i].value, A(c.fields[i].second)) << c.what << " " << i;
            EXPECT_TRUE(a.PostParas[i].PostValue.empty());
        }
    }
}

TEST(MemoText, Lines) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"\r\n", {""}},
    };
    // Lines break at CR LF, LF or CR, and one final break adds no line. So a lone CR LF gives a
    // single empty line, empty text gives none, and inner empty lines stay.
    for (const Case& c : cases) EXPECT_EQ(MemoLines(U(c.text)), c.lines) << c.text;
}
