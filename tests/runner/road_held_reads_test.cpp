// Another program's hold that refuses one read of the run road, swept over every read of a
// scenario: the hold begins exactly as the shared connection begins its k-th read and
// ends once the window handles events again. Whatever read it refuses, the scenario does
// what it does without the hold: no run counted or refused, no list fetched and no plan
// ticked or unticked that the same scenario without the hold would not, and the same work
// once the hold ends. Scenarios: an "/auto" start with two plans and a timed one, the new
// day, a timed window opening and ending, 开始, 采集目录, 处理文章, a double-click on a grid
// row, and a list step on a day whose runs are used.
#include "common/daily_quota.h"
#include "fixtures/other_writer.h"
#include "fixtures/target_site.h"
#include "fixtures/window_input.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "site_window.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

using namespace mktest;

namespace {

// Takes an exclusive hold of the database file (readers kept out, as while a backup
// program copies it) as the shared connection begins its k-th read, from a connection of
// its own, and lets go once the event loop runs again: the read meets the hold, and
// whatever waits for it sees it end.
class HoldAtRead {
public:
    HoldAtRead(const QSqlDatabase& db, const QString& path, int k) : path_(QFile::encodeName(path).toStdString()), k_(k) {
        handle_ = *static_cast<sqlite3* const*>(db.driver()->handle().constData());
        sqlite3_trace_v2(
            handle_, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* stmt, void*) -> int {
                static_cast<HoldAtRead*>(ctx)->Statement(static_cast<sqlite3_stmt*>(stmt));
                return 0;
            },
            this);
    }
    ~HoldAtRead() {
        sqlite3_trace_v2(handle_, 0, nullptr, nullptr);
        Release();
    }
    HoldAtRead(const HoldAtRead&) = delete;
    HoldAtRead& operator=(const HoldAtRead&) = delete;

    int Reads() const { return reads_; }
    bool Taken() const { return taken_; }
    // The k-th read came while the connection itself held the database (inside its own
    // transaction or with a read open): no other program could have held it then.
    bool NotPossible() const { return notPossible_; }
    QString HeldSql() const { return heldSql_; }

private:
    void Statement(sqlite3_stmt* stmt) {
        if (!sqlite3_stmt_readonly(stmt)) return;
        const char* sql = sqlite3_sql(stmt);
        if (!sql || qstrnicmp(sql, "select", 6) != 0) return;
        // The tick's look whether another program keeps readers out: held, the tick only
        // waits for the next one.
        if (qstrcmp(sql, "select count(*) from sqlite_master") == 0) return;
        if (++reads_ != k_) return;
        heldSql_ = QString::fromUtf8(sql);
        if (sqlite3_txn_state(handle_, "main") != SQLITE_TXN_NONE) {
            notPossible_ = true;
            return;
        }
        if (sqlite3_open_v2(path_.c_str(), &other_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(other_, "begin exclusive", nullptr, nullptr, nullptr) != SQLITE_OK) {
            notPossible_ = true;
            Release();
            return;
        }
        taken_ = true;
        // The read now meets the hold; it ends at the next turn of the event loop.
        QTimer::singleShot(0, &context_, [this] { Release(); });
    }
    void Release() {
        if (!other_) return;
        sqlite3_exec(other_, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other_);
        other_ = nullptr;
    }

    QObject context_;  // the release goes with the hold
    sqlite3* handle_ = nullptr;
    sqlite3* other_ = nullptr;
    std::string path_;
    int k_ = 0;
    int reads_ = 0;
    bool taken_ = false;
    bool notPossible_ = false;
    QString heldSql_;
};

// What a scenario did, compared with the same scenario without a hold.
struct Outcome {
    std::map<std::string, int> posts;  // posts by title
    std::map<int, int> lists;          // list runs by plan
    std::map<int, int> dayCounts;      // runs left in the settings file, by plan
    std::set<int> ticked;              // ticked plans at the end
    bool finished = false;             // the scenario came to its end within its time
    bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& o) {
    std::string s = o.finished ? "finished; posts:" : "NOT finished; posts:";
    for (const auto& [t, n] : o.posts) s += " " + t + "=" + std::to_string(n);
    s += "; lists:";
    for (const auto& [p, n] : o.lists) s += " " + std::to_string(p) + "=" + std::to_string(n);
    s += "; day counts:";
    for (const auto& [p, n] : o.dayCounts) s += " " + std::to_string(p) + "=" + std::to_string(n);
    s += "; ticked:";
    for (int p : o.ticked) s += " " + std::to_string(p);
    return s;
}

enum class Scenario { AutoStart, NewDay, TimedWindow, StartButton, ManualSteps, UsedDay };

// One run of a scenario: a fresh database, source and target site and main window, with
// the hold armed at read k (none for k = 0).
class World : public SiteWindowTest {
public:
    World() { SetUp(); }
    ~World() override {
        hold_.reset();
        TearDown();
    }
    void TestBody() override {}

    Outcome Run(Scenario s, int k) {
        k_ = k;
        switch (s) {
        case Scenario::AutoStart: AutoStart(); break;
        case Scenario::NewDay: NewDay(); break;
        case Scenario::TimedWindow: TimedWindow(); break;
        case Scenario::StartButton: StartButton(); break;
        case Scenario::ManualSteps: ManualSteps(); break;
        case Scenario::UsedDay: UsedDay(); break;
        }
        Outcome o;
        o.finished = finished_;
        for (const std::string& t : titles_) o.posts[t] = Posted(t);
        for (int p : plans_) {
            o.lists[p] = listRuns_[p];
            o.dayCounts[p] = DayCount(p);
            if (win_ && win_->IsPlanChecked(QString::number(p))) o.ticked.insert(p);
        }
        if (win_) win_->Btn_stopClick();
        return o;
    }
    const HoldAtRead* Hold() const { return hold_.get(); }

    // The main window's buttons, each pressed while another program holds the database for
    // a few seconds (`begin`: its write lock, or readers kept out too): the window's events
    // never stop for longer than *longestGap, the hold is said in the work log within
    // *slowestSay of the press, and the work is done once the hold ends. False when a
    // button's work did not come.
    bool ButtonsUnderAHold(const char* begin, qint64* longestGap, qint64* slowestSay) {
        const QString heldLine = U("状态：另一程序正占用数据库mk.mdb，等待其释放后继续");
        SetList(1, {{"3701", "按一"}, {"3702", "按二"}, {"3703", "按三"}, {"3704", "按四"}});
        const int a = SitePlan("按甲", 1, {{"dayaction", 5}});
        Open({a});
        QElapsedTimer since;
        since.start();
        qint64 last = 0;
        // The press's work runs inside the click: the beat watches the log meanwhile.
        qint64 pressedAt = -1;
        int saidBefore = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = since.elapsed();
            *longestGap = std::max(*longestGap, now - last);
            last = now;
            if (pressedAt >= 0 && InfoText().count(heldLine) > saidBefore) {
                *slowestSay = std::max(*slowestSay, now - pressedAt);
                pressedAt = -1;
            }
        });
        beat.start(20);
        *longestGap = 0;
        *slowestSay = 0;
        mktest::OtherWriter other(db_.path(), begin);
        const auto press = [&](const std::function<void()>& click, const std::function<bool()>& done) {
            saidBefore = InfoText().count(heldLine);
            other.Repeat({2500}, 60000);
            if (!other.WaitForFreshHold()) return false;
            last = since.elapsed();
            pressedAt = last;
            click();
            const bool ok = PumpUntil([&] { return done() && Idle() && pressedAt < 0; }, 30000);
            other.Stop();
            return ok;
        };
        bool ok = press([&] { Click(win_->Btn_dol); }, [&] { return listRuns_[a] == 1; });
        ok = ok && press([&] { Click(win_->btn_dof); }, [&] { return target_.Posts().size() == 1; });
        QTableView* grid = win_->D_list;
        ok = ok && PumpUntil([&] { return grid->model() && grid->model()->rowCount() == 3 && Idle(); });
        ok = ok && press(
                       [&] { DoubleClickRow(0); },
                       [&] { return target_.Posts().size() == 2; });
        ok = ok && press([&] { Click(win_->Btn_auto); }, [&] { return target_.Posts().size() == 4; });
        beat.stop();
        return ok;
    }
    QString Log() const { return InfoText(); }

private:
    // The plans and titles of the scenario are what its outcome tells.
    int SitePlan(const char* name, int list, const QVariantMap& extra) {
        const int id = SiteWindowTest::SitePlan(name, list, extra);
        plans_.push_back(id);
        return id;
    }
    void SetList(int n, const std::vector<std::pair<const char*, const char*>>& idTitles) {
        SiteWindowTest::SetList(n, idTitles);
        for (const auto& [id, title] : idTitles) titles_.push_back(title);
    }
    bool Ticked(int plan) const { return win_->IsPlanChecked(QString::number(plan)); }
    // A double-click on a row of the article grid, through the window system.
    void DoubleClickRow(int row) {
        QTableView* grid = win_->D_list;
        const QModelIndex cell = grid->model()->index(row, 1);
        const QPoint at = grid->viewport()->mapTo(win_.get(), grid->visualRect(cell).center());
        QTest::mouseClick(WindowOf(grid), Qt::LeftButton, {}, at);
        QTest::mouseDClick(WindowOf(grid), Qt::LeftButton, {}, at);
    }
    // Opens the main window with the hold armed: the window's own start is swept too.
    void Open(const std::vector<int>& plans, const QStringList& arguments = {}) {
        if (k_ > 0) hold_ = std::make_unique<HoldAtRead>(db_.dm().Conn, db_.path(), k_);
        OpenWindow(plans, arguments);
        win_->show();
        QTest::qWaitForWindowExposed(win_.get());
    }
    // Pumps until the condition holds and no step runs, then some ticks more, so what a
    // wrong decision would do next has its time.
    void Settle(const std::function<bool()>& done) {
        finished_ = finished_ && PumpUntil([&] { return done() && Idle(); }, 30000) && PumpTicks(30) &&
                    PumpUntil([&] { return Idle(); }, 30000);
    }

    // Two plans ticked at the last close and a timed plan inside its window, "/auto".
    void AutoStart() {
        SetList(1, {{"3101", "自一"}});
        SetList(2, {{"3111", "自二"}});
        SetList(3, {{"3121", "自三"}});
        const int a = SitePlan("自甲", 1, {{"dayaction", 2}});
        const int b = SitePlan("自乙", 2, {{"dayaction", 1}});
        SitePlan("自时", 3, {{"istime", -1}, {"dayaction", 1},
                             {"autotime", "<@autotime@>09:00;11:00;,1,2,3,4,5,6,7,<@/autotime@>"}});
        Exec(QString("update base set recplansel=',%1,%2'").arg(a).arg(b));
        Open({}, {"/auto"});
        Settle([&] { return Posted("自一") && Posted("自二") && Posted("自三"); });
    }
    // A plan whose run of the day is used waits for the next day, which ticks it again.
    void NewDay() {
        SetList(1, {{"3201", "新一"}});
        const int a = SitePlan("新甲", 1, {{"dayaction", 1}});
        now_ = QDateTime(QDate(2024, 5, 6), QTime(23, 59, 58));
        SetDayCount(a, 0, now_.addSecs(-60));
        Open({a});
        Click(win_->Btn_auto);
        Settle([&] { return !Ticked(a); });
        now_ = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 5));
        Settle([&] { return Posted("新一") > 0; });
    }
    // A timed plan's window opens, it posts one article a run, and the window ends.
    void TimedWindow() {
        SetList(1, {{"3301", "窗一"}, {"3302", "窗二"}});
        const int timed = SitePlan("时窗", 1, {{"istime", -1}, {"dayaction", 2}, {"postnum", 1},
                                               {"autotime", "<@autotime@>10:00;10:30;,1,2,3,4,5,6,7,<@/autotime@>"}});
        now_ = QDateTime(QDate(2024, 5, 6), QTime(9, 59, 58));
        Open({});
        now_ = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 5));
        Settle([&] { return Posted("窗一") + Posted("窗二") == 2; });
        now_ = QDateTime(QDate(2024, 5, 6), QTime(10, 31));
        Settle([&] { return !Ticked(timed); });
    }
    // 开始 with two plans ticked, one of them with its day used.
    void StartButton() {
        SetList(1, {{"3401", "始一"}});
        SetList(2, {{"3411", "始二"}});
        const int a = SitePlan("始甲", 1, {{"dayaction", 1}});
        const int b = SitePlan("始乙", 2, {{"dayaction", 1}});
        SetDayCount(b, 0, now_.addSecs(-60));
        Open({a, b});
        Click(win_->Btn_auto);
        Settle([&] { return Posted("始一") > 0 && !Ticked(b); });
    }
    // 采集目录, 处理文章, then a double-click on the grid's last row.
    void ManualSteps() {
        SetList(1, {{"3501", "手一"}, {"3502", "手二"}, {"3503", "手三"}});
        const int a = SitePlan("手甲", 1, {});
        Open({a});
        Click(win_->Btn_dol);
        Settle([&] { return listRuns_[a] == 1; });
        Click(win_->btn_dof);
        Settle([&] { return target_.Posts().size() == 1; });
        QTableView* grid = win_->D_list;
        Settle([&] { return grid->model() && grid->model()->rowCount() == 2; });
        if (grid->model() && grid->model()->rowCount() > 0) DoubleClickRow(grid->model()->rowCount() - 1);
        Settle([&] { return target_.Posts().size() == 2; });
    }
    // "/auto" with the plan's runs of the day used: its list is not fetched.
    void UsedDay() {
        SetList(1, {{"3601", "用一"}});
        const int a = SitePlan("用甲", 1, {{"dayaction", 2}, {"postnum", 1}});
        SetDayCount(a, 0, now_.addSecs(-60));
        Exec(QString("update base set recplansel=',%1'").arg(a));
        Open({}, {"/auto"});
        Settle([&] { return InfoText().contains(U("今日执行数已经完成")); });
    }

    int k_ = 0;
    bool finished_ = true;
    std::vector<int> plans_;
    std::vector<std::string> titles_;
    std::unique_ptr<HoldAtRead> hold_;
};

// A scenario and the most reads it makes: the reach test fails when it grows past that,
// so the sweep never leaves reads out.
struct SweepCase {
    const char* name;
    Scenario scenario;
    int mostReads;
};

const SweepCase kScenarios[] = {
    {"AutoStartWithTwoPlansAndATimedOne", Scenario::AutoStart, 240},
    {"TheNewDay", Scenario::NewDay, 100},
    {"ATimedWindowOpeningAndEnding", Scenario::TimedWindow, 160},
    {"StartButton", Scenario::StartButton, 100},
    {"CollectPostAndDoubleClick", Scenario::ManualSteps, 70},
    {"AListStepOnAUsedDay", Scenario::UsedDay, 50},
};

// The sweep takes the reads of a scenario ten at a time.
constexpr int kReadsPerTest = 10;

// Each scenario with each part of its reads.
std::vector<std::tuple<SweepCase, int>> SweepParts() {
    std::vector<std::tuple<SweepCase, int>> parts;
    for (const SweepCase& c : kScenarios)
        for (int chunk = 0; chunk * kReadsPerTest < c.mostReads; ++chunk) parts.emplace_back(c, chunk);
    return parts;
}

class HeldReadSweep : public ::testing::TestWithParam<std::tuple<SweepCase, int>> {};

TEST_P(HeldReadSweep, AReadRefusedByAnotherProgramsHoldDecidesNothing) {
    const auto& [c, chunk] = GetParam();
    const int first = chunk * kReadsPerTest + 1;
    std::optional<Outcome> without;
    for (int k = first; k < first + kReadsPerTest; ++k) {
        Outcome with;
        int reads = 0;
        bool possible = true;
        QString heldSql, log;
        {
            World w;
            with = w.Run(c.scenario, k);
            ASSERT_TRUE(w.Hold());
            reads = w.Hold()->Reads();
            possible = !w.Hold()->NotPossible();
            if (reads >= k && possible) EXPECT_TRUE(w.Hold()->Taken());
            heldSql = w.Hold()->HeldSql();
            log = w.Log();
        }
        if (reads < k) break;  // past the scenario's last read
        if (!possible) continue;  // the connection itself held the database at that read
        if (!without) {
            World plain;
            without = plain.Run(c.scenario, 0);
            ASSERT_TRUE(without->finished) << Describe(*without) << "\n" << plain.Log().toStdString();
        }
        EXPECT_EQ(with, *without) << "held at read " << k << ": " << heldSql.toStdString()
                                  << "\nwith the hold:    " << Describe(with)
                                  << "\nwithout the hold: " << Describe(*without) << "\n"
                                  << log.toStdString();
        if (with != *without) break;
    }
    if (!without) GTEST_SKIP() << "no read of the scenario lies in this part of the sweep";
}

// Every read of each scenario lies within the sweep.
TEST(HeldReadSweepReach, EveryScenarioReadsFewerTimesThanTheSweepReaches) {
    for (const SweepCase& c : kScenarios) {
        World w;
        const Outcome o = w.Run(c.scenario, c.mostReads + 1);
        ASSERT_TRUE(w.Hold());
        EXPECT_TRUE(o.finished) << c.name;
        EXPECT_LE(w.Hold()->Reads(), c.mostReads) << c.name;
    }
}

// 采集目录, 处理文章, a double-click on a grid row and 开始, each pressed while another
// program holds mk.mdb for 2.5 s, with its write lock or keeping readers out too: the
// window answers throughout, says the hold within a second, and does the work once the
// hold ends.
class HeldRoadButtons : public ::testing::TestWithParam<const char*> {};

TEST_P(HeldRoadButtons, TheWindowAnswersAndSaysTheHoldAndWorksAfterIt) {
    World w;
    qint64 gap = 0, say = 0;
    ASSERT_TRUE(w.ButtonsUnderAHold(GetParam(), &gap, &say)) << w.Log().toStdString();
    EXPECT_LT(gap, 1000) << "the window's events stopped for " << gap << " ms";
    EXPECT_LT(say, 1500) << "the hold was said " << say << " ms after the press";
}

INSTANTIATE_TEST_SUITE_P(Road, HeldRoadButtons, ::testing::Values("begin immediate", "begin exclusive"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == "begin immediate" ? "WriteLock" : "ReadersKeptOut";
                         });

INSTANTIATE_TEST_SUITE_P(Road, HeldReadSweep, ::testing::ValuesIn(SweepParts()),
                         [](const ::testing::TestParamInfo<std::tuple<SweepCase, int>>& i) {
                             const int first = std::get<1>(i.param) * kReadsPerTest + 1;
                             return std::string(std::get<0>(i.param).name) + "_Reads" + std::to_string(first) + "To" +
                                    std::to_string(first + kReadsPerTest - 1);
                         });

}  // namespace
