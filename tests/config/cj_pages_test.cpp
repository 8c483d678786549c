// Page levels and tidy groups of a collection rule: block rewrites of the level and group
// saves, refusals that change nothing, level deletion, group pairs, copies and presets.
#include "config/cj_pages.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

CjPageColumns Pages() {
    return {QStringLiteral("内容页\r\n第二页\r\n"),
            QStringLiteral("<@内容页@>标题<@/内容页@>\r\n<@第二页@>正文\r\n作者<@/第二页@>"),
            QStringLiteral("<@内容页@><a href=\"<%fileid%>\">下一页</a>\r\n<@/内容页@>\r\n<@第二页@><@/第二页@>"),
            QStringLiteral("<@内容页@>http://h/<%fileid%><@/内容页@>\r\n<@第二页@><@/第二页@>")};
}

// Each level is saved with its name unchanged and with the item, rule and address texts the editor
// shows for it; afterwards the name, rule and address columns must equal the fixture byte for
// byte.
TEST(CjPages, SavingEveryLevelUnchangedKeepsTheBytes) {
    CjPageColumns cols = Pages();
    QStringList levels{"内容页", "第二页"};
    // The second row hands its items over as 作者 then 正文, the reverse of the stored order, so the
    // item column can only come back unchanged if the save orders the items itself.
    const std::vector<std::tuple<QStringList, QString, QString>> shown = {
        {{"标题"}, "<a href=\"<%fileid%>\">下一页</a>\r\n", "http://h/<%fileid%>"}, {{"作者", "正文"}, "", ""}};  // shown in any order
    for (int row = 0; row < 2; ++row) {
        const auto& [items, rule, url] = shown[size_t(row)];
        // The row index picks the level whose blocks are rewritten in all three block columns, and
        // the name given is that level's new name, which is the same name here.
        ASSERT_TRUE(SavePageBlocks(cols, levels, row, levels[row], items, rule, url).saved);
    }
    const CjPageColumns before = Pages();
    EXPECT_EQ(cols.pagesname, before.pagesname);
    // 正文 (zheng) sorts before 作者 (zuo) because h comes before u, so the stored order returns even
    // though the items were given the other way round.
    EXPECT_EQ(cols.pagesitem, QStringLiteral("<@内容页@>标题<@/内容页@>\r\n<@第二页@>正文\r\n作者<@/第二页@>"));  // pinyin order
    EXPECT_EQ(cols.pagesrule, before.pagesrule);
    EXPECT_EQ(cols.pagesurl, before.pagesurl);
}

// Each refused name must leave both the item column and the level list exactly as they were. The
// rename that follows must take effect in the name, item and address columns together.
TEST(CjPages, LevelSaveRefusalsAndRename) {
    const std::pair<const char*, const char*> refused[] = {
        {"  ", "页面名称不能为空"},
        {"一二三四五六七八九十十", "页面名称不能超过20字节"},
        {"第二页", "页面名称重复，请修改"},
        {"A/B", "名称不能含有“< > [ ] = / @ % ' ”等符号"},
    };
    for (const auto& [name, msg] : refused) {
        CjPageColumns cols = Pages();
        QStringList levels{"内容页", "第二页"};
        // No items and no texts are passed, so only the name check can produce the message.
        const CjBlockSave r = SavePageBlocks(cols, levels, 0, QString::fromUtf8(name), {}, QString(), QString());
        EXPECT_EQ(r.message, QString::fromUtf8(msg)) << name;
        EXPECT_EQ(cols.pagesitem, Pages().pagesitem);
        EXPECT_EQ(levels[0], QStringLiteral("内容页"));
    }
    CjPageColumns cols = Pages();
    QStringList levels{"内容页", "第二页"};
    // The ten-character name comes to exactly 20 bytes, which is the limit itself, so it passes.
    ASSERT_TRUE(SavePageBlocks(cols, levels, 0, QStringLiteral("一二三四五六七八九十"), {"标题"}, QString(), QString()).saved);
    // The renamed level keeps its place in the name list.
    EXPECT_EQ(cols.pagesname, QStringLiteral("一二三四五六七八九十\r\n第二页\r\n"));
    // In the item column, however, the renamed level's block is written after the other level's
    // block, and the old 内容页 block is gone.
    EXPECT_EQ(cols.pagesitem, QStringLiteral("<@第二页@>正文\r\n作者<@/第二页@>\r\n<@一二三四五六七八九十@>标题<@/一二三四五六七八九十@>"));
    EXPECT_FALSE(cols.pagesurl.contains(QStringLiteral("内容页")));
}

TEST(CjPages, DeleteOnlyTheLastLevelAndUnassignedItems) {
    CjPageColumns cols = Pages();
    QStringList levels{"内容页", "第二页"};
    // Only the last row can be deleted. Row 0 of two is ignored, and the empty string returned
    // here does not mean that anything was deleted.
    EXPECT_EQ(DeleteLastLevel(cols, levels, 0), QString());  // not the last: nothing happens
    EXPECT_EQ(levels.size(), 2);
    EXPECT_EQ(DeleteLastLevel(cols, levels, 1), QString());
    EXPECT_EQ(levels, QStringList{"内容页"});
    // The deleted level's block goes from the item column together with the \r\n that separated it
    // from the block before.
    EXPECT_EQ(cols.pagesitem, QStringLiteral("<@内容页@>标题<@/内容页@>"));
    // With one level left, deletion is refused and the message is returned instead of an empty
    // string.
    EXPECT_EQ(DeleteLastLevel(cols, levels, 0), QStringLiteral("不能删除唯一的页面"));
    // The full item list is compared against the item column, and only the items that no remaining
    // level block holds are returned, in their list order.
    EXPECT_EQ(UnassignedItems(QStringLiteral("标题\r\n正文\r\n作者\r\n"), cols.pagesitem),
              (QStringList{"正文", "作者"}));
}

TEST(CjPages, TidyGroupSaveStoresEachPairOnce) {
    QString names = QStringLiteral("组A");
    QString items = QStringLiteral("<@组A@><%~%>old<%=%>new<%~%><@/组A@>");
    QStringList groups{"组A"};
    // The third pair differs from the first only by the letter case of DIV, and it is dropped, so
    // duplicates are found without regard to case and the first one given is the one kept. An
    // empty replacement is allowed.
    const std::vector<TidyPair> pairs = {{"<div<%var%>>", ""}, {"a\r\nb", "c"}, {"<DIV<%var%>>", ""}, {"x", "y"}};
    ASSERT_TRUE(SaveTidyGroupBlocks(names, items, groups, 0, QStringLiteral("组B"), pairs).saved);
    EXPECT_EQ(names, QStringLiteral("组B"));
    // The group is renamed to 组B and its old pair is replaced. Each pair is stored as
    // find<%=%>replace, and <%~%> stands before the first pair, between pairs and after the last
    // one.
    EXPECT_EQ(items, QStringLiteral("<@组B@><%~%><div<%var%>><%=%><%~%>a\r\nb<%=%>c<%~%>x<%=%>y<%~%><@/组B@>"));
    // Read back: the two-line cell stays two lines.
    const std::vector<TidyPair> back = ParseTidyGroup(QStringLiteral("<%~%><div<%var%>><%=%><%~%>a\r\nb<%=%>c<%~%>x<%=%>y<%~%>"));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].first, QStringLiteral("a\r\nb"));
    EXPECT_EQ(back[1].second, QStringLiteral("c"));
    // The export puts every <%~%> separator on a line of its own, with each pair's text in
    // between.
    EXPECT_EQ(TidyGroupExportText(items, QStringLiteral("组B")),
              QStringLiteral("<%~%>\r\n<div<%var%>><%=%>\r\n<%~%>\r\na\r\nb<%=%>c\r\n<%~%>\r\nx<%=%>y\r\n<%~%>"));

    struct Case {
        const char* name;
        std::vector<TidyPair> pairs;
        const char* message;
    };
    // Pair numbers in the messages start at 1, so the empty find text of the second pair is
    // reported as 第2条.
    const Case refused[] = {
        {"", {}, "整理组名称不能为空"},
        {"组,一", {}, "名称不能含有“< > [ ] = / @ % ' , ”等符号"},
        {"组C", {{"a", "b"}, {"", "c"}}, "规则不能为空，请修改第2条替换规则"},
        {"组C", {{"a<%~%>b", ""}}, "规则中不能含有“<%~%>”，替换规则中不能含有“<%=%>”，请修改第1条替换规则"},
        {"组C", {{"a<%=%>b", ""}}, "规则中不能含有“<%~%>”，替换规则中不能含有“<%=%>”，请修改第1条替换规则"},
    };
    for (const Case& c : refused) {
        // The inputs are copied so that each refused save can be compared with the untouched
        // originals.
        QString n = names, i = items;
        QStringList g = groups;
        EXPECT_EQ(SaveTidyGroupBlocks(n, i, g, 0, QString::fromUtf8(c.name), c.pairs).message, QString::fromUtf8(c.message));
        EXPECT_EQ(i, items);
        EXPECT_EQ(g, groups);
    }
}

TEST(CjPages, TidyGroupCopiesDeletesAndPresets) {
    QString names = QStringLiteral("A");
    QString items = QStringLiteral("<@A@><%~%>x<%=%>y<%~%><@/A@>");
    QStringList groups{"A"};
    // The first copy is named 复制于 followed by the source name. The second copy finds that name
    // taken and gets the suffix 1, and both copies are appended after the source group.
    EXPECT_EQ(CopyTidyGroup(names, items, groups, 0), QStringLiteral("复制于A"));
    EXPECT_EQ(CopyTidyGroup(names, items, groups, 0), QStringLiteral("复制于A1"));
    EXPECT_EQ(names, QStringLiteral("A\r\n复制于A\r\n复制于A1"));
    EXPECT_TRUE(items.endsWith(QStringLiteral("<@复制于A1@><%~%>x<%=%>y<%~%><@/复制于A1@>")));
    // Deleting row 1 removes that group from both the list and the name column, and also removes
    // its block from the item column.
    DeleteTidyGroup(names, items, groups, 1);
    EXPECT_EQ(groups, (QStringList{"A", "复制于A1"}));
    EXPECT_FALSE(items.contains(QStringLiteral("<@复制于A@>")));

    const QStringList def = TidyPresetFinds(0);
    ASSERT_EQ(def.size(), 16);
    EXPECT_EQ(def.first(), QStringLiteral("<iframe<%var%></iframe>"));
    EXPECT_EQ(def.last(), QStringLiteral(" on<%var%>=\"<%var%>\""));
    EXPECT_EQ(TidyPresetFinds(2), (QStringList{"<a<%var%>>", "</a>"}));
    // Sixteen presets exist, indexes 0 to 15, so index 16 is out of range and gives an empty list.
    EXPECT_TRUE(TidyPresetFinds(16).isEmpty());
    // With 新页面1 and 新页面3 taken, the lowest free number, 2, is returned. The bare base name is not
    // returned even though it is free.
    EXPECT_EQ(NextFreeName(QStringLiteral("新页面"), {"新页面1", "新页面3"}), QStringLiteral("新页面2"));
}

}  // namespace
