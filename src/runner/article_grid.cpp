// Article grid model over the main window's article query.
#include "runner/article_grid.h"

#include <algorithm>

#include "platform/text.h"
#include "storage/dm.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QUrl>
#include <QWidget>
#include <algorithm>

namespace mk {

namespace {

// A mark set in the grid waits this long for another program's hold.
constexpr int kGridWriteWaitMs = 250;

// Null is false. A value that converts to an integer is true when it is non-zero, so -1 counts as
// true. Any other value is true only as the text "true" or "yes", in any case.
bool TruthOf(const QVariant& v) {
    if (v.isNull()) return false;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok) return n != 0;
    const QString s = v.toString().toLower();
    return s == u"true" || s == u"yes";
}

// ColNo and ColLink have no record field and give nullptr, so data and Resort must not read a
// field for them.
const char* FieldOf(int column) {
    switch (column) {
    case ArticleGridModel::ColTitle: return "title";
    case ArticleGridModel::ColPost: return "postflag";
    case ArticleGridModel::ColChk: return "chkflag";
    case ArticleGridModel::ColErr: return "errflag";
    case ArticleGridModel::ColAction: return "actionflag";
    default: return nullptr;
    }
}

}  // namespace

// The source's reset, insert and remove notifications are passed on so attached views stay in
// step. With no source nothing is connected and the model stays empty.
ArticleGridModel::ArticleGridModel(QSqlQueryModel* source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
    if (!source) return;
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        // The sort is rebuilt before endResetModel, so views read the new rows in the chosen
        // order.
        Resort();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
        // After a row is inserted or removed, the old indices in order_ would point at the wrong
        // rows, so the grid falls back to query order.
        order_.clear();
        endInsertRows();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
        order_.clear();
        endRemoveRows();
    });
}

int ArticleGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !source_) return 0;
    return source_->rowCount();
}

int ArticleGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// A row outside order_, or any row while order_ is empty, is used as the query row as it stands.
int ArticleGridModel::SourceRow(int row) const {
    return row >= 0 && row < static_cast<int>(order_.size()) ? order_[static_cast<size_t>(row)] : row;
}

void ArticleGridModel::Resort() {
    order_.clear();
    // Only the title and the four flag columns are sorted by value. ColNo descending just reverses
    // query order: 3 rows give order 2, 1, 0. ColNo ascending, ColLink and the initial -1 leave
    // order_ empty.
    if (!source_ || sortColumn_ <= ColNo || sortColumn_ >= ColLink) {
        if (source_ && sortColumn_ == ColNo && sortOrder_ == Qt::DescendingOrder)
            for (int r = source_->rowCount() - 1; r >= 0; --r) order_.push_back(r);
        return;
    }
    const int n = source_->rowCount();
    const char* field = FieldOf(sortColumn_);
    std::vector<QString> keys(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const QVariant v = source_->record(r).value(QLatin1String(field));
        // Each row's key is read once. The title is kept as text, errflag as its integer, and the
        // yes/no flags as 0 or 1. Numeric keys are parsed back with toInt when compared.
        keys[static_cast<size_t>(r)] =
            sortColumn_ == ColTitle ? v.toString() : QString::number(sortColumn_ == ColErr ? v.toInt() : TruthOf(v));
    }
    order_.resize(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) order_[static_cast<size_t>(r)] = r;
    const bool numeric = sortColumn_ != ColTitle;
    // stable_sort keeps rows with equal keys in query order. For example, sorting by 发送 keeps
    // earlier-queried articles first within each group.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const QString& ka = keys[static_cast<size_t>(a)];
        const QString& kb = keys[static_cast<size_t>(b)];
        const int c = numeric ? ka.toInt() - kb.toInt() : QString::compare(ka, kb, Qt::CaseInsensitive);
        return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

void ArticleGridModel::sort(int column, Qt::SortOrder order) {
    // The link column holds only the open-page button and has nothing to sort by.
    if (column == ColLink) return;
    // The layout signals bracket the change of order_ so views redraw the rows in their new
    // places.
    emit layoutAboutToBeChanged();
    sortColumn_ = column;
    sortOrder_ = order;
    Resort();
    emit layoutChanged();
}

// The search starts at after + 1 and wraps with the modulo, visiting each row once and `after`
// itself last. With 5 rows and after 3 it checks 4, 0, 1, 2, 3. An after of -1 starts at row 0,
// and an empty grid returns -1.
int ArticleGridModel::FindTitle(const QString& text, int after) const {
    if (!source_ || text.isEmpty()) return -1;
    const int n = rowCount();
    for (int k = 1; k <= n; ++k) {
        const int row = (after + k) % n;
        if (ContainsNoCaseW(Field(row, QStringLiteral("title")), text)) return row;
    }
    return -1;
}

QString ArticleGridModel::Field(int shownRow, const QString& name) const {
    const int row = SourceRow(shownRow);
    if (!source_ || row < 0 || row >= source_->rowCount()) return {};
    const QSqlRecord rec = source_->record(row);
    const int i = rec.indexOf(name);
    // An unknown field name and a NULL value both give an empty string.
    return i < 0 || rec.isNull(i) ? QString() : rec.value(i).toString();
}

QVariant ArticleGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !source_) return {};
    const int row = SourceRow(index.row());
    const int col = index.column();
    const char* field = FieldOf(col);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // The number counts shown rows, so it stays 1..n after sorting.
        if (col == ColNo) return index.row() + 1;
        if (col == ColLink) return QStringLiteral("…");
        if (!field) return {};
        const QSqlRecord rec = source_->record(row);
        const QVariant v = rec.value(QLatin1String(field));
        // A kept mark overrides the stored processed flag, so the edit shows before it reaches the
        // database.
        if (col == ColAction && !pending_.isEmpty()) {
            const auto it = pending_.constFind(rec.value(QStringLiteral("id")).toLongLong());
            if (it != pending_.cend()) return it.value() ? QStringLiteral("Yes") : QStringLiteral("No");
        }
        if (col == ColPost || col == ColChk || col == ColAction)
            return TruthOf(v) ? QStringLiteral("Yes") : QStringLiteral("No");
        return v.toString();
    }
    if (role == Qt::ForegroundRole && (col == ColPost || col == ColChk)) {
        if (TruthOf(source_->record(row).value(QLatin1String(field)))) return QBrush(Qt::blue);
        return {};
    }
    if (role == Qt::ToolTipRole) {
        if (col == ColTitle) return source_->record(row).value(QStringLiteral("title")).toString();
        if (col == ColLink) return QStringLiteral("点击按钮打开该文章网页");
    }
    if (role == Qt::TextAlignmentRole && col == ColLink) return int(Qt::AlignCenter);
    return {};
}

QVariant ArticleGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        // The titles are indexed by Column, so their order must follow the enum.
        static const char* const titles[] = {"序号", "文章采集标题", "发送", "敏感", "错误", "处理", ""};
        if (section >= 0 && section < ColumnCount) return QString::fromUtf8(titles[section]);
    }
    if (role == Qt::ToolTipRole && section == ColLink) return QStringLiteral("点击按钮打开该文章网页");
    return {};
}

Qt::ItemFlags ArticleGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == ColAction) f |= Qt::ItemIsEditable;
    return f;
}

bool ArticleGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ColAction || role != Qt::EditRole || !DM) return false;
    bool ok = false;
    const qlonglong id = Field(index.row(), QStringLiteral("id")).toLongLong(&ok);
    if (!ok) return false;
    const QString v = value.toString().toLower();
    // Only these four texts set the mark; any other value clears it.
    const bool on = v == u"yes" || v == u"true" || v == u"1" || v == u"-1";
    int code = 0;
    // Once a mark is pending, later edits are queued too rather than written directly. A second
    // edit of the same article replaces its kept mark instead of racing it.
    if (!pending_.isEmpty() || !WriteMark(id, on, &code)) {
        // A failure not caused by another program's hold rejects the edit and keeps nothing.
        if (pending_.isEmpty() && !IsHeldByAnotherProgram(code)) return false;
        // Another program holds the database: the mark is shown and written later.
        pending_[id] = on;
        emit dataChanged(index, index);
        emit writeHeld();
        return true;
    }
    // The article query is reopened so the grid shows the value now stored.
    if (DM->Qwork) DM->Qwork->Open();
    return true;
}

bool ArticleGridModel::WriteMark(qlonglong id, bool on, int* code) {
    // The window waits for another program only a moment.
    const ShortBusyWait moment(DM->Conn, kGridWriteWaitMs);
    AdHocQuery q;
    q.SetSql(QStringLiteral("update list set actionflag=:flag where id=:id"));
    q.Bind(QStringLiteral("flag"), on);
    q.Bind(QStringLiteral("id"), id);
    const bool ok = q.Exec();
    *code = q.LastErrorCode();
    return ok;
}

bool ArticleGridModel::WritePending() {
    if (!DM) return true;
    bool wrote = false;
    // Marks are written in ascending id order. The first one still held stops the loop and stays
    // pending with those after it. A mark that fails for any other reason is dropped.
    while (!pending_.isEmpty()) {
        const auto it = pending_.begin();
        int code = 0;
        if (!WriteMark(it.key(), it.value(), &code) && IsHeldByAnotherProgram(code)) break;
        pending_.erase(it);
        wrote = true;
    }
    // The query is reopened only when something was written and the query is active.
    if (wrote && DM->Qwork && DM->Qwork->Active()) DM->Qwork->Open();
    return pending_.isEmpty();
}

int ArticleGridModel::ColumnWidth(int column) {
    static const int widths[] = {32, 420, 30, 30, 30, 30, 12};
    // The widths follow Column order; any other column gets 60.
    return column >= 0 && column < ColumnCount ? widths[column] : 60;
}

void ApplyGridCharset(QWidget* grid, int charset) {
    if (!grid) return;
    // The font family that covers the character set's script.
    QString family = QStringLiteral("宋体");
    // Character sets other than 136, 128 and 129 keep 宋体.
    if (charset == 136) family = QStringLiteral("Noto Sans CJK TC");
    if (charset == 128) family = QStringLiteral("Noto Sans CJK JP");
    if (charset == 129) family = QStringLiteral("Noto Sans CJK KR");
    QFont f = grid->font();
    // 宋体 follows as a second family for characters the first one lacks.
    f.setFamilies({family, QStringLiteral("宋体")});
    grid->setFont(f);
}

bool IsWebAddress(const QString& url) {
    const QUrl u(TrimW(url));
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http" || scheme == u"https") && !u.host().isEmpty();
}

}  // namespace mk
