// The data-item tab of the collection-rule editor (item list, name, tidy group, options,
// pattern; add, save, delete) and the tag buttons that insert pattern tags into fields.
#include "config/cj_editor.h"
#include "config/cj_tests.h"

#include "config/ui_helpers.h"
#include "platform/text.h"
#include "storage/records.h"
#include "text/tags.h"
#include "text/texthelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>

namespace mk {

namespace {

// A drop-down list that refills itself just before it opens.
class RefillingCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Runs just before the list opens; when it is empty the popup opens with the entries it
    // already has.
    std::function<void()> beforePopup;
    void showPopup() override {
        if (beforePopup) beforePopup();
        QComboBox::showPopup();
    }
};

// Object names of the eight option boxes. They must match the names given in BuildItemsTab,
// because ReloadDataItems unticks the boxes through this list.
const char* const kOptionBoxes[] = {"itemglobal", "itemdown", "itemisurl", "itemfake",
                                    "itemissp",   "itemtrim", "itemnull",  "itemdecode"};

// Keeps the rest of an input (the press, release and keys of the click or key that left a
// field) from the widgets of one window while it lasts.
class InputHold : public QObject {
public:
    // The holder is a child of the window, so it is destroyed with it. The filter is installed on
    // the whole application so that it sees events for every widget. HoldItemInput finds the
    // holder again by this object name.
    explicit InputHold(QWidget* window) : QObject(window), window_(window) {
        setObjectName(Name());
        qApp->installEventFilter(this);
    }
    // Removing the filter here means that deleting the holder is all it takes to end the hold.
    ~InputHold() override { qApp->removeEventFilter(this); }
    static QString Name() { return QStringLiteral("mk_item_input_hold"); }
    // Swallows mouse, wheel, key and context-menu events only when their target widget belongs to
    // the held window. Input to any other top-level window, such as a message box, passes through.
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu: {
            auto* w = qobject_cast<QWidget*>(o);
            return w && w->window() == window_;
        }
        default:
            return false;
        }
    }

private:
    QWidget* window_;
};

// Accepts plain Return or Enter, with the keypad flag masked out. For example, keypad Enter is
// true and Shift+Return is false. ShortcutOverride is included so that a window shortcut can be
// blocked before the key press arrives.
bool IsEnter(const QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    const auto* k = static_cast<const QKeyEvent*>(e);
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & ~Qt::KeypadModifier) == 0;
}

// Enter on the controls of the data-item tab (the pattern memo aside, where it is a line
// break) presses 保存 while it is the default button, that is while an item is shown, and
// does nothing else.
class EnterSavesItem : public QObject {
public:
    // The filter does not own the button; its parent only decides how long the filter lives.
    EnterSavesItem(QPushButton* save, QObject* parent) : QObject(parent), save_(save) {}
    // Every Enter is consumed, whether or not 保存 gets clicked, so no other control on the tab acts
    // on it. On the key press, 保存 is clicked when it is the button being pressed or is the default
    // button, and it is visible and enabled.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!IsEnter(e)) return false;
        e->accept();  // a shortcut of the window gets no Enter from here
        if (e->type() == QEvent::ShortcutOverride) return true;
        const bool pressed = o == save_ || save_->isDefault();
        if (pressed && save_->isVisible() && save_->isEnabled()) save_->click();
        return true;
    }

private:
    QPushButton* save_;
};

}  // namespace

// Builds the data-item tab and registers each named control in controls_, so the other methods
// reach it through Control(name). Row 0 holds the heading. Column 0 of rows 1 and 2 holds the item
// list with its buttons. Column 1 holds the name and options in row 1 and the pattern panel in row
// 2, which is the row that stretches.
QWidget* TFrm_pz_cj::BuildItemsTab() {
    auto* w = new QWidget(FieldArea());
    auto* g = new QGridLayout(w);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("从各级页面中采集各项信息，如文章标题、正文、日期、作者等所需资料"), w));
    head->addWidget(HelpIcon(QStringLiteral("Image15")));
    head->addStretch(1);
    g->addLayout(head, 0, 0, 1, 2);

    auto* leftPane = new QWidget(w);
    auto* left = new QVBoxLayout(leftPane);
    left->setContentsMargins(0, 0, 0, 0);
    items_ = new QListWidget(w);
    items_->setObjectName(QStringLiteral("userparalist"));
    items_->setFixedWidth(125);
    controls_.insert(items_->objectName(), items_);
    left->addWidget(items_, 1);
    auto* btns = new QHBoxLayout;
    // Makes a tool button for the row under the list and registers it under its object name.
    auto tool = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(w);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        controls_.insert(b->objectName(), b);
        btns->addWidget(b);
        return b;
    };
    auto* add = tool("btn_paraadd", QStringLiteral("+"), QStringLiteral("增加数据项"));
    auto* del = tool("btn_paradel", QStringLiteral("-"), QStringLiteral("删除数据项"));
    // A click on + or - leaves the field being edited, as a click on any other control
    // does: the item is saved before the list is reloaded, or a refusal keeps it shown.
    add->setFocusPolicy(Qt::ClickFocus);
    del->setFocusPolicy(Qt::ClickFocus);
    // Auto-default is off, so 保存 becomes the default button only through setDefault in
    // ShowDataItem. That is what limits Enter to the times when an item is shown.
    auto* save = new QPushButton(QStringLiteral("保存"), w);
    save->setObjectName(QStringLiteral("btn_parasave"));
    save->setAutoDefault(false);
    controls_.insert(save->objectName(), save);
    btns->addWidget(save);
    left->addLayout(btns);
    g->addWidget(leftPane, 1, 0, 2, 1);

    auto* topRight = new QWidget(w);
    auto* right = new QVBoxLayout(topRight);
    right->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("数据项名称:"), w));
    auto* name = new QLineEdit(w);
    name->setObjectName(QStringLiteral("itemname"));
    name->setMaxLength(100);
    name->setToolTip(QStringLiteral("输入易于记忆识别的项目名称"));
    controls_.insert(name->objectName(), name);
    name->installEventFilter(this);  // leaving the name saves the item, as the pattern's leave does
    nameRow->addWidget(name, 1);
    nameRow->addWidget(new QLabel(QStringLiteral("关联整理组:"), w));
    // The tidy-group choices are refilled from the rule each time the list opens, so groups added
    // on the tidy tab show up without a reload.
    auto* glz = new RefillingCombo(w);
    glz->setObjectName(QStringLiteral("itemglz"));
    glz->setMaxVisibleItems(12);
    glz->setToolTip(QStringLiteral("本项对应的数据整理（过滤、替换等）方案"));
    controls_.insert(glz->objectName(), glz);
    nameRow->addWidget(glz, 1);
    auto* tozl = new QToolButton(w);
    tozl->setObjectName(QStringLiteral("btn_tozl"));
    tozl->setText(QStringLiteral("..."));
    controls_.insert(tozl->objectName(), tozl);
    nameRow->addWidget(tozl);
    right->addLayout(nameRow);

    auto* opts = new QGroupBox(QStringLiteral("选项"), w);
    auto* og = new QGridLayout(opts);
    // The eight boxes fill a 4-column grid: i / 4 gives the row and i % 4 the column, so row 0
    // holds the first four, row 1 the rest, and the extension field goes in row 2.
    const std::pair<const char*, const char*> boxes[] = {
        {"itemglobal", "匹配多条"}, {"itemdown", "包含文件"}, {"itemisurl", "作为文件网址"}, {"itemfake", "伪原创"},
        {"itemissp", "有分页"},     {"itemtrim", "去首尾空白"}, {"itemnull", "不允许空"},     {"itemdecode", "字符解码"}};
    int i = 0;
    for (const auto& [n, caption] : boxes) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), opts);
        c->setObjectName(QLatin1String(n));
        controls_.insert(c->objectName(), c);
        c->installEventFilter(this);
        og->addWidget(c, i / 4, i % 4);
        const QString boxName = c->objectName();
        // The name is copied before the lambda takes it, so each connection reports its own box.
        connect(c, &QCheckBox::clicked, this, [this, boxName] { ItemOptionClicked(boxName); });
        ++i;
    }
    og->addWidget(new QLabel(QStringLiteral("指定扩展名:"), opts), 2, 0);
    auto* ext = new QLineEdit(opts);
    ext->setObjectName(QStringLiteral("itemextname"));
    ext->setMaxLength(100);
    controls_.insert(ext->objectName(), ext);
    ext->installEventFilter(this);
    og->addWidget(ext, 2, 1, 1, 3);
    right->addWidget(opts);
    g->addWidget(topRight, 1, 1);

    // The pattern panel; its hot spot widens it over the item list and back.
    auto* panRule = new QWidget(w);
    panRule->setObjectName(QStringLiteral("pan_rule"));
    controls_.insert(panRule->objectName(), panRule);
    auto* panLayout = new QVBoxLayout(panRule);
    panLayout->setContentsMargins(0, 0, 0, 0);
    auto* ruleHead = new QHBoxLayout;
    auto* spot = new QToolButton(panRule);
    spot->setObjectName(QStringLiteral("pan_rule_spot"));
    spot->setArrowType(Qt::LeftArrow);
    spot->setAutoRaise(true);
    spot->setToolTip(QStringLiteral("单击加宽或还原规则栏"));
    ruleHead->addWidget(spot);
    ruleHead->addWidget(new QLabel(QStringLiteral("数据项采集规则:*"), w));
    auto* rule = new QPlainTextEdit(w);
    rule->setObjectName(QStringLiteral("itemrule"));
    rule->setLineWrapMode(QPlainTextEdit::NoWrap);
    controls_.insert(rule->objectName(), rule);
    rule->installEventFilter(this);
    // The content tag may be inserted only once per pattern; the variable tag may be repeated.
    BuildTagButton(ruleHead, QStringLiteral("TB5"), QStringLiteral("itemrule"),
                   {{QStringLiteral("项目内容"), QStringLiteral("<%content%>"), true},
                    {QStringLiteral("变量标记"), QStringLiteral("<%var%>"), false}});
    ruleHead->addStretch(1);
    panLayout->addLayout(ruleHead);
    panLayout->addWidget(rule, 1);
    g->addWidget(panRule, 2, 1);
    g->setRowStretch(2, 1);
    g->setColumnStretch(1, 1);
    // The arrow type records the layout. A left arrow with the panel in the grid widens it: the
    // list keeps row 1 only, capped at 153 pixels, and the panel spans both columns of row 2. Any
    // other state puts back the two-column layout and lifts the cap.
    connect(spot, &QToolButton::clicked, this, [g, leftPane, panRule, spot, this] {
        const bool wide = g->indexOf(panRule) >= 0 && spot->arrowType() == Qt::LeftArrow;
        g->removeWidget(leftPane);
        g->removeWidget(panRule);
        if (wide) {
            items_->setMaximumHeight(153);
            g->addWidget(leftPane, 1, 0);
            g->addWidget(panRule, 2, 0, 1, 2);
            spot->setArrowType(Qt::RightArrow);
        } else {
            items_->setMaximumHeight(QWIDGETSIZE_MAX);
            g->addWidget(leftPane, 1, 0, 2, 1);
            g->addWidget(panRule, 2, 1);
            spot->setArrowType(Qt::LeftArrow);
        }
    });

    // Marks the item as edited: 保存 and the window's apply button both become usable.
    auto dirty = [this] {
        Control(QStringLiteral("btn_parasave"))->setEnabled(true);
        ApplyButton()->setEnabled(true);
    };
    // A click shows the item even when the row does not change. A row change is ignored while
    // showing_ is set, so clearing or refilling the list does not reload the fields.
    connect(items_, &QListWidget::itemClicked, this, [this] { ShowDataItem(); });
    connect(items_, &QListWidget::currentRowChanged, this, [this] {
        if (!showing_) ShowDataItem();
    });
    // 删除 is usable only while at least one line is ticked; a tick on any line rechecks every line.
    connect(items_, &QListWidget::itemChanged, this, [this] {
        bool any = false;
        for (int r = 0; r < items_->count(); ++r) any = any || items_->item(r)->checkState() == Qt::Checked;
        Control(QStringLiteral("btn_paradel"))->setEnabled(any);
    });
    connect(add, &QToolButton::clicked, this, &TFrm_pz_cj::AddDataItem);
    connect(del, &QToolButton::clicked, this, &TFrm_pz_cj::DeleteDataItems);
    connect(save, &QPushButton::clicked, this, [this] {
        // A refusal leaves the focus where it put it (the pattern with the faulty span) and
        // 保存 usable for the next try.
        const int refusals = FieldExits::Refusals();
        // With no current row there is nothing to keep, so even a refusal continues and disables
        // 保存.
        if (!SaveDataItem() && items_->currentRow() >= 0) return;
        Control(QStringLiteral("btn_parasave"))->setEnabled(false);
        ApplyButton()->setEnabled(true);
        // A level on 采集页 whose change was refused on the way there keeps the focus.
        if (FieldExits::Refusals() == refusals) ApplyButton()->setFocus();
    });
    // Each user edit is checked against the forbidden symbols. On a hit a message is shown and the
    // field is cleared and focused. The item is marked as edited either way.
    auto forbid = [this, dirty](QLineEdit* e, const QString& keys, const QString& msg) {
        connect(e, &QLineEdit::textEdited, this, [this, e, keys, msg, dirty] {
            if (ContainsAnyKeyword(e->text(), keys)) {
                ShowInfo(this, msg);
                e->clear();
                e->setFocus();
            }
            dirty();
        });
    };
    forbid(name, QStringLiteral("< > = [ ] / @ % '"), QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号"));
    // The extension also forbids ',' because the option text joins its ten pieces with ','. A
    // comma inside the extension would shift every later piece when the text is read back.
    forbid(ext, QStringLiteral("< > . = [ ] / @ % ' ,"), QStringLiteral("名称不能含有“< > . [ ] = / @ % ' ”等符号"));
    // A single blank first entry stands for no group. The entry shown before the refill is chosen
    // again by its text; if it is gone, findText gives -1 and nothing is shown.
    glz->beforePopup = [this, glz] {
        const QString keep = glz->currentText();
        glz->clear();
        glz->addItem(QStringLiteral(" "));
        for (const QString& n : MemoLines(Rules()->Value(QStringLiteral("zhengliname")).toString()))
            if (!IsBlankW(n)) glz->addItem(n);
        glz->setCurrentIndex(glz->findText(keep));
    };
    glz->installEventFilter(this);
    connect(glz, &QComboBox::activated, this, dirty);
    // Text set by ShowDataItem or ReloadDataItems runs while showing_ is set, so only typing marks
    // the item as edited.
    connect(rule, &QPlainTextEdit::textChanged, this, [this, dirty] {
        if (!showing_) dirty();
    });
    // The held tidy group is stored before another group is shown. If that store fails, the tab
    // stays on the group being edited. The group is looked up by its exact trimmed text, and the
    // first match is selected.
    connect(tozl, &QToolButton::clicked, this, [this, glz] {
        pages_->setCurrentIndex(kCjTabTidy);
        if (!StoreHeldTidyGroup()) return;
        const QString group = TrimW(glz->currentText());
        if (group.isEmpty()) return;
        for (int i = 0; i < groupList_->count(); ++i)
            if (groupList_->item(i)->text() == group) {
                groupList_->setCurrentRow(i);
                ShowTidyGroup();
                groupList_->setFocus();
                break;
            }
    });
    // The filter goes on every child that exists now, except the pattern memo and its inner
    // widgets, where Enter starts a new line.
    auto* enter = new EnterSavesItem(save, this);
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c != rule && !rule->isAncestorOf(c)) c->installEventFilter(enter);
    return w;
}

// The main part of the button inserts the first tag of items, and the arrow offers them all, so
// items must not be empty. A test button named name + "_1" is added only when the field has a step
// test.
void TFrm_pz_cj::BuildTagButton(QBoxLayout* into, const QString& name, const QString& target,
                                const QList<std::tuple<QString, QString, bool>>& items) {
    auto* b = new QToolButton(FieldArea());
    b->setObjectName(name);
    b->setText(QStringLiteral("插入标记"));
    b->setPopupMode(QToolButton::MenuButtonPopup);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, BgrColor(14955013));
    b->setPalette(p);
    auto* menu = new QMenu(b);
    for (const auto& [caption, tag, once] : items) {
        QAction* a = menu->addAction(caption);
        // Structured bindings cannot be captured by a lambda in C++17, so the tag and its once
        // flag are copied into plain locals first.
        const QString t = tag;
        const bool o = once;
        connect(a, &QAction::triggered, this, [this, target, t, o] {
            InsertTag(qobject_cast<QPlainTextEdit*>(Control(target)), t, o);
        });
    }
    b->setMenu(menu);
    connect(b, &QToolButton::clicked, this, [menu] { menu->actions().first()->trigger(); });
    controls_.insert(name, b);
    into->addWidget(b);
    // The step test of the field.
    if (!HasStepTest(name)) return;
    auto* t = new QToolButton(FieldArea());
    t->setObjectName(name + QStringLiteral("_1"));
    t->setText(QStringLiteral("测试"));
    t->setToolTip(QStringLiteral("单击测试本规则"));
    controls_.insert(t->objectName(), t);
    connect(t, &QToolButton::clicked, this, [this, name] { RunStepTest(name); });
    into->addWidget(t);
}

// A null target does nothing. A tag allowed once is refused with a message when the text already
// holds it, ignoring case.
void TFrm_pz_cj::InsertTag(QPlainTextEdit* target, const QString& tag, bool once) {
    if (!target) return;
    if (once && TagAlreadyThere(target->toPlainText(), tag)) return ShowInfo(this, QStringLiteral("此标记已存在，不能重复插入"));
    target->insertPlainText(tag);  // a typed change: the binding stores it
    target->setFocus();
}

// ---------------------------------------------------------------- items

void TFrm_pz_cj::ReloadDataItems() {
    // showing_ is set so the row changes caused by clearing and refilling do not reload the
    // fields. The earlier value is restored afterwards, so a caller that had set it keeps it.
    const bool was = showing_;
    showing_ = true;
    items_->clear();
    // Each stored name line becomes one unticked, tickable entry.
    for (const QString& n : MemoLines(TrimW(Rules()->Value(QStringLiteral("userparaname")).toString()))) {
        auto* it = new QListWidgetItem(n, items_);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    auto* glz = static_cast<QComboBox*>(Control(QStringLiteral("itemglz")));
    glz->clear();
    glz->addItem(QStringLiteral(" "));
    for (const QString& n : MemoLines(Rules()->Value(QStringLiteral("zhengliname")).toString()))
        if (!IsBlankW(n)) glz->addItem(n);
    // Index -1 shows no group at all, which is different from the blank 'no group' entry.
    glz->setCurrentIndex(-1);
    auto* name = static_cast<QLineEdit*>(Control(QStringLiteral("itemname")));
    name->clear();
    name->setEnabled(true);
    static_cast<QPlainTextEdit*>(Control(QStringLiteral("itemrule")))->clear();
    for (const char* b : kOptionBoxes) static_cast<QCheckBox*>(Control(QLatin1String(b)))->setChecked(false);
    auto* ext = static_cast<QLineEdit*>(Control(QStringLiteral("itemextname")));
    ext->clear();
    // The extension is usable only while 作为文件网址 is ticked, and nothing is ticked now.
    ext->setEnabled(false);
    Control(QStringLiteral("btn_paradel"))->setEnabled(false);
    // With no item shown, 保存 is no longer default, so Enter on the tab does nothing.
    static_cast<QPushButton*>(Control(QStringLiteral("btn_parasave")))->setDefault(false);
    showing_ = was;
}

// Fills the fields from the blocks named after the current entry: the pattern comes from
// userpararule and the options from userparaflag. With no current entry, only the enabling and 保存
// are updated.
void TFrm_pz_cj::ShowDataItem() {
    const bool was = showing_;
    showing_ = true;
    auto check = [this](const char* n, bool on) { static_cast<QCheckBox*>(Control(QLatin1String(n)))->setChecked(on); };
    if (QListWidgetItem* it = items_->currentItem()) {
        const QString n = it->text();
        static_cast<QLineEdit*>(Control(QStringLiteral("itemname")))->setText(n);
        SetMemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("itemrule"))),
                    BlockContent(n, Rules()->Value(QStringLiteral("userpararule")).toString()));
        const QString block = BlockContent(n, Rules()->Value(QStringLiteral("userparaflag")).toString());
        const CjItemOptions o = ParseItemOptions(block);
        check("itemglobal", o.global);
        check("itemdown", o.down);
        check("itemisurl", o.isurl);
        check("itemfake", o.fake);
        check("itemissp", o.issp);
        check("itemtrim", o.trim);
        check("itemnull", o.notNull);
        check("itemdecode", o.decode);
        auto* glz = static_cast<QComboBox*>(Control(QStringLiteral("itemglz")));
        int sel = -1;
        // A group is chosen only when the block has at least 4 pieces, the same limit
        // ParseItemOptions uses. An empty group selects the blank entry, and names are compared
        // ignoring case. With a 3-piece block, every box is off and no group is shown.
        if (SplitText(block, u",").size() >= 4) {
            const QString want = o.tidyGroup.isEmpty() ? QStringLiteral(" ") : o.tidyGroup;
            for (int i = 0; i < glz->count(); ++i)
                if (glz->itemText(i).compare(want, Qt::CaseInsensitive) == 0) {
                    sel = i;
                    break;
                }
        }
        glz->setCurrentIndex(sel);
        static_cast<QLineEdit*>(Control(QStringLiteral("itemextname")))->setText(o.ext);
        Control(QStringLiteral("itemextname"))->setEnabled(o.isurl);
    }
    ApplyItemEnabling();
    // The name shown is a change of the name: 保存 is usable, and as the default button
    // it takes Enter.
    Control(QStringLiteral("btn_parasave"))->setEnabled(true);
    static_cast<QPushButton*>(Control(QStringLiteral("btn_parasave")))->setDefault(true);
    showing_ = was;
}

// The fixed items lock some controls. Which ones depends on the name field as it stands, not on
// the list entry.
void TFrm_pz_cj::ApplyItemEnabling() {
    const CjItemEnabling e = ItemEnablingFor(static_cast<QLineEdit*>(Control(QStringLiteral("itemname")))->text());
    Control(QStringLiteral("itemname"))->setEnabled(e.name);
    Control(QStringLiteral("itemisurl"))->setEnabled(e.isurl);
    Control(QStringLiteral("itemdown"))->setEnabled(e.down);
    Control(QStringLiteral("itemglobal"))->setEnabled(e.global);
    Control(QStringLiteral("itemissp"))->setEnabled(e.issp);
    Control(QStringLiteral("itemnull"))->setEnabled(e.notNull);
    Control(QStringLiteral("itemrule"))->setEnabled(e.rule);
    Control(QStringLiteral("TB5"))->setEnabled(e.rule);
    // While a test runs, the test button keeps the state the test gave it.
    if (!testing_) Control(QStringLiteral("TB5_1"))->setEnabled(e.rule);
}

// Keeps the file options consistent. Ticking 包含文件, or clicking 有分页 while 包含文件 is on, clears
// 作为文件网址. Ticking 伪原创 does the same. Ticking 作为文件网址 clears 包含文件 and 伪原创. The extension is usable
// only while 作为文件网址 is on.
void TFrm_pz_cj::ItemOptionClicked(const QString& box) {
    auto* down = static_cast<QCheckBox*>(Control(QStringLiteral("itemdown")));
    auto* isurl = static_cast<QCheckBox*>(Control(QStringLiteral("itemisurl")));
    auto* fake = static_cast<QCheckBox*>(Control(QStringLiteral("itemfake")));
    QWidget* ext = Control(QStringLiteral("itemextname"));
    if ((box == u"itemdown" || box == u"itemissp") && down->isChecked()) {
        isurl->setChecked(false);
        ext->setEnabled(false);
    }
    if (box == u"itemisurl") {
        if (isurl->isChecked()) {
            down->setChecked(false);
            fake->setChecked(false);
        }
        ext->setEnabled(isurl->isChecked());
    }
    if (box == u"itemfake" && fake->isChecked()) {
        isurl->setChecked(false);
        ext->setEnabled(false);
    }
    Control(QStringLiteral("btn_parasave"))->setEnabled(true);
    ApplyButton()->setEnabled(true);
}

// The blank 'no group' entry is trimmed to an empty tidy group. The extension is passed as typed;
// ItemOptionsText trims it.
CjItemOptions TFrm_pz_cj::ItemOptionsShown() const {
    auto on = [this](const char* n) { return static_cast<QCheckBox*>(Control(QLatin1String(n)))->isChecked(); };
    CjItemOptions o;
    o.global = on("itemglobal");
    o.down = on("itemdown");
    o.isurl = on("itemisurl");
    o.tidyGroup = TrimW(static_cast<QComboBox*>(Control(QStringLiteral("itemglz")))->currentText());
    o.fake = on("itemfake");
    o.ext = static_cast<QLineEdit*>(Control(QStringLiteral("itemextname")))->text();
    o.issp = on("itemissp");
    o.trim = on("itemtrim");
    o.notNull = on("itemnull");
    o.decode = on("itemdecode");
    return o;
}

// Returns before rule and row are filled when there is no current entry or rule. Otherwise the
// stored columns and the shown names go to SaveItemBlocks. After a save, the trimmed name is
// written back to the field and the entry, and only the columns that changed are written to the
// row.
TFrm_pz_cj::ItemSaveOutcome TFrm_pz_cj::StoreDataItem() {
    ItemSaveOutcome o;
    const int row = items_->currentRow();
    if (row < 0 || !Rules()->HasCurrent()) return o;
    o.rule = Rules()->CurrentId();
    o.row = row;
    auto* nameEdit = static_cast<QLineEdit*>(Control(QStringLiteral("itemname")));
    CjItemColumns cols{Rules()->Value(QStringLiteral("userparaname")).toString(),
                       Rules()->Value(QStringLiteral("userpararule")).toString(),
                       Rules()->Value(QStringLiteral("userparaflag")).toString()};
    QStringList list;
    for (int i = 0; i < items_->count(); ++i) list << items_->item(i)->text();
    const CjItemColumns before = cols;
    // The memo text is brought to the stored form, so a pattern left untouched compares equal to
    // the stored one.
    const QString pattern = PatternFromMemo(MemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("itemrule")))));
    o.save = SaveItemBlocks(cols, list, row, nameEdit->text(), pattern, ItemOptionsShown());
    if (!o.save.saved) return o;
    nameEdit->setText(o.save.name);
    items_->item(row)->setText(o.save.name);
    // Pairs each column name with its member, so one loop can compare and write all three.
    const std::pair<const char*, QString CjItemColumns::*> colsOf[] = {{"userparaname", &CjItemColumns::userparaname},
                                                                       {"userpararule", &CjItemColumns::userpararule},
                                                                       {"userparaflag", &CjItemColumns::userparaflag}};
    for (const auto& [c, m] : colsOf)
        if (cols.*m != before.*m) SetRowValue(QLatin1String(c), cols.*m);
    // The item counts as unassigned only when it has a pattern and no page level lists it.
    o.unassigned =
        !IsBlankW(pattern) && !ItemOnAPage(Rules()->Value(QStringLiteral("pagesitem")).toString(), o.save.name);
    return o;
}

// Tells the user the outcome of a store and returns true when a message box was shown. With
// toPages set, a newly saved item no page lists also leads to the 采集页 tab with that item selected.
bool TFrm_pz_cj::TellDataItemSave(const ItemSaveOutcome& o, bool toPages) {
    if (o.row < 0) return false;
    // The box, the tab switch and the focus moves below leave no item field.
    const QScopedValueRollback<bool> telling(tellingItem_, true);
    // Another rule may be shown by now (the click that left chose it): only the box then.
    const bool sameRule = Rules()->HasCurrent() && Rules()->CurrentId() == o.rule;
    if (!o.save.saved) {
        // The item stays as typed: its tab is brought back and the focus goes to the faulty
        // pattern with the reported span selected, or back to the field that was left.
        if (sameRule && items_->currentRow() == o.row) {
            if (pages_->currentIndex() != kCjTabItems) pages_->setCurrentIndex(kCjTabItems);
            auto* rule = static_cast<QPlainTextEdit*>(Control(QStringLiteral("itemrule")));
            // A faulty pattern takes the focus with its span selected. Otherwise the focus goes
            // back to the field that was left, or to the name when no field is recorded.
            QWidget* field = o.save.start >= 0 ? rule : o.from ? o.from.data() : Control(QStringLiteral("itemname"));
            if (field && field->isEnabled()) field->setFocus(Qt::OtherFocusReason);
            SelectMemoSpan(rule, o.save.start, o.save.length);
        }
        ShowInfo(this, o.save.message);
        return true;
    }
    // An item deleted meanwhile has nothing to be assigned.
    if (!o.unassigned || (sameRule && items_->findItems(o.save.name, Qt::MatchFixedString | Qt::MatchCaseSensitive).isEmpty()))
        return false;
    ShowInfo(this, QStringLiteral("“") + o.save.name + QStringLiteral("”尚未关联采集页，请前往设置"));
    // A message only when the rule has changed or the caller asked not to move.
    if (!sameRule || !toPages) return true;
    // A level with unsaved changes goes to the rule before the levels are shown again.
    if (!StoreHeldPage()) return true;
    pages_->setCurrentIndex(kCjTabPages);
    // Without a current level the levels are reloaded; otherwise the shown level is refreshed, so
    // the unassigned list includes the new item.
    if (pageList_->currentRow() < 0) ReloadPages();  // the unassigned list reflects the save
    else ShowPage();
    for (int i = 0; i < freeItems_->count(); ++i)
        if (freeItems_->item(i)->text().compare(o.save.name, Qt::CaseInsensitive) == 0) {
            freeItems_->setCurrentRow(i);
            break;
        }
    freeItems_->setFocus();
    return true;
}

// Returns whether the item was saved; the result is also shown to the user.
bool TFrm_pz_cj::SaveDataItem() {
    leftItem_.reset();  // a leave's save not yet told is told by this one
    const ItemSaveOutcome o = StoreDataItem();
    TellDataItemSave(o);
    return o.save.saved;
}

// Stores the item when a field of the tab loses focus. Nothing happens while an outcome is being
// told, after closing, or without a rule. The extension is trimmed and stripped of '.' before the
// store.
void TFrm_pz_cj::LeaveDataItem(QWidget* from) {
    if (tellingItem_ || closed_ || !Rules()->HasCurrent()) return;
    if (from->objectName() == u"itemextname") {
        auto* ext = static_cast<QLineEdit*>(from);
        ext->setText(TrimW(ext->text()).remove(QLatin1Char('.')));
    }
    const ItemSaveOutcome o = StoreDataItem();
    if (o.row < 0) return;
    // A press on 取消 drops the edits anyway: a refusal has nothing to keep there.
    if (!o.save.saved && QApplication::focusWidget() == CancelButton()) return;
    const bool waiting = leftItem_.has_value();
    // A refusal waiting to be told stays the one told: later leaves of the same input are
    // focus moves that its telling undoes.
    if (waiting && !leftItem_->save.saved) return;
    // A newer outcome replaces a waiting one that saved, so only the latest is told.
    leftItem_ = o;
    leftItem_->from = from;
    // The click or key that left does not take effect.
    if (!o.save.saved) HoldItemInput(true);
    // Only the first leave of an input schedules the telling; later leaves just update leftItem_.
    if (!waiting) AfterInput(this, [this] { FinishDataItemLeave(); });
}

// Keeps at most one holder, found among the direct children by name. Releasing deletes it, which
// also removes its filter.
void TFrm_pz_cj::HoldItemInput(bool hold) {
    QObject* held = findChild<QObject*>(InputHold::Name(), Qt::FindDirectChildrenOnly);
    if (hold && !held) new InputHold(this);
    if (!hold) delete held;
}

// Finishes a pending leave and may move to the 采集页 tab; returns whether a message was shown.
bool TFrm_pz_cj::FinishDataItemLeave() {
    bool refused = false;
    return FinishDataItemLeave(true, &refused);
}

// Finishes a pending leave without moving to another tab. Returns true when the store was refused,
// so a command in progress should stop.
bool TFrm_pz_cj::ItemLeaveStopsCommand() {
    bool refused = false;
    FinishDataItemLeave(false, &refused);
    return refused;
}

// The hold is released first, so the message box and the focus moves work normally. The pending
// outcome is taken even when nothing is told, so it cannot be told twice.
bool TFrm_pz_cj::FinishDataItemLeave(bool toPages, bool* refused) {
    HoldItemInput(false);
    if (!leftItem_) return false;
    ItemSaveOutcome o = *leftItem_;
    leftItem_.reset();
    if (closed_ || !isVisible() || !Rules()->HasCurrent()) return false;
    // The click that left may have changed the same item further (a box ticked, a tidy
    // group chosen): the item still shown is stored with it.
    if (o.save.saved && Rules()->CurrentId() == o.rule && items_->currentRow() == o.row &&
        items_->item(o.row)->text() == o.save.name) {
        // Guarded so that this store's own focus changes do not count as new leaves.
        const QScopedValueRollback<bool> telling(tellingItem_, true);
        o = StoreDataItem();
    }
    *refused = o.row >= 0 && !o.save.saved;
    return TellDataItemSave(o, toPages);
}

// Reloads first, so an entry added earlier and never saved disappears. The new name exists only in
// the list until it is saved. For example, with 数据项1 and 数据项3 present, the new entry is 数据项2.
void TFrm_pz_cj::AddDataItem() {
    if (!Rules()->HasCurrent()) return;
    ReloadDataItems();
    QStringList names;
    for (int i = 0; i < items_->count(); ++i) names << items_->item(i)->text();
    auto* it = new QListWidgetItem(NextItemName(names), items_);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
    // The row change is hidden from the currentRowChanged handler; ShowDataItem is called once,
    // explicitly, after it.
    showing_ = true;
    items_->setCurrentItem(it);
    showing_ = false;
    ShowDataItem();
}

// Collects each line's name and tick. Fixed items and lines above the first fixed item are never
// removed. If nothing went, a message explains why; otherwise all three columns are written and
// the list is reloaded.
void TFrm_pz_cj::DeleteDataItems() {
    if (!Rules()->HasCurrent()) return;
    CjItemColumns cols{Rules()->Value(QStringLiteral("userparaname")).toString(),
                       Rules()->Value(QStringLiteral("userpararule")).toString(),
                       Rules()->Value(QStringLiteral("userparaflag")).toString()};
    QStringList list;
    QList<bool> ticked;
    for (int i = 0; i < items_->count(); ++i) {
        list << items_->item(i)->text();
        ticked << (items_->item(i)->checkState() == Qt::Checked);
    }
    if (DeleteItems(cols, list, ticked) == 0) {
        ShowInfo(this, QStringLiteral("没有勾选要删除的采集项；缩略图、标题、正文、文章网址等项不能删除"));
    } else {
        SetRowValue(QStringLiteral("userpararule"), cols.userpararule);
        SetRowValue(QStringLiteral("userparaflag"), cols.userparaflag);
        SetRowValue(QStringLiteral("userparaname"), cols.userparaname);
        ReloadDataItems();
    }
    // The apply button is enabled and focused whether or not anything was deleted.
    ApplyButton()->setEnabled(true);
    ApplyButton()->setFocus();
}

}  // namespace mk
