// The article list windows.
#include "config/article_lists.h"

#include "config/field_exit.h"
#include "config/ui_helpers.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "storage/dm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>

namespace mk {

namespace {

// Shows the row's position on the page in the first column, whatever the sort.
class RowNumberProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == 0 && role == Qt::DisplayRole) return index.row() + 1;
        if (role == Qt::BackgroundRole && index.row() % 2 == 1) return BgrColor(0xF5FAED);
        return QSortFilterProxyModel::data(index, role);
    }
};

QPushButton* Button(const QString& text, const QString& hint = QString()) {
    auto* b = new QPushButton(text);
    if (!hint.isEmpty()) b->setToolTip(hint);
    return b;
}

bool Confirm(QWidget* parent, const QString& text) {
    if (Prompts().ask) return Prompts().ask(text);
    return QMessageBox::question(parent, QStringLiteral("提示"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

}  // namespace

ArticleListWindow::ArticleListWindow(bool posted, QWidget* parent) : QDialog(parent), pager(posted) {
    setWindowTitle(posted ? QStringLiteral("已发布文章列表") : QStringLiteral("未发布文章列表"));
    resize(900, 600);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top);
    top->addWidget(new QLabel(QStringLiteral("所属方案")));
    planlist = new QComboBox;
    planlist->addItem(QStringLiteral("全部"), QString());
    for (const auto& p : PlanChoices()) planlist->addItem(p.first, p.second);
    top->addWidget(planlist);

    model = new QStandardItemModel(this);
    auto* proxy = new RowNumberProxy(this);
    proxy->setSourceModel(model);
    D_list = new QTableView;
    D_list->setModel(proxy);
    D_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    D_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    D_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    D_list->setSortingEnabled(true);
    D_list->verticalHeader()->hide();
    // Tab leaves the grid for the next control (the arrow keys move between cells), so
    // the keyboard alone reaches the buttons below it.
    D_list->setTabKeyNavigation(false);
    D_list->setWordWrap(false);
    D_list->horizontalHeader()->setStretchLastSection(true);
    // A title or link cell is edited by a double click, F2 or typing into it; Enter ends
    // the cell and Esc drops its typing.
    D_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);

    btn_first = Button(QStringLiteral("第一页"), QStringLiteral("第一页"));
    btn_prev = Button(QStringLiteral("上一页"), QStringLiteral("上一页"));
    btn_next = Button(QStringLiteral("下一页"), QStringLiteral("下一页"));
    btn_end = Button(QStringLiteral("最后一页"), QStringLiteral("最后一页"));
    btn_refresh = Button(QStringLiteral("刷新"), QStringLiteral("刷新"));
    Btn_ok = Button(QStringLiteral("确定"));
    auto* bottom = new QHBoxLayout;

    if (!posted) {
        top->addWidget(new QLabel(QStringLiteral("错误类型")));
        errlist = new QComboBox;
        for (const auto& e : ErrorChoices()) errlist->addItem(e.first, e.second);
        top->addWidget(errlist);
        RB1 = new QRadioButton(QStringLiteral("全部"));
        RB2 = new QRadioButton(QStringLiteral("待处理"));
        RB3 = new QRadioButton(QStringLiteral("已处理"));
        RB1->setChecked(true);
        cb_mg = new QCheckBox(QStringLiteral("敏感文章"));
        top->addWidget(RB1);
        top->addWidget(RB2);
        top->addWidget(RB3);
        top->addWidget(cb_mg);
        top->addStretch();
        auto* edits = new QHBoxLayout;
        edits->addWidget(new QLabel(QStringLiteral("标题")));
        Etitle = new QLineEdit;
        edits->addWidget(Etitle, 1);
        edits->addWidget(new QLabel(QStringLiteral("网址")));
        Elink = new QLineEdit;
        edits->addWidget(Elink, 1);
        root->addLayout(edits);
        rowEdits_[0] = {Etitle, 1};
        rowEdits_[1] = {Elink, 2};
        model->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("标题"), QStringLiteral("网址"),
                                          QStringLiteral("敏感"), QStringLiteral("错误"), QStringLiteral("处理")});
        const int widths[] = {30, 319, 260, 45, 45, 45};
        for (int i = 0; i < 6; ++i) D_list->setColumnWidth(i, widths[i]);
        tb_act = Button(QStringLiteral("标记处理"), QStringLiteral("将选中信息记录标记为已处理状态"));
        tb_post = Button(QStringLiteral("标记发布"), QStringLiteral("将选中信息记录标记为已发布状态"));
        tb_noact = Button(QStringLiteral("取消处理"), QStringLiteral("将选中信息记录标记为待处理状态"));
        btn_del = Button(QStringLiteral("删除选中"), QStringLiteral("将选中的信息记录删除"));
        btn_delall = Button(QStringLiteral("清空列表"), QStringLiteral("将所有未发布文章信息全部删除"));
        Chk_all = new QCheckBox(QStringLiteral("全选"));
        Chk_all->setToolTip(QStringLiteral("选择当前页全部信息记录"));
        for (QWidget* w : {static_cast<QWidget*>(tb_act), static_cast<QWidget*>(tb_post),
                           static_cast<QWidget*>(tb_noact), static_cast<QWidget*>(btn_del),
                           static_cast<QWidget*>(btn_delall), static_cast<QWidget*>(Chk_all)})
            bottom->addWidget(w);
        connect(tb_act, &QPushButton::clicked, this, [this] { MarkSelected(ArticleMark::Processed); });
        connect(tb_post, &QPushButton::clicked, this, [this] { MarkSelected(ArticleMark::Posted); });
        connect(tb_noact, &QPushButton::clicked, this, [this] { MarkSelected(ArticleMark::Pending); });
        for (QRadioButton* rb : {RB1, RB2, RB3})
            connect(rb, &QRadioButton::clicked, this, [this] { ApplyFilter(); });
        connect(errlist, &QComboBox::activated, this, [this] { ApplyFilter(); });
        connect(cb_mg, &QCheckBox::clicked, this, [this] { ApplyFilter(); });
    } else {
        top->addWidget(new QLabel(QStringLiteral("从")));
        const QDateTime now = CurrentLocalTime();
        Timestart = new QDateTimeEdit(QDateTime(now.date(), QTime(0, 0, 1)));
        Timeend = new QDateTimeEdit(now);
        Timestart->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        Timeend->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        Timestart->setCalendarPopup(true);
        Timeend->setCalendarPopup(true);
        top->addWidget(Timestart);
        top->addWidget(new QLabel(QStringLiteral("到")));
        top->addWidget(Timeend);
        btn_look = Button(QStringLiteral("浏览"));
        top->addWidget(btn_look);
        top->addWidget(new QLabel(QStringLiteral("标题关键词")));
        Ekey = new QLineEdit;
        top->addWidget(Ekey);
        btn_search = Button(QStringLiteral("查找"));
        top->addWidget(btn_search);
        top->addStretch();
        model->setHorizontalHeaderLabels(
            {QStringLiteral("序号"), QStringLiteral("标题"), QStringLiteral("网址"), QStringLiteral("发布时间")});
        const int widths[] = {30, 309, 258, 130};
        for (int i = 0; i < 4; ++i) D_list->setColumnWidth(i, widths[i]);
        btn_post = Button(QStringLiteral("标记重发"), QStringLiteral("将选中信息记录标记为未发布状态"));
        btn_del = Button(QStringLiteral("删除选中"), QStringLiteral("将选中的信息记录删除"));
        btn_delall = Button(QStringLiteral("清空列表"), QStringLiteral("将所有已发布文章信息全部删除"));
        Chk_all = new QCheckBox(QStringLiteral("全选"));
        Chk_all->setToolTip(QStringLiteral("选择当前页全部信息记录"));
        for (QWidget* w : {static_cast<QWidget*>(btn_post), static_cast<QWidget*>(btn_del),
                           static_cast<QWidget*>(btn_delall), static_cast<QWidget*>(Chk_all)})
            bottom->addWidget(w);
        connect(btn_post, &QPushButton::clicked, this, [this] { MarkSelected(ArticleMark::Repost); });
        connect(btn_look, &QPushButton::clicked, this, [this] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ArticleFilter f = ControlFilter();
            f.useDates = true;
            f.start = Timestart->date();
            f.end = Timeend->date();
            QString error;
            const bool ok = pager.SetFilter(f, &error);
            QApplication::restoreOverrideCursor();
            Report(ok, error);
        });
        connect(btn_search, &QPushButton::clicked, this, [this] {
            ArticleFilter f;
            f.keyword = TrimW(Ekey->text());
            QString error;
            Report(pager.SetFilter(f, &error), error);
        });
    }
    if (!posted) {
        D_list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(D_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
            if (ListLinks().charsetMenu) ListLinks().charsetMenu(D_list->viewport()->mapToGlobal(p));
        });
    }
    if (ListLinks().applyCharset) ListLinks().applyCharset(D_list);
    root->addWidget(D_list, 1);
    bottom->addStretch();
    for (QPushButton* b : {btn_first, btn_prev, btn_next, btn_end, btn_refresh, Btn_ok}) bottom->addWidget(b);
    root->addLayout(bottom);
    // Enter in a field or on the grid presses no button (a mark, a delete or 确定).
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

    connect(planlist, &QComboBox::activated, this, [this] { ApplyFilter(); });
    connect(btn_first, &QPushButton::clicked, this, [this] { QString e; Report(pager.First(&e), e); });
    connect(btn_prev, &QPushButton::clicked, this, [this] { QString e; Report(pager.Prev(&e), e); });
    connect(btn_next, &QPushButton::clicked, this, [this] { QString e; Report(pager.Next(&e), e); });
    connect(btn_end, &QPushButton::clicked, this, [this] { QString e; Report(pager.Last(&e), e); });
    connect(btn_refresh, &QPushButton::clicked, this, [this] { QString e; Report(pager.Refresh(&e), e); });
    connect(Btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_del, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(btn_delall, &QPushButton::clicked, this, [this] { ClearAll(); });
    connect(Chk_all, &QCheckBox::clicked, this, [this](bool on) {
        if (on) D_list->selectAll();
        else D_list->clearSelection();
    });
    connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (filling_ || (item->column() != 1 && item->column() != 2)) return;
        const qint64 id = model->item(item->row(), 0)->data(Qt::UserRole).toLongLong();
        QString error;
        const QString typed = item->text();
        const UserWrite done = RunUserWrite([&] {
            return pager.SetText(id, item->column() == 1 ? QStringLiteral("title") : QStringLiteral("link"), typed,
                                 &error);
        });
        if (done == UserWrite::Written) {
            ShowCurrentRow();  // the edits above show what the cell now holds
            return;
        }
        if (done == UserWrite::Held) {
            // The cell shows what is stored again; its editor opens once more with what was
            // typed, once the grid's own commit is through, and the hold is told.
            for (const ArticleRow& r : pager.Rows()) {
                if (r.id != id) continue;
                filling_ = true;
                item->setText(item->column() == 1 ? r.title : r.link);
                filling_ = false;
            }
            const QPersistentModelIndex at =
                static_cast<const QSortFilterProxyModel*>(D_list->model())->mapFromSource(item->index());
            QTimer::singleShot(0, this, [this, at, typed] {
                if (at.isValid()) {
                    D_list->setCurrentIndex(at);
                    D_list->edit(at);
                    if (auto* cell = qobject_cast<QLineEdit*>(D_list->indexWidget(at))) cell->setText(typed);
                }
                TellDatabaseHeld(this);
            });
            return;
        }
        ShowInfo(this, error, QStringLiteral("提示"));
        Report(pager.Refresh(&error), error);  // back to what is stored
    });
    connect(D_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowCurrentRow(); });

    if (Etitle) {
        // What was typed into an edit is written to the row it shows as the edit is left,
        // before the click or key that left it acts (a click on another row moves the
        // current row only after the write). A write the database refuses keeps the
        // focus and the typed text in the edit, and the click does nothing.
        auto* exits = new FieldExits(this);
        for (RowEdit& e : rowEdits_) {
            e.edit->installEventFilter(this);
            connect(e.edit, &QLineEdit::textEdited, this, [&e] { e.typed = true; });
            exits->Guard(e.edit, [this, &e](QWidget*) -> FieldExits::Tell {
                QString error;
                if (WriteTyped(e, &error)) return {};
                return [this, error] { ShowInfo(this, error, QStringLiteral("提示")); };
            });
        }
    }

    QString error;
    Report(pager.First(&error), error);
}

ArticleListWindow::RowEdit* ArticleListWindow::EditOf(QObject* o) {
    for (RowEdit& e : rowEdits_)
        if (e.edit && e.edit == o) return &e;
    return nullptr;
}

QStandardItem* ArticleListWindow::ItemOf(qint64 id, int column) const {
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, 0)->data(Qt::UserRole).toLongLong() == id) return model->item(r, column);
    return nullptr;
}

// The title and link edits show the current row's cells, after every change of the row
// or of what the grid shows and after every write of typing. An edit holding typing not
// yet written keeps it, with the row it was typed for, until a leave writes it.
void ArticleListWindow::ShowCurrentRow() {
    const QModelIndex cur = D_list->currentIndex();
    const qint64 id = cur.isValid() ? D_list->model()->index(cur.row(), 0).data(Qt::UserRole).toLongLong() : 0;
    for (RowEdit& e : rowEdits_) {
        if (!e.edit || e.typed) continue;
        const QStandardItem* item = id ? ItemOf(id, e.column) : nullptr;
        e.rowId = item ? id : 0;
        e.edit->setText(item ? item->text() : QString());
        e.edit->setEnabled(item != nullptr);  // with no row there is nothing to type into
    }
}

bool ArticleListWindow::WriteTyped(RowEdit& e, QString* error, bool* held) {
    if (!e.typed) return true;
    if (!e.rowId) {
        e.typed = false;
        return true;
    }
    const QString text = e.edit->text();
    const UserWrite done = RunUserWrite(
        [&] { return pager.SetText(e.rowId, e.column == 1 ? QStringLiteral("title") : QStringLiteral("link"), text, error); });
    if (done == UserWrite::Held && error) *error = DatabaseHeldText;
    if (held) *held = done == UserWrite::Held;
    if (done != UserWrite::Written) return false;
    e.typed = false;
    if (QStandardItem* item = ItemOf(e.rowId, e.column)) {
        filling_ = true;
        item->setText(text);
        filling_ = false;
    }
    // The row written may no longer be the current one (a filter or page moved while the
    // typing was held after a refusal): the edits show the current row again, so what is
    // typed next goes to the row the grid shows.
    ShowCurrentRow();
    return true;
}

// Enter in a title or link edit writes nothing; Esc puts back the stored text of the
// row it shows (and closes the window only when nothing was typed there).
bool ArticleListWindow::eventFilter(QObject* watched, QEvent* e) {
    RowEdit* edit = EditOf(watched);
    if (edit && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
        edit->typed) {
        edit->typed = false;
        const QStandardItem* item = ItemOf(edit->rowId, edit->column);
        const QString stored = item ? item->text() : QString();
        if (edit->edit->text() != stored) {
            edit->edit->setText(stored);
            edit->edit->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Closing writes what is still typed in an edit (the close box, as a click elsewhere
// would); a write the database refuses is told, and the stored text stays.
void ArticleListWindow::done(int r) {
    for (RowEdit& e : rowEdits_) {
        QString error;
        bool held = false;
        if (e.edit && !WriteTyped(e, &error, &held)) {
            // Another program's hold keeps the window open with what was typed.
            if (held) return ShowInfo(this, error);
            e.typed = false;
            ShowInfo(this, error, QStringLiteral("提示"));
        }
    }
    QDialog::done(r);
}

ArticleFilter ArticleListWindow::ControlFilter() const {
    ArticleFilter f;
    f.planId = TrimW(planlist->currentData().toString());
    if (!pager.Posted()) {
        f.state = RB2->isChecked() ? 1 : RB3->isChecked() ? 2 : 0;
        f.errflag = errlist->currentData().toString();
        f.sensitiveOnly = cb_mg->isChecked();
    }
    return f;
}

void ArticleListWindow::ApplyFilter() {
    if (!pager.Posted()) {
        tb_act->setEnabled(!RB3->isChecked());
        tb_noact->setEnabled(!RB2->isChecked());
    }
    QString error;
    Report(pager.SetFilter(ControlFilter(), &error), error);
}

void ArticleListWindow::ShowRows() {
    filling_ = true;
    D_list->setSortingEnabled(false);
    model->setRowCount(0);
    for (const ArticleRow& r : pager.Rows()) {
        QList<QStandardItem*> items;
        auto* num = new QStandardItem;
        num->setData(r.id, Qt::UserRole);
        num->setEditable(false);
        items << num << new QStandardItem(r.title) << new QStandardItem(r.link);
        auto readOnly = [](const QString& text) {
            auto* it = new QStandardItem(text);
            it->setEditable(false);
            return it;
        };
        if (!pager.Posted()) {
            auto* chk = readOnly(r.chkflag ? QStringLiteral("Yes") : QStringLiteral("No"));
            if (r.chkflag) chk->setForeground(BgrColor(0xFF0000));
            items << chk << readOnly(r.errflag.isNull() ? QString() : r.errflag.toString())
                  << readOnly(r.actionflag ? QStringLiteral("Yes") : QStringLiteral("No"));
        } else {
            items << readOnly(r.posttime);
        }
        model->appendRow(items);
    }
    D_list->setSortingEnabled(true);
    D_list->horizontalHeader()->setSortIndicatorShown(true);
    filling_ = false;
    // The current row is the first one of the page, selected or not; the edits show it.
    if (D_list->model()->rowCount() > 0)
        D_list->selectionModel()->setCurrentIndex(D_list->model()->index(0, 1), QItemSelectionModel::NoUpdate);
    ShowCurrentRow();
}

QList<qint64> ArticleListWindow::SelectedIds() const {
    QList<qint64> ids;
    const auto* proxy = static_cast<const QSortFilterProxyModel*>(D_list->model());
    for (const QModelIndex& i : D_list->selectionModel()->selectedRows(0))
        ids << model->item(proxy->mapToSource(i).row(), 0)->data(Qt::UserRole).toLongLong();
    return ids;
}

void ArticleListWindow::SetBusy(bool busy) {
    for (QWidget* w : findChildren<QPushButton*>()) w->setEnabled(!busy);
    D_list->setEnabled(!busy);
    if (!busy && !pager.Posted()) {
        tb_act->setEnabled(!RB3->isChecked());
        tb_noact->setEnabled(!RB2->isChecked());
    }
}

void ArticleListWindow::MarkSelected(ArticleMark mark) {
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty()) return;
    SetBusy(true);
    QString error;
    const UserWrite done = WriteForUser(this, [&] { return pager.Mark(ids, mark, &error); });
    bool ok = done == UserWrite::Written;
    if (ok) ok = pager.Refresh(&error);
    SetBusy(false);
    if (done == UserWrite::Held) return;  // the rows stay chosen for the next try
    Chk_all->setChecked(false);
    Report(ok, error);
}

void ArticleListWindow::DeleteSelected() {
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty() || !Confirm(this, QStringLiteral("确定删除？"))) return;
    QString error;
    const UserWrite done = WriteForUser(this, [&] { return pager.Delete(ids, &error); });
    if (done == UserWrite::Held) return;  // the rows stay chosen for the next try
    bool ok = done == UserWrite::Written;
    if (ok) ok = pager.Refresh(&error);
    Chk_all->setChecked(false);
    Report(ok, error);
}

void ArticleListWindow::ClearAll() {
    const QString q = pager.Posted() ? QStringLiteral("您确定要清空所有的已发布文章记录？")
                                     : QStringLiteral("您确定要清空所有的未发布文章记录？");
    if (!Confirm(this, q)) return;
    SetBusy(true);
    QString error;
    bool refreshed = false;
    const UserWrite done = WriteForUser(this, [&] {
        if (pager.ClearAll([] { QApplication::processEvents(); }, &error) >= 0) return true;
        // Batches cleared before a hold stay cleared: the list shows what is left, read
        // within the same wait.
        QString e;
        refreshed = pager.Refresh(&e);
        return false;
    });
    SetBusy(false);
    if (done == UserWrite::Held) {
        if (refreshed) ShowRows();
        return;
    }
    const bool ok = done == UserWrite::Written;
    Chk_all->setChecked(false);
    if (ok) {
        QString e;
        Report(pager.First(&e), e);
    } else {
        Report(false, error);
    }
}

void ArticleListWindow::Report(bool ok, const QString& error) {
    if (ok) ShowRows();
    else ShowInfo(this, error, QStringLiteral("提示"));
}

void ShowArticleList(QWidget* parent, bool posted) {
    if (DM) DM->Qwork->Close();
    {
        ArticleListWindow* w = posted ? static_cast<ArticleListWindow*>(new TFrm_clist(parent))
                                      : static_cast<ArticleListWindow*>(new TFrm_list(parent));
        w->exec();
        delete w;
    }
    if (DM && !DM->Qwork->Sql().isEmpty()) DM->Qwork->Open();
}

ArticleListLinks& ListLinks() {
    static ArticleListLinks links;
    return links;
}

void ApplyCharsetToArticleLists() {
    if (!ListLinks().applyCharset) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* list = qobject_cast<ArticleListWindow*>(w)) ListLinks().applyCharset(list->D_list);
}

}  // namespace mk
