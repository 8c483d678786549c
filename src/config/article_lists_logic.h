#pragma once
// Paging, filtering, marking and clearing of the article list windows as plain code on
// the shared connection. A page holds up to 100 rows in descending id order; paging
// keys are the page's lowest and highest id, and every filter value is a bound value.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace mk {

struct ArticleRow {
    qint64 id = 0;
    qint64 planid = 0;
    QString title, link;
    bool chkflag = false, actionflag = false, postflag = false;
    QVariant errflag;  // step code; null when none
    QString posttime;
};

struct ArticleFilter {
    QString planId;  // empty: every plan
    // Unposted window.
    int state = 0;    // 0 all, 1 pending (actionflag false), 2 processed
    QString errflag;  // empty: every step code
    bool sensitiveOnly = false;
    // Posted window.
    bool useDates = false;
    QDate start, end;  // whole days, both included
    QString keyword;   // title search, ASCII case folded; when set the plan is not applied
};

enum class ArticleMark { Processed, Posted, Pending, Repost };

class ArticlePager {
public:
    static constexpr int kPageSize = 100;
    explicit ArticlePager(bool posted) : posted_(posted) {}

    bool Posted() const { return posted_; }
    // Sets the filter and shows its first page.
    bool SetFilter(const ArticleFilter& filter, QString* error = nullptr);
    const ArticleFilter& Filter() const { return filter_; }

    bool First(QString* error = nullptr);
    // Past the last page (or with no rows) the current page is read again.
    bool Next(QString* error = nullptr);
    bool Prev(QString* error = nullptr);
    bool Last(QString* error = nullptr);
    bool Refresh(QString* error = nullptr);

    int Page() const { return page_; }
    const std::vector<ArticleRow>& Rows() const { return rows_; }
    // Rows matching the filter.
    int Count(QString* error = nullptr) const;

    // Changes the flags of these rows (one transaction).
    bool Mark(const QList<qint64>& ids, ArticleMark mark, QString* error = nullptr);
    // Deletes these rows (one transaction).
    bool Delete(const QList<qint64>& ids, QString* error = nullptr);
    // Edits title or link of one row in place.
    bool SetText(qint64 id, const QString& column, const QString& text, QString* error = nullptr);
    // Deletes every unposted (or posted) article up to the highest id at the call,
    // whatever the filter, in batches of 2000; pump runs between batches. Returns the
    // number of batches run (the last one deletes nothing); -1 on a database error.
    int ClearAll(const std::function<void()>& pump = {}, QString* error = nullptr);

private:
    QString Where(QList<QVariant>& binds) const;
    bool Run(const QString& extra, const QList<QVariant>& extraBinds, bool ascending, int limit, QString* error);

    bool posted_;
    ArticleFilter filter_;
    int page_ = 1;
    std::vector<ArticleRow> rows_;
    // The current select, so that a refresh reads the same page again.
    QString lastExtra_;
    QList<QVariant> lastBinds_;
    bool lastAscending_ = false;
    int lastLimit_ = kPageSize;
};

// Plans for the plan filter, in "sn, id" order: (name, id).
QList<QPair<QString, QString>> PlanChoices();

// Item texts and values of the step-code filter ("全部" has the empty value).
QList<QPair<QString, QString>> ErrorChoices();

}  // namespace mk
