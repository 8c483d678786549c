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

TEST_F(ShownStoredUsed, EmptyColumnsShowTheRunsValueAndAnUntouchedOkKeepsIt) {
    // Collection rule: the link attribute is filled so that OK passes its checks.
    {
        const FieldCase cases[] = {{"getnum", "0"}, {"accessdelay", "0"}, {"len_t", "0"}, {"lentl", "0"},
                                   {"subpagestep", "0"}, {"subpagemax", "0"}};
        const std::map<QString, QString> widget = {{"getnum", "dbgetnum"}, {"accessdelay", "accessdelay"},
                                                   {"len_t", "DBlen_t"},   {"lentl", "lentl"},
                                                   {"subpagestep", "subpagestep"},
                                                   {"subpagemax", "RzDBNumericEdit1"}};
        QStringList cols;
        for (const FieldCase& c : cases) cols << QLatin1String(c.column);
        const qint64 id = EmptyRow("rule_c", "cj", cols, ", urlattr", ", 'href'");
        TRDataCj before;
        ASSERT_TRUE(LoadCjRule(QString::number(id), before));
        const std::map<QString, int> run = {{"getnum", before.getnum}, {"accessdelay", before.accessdelay},
                                            {"len_t", before.len_t},   {"lentl", before.lentl},
                                            {"subpagestep", int(before.subpagestep)},
                                            {"subpagemax", before.subpagemax}};
        Settings.reccj = int(id);
        TFrm_pz_cj ed;
        ASSERT_TRUE(ed.Init());
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(c.column);
            EXPECT_EQ(Shown(ed.Control(widget.at(c.column))), QLatin1String(c.shown));
            EXPECT_EQ(QLatin1String(c.shown), QString::number(run.at(c.column)));
            // Enter in the field without an edit stores nothing either.
            emit qobject_cast<QLineEdit*>(ed.Control(widget.at(c.column)))->editingFinished();
        }
        ed.OkButton()->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        for (const FieldCase& c : cases) EXPECT_EQ(Stored("rule_c", c.column, id), "NULL") << c.column;
    }
    // Processing rule.
    {
        const FieldCase cases[] = {{"usenum", "0"}, {"psortlevel", "0"}, {"imgalpha", "255"},
                                   {"logow", "0.0", true}, {"logoh", "0.0", true}};
        QStringList cols;
        for (const FieldCase& c : cases) cols << QLatin1String(c.column);
        const qint64 id = EmptyRow("rule_key", "key", cols);
        TRDataKey before;
        ASSERT_TRUE(LoadKeyRule(QString::number(id), before));
        const std::map<QString, double> run = {{"usenum", before.usenum},     {"psortlevel", before.psortlevel},
                                               {"imgalpha", before.imgalpha}, {"logow", before.logow},
                                               {"logoh", before.logoh}};
        Settings.recmg = int(id);
        TFrm_pz_mg ed;
        ASSERT_TRUE(ed.Init());
        const std::map<QString, QWidget*> widget = {{"usenum", ed.usenum}, {"psortlevel", ed.psortlevel},
                                                    {"imgalpha", ed.Alphabar}, {"logow", ed.logow},
                                                    {"logoh", ed.logoh}};
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(c.column);
            EXPECT_EQ(Shown(widget.at(c.column)), QLatin1String(c.shown));
            EXPECT_EQ(QLatin1String(c.shown), RunText(run.at(c.column), c.ratio));
        }
        ed.OkButton()->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        for (const FieldCase& c : cases) EXPECT_EQ(Stored("rule_key", c.column, id), "NULL") << c.column;
    }
    // Posting rule: the title field name is filled so that OK passes its checks.
    {
        const FieldCase cases[] = {{"Len_t_s", "0"}, {"Len_t_l", "0"},     {"Len_c_s", "0"},
                                   {"len_c_l", "0"}, {"FTPport", "21"},    {"ftpdelay", "0"},
                                   {"ftpproxyport", "80"}};
        QStringList cols;
        for (const FieldCase& c : cases) cols << QLatin1String(c.column);
        const qint64 id = EmptyRow("rule_post", "post", cols, ", ptitle", ", 'subject'");
        TRDataPost before;
        ASSERT_TRUE(LoadPostRule(QString::number(id), before));
        const std::map<QString, int> run = {{"Len_t_s", before.Len_t_s}, {"Len_t_l", before.Len_t_l},
                                            {"Len_c_s", before.Len_c_s}, {"len_c_l", before.len_c_l},
                                            {"FTPport", before.FTPport}, {"ftpdelay", before.ftpdelay},
                                            {"ftpproxyport", before.ftpproxyport}};
        Settings.recpost = int(id);
        TFrm_pz_post ed;
        ASSERT_TRUE(ed.Init());
        const std::map<QString, QWidget*> widget = {{"Len_t_s", ed.Lents},   {"Len_t_l", ed.Lentl},
                                                    {"Len_c_s", ed.Lencs},   {"len_c_l", ed.Lencl},
                                                    {"FTPport", ed.FTPport}, {"ftpdelay", ed.ftpdelay},
                                                    {"ftpproxyport", ed.proxyport}};
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(c.column);
            EXPECT_EQ(Shown(widget.at(c.column)), QLatin1String(c.shown));
            EXPECT_EQ(QLatin1String(c.shown), QString::number(run.at(c.column)));
        }
        ed.OkButton()->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        for (const FieldCase& c : cases) EXPECT_EQ(Stored("rule_post", c.column, id), "NULL") << c.column;
    }
    // Plan.
    {
        const FieldCase cases[] = {{"plandelay", "30"}, {"dayaction", "0"}, {"postnum", "0"}};
        QStringList cols;
        for (const FieldCase& c : cases) cols << QLatin1String(c.column);
        const qint64 id = EmptyRow("plan", "plan", cols);
        TRDataPlan before;
        ASSERT_TRUE(LoadPlan(QString::number(id), before));
        const std::map<QString, int> run = {
            {"plandelay", before.plandelay}, {"dayaction", before.dayaction}, {"postnum", before.postnum}};
        Settings.recplan = int(id);
        TFrm_plan ed;
        ASSERT_TRUE(ed.Init());
        const std::map<QString, QWidget*> widget = {
            {"plandelay", ed.plandelay}, {"dayaction", ed.dayaction}, {"postnum", ed.postnum}};
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(c.column);
            EXPECT_EQ(Shown(widget.at(c.column)), QLatin1String(c.shown));
            EXPECT_EQ(QLatin1String(c.shown), QString::number(run.at(c.column)));
        }
        ed.OkButton()->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        for (const FieldCase& c : cases) EXPECT_EQ(Stored("plan", c.column, id), "NULL") << c.column;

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
