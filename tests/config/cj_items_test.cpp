// Data items of a collection rule: the option list in and out, names, restrictions of
// the fixed items, and the block rewrites of saving and deleting, byte for byte.
#include "config/cj_items.h"
#include "text/tags.h"

#include <gtest/gtest.h>

using namespace mk;

// Lets gtest print a failing QString as quoted UTF-8 text, so mismatched Chinese item names stay
// readable in the failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each block is parsed and all ten option fields are compared, then ItemOptionsText is checked to
// write the full ten-piece form and to survive a parse-and-write round trip.
TEST(CjItems, OptionListsOfThreeToTenPieces) {
    struct Case {
        const char* block;
        bool global, down, isurl;
        const char* group;
        bool fake;
        const char* ext;
        bool issp, trim, notNull, decode;
    };
    // Worked case: "-1,0,-1, ,-1" has five pieces, so global, isurl and fake are read as true,
    // down as false, the single-space group as empty, and the missing pieces keep their defaults.
    const Case cases[] = {
        {"True,False,False", false, false, false, "", false, "", false, false, false, false},
        {"-1,-1,0,组", true, true, false, "组", false, "", false, false, false, false},
        {"-1,0,-1, ,-1", true, false, true, "", true, "", false, false, false, false},
        {"0,0,-1, ,0,jpg", false, false, true, "", false, "jpg", false, false, false, false},
        {"0,0,0, ,0, ,-1", false, false, false, "", false, "", true, false, false, false},
        // Trim and not-null need both of their pieces.
        {"0,0,0, ,0, ,0,-1", false, false, false, "", false, "", false, false, false, false},
        {"0,0,0, ,0, ,0,-1,-1", false, false, false, "", false, "", false, true, true, false},
        {"True,0,0,g, 0, ,0,-1,0,1", true, false, false, "g", false, "", false, true, false, true},
        // Empty pieces are dropped before counting.
        {"-1,,0,0,组", true, false, false, "组", false, "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const CjItemOptions o = ParseItemOptions(QString::fromUtf8(c.block));
        EXPECT_EQ(o.global, c.global);
        EXPECT_EQ(o.down, c.down);
        EXPECT_EQ(o.isurl, c.isurl);
        EXPECT_EQ(o.tidyGroup, QString::fromUtf8(c.group));
        EXPECT_EQ(o.fake, c.fake);
        EXPECT_EQ(o.ext, QString::fromUtf8(c.ext));
        EXPECT_EQ(o.issp, c.issp);
        EXPECT_EQ(o.trim, c.trim);
        EXPECT_EQ(o.notNull, c.notNull);
        EXPECT_EQ(o.decode, c.decode);
    }
    CjItemOptions o;
    o.global = o.trim = true;
    // Global is the first piece and trim the eighth, so both are written as -1 and every other
    // flag as 0; the empty group and extension are each written as a single space.
    EXPECT_EQ(ItemOptionsText(o), QStringLiteral("-1,0,0, ,0, ,0,-1,0,0"));
    o.tidyGroup = QStringLiteral("整理1");
    // The padded extension checks that surrounding spaces are trimmed on output, so the sixth
    // piece becomes plain "jpg".
    o.ext = QStringLiteral(" jpg ");
    o.decode = o.isurl = true;
    EXPECT_EQ(ItemOptionsText(o), QStringLiteral("-1,0,-1,整理1,0,jpg,0,-1,0,-1"));
    // Parsing the written text and writing it again must give the same string, so the ten pieces
    // keep their order in both directions.
    const CjItemOptions back = ParseItemOptions(ItemOptionsText(o));
    EXPECT_EQ(ItemOptionsText(back), ItemOptionsText(o));
}

TEST(CjItems, NamesAndFixedItemRestrictions) {
    // The free numbers are looked for from 1 upward, and 数据项2 is the first one no existing name
    // uses; an empty list therefore gives 数据项1.
    EXPECT_EQ(NextItemName({QStringLiteral("标题"), QStringLiteral("数据项1"), QStringLiteral("数据项3")}),
              QStringLiteral("数据项2"));
    EXPECT_EQ(NextItemName({}), QStringLiteral("数据项1"));
    struct Case {
        const char* name;
        bool name_, isurl, down, global, issp, notNull, rule;
    };
    // The first four names get some fields switched off, and only 文章网址 also loses the rule field;
    // 作者 is an ordinary name, so every field is enabled for it.
    const Case cases[] = {
        {"标题", false, false, false, true, false, false, true},
        {"正文", false, false, true, true, true, false, true},
        {"缩略图", false, true, false, false, false, true, true},
        {"文章网址", false, true, true, false, false, false, false},
        {"作者", true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CjItemEnabling e = ItemEnablingFor(QString::fromUtf8(c.name));
        EXPECT_EQ(e.name, c.name_);
        EXPECT_EQ(e.isurl, c.isurl);
        EXPECT_EQ(e.down, c.down);
        EXPECT_EQ(e.global, c.global);
        EXPECT_EQ(e.issp, c.issp);
        EXPECT_EQ(e.notNull, c.notNull);
        EXPECT_EQ(e.rule, c.rule);
    }
}

// A rule as stored: blocks joined by CR LF, patterns ending with the memo's CR LF.
CjItemColumns Fixture() {
    // Names end with CR LF each, but the last rule block and the last flag block have no trailing
    // CR LF, so a rewrite that adds or drops one would fail the byte checks below.
    return {QStringLiteral("标题\r\n正文\r\nAuthor\r\n日期\r\n"),
            QStringLiteral("<@标题@><h1><%content%></h1>\r\n<@/标题@>\r\n<@正文@><div><%content%></div>\r\n<@/正文@>\r\n"
                           "<@Author@>by <%content%>\r\n<@/Author@>\r\n<@日期@>\r\n<@/日期@>"),
            QStringLiteral("<@标题@>0,0,0, ,0, ,0,-1,0,0<@/标题@>\r\n<@正文@>-1,-1,0,整理,0, ,0,0,0,-1<@/正文@>\r\n"
                           "<@Author@>0,0,0, ,-1, ,0,-1,-1,0<@/Author@>\r\n<@日期@>0,0,0, ,0, ,0,0,0,0<@/日期@>")};
}

// Each row is saved with the pattern and options read back from its own stored blocks, so the
// columns only stay byte-identical if PatternFromMemo undoes the memo form and the option text
// round-trips exactly.
TEST(CjItems, SavingEveryItemUnchangedKeepsTheBytes) {
    CjItemColumns cols = Fixture();
    const CjItemColumns before = cols;
    QStringList list = QStringList{"标题", "正文", "Author", "日期"};
    for (int row = 0; row < list.size(); ++row) {
        const QString name = list[row];
        const QString memo = BlockContent(name, before.userpararule);
        // Rows are saved one after another into the same cols, so an earlier row's rewrite must
        // not disturb the blocks that later rows read.
        const CjItemSave r = SaveItemBlocks(cols, list, row, name, PatternFromMemo(memo),
                                            ParseItemOptions(BlockContent(name, before.userparaflag)));
        ASSERT_TRUE(r.saved) << r.message.toStdString();
    }
    EXPECT_EQ(cols.userparaname, before.userparaname);
    EXPECT_EQ(cols.userpararule, before.userpararule);
    EXPECT_EQ(cols.userparaflag, before.userparaflag);
}

TEST(CjItems, SaveRewritesOnlyItsOwnBlocks) {
    struct Case {
        const char* what;
        int row;
        const char* name;
        const char* pattern;
        const char* rule;     // expected userpararule ("" = unchanged)
        const char* message;  // "" = saved
    };
    const Case cases[] = {
        {"rename moves the blocks to the end", 2, "作者", "by <%content%>\r\n",
         "<@标题@><h1><%content%></h1>\r\n<@/标题@>\r\n<@正文@><div><%content%></div>\r\n<@/正文@>\r\n"
         "<@日期@>\r\n<@/日期@>\r\n<@作者@>by <%content%>\r\n<@/作者@>",
         ""},
        {"case-only rename is one item", 2, "AUTHOR", "x<%content%>\r\n",
         "<@标题@><h1><%content%></h1>\r\n<@/标题@>\r\n<@正文@><div><%content%></div>\r\n<@/正文@>\r\n"
         "<@日期@>\r\n<@/日期@>\r\n<@AUTHOR@>x<%content%>\r\n<@/AUTHOR@>",
         ""},
        {"name of another item in any case", 2, "日期", "", "", "采集项名称重复，请修改"},
        {"name of a fixed item", 3, "正文", "", "", "采集项名称重复，请修改"},
        {"empty name", 2, "  ", "", "", "采集项名称不能为空"},
        {"forbidden character", 2, "a<b", "", "", "名称不能含有“< > [ ] = / @ % ' ”等符号"},
        {"broken tag", 2, "Author", "<%content<%var%>", "", "数据项采集规则标记使用错误，请修改"},
    };
    // Each case starts from a fresh fixture and list, so a refusal can be checked as leaving all
    // three columns and the list untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CjItemColumns cols = Fixture();
        QStringList list = QStringList{"标题", "正文", "Author", "日期"};
        const CjItemSave r = SaveItemBlocks(cols, list, c.row, QString::fromUtf8(c.name), QString::fromUtf8(c.pattern),
                                            CjItemOptions());
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        // A non-empty expected message means the save must be refused with no change at all.
        if (*c.message) {
            EXPECT_FALSE(r.saved);
            EXPECT_EQ(cols.userpararule, Fixture().userpararule);
            EXPECT_EQ(cols.userparaflag, Fixture().userparaflag);
            EXPECT_EQ(list, (QStringList{"标题", "正文", "Author", "日期"}));
            continue;
        }
        EXPECT_EQ(cols.userpararule, QString::fromUtf8(c.rule));
        EXPECT_EQ(list[c.row], QString::fromUtf8(c.name));
        // After a successful save the names column is rebuilt from the list, with CR LF after
        // every name, the last one included.
        EXPECT_EQ(cols.userparaname, list.join("\r\n") + "\r\n");
        // Default CjItemOptions write ten zero pieces with spaces for group and extension, and the
        // renamed item's flag block is appended at the end.
        EXPECT_TRUE(cols.userparaflag.endsWith(QStringLiteral("@>0,0,0, ,0, ,0,0,0,0<@/") + QString::fromUtf8(c.name) +
                                               "@>"));
        // Four close tags mean the old flag block was removed, not left beside the new one.
        EXPECT_EQ(cols.userparaflag.count(QStringLiteral("<@/")), 4);
    }
    // A comma in the extension would shift the option pieces: refused.
    CjItemColumns cols = Fixture();
    QStringList list = QStringList{"标题", "正文", "Author", "日期"};
    CjItemOptions o;
    o.ext = QStringLiteral("jpg,png");
    // The refusal must happen before any column is written, so the flag column is still the
    // fixture's.
    EXPECT_FALSE(SaveItemBlocks(cols, list, 2, QStringLiteral("Author"), QString(), o).saved);
    EXPECT_EQ(cols.userparaflag, Fixture().userparaflag);
    // A block stored twice, in two letter cases, is stored once after a save.
    cols.userpararule += QStringLiteral("\r\n<@author@>old<@/author@>");
    ASSERT_TRUE(SaveItemBlocks(cols, list, 2, QStringLiteral("Author"), QStringLiteral("n\r\n"), CjItemOptions()).saved);
    // A count of two (one open tag and one close tag, compared ignoring case) shows that both the
    // Author block and the appended lowercase block were replaced by a single new block.
    EXPECT_EQ(cols.userpararule.count(QStringLiteral("author@>"), Qt::CaseInsensitive), 2);
}

TEST(CjItems, DeleteRemovesOnlyTickedUserItems) {
    CjItemColumns cols = Fixture();
    QStringList list = QStringList{"标题", "正文", "Author", "日期"};
    // 标题 ticked too: the walk stops at the first fixed item, so only Author goes.
    EXPECT_EQ(DeleteItems(cols, list, {true, false, true, false}), 1);
    EXPECT_EQ(list, (QStringList{"标题", "正文", "日期"}));
    EXPECT_EQ(cols.userparaname, QStringLiteral("标题\r\n正文\r\n日期\r\n"));
    EXPECT_FALSE(cols.userpararule.contains(QStringLiteral("Author")));
    EXPECT_FALSE(cols.userparaflag.contains(QStringLiteral("Author")));
    EXPECT_TRUE(cols.userparaflag.contains(QStringLiteral("<@日期@>")));
    // Only fixed items ticked: nothing changes.
    const CjItemColumns before = cols;
    // With only fixed items ticked, the count is zero and the list and rule column are left as
    // they were.
    EXPECT_EQ(DeleteItems(cols, list, {true, true, false}), 0);
    EXPECT_EQ(cols.userpararule, before.userpararule);
    EXPECT_EQ(list.size(), 3);
}

TEST(CjItems, PageAssignmentAndOnceTags) {
    const QString pages = QStringLiteral("<@采集页1@>\r\n标题\r\n正文\r\n<@/采集页1@>\r\n<@采集页2@>\r\nauthor\r\n<@/采集页2@>");
    // Names inside a page block are matched ignoring case, so the stored "author" counts for
    // Author; a page's own tag name is not treated as an item.
    EXPECT_TRUE(ItemOnAPage(pages, QStringLiteral("Author")));
    EXPECT_TRUE(ItemOnAPage(pages, QStringLiteral("正文")));
    EXPECT_FALSE(ItemOnAPage(pages, QStringLiteral("日期")));
    EXPECT_FALSE(ItemOnAPage(pages, QStringLiteral("采集页1")));
    // Tags are compared ignoring case, so <%CONTENT%> already counts as <%content%> being present.
    EXPECT_TRUE(TagAlreadyThere(QStringLiteral("a<%CONTENT%>"), QStringLiteral("<%content%>")));
    EXPECT_FALSE(TagAlreadyThere(QStringLiteral("a<%var%>"), QStringLiteral("<%content%>")));
}

}  // namespace
