#pragma once
// The article grid of the main window: the rows of the article query (DM.Qwork) shown in
// the grid's seven columns: row number, title, sent, sensitive, error, processed and the
// button that opens the article's page. Only the "处理" column can be edited; the change
// is written to table list at once, or, while another program holds the database, shown
// and kept until it can be written.
#include <QAbstractTableModel>
#include <QPointer>
#include <QMap>
#include <QString>
#include <vector>

class QSqlQueryModel;
class QWidget;

namespace mk {

class ArticleGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColNo, ColTitle, ColPost, ColChk, ColErr, ColAction, ColLink, ColumnCount };

    explicit ArticleGridModel(QSqlQueryModel* source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Field of the row (as shown, after sorting) by column name ("" when absent).
    QString Field(int row, const QString& name) const;

    // Sorting by a column (the column titles are buttons): the rows keep their query
    // order underneath; row numbers count the rows as shown.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The first row after `after` (wrapping round) whose title holds the text, ASCII
    // letters compared without case; -1 when none does.
    int FindTitle(const QString& text, int after) const;

    static int ColumnWidth(int column);

    // Marks another program's hold kept from being written (by article id).
    bool HasPendingWrites() const { return !pending_.isEmpty(); }
    // Writes them; false while the database is still held.
    bool WritePending();

signals:
    // A mark was kept because another program holds the database.
    void writeHeld();

private:
    bool WriteMark(qlonglong id, bool on, int* code);
    int SourceRow(int row) const;
    void Resort();

    QPointer<QSqlQueryModel> source_;
    std::vector<int> order_;  // shown row -> query row; empty: query order
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QMap<qlonglong, bool> pending_;
};

// Sets a grid's font to the character set chosen in the grid's menu (the Windows
// character set numbers: 134 GB2312, 136 BIG5, 128 shift-JIS, 129 Korean, ...): a
// font family that covers the set's script. The main grid and the article list grids
// all take it from here.
void ApplyGridCharset(QWidget* grid, int charset);

// True for an http or https address: the only kind the grid's link button opens.
bool IsWebAddress(const QString& url);

}  // namespace mk
