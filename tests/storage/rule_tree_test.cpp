// The plan tree as plain data: groups that hold items of a kind, in Chinese order.
#include "fixtures/test_db.h"
#include "storage/dm.h"
#include "storage/rule_tree.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's fatal assertions compile only in
// functions returning void; on failure it still returns whatever LastInsertId gives.
int Insert(const QString& sql, const SqlParams& params) {
    AdHocQuery q;
    q.SetSql(sql);
    q.Bind(params);
    EXPECT_TRUE(q.Exec()) << q.LastError().toStdString();
    return q.LastInsertId().toInt();
}

int Group(const QString& name, const QString& type) {
    return Insert("insert into glist (g_name, g_type) values (:n, :t)", {{"n", name}, {"t", type}});
}

int Plan(int group, const QString& name) {
    return Insert("insert into plan (name, g_id) values (:n, :g)", {{"n", name}, {"g", group}});
}

QStringList Texts(const std::vector<RuleTreeNode>& nodes) {
    QStringList t;
    for (const RuleTreeNode& n : nodes) t << n.text;
    return t;
}

}  // namespace

TEST(PlanTreeNodes, GroupsWithItemsSortedWithTheirIds) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    // Pinyin order: 采集 (cai) < 论坛 (lun) < 新闻 (xin).
    const int news = Group("新闻", "plan");
    const int forum = Group("论坛", "plan");
    Group("空组", "plan");
    const int p1 = Plan(news, "体育");
    const int p2 = Plan(news, "财经");
    const int p3 = Plan(forum, "采集");
    // Group 999 has no glist row, so this plan must not appear under any group.
    Plan(999, "没有组");

    // The kind is written in capitals while the rows hold "plan", so the match on g_type is
    // expected to ignore case.
    const std::vector<RuleTreeNode> tree = LoadPlanTreeNodes("PLAN");
    ASSERT_EQ(Texts(tree), (QStringList{"论坛", "新闻"})) << "a group without items is left out";
    EXPECT_EQ(tree[0].data.GroupId, QString::number(forum));
    // Group nodes carry ItemId "0" and their own GroupId; children carry the plan's id and their
    // group's id.
    EXPECT_EQ(tree[0].data.ItemId, "0");
    // Children also sort by pinyin: 财经 (cai) before 体育 (ti), the reverse of insertion order.
    ASSERT_EQ(Texts(tree[1].children), (QStringList{"财经", "体育"}));
    EXPECT_EQ(tree[1].children[0].data.ItemId, QString::number(p2));
    EXPECT_EQ(tree[1].children[1].data.ItemId, QString::number(p1));
    EXPECT_EQ(tree[1].children[0].data.GroupId, QString::number(news));
    EXPECT_EQ(tree[0].children[0].data.ItemId, QString::number(p3));
}

TEST(PlanTreeNodes, EmptyUnknownKindAndNoDatabase) {
    {
        mktest::TestDb db;
        ASSERT_TRUE(db.ok());
        EXPECT_TRUE(LoadPlanTreeNodes("plan").empty());
        Plan(Group("组", "plan"), "甲");
        // An unknown kind yields no nodes even though a plan group with an item now exists.
        EXPECT_TRUE(LoadPlanTreeNodes("rules").empty());
        EXPECT_EQ(LoadPlanTreeNodes("plan").size(), 1u);
    }
    // The TestDb has gone out of scope here, so this covers the path with no data module.
    EXPECT_TRUE(LoadPlanTreeNodes("plan").empty()) << "without a data module";
}
