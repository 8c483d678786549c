/*
 * Tests how LoadSettings fills the global Settings record and the TryCount and ReadTimeout globals
 * from the base table: defaults for NULL columns, bounds on the attempt count, yes/no columns,
 * keeping old values when no row can be read, and rebuilding the list of timed plans. It also
 * covers InitDataConfig's lock flag, ReadSavedPlanId's check and clearing of the saved plan id in
 * the ini file, and HasAutoParameter. The fixture builds a fresh database from the schema script
 * for each test and resets the globals, because they persist between tests in one process.
 */
#include "fixtures/temp_dir.h"
#include "platform/inifile.h"
#include "storage/dm.h"
#include "storage/schema_script.h"
#include "storage/settings_load.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mk;

namespace {

class SettingsLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString err;
        ASSERT_TRUE(CreateDatabaseFromScript(MK_SCHEMA_SQL, dir_.file("mk.mdb"), &err)) << err.toStdString();
        dm_ = std::make_unique<TDM>();
        DM->SetDatabaseFile(dir_.file("mk.mdb"));
        ASSERT_TRUE(DM->Open(&err)) << err.toStdString();
        // Resetting the globals keeps one test's loaded values from leaking into the next, and the
        // starting values 2 and 120 let a test see whether a load overwrote them.
        Settings = TRDATABASE();
        TryCount = 2;
        ReadTimeout = 120;
    }
    void TearDown() override { dm_.reset(); }

    void Sql(const QString& text) {
        QSqlQuery q(DM->Conn);
        ASSERT_TRUE(q.exec(text)) << q.lastError().text().toStdString() << " in " << text.toStdString();
    }

    mktest::TempDir dir_;
    std::unique_ptr<TDM> dm_;
};

}  // namespace

TEST_F(SettingsLoadTest, BaseRowsWithDefaultsForNulls) {
    const QString allNull =
        "update base set lockpwd=NULL, Trojancode=NULL, userAgent=NULL, acceptlan=NULL, delaytime=NULL, "
        "trymax=NULL, readtimeout=NULL, isproxy=NULL, proxyURL=NULL, proxyport=NULL, proxyuser=NULL, "
        "proxypwd=NULL, proxyget=NULL, isloginrun=NULL, ismini=NULL, isauto=NULL, autoupdate=NULL, "
        "recplansel=NULL, reccj=NULL, recmg=NULL, recpost=NULL, recplan=NULL, transrule=NULL, "
        "transrule2=NULL, transruleyd=NULL, istrimrule=NULL";
    // Tries is trymax plus one, never below 1 and not past the int maximum: 4 gives 5, 0 and -5
    // give 1, and 2147483647 stays 2147483647; -1 or an empty transruleyd marks a value the case
    // does not check.
    struct Case {
        const char* what;
        QString update;
        int delaytime, tries, readtimeout, reccj;
        QString transruleyd;
        bool istrimrule;
    } cases[] = {
        {"every column NULL", allNull, 30, 2, 60, 0, DefaultTransRuleYd, true},
        {"trymax 0 still gives one attempt", "update base set trymax=0", -1, 1, -1, -1, {}, true},
        {"trymax below 0 still gives one attempt", "update base set trymax=-5", -1, 1, -1, -1, {}, true},
        {"trymax at its largest does not wrap round", "update base set trymax=2147483647", -1, 2147483647, -1, -1, {}, true},
        {"stored values are used",
         "update base set delaytime=45, trymax=4, readtimeout=90, reccj=12, transruleyd='<x><%content%>', "
         "istrimrule=0",
         45, 5, 90, 12, "<x><%content%>", false},
        {"empty patterns give the built-in ones", "update base set transruleyd=''", -1, -1, -1, -1,
         DefaultTransRuleYd, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sql(c.update);
        // Set before each load so the check below shows that loading leaves this run-state field
        // alone.
        Settings.ActivePlans = ",9,";
        LoadSettings();
        EXPECT_TRUE(Settings.Loaded);
        if (c.delaytime >= 0) {
            EXPECT_EQ(Settings.delaytime, c.delaytime);
        }
        if (c.tries >= 0) {
            EXPECT_EQ(Settings.Tries, c.tries);
            EXPECT_EQ(TryCount, c.tries);
        }
        if (c.readtimeout >= 0) {
            EXPECT_EQ(Settings.readtimeout, c.readtimeout);
            EXPECT_EQ(ReadTimeout, c.readtimeout);
        }
        if (c.reccj >= 0) {
            EXPECT_EQ(Settings.reccj, c.reccj);
        }
        if (!c.transruleyd.isEmpty()) {
            EXPECT_EQ(Settings.transruleyd, c.transruleyd);
        }
        EXPECT_EQ(Settings.istrimrule, c.istrimrule);
        // The timed plans opened by the timer are run state, kept by a load.
        EXPECT_EQ(Settings.ActivePlans, ",9,");
        EXPECT_EQ(Settings.transrule, DefaultTransRule);
        EXPECT_EQ(Settings.transrule2, DefaultTransRule2);
        // Each later case starts from a base row holding only softver, so its own update is the
        // only non-default value.
        Sql("delete from base");
        Sql("insert into base(softver) values('2.6.2')");
    }
}

TEST_F(SettingsLoadTest, TextAndYesNoColumns) {
    // 'p''w' is SQL's escaped quote, so the stored password is p'w; yes/no columns use -1 for yes
    // and 0 for no, while isproxy is read as a number and keeps 2.
    Sql("update base set lockpwd='  ', userAgent='Agent/1.0', acceptlan='en-US', Trojancode='中文标记', "
        "isproxy=2, proxyURL='proxy.local', proxyport=8080, proxyuser='u', proxypwd='p''w', proxyget=-1, "
        "isloginrun=-1, ismini=0, isauto=-1, autoupdate=0, recplansel='1,2', recmg=3, recpost=4, recplan=5");
    LoadSettings();
    EXPECT_EQ(Settings.userAgent, "Agent/1.0");
    EXPECT_EQ(Settings.acceptlan, "en-US");
    EXPECT_EQ(Settings.Trojancode, QStringLiteral("中文标记"));
    EXPECT_EQ(Settings.isproxy, 2);
    EXPECT_EQ(Settings.proxyURL, "proxy.local");
    EXPECT_EQ(Settings.proxyport, 8080);
    EXPECT_EQ(Settings.proxypwd, "p'w");
    EXPECT_TRUE(Settings.proxyget);
    EXPECT_TRUE(Settings.isloginrun);
    EXPECT_FALSE(Settings.ismini);
    EXPECT_TRUE(Settings.isauto);
    EXPECT_FALSE(Settings.autoupdate);
    EXPECT_EQ(Settings.recplansel, "1,2");
    EXPECT_EQ(Settings.recmg, 3);
    EXPECT_EQ(Settings.recpost, 4);
    EXPECT_EQ(Settings.recplan, 5);

    // A blank lock password is no lock; anything else locks the configuration windows.
    InitDataConfig(dir_.path());
    EXPECT_FALSE(DataConfig.Locked);
    EXPECT_EQ(DataConfig.IniPath, dir_.file("Morvelkin.ini"));
    Sql("update base set lockpwd=' pw '");
    LoadSettings();
    // PostCount is set beforehand to show that InitDataConfig resets it to 0.
    DataConfig.PostCount = 7;
    InitDataConfig(dir_.path());
    EXPECT_TRUE(DataConfig.Locked);
    EXPECT_EQ(DataConfig.PostCount, 0);
}

TEST_F(SettingsLoadTest, NoRowKeepsThePreviousValues) {
    // trymax 3 loads as 4 tries, the value that the failed loads below must leave in place.
    Sql("update base set delaytime=77, trymax=3, userAgent='kept'");
    LoadSettings();
    ASSERT_TRUE(Settings.Loaded);
    Settings.ActivePlans = ",4,";

    struct Case {
        const char* what;
        const char* sql;
    } cases[] = {
        {"no row in base", "delete from base"},
        {"no table base", "drop table base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sql(c.sql);
        LoadSettings();
        // Both a missing row and a missing table count as a failed load: Loaded turns false, but
        // no loaded field is reset.
        EXPECT_FALSE(Settings.Loaded);
        EXPECT_EQ(Settings.delaytime, 77);
        EXPECT_EQ(Settings.Tries, 4);
        EXPECT_EQ(TryCount, 4);
        EXPECT_EQ(Settings.userAgent, "kept");
        EXPECT_EQ(Settings.ActivePlans, ",4,");
    }
}

TEST_F(SettingsLoadTest, TimedPlansListsPlansWithTheirTimeWindowOn) {
    LoadSettings();
    // With no plans, the list is a lone comma.
    EXPECT_EQ(Settings.TimedPlans, ",");
    Sql("insert into plan(name, istime) values('a', -1)");
    Sql("insert into plan(name, istime) values('b', 0)");
    Sql("insert into plan(name, istime) values('c', NULL)");
    Sql("insert into plan(name, istime) values('d', -1)");
    Sql("insert into plan(name, istime) values('e', 1)");  // any non-zero value is yes
    LoadSettings();
    // Ids follow insertion order 1 to 5 and NULL counts as no; the commas at both ends let each id
    // be matched as ",id," without hitting a longer id such as 14.
    EXPECT_EQ(Settings.TimedPlans, ",1,4,5,");
    // Rebuilt even when base has no row.
    Sql("delete from base");
    Sql("update plan set istime=0 where id=4");
    LoadSettings();
    EXPECT_FALSE(Settings.Loaded);
    EXPECT_EQ(Settings.TimedPlans, ",1,5,");
}

TEST(SavedPlanId, TakenOnlyAsADecimalIdAndClearedInTheFile) {
    struct Case {
        const char* stored;
        QString expected;
    } cases[] = {
        {"12", "12"},
        {" 7 ", "7"},
        {"", ""},
        {"3 or 1=1", ""},
        {"1;drop table plan", ""},
        {"0x10", ""},
        {"abc", ""},
    };
    // Only trimmed decimal digits are accepted: " 7 " gives 7, while hex, words or SQL text give
    // an empty id; in every case the key stays in the file with an empty value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        mktest::TempDir dir;
        IniFile ini(dir.file("Morvelkin.ini"));
        ASSERT_TRUE(ini.WriteString("base", "curplanid", c.stored));
        EXPECT_EQ(ReadSavedPlanId(ini.Path()), c.expected);
        EXPECT_TRUE(ini.ValueExists("base", "curplanid"));
        EXPECT_EQ(ini.ReadString("base", "curplanid", "absent"), "");
    }
    mktest::TempDir empty;
    // A missing ini file gives an empty id.
    EXPECT_EQ(ReadSavedPlanId(empty.file("Morvelkin.ini")), "");
}

TEST(AutoParameter, FirstFiveCharactersWithoutCase) {
    struct Case {
        QStringList args;
        bool expected;
    } cases[] = {
        {{}, false},
        {{"/auto"}, true},
        {{"/AUTOSTART"}, true},
        {{"-x", "/Auto"}, true},
        {{"/aut"}, false},
        {{"auto"}, false},
        {{" /auto"}, false},
    };
    // An argument matches when its first five characters equal /auto ignoring case, so /AUTOSTART
    // matches but /aut, auto and " /auto" do not; any position in the list counts.
    for (const Case& c : cases) EXPECT_EQ(HasAutoParameter(c.args), c.expected) << c.args.join(' ').toStdString();
}
