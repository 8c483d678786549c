// Article lists: paging over 250, 200 and no rows (also with the grid sorted by title),
// filters with hostile keywords and day edges, marks and deletes on selected ids, and
// clearing one list in batches without touching the other.
#include "config/article_lists.h"
#include "config/ui_helpers.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Each test gets its own TestDb, and SetUp stops the test with the database's error text when it
// did not open.
class ArticleListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error().toStdString(); }

    // n rows of one kind in one transaction; titles "t<i>".
    void AddRows(int n, bool posted, const QVariantMap& extra = {}) {
        QSqlQuery q(db.dm().Conn);
        // All n inserts share one transaction and one commit, so the 4500-row clearing test writes
        // its rows together.
        db.dm().Conn.transaction();
        q.prepare(QStringLiteral("insert into list (planid, title, link, postflag, actionflag, chkflag, errflag, posttime) "
                                 "values (:p, :t, :l, :pf, :af, :cf, :ef, :pt)"));
        for (int i = 0; i < n; ++i) {
            // Keys missing from extra fall back to these defaults: plan 1, titles "t0", "t1", ...,
            // flags 0 and a posting time of 2024-03-05 12:00:00. A title given in extra is used
            // for every row.
            q.bindValue(":p", extra.value("planid", 1));
            q.bindValue(":t", extra.value("title", QStringLiteral("t%1").arg(i)));
            q.bindValue(":l", QStringLiteral("http://x/%1").arg(i));
            // Posted rows get postflag -1 and the others get 0, and that flag is what separates
            // the two lists tested below.
            q.bindValue(":pf", posted ? -1 : 0);
            q.bindValue(":af", extra.value("actionflag", 0));
            q.bindValue(":cf", extra.value("chkflag", 0));
            q.bindValue(":ef", extra.value("errflag", 0));
            q.bindValue(":pt", extra.value("posttime", "2024-03-05 12:00:00"));
            ASSERT_TRUE(q.exec());
        }
        db.dm().Conn.commit();
    }
    // The condition is pasted into the SQL as it stands. A query that fails leaves value(0)
    // invalid, which reads as 0.
    int Count(const QString& where) {
        QSqlQuery q(db.dm().Conn);
        q.exec("select count(*) from list where " + where);
        q.next();
        return q.value(0).toInt();
    }
    // Returns the first and last id of the page shown, or {0, 0} for an empty page, which is what
    // the zero-row case expects.
    static std::pair<qint64, qint64> Span(const ArticlePager& p) {
        if (p.Rows().empty()) return {0, 0};
        return {p.Rows().front().id, p.Rows().back().id};
    }

    mktest::TestDb db;
    mktest::UnexpectedBoxes unexpected;  // the questions a test expects go to Prompts()
};

// Pages hold 100 rows: with 250 rows they run 250..151, 150..51 and 50..1. Next on the last page
// and Prev on the first stay where they are, and Refresh re-reads the page shown.
TEST_F(ArticleListTest, PagingTable) {
    struct Step {
        char cmd;  // f first, n next, p prev, l last, r refresh
        int page;
        qint64 topId, bottomId;
    };
    struct Case {
        int rows;
        std::vector<Step> steps;
    };
    // Ids run 1..rows; pages show descending ids.
    const std::vector<Case> cases = {
        {250,
         {{'f', 1, 250, 151},
          {'n', 2, 150, 51},
          {'n', 3, 50, 1},
          {'n', 3, 50, 1},
          {'p', 2, 150, 51},
          {'p', 1, 250, 151},
          {'l', 3, 50, 1},
          {'p', 2, 150, 51},
          {'r', 2, 150, 51}}},
        {200, {{'l', 2, 100, 1}, {'n', 2, 100, 1}, {'p', 1, 200, 101}}},
        {0, {{'n', 1, 0, 0}, {'l', 1, 0, 0}, {'p', 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        db.dm().Conn.exec("delete from list");
        // Resetting the autoincrement counter makes each case's ids start at 1 again, as the
        // expected spans assume.
        db.dm().Conn.exec("delete from sqlite_sequence where name='list'");
        AddRows(c.rows, false);
        // With 250 unposted rows these get ids 251 to 253, above every unposted id, yet the first
        // page still starts at 250.
        AddRows(3, true);  // the other list never shows up
        ArticlePager p(false);
        QString error;
        ASSERT_TRUE(p.First(&error)) << error.toStdString();
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.cmd);
            bool ok = false;
            switch (s.cmd) {
            case 'f': ok = p.First(&error); break;
            case 'n': ok = p.Next(&error); break;
            case 'p': ok = p.Prev(&error); break;
            case 'l': ok = p.Last(&error); break;
            case 'r': ok = p.Refresh(&error); break;
            }
            ASSERT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(p.Page(), s.page);
            EXPECT_EQ(Span(p), std::make_pair(s.topId, s.bottomId));
            // Within a page the ids must fall strictly, one row to the next.
            for (size_t i = 1; i < p.Rows().size(); ++i) EXPECT_GT(p.Rows()[i - 1].id, p.Rows()[i].id);
        }
    }
}

TEST_F(ArticleListTest, WindowSortedByTitleStillPagesById) {
    AddRows(250, false);
    TFrm_list w;
    // Sorting by title reorders only the view ("t0", "t1", "t10", ...). Next still goes by id, so
    // page 2 is ids 150..51 and holds 100 rows.
    w.D_list->sortByColumn(1, Qt::AscendingOrder);  // "t0", "t1", "t10", ... in the view
    w.btn_next->click();
    EXPECT_EQ(w.pager.Page(), 2);
    EXPECT_EQ(Span(w.pager), std::make_pair(qint64(150), qint64(51)));
    EXPECT_EQ(w.model->rowCount(), 100);
    // The row number column counts the view's rows.
    EXPECT_EQ(w.D_list->model()->index(0, 0).data().toInt(), 1);
    EXPECT_EQ(w.D_list->model()->index(99, 0).data().toInt(), 100);
}

// The day range 2024-03-05 to 03-06 takes 03-05 00:00:00 and 03-06 23:59:59 but not 03-04 23:59:59
// or 03-07 00:00:00. Titles come in descending id order, so "plain" (id 3) precedes "IT'S other"
// (id 2).
TEST_F(ArticleListTest, FiltersBindHostileKeywordsAndCoverWholeDays) {
    AddRows(1, true, {{"title", QStringLiteral("He said \"it's\" OK")}, {"posttime", "2024-03-04 23:59:59"}});
    AddRows(1, true, {{"title", QStringLiteral("IT'S other")}, {"posttime", "2024-03-05 00:00:00"}});
    AddRows(1, true, {{"title", QStringLiteral("plain")}, {"posttime", "2024-03-06 23:59:59"}});
    AddRows(1, true, {{"title", QStringLiteral("late")}, {"posttime", "2024-03-07 00:00:00"}});
    AddRows(1, false, {{"title", QStringLiteral("it's unposted")}});
    // This is the posted list, so "it's unposted" appears in no case, even where its keyword would
    // match.
    ArticlePager p(true);
    struct Case {
        const char* what;
        ArticleFilter f;
        QStringList titles;
    };
    ArticleFilter both;
    both.keyword = QStringLiteral("\"it's\"");
    ArticleFilter folded;
    folded.keyword = QStringLiteral("it'S");
    ArticleFilter days;
    days.useDates = true;
    days.start = QDate(2024, 3, 5);
    days.end = QDate(2024, 3, 6);
    ArticleFilter oneDay = days;
    oneDay.end = QDate(2024, 3, 5);
    ArticleFilter otherPlan;
    otherPlan.planId = QStringLiteral(" 2 ");
    ArticleFilter injected;
    // The keyword is matched as text: a keyword that closes the quote finds no row instead of
    // widening the query.
    injected.keyword = QStringLiteral("') or 1=1 --");
    const std::vector<Case> cases = {
        {"both quotes", both, {QStringLiteral("He said \"it's\" OK")}},
        {"ASCII case folded", folded, {QStringLiteral("IT'S other"), QStringLiteral("He said \"it's\" OK")}},
        {"day range", days, {QStringLiteral("plain"), QStringLiteral("IT'S other")}},
        {"one day", oneDay, {QStringLiteral("IT'S other")}},
        {"another plan", otherPlan, {}},
        {"injection", injected, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        // Each SetFilter goes back to page 1, whatever page was shown before.
        ASSERT_TRUE(p.SetFilter(c.f, &error)) << error.toStdString();
        QStringList titles;
        for (const auto& r : p.Rows()) titles << r.title;
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(p.Page(), 1);
    }
}

// The first batch is plan 1 with actionflag -1 and errflag 3; the second is plan 2 with chkflag
// -1. State 1 gives the 3 rows of the second batch and state 2 the 2 rows of the first. State 2
// with plan 2 gives none, so the filters narrow together.
TEST_F(ArticleListTest, UnpostedFiltersCombine) {
    AddRows(2, false, {{"actionflag", -1}, {"errflag", 3}});
    AddRows(3, false, {{"chkflag", -1}, {"planid", 2}});
    ArticlePager p(false);
    struct Case {
        int state;
        QString plan, err;
        bool mg;
        size_t rows;
    };
    const std::vector<Case> cases = {{0, {}, {}, false, 5}, {1, {}, {}, false, 3}, {2, {}, {}, false, 2},
                                     {0, "2", {}, false, 3}, {0, {}, "3", false, 2}, {0, {}, "0", true, 3},
                                     {2, "2", {}, false, 0}};
    for (const Case& c : cases) {
        ArticleFilter f;
        f.state = c.state;
        f.planId = c.plan;
        f.errflag = c.err;
        f.sensitiveOnly = c.mg;
        ASSERT_TRUE(p.SetFilter(f));
        EXPECT_EQ(p.Rows().size(), c.rows) << c.state << c.plan.toStdString() << c.err.toStdString() << c.mg;
    }
}

TEST_F(ArticleListTest, MarksAndDeletesTouchSelectedRowsOnly) {
    AddRows(5, false);
    TFrm_list w;
    ASSERT_EQ(w.model->rowCount(), 5);
    // Select the first two rows of the view (ids 5 and 4).
    w.D_list->selectRow(0);
    w.D_list->selectionModel()->select(w.D_list->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The two selected ids, 5 and 4, get postflag and actionflag set. The list then re-reads, so
    // they leave the unposted view.
    w.tb_post->click();
    EXPECT_EQ(Count("postflag<>0 and actionflag<>0"), 2);
    EXPECT_EQ(Count("id in (4,5) and postflag<>0"), 2);
    EXPECT_EQ(w.model->rowCount(), 3);  // gone from the unposted list after the re-read

    // The handler answers yes only to this exact question, so any other box refuses the delete.
    Prompts().ask = [](const QString& t) { return t == QStringLiteral("确定删除？"); };
    // After the re-read the view holds ids 3, 2 and 1, so row 2 is id 1.
    w.D_list->selectRow(2);  // id 1
    w.btn_del->click();
    Prompts() = {};
    EXPECT_EQ(Count("id=1"), 0);
    EXPECT_EQ(Count("1=1"), 4);

    // Title edits through the grid are written at once and shown in the edit above it;
    // a text the edit shows without being typed there is not written when it is left.
    w.D_list->setCurrentIndex(w.D_list->model()->index(0, 1));
    w.D_list->model()->setData(w.D_list->model()->index(0, 1), QStringLiteral("新'标题"));
    // The quote in the title is doubled inside the SQL literal. The grid edit is already in the
    // table without any save.
    EXPECT_EQ(Count("title='新''标题'"), 1);
    EXPECT_EQ(w.Etitle->text(), QStringLiteral("新'标题"));
    // setText is not typing, so the focus-out sent next writes nothing to the link column.
    w.Elink->setText(QStringLiteral("http://y/"));
    QFocusEvent left(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(w.Elink, &left);
    EXPECT_EQ(Count("link='http://y/'"), 0);

    TFrm_clist c;
    // The posted list holds ids 5 and 4 from tb_post. Its btn_post on row 0 sets both flags of id
    // 5 back to 0.
    ASSERT_EQ(c.model->rowCount(), 2);
    c.D_list->selectRow(0);
    c.btn_post->click();
    EXPECT_EQ(Count("id=5 and postflag=0 and actionflag=0"), 1);
}

TEST_F(ArticleListTest, ClearingUnpostedRowsRunsBatchesAndKeepsPostedOnes) {
    AddRows(4500, false);
    AddRows(7, true);
    ArticlePager p(false);
    ArticleFilter f;
    f.planId = QStringLiteral("99");  // the filter does not narrow the clearing
    ASSERT_TRUE(p.SetFilter(f));
    int pumps = 0;
    QString error;
    // For 4500 rows ClearAll returns 4 and runs the pump 3 times. Only postflag=0 rows go,
    // whatever the pager's filter.
    EXPECT_EQ(p.ClearAll([&] { ++pumps; }, &error), 4) << error.toStdString();
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(Count("postflag=0"), 0);
    EXPECT_EQ(Count("postflag<>0"), 7);

    // The window asks first; Cancel deletes nothing.
    AddRows(3, false);
    TFrm_list w;
    QStringList asked;
    Prompts().ask = [&](const QString& t) {
        asked << t;
        return false;
    };
    // The first handler refuses, so this click deletes nothing. The second handler records no
    // text, which is why asked holds a single question.
    w.btn_delall->click();
    EXPECT_EQ(Count("postflag=0"), 3);
    Prompts().ask = [&](const QString&) { return true; };
    w.btn_delall->click();
    Prompts() = {};
    EXPECT_EQ(asked, QStringList{QStringLiteral("您确定要清空所有的未发布文章记录？")});
    EXPECT_EQ(Count("postflag=0"), 0);
    EXPECT_EQ(Count("postflag<>0"), 7);
    // The window re-reads after clearing, so its grid is empty while the 7 posted rows remain in
    // the table.
    EXPECT_EQ(w.model->rowCount(), 0);
}

}  // namespace
