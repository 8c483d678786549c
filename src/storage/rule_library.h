#pragma once
// The rule library shared by the rule and plan editors: the editor's rule table (all rows
// of one kind with a current row and pending edits), group/item trees with the orphan
// move, new/copy/delete of groups and items, unique names, rename checks and the rule text
// export. Every name, typed text and kind word reaches SQL as a bound value; nothing here
// pumps events or needs a window.
#include "storage/dm.h"
#include "storage/rule_tree.h"

#include <QSqlRecord>
#include <QString>
#include <vector>

namespace mk {

// The rows of one kind table in "g_id, name" order, as an editor shows them. Field edits
// stay pending until Write; Write stores only the fields that were changed, so a move
// made meanwhile through SQL (drag and drop, orphan move) is never undone.
class RuleTable : public TTableSource {
    Q_OBJECT
public:
    explicit RuleTable(const QString& kind, QObject* parent = nullptr);
    QString Kind() const { return kind_; }

    // Reopens on the kind's table (pending edits are dropped); current row = first row.
    bool Reopen(QString* error = nullptr);
    bool IsOpen() const { return open_; }
    int RowCount() const { return rowCount(); }

    // Moves the current row to the row with this id; false (current row kept) when absent.
    bool Locate(qint64 id);
    int CurrentRow() const { return current_; }
    bool HasCurrent() const { return open_ && current_ >= 0 && current_ < rowCount(); }
    qint64 CurrentId() const;

    // Field of the current row (pending edits included); invalid when there is none.
    QVariant Value(const QString& column) const;
    // Changes a field of the current row (pending until Write).
    bool SetValue(const QString& column, const QVariant& value);
    // The same for the row holding an id, wherever the current row stands: an edit held
    // outside the table goes to the rule it was typed for. False when no row holds it.
    bool SetValueOf(qint64 id, const QString& column, const QVariant& value);
    // The id of the row after the one holding `id` in the table's order, else of the row
    // before it; 0 when there is neither. Where the table stands after that row is deleted.
    qint64 NeighbourId(qint64 id) const;
    // The current row with its pending edits.
    QSqlRecord CurrentRecord() const;

    // True when another row holds the name (ASCII letter case ignored), pending edits included.
    bool NameTaken(const QString& name, qint64 exceptId) const;

    bool HasPending() const { return isDirty(); }
    // Writes every pending change; the current row stays on its id. On failure the
    // pending edits are kept and *error tells why.
    bool Write(QString* error = nullptr);
    // Drops every pending change.
    void Cancel();

protected:
    QString orderByClause() const override;

private:
    int RowOf(qint64 id) const;
    bool SetAt(int row, const QString& column, const QVariant& value);

    QString kind_;
    bool open_ = false;
    int current_ = -1;
};

// OpenRuleTable: reopens the editor's rule table on its kind.
bool OpenRuleTable(RuleTable& table, const QString& kind, QString* error = nullptr);

// Group and item tree of one kind for an editor: every group of the kind (empty ones
// too) with its items, sorted. Items whose group is missing from glist (or NULL) are
// moved into the kind's newest group first. *rememberedFound tells whether an item with
// the remembered id exists. False on a database error.
bool LoadRuleTree(const QString& kind, qint64 rememberedId, std::vector<RuleTreeNode>& groups,
                  bool* rememberedFound = nullptr, QString* error = nullptr);

// A value not present in that column of the table: base, then base(1) ... base(999);
// after 1000 taken candidates base(1000) without a further test. Table and column must
// be plain identifiers.
QString UniqueItemName(const QString& table, const QString& base, const QString& column);
// A group name not used by the kind's groups (same rule as above).
QString UniqueGroupName(const QString& kind, const QString& base);

// A new group "新建分组" (made unique) of the kind; its node is returned in *node.
bool NewRuleGroup(const QString& kind, RuleTreeNode* node, QString* error = nullptr);
// A new item "新建项" (made unique) in the group; its node in *node.
bool NewRuleItem(const QString& kind, const QString& groupId, RuleTreeNode* node, QString* error = nullptr);
// A copy of the item with this id in the same group, named after baseName (the item's
// node text; "新建项" when empty) made unique: A -> A(1), A(2). Its node in *node.
bool CopyRuleItem(const QString& kind, const QString& itemId, const QString& baseName, RuleTreeNode* node,
                  QString* error = nullptr);

enum class DeleteResult { Deleted, GroupNotEmpty, Failed };
// Deletes the group (only when it holds no items) or the item the node stands for.
DeleteResult DeleteRuleGroup(const QString& kind, const TNData& node, QString* error = nullptr);

// Moves an item into another group (drag and drop).
bool MoveRuleItem(const QString& kind, const QString& itemId, const QString& groupId, QString* error = nullptr);

// The first item node whose ItemId equals the id, or nullptr.
const RuleTreeNode* FindNodeById(const QString& itemId, const std::vector<RuleTreeNode>& groups);

// Checks an in-place rename. newText comes trimmed back in *name. Empty result: the
// name may be taken (*unchanged tells when it equals the old text: nothing to do);
// otherwise the message to show ("名称不能为空", "名称不能含有…", "名称不能重复").
QString CheckRuleRename(const QString& kind, const TNData& node, const QString& oldText, const QString& newText,
                        QString* name, bool* unchanged);
// Stores a group's new name (items are renamed through their editor's RuleTable).
bool RenameRuleGroup(const QString& groupId, const QString& name, QString* error = nullptr);

// Yes/no columns of the rule tables (written "True"/"False" in rule texts).
bool IsRuleYesNoColumn(const QString& column);
// Account, password and cookie columns: left out of a rule text unless asked for.
bool IsRuleSecretColumn(const QString& column);

// The rule text of one row (kinds "cj", "key", "post"): header lines, then a Base64
// block per column after id, lines ended by CR LF. The columns lgcookies, postcookies,
// userlist, FTPuser, FTPpsw, ftpproxyuser and ftpproxypwd are written as empty blocks
// unless includeSecrets.
QString ExportRuleText(const QSqlRecord& row, const QString& kind, bool includeSecrets = false);
// The same for a stored row (empty when the id is not found).
QString ExportRuleText(const QString& kind, const QString& itemId, bool includeSecrets = false);

}  // namespace mk
