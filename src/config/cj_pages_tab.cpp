// The collection-page and tidy-group tabs of the collection-rule editor.
#include "config/cj_editor.h"

#include "config/rule_io.h"

#include "config/cj_pages.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "platform/text.h"
#include "storage/records.h"
#include "text/tags.h"
#include "text/texthelpers.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>

namespace mk {

namespace {

// The object name is the key under which controls_ stores the button, so Control() can find it
// later.
QToolButton* Tool(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// Item texts in row order; the level and group commands take these as the current list.
QStringList ListTexts(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

}  // namespace

QWidget* TFrm_pz_cj::BuildPagesTab() {
    // Every control reached later is put in controls_ under its object name, where Control(name)
    // looks it up.
    auto* w = new QWidget(FieldArea());
    auto* g = new QGridLayout(w);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("采集页"), w));
    head->addWidget(HelpIcon(QStringLiteral("Image17")));
    head->addStretch(1);
    g->addLayout(head, 0, 0, 1, 4);
    pageList_ = new QListWidget(w);
    pageList_->setObjectName(QStringLiteral("Lpages"));
    pageList_->setFixedWidth(110);
    controls_.insert(pageList_->objectName(), pageList_);
    g->addWidget(pageList_, 1, 0, 3, 1);
    auto* lb = new QHBoxLayout;
    auto* add = Tool(w, "btn_pagesadd", QStringLiteral("+"), QStringLiteral("增加采集页"));
    auto* del = Tool(w, "btn_pagesdel", QStringLiteral("-"), QStringLiteral("删除采集页"));
    // A click on + or - leaves the field being edited, as a click on any other control
    // does: its check (the pattern's tags) and the level's save run before the levels are read.
    add->setFocusPolicy(Qt::StrongFocus);
    del->setFocusPolicy(Qt::StrongFocus);
    auto* save = new QPushButton(QStringLiteral("保存"), w);
    save->setObjectName(QStringLiteral("btn_pagessave"));
    save->setAutoDefault(false);
    for (QWidget* b : {static_cast<QWidget*>(add), static_cast<QWidget*>(del), static_cast<QWidget*>(save)}) {
        controls_.insert(b->objectName(), b);
        lb->addWidget(b);
    }
    g->addLayout(lb, 4, 0);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("页面名称"), w));
    auto* name = new QLineEdit(w);
    name->setObjectName(QStringLiteral("pagesname"));
    // Caps characters only; SavePageBlocks also checks 20 bytes of GBK.
    name->setMaxLength(20);
    name->setToolTip(QStringLiteral("输入易于记忆识别的页面名称"));
    controls_.insert(name->objectName(), name);
    nameRow->addWidget(name, 1);
    g->addLayout(nameRow, 1, 1, 1, 3);

    auto* itemsBox = new QGridLayout;
    itemsBox->addWidget(new QLabel(QStringLiteral("本页采集数据项:"), w), 0, 0);
    itemsBox->addWidget(new QLabel(QStringLiteral("待选数据项:"), w), 0, 2);
    pageItems_ = new QListWidget(w);
    pageItems_->setObjectName(QStringLiteral("Lpageitems"));
    // Both item lists sort themselves, so a moved item lands in order rather than at the end.
    pageItems_->setSortingEnabled(true);
    freeItems_ = new QListWidget(w);
    freeItems_->setObjectName(QStringLiteral("Litems"));
    freeItems_->setSortingEnabled(true);
    controls_.insert(pageItems_->objectName(), pageItems_);
    controls_.insert(freeItems_->objectName(), freeItems_);
    itemsBox->addWidget(pageItems_, 1, 0, 2, 1);
    itemsBox->addWidget(freeItems_, 1, 2, 2, 1);
    auto* toL = Tool(w, "btn_pages2L", QStringLiteral("<"), QStringLiteral("选取在本页面中进行采集的数据项"));
    auto* toR = Tool(w, "btn_pages2R", QStringLiteral(">"), QStringLiteral("取消该数据项，它不在本页里采集"));
    controls_.insert(toL->objectName(), toL);
    controls_.insert(toR->objectName(), toR);
    itemsBox->addWidget(toL, 1, 1);
    itemsBox->addWidget(toR, 2, 1);
    g->addLayout(itemsBox, 2, 1, 1, 3);

    auto* ruleBox = new QVBoxLayout;
    auto* rh = new QHBoxLayout;
    rh->addWidget(new QLabel(QStringLiteral("下级页面网址规则"), w));
    using Tags = QList<std::tuple<QString, QString, bool>>;
    BuildTagButton(rh, QStringLiteral("TB11"), QStringLiteral("pagesrule"),
                   Tags{{QStringLiteral("页面地址"), QStringLiteral("<%fileid%>"), true},
                        {QStringLiteral("变量标记"), QStringLiteral("<%var%>"), false},
                        {QStringLiteral("辅助地址1"), QStringLiteral("<%itemdata1%>"), true},
                        {QStringLiteral("辅助地址2"), QStringLiteral("<%itemdata2%>"), true},
                        {QStringLiteral("辅助地址3"), QStringLiteral("<%itemdata3%>"), true}});
    rh->addStretch(1);
    ruleBox->addLayout(rh);
    auto* rule = new QPlainTextEdit(w);
    rule->setObjectName(QStringLiteral("pagesrule"));
    rule->setLineWrapMode(QPlainTextEdit::NoWrap);
    controls_.insert(rule->objectName(), rule);
    rule->installEventFilter(this);
    ruleBox->addWidget(rule, 1);
    auto* uh = new QHBoxLayout;
    uh->addWidget(new QLabel(QStringLiteral("下级页面网址合成"), w));
    auto* url = new QPlainTextEdit(w);
    url->setObjectName(QStringLiteral("pagesurl"));
    // One text line plus 12 pixels, so the address template looks like a single-line field.
    url->setFixedHeight(url->fontMetrics().height() + 12);
    url->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    url->setLineWrapMode(QPlainTextEdit::NoWrap);
    controls_.insert(url->objectName(), url);
    url->installEventFilter(this);
    uh->addWidget(url, 1);
    BuildTagButton(uh, QStringLiteral("TB12"), QStringLiteral("pagesurl"),
                   Tags{{QStringLiteral("页面地址"), QStringLiteral("<%fileid%>"), false},
                        {QStringLiteral("辅助地址1"), QStringLiteral("<%itemdata1%>"), false},
                        {QStringLiteral("辅助地址2"), QStringLiteral("<%itemdata2%>"), false},
                        {QStringLiteral("辅助地址3"), QStringLiteral("<%itemdata3%>"), false}});
    ruleBox->addLayout(uh);
    g->addLayout(ruleBox, 3, 1, 2, 3);
    g->setRowStretch(3, 1);

    // Marks the shown level changed unless showing_ is set, which the fill methods set while
    // writing into the fields so their own writes are not taken for edits.
    auto dirty = [this] {
        if (showing_) return;
        HoldPage();
        Control(QStringLiteral("btn_pagessave"))->setEnabled(true);
    };
    // A click shows the level; the handler below covers the keys.
    connect(pageList_, &QListWidget::itemClicked, this, [this] { ShowChosenPage(); });
    // A level chosen with the keys is shown as a click shows it.
    connect(pageList_, &QListWidget::currentRowChanged, this, [this] {
        // The focus and no-mouse-button test leaves clicks to itemClicked, so a click does not
        // show the level twice.
        if (!showing_ && pageList_->hasFocus() && QGuiApplication::mouseButtons() == Qt::NoButton) ShowChosenPage();
    });
    // textEdited fires only on typing, not on setText, so showing a level never reaches here.
    connect(name, &QLineEdit::textEdited, this, [this, name, dirty] {
        if (ContainsAnyKeyword(name->text(), u"< > = [ ] / @ % '")) {
            ShowInfo(this, QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号"));
            // The whole name is cleared on a forbidden symbol, and the level still counts as
            // changed.
            name->clear();
            name->setFocus();
        }
        dirty();
    });
    connect(rule, &QPlainTextEdit::textChanged, this, [this, dirty] {
        if (!showing_) dirty();
    });
    connect(url, &QPlainTextEdit::textChanged, this, [this, dirty] {
        if (!showing_) dirty();
    });
    // Moves the current item of `from` to `to`; with no level or no item chosen nothing happens.
    auto move = [this](QListWidget* from, QListWidget* to) {
        if (!pageList_->currentItem() || !from->currentItem()) return;
        const QString n = from->currentItem()->text();
        // Exact text match: a name already in the target stays in the source and is not added
        // twice.
        if (to->findItems(n, Qt::MatchExactly).isEmpty()) {
            to->addItem(n);
            delete from->takeItem(from->currentRow());
            // The level is stored at once after a move; a refusal shows its message and leaves the
            // change held.
            SavePage();
        }
        // The level is held and 保存 enabled even when nothing moved.
        HoldPage();
        Control(QStringLiteral("btn_pagessave"))->setEnabled(true);
        Control(QStringLiteral("btn_pagessave"))->setFocus();
    };
    connect(toL, &QToolButton::clicked, this, [this, move] { move(freeItems_, pageItems_); });
    connect(toR, &QToolButton::clicked, this, [this, move] { move(pageItems_, freeItems_); });
    // The level commands read the levels again: the level shown is stored first.
    connect(add, &QToolButton::clicked, this, [this] {
        // A refused store leaves the tab as it is and adds nothing.
        if (!StoreHeldPage()) return;
        // The list is rebuilt from the stored names column first, so it holds only stored levels
        // before the new one.
        ReloadPages();
        // The new level exists only in the list until 保存 stores it; with no blocks under its name,
        // ShowPage shows empty fields.
        pageList_->addItem(NextFreeName(QStringLiteral("新页面"), ListTexts(pageList_)));
        pageList_->setCurrentRow(pageList_->count() - 1);
        ShowPage();
    });
    connect(del, &QToolButton::clicked, this, [this] {
        // The level deleted takes its unsaved change along; another level shown keeps its own.
        if (pageList_->currentRow() != shownPageRow_ && !StoreHeldPage()) return;
        // Works on the stored columns of the current rule row, not on the fields.
        CjPageColumns cols{Rules()->Value(QStringLiteral("pagesname")).toString(), Rules()->Value(QStringLiteral("pagesitem")).toString(),
                           Rules()->Value(QStringLiteral("pagesrule")).toString(), Rules()->Value(QStringLiteral("pagesurl")).toString()};
        QStringList levels = ListTexts(pageList_);
        // Empty both after a deletion and for a row that is not last; ShowPage enables - only on
        // the last level.
        const QString msg = DeleteLastLevel(cols, levels, pageList_->currentRow());
        if (!msg.isEmpty()) return ShowInfo(this, msg);
        SetRowValue(QStringLiteral("pagesname"), cols.pagesname);
        SetRowValue(QStringLiteral("pagesitem"), cols.pagesitem);
        SetRowValue(QStringLiteral("pagesrule"), cols.pagesrule);
        SetRowValue(QStringLiteral("pagesurl"), cols.pagesurl);
        // Reloading then refilling the page combos keeps a deleted level out of them.
        ReloadPages();
        FillPageLists();
        ApplyButton()->setFocus();
    });
    connect(save, &QPushButton::clicked, this, [this, name] {
        // A name the save refuses stays focused and selected, with 保存 usable for the next try.
        if (!SavePage() && pageList_->currentRow() >= 0 && Rules()->HasCurrent()) {
            name->setFocus();
            name->selectAll();
            return;
        }
        // Otherwise 保存 is disabled and 应用 enabled and focused.
        Control(QStringLiteral("btn_pagessave"))->setEnabled(false);
        ApplyButton()->setEnabled(true);
        ApplyButton()->setFocus();
    });
    return w;
}

void TFrm_pz_cj::ReloadPages() {
    // showing_ keeps the clearing below from counting as edits, and its old value is put back so a
    // caller that set it keeps it.
    const bool was = showing_;
    showing_ = true;
    freeItems_->clear();
    freeItems_->addItems(UnassignedItems(Rules()->Value(QStringLiteral("userparaname")).toString(),
                                         Rules()->Value(QStringLiteral("pagesitem")).toString()));
    // After a reload nothing is shown: held changes are forgotten and shownPageRow_ is -1 until
    // ShowPage runs.
    pageHeld_ = false;
    shownPageRow_ = -1;
    pageList_->clear();
    for (const QString& l : MemoLines(Rules()->Value(QStringLiteral("pagesname")).toString()))
        if (!IsBlankW(l)) pageList_->addItem(l);
    pageItems_->clear();
    static_cast<QLineEdit*>(Control(QStringLiteral("pagesname")))->clear();
    static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesrule")))->clear();
    static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesurl")))->clear();
    // - stays disabled until ShowPage shows the last level.
    Control(QStringLiteral("btn_pagesdel"))->setEnabled(false);
    TakeEnter(static_cast<QPushButton*>(Control(QStringLiteral("btn_pagessave"))), false);
    showing_ = was;
}

void TFrm_pz_cj::FillPageLists() {
    const bool was = showing_;
    showing_ = true;
    // With no current rule the wanted text is empty.
    const QString from = Rules()->HasCurrent() ? Rules()->Value(QStringLiteral("spfrompage")).toString() : QString();
    for (const char* n : {"spfrompage", "spfrompage2"}) {
        auto* c = static_cast<QComboBox*>(Control(QLatin1String(n)));
        c->clear();
        c->addItems(ListTexts(pageList_));
        // Both combos get every level and select the one stored in spfrompage; findText gives -1
        // for a missing name, leaving no selection.
        c->setCurrentIndex(c->findText(from));
    }
    showing_ = was;
}

void TFrm_pz_cj::ShowPage() {
    QListWidgetItem* it = pageList_->currentItem();
    // With no current level the fields keep what they hold.
    if (!it) return;
    const bool was = showing_;
    showing_ = true;
    pageHeld_ = false;
    // StorePage writes to this row later, even after the list's selection moves.
    shownPageRow_ = pageList_->currentRow();
    const QString n = it->text();
    static_cast<QLineEdit*>(Control(QStringLiteral("pagesname")))->setText(n);
    // The free list is computed again from the stored items column each time a level is shown.
    freeItems_->clear();
    freeItems_->addItems(UnassignedItems(Rules()->Value(QStringLiteral("userparaname")).toString(),
                                         Rules()->Value(QStringLiteral("pagesitem")).toString()));
    pageItems_->clear();
    for (const QString& l : MemoLines(TrimW(BlockContent(n, Rules()->Value(QStringLiteral("pagesitem")).toString()))))
        if (!IsBlankW(l)) pageItems_->addItem(TrimW(l));
    // The pattern keeps its outer whitespace; items and address are trimmed.
    SetMemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesrule"))),
                BlockContent(n, Rules()->Value(QStringLiteral("pagesrule")).toString()));
    SetMemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesurl"))),
                TrimW(BlockContent(n, Rules()->Value(QStringLiteral("pagesurl")).toString())));
    // Only the last level can be deleted, matching DeleteLastLevel.
    Control(QStringLiteral("btn_pagesdel"))->setEnabled(pageList_->currentRow() == pageList_->count() - 1);
    TakeEnter(static_cast<QPushButton*>(Control(QStringLiteral("btn_pagessave"))), true);
    showing_ = was;
}

QString TFrm_pz_cj::StorePage() {
    // The shown level's row, not the current row, which may already point elsewhere.
    const int row = shownPageRow_;
    if (row < 0 || !Rules()->HasCurrent()) return QString();
    CjPageColumns cols{Rules()->Value(QStringLiteral("pagesname")).toString(), Rules()->Value(QStringLiteral("pagesitem")).toString(),
                       Rules()->Value(QStringLiteral("pagesrule")).toString(), Rules()->Value(QStringLiteral("pagesurl")).toString()};
    // The copy taken before the save lets only the changed columns be written back.
    const CjPageColumns before = cols;
    QStringList levels = ListTexts(pageList_);
    // The pattern goes through PatternFromMemo; name, items and address go as the fields hold
    // them.
    const CjBlockSave r = SavePageBlocks(
        cols, levels, row, static_cast<QLineEdit*>(Control(QStringLiteral("pagesname")))->text(), ListTexts(pageItems_),
        PatternFromMemo(MemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesrule"))))),
        MemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesurl")))));
    // A refusal returns its message with nothing written; the caller decides how to show it.
    if (!r.saved) return r.message;
    // The list entry takes the trimmed name that was saved.
    pageList_->item(row)->setText(r.name);
    // Member pointers pair each column name with its field, so one loop compares and writes all
    // four.
    const std::pair<const char*, QString CjPageColumns::*> colsOf[] = {{"pagesname", &CjPageColumns::pagesname},
                                                                       {"pagesitem", &CjPageColumns::pagesitem},
                                                                       {"pagesrule", &CjPageColumns::pagesrule},
                                                                       {"pagesurl", &CjPageColumns::pagesurl}};
    for (const auto& [c, m] : colsOf)
        if (cols.*m != before.*m) SetRowValue(QLatin1String(c), cols.*m);
    pageHeld_ = false;
    return QString();
}

bool TFrm_pz_cj::SavePage() {
    // No shown level or no current rule: false with no message.
    if (shownPageRow_ < 0 || !Rules()->HasCurrent()) return false;
    const QString refused = StorePage();
    // Also false on a refusal, after its message is shown.
    if (!refused.isEmpty()) ShowInfo(this, refused);
    return refused.isEmpty();
}

// ---------------------------------------------------------------- tidy groups

QWidget* TFrm_pz_cj::BuildTidyTab() {
    auto* w = new QWidget(FieldArea());
    auto* g = new QGridLayout(w);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("整理组:"), w));
    head->addWidget(HelpIcon(QStringLiteral("Image10")));
    head->addStretch(1);
    g->addLayout(head, 0, 0);
    groupList_ = new QListWidget(w);
    groupList_->setObjectName(QStringLiteral("Lzlnames"));
    groupList_->setFixedWidth(120);
    controls_.insert(groupList_->objectName(), groupList_);
    g->addWidget(groupList_, 1, 0, 2, 1);
    auto* gb = new QGridLayout;
    int k = 0;
    // Three buttons per row: k / 3 picks the row and k % 3 the column, so 导出 and 删除 sit on the
    // second row.
    const std::tuple<const char*, const char*> cmds[] = {{"btn_zladd", "增加"}, {"btn_zlcopy", "复制"}, {"btn_zlin", "导入"},
                                                         {"btn_zlout", "导出"}, {"btn_zldel", "删除"}};
    for (const auto& [n, t] : cmds) {
        auto* b = Tool(w, n, QString::fromUtf8(t), QString::fromUtf8(t));
        controls_.insert(b->objectName(), b);
        gb->addWidget(b, k / 3, k % 3);
        ++k;
    }
    g->addLayout(gb, 3, 0);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("当前组标题:"), w));
    auto* name = new QLineEdit(w);
    name->setObjectName(QStringLiteral("zlname"));
    controls_.insert(name->objectName(), name);
    name->installEventFilter(this);
    nameRow->addWidget(name, 1);
    auto* presets = new QToolButton(w);
    presets->setObjectName(QStringLiteral("TB13"));
    presets->setText(QStringLiteral("预设整理规则"));
    presets->setPopupMode(QToolButton::MenuButtonPopup);
    QPalette p = presets->palette();
    p.setColor(QPalette::ButtonText, BgrColor(14955013));
    presets->setPalette(p);
    controls_.insert(presets->objectName(), presets);
    auto* menu = new QMenu(presets);
    // A caption's index is the preset number given to TidyPresetFinds: 0 the default set, 1 to 15
    // the single presets.
    const char* captions[] = {"常用整理规则", "过滤全部Html标记", "过滤所有链接", "过滤表格标记", "过滤表格",
                              "过滤层标记", "过滤层", "过滤script脚本", "过滤事件脚本", "过滤select选单",
                              "过滤form表单", "过滤输入框1", "过滤输入框2", "过滤Iframe", "过滤object对象", "过滤字样式"};
    // Appends one row per find with an empty replacement; the group is only held until saved.
    auto addPreset = [this](int preset) {
        for (const QString& f : TidyPresetFinds(preset)) {
            const int r = grid_->rowCount();
            grid_->insertRow(r);
            grid_->setItem(r, 0, new QTableWidgetItem(f));
            grid_->setItem(r, 1, new QTableWidgetItem(QString()));
        }
        HoldTidyGroup();
        Control(QStringLiteral("btn_zlsave"))->setEnabled(true);
    };
    // 16 is the number of captions.
    for (int i = 0; i < 16; ++i)
        connect(menu->addAction(QString::fromUtf8(captions[i])), &QAction::triggered, this, [addPreset, i] { addPreset(i); });
    presets->setMenu(menu);
    // The button's own part adds the default set; its arrow opens the menu.
    connect(presets, &QToolButton::clicked, this, [addPreset] { addPreset(0); });
    nameRow->addWidget(presets);
    auto* tidyTest = new QToolButton(w);
    tidyTest->setObjectName(QStringLiteral("TB13_1"));
    tidyTest->setText(QStringLiteral("测试"));
    tidyTest->setToolTip(QStringLiteral("单击测试本规则"));
    controls_.insert(tidyTest->objectName(), tidyTest);
    connect(tidyTest, &QToolButton::clicked, this, [this] { RunStepTest(QStringLiteral("TB13")); });
    nameRow->addWidget(tidyTest);
    g->addLayout(nameRow, 0, 1, 1, 2);

    // Column 0 holds find texts, column 1 replacements.
    grid_ = new QTableWidget(0, 2, w);
    grid_->setObjectName(QStringLiteral("zlitems"));
    // Tab leaves the grid for the next control (the arrow keys move between cells).
    grid_->setTabKeyNavigation(false);
    grid_->setHorizontalHeaderLabels({QStringLiteral("规则"), QStringLiteral("替换值")});
    grid_->setColumnWidth(0, 226);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // cells change through the text editor
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    controls_.insert(grid_->objectName(), grid_);
    g->addWidget(grid_, 1, 1, 2, 2);
    auto* rb = new QHBoxLayout;
    const std::tuple<const char*, const char*, const char*> rows[] = {{"btn_zlitemadd", "+", "增加整理规则"},
                                                                      {"btn_zlitemdel", "-", "删除整理规则"},
                                                                      {"btn_zlitemup", "↑", "上移"},
                                                                      {"btn_zlitemdown", "↓", "下移"}};
    for (const auto& [n, t, h] : rows) {
        auto* b = Tool(w, n, QString::fromUtf8(t), QString::fromUtf8(h));
        controls_.insert(b->objectName(), b);
        rb->addWidget(b);
    }
    rb->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("保存"), w);
    save->setObjectName(QStringLiteral("btn_zlsave"));
    save->setAutoDefault(false);
    controls_.insert(save->objectName(), save);
    rb->addWidget(save);
    g->addLayout(rb, 3, 1, 1, 2);
    g->setRowStretch(1, 1);
    g->setColumnStretch(1, 1);

    connect(groupList_, &QListWidget::itemClicked, this, [this] { ShowChosenTidyGroup(); });
    // Keys show a group as a click does; clicks are left to itemClicked.
    connect(groupList_, &QListWidget::currentRowChanged, this, [this] {
        if (groupList_->hasFocus() && QGuiApplication::mouseButtons() == Qt::NoButton) ShowChosenTidyGroup();
    });
    connect(name, &QLineEdit::textEdited, this, [this] {
        HoldTidyGroup();
        Control(QStringLiteral("btn_zlsave"))->setEnabled(true);
    });
    // The current row is the first argument; - is enabled once a row is current.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (r >= 0) Control(QStringLiteral("btn_zlitemdel"))->setEnabled(true);
    });
    grid_->installEventFilter(this);  // F2 opens the cell's text editor
    // A cell is edited in the text editor: find texts in mode 1, replacements in mode 2.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        QTableWidgetItem* it = grid_->item(r, c);
        // A cancelled editor changes nothing; on acceptance the cell is replaced with EditorText.
        if (!EditTextWithTags(this, c == 0 ? kEditFind : kEditReplace, it ? it->text() : QString())) return;
        grid_->setItem(r, c, new QTableWidgetItem(EditorText));
        HoldTidyGroup();
        Control(QStringLiteral("btn_zlsave"))->setEnabled(true);
        // The group is stored right after each cell edit; a refusal focuses the bad cell or the
        // name.
        SaveTidyGroup();
    });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlitemadd"))), &QToolButton::clicked, this, [this] {
        // A new row has no items, which read as empty, so saved as it is it is refused as an empty
        // find.
        grid_->insertRow(grid_->rowCount());
        grid_->scrollToBottom();
    });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlitemdel"))), &QToolButton::clicked, this, [this] {
        if (grid_->rowCount() == 0 || grid_->currentRow() < 0) return;
        // Removing a row holds the group for 应用.
        grid_->removeRow(grid_->currentRow());
        HoldTidyGroup();
    });
    // Swaps the current row with the one delta away; at the top or bottom nothing happens.
    auto swap = [this](int delta) {
        const int r = grid_->currentRow();
        const int to = r + delta;
        if (r < 0 || to < 0 || to >= grid_->rowCount()) return;
        for (int c = 0; c < 2; ++c) {
            // Both items are taken out first, so putting each into the other's cell deletes
            // neither.
            QTableWidgetItem* a = grid_->takeItem(r, c);
            QTableWidgetItem* b = grid_->takeItem(to, c);
            grid_->setItem(r, c, b);
            grid_->setItem(to, c, a);
        }
        // The current cell follows the moved row, so repeated clicks keep moving it.
        grid_->setCurrentCell(to, grid_->currentColumn());
        HoldTidyGroup();
        Control(QStringLiteral("btn_zlsave"))->setEnabled(true);
    };
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlitemup"))), &QToolButton::clicked, this, [swap] { swap(-1); });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlitemdown"))), &QToolButton::clicked, this, [swap] { swap(1); });
    connect(save, &QPushButton::clicked, this, [this] {
        // Focus moves to 应用 only on success; a refusal has already focused its cause.
        if (SaveTidyGroup()) ApplyButton()->setFocus();
    });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zladd"))), &QToolButton::clicked, this, [this] {
        // As with levels, the new group lives only in the list until stored.
        if (!StoreHeldTidyGroup()) return;
        ReloadTidyGroups();
        groupList_->addItem(NextFreeName(QStringLiteral("新整理组"), ListTexts(groupList_)));
        groupList_->setCurrentRow(groupList_->count() - 1);
        ShowTidyGroup();
    });
    // The group commands work on the stored groups: the group shown is stored first.
    auto groupCols = [this](auto fn) {
        // Runs fn on copies of both stored columns and the list texts, then writes both columns
        // back whether or not fn changed them.
        QString names = Rules()->Value(QStringLiteral("zhengliname")).toString();
        QString items = Rules()->Value(QStringLiteral("zhengliitem")).toString();
        QStringList groups = ListTexts(groupList_);
        fn(names, items, groups);
        SetRowValue(QStringLiteral("zhengliname"), names);
        SetRowValue(QStringLiteral("zhengliitem"), items);
    };
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlcopy"))), &QToolButton::clicked, this, [this, groupCols] {
        const int row = groupList_->currentRow();
        // Checked before storing, so with nothing chosen the held group is left alone.
        if (row < 0) return ShowInfo(this, QStringLiteral("没有选择要复制的整理组"));
        if (!StoreHeldTidyGroup()) return;
        // The copy is appended, so the last row is selected after the reload.
        groupCols([row](QString& n, QString& i, QStringList& g) { CopyTidyGroup(n, i, g, row); });
        ReloadTidyGroups();
        groupList_->setCurrentRow(groupList_->count() - 1);
        ShowTidyGroup();
    });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zldel"))), &QToolButton::clicked, this, [this, groupCols] {
        const int row = groupList_->currentRow();
        if (row < 0) return ShowInfo(this, QStringLiteral("没有选择要删除的整理组"));
        // The group deleted takes its unsaved change along; another group shown keeps its own.
        if (row == shownTidyRow_) tidyHeld_ = false;
        else if (!StoreHeldTidyGroup()) return;
        groupCols([row](QString& n, QString& i, QStringList& g) { DeleteTidyGroup(n, i, g, row); });
        ReloadTidyGroups();
        // The row that took the deleted one's place is chosen, or the new last row; with no groups
        // left the row is -1 and ShowTidyGroup clears the name.
        groupList_->setCurrentRow(std::min(row, groupList_->count() - 1));
        ShowTidyGroup();
    });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlout"))), &QToolButton::clicked, this, [this] {
        QListWidgetItem* it = groupList_->currentItem();
        if (!it) return ShowInfo(this, QStringLiteral("没有选择要导出的整理组"));
        // Read from the stored column, so a held change of the group is not in the export.
        QString text = TidyGroupExportText(Rules()->Value(QStringLiteral("zhengliitem")).toString(), it->text());
        ShowRuleIO(this, 1, QStringLiteral("cj"), &text);
    });
    connect(static_cast<QToolButton*>(Control(QStringLiteral("btn_zlin"))), &QToolButton::clicked, this, [this, groupCols] {
        if (!StoreHeldTidyGroup()) return;
        QString text;
        // With no text from the dialog nothing changes.
        if (!ShowRuleIO(this, 2, QStringLiteral("cj"), &text)) return;
        QString error;
        bool imported = false;
        groupCols([&](QString& n, QString& i, QStringList& g) {
            QString newItem;
            // On a failure n and i stay as read, so groupCols writes back the same values, and
            // error holds the message shown below.
            if (!ArrangementGroupImport(text, g, i, &newItem, &error)) return;
            // Rebuilt from g, which the import may have changed.
            n = g.join(QStringLiteral("\r\n"));
            i = newItem;
            imported = true;
        });
        if (!imported) return ShowInfo(this, error);
        ReloadTidyGroups();
        groupList_->setCurrentRow(groupList_->count() - 1);
        ShowTidyGroup();
    });
    return w;
}

void TFrm_pz_cj::ReloadTidyGroups() {
    // Resets held state and the shown row as ReloadPages does; presets and row add stay disabled
    // until a group is shown.
    tidyHeld_ = false;
    shownTidyRow_ = -1;
    groupList_->clear();
    for (const QString& l : MemoLines(TrimW(Rules()->Value(QStringLiteral("zhengliname")).toString())))
        if (!IsBlankW(l)) groupList_->addItem(l);
    static_cast<QLineEdit*>(Control(QStringLiteral("zlname")))->clear();
    grid_->setRowCount(0);
    Control(QStringLiteral("TB13"))->setEnabled(false);
    Control(QStringLiteral("btn_zlitemadd"))->setEnabled(false);
    Control(QStringLiteral("btn_zlitemdel"))->setEnabled(false);
    TakeEnter(static_cast<QPushButton*>(Control(QStringLiteral("btn_zlsave"))), false);
}

void TFrm_pz_cj::ShowTidyGroup() {
    QListWidgetItem* it = groupList_->currentItem();
    auto* name = static_cast<QLineEdit*>(Control(QStringLiteral("zlname")));
    tidyHeld_ = false;
    // Recorded even when -1, so nothing is stored for an empty selection.
    shownTidyRow_ = groupList_->currentRow();
    grid_->setRowCount(0);
    if (!it) {
        name->clear();
        return;
    }
    name->setText(it->text());
    // One grid row per parsed pair, in stored order.
    for (const auto& [find, repl] :
         ParseTidyGroup(BlockContent(it->text(), Rules()->Value(QStringLiteral("zhengliitem")).toString()))) {
        const int r = grid_->rowCount();
        grid_->insertRow(r);
        grid_->setItem(r, 0, new QTableWidgetItem(find));
        grid_->setItem(r, 1, new QTableWidgetItem(repl));
    }
    Control(QStringLiteral("TB13"))->setEnabled(true);
    Control(QStringLiteral("btn_zlitemadd"))->setEnabled(true);
    // - waits for a current cell.
    Control(QStringLiteral("btn_zlitemdel"))->setEnabled(false);
    TakeEnter(static_cast<QPushButton*>(Control(QStringLiteral("btn_zlsave"))), true);
}

QString TFrm_pz_cj::StoreTidyGroup(int* badRow) {
    *badRow = -1;
    const int row = shownTidyRow_;
    if (row < 0 || !Rules()->HasCurrent()) return QString();
    std::vector<TidyPair> pairs;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        // A missing item reads as an empty string, so a row never typed counts as an empty find.
        auto cell = [this, r](int c) { return grid_->item(r, c) ? grid_->item(r, c)->text() : QString(); };
        pairs.emplace_back(cell(0), cell(1));
    }
    QString names = Rules()->Value(QStringLiteral("zhengliname")).toString();
    QString items = Rules()->Value(QStringLiteral("zhengliitem")).toString();
    QStringList groups = ListTexts(groupList_);
    auto* name = static_cast<QLineEdit*>(Control(QStringLiteral("zlname")));
    const CjBlockSave r = SaveTidyGroupBlocks(names, items, groups, row, name->text(), pairs);
    // Nothing is written; badRow tells the caller which row to point at.
    if (!r.saved) {
        *badRow = r.badRow;
        return r.message;
    }
    groupList_->item(row)->setText(r.name);
    // Each column is written only when it differs from the stored value.
    if (names != Rules()->Value(QStringLiteral("zhengliname")).toString()) SetRowValue(QStringLiteral("zhengliname"), names);
    if (items != Rules()->Value(QStringLiteral("zhengliitem")).toString()) SetRowValue(QStringLiteral("zhengliitem"), items);
    tidyHeld_ = false;
    // A stored group lets 应用 store the rule.
    ApplyButton()->setEnabled(true);
    return QString();
}

void TFrm_pz_cj::TellTidyRefusal(const QString& message, int badRow) {
    ShowInfo(this, message);
    // A bad row focuses its find cell; any other refusal concerns the name, which is focused and
    // selected.
    if (badRow >= 0) {
        grid_->setFocus();
        grid_->setCurrentCell(badRow, 0);
    } else {
        auto* name = static_cast<QLineEdit*>(Control(QStringLiteral("zlname")));
        name->setFocus();
        name->selectAll();
    }
}

bool TFrm_pz_cj::SaveTidyGroup() {
    int badRow = -1;
    // The current row serves only for this check; StoreTidyGroup writes to the shown row.
    if (groupList_->currentRow() < 0 || !Rules()->HasCurrent()) return false;
    const QString refused = StoreTidyGroup(&badRow);
    if (refused.isEmpty()) return true;
    TellTidyRefusal(refused, badRow);
    return false;
}

// ---------------------------------------------------------------- held edits

// A change of the level or tidy group shown: 应用 (and OK) store it with the rule.
void TFrm_pz_cj::HoldPage() {
    pageHeld_ = true;
    ApplyButton()->setEnabled(true);
}

void TFrm_pz_cj::HoldTidyGroup() {
    tidyHeld_ = true;
    ApplyButton()->setEnabled(true);
}

bool TFrm_pz_cj::WriteHeldEdits() {
    // Called before anything moves the rule shown: the table still stands on it.
    if (closed_ || !Rules()->HasCurrent()) return true;
    // The level is stored first; when it is refused the tidy group is not tried.
    return StoreHeldPage() && StoreHeldTidyGroup();
}

bool TFrm_pz_cj::StoreHeldPage() {
    // Nothing held, no shown level or no rule: nothing to store, so callers go on.
    if (!pageHeld_ || shownPageRow_ < 0 || !Rules()->HasCurrent()) return true;
    const QString refused = StorePage();
    if (refused.isEmpty()) {
        // A stored level leaves nothing for 保存.
        Control(QStringLiteral("btn_pagessave"))->setEnabled(false);
        return true;
    }
    {
        // The list stands on the level shown again; putting it back chooses nothing.
        const QSignalBlocker quiet(pageList_);
        pageList_->setCurrentRow(shownPageRow_);
    }
    auto* name = static_cast<QLineEdit*>(Control(QStringLiteral("pagesname")));
    // exits_ gets the name field and a handler that shows the refusal and selects the name.
    exits_->Refuse(name, [this, name, refused] {
        ShowInfo(this, refused);
        name->selectAll();
    });
    return false;
}

void TFrm_pz_cj::ShowChosenPage() {
    // Read first, because a refused store puts the list back on the shown row.
    const int chosen = pageList_->currentRow();
    if (!StoreHeldPage()) return;
    {
        const QSignalBlocker quiet(pageList_);
        // Restored without signals, so neither selection handler runs again.
        pageList_->setCurrentRow(chosen);
    }
    ShowPage();
}

bool TFrm_pz_cj::StoreHeldTidyGroup() {
    if (!tidyHeld_ || shownTidyRow_ < 0 || !Rules()->HasCurrent()) return true;
    int badRow = -1;
    const QString refused = StoreTidyGroup(&badRow);
    if (refused.isEmpty()) return true;
    {
        // The list stands on the group shown again; putting it back chooses nothing.
        const QSignalBlocker quiet(groupList_);
        groupList_->setCurrentRow(shownTidyRow_);
    }
    // The handler shows the message and points at the bad cell or the name.
    exits_->Refuse(Control(QStringLiteral("zlname")), [this, refused, badRow] { TellTidyRefusal(refused, badRow); });
    return false;
}

void TFrm_pz_cj::ShowChosenTidyGroup() {
    // Read first, because a refused store puts the list back on the shown group.
    const int chosen = groupList_->currentRow();
    if (!StoreHeldTidyGroup()) return;
    {
        const QSignalBlocker quiet(groupList_);
        groupList_->setCurrentRow(chosen);
    }
    ShowTidyGroup();
}

void TFrm_pz_cj::DropHeldEdits() {
    // Forgets held changes without storing them; the fields keep their text.
    pageHeld_ = false;
    tidyHeld_ = false;
}

}  // namespace mk
