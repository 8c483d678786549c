// The article list windows' paging, filters and row commands.
#include "config/article_lists_logic.h"

#include "platform/text.h"
#include "storage/dm.h"
#include "storage/jet_sql.h"
#include "storage/write_transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace mk {

namespace {

bool Fail(QString* error, const QString& m) {
    if (error) *error = m;
    return false;
}

void BindAll(QSqlQuery& q, const QList<QVariant>& binds) {
    for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
}

// Runs a statement with one id bound, once per id, all in one transaction that holds the
// write lock from its start: all the rows change or none.
bool ForEachId(const QString& sql, const QList<qint64>& ids, QString* error) {
    if (!DM) return Fail(error, QStringLiteral("no database"));
    WriteTransaction transaction(DM->Conn);
    if (!transaction.Begin()) return Fail(error, transaction.LastError());
    QSqlQuery q(DM->Conn);
    bool ok = q.prepare(sql);
    for (qint64 id : ids) {
        if (!ok) break;
        q.bindValue(0, id);
        ok = q.exec();
    }
    if (!ok) return Fail(error, q.lastError().text());  // rolled back as the transaction ends
    q.finish();
    return transaction.Commit() || Fail(error, transaction.LastError());
}

}  // namespace

// Builds the where clause and appends its bound values to binds in placeholder order. The posted
// window with a keyword filters on the title alone and returns early, so plan and dates are then
// ignored.
QString ArticlePager::Where(QList<QVariant>& binds) const {
    QString w = posted_ ? QStringLiteral(" where postflag<>0 ") : QStringLiteral(" where postflag=0 ");
    if (posted_ && !filter_.keyword.isEmpty()) {
        w += QStringLiteral(" and instr(lower(title), lower(?)) > 0 ");
        binds << filter_.keyword;
        return w;
    }
    if (!filter_.planId.isEmpty()) {
        w += QStringLiteral(" and planid=? ");
        // A plan id that does not parse binds -1 in place of the text.
        binds << QVariant(ParseSqlId(filter_.planId).value_or(-1));
    }
    if (!posted_) {
        if (filter_.state == 1) w += QStringLiteral(" and actionflag=0 ");
        else if (filter_.state == 2) w += QStringLiteral(" and actionflag<>0 ");
        if (!filter_.errflag.isEmpty()) {
            w += QStringLiteral(" and errflag=? ");
            // A step code that is not a number binds as 0, because toInt returns 0 on failure.
            binds << QVariant(filter_.errflag.toInt());
        }
        if (filter_.sensitiveOnly) w += QStringLiteral(" and chkflag<>0 ");
    } else if (filter_.useDates) {
        // The upper bound is midnight after the end day and is exclusive, so both named days are
        // included whole. With start equal to end, the range covers exactly that one day.
        w += QStringLiteral(" and posttime>=? and posttime<? ");
        binds << SqlDateTimeText(QDateTime(filter_.start, QTime(0, 0, 0)))
              << SqlDateTimeText(QDateTime(filter_.end.addDays(1), QTime(0, 0, 0)));
    }
    return w;
}

// Runs one page select. extra is added after the filter's where clause, and extraBinds follow the
// filter's binds, so each placeholder meets its value in order.
bool ArticlePager::Run(const QString& extra, const QList<QVariant>& extraBinds, bool ascending, int limit,
                       QString* error) {
    if (!DM) return Fail(error, QStringLiteral("no database"));
    QList<QVariant> binds;
    const QString where = Where(binds);
    binds += extraBinds;
    QSqlQuery q(DM->Conn);
    q.setForwardOnly(true);
    // The limit is a number written into the text rather than a bound value. The order by follows
    // extra, so extra may only add conditions.
    const QString sql = "select id, planid, title, link, chkflag, actionflag, postflag, errflag, posttime from list" +
                        where + extra + (ascending ? " order by id" : " order by id desc") + " limit " +
                        QString::number(limit);
    if (!q.prepare(sql)) return Fail(error, q.lastError().text());
    BindAll(q, binds);
    if (!q.exec()) return Fail(error, q.lastError().text());
    std::vector<ArticleRow> rows;
    while (q.next()) {
        ArticleRow r;
        r.id = q.value(0).toLongLong();
        r.planid = q.value(1).toLongLong();
        r.title = q.value(2).toString();
        r.link = q.value(3).toString();
        r.chkflag = q.value(4).toLongLong() != 0;
        r.actionflag = q.value(5).toLongLong() != 0;
        r.postflag = q.value(6).toLongLong() != 0;
        r.errflag = q.value(7);
        r.posttime = q.value(8).toString();
        rows.push_back(std::move(r));
    }
    // An ascending read (Prev, Last) fetches the rows nearest the key and is reversed here, so
    // rows_ is always in descending id order.
    if (ascending) std::reverse(rows.begin(), rows.end());
    rows_ = std::move(rows);
    // The whole select is remembered only after it succeeds, so Refresh repeats the last page that
    // was actually read.
    lastExtra_ = extra;
    lastBinds_ = extraBinds;
    lastAscending_ = ascending;
    lastLimit_ = limit;
    return true;
}

bool ArticlePager::SetFilter(const ArticleFilter& filter, QString* error) {
    filter_ = filter;
    return First(error);
}

bool ArticlePager::First(QString* error) {
    page_ = 1;
    return Run(QString(), {}, false, kPageSize, error);
}

bool ArticlePager::Refresh(QString* error) { return Run(lastExtra_, lastBinds_, lastAscending_, lastLimit_, error); }

int ArticlePager::Count(QString* error) const {
    if (!DM) { Fail(error, QStringLiteral("no database")); return 0; }
    QList<QVariant> binds;
    QSqlQuery q(DM->Conn);
    if (!q.prepare("select count(*) from list" + Where(binds))) { Fail(error, q.lastError().text()); return 0; }
    BindAll(q, binds);
    if (!q.exec() || !q.next()) { Fail(error, q.lastError().text()); return 0; }
    return q.value(0).toInt();
}

// Moves to the page of ids below the current page's lowest id. For example, with 250 rows the
// result is 3 pages; from page 1 this reads the next 100 rows below the lowest id shown.
bool ArticlePager::Next(QString* error) {
    const int count = Count(error);
    const int pages = (count + kPageSize - 1) / kPageSize;
    // Past the last page, with nothing matching, or with an empty page, the current select is run
    // again instead.
    if (pages == 0 || page_ >= pages || rows_.empty()) return Refresh(error);
    if (pages == 1) return First(error);
    qint64 lowest = rows_.front().id;
    for (const auto& r : rows_) lowest = std::min(lowest, r.id);
    ++page_;
    return Run(QStringLiteral(" and id<? "), {QVariant(lowest)}, false, kPageSize, error);
}

// From page 1 or 2 the previous page is simply the first page. Otherwise it reads the 100 ids just
// above the highest id shown.
bool ArticlePager::Prev(QString* error) {
    if (page_ < 3 || rows_.empty()) return First(error);
    qint64 highest = rows_.front().id;
    for (const auto& r : rows_) highest = std::max(highest, r.id);
    --page_;
    return Run(QStringLiteral(" and id>? "), {QVariant(highest)}, true, kPageSize, error);
}

// The last page holds the lowest ids, count % 100 of them, or a full 100 when the count divides
// evenly. With 250 rows, page_ becomes 3 and the 50 lowest ids are read ascending, then reversed.
bool ArticlePager::Last(QString* error) {
    const int count = Count(error);
    if (count <= kPageSize) return First(error);
    page_ = (count + kPageSize - 1) / kPageSize;
    int rest = count % kPageSize;
    if (rest == 0) rest = kPageSize;
    return Run(QString(), {}, true, rest, error);
}

// The switch covers every enumerator, and each id gets its own update inside one transaction
// through ForEachId.
bool ArticlePager::Mark(const QList<qint64>& ids, ArticleMark mark, QString* error) {
    QString set;
    switch (mark) {
    case ArticleMark::Processed: set = QStringLiteral("actionflag=-1"); break;
    case ArticleMark::Posted: set = QStringLiteral("postflag=-1, actionflag=-1"); break;
    case ArticleMark::Pending: set = QStringLiteral("actionflag=0"); break;
    case ArticleMark::Repost: set = QStringLiteral("postflag=0, actionflag=0"); break;
    }
    return ForEachId("update list set " + set + " where id=?", ids, error);
}

bool ArticlePager::Delete(const QList<qint64>& ids, QString* error) {
    return ForEachId(QStringLiteral("delete from list where id=?"), ids, error);
}

bool ArticlePager::SetText(qint64 id, const QString& column, const QString& text, QString* error) {
    // The column name is concatenated into the statement, so only the two editable names are
    // accepted.
    if (column != u"title" && column != u"link") return Fail(error, QStringLiteral("column not editable"));
    if (!DM) return Fail(error, QStringLiteral("no database"));
    QSqlQuery q(DM->Conn);
    if (!q.prepare("update list set " + column + "=? where id=?")) return Fail(error, q.lastError().text());
    q.bindValue(0, text);
    q.bindValue(1, id);
    return q.exec() || Fail(error, q.lastError().text());
}

// Takes the highest matching id first, so rows added while batches run are kept. For example, 4500
// rows give batches of 2000, 2000, 500 and 0, and the call returns 4.
int ArticlePager::ClearAll(const std::function<void()>& pump, QString* error) {
    if (!DM) { Fail(error, QStringLiteral("no database")); return -1; }
    const QString cond = posted_ ? QStringLiteral("postflag<>0") : QStringLiteral("postflag=0");
    QSqlQuery top(DM->Conn);
    if (!top.exec("select max(id) from list where " + cond) || !top.next())
        { Fail(error, top.lastError().text()); return -1; }
    // With no matching rows it returns 1 without deleting, the same count as a run whose only
    // batch deleted nothing.
    if (top.value(0).isNull()) return 1;
    const qint64 highest = top.value(0).toLongLong();
    // The max query is finished before the delete statement is prepared on the same connection.
    top.finish();
    QSqlQuery del(DM->Conn);
    if (!del.prepare("delete from list where id in (select id from list where " + cond +
                     " and id<=? order by id limit 2000)"))
        { Fail(error, del.lastError().text()); return -1; }
    int batches = 0;
    for (;;) {
        del.bindValue(0, highest);
        if (!del.exec()) { Fail(error, del.lastError().text()); return -1; }
        ++batches;
        // The loop ends on the first batch that affects no rows. pump runs only after a batch that
        // deleted something.
        if (del.numRowsAffected() <= 0) break;
        if (pump) pump();
    }
    return batches;
}

// Pairs are (display name, id as text), in the same order as the select.
QList<QPair<QString, QString>> PlanChoices() {
    QList<QPair<QString, QString>> out;
    if (!DM) return out;
    QSqlQuery q(DM->Conn);
    if (!q.exec(QStringLiteral("select id, name from plan order by sn, id"))) return out;
    while (q.next()) out.append({q.value(1).toString(), q.value(0).toString()});
    return out;
}

// The first item's empty value means every step code. Then come codes 0 to 10, each shown as its
// number and its text, with the number as its value; the loop bound matches the eleven texts.
QList<QPair<QString, QString>> ErrorChoices() {
    QList<QPair<QString, QString>> out = {{QStringLiteral("全部"), QString()}};
    const char16_t* texts[] = {u"正常", u"文章重复", u"文章采集失败", u"标题处理异常", u"检查重复失败", u"采集分页失败",
                               u"数据分析失败", u"附件下载异常", u"附件上传异常", u"文章发布异常", u"文章回复异常"};
    for (int i = 0; i <= 10; ++i)
        out.append({QString::number(i) + " " + QString::fromUtf16(texts[i]), QString::number(i)});
    return out;
}

}  // namespace mk
