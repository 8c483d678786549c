// Rules written before version 2.4, converted in the database by the upgrade and in an
// exported rule text on import: both paths give the same fields.
#include "storage/convert24.h"

#include "fixtures/temp_dir.h"
#include "old_db.h"
#include "storage/dm.h"
#include "storage/upgrade.h"
#include "text/codec.h"
#include "text/regex.h"

#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// A rule text as the export writes it; a null value leaves its field out.
QString RuleText(const char* marker, const char* version, const QList<QPair<QString, QString>>& fields) {
    QString t = QString("# ") + marker + "\r\n# 规则名称：t\r\n";
    if (version) t += QString("# 版本号：") + version + "\r\n";
    t += "# 生成时间：2024-1-31 9:30:00\r\n#\r\n";
    t += "[name]\r\n" + EncodeRuleBase64(QByteArray::fromStdString(WideToGbk(u"t"))) + "\r\n[/name]\r\n";
    for (const auto& f : fields) {
        if (f.second.isNull()) continue;
        t += "[" + f.first + "]\r\n" + EncodeRuleBase64(QByteArray::fromStdString(WideToGbk(f.second))) + "\r\n[/" +
             f.first + "]\r\n";
    }
    return t;
}

// A field as the import reads it: the first block, trimmed and decoded; nothing when
// the block is missing or empty.
QString ImportField(const QString& text, const QString& name) {
    const QString raw = RegexFirstGroup("\\[" + name + "\\]([\\s\\S]+?)\\[/" + name + "\\]", text, false);
    const QByteArray bytes = QByteArray::fromBase64(raw.trimmed().toLatin1());
    return GbkToWide(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString Text(const QVariant& v) { return v.isNull() ? QString("<null>") : v.toString(); }

class Convert24Test : public ::testing::Test {
protected:
    void SetUp() override {
        dm_ = std::make_unique<TDM>();
        dm_->SetDatabaseFile(dir_.file("mk.mdb"));
        QString err;
        ASSERT_TRUE(mktest::MakeOldDatabase(dir_.file("mk.mdb"), "2.4", &err)) << err.toStdString();
        ASSERT_TRUE(dm_->Open(&err));
    }
    mktest::TempDir dir_;
    std::unique_ptr<TDM> dm_;
};

struct PostCase {
    const char* what;
    const char* paralist;
    const char* para1;
    const char* replyfield;
    QString paralistvalue;
    const char* newParalist;
    QString newValue;
    const char* newReply;
};

const PostCase kPostCases[] = {
    {"form fields and fixed values; 正文 means no reply item", "标题=subject", "fid=3", "正文", "",
     "subject\r\nfid", "<@subject@><[标题]><@/subject@><@fid@>3<@/fid@>", ""},
    {"lines with a blank part are dropped, a fixed value may be empty",
     "=nofield\r\n标题=\r\n 正文 = message ", "empty=\r\nnoequals\r\n=5", "", "", "message\r\nempty",
     "<@message@><[正文]><@/message@><@empty@><@/empty@>", ""},
    {"a reply item becomes the mkreply field", "标题=subject", "", "回复内容", "", "subject\r\nmkreply",
     "<@subject@><[标题]><@/subject@><@mkreply@><[回复内容]><@/mkreply@>", "mkreply"},
    {"a converted rule is left alone", "a", "x=1", "mkreply", "<@a@><[标题]><@/a@><@mkreply@><[回复]><@/mkreply@>", "a",
     "<@a@><[标题]><@/a@><@mkreply@><[回复]><@/mkreply@>", "mkreply"},
    {"the reply-only block of an earlier run counts as not converted", "标题=subject", "", "mkreply", "<@mkreply@><[mkreply]><@/mkreply@>",
     "subject", "<@subject@><[标题]><@/subject@>", ""},
    {"mkreply never becomes a reply item of its own", "标题=subject", "", "mkreply", "", "subject",
     "<@subject@><[标题]><@/subject@>", "mkreply"},
};

TEST_F(Convert24Test, PostingRulesInTheDatabaseAndInRuleTexts) {
    QSqlQuery q(dm_->Conn);
    int id = 100;
    for (const PostCase& c : kPostCases) {
        q.prepare("insert into rule_post (id, name, paralist, para1, replyfield, paralistvalue) values (?,?,?,?,?,?)");
        for (const QVariant& v : {QVariant(id++), QVariant(c.what), QVariant(c.paralist), QVariant(c.para1),
                                  QVariant(c.replyfield), QVariant(c.paralistvalue)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    dm_->Close();
    ASSERT_TRUE(UpgradeDatabase());

    id = 100;
    for (const PostCase& c : kPostCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(q.exec(QString("select paralist, paralistvalue, replyfield from rule_post where id=%1").arg(id++)));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(Text(q.value(0)), c.newParalist);
        EXPECT_EQ(Text(q.value(1)), c.newValue);
        EXPECT_EQ(Text(q.value(2)), c.newReply);

        QString text = RuleText("MK发布规则文本", "2.3",
                                {{"paralist", c.paralist},
                                 {"para1", c.para1},
                                 {"replyfield", c.replyfield},
                                 {"paralistvalue", c.paralistvalue.isEmpty() ? QString() : c.paralistvalue}});
        const bool unchanged = !c.paralistvalue.isEmpty() && c.paralistvalue != ReplyOnlyBlock;
        EXPECT_EQ(UpgradeRuleText("post", text), unchanged ? RuleTextUpgrade::Unchanged : RuleTextUpgrade::Converted);
        EXPECT_EQ(ImportField(text, "paralist"), c.newParalist);
        EXPECT_EQ(ImportField(text, "paralistvalue"), c.newValue);
        EXPECT_EQ(ImportField(text, "replyfield"), c.newReply);
        EXPECT_EQ(text.count("[paralistvalue]"), 1);
    }
}

struct CjCase {
    const char* what;
    const char* pagesitem;
    QVariant subpageflag;
    const char* userparaflag;
    const char* spfrompage;
    const char* newSpfrompage;
    const char* newUserparaflag;
};

const char* const kLevels = "<@列表页@>标题\r\n<@/列表页@>\r\n<@内容页@>正文\r\n作者<@/内容页@>";

const CjCase kCjCases[] = {
    {"paging on: the level of the content item, four options get three more", kLevels, 1,
     "<@标题@>1,0<@/标题@>\r\n<@正文@>1,0,1,0<@/正文@>", "", "内容页",
     "<@标题@>1,0<@/标题@>\r\n<@正文@>1,0,1,0,0, ,-1<@/正文@>"},
    {"five options", "<@p@>正文<@/p@>", 2, "<@正文@>1,0,1,0,1<@/正文@>", "", "p", "<@正文@>1,0,1,0,1, ,-1<@/正文@>"},
    {"six options", "<@p@>正文<@/p@>", 1, "<@正文@>1,0,1,0,1,x<@/正文@>", "", "p", "<@正文@>1,0,1,0,1,x,-1<@/正文@>"},
    {"seven options are left alone", "<@p@>正文<@/p@>", 1, "<@正文@>1,0,1,0,1,x,-1<@/正文@>", "", "p",
     "<@正文@>1,0,1,0,1,x,-1<@/正文@>"},
    {"empty options are dropped before counting", "<@p@>正文<@/p@>", 1, "<@正文@>1,,0,1,0<@/正文@>", "", "p",
     "<@正文@>1,0,1,0,0, ,-1<@/正文@>"},
    {"paging off keeps the options", "<@p@>正文<@/p@>", 0, "<@正文@>1,0,1,0<@/正文@>", "", "p",
     "<@正文@>1,0,1,0<@/正文@>"},
    {"no paging method means paging off", "<@p@>正文<@/p@>", QVariant(), "<@正文@>1,0,1,0<@/正文@>", "", "p",
     "<@正文@>1,0,1,0<@/正文@>"},
    {"a paging level already set is kept", "<@p@>正文<@/p@>", 0, "<@正文@>1<@/正文@>", "mine", "mine",
     "<@正文@>1<@/正文@>"},
    {"no level holds the content item", "<@p@>标题<@/p@>", 0, "<@正文@>1<@/正文@>", "", "", "<@正文@>1<@/正文@>"},
    {"levels on one line", "<@列表@>标题<@/列表@><@内容@>作者\r\n正文<@/内容@>", 0, "", "", "内容", ""},
};

TEST_F(Convert24Test, CollectionRulesInTheDatabaseAndInRuleTexts) {
    QSqlQuery q(dm_->Conn);
    int id = 100;
    for (const CjCase& c : kCjCases) {
        q.prepare("insert into rule_c (id, name, pagesitem, subpageflag, userparaflag, spfrompage) values (?,?,?,?,?,?)");
        for (const QVariant& v : {QVariant(id++), QVariant(c.what), QVariant(c.pagesitem), c.subpageflag,
                                  QVariant(c.userparaflag), QVariant(c.spfrompage)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    dm_->Close();
    ASSERT_TRUE(UpgradeDatabase());

    id = 100;
    for (const CjCase& c : kCjCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(q.exec(QString("select spfrompage, userparaflag from rule_c where id=%1").arg(id++)));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(Text(q.value(0)), c.newSpfrompage);
        EXPECT_EQ(Text(q.value(1)), c.newUserparaflag);

        QString text = RuleText("MK采集规则文本", "2.3",
                                {{"pagesitem", c.pagesitem},
                                 {"subpageflag", c.subpageflag.isNull() ? QString("") : c.subpageflag.toString()},
                                 {"userparaflag", c.userparaflag},
                                 {"spfrompage", c.spfrompage}});
        const bool changes = QString(c.newSpfrompage) != c.spfrompage || QString(c.newUserparaflag) != c.userparaflag;
        EXPECT_EQ(UpgradeRuleText("cj", text), changes ? RuleTextUpgrade::Converted : RuleTextUpgrade::Unchanged);
        EXPECT_EQ(ImportField(text, "spfrompage"), c.newSpfrompage);
        EXPECT_EQ(ImportField(text, "userparaflag"), c.newUserparaflag);
        EXPECT_EQ(text.count("[spfrompage]"), 1);
        EXPECT_LE(text.count("[userparaflag]"), 1);
    }
}

TEST(RuleTextUpgrade, OnlyOldTextsOfTheTwoKindsChange) {
    const QList<QPair<QString, QString>> oldPost = {{"paralist", "标题=subject"}, {"para1", "fid=3"}, {"replyfield", "正文"}};
    struct Case {
        const char* what;
        QString kind;
        QString text;
        RuleTextUpgrade result;
    } cases[] = {
        {"version 2.3", "post", RuleText("MK发布规则文本", "2.3", oldPost), RuleTextUpgrade::Converted},
        {"version 2.4", "post", RuleText("MK发布规则文本", "2.4", oldPost), RuleTextUpgrade::Unchanged},
        {"current version", "post", RuleText("MK发布规则文本", "2.6.2", oldPost), RuleTextUpgrade::Unchanged},
        {"no version line and no new field", "post", RuleText("MK发布规则文本", nullptr, oldPost),
         RuleTextUpgrade::Converted},
        {"no version line but the new field", "post",
         RuleText("MK发布规则文本", nullptr, oldPost + QList<QPair<QString, QString>>{{"paralistvalue", ""}}),
         RuleTextUpgrade::Unchanged},
        {"processing rules are never converted", "key", RuleText("MK中间规则文本", "2.3", oldPost),
         RuleTextUpgrade::Unchanged},
        {"old collection rule without paging", "cj",
         RuleText("MK采集规则文本", "2.3", {{"pagesitem", "<@p@>标题<@/p@>"}, {"subpageflag", "0"}}),
         RuleTextUpgrade::Unchanged},
        {"a field to convert that does not decode", "post",
         RuleText("MK发布规则文本", "2.3", oldPost).replace("[para1]\r\n", "[para1]\r\n*"), RuleTextUpgrade::Invalid},
        {"a field to convert that does not decode", "cj",
         RuleText("MK采集规则文本", "2.3", {{"pagesitem", "<@p@>正文<@/p@>"}}).replace("[pagesitem]\r\n", "[pagesitem]\r\n=A"),
         RuleTextUpgrade::Invalid},
        {"a field the conversion does not read may be anything", "post",
         RuleText("MK发布规则文本", "2.3", oldPost).replace("[name]\r\n", "[name]\r\n*"), RuleTextUpgrade::Converted},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = c.text;
        EXPECT_EQ(UpgradeRuleText(c.kind, c.text), c.result);
        if (c.result != RuleTextUpgrade::Converted) EXPECT_EQ(c.text, before);
    }
}

TEST(RuleTextUpgrade, ConvertedFieldsKeepTheExportFormat) {
    // A long value spans several Base64 lines of 76 characters; the fields before the
    // converted ones stay where and as they were.
    QString longList;
    for (int i = 0; i < 40; ++i) longList += QString("标题=field%1\r\n").arg(i);
    QString text = RuleText("MK发布规则文本", "2.3", {{"urlpost", "http://t.test/"}, {"paralist", longList}});
    const QString head = text.left(text.indexOf("[paralist]"));
    ASSERT_EQ(UpgradeRuleText("post", text), RuleTextUpgrade::Converted);
    EXPECT_TRUE(text.startsWith(head));
    const QString block = RegexFirstGroup(u"\\[paralistvalue\\]\\r\\n([\\s\\S]+?)\\r\\n\\[/paralistvalue\\]", text, false);
    const QStringList lines = block.split("\r\n");
    ASSERT_GT(lines.size(), 2);
    for (int i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76);
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_TRUE(ImportField(text, "paralistvalue").startsWith("<@field0@><[标题]><@/field0@><@field1@>"));
    EXPECT_EQ(ImportField(text, "urlpost"), "http://t.test/");
}

TEST(RuleTextBase64, StrictDecoding) {
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"", QByteArray()},
        {"YWJj", QByteArray("abc")},
        {"YW\r\nJj\r\n", QByteArray("abc")},
        {"YWI=", QByteArray("ab")},
        {"YQ==", QByteArray("a")},
        {"YWJ", std::nullopt},      // cut short
        {"Y=Jj", std::nullopt},     // fill inside
        {"YQ=a", std::nullopt},
        {"YW*j", std::nullopt},     // outside the alphabet
        {"Y===", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeRuleBase64(QString::fromLatin1(c.text)), c.bytes);
    }
    const QByteArray all = QByteArray(200, 'x');
    EXPECT_EQ(DecodeRuleBase64(EncodeRuleBase64(all)), all);
}

}  // namespace
