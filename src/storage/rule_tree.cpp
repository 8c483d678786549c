// Loading of group/item trees from table glist and the kind tables.
#include "storage/rule_tree.h"

#include "storage/dm.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace mk {

QString RuleTableOf(const QString& kind) {
    const QString k = kind.toLower();
    if (k == u"cj") return QStringLiteral("rule_c");
    if (k == u"key") return QStringLiteral("rule_key");
    if (k == u"post") return QStringLiteral("rule_post");
    if (k == u"plan") return QStringLiteral("plan");
    return QString();
}

// stable_sort keeps nodes with equal text in the order they arrived, which here is the query's
// order.
void SortRuleTree(std::vector<RuleTreeNode>& groups) {
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    const auto less = [&collator](const RuleTreeNode& a, const RuleTreeNode& b) {
        return collator.compare(a.text, b.text) < 0;
    };
    std::stable_sort(groups.begin(), groups.end(), less);
    for (RuleTreeNode& g : groups) std::stable_sort(g.children.begin(), g.children.end(), less);
}

std::vector<RuleTreeNode> LoadPlanTreeNodes(const QString& kind, int* errorCode) {
    std::vector<RuleTreeNode> groups;
    if (errorCode) *errorCode = 0;
    const QString table = RuleTableOf(kind);
    if (table.isEmpty() || !DM) return groups;
    AdHocQuery q;
    // The ORDER BY on the group id keeps each group's rows together. The INNER JOIN leaves out
    // groups that hold no items.
    q.SetSql("SELECT Glist.G_id,Glist.G_name," + table + ".id, " + table + ".name FROM Glist INNER JOIN " +
             table + " ON Glist.G_id = " + table + ".G_id order by Glist.g_id," + table + ".name");
    if (!q.Open()) {
        // A failure without a result code reports -1, so a failed read never reports 0.
        if (errorCode) *errorCode = q.LastErrorCode() ? q.LastErrorCode() : -1;
        return groups;
    }
    for (; !q.Eof(); q.Next()) {
        const QString gid = q.FieldText("G_id");
        // A new group node starts whenever G_id differs from the previous row's; its ItemId is
        // "0".
        if (groups.empty() || groups.back().data.GroupId != gid)
            groups.push_back({q.FieldText("G_name"), {gid, QStringLiteral("0")}, {}});
        groups.back().children.push_back({q.FieldText("name"), {gid, q.FieldText("id")}, {}});
    }
    SortRuleTree(groups);
    return groups;
}

}  // namespace mk
