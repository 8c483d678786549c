// Basic settings (fields, restart limits, start at logon) and the lock password
// (entry checks, hash, migration of an old Base64 value).
#include "common/settings.h"
#include "config/base_settings.h"
#include "config/ui_helpers.h"
#include "fixtures/env_guard.h"
#include "config/editor_db.h"
#include "fixtures/test_db.h"
#include "platform/autostart.h"
#include "platform/inifile.h"
#include "platform/password_hash.h"
#include "storage/lock_password.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Returns an empty string when the file cannot be opened, so a missing file reads as empty.
QString ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }

// An empty string means accepted: both fields empty, fields equal after trimming blanks, or up to
// 15 characters. Sixteen characters or a mismatch gives the matching message.
TEST(LockPassword, EntryChecksAndFilter) {
    struct Case {
        QString p1, p2, message;
    };
    const Case cases[] = {
        {"", "", ""},
        {"abc123", " abc123 ", ""},
        {"abcdefghij12345", "abcdefghij12345", ""},
        {"abcdefghij123456", "abcdefghij123456", "密码不能超过15位"},
        {"abc", "abd", "两次输入密码不一致"},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckNewLockPassword(c.p1, c.p2), c.message) << c.p1.toStdString();
    // The filter drops %, ', non-ASCII characters and spaces, then cuts the result to 15
    // characters.
    EXPECT_EQ(FilterLockPasswordText(QStringLiteral("a%b'c中d 1")), QStringLiteral("abcd1"));
    EXPECT_EQ(FilterLockPasswordText(QStringLiteral("12345678901234567890")), QStringLiteral("123456789012345"));
}

TEST(LockPassword, StoredAsAHashAndOldBase64UnlocksOnce) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    Prompts().inform = [](const QString&) {};
    Tfrm_lockreg w;
    w.Epwd1->setText("abcdefghij12345");
    w.Epwd2->setText("abcdefghij12345");
    // Ok stores a hash, never the typed text, in both base.lockpwd and Settings.lockpwd, and
    // unlocking checks the typed text against that hash.
    ASSERT_TRUE(w.Ok());
    const QString stored = Scalar(QStringLiteral("select lockpwd from base"));
    EXPECT_TRUE(IsLockPasswordHash(stored));
    EXPECT_EQ(Settings.lockpwd, stored);
    EXPECT_FALSE(stored.contains(QStringLiteral("abcdefghij12345")));
    EXPECT_TRUE(UnlockWithPassword(QStringLiteral("abcdefghij12345")));
    EXPECT_FALSE(UnlockWithPassword(QStringLiteral("wrong")));

    // Typing a percent sign, an apostrophe or a Chinese character has no effect.
    w.Epwd1->clear();
    w.Epwd1->insert(QStringLiteral("a%'中"));
    // Emitting textEdited runs the window's filter on the field, which leaves only a.
    emit w.Epwd1->textEdited(w.Epwd1->text());
    EXPECT_EQ(w.Epwd1->text(), QStringLiteral("a"));

    // An old Base64 value unlocks and is replaced by a hash.
    Settings.lockpwd = QString::fromLatin1(QByteArray("secret1").toBase64());
    ASSERT_TRUE(UnlockWithPassword(QStringLiteral("secret1")));
    EXPECT_TRUE(IsLockPasswordHash(Settings.lockpwd));
    EXPECT_EQ(Scalar(QStringLiteral("select lockpwd from base")), Settings.lockpwd);
    EXPECT_TRUE(UnlockWithPassword(QStringLiteral("secret1")));

    // Both fields empty: no lock password.
    w.Epwd1->clear();
    w.Epwd2->clear();
    // Two empty fields are accepted and clear the stored password.
    ASSERT_TRUE(w.Ok());
    EXPECT_EQ(Scalar(QStringLiteral("select lockpwd from base")), QString());
    EXPECT_TRUE(Settings.lockpwd.isEmpty());
    Prompts().inform = nullptr;
}

TEST(StartAtLogon, AutostartFileForAFolderWithABlankAndAQuote) {
    mktest::TempDir dir;
    // XDG_CONFIG_HOME points at the temp folder, so autostart entries are written under its
    // config/autostart.
    mktest::EnvGuard env({{"XDG_CONFIG_HOME", dir.file("config").toStdString()}});
    const QString folder = dir.file("my \"MK\" 100%");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/MK";
    QFile(program).open(QIODevice::WriteOnly);
    QString error;
    ASSERT_TRUE(SetStartAtLogon(true, program, &error)) << error.toStdString();
    const QString path = AutostartFilePath(program);
    EXPECT_TRUE(path.startsWith(dir.file("config/autostart/")));
    const QString text = ReadAll(path);
    // Quoted, inner quote escaped, "%" doubled, and the backslash written twice.
    QString exec = "\"" + program + "\"";
    // The path is quoted. Its inner quote gets a backslash, and that backslash is doubled again by
    // desktop-entry escaping. Each % is doubled.
    exec.replace("\"MK\"", "\\\\\"MK\\\\\"").replace("%", "%%");
    EXPECT_TRUE(text.contains("\nExec=" + exec + "\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));

    // Another copy elsewhere has its own entry; unticking removes exactly ours.
    const QString other = dir.file("other/MK");
    QDir().mkpath(dir.file("other"));
    // A second program path gets its own entry file. Removing the first leaves the second, and
    // removing again still succeeds.
    ASSERT_TRUE(SetStartAtLogon(true, other, &error));
    EXPECT_NE(AutostartFilePath(other), path);
    ASSERT_TRUE(SetStartAtLogon(false, program, &error));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(AutostartFilePath(other)));
    EXPECT_TRUE(SetStartAtLogon(false, program, &error));  // nothing left to remove

    // A folder that cannot be written: the message names the file.
    mktest::EnvGuard env2({{"XDG_CONFIG_HOME", std::string("/proc/mk-no-such-place")}});
    // Under /proc the folder cannot be made, so the call fails and the error holds the entry
    // file's path.
    EXPECT_FALSE(SetStartAtLogon(true, program, &error));
    EXPECT_EQ(error, AutostartFilePath(program));

    EXPECT_EQ(DesktopExecArgument(QStringLiteral("/opt/mk/MK")), QStringLiteral("/opt/mk/MK"));
    // A plain path stays unquoted. A path with a blank, $ or ` is quoted, with $ and ` escaped by
    // a doubled backslash.
    EXPECT_EQ(DesktopExecArgument(QStringLiteral("/a b/$x`y")), QStringLiteral("\"/a b/\\\\$x\\\\`y\""));
}

// Gives each test a database, an ini path inside its folder, and XDG_CONFIG_HOME in a temp folder,
// so autostart entries stay out of the user's config. Inform messages are collected, and TearDown
// resets the two restart globals.
class BaseSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok());
        ini = db.file("Morvelkin.ini");
        Prompts().inform = [this](const QString& t) { messages << t; };
    }
    void TearDown() override {
        Prompts().inform = nullptr;
        RestartAfterFails = 0;
        RestartAfterHours = 0;
    }
    mktest::TestDb db;
    mktest::TempDir xdg;
    // Members are built in declaration order, so xdg exists before env reads its path.
    mktest::EnvGuard env{{{"XDG_CONFIG_HOME", xdg.path().toStdString()}}};
    QString ini;
    QStringList messages;
};

TEST_F(BaseSettingsTest, OkStoresFieldsRestartLimitsAndTheAutostartEntry) {
    BaseSettingsForm f;
    ASSERT_TRUE(ReadBaseSettings(f, ini));
    // Keys missing from the settings file are read as 0.
    EXPECT_EQ(f.accerr, QStringLiteral("0"));  // keys missing from the settings file
    EXPECT_EQ(f.reboot, QStringLiteral("0"));
    f.isproxy = 2;
    f.proxyURL = "127.0.0.1";
    f.proxyport = "";
    f.proxypwd = "p'w";
    f.delaytime = "";
    f.trymax = "3";
    f.isloginrun = true;
    f.userAgent = "Agent/1.0\r\n (X11)";
    f.acceptlan = "zh-CN,\r\nen";
    f.accerr = "1,200";
    f.reboot = "24";
    const QString program = db.file("MK");
    QString message;
    // On save, a blank port becomes 80 and a blank delay becomes 30. Each CR LF in the user agent
    // and the accept-language text becomes one space. The comma in 1,200 is dropped, so the limits
    // reach both the globals and the ini. Ticking start-at-logon writes the autostart entry, and
    // unticking removes it.
    ASSERT_TRUE(SaveBaseSettings(f, ini, program, &message)) << message.toStdString();
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(Settings.isproxy, 2);
    EXPECT_EQ(Settings.proxyport, 80);
    EXPECT_EQ(Settings.proxypwd, QStringLiteral("p'w"));
    EXPECT_EQ(Settings.delaytime, 30);  // a blank interval keeps the run's default
    EXPECT_EQ(Settings.userAgent, QStringLiteral("Agent/1.0  (X11)"));
    EXPECT_EQ(Settings.acceptlan, QStringLiteral("zh-CN, en"));
    EXPECT_TRUE(Settings.isloginrun);
    EXPECT_EQ(RestartAfterFails, 1200);
    EXPECT_EQ(RestartAfterHours, 24);
    EXPECT_EQ(IniFile(ini).ReadInteger("base", "accerr", -1), 1200);
    EXPECT_EQ(IniFile(ini).ReadInteger("base", "reboot", -1), 24);
    EXPECT_TRUE(QFileInfo::exists(AutostartFilePath(program)));

    f.isloginrun = false;
    ASSERT_TRUE(SaveBaseSettings(f, ini, program, &message));
    EXPECT_FALSE(QFileInfo::exists(AutostartFilePath(program)));
}

TEST_F(BaseSettingsTest, OutOfRangeNumbersAreRefused) {
    BaseSettingsForm f;
    ReadBaseSettings(f, ini);
    // Each case changes one field of a copy through a pointer to member and expects a refusal with
    // a message: port 0 and 65536, trymax 100, a negative delay, and a non-integer timeout. Port
    // 65535 is accepted.
    const std::pair<QString BaseSettingsForm::*, QString> cases[] = {
        {&BaseSettingsForm::proxyport, "0"},   {&BaseSettingsForm::proxyport, "65536"},
        {&BaseSettingsForm::trymax, "100"},    {&BaseSettingsForm::delaytime, "-1"},
        {&BaseSettingsForm::readtimeout, "1e3"},
    };
    for (const auto& [field, value] : cases) {
        BaseSettingsForm g = f;
        g.*field = value;
        QString message;
        EXPECT_FALSE(SaveBaseSettings(g, ini, db.file("MK"), &message)) << value.toStdString();
        EXPECT_FALSE(message.isEmpty());
    }
    BaseSettingsForm g = f;
    g.proxyport = "65535";
    QString message;
    EXPECT_TRUE(SaveBaseSettings(g, ini, db.file("MK"), &message));
}

TEST_F(BaseSettingsTest, WindowEnablesProxyFieldsAndStoresTheCapturedUserAgent) {
    Tfrm_base w;
    w.iniPath = ini;
    BaseSettingsForm f;
    ReadBaseSettings(f, ini);
    w.SetForm(f);
    // The proxy fields are enabled only for a kind other than 0, and the list ends on 0 to check
    // that they are turned off again.
    for (int kind : {0, 1, 2, 0}) {
        w.isproxy->setCurrentIndex(kind);
        for (QWidget* e : {(QWidget*)w.proxyurl, (QWidget*)w.proxyport, (QWidget*)w.proxyuser, (QWidget*)w.proxypwd})
            EXPECT_EQ(e->isEnabled(), kind != 0);
    }
    // BrowserUserAgent is a static hook, so it is reset after the test. The click fills the field
    // and writes base.userAgent at once, without OK.
    Tfrm_base::BrowserUserAgent = [] { return QStringLiteral("TestAgent/2"); };
    w.btn_useragent->click();
    EXPECT_EQ(w.dbuserAgent->toPlainText(), QStringLiteral("TestAgent/2"));
    EXPECT_EQ(Scalar(QStringLiteral("select userAgent from base")), QStringLiteral("TestAgent/2"));  // stored at once
    Tfrm_base::BrowserUserAgent = nullptr;
}

}  // namespace
