// The example rule of the user's guide in README.md, made as the editors make it (a new
// group and rule, the page level and data items saved by the editors' own routines) and
// run by the run road on the guide's two pages served as they stand: the list gives both
// articles with their completed addresses, and each reaches the target with the title
// and content the guide promises, its picture's address completed through the rule's
// second link attribute. The target's answers the guide names decide whether a post
// counts.
#include "config/cj_items.h"
#include "config/cj_pages.h"
#include "fixtures/http_server.h"
#include "fixtures/target_site.h"
#include "runner/road_fixture.h"
#include "runner/run_steps.h"
#include "runner/step_codes.h"
#include "storage/rule_library.h"

using namespace mk;
using namespace mktest;

namespace {

// The pages and rule texts exactly as README.md shows them.
const char* kListPage =
    "<ul class=\"news\">\n"
    "  <li><a href=\"101.html\">第一篇文章</a></li>\n"
    "  <li><a href=\"102.html\">第二篇文章</a></li>\n"
    "</ul>\n";
const char* kArticlePage =
    "<h1>第一篇文章</h1>\n"
    "<div id=\"content\">文章的正文<img src=\"pic/103.png\"></div>\n";
// 有效网址HTML属性名 as its editor stores two lines.
const char* kUrlAttr = "href\r\nsrc";
const char* kListArea = "<ul class=\"news\"><%content%></ul>";
const char* kListItems = "<li><a href=\"<%fileid%>\"><%title%></a></li>";
const char* kTitleItem = "<h1><%content%></h1>";
const char* kContentItem = "<div id=\"content\"><%content%></div>";

class GuideRule : public RoadTest {
protected:
    // A new rule of the kind in a new group, as the editors' 新建规则 makes it.
    int NewRule(const char* kind) {
        RuleTreeNode group, item;
        QString error;
        EXPECT_TRUE(NewRuleGroup(QLatin1String(kind), &group, &error)) << error.toStdString();
        EXPECT_TRUE(NewRuleItem(QLatin1String(kind), group.data.GroupId, &item, &error)) << error.toStdString();
        return item.data.ItemId.toInt();
    }
    void Update(const QString& table, int id, const QVariantMap& cols) {
        for (auto it = cols.begin(); it != cols.end(); ++it) {
            QSqlQuery q(db_.dm().Conn);
            q.prepare("update " + table + " set " + it.key() + "=:v where id=:id");
            q.bindValue(":v", it.value());
            q.bindValue(":id", id);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    // The guide's site: its list and two articles.
    void ServeGuidePages() {
        site_.route("/news/list_1.html").header("Content-Type", "text/html").body(kListPage);
        site_.route("/news/101.html").header("Content-Type", "text/html").body(kArticlePage);
        site_.route("/news/102.html")
            .header("Content-Type", "text/html")
            .body(QString::fromUtf8(kArticlePage).replace(U("第一篇"), U("第二篇")).toStdString());
    }
    // The guide's rules and a plan taking them; the posting rule's 发布成功特征代码 is okCode.
    int MakeGuidePlan(const QString& okCode = QString()) {
        // 采集配置: the list fields, one page level holding 标题 and 正文, their patterns.
        const int cj = NewRule("cj");
        CjItemColumns items{Scalar(QStringLiteral("select userparaname from rule_c where id=%1").arg(cj)).toString(),
                            QString(), QString()};
        QStringList names = items.userparaname.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const auto& [name, pattern] : {std::pair{"标题", kTitleItem}, std::pair{"正文", kContentItem}}) {
            const CjItemSave saved = SaveItemBlocks(items, names, int(names.indexOf(U(name))), U(name),
                                                    PatternFromMemo(U(pattern)), CjItemOptions{});
            EXPECT_TRUE(saved.saved) << saved.message.toStdString();
        }
        CjPageColumns pages;
        QStringList levels{NextFreeName(U("新页面"), {})};
        const CjBlockSave page =
            SavePageBlocks(pages, levels, 0, levels[0], {U("标题"), U("正文")}, QString(), QString());
        EXPECT_TRUE(page.saved) << page.message.toStdString();
        Update("rule_c", cj,
               {{"urlattr", QString::fromLatin1(kUrlAttr)},
                {"Urllist", QString::fromStdString(site_.url("/news/list_1.html"))},
                {"RLlist", U(kListArea)},
                {"RLlisttitle", U(kListItems)},
                {"userparaname", items.userparaname},
                {"userpararule", items.userpararule},
                {"userparaflag", items.userparaflag},
                {"pagesname", pages.pagesname},
                {"pagesitem", pages.pagesitem},
                {"pagesrule", pages.pagesrule},
                {"pagesurl", pages.pagesurl}});
        // 中间配置 with nothing but its name; 发布配置 with the post address and field names.
        const int mg = NewRule("key");
        const int post = NewRule("post");
        Update("rule_post", post,
               {{"URLpost", QString::fromStdString(target_.PostUrl())},
                {"ptitle", "subject"},
                {"pcontent", "body"},
                {"postokcode", okCode}});
        const int plan = NewRule("plan");
        Update("plan", plan, {{"rulecj", cj}, {"rulemg", mg}, {"rulepost", post}});
        return plan;
    }
    // One list, then the articles, as the timer drives them.
    void RunPlan(int plan) {
        RunContext ctx;
        CurPlanId = QString::number(plan);
        BeginRun();
        RunListStep(ctx);
        EndRun();
        for (int step = 0; step < 3; ++step) {
            BeginRun();
            ProcessArticle(ctx, QString());
            EndRun();
        }
    }

    HttpServer site_;
    TargetSite target_;
};

TEST_F(GuideRule, CollectsBothArticlesOfTheListAndPostsTheirTitleAndContent) {
    ServeGuidePages();
    target_.SetPostAnswer("1");
    RunPlan(MakeGuidePlan());

    const std::vector<QVariantMap> rows = ListRows();
    ASSERT_EQ(rows.size(), 2u) << "the list gave no articles";
    QStringList links;
    for (const QVariantMap& r : rows) links << r["link"].toString();
    links.sort();
    EXPECT_EQ(links, (QStringList{QString::fromStdString(site_.url("/news/101.html")),
                                  QString::fromStdString(site_.url("/news/102.html"))}))
        << "relative links are completed against the list address";

    ASSERT_EQ(target_.Posts().size(), 2u);
    QStringList titles;
    const QString content =
        U("文章的正文<img src=\"") + QString::fromStdString(site_.url("/news/pic/103.png")) + U("\">");
    for (const auto& p : target_.Posts()) {
        titles << W(TargetSite::FormField(p.body, "subject"));
        EXPECT_EQ(W(TargetSite::FormField(p.body, "body")).toStdString(), content.toStdString())
            << "the picture's address is completed through src, the second line of 有效网址HTML属性名";
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{U("第一篇文章"), U("第二篇文章")}));
    for (const QVariantMap& r : ListRows())
        EXPECT_TRUE(r["postflag"].toBool()) << "the answer 1 counts as posted: " << r["title"].toString().toStdString();
}

// What the target answers decides whether a post counts: a reply starting with 1 or
// holding [ok] or [reply], or one holding the posting rule's 发布成功特征代码. Any other
// answer leaves the article unposted with error 9, though the target got it.
TEST_F(GuideRule, APostCountsOnlyWhenTheTargetAnswersAsTheGuideSays) {
    ServeGuidePages();
    struct Case {
        const char* answer;
        const char* okCode;
        bool posted;
    };
    const Case cases[] = {
        {"1", "", true},
        {"Done [OK]", "", true},
        {"[reply]tid=7[/reply]", "", true},
        {"发布成功", "", false},
        {"发布成功", "发布成功", true},
        {"ok", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer + std::string(" with 发布成功特征代码 \"") + c.okCode + "\"");
        ASSERT_TRUE(QSqlQuery(db_.dm().Conn).exec("delete from list"));
        const size_t before = target_.Posts().size();
        target_.SetPostAnswer(Gbk(c.answer));
        RunPlan(MakeGuidePlan(U(c.okCode)));

        EXPECT_EQ(target_.Posts().size(), before + 2) << "both articles reach the target";
        const std::vector<QVariantMap> rows = ListRows();
        ASSERT_EQ(rows.size(), 2u);
        for (const QVariantMap& r : rows) {
            EXPECT_EQ(r["postflag"].toBool(), c.posted);
            EXPECT_EQ(r["errflag"].toInt(), c.posted ? 0 : StepCodeValue(StepCode::Post));
        }
    }
}

}  // namespace
