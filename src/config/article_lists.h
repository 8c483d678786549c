#pragma once
// The article list windows: unposted articles (TFrm_list) and posted articles
// (TFrm_clist), paged 100 rows at a time with filters, in-place title and link edits,
// flag commands on the selected rows, delete and clear. The work is done by ArticlePager.
#include "config/article_lists_logic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>

namespace mk {

class ArticleListWindow : public QDialog {
    Q_OBJECT
public:
    ArticleListWindow(bool posted, QWidget* parent = nullptr);
    ArticlePager pager;

    QComboBox* planlist = nullptr;
    QTableView* D_list = nullptr;
    QStandardItemModel* model = nullptr;
    QCheckBox* Chk_all = nullptr;
    QPushButton *btn_first = nullptr, *btn_prev = nullptr, *btn_next = nullptr, *btn_end = nullptr,
                *btn_refresh = nullptr, *Btn_ok = nullptr, *btn_del = nullptr, *btn_delall = nullptr;
    // Unposted window.
    QComboBox* errlist = nullptr;
    QRadioButton *RB1 = nullptr, *RB2 = nullptr, *RB3 = nullptr;
    QCheckBox* cb_mg = nullptr;
    QLineEdit *Etitle = nullptr, *Elink = nullptr;
    QPushButton *tb_act = nullptr, *tb_post = nullptr, *tb_noact = nullptr;
    // Posted window.
    QDateTimeEdit *Timestart = nullptr, *Timeend = nullptr;
    QPushButton *btn_look = nullptr, *btn_search = nullptr, *btn_post = nullptr;
    QLineEdit* Ekey = nullptr;

    // The filter the controls describe (unposted: state, plan, step code, sensitive).
    ArticleFilter ControlFilter() const;
    void ApplyFilter();
    void ShowRows();
    QList<qint64> SelectedIds() const;
    void MarkSelected(ArticleMark mark);
    void DeleteSelected();
    void ClearAll();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int r) override;

private:
    // The title or link edit above the grid: which row it shows and whether the user has
    // typed into it since it last showed that row.
    struct RowEdit {
        QLineEdit* edit = nullptr;
        int column = 1;      // grid column: 1 title, 2 link
        qint64 rowId = 0;    // the row shown; 0 with none
        bool typed = false;
    };
    RowEdit* EditOf(QObject* o);
    // The source item of a row id's cell on this page, or null.
    QStandardItem* ItemOf(qint64 id, int column) const;
    // Shows the current row in both edits; an edit still holding typing first writes it.
    void ShowCurrentRow();
    // Writes what was typed into an edit to the row it shows (nothing when untyped); false
    // with *error when the database refuses, the typing kept; *held when another program
    // holds the database (*error then says so in the program's words).
    bool WriteTyped(RowEdit& e, QString* error, bool* held = nullptr);
    void Report(bool ok, const QString& error);
    void SetBusy(bool busy);
    bool filling_ = false;
    RowEdit rowEdits_[2];
};

class TFrm_list : public ArticleListWindow {
    Q_OBJECT
public:
    explicit TFrm_list(QWidget* parent = nullptr) : ArticleListWindow(false, parent) {}
};

class TFrm_clist : public ArticleListWindow {
    Q_OBJECT
public:
    explicit TFrm_clist(QWidget* parent = nullptr) : ArticleListWindow(true, parent) {}
};

// Opens the unposted (posted = false) or posted article list modally; the main article
// grid is closed while it shows and reopened afterwards.
void ShowArticleList(QWidget* parent, bool posted);

// The grids of the article lists show the character set chosen in the main grid's menu;
// that menu lives in the main window, so the program hands it over here.
struct ArticleListLinks {
    // Sets a grid's font to the character set chosen now.
    std::function<void(QWidget* grid)> applyCharset;
    // Opens the character-set menu at a screen position (the unposted window's grid
    // carries it).
    std::function<void(const QPoint& globalPos)> charsetMenu;
};
ArticleListLinks& ListLinks();

// The character-set choice changed: the grids of the open article lists take it.
void ApplyCharsetToArticleLists();

}  // namespace mk
