// Every bound number field of the basic settings, plan, collection, processing and
// posting editors on a row whose column is empty: the window shows the value the run
// loads for it, and OK without an edit stores nothing the run would read differently.
// Also the values new rules start with, and blanks typed into the basic settings.
#include "common/settings.h"
#include "config/base_settings.h"
#include "config/cj_editor.h"
#include "config/editor_db.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/test_db.h"
#include "storage/records.h"
#include "storage/rule_library.h"
#include "storage/settings_load.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSlider>
#include <functional>
#include <gtest/gtest.h>

using namespace mk;

namespace {

QString Shown(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
    if (auto* s = qobject_cast<QSlider*>(w)) return QString::number(s->value());
    return QStringLiteral("<no number field>");
}

// The run's value as the window would show it (whole numbers plain, ratios with one decimal).
QString RunText(double v, bool ratio) { return ratio ? QString::number(v, 'f', 1) : QString::number(qint64(v)); }

class ShownStoredUsed : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Prompts().inform = [this](const QString& t) { messages << t; };
        Prompts().ask = [](const QString&) { return false; };
        savedIstrim = Settings.istrimrule;
    }
    void TearDown() override {
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
        Settings.istrimrule = savedIstrim;
    }
    // A rule row of the table whose listed number columns are empty (NULL).
    qint64 EmptyRow(const QString& table, const QString& kind, const QStringList& nullColumns,
                    const QString& extraCols = QString(), const QString& extraValues = QString()) {
        const qint64 g = mktest::ExecSql(
            QStringLiteral("insert into glist (g_name, g_type) values ('组%1', '%1')").arg(kind));
        const qint64 id = mktest::ExecSql(QStringLiteral("insert into %1 (name, g_id%2) values ('空值', %3%4)")
                                              .arg(table, extraCols)
                                              .arg(g)
                                              .arg(extraValues));
        for (const QString& c : nullColumns)
            mktest::ExecSql(QStringLiteral("update %1 set %2=NULL where id=%3").arg(table, c).arg(id));
        return id;
    }
    QString Stored(const QString& table, const QString& column, qint64 id) {
        const QString v = mktest::ScalarSql(QStringLiteral("select %1 from %2 where id=%3").arg(column, table).arg(id));
        return mktest::ScalarSql(QStringLiteral("select %1 is null from %2 where id=%3").arg(column, table).arg(id)) ==
                       QStringLiteral("1")
                   ? QStringLiteral("NULL")
                   : v;
    }

    mktest::TestDb db;
    QStringList messages;
    bool savedIstrim = true;
};

struct FieldCase {
    const char* column;
    const char* shown;  // the text the window shows for the empty column
    bool ratio = false;
};

// One editor on a row whose case columns are empty: each field shows the text of its
// case, which is the value the run loads (runValue) for the column; OK without an edit
// passes its checks and leaves every column empty. `leave`, when given, is done to each
// field before OK (a leave without an edit stores nothing either). The row's id is
// returned in *id.
template <class Editor, class Record>
void CheckEmptyColumns(ShownStoredUsed& t, const char* table, const char* kind, const std::vector<FieldCase>& cases,
                       int& remembered, const std::function<bool(const QString&, Record&)>& load,
                       const std::function<double(const Record&, const QString&)>& runValue,
                       const std::function<QWidget*(Editor&, const QString&)>& widget,
                       const QString& extraCols = QString(), const QString& extraValues = QString(),
                       const std::function<void(QWidget*)>& leave = nullptr, qint64* id = nullptr) {
    QStringList cols;
    for (const FieldCase& c : cases) cols << QLatin1String(c.column);
    const qint64 row = t.EmptyRow(QLatin1String(table), QLatin1String(kind), cols, extraCols, extraValues);
    if (id) *id = row;
    Record before;
    ASSERT_TRUE(load(QString::number(row), before));
    remembered = int(row);
    Editor ed;
    ASSERT_TRUE(ed.Init());
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.column);
        QWidget* w = widget(ed, QLatin1String(c.column));
        EXPECT_EQ(Shown(w), QLatin1String(c.shown));
        EXPECT_EQ(QLatin1String(c.shown), RunText(runValue(before, QLatin1String(c.column)), c.ratio));
        if (leave) leave(w);
    }
    ed.OkButton()->click();
    EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join('|').toStdString();
    for (const FieldCase& c : cases) EXPECT_EQ(t.Stored(QLatin1String(table), c.column, row), "NULL") << c.column;
}

// A value of a loaded record by column name.
template <class Record>
std::function<double(const Record&, const QString&)> RunValues(
    std::function<std::map<QString, double>(const Record&)> values) {
    return [values](const Record& r, const QString& column) { return values(r).at(column); };
}

TEST_F(ShownStoredUsed, EmptyColumnsShowTheRunsValueAndAnUntouchedOkKeepsIt) {
    {
        SCOPED_TRACE("collection rule");  // the link attribute is filled so that OK passes its checks
        const std::map<QString, QString> names = {{"getnum", "dbgetnum"}, {"accessdelay", "accessdelay"},
                                                  {"len_t", "DBlen_t"},   {"lentl", "lentl"},
                                                  {"subpagestep", "subpagestep"},
                                                  {"subpagemax", "RzDBNumericEdit1"}};
        CheckEmptyColumns<TFrm_pz_cj, TRDataCj>(
            *this, "rule_c", "cj",
            {{"getnum", "0"}, {"accessdelay", "0"}, {"len_t", "0"}, {"lentl", "0"}, {"subpagestep", "0"},
             {"subpagemax", "0"}},
            Settings.reccj, LoadCjRule, RunValues<TRDataCj>([](const TRDataCj& r) {
                return std::map<QString, double>{{"getnum", r.getnum},         {"accessdelay", r.accessdelay},
                                                 {"len_t", r.len_t},           {"lentl", r.lentl},
                                                 {"subpagestep", double(r.subpagestep)}, {"subpagemax", r.subpagemax}};
            }),
            [&names](TFrm_pz_cj& ed, const QString& c) { return ed.Control(names.at(c)); }, ", urlattr", ", 'href'",
            // Leaving the field without an edit.
            [](QWidget* w) {
                QFocusEvent out(QEvent::FocusOut);
                QApplication::sendEvent(w, &out);
            });
    }
    {
        SCOPED_TRACE("processing rule");
        CheckEmptyColumns<TFrm_pz_mg, TRDataKey>(
            *this, "rule_key", "key",
            {{"usenum", "0"}, {"psortlevel", "0"}, {"imgalpha", "255"}, {"logow", "0.0", true}, {"logoh", "0.0", true}},
            Settings.recmg, LoadKeyRule, RunValues<TRDataKey>([](const TRDataKey& r) {
                return std::map<QString, double>{{"usenum", r.usenum},     {"psortlevel", r.psortlevel},
                                                 {"imgalpha", r.imgalpha}, {"logow", r.logow},
                                                 {"logoh", r.logoh}};
            }),
            [](TFrm_pz_mg& ed, const QString& c) {
                return std::map<QString, QWidget*>{{"usenum", ed.usenum},     {"psortlevel", ed.psortlevel},
                                                   {"imgalpha", ed.Alphabar}, {"logow", ed.logow},
                                                   {"logoh", ed.logoh}}
                    .at(c);
            });
    }
    {
        SCOPED_TRACE("posting rule");  // the title field name is filled so that OK passes its checks
        CheckEmptyColumns<TFrm_pz_post, TRDataPost>(
            *this, "rule_post", "post",
            {{"Len_t_s", "0"}, {"Len_t_l", "0"}, {"Len_c_s", "0"}, {"len_c_l", "0"}, {"FTPport", "21"},
             {"ftpdelay", "0"}, {"ftpproxyport", "80"}},
            Settings.recpost, LoadPostRule, RunValues<TRDataPost>([](const TRDataPost& r) {
                return std::map<QString, double>{{"Len_t_s", r.Len_t_s}, {"Len_t_l", r.Len_t_l},
                                                 {"Len_c_s", r.Len_c_s}, {"len_c_l", r.len_c_l},
                                                 {"FTPport", r.FTPport}, {"ftpdelay", r.ftpdelay},
                                                 {"ftpproxyport", r.ftpproxyport}};
            }),
            [](TFrm_pz_post& ed, const QString& c) {
                return std::map<QString, QWidget*>{{"Len_t_s", ed.Lents},   {"Len_t_l", ed.Lentl},
                                                   {"Len_c_s", ed.Lencs},   {"len_c_l", ed.Lencl},
                                                   {"FTPport", ed.FTPport}, {"ftpdelay", ed.ftpdelay},
                                                   {"ftpproxyport", ed.proxyport}}
                    .at(c);
            },
            ", ptitle", ", 'subject'");
    }
    {
        SCOPED_TRACE("plan");
        qint64 id = 0;
        CheckEmptyColumns<TFrm_plan, TRDataPlan>(
            *this, "plan", "plan", {{"plandelay", "30"}, {"dayaction", "0"}, {"postnum", "0"}}, Settings.recplan,
            LoadPlan, RunValues<TRDataPlan>([](const TRDataPlan& r) {
                return std::map<QString, double>{
                    {"plandelay", r.plandelay}, {"dayaction", r.dayaction}, {"postnum", r.postnum}};
            }),
            [](TFrm_plan& ed, const QString& c) {
                return std::map<QString, QWidget*>{
                    {"plandelay", ed.plandelay}, {"dayaction", ed.dayaction}, {"postnum", ed.postnum}}
                    .at(c);
            },
            QString(), QString(), nullptr, &id);
        ASSERT_GT(id, 0);
        TRDataPlan before;
        ASSERT_TRUE(LoadPlan(QString::number(id), before));

        // Closed during a run of this plan: the article delay takes the run's value.
        Running = true;
        CurPlanId = QString::number(id);
        ArticleDelay = 1;
        {
            TFrm_plan running;
            ASSERT_TRUE(running.Init());
            running.CancelButton()->click();
        }
        EXPECT_EQ(ArticleDelay, before.plandelay);
        Running = false;
        CurPlanId.clear();
    }
}

TEST_F(ShownStoredUsed, BasicSettingsOnTheDeliveredRowKeepWhatTheRunUses) {
    // The delivered row: interval, time-out and proxy port empty, retries at their default.
    mktest::ExecSql(QStringLiteral("update base set delaytime=NULL, readtimeout=NULL, proxyport=NULL"));
    const QString ini = db.file("Morvelkin.ini");
    LoadSettings();
    const TRDATABASE before = Settings;
    struct Case {
        QString BaseSettingsForm::*field;
        const char* column;
        const char* shown;
        int run;
        const char* storedUntouched;
        const char* typedBlankStored;  // stored when the user clears the field
        int typedBlankRun;
    };
    const Case cases[] = {
        {&BaseSettingsForm::delaytime, "delaytime", "30", before.delaytime, "30", "NULL", 30},
        {&BaseSettingsForm::readtimeout, "readtimeout", "60", before.readtimeout, "60", "NULL", 60},
        {&BaseSettingsForm::trymax, "trymax", "1", before.Tries - 1, "1", "1", 1},
        {&BaseSettingsForm::proxyport, "proxyport", "80", before.proxyport, "80", "80", 80},
        {&BaseSettingsForm::accerr, "", "0", RestartAfterFails, "", "", 0},
        {&BaseSettingsForm::reboot, "", "0", RestartAfterHours, "", "", 0},
    };
    Tfrm_base w;
    w.iniPath = ini;
    w.programFile = db.file("MK");
    BaseSettingsForm f;
    ASSERT_TRUE(ReadBaseSettings(f, ini));
    w.SetForm(f);
    const BaseSettingsForm shown = w.Form();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(shown.*c.field, QLatin1String(c.shown));
        EXPECT_EQ(QLatin1String(c.shown), QString::number(c.run));
    }
    w.btn_ok->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    for (const Case& c : cases) {
        if (!*c.column) continue;
        EXPECT_EQ(Stored("base", c.column, 1), QLatin1String(c.storedUntouched)) << c.column;
    }
    EXPECT_EQ(Settings.delaytime, 30);
    EXPECT_EQ(Settings.readtimeout, 60);
    EXPECT_EQ(ReadTimeout, 60);
    EXPECT_EQ(Settings.Tries, 2);
    EXPECT_EQ(Settings.proxyport, 80);

    // Blanks typed into the fields: the interval and time-out keep the run's defaults,
    // the "blank means" fields store their value and show it again.
    BaseSettingsForm blank = shown;
    for (const Case& c : cases) blank.*c.field = QString();
    QString message;
    ASSERT_TRUE(SaveBaseSettings(blank, ini, db.file("MK"), &message)) << message.toStdString();
    for (const Case& c : cases)
        if (*c.column) EXPECT_EQ(Stored("base", c.column, 1), QLatin1String(c.typedBlankStored)) << c.column;
    BaseSettingsForm again;
    ASSERT_TRUE(ReadBaseSettings(again, ini));
    for (const Case& c : cases) EXPECT_EQ(again.*c.field, QString::number(c.typedBlankRun)) << c.column;
}

TEST_F(ShownStoredUsed, NewRulesStartWithLengthRangesThatLetArticlesThrough) {
    for (const char* kind : {"cj", "post"}) {
        RuleTreeNode group, item;
        QString error;
        ASSERT_TRUE(NewRuleGroup(QLatin1String(kind), &group, &error)) << error.toStdString();
        ASSERT_TRUE(NewRuleItem(QLatin1String(kind), group.data.GroupId, &item, &error)) << error.toStdString();
        if (QLatin1String(kind) == QLatin1String("cj")) {
            TRDataCj r;
            ASSERT_TRUE(LoadCjRule(item.data.ItemId, r));
            EXPECT_EQ(r.len_t, 1);
            EXPECT_EQ(r.lentl, 255);
        } else {
            TRDataPost r;
            ASSERT_TRUE(LoadPostRule(item.data.ItemId, r));
            EXPECT_EQ(r.Len_t_s, 1);
            EXPECT_EQ(r.Len_t_l, 255);
            EXPECT_EQ(r.Len_c_s, 1);
            EXPECT_EQ(r.len_c_l, 9999999);
        }
    }
}

}  // namespace
