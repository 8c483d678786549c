#pragma once
// The two-level trees of groups and items that the plan tree of the main window and the
// rule editors show, as plain data: each node carries its group id and item id ("0" on
// a group). Windows fill their tree widgets from these nodes; nothing here pumps events.
#include <QString>
#include <vector>

namespace mk {

struct TNData {
    QString GroupId;
    QString ItemId;  // "0" on group nodes
};

struct RuleTreeNode {
    QString text;
    TNData data;
    std::vector<RuleTreeNode> children;  // items of a group node
};

// The table of a kind word ("cj", "key", "post", "plan"; letter case ignored); empty for
// any other word.
QString RuleTableOf(const QString& kind);

// Sorts groups and their items by text in Chinese collation order.
void SortRuleTree(std::vector<RuleTreeNode>& groups);

// The groups of table glist that hold items of the kind's table, each with its items,
// sorted. A database error gives an empty tree, with SQLite's result code in *errorCode
// (0 after a read that worked).
std::vector<RuleTreeNode> LoadPlanTreeNodes(const QString& kind, int* errorCode = nullptr);

}  // namespace mk
