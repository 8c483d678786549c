#pragma once
// The pattern every rule and plan editor follows: a group/item tree on the left (drag
// and drop of items between groups, popup menu, in-place rename with its checks), the
// fields of the selected item on the right, OK / Cancel / Apply at the bottom, and on
// close the remembered item stored and the main window's article query reopened.
// The editors of each kind derive from RuleEditor and add their field pages.
#include "storage/rule_library.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <optional>

namespace mk {

// Data roles of the tree nodes.
constexpr int kGroupIdRole = Qt::UserRole + 1;
constexpr int kItemIdRole = Qt::UserRole + 2;
constexpr int kOldTextRole = Qt::UserRole + 3;

// The tree of an editor: items may be dragged onto a group or an item; the editor moves
// them. Scrolls near its edges while dragging.
class RuleTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit RuleTreeWidget(QWidget* parent = nullptr);
    static bool IsItemNode(const QTreeWidgetItem* n);
    TNData NodeData(const QTreeWidgetItem* n) const;

signals:
    void ItemDropped(QTreeWidgetItem* item, QTreeWidgetItem* target);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

// Which popup commands are usable on the node under the mouse.
struct PopupState {
    bool copyVisible = false;
    bool renameEnabled = false;
    bool deleteEnabled = false;
    bool exportEnabled = false;
};
PopupState RulePopupState(const QTreeWidgetItem* node);

class DropDownWatch;
class RenameDelegate;

class RuleEditor : public QDialog {
    Q_OBJECT
public:
    // kind: "cj", "key", "post" or "plan". newCaption: caption of the button below the tree.
    RuleEditor(const QString& kind, const QString& newCaption, QWidget* parent = nullptr);
    ~RuleEditor() override;

    // Opens the rule table and fills the tree (remembered item selected). On failure shows
    // "数据初始失败，请确认没有其他应用程序打开数据库！" and returns false.
    virtual bool Init();

    // Commands (also reachable through the actions).
    void AddGroup();
    void AddItem();
    void CopyItem();
    void RenameSelected();
    virtual void DeleteSelected();  // asks "是否要删除？" first
    void ExpandAll();
    void CollapseAll();
    void ExportRule();
    void ImportRule();
    virtual bool Apply();
    // Closes as the Cancel button does: the pending edit is dropped, nothing is checked.
    virtual void CancelAndClose();

    RuleTreeWidget* Tree() const { return tree_; }
    RuleTable* Rules() const { return rules_; }
    // The current item's name shown above its fields.
    QLabel* NameLabel() const { return nameLabel_; }
    QPushButton* ApplyButton() const { return btnApply_; }
    QPushButton* OkButton() const { return btnOk_; }
    QPushButton* CancelButton() const { return btnCancel_; }
    QMenu* PopupMenu() const { return popup_; }
    QAction* Action(const QString& name) const;  // "AddG", "AddI", "CopyI", ...
    QString Kind() const { return kind_; }

    // Applies the popup states for a node (as before the popup opens).
    void PreparePopup(QTreeWidgetItem* node);
    // Selects the tree node of an item id; false when absent.
    bool SelectItem(const QString& itemId);
    QTreeWidgetItem* FindNode(const QString& itemId) const;

    // Export and import go to the import/export dialog: mode and text (export) or mode only.
    std::function<void(int mode, const QString& text)> exportHook;
    std::function<void(int mode)> importHook;

protected:
    // The right-hand area where each editor puts its field pages.
    QWidget* FieldArea() const { return fieldArea_; }
    // Data-bound controls: show the current row's field; a change stores it as a pending
    // edit and enables Apply. Memos convert CR LF at the widget.
    // nullText: what the line shows for an empty column (a number edit shows the value
    // the run uses for it).
    void BindLine(QLineEdit* edit, const QString& column, const QString& nullText = QString());
    void BindMemo(QPlainTextEdit* memo, const QString& column, bool listMemo = false);
    void BindCheck(QCheckBox* box, const QString& column);
    // Shows the current row in every bound control.
    void RefreshFields();
    // Tidies the list memos: lines trimmed, empty lines removed.
    void TidyListMemos();
    // Hooks for the editors of each kind: the current row was shown in the bound
    // controls; an item was added (new or copy), renamed or moved to another group.
    virtual void FieldsShown() {}
    // Edits an editor holds outside the rule table until a save of its own (the posting
    // rules' parameter grid until 保存). Written to the rule they were typed for, named
    // by its id, before anything moves or reloads the shown rule: the tree moving to
    // another item, a new item, a copy, a delete of another item, an import, a drop, a
    // rename, Apply, OK and closing. False when the save refuses (it has told why; the
    // edit and the shown rule stay, and the command is dropped).
    virtual bool WriteHeldEdits() { return true; }
    // Drops them: Cancel, or the rule they were typed for deleted.
    virtual void DropHeldEdits() {}
    // Asked before a tree command given by its shortcut runs (it moves to the tree what
    // it acts on): the focused field is left as a click on the tree leaves it, its exit
    // check first. False when the field refused, and the command is dropped.
    virtual bool LeaveFieldForTree();
    virtual void ItemAdded(const QString& /*itemId*/) {}
    virtual void ItemRenamed(const QString& /*itemId*/) {}
    virtual void ItemMoved(const QString& /*itemId*/) {}
    // After the item or empty group of `node` is deleted: the table read again (an item)
    // and standing on the row next to it, the node removed, the node after it (or before
    // it) selected and shown, Apply enabled.
    void RemoveDeletedNode(QTreeWidgetItem* node);
    bool Refreshing() const { return refreshing_; }
    // True while the window closes by 取消 (done runs inside CancelAndClose).
    bool Cancelling() const { return cancelling_; }
    // Before a close that stores (确定, the close box): a rename the database's hold stopped
    // is submitted once more. False when the window stays open (it met the hold again, told).
    bool SubmitHeldRenameForClose();
    // How long the remembered item's write at the close waits for another program's
    // lock: the moment of a commit.
    static constexpr int kRememberBusyWaitMs = 250;
    // Writes the rows changed in the window. False when they could not be written: *held
    // says that another program holds the database (said here at once, the edits kept for
    // the next try), else *error holds the database's reason.
    bool WriteRows(QString* error, bool* held);
    void SetTreeReady(bool ready) { treeReady_ = ready; }
    void done(int r) override;
    // Enter presses a button that has the focus, else only a button the editor made the
    // default for what is shown (default without being auto-default, visible, enabled);
    // in a field it saves, creates, deletes and closes nothing. Esc acts as Cancel,
    // unless it closes a drop-down (or one just asked for that did not open).
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildWindow(const QString& newCaption);
    void FillTree(const std::vector<RuleTreeNode>& groups, qint64 remembered);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const RuleTreeNode& node);
    // After a new item or a copy: table read again, node added, selected and renamed.
    void ShowNewItem(QTreeWidgetItem* group, const RuleTreeNode& node);
    void SortTree();
    void OnCurrentChanged(QTreeWidgetItem* current);
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnDropped(QTreeWidgetItem* item, QTreeWidgetItem* target);
    // Checks and stores the name typed for the node of `item` (the old text still on it).
    // False when it is not stored: refused or failed (told), or met another program's hold
    // (then kept as the held rename, and told once).
    bool SubmitRename(QTreeWidgetItem* item, const QString& typed);
    // A rename whose check or write met another program's hold: the node keeps its name,
    // the hold is told, and the rename opens again with the text typed.
    void KeepHeldRename(const TNData& node, const QString& typed);
    // The node of the held rename, when it is still in the tree.
    QTreeWidgetItem* HeldRenameNode() const;
    bool WritePending();
    void Failed(const QString& what, const QString& error);
    void StoreRemembered();

    struct Binding {
        QWidget* widget;
        QString column;
        int type;  // 0 line, 1 memo, 2 check
        bool listMemo;
        QString nullText;
    };

    QString kind_;
    RuleTable* rules_ = nullptr;
    RuleTreeWidget* tree_ = nullptr;
    QWidget* fieldArea_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QPushButton* btnNew_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnApply_ = nullptr;
    QMenu* popup_ = nullptr;
    QList<QAction*> actions_;
    std::vector<Binding> bindings_;
    DropDownWatch* dropDowns_ = nullptr;
    RenameDelegate* renames_ = nullptr;
    bool treeReady_ = false;
    // Refused moves of the tree whose way back to the node they left is still to come.
    int returnsPending_ = 0;
    // The node the open popup menu was opened for (empty data: none there).
    std::optional<TNData> menuFor_;
    bool refreshing_ = false;
    bool finished_ = false;
    bool cancelling_ = false;
    // A rename that met another program's hold, waiting for the user's next press: Enter
    // in its in-place editor (which opens again with the text typed) or 确定. Nothing else
    // submits it (the editor closing as the focus moves on keeps the text here); Esc in its
    // editor or 取消 gives it up.
    struct HeldRename {
        TNData node;
        QString typed;
    };
    std::optional<HeldRename> heldRename_;
    // The hold a submission met is still to be told: the press that made it is answered.
    bool tellingHeld_ = false;
    // The open in-place editor has committed a changed name.
    bool renameChanged_ = false;
};

// A small editor of one kind: the rule name and one memo column. It proves the editor
// pattern and serves kinds whose full editor is not at hand.
class SimpleRuleEditor : public RuleEditor {
    Q_OBJECT
public:
    SimpleRuleEditor(const QString& kind, const QString& memoColumn, QWidget* parent = nullptr);
    QPlainTextEdit* Memo() const { return memo_; }

private:
    QPlainTextEdit* memo_ = nullptr;
};

// Runs an editor modally: it was created for this opening and is freed at close; an
// editor whose table cannot be loaded closes at once.
void RunRuleEditor(RuleEditor* editor);

// Opens the small editor modally (created on each opening, freed at close).
void ShowSimpleRuleEditor(QWidget* parent, const QString& kind, const QString& memoColumn);

}  // namespace mk
