// The common rule-editor pattern: tree, commands, popup states, rename checks,
// OK/Apply/Cancel and closing.
#include "config/rule_editor.h"

#include "common/settings.h"
#include "config/field_exit.h"
#include "config/ui_helpers.h"
#include "platform/text.h"
#include "storage/dm.h"
#include "storage/jet_sql.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QWindow>
#include <QCollator>
#include <QComboBox>
#include <QKeyEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace mk {

namespace {

// Tree nodes sort by text in Chinese collation order.
class RuleNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        static const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
        return collator.compare(text(0), other.text(0)) < 0;
    }
};

QString RememberedColumn(const QString& kind) {
    const QString k = kind.toLower();
    if (k == u"cj") return QStringLiteral("reccj");
    if (k == u"key") return QStringLiteral("recmg");
    if (k == u"post") return QStringLiteral("recpost");
    if (k == u"plan") return QStringLiteral("recplan");
    return QString();
}

int* RememberedField(const QString& kind) {
    const QString k = kind.toLower();
    if (k == u"cj") return &Settings.reccj;
    if (k == u"key") return &Settings.recmg;
    if (k == u"post") return &Settings.recpost;
    if (k == u"plan") return &Settings.recplan;
    return nullptr;
}

int ExportMode(const QString& kind) {
    const QString k = kind.toLower();
    return k == u"cj" ? 3 : k == u"key" ? 5 : k == u"post" ? 7 : 0;
}

}  // namespace

// Remembers a drop-down the user asked for (a click on the box, F4, Alt+Up/Down, Space)
// until its list is shown. An Esc meant for a list that did not open (an empty box)
// then closes nothing instead of the whole editor.
class DropDownWatch : public QObject {
public:
    using QObject::QObject;

    void Watch(QComboBox* box) {
        if (watched_.contains(box)) return;
        watched_ << box;
        box->installEventFilter(this);
        box->view()->window()->installEventFilter(this);  // the list's popup frame
        connect(box, &QObject::destroyed, this, [this, box] {
            watched_.removeAll(box);
            if (asked_ == box) asked_ = nullptr;
        });
    }

    // The box of the focus widget when an Esc there is taken by its drop-down; the
    // asked-for state ends with it.
    bool TakeEsc(QWidget* focus) {
        QComboBox* box = nullptr;
        for (QWidget* w = focus; w && !box; w = w->parentWidget()) box = qobject_cast<QComboBox*>(w);
        if (!box || box != asked_) return false;
        asked_ = nullptr;
        box->hidePopup();
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* box = qobject_cast<QComboBox*>(o);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (box && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) asked_ = box;
            break;
        case QEvent::KeyPress:
            if (box) {
                const auto* k = static_cast<QKeyEvent*>(e);
                const bool alt = k->modifiers() & Qt::AltModifier;
                if (k->key() == Qt::Key_F4 || (alt && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up)) ||
                    (k->key() == Qt::Key_Space && !box->isEditable()))
                    asked_ = box;
                else if (k->key() != Qt::Key_Escape && asked_ == box)
                    asked_ = nullptr;
            }
            break;
        case QEvent::FocusOut:
            if (box && asked_ == box && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
                asked_ = nullptr;
            break;
        case QEvent::Show:
            // A list that opened takes its own Esc.
            if (!box && asked_ && asked_->view()->window() == o) asked_ = nullptr;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QList<QComboBox*> watched_;
    QComboBox* asked_ = nullptr;
};

// The tree's in-place editor: tells a commit that Enter made from one the focus moving
// on made (a click elsewhere, a message box), and which node the editor was opened for.
class RenameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        editing_ = index;
        enter_ = false;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // True when the commit under way comes from Enter in the editor; read once.
    bool TakeEnter() { return std::exchange(enter_, false); }
    // The node of the editor last opened (invalid once the node is gone).
    QModelIndex Editing() const { return editing_; }
    void EditorClosed() { enter_ = false; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(e);
            const bool plain = !k->modifiers() || k->modifiers() == Qt::KeypadModifier;
            if (plain && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) enter_ = true;
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }

private:
    mutable QPersistentModelIndex editing_;
    mutable bool enter_ = false;
};

namespace {

bool SameNode(const TNData& a, const TNData& b) {
    const bool item = !a.ItemId.isEmpty() && a.ItemId != u"0";
    return a.ItemId == b.ItemId && (item || a.GroupId == b.GroupId);
}

}  // namespace

// ---------------------------------------------------------------- RuleTreeWidget

RuleTreeWidget::RuleTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setAutoScroll(true);
    setAutoScrollMargin(22);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setToolTip(QStringLiteral("点击鼠标右键显示操作菜单"));
}

bool RuleTreeWidget::IsItemNode(const QTreeWidgetItem* n) {
    if (!n) return false;
    const QString id = n->data(0, kItemIdRole).toString();
    return !id.isEmpty() && id != u"0";
}

TNData RuleTreeWidget::NodeData(const QTreeWidgetItem* n) const {
    if (!n) return {};
    return {n->data(0, kGroupIdRole).toString(), n->data(0, kItemIdRole).toString()};
}

void RuleTreeWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (e->source() == this && IsItemNode(currentItem()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void RuleTreeWidget::dragMoveEvent(QDragMoveEvent* e) {
    QTreeWidget::dragMoveEvent(e);  // auto-scroll near the edges
    if (e->source() == this && IsItemNode(currentItem()) && itemAt(e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void RuleTreeWidget::dropEvent(QDropEvent* e) {
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    QTreeWidgetItem* item = currentItem();
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    if (e->source() == this && target && IsItemNode(item) && item != target) emit ItemDropped(item, target);
}

PopupState RulePopupState(const QTreeWidgetItem* node) {
    PopupState s;
    if (!node) return s;
    if (RuleTreeWidget::IsItemNode(node)) {
        s.copyVisible = s.renameEnabled = s.deleteEnabled = s.exportEnabled = true;
    } else {
        s.renameEnabled = true;
        s.deleteEnabled = node->childCount() == 0;
    }
    return s;
}

// ---------------------------------------------------------------- RuleEditor

RuleEditor::RuleEditor(const QString& kind, const QString& newCaption, QWidget* parent)
    : QDialog(parent), kind_(kind.toLower()) {
    rules_ = new RuleTable(kind_, this);
    BuildWindow(newCaption);
}

RuleEditor::~RuleEditor() = default;

void RuleEditor::BuildWindow(const QString& newCaption) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    tree_ = new RuleTreeWidget(this);
    tree_->setMinimumWidth(200);
    left->addWidget(tree_, 1);
    left->addWidget(new QLabel(QStringLiteral("在上方单击鼠标右键操作更多"), this));
    btnNew_ = new QPushButton(newCaption, this);
    left->addWidget(btnNew_);
    root->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("规则名称"), this));
    // The current item's name in blue: text to read (and select with the mouse), no
    // field, so Tab passes it by. Plain text, whatever the name holds; a long name is cut
    // at the edge rather than widening the window.
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("rulename"));
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameLabel_->setFocusPolicy(Qt::NoFocus);
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette p = nameLabel_->palette();
    p.setColor(QPalette::WindowText, BgrColor(0xFF0000));
    nameLabel_->setPalette(p);
    nameRow->addWidget(nameLabel_, 1);
    right->addLayout(nameRow);
    fieldArea_ = new QWidget(this);
    right->addWidget(fieldArea_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk_ = new QPushButton(QStringLiteral("确定"), this);
    btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
    btnApply_ = new QPushButton(QStringLiteral("应用"), this);
    btnApply_->setEnabled(false);
    // No button takes Enter by being first: Enter goes to the fields (keyPressEvent).
    btnNew_->setAutoDefault(false);
    btnOk_->setAutoDefault(false);
    btnCancel_->setAutoDefault(false);
    btnApply_->setAutoDefault(false);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnApply_);
    right->addLayout(buttons);
    root->addLayout(right, 1);

    struct Cmd {
        const char* name;
        const char* caption;
        QKeySequence key;
        void (RuleEditor::*fn)();
    };
    const Cmd cmds[] = {
        {"AddG", "添加组", QKeySequence(Qt::ALT | Qt::Key_G), &RuleEditor::AddGroup},
        {"AddI", "添加规则", QKeySequence(Qt::ALT | Qt::Key_I), &RuleEditor::AddItem},
        {"CopyI", "复制规则", QKeySequence(Qt::ALT | Qt::Key_C), &RuleEditor::CopyItem},
        {"Rename", "重命名", QKeySequence(Qt::ALT | Qt::Key_R), &RuleEditor::RenameSelected},
        {"Del", "删除", QKeySequence(Qt::ALT | Qt::Key_Delete), &RuleEditor::DeleteSelected},
        {"Expand", "展开全部", QKeySequence(Qt::ALT | Qt::Key_E), &RuleEditor::ExpandAll},
        {"Collapse", "折叠全部", QKeySequence(Qt::ALT | Qt::Key_L), &RuleEditor::CollapseAll},
        {"ruleo", "导出...", QKeySequence(Qt::ALT | Qt::Key_O), &RuleEditor::ExportRule},
        {"rulei", "导入...", QKeySequence(Qt::ALT | Qt::Key_N), &RuleEditor::ImportRule},
    };
    for (const Cmd& c : cmds) {
        auto* a = new QAction(QString::fromUtf8(c.caption), this);
        a->setObjectName(QLatin1String(c.name));
        a->setShortcut(c.key);
        a->setShortcutContext(Qt::WindowShortcut);
        // Expanding or collapsing leaves no field; every other command acts from the tree.
        const bool leaves = c.fn != &RuleEditor::ExpandAll && c.fn != &RuleEditor::CollapseAll;
        connect(a, &QAction::triggered, this, [this, fn = c.fn, leaves] {
            // Chosen from the popup: it acts on the node the menu was opened for, or not at all.
            if (menuFor_) {
                const TNData now = tree_->NodeData(tree_->currentItem());
                if (now.ItemId != menuFor_->ItemId || now.GroupId != menuFor_->GroupId) return;
            }
            if (leaves && !LeaveFieldForTree()) return;
            (this->*fn)();
        });
        addAction(a);
        actions_ << a;
    }
    popup_ = new QMenu(this);
    for (const char* n : {"AddI", "CopyI", "AddG", "-", "Expand", "Collapse", "-", "Rename", "Del", "-", "rulei", "ruleo"}) {
        if (n[0] == '-')
            popup_->addSeparator();
        else
            popup_->addAction(Action(QLatin1String(n)));
    }

    connect(btnNew_, &QPushButton::clicked, this, &RuleEditor::AddItem);
    connect(btnOk_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { CancelAndClose(); });
    connect(btnApply_, &QPushButton::clicked, this, &RuleEditor::Apply);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
        if (treeReady_ && !refreshing_ && prev && cur != prev && RuleTreeWidget::IsItemNode(cur) && !WriteHeldEdits()) {
            // Refused: the tree goes back to the node it left once the input is through.
            ++returnsPending_;
            QTimer::singleShot(0, this, [this, prev] {
                --returnsPending_;
                const bool ready = treeReady_;
                treeReady_ = false;
                tree_->setCurrentItem(prev);
                treeReady_ = ready;
            });
            return;
        }
        OnCurrentChanged(cur);
        PreparePopup(cur);
    });
    renames_ = new RenameDelegate(tree_);
    tree_->setItemDelegate(renames_);
    connect(tree_, &QTreeWidget::itemChanged, this, &RuleEditor::OnItemChanged);
    // Esc in the editor of a held rename gives the typed name up, and so does its old name
    // typed back.
    connect(renames_, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
                renames_->EditorClosed();
                // A changed name has been dealt with by the commit (which may have put the
                // old one back into the editor); an unchanged one commits nothing.
                const bool changed = std::exchange(renameChanged_, false);
                QTreeWidgetItem* n = heldRename_ ? tree_->itemFromIndex(renames_->Editing()) : nullptr;
                if (!n || n != HeldRenameNode()) return;
                auto* edit = qobject_cast<QLineEdit*>(editor);
                if (hint == QAbstractItemDelegate::RevertModelCache ||
                    (!changed && edit && TrimW(edit->text()) == n->data(0, kOldTextRole).toString()))
                    heldRename_.reset();
            });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (tree_->topLevelItemCount() > 0) RenameSelected();
    });
    connect(tree_, &RuleTreeWidget::ItemDropped, this, &RuleEditor::OnDropped);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The node under the mouse becomes the selected node before the menu opens (the
        // press has made it current already, unless a refusal dropped the press). A leave
        // the shown rule refuses keeps the selection where it was, and no menu opens.
        // The field the press left is told of first, as a left click tells it, even when
        // the press has moved the focus and the tree already.
        if (returnsPending_ || !LeaveFieldForTree()) return;
        QTreeWidgetItem* n = tree_->itemAt(pos);
        if (n && n != tree_->currentItem()) {
            tree_->setCurrentItem(n);
            if (returnsPending_ || tree_->currentItem() != n) return;
        }
        // On empty space the commands stay on the selected node.
        menuFor_ = tree_->NodeData(n ? n : tree_->currentItem());
        PreparePopup(n);
        popup_->popup(tree_->viewport()->mapToGlobal(pos));
    });
    // The popup's states hold while it is open; afterwards the commands (and their
    // shortcuts) follow the selected node again, whatever node was under the mouse.
    // (A command chosen from it runs before this.)
    connect(popup_, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            menuFor_.reset();
            PreparePopup(tree_->currentItem());
        });
    });
}

QAction* RuleEditor::Action(const QString& name) const {
    for (QAction* a : actions_)
        if (a->objectName() == name) return a;
    return nullptr;
}

void RuleEditor::PreparePopup(QTreeWidgetItem* node) {
    const PopupState s = RulePopupState(node);
    Action(QStringLiteral("CopyI"))->setVisible(s.copyVisible);
    Action(QStringLiteral("Rename"))->setEnabled(s.renameEnabled);
    Action(QStringLiteral("Del"))->setEnabled(s.deleteEnabled);
    Action(QStringLiteral("ruleo"))->setEnabled(s.exportEnabled);
}

bool RuleEditor::Init() {
    if (DM) DM->Qwork->Close();
    QString err;
    std::vector<RuleTreeNode> groups;
    int* remembered = RememberedField(kind_);
    if (!OpenRuleTable(*rules_, kind_, &err) || !LoadRuleTree(kind_, remembered ? *remembered : 0, groups, nullptr, &err)) {
        ShowInfo(this, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
        done(QDialog::Rejected);  // reopens the article query
        return false;
    }
    // The orphan move changed g_id in the database; the table is read again after it.
    rules_->Reopen();
    FillTree(groups, remembered ? *remembered : 0);
    RefreshFields();
    PreparePopup(tree_->currentItem());
    return true;
}

QTreeWidgetItem* RuleEditor::AddNode(QTreeWidgetItem* parent, const RuleTreeNode& node) {
    auto* n = new RuleNode();
    n->setText(0, node.text);
    n->setData(0, kGroupIdRole, node.data.GroupId);
    n->setData(0, kItemIdRole, node.data.ItemId);
    n->setData(0, kOldTextRole, node.text);
    n->setFlags(n->flags() | Qt::ItemIsEditable);
    n->setIcon(0, style()->standardIcon(parent ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
    if (parent)
        parent->addChild(n);
    else
        tree_->addTopLevelItem(n);
    return n;
}

void RuleEditor::FillTree(const std::vector<RuleTreeNode>& groups, qint64 remembered) {
    refreshing_ = true;
    treeReady_ = false;
    tree_->clear();
    QTreeWidgetItem* select = nullptr;
    for (const RuleTreeNode& g : groups) {
        QTreeWidgetItem* gn = AddNode(nullptr, g);
        for (const RuleTreeNode& i : g.children) {
            QTreeWidgetItem* in = AddNode(gn, i);
            if (remembered != 0 && i.data.ItemId.toLongLong() == remembered) select = in;
        }
    }
    refreshing_ = false;
    treeReady_ = true;
    SortTree();
    if (select) {
        tree_->setCurrentItem(select);
        tree_->scrollToItem(select);
    }
}

void RuleEditor::SortTree() { tree_->sortItems(0, Qt::AscendingOrder); }

QTreeWidgetItem* RuleEditor::FindNode(const QString& itemId) const {
    for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* gn = tree_->topLevelItem(g);
        for (int i = 0; i < gn->childCount(); ++i)
            if (gn->child(i)->data(0, kItemIdRole).toString() == itemId) return gn->child(i);
    }
    return nullptr;
}

bool RuleEditor::SelectItem(const QString& itemId) {
    QTreeWidgetItem* n = FindNode(itemId);
    if (!n) return false;
    tree_->setCurrentItem(n);
    return true;
}

void RuleEditor::OnCurrentChanged(QTreeWidgetItem* current) {
    if (!treeReady_ || !RuleTreeWidget::IsItemNode(current)) return;
    rules_->Locate(current->data(0, kItemIdRole).toLongLong());
    RefreshFields();
}

// ---------------------------------------------------------------- fields

void RuleEditor::BindLine(QLineEdit* edit, const QString& column, const QString& nullText) {
    bindings_.push_back({edit, column, 0, false, nullText});
    connect(edit, &QLineEdit::textEdited, this, [this, column](const QString& t) {
        if (refreshing_) return;
        rules_->SetValue(column, t);
        btnApply_->setEnabled(true);
    });
}

void RuleEditor::BindMemo(QPlainTextEdit* memo, const QString& column, bool listMemo) {
    bindings_.push_back({memo, column, 1, listMemo, QString()});
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, column] {
        if (refreshing_) return;
        rules_->SetValue(column, MemoText(memo));
        btnApply_->setEnabled(true);
    });
}

void RuleEditor::BindCheck(QCheckBox* box, const QString& column) {
    bindings_.push_back({box, column, 2, false, QString()});
    connect(box, &QCheckBox::toggled, this, [this, column](bool on) {
        if (refreshing_) return;
        rules_->SetValue(column, on);
        btnApply_->setEnabled(true);
    });
}

void RuleEditor::RefreshFields() {
    refreshing_ = true;
    const bool has = rules_->HasCurrent();
    nameLabel_->setText(has ? rules_->Value(QStringLiteral("name")).toString() : QString());
    for (const Binding& b : bindings_) {
        const QVariant v = has ? rules_->Value(b.column) : QVariant();
        if (b.type == 0)
            static_cast<QLineEdit*>(b.widget)->setText(has && v.isNull() ? b.nullText : v.toString());
        else if (b.type == 1)
            SetMemoText(static_cast<QPlainTextEdit*>(b.widget), v.toString());
        else
            static_cast<QCheckBox*>(b.widget)->setChecked(v.toLongLong() != 0);
        b.widget->setEnabled(has);
    }
    FieldsShown();
    refreshing_ = false;
}

void RuleEditor::TidyListMemos() {
    for (const Binding& b : bindings_) {
        if (b.type != 1 || !b.listMemo) continue;
        auto* memo = static_cast<QPlainTextEdit*>(b.widget);
        QStringList out;
        for (const QString& line : memo->toPlainText().split(QLatin1Char('\n'))) {
            const QString t = TrimW(line);
            if (!t.isEmpty()) out << t;
        }
        const QString tidy = out.join(QStringLiteral("\r\n"));
        if (tidy != MemoText(memo)) {
            SetMemoText(memo, tidy);  // textChanged stores it
        }
    }
}

// ---------------------------------------------------------------- commands

void RuleEditor::Failed(const QString& what, const QString& error) {
    ShowInfo(this, what + (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error));
}

bool RuleEditor::WriteRows(QString* error, bool* held) {
    const UserWrite done = WriteForUser(this, [&] { return rules_->Write(error); }, DatabaseHeldText);
    *held = done == UserWrite::Held;
    return done == UserWrite::Written;
}

bool RuleEditor::WritePending() {
    QString err;
    bool held = false;
    if (WriteRows(&err, &held)) return true;
    if (!held) Failed(QStringLiteral("保存失败"), err);
    btnApply_->setEnabled(true);
    return false;
}

void RuleEditor::AddGroup() {
    RuleTreeNode node;
    QString err;
    const UserWrite done = WriteForUser(this, [&] { return NewRuleGroup(kind_, &node, &err); });
    if (done == UserWrite::Held) return;
    if (done == UserWrite::Failed) return Failed(QStringLiteral("添加组失败"), err);
    QTreeWidgetItem* n = AddNode(nullptr, node);
    SortTree();
    tree_->setCurrentItem(n);
    PreparePopup(n);
    tree_->editItem(n, 0);
    btnApply_->setEnabled(true);
}

void RuleEditor::AddItem() {
    QTreeWidgetItem* sel = tree_->currentItem();
    if (!sel) return ShowInfo(this, QStringLiteral("请选择分组"));
    QTreeWidgetItem* group = sel->parent() ? sel->parent() : sel;
    group->setExpanded(true);
    // The table is read again for the new item: what the shown rule holds goes first.
    if (!WriteHeldEdits() || !WritePending()) return;
    RuleTreeNode node;
    QString err;
    const UserWrite done =
        WriteForUser(this, [&] { return NewRuleItem(kind_, group->data(0, kGroupIdRole).toString(), &node, &err); });
    if (done == UserWrite::Held) return;
    if (done == UserWrite::Failed) return Failed(QStringLiteral("添加规则失败"), err);
    ShowNewItem(group, node);
}

void RuleEditor::ShowNewItem(QTreeWidgetItem* group, const RuleTreeNode& node) {
    rules_->Reopen();
    QTreeWidgetItem* n = AddNode(group, node);
    SortTree();
    tree_->setCurrentItem(n);
    rules_->Locate(node.data.ItemId.toLongLong());
    RefreshFields();
    PreparePopup(n);
    ItemAdded(node.data.ItemId);
    tree_->editItem(n, 0);
    btnApply_->setEnabled(true);
}

void RuleEditor::CopyItem() {
    QTreeWidgetItem* sel = tree_->currentItem();
    if (!RuleTreeWidget::IsItemNode(sel)) return ShowInfo(this, QStringLiteral("请选择要复制的项"));
    sel->parent()->setExpanded(true);
    // The copy is made of the stored row: the shown rule's edits are stored first.
    if (!WriteHeldEdits() || !WritePending()) return;
    RuleTreeNode node;
    QString err;
    const UserWrite done = WriteForUser(
        this, [&] { return CopyRuleItem(kind_, sel->data(0, kItemIdRole).toString(), sel->text(0), &node, &err); });
    if (done == UserWrite::Held) return;
    if (done == UserWrite::Failed) return Failed(QStringLiteral("复制规则失败"), err);
    ShowNewItem(sel->parent(), node);
}

void RuleEditor::RenameSelected() {
    QTreeWidgetItem* n = tree_->currentItem();
    if (!n || !WriteHeldEdits()) return;
    tree_->editItem(n, 0);
    // A rename the database's hold stopped opens with the name typed for it.
    if (heldRename_ && n == HeldRenameNode()) {
        if (auto* edit = qobject_cast<QLineEdit*>(tree_->indexWidget(tree_->indexFromItem(n)))) {
            edit->setText(heldRename_->typed);
            edit->selectAll();
        }
    }
}

void RuleEditor::DeleteSelected() {
    QTreeWidgetItem* sel = tree_->currentItem();
    if (!sel) return;
    if (!AskYesNo(this, QStringLiteral("是否要删除？"))) return;
    const bool isItem = RuleTreeWidget::IsItemNode(sel);
    if (!isItem && sel->childCount() > 0) return ShowInfo(this, QStringLiteral("该分组非空，不能删除"));
    // The edits held for the shown rule go with it when it is the one deleted; otherwise
    // they are stored in it before the table is read again.
    const bool shownGoes = isItem && rules_->HasCurrent() && sel->data(0, kItemIdRole).toLongLong() == rules_->CurrentId();
    if (!shownGoes && !WriteHeldEdits()) return;
    if (isItem && !WritePending()) return;
    QString err;
    DeleteResult r = DeleteResult::Failed;
    // A group's check for items is a read: a hold that keeps readers out is no "not empty".
    if (WriteForUser(this, [&] {
            r = DeleteRuleGroup(kind_, tree_->NodeData(sel), &err);
            return r != DeleteResult::Failed;
        }) == UserWrite::Held)
        return;
    if (r == DeleteResult::GroupNotEmpty) return ShowInfo(this, QStringLiteral("该分组非空，不能删除"));
    if (r == DeleteResult::Failed) return Failed(QStringLiteral("删除失败"), err);
    if (shownGoes) DropHeldEdits();
    RemoveDeletedNode(sel);
}

void RuleEditor::RemoveDeletedNode(QTreeWidgetItem* node) {
    if (heldRename_ && node == HeldRenameNode()) heldRename_.reset();
    if (RuleTreeWidget::IsItemNode(node)) {
        // The table stands on the row that followed the deleted one, as the fields show
        // it when the tree goes on to a group.
        const qint64 follow = rules_->NeighbourId(node->data(0, kItemIdRole).toLongLong());
        rules_->Reopen();
        if (follow) rules_->Locate(follow);
    }
    QTreeWidgetItem* next = tree_->itemBelow(node);
    if (!next) next = tree_->itemAbove(node);
    treeReady_ = false;
    delete node;
    treeReady_ = true;
    if (next) {
        tree_->setCurrentItem(next);
        OnCurrentChanged(next);
    }
    RefreshFields();
    PreparePopup(tree_->currentItem());
    btnApply_->setEnabled(true);
}

void RuleEditor::ExpandAll() {
    tree_->expandAll();
    tree_->scrollToTop();
}

void RuleEditor::CollapseAll() {
    tree_->collapseAll();
    tree_->scrollToTop();
}

void RuleEditor::ExportRule() {
    QTreeWidgetItem* sel = tree_->currentItem();
    if (!RuleTreeWidget::IsItemNode(sel)) return;
    rules_->Locate(sel->data(0, kItemIdRole).toLongLong());
    const QString text = TrimW(ExportRuleText(rules_->CurrentRecord(), kind_));
    if (exportHook) exportHook(ExportMode(kind_), text);
}

void RuleEditor::ImportRule() {
    if (!tree_->currentItem()) return ShowInfo(this, QStringLiteral("请选择方案组"));
    // The shown rule's held edits go to its row (a refusal stops the import); they are
    // written only with a rule imported, and 取消 still drops them.
    if (!WriteHeldEdits()) return;
    if (importHook) importHook(ExportMode(kind_) + 1);
}

bool RuleEditor::Apply() {
    if (!WriteHeldEdits()) return false;
    if (rules_->HasCurrent()) TidyListMemos();
    if (!WritePending()) return false;
    btnApply_->setEnabled(false);
    return true;
}

void RuleEditor::OnItemChanged(QTreeWidgetItem* item, int) {
    if (refreshing_ || !item) return;
    const QString old = item->data(0, kOldTextRole).toString();
    const QString typed = item->text(0);
    if (typed == old) return;
    renameChanged_ = true;
    const bool enter = renames_->TakeEnter();
    if (heldRename_ && SameNode(heldRename_->node, tree_->NodeData(item)) && (!enter || tellingHeld_)) {
        // The editor of a rename the hold stopped closed without Enter (the focus moved on,
        // a box took it): the name typed waits for the next press, nothing is checked.
        heldRename_->typed = typed;
        refreshing_ = true;
        item->setText(0, old);
        refreshing_ = false;
        return;
    }
    SubmitRename(item, typed);
}

bool RuleEditor::SubmitRename(QTreeWidgetItem* item, const QString& typed) {
    const QString old = item->data(0, kOldTextRole).toString();
    auto revert = [&] {
        refreshing_ = true;
        item->setText(0, old);
        refreshing_ = false;
    };
    const TNData node = tree_->NodeData(item);
    const bool isItem = RuleTreeWidget::IsItemNode(item);
    QString name, msg, err;
    bool unchanged = false;
    // The check reads the database: a check that could not run for another program's hold
    // is no "taken"; the name typed is kept for the next press once it is free.
    const UserWrite done = RunUserWrite([&] {
        msg = CheckRuleRename(kind_, node, old, typed, &name, &unchanged);
        // Names renamed but not yet applied count as taken too.
        if (msg.isEmpty() && !unchanged && isItem && rules_->NameTaken(name, node.ItemId.toLongLong()))
            msg = QStringLiteral("名称不能重复");
        if (unchanged || !msg.isEmpty() || isItem) return true;
        return RenameRuleGroup(node.GroupId, name, &err);
    });
    if (done == UserWrite::Held) {
        revert();
        KeepHeldRename(node, typed);
        return false;
    }
    if (heldRename_ && SameNode(heldRename_->node, node)) heldRename_.reset();
    if (unchanged) {
        revert();
        return true;
    }
    if (!msg.isEmpty()) {
        revert();
        ShowInfo(this, msg);
        return false;
    }
    if (!isItem) {
        if (done == UserWrite::Failed) {
            revert();
            Failed(QStringLiteral("重命名失败"), err);
            return false;
        }
    } else {
        // The renamed row by its id: the rename may be committed as the tree moves on to
        // another item, whose row the fields show by then.
        const qint64 id = node.ItemId.toLongLong();
        if (!rules_->SetValueOf(id, QStringLiteral("name"), name)) {
            revert();
            Failed(QStringLiteral("重命名失败"), QString());
            return false;
        }
        if (rules_->HasCurrent() && rules_->CurrentId() == id) nameLabel_->setText(name);
        btnApply_->setEnabled(true);
        ItemRenamed(node.ItemId);
    }
    refreshing_ = true;
    item->setText(0, name);
    item->setData(0, kOldTextRole, name);
    refreshing_ = false;
    SortTree();
    return true;
}

void RuleEditor::KeepHeldRename(const TNData& node, const QString& typed) {
    heldRename_ = HeldRename{node, typed};
    tellingHeld_ = true;
    // Told once the tree's own commit is through, and only then the rename opens again
    // with what was typed (a box shown over an open editor would close it), when its node
    // is still the selected one. The user goes on from there: nothing but the next press
    // submits it again.
    QTimer::singleShot(0, this, [this] {
        TellDatabaseHeld(this);
        tellingHeld_ = false;
        QTreeWidgetItem* n = HeldRenameNode();
        if (n && n == tree_->currentItem() && isVisible()) RenameSelected();
    });
}

QTreeWidgetItem* RuleEditor::HeldRenameNode() const {
    if (!heldRename_) return nullptr;
    const TNData& node = heldRename_->node;
    const bool group = node.ItemId.isEmpty() || node.ItemId == u"0";
    if (!group) return FindNode(node.ItemId);
    for (int g = 0; g < tree_->topLevelItemCount(); ++g)
        if (tree_->topLevelItem(g)->data(0, kGroupIdRole).toString() == node.GroupId) return tree_->topLevelItem(g);
    return nullptr;
}

bool RuleEditor::SubmitHeldRenameForClose() {
    if (!heldRename_) return true;
    if (tellingHeld_) return false;  // the press that made the close has met the hold already
    QTreeWidgetItem* n = HeldRenameNode();
    if (!n) {
        heldRename_.reset();
        return true;
    }
    // What its editor holds, when it is open still.
    QString typed = heldRename_->typed;
    if (auto* edit = qobject_cast<QLineEdit*>(tree_->indexWidget(tree_->indexFromItem(n)))) typed = edit->text();
    if (TrimW(typed) != n->data(0, kOldTextRole).toString()) SubmitRename(n, typed);
    else heldRename_.reset();
    return !heldRename_;
}

void RuleEditor::OnDropped(QTreeWidgetItem* item, QTreeWidgetItem* target) {
    if (!WriteHeldEdits()) return;
    QTreeWidgetItem* group = target->parent() ? target->parent() : target;
    const QString gid = group->data(0, kGroupIdRole).toString();
    QString err;
    const UserWrite done =
        WriteForUser(this, [&] { return MoveRuleItem(kind_, item->data(0, kItemIdRole).toString(), gid, &err); });
    if (done == UserWrite::Held) return;
    if (done == UserWrite::Failed) return Failed(QStringLiteral("移动失败"), err);
    treeReady_ = false;
    QTreeWidgetItem* from = item->parent();
    from->takeChild(from->indexOfChild(item));
    group->addChild(item);
    item->setData(0, kGroupIdRole, gid);
    treeReady_ = true;
    SortTree();
    group->setExpanded(true);
    tree_->setCurrentItem(item);
    PreparePopup(item);
    ItemMoved(item->data(0, kItemIdRole).toString());
}

// ---------------------------------------------------------------- keys

bool RuleEditor::LeaveFieldForTree() {
    QWidget* field = QApplication::focusWidget();
    if (!field || field->window() != this || field == tree_ || tree_->isAncestorOf(field)) return true;
    // A refusal is told with a box; where the focus stands once it has gone is up to the
    // window system, so the refusal is learnt from the count of refusals told.
    const int refusals = FieldExits::Refusals();
    tree_->setFocus(Qt::OtherFocusReason);
    return FieldExits::Refusals() == refusals;
}

void RuleEditor::showEvent(QShowEvent* e) {
    if (!dropDowns_) dropDowns_ = new DropDownWatch(this);
    for (QComboBox* box : findChildren<QComboBox*>()) dropDowns_->Watch(box);
    QDialog::showEvent(e);
}

void RuleEditor::keyPressEvent(QKeyEvent* e) {
    const bool plain = !e->modifiers() || (e->modifiers() == Qt::KeypadModifier && e->key() == Qt::Key_Enter);
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // A key the fields leave over reaches the window here. A button reached by Tab
        // is pressed by it; otherwise only a save button the editor made the default of
        // what is shown takes it. (Qt's dialog would press the first button instead:
        // 新建规则 adding a row.)
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
            e->accept();
            focused->click();
            return;
        }
        for (QPushButton* b : findChildren<QPushButton*>()) {
            if (b->window() == this && b->isDefault() && !b->autoDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                break;
            }
        }
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Cancel)) {
        e->accept();
        if (dropDowns_ && dropDowns_->TakeEsc(focusWidget())) return;
        CancelAndClose();  // Qt's dialog would reject, which writes the pending edit
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- closing

void RuleEditor::CancelAndClose() {
    heldRename_.reset();
    DropHeldEdits();
    rules_->Cancel();
    cancelling_ = true;
    done(QDialog::Rejected);
    cancelling_ = false;
}

void RuleEditor::StoreRemembered() {
    QTreeWidgetItem* sel = tree_->currentItem();
    int* field = RememberedField(kind_);
    if (field && RuleTreeWidget::IsItemNode(sel)) *field = sel->data(0, kItemIdRole).toInt();
}

void RuleEditor::done(int r) {
    if (finished_) return QDialog::done(r);
    // A rename the database's hold stopped is submitted with the close; met again, it keeps
    // the window open (取消 drops it).
    if (!cancelling_ && !SubmitHeldRenameForClose()) return;
    if (!WriteHeldEdits()) return;  // refused: stays open with the edit
    if (r == QDialog::Accepted && rules_->HasCurrent()) TidyListMemos();
    if (!WritePending()) return;  // stays open; Cancel discards
    StoreRemembered();
    if (DM) {
        const QString col = RememberedColumn(kind_);
        int* field = RememberedField(kind_);
        if (!col.isEmpty() && field) {
            // Closing waits for no other program here (取消 above all, which writes nothing
            // else): while one holds the database the item stays remembered in the settings
            // record, and the main window stores it as it closes.
            const ShortBusyWait moment(DM->Conn, kRememberBusyWaitMs);
            AdHocQuery q;
            q.SetSql("update base set " + col + "=:v");
            q.Bind(QStringLiteral("v"), *field);
            q.Exec();
        }
        const qint64 plan = ParseSqlId(CurPlanId).value_or(0);
        DM->Qwork->SetSql(QStringLiteral("select * from list where actionflag=false and planid=:p order by id "),
                          {{QStringLiteral("p"), plan}});
        // Nor does the main window's list wait for a program that keeps readers out: it
        // is read again with the run's next step.
        const ShortBusyWait moment(DM->Conn, kRememberBusyWaitMs);
        DM->Qwork->Open();
    }
    finished_ = true;
    QDialog::done(r);
}

// ---------------------------------------------------------------- SimpleRuleEditor

SimpleRuleEditor::SimpleRuleEditor(const QString& kind, const QString& memoColumn, QWidget* parent)
    : RuleEditor(kind, QStringLiteral("新建规则"), parent) {
    setWindowTitle(QStringLiteral("规则设置"));
    auto* lay = new QVBoxLayout(FieldArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new QLabel(memoColumn, FieldArea()));
    memo_ = new QPlainTextEdit(FieldArea());
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    lay->addWidget(memo_, 1);
    BindMemo(memo_, memoColumn, true);
    resize(640, 420);
}

void RunRuleEditor(RuleEditor* editor) {
    editor->setAttribute(Qt::WA_DeleteOnClose);
    if (!editor->Init()) {
        delete editor;
        return;
    }
    editor->exec();
}

void ShowSimpleRuleEditor(QWidget* parent, const QString& kind, const QString& memoColumn) {
    RunRuleEditor(new SimpleRuleEditor(kind, memoColumn, parent));
}

}  // namespace mk
