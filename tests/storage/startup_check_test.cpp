#include "storage/startup_check.h"

#include "fixtures/file_open_hook.h"
#include "fixtures/other_writer.h"
#include "fixtures/temp_dir.h"
#include "platform/single_instance.h"
#include "storage/dm.h"
#include "storage/schema_script.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "storage/upgrade.h"
#include "old_db.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mk;

namespace {

void MakeDatabase(const QString& path, const QString& softver = "2.6.2") {
    QString err;
    ASSERT_TRUE(CreateDatabaseFromScript(MK_SCHEMA_SQL, path, &err)) << err.toStdString();
    if (softver == "2.6.2") return;
    const QString conn = "startup-test-edit";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", conn);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("update base set softver='" + softver + "'"));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One program folder with its own lock folder, and a record of what the check did.
struct Start {
    mktest::TempDir folder;
    mktest::TempDir locks;
    SingleInstanceLock lock;
    QStringList captions;
    QStringList messages;
    bool connectionTested = false;
    bool upgradeRan = false;

    StartupResult Run() {
        StartupHooks hooks;
        hooks.setCaption = [this](const QString& c) { captions << c; };
        hooks.showMessage = [this](const QString& m) { messages << m; };
        hooks.testConnection = [this](const QString& path, QString* error, bool* held) {
            connectionTested = true;
            return TestDatabaseConnection(path, error, held);
        };
        hooks.upgrade = [this](const UpgradeOptions& options) {
            upgradeRan = true;
            return UpgradeDatabase(options);
        };
        hooks.lockDir = locks.path();
        hooks.firstWaitMs = 0;
        hooks.failureWaitMs = 0;
        return StartupCheck(folder.path(), lock, hooks);
    }
    QString File(const QString& name) const { return folder.file(name); }
};

class StartupCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopRequest = false;
        SetClockSource([] { return QDateTime(QDate(2024, 1, 31), QTime(9, 30)); });
        dm_ = std::make_unique<TDM>();
    }
    void TearDown() override {
        dm_.reset();
        SetClockSource({});
    }
    std::unique_ptr<TDM> dm_;
};

}  // namespace

TEST_F(StartupCheckTest, StepsInOrderStopAtTheFirstFailure) {
    struct Case {
        const char* what;
        std::function<void(Start&)> prepare;
        StartupResult result;
        QStringList captions;
        QStringList messages;
        bool connectionTested;
        bool upgradeRan;
    } cases[] = {
        {"current database passes",
         [](Start& s) { MakeDatabase(s.File("mk.mdb")); },
         StartupResult::Passed, {StartupCaptionUpgrading}, {}, true, true},
        {"missing database file",
         [](Start&) {},
         StartupResult::NoDatabase, {StartupCaptionNoDatabase}, {StartupMessageNoDatabase}, false, false},
        {"a folder named mk.mdb is no database file",
         [](Start& s) { QDir(s.folder.path()).mkdir("mk.mdb"); },
         StartupResult::NoDatabase, {StartupCaptionNoDatabase}, {StartupMessageNoDatabase}, false, false},
        {"a leftover backup alone does not stand in for mk.mdb",
         [](Start& s) { MakeDatabase(s.File("mkmdb.bak")); },
         StartupResult::NoDatabase, {StartupCaptionNoDatabase}, {StartupMessageNoDatabase}, false, false},
        {"file that is not a database",
         [](Start& s) { WriteFile(s.File("mk.mdb"), QByteArray("this is not a database file\n").repeated(100)); },
         StartupResult::ConnectionFailed, {StartupCaptionConnection}, {StartupMessageConnection}, true, false},
        {"empty file has no schema",
         [](Start& s) { WriteFile(s.File("mk.mdb"), ""); },
         StartupResult::UpgradeFailed, {StartupCaptionUpgrading, StartupCaptionUpgradeFailed},
         {StartupMessageUpgradeFailed}, true, true},
        {"older schema version is upgraded",
         [](Start& s) { MakeDatabase(s.File("mk.mdb"), "2.5"); },
         StartupResult::Passed, {StartupCaptionUpgrading}, {}, true, true},
        {"newer schema is left alone",
         [](Start& s) { MakeDatabase(s.File("mk.mdb"), "2.6.10"); },
         StartupResult::Passed, {StartupCaptionUpgrading}, {}, true, true},
        {"leftover backup replaces a broken database",
         [](Start& s) {
             WriteFile(s.File("mk.mdb"), QByteArray("garbage").repeated(1000));
             MakeDatabase(s.File("mkmdb.bak"));
         },
         StartupResult::Passed, {StartupCaptionUpgrading}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start s;
        c.prepare(s);
        EXPECT_EQ(s.Run(), c.result);
        EXPECT_EQ(s.captions, c.captions);
        EXPECT_EQ(s.messages, c.messages);
        EXPECT_EQ(s.connectionTested, c.connectionTested);
        EXPECT_EQ(s.upgradeRan, c.upgradeRan);
        DM->Close();
    }
}

TEST_F(StartupCheckTest, SecondCopyInTheSameFolderIsRefusedBeforeAnythingElse) {
    Start first;
    MakeDatabase(first.File("mk.mdb"));
    ASSERT_EQ(first.Run(), StartupResult::Passed);
    DM->Close();

    // Same folder: refused, and the later steps leave the files alone (the leftover
    // backup is not restored).
    Start second;
    SingleInstanceLock secondLock;
    StartupHooks hooks;
    QStringList captions, messages;
    bool connected = false;
    hooks.setCaption = [&](const QString& c) { captions << c; };
    hooks.showMessage = [&](const QString& m) { messages << m; };
    hooks.testConnection = [&](const QString&, QString*, bool*) { return connected = true; };
    hooks.lockDir = first.locks.path();
    hooks.firstWaitMs = hooks.failureWaitMs = 0;
    WriteFile(first.File("mkmdb.bak"), "backup bytes");
    const QByteArray before = ReadFile(first.File("mk.mdb"));
    EXPECT_EQ(StartupCheck(first.folder.path(), secondLock, hooks), StartupResult::SecondCopy);
    EXPECT_EQ(captions, QStringList{StartupCaptionSecondCopy});
    EXPECT_EQ(messages, QStringList{StartupMessageSecondCopy});
    EXPECT_FALSE(connected);
    EXPECT_EQ(ReadFile(first.File("mk.mdb")), before);

    // Another folder with its own database runs beside the first.
    Start other;
    MakeDatabase(other.File("mk.mdb"));
    StartupHooks otherHooks = hooks;
    captions.clear();
    messages.clear();
    otherHooks.testConnection = {};
    EXPECT_EQ(StartupCheck(other.folder.path(), other.lock, otherHooks), StartupResult::Passed);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StartupCheckTest, LeftoverBackupIsRestoredWithoutStaleJournals) {
    Start s;
    MakeDatabase(s.File("mkmdb.bak"));
    WriteFile(s.File("mk.mdb"), QByteArray("half upgraded").repeated(100));
    for (const char* stale : {"mk.mdb-journal", "mk.mdb-wal", "mk.mdb-shm"}) WriteFile(s.File(stale), "stale");
    const QByteArray backup = ReadFile(s.File("mkmdb.bak"));

    ASSERT_EQ(s.Run(), StartupResult::Passed);
    DM->Close();

    EXPECT_EQ(ReadFile(s.File("mk.mdb")), backup);
    // The restored database is current: the backup is kept under its dated name.
    EXPECT_EQ(ReadFile(s.File("mkmdb20240131.bak")), backup);
    for (const char* stale : {"mk.mdb-journal", "mk.mdb-wal", "mk.mdb-shm"})
        EXPECT_FALSE(QFileInfo::exists(s.File(stale))) << stale;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(s.File("mk.mdb")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the database files is left in the folder.
    EXPECT_EQ(QDir(s.folder.path()).entryList(QDir::Files), (QStringList{"mk.mdb", "mkmdb20240131.bak"}));
}

// A write of the settings file killed on a file system without unnamed files leaves its
// temporary file; MK's start removes it and keeps the user's files of like names.
TEST_F(StartupCheckTest, TemporaryFileOfAKilledSettingsWriteGoesAtTheStart) {
    Start s;
    MakeDatabase(s.File("mk.mdb"));
    WriteFile(s.File("Morvelkin.ini"), "[product]\nver=20500\n");
    WriteFile(s.File("Morvelkin.ini._iniK1lled"), "[product]\nver=");
    WriteFile(s.File("Morvelkin.ini.bak"), "the user's");
    ASSERT_EQ(s.Run(), StartupResult::Passed);
    DM->Close();
    EXPECT_FALSE(QFileInfo::exists(s.File("Morvelkin.ini._iniK1lled")));
    EXPECT_EQ(ReadFile(s.File("Morvelkin.ini")), "[product]\nver=20500\n");
    EXPECT_EQ(ReadFile(s.File("Morvelkin.ini.bak")), "the user's");
}

TEST_F(StartupCheckTest, FailureWaitsBeforeReturning) {
    Start s;
    StartupHooks hooks;
    hooks.lockDir = s.locks.path();
    hooks.firstWaitMs = 0;
    hooks.failureWaitMs = 60;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(StartupCheck(s.folder.path(), s.lock, hooks), StartupResult::NoDatabase);
    EXPECT_GE(t.elapsed(), 60);
}

// The write probe proves a writable database and leaves it as it was; a database that
// refuses writes fails the check after the connection test, names the file and the
// cause, and the upgrade chain never runs.
TEST_F(StartupCheckTest, DatabaseThatCannotBeWrittenIsRefusedBeforeTheUpgrade) {
    {
        Start s;
        MakeDatabase(s.File("mk.mdb"));
        const QByteArray before = ReadFile(s.File("mk.mdb"));
        QString cause;
        EXPECT_TRUE(TestDatabaseWritable(s.File("mk.mdb"), &cause)) << cause.toStdString();
        EXPECT_EQ(ReadFile(s.File("mk.mdb")), before);
        EXPECT_EQ(QDir(s.folder.path()).entryList(QDir::Files), QStringList{"mk.mdb"});
        EXPECT_FALSE(DM->IsOpen());
    }
    {
        // The probe on a connection that may not write.
        Start s;
        MakeDatabase(s.File("mk.mdb"));
        const QByteArray before = ReadFile(s.File("mk.mdb"));
        DM->SetDatabaseFile(s.File("mk.mdb"));
        ASSERT_TRUE(DM->Open());
        ASSERT_TRUE(QSqlQuery(DM->Conn).exec("pragma query_only=1"));
        QString cause;
        EXPECT_FALSE(DM->TestWrite(&cause));
        EXPECT_TRUE(cause.contains("readonly")) << cause.toStdString();
        // Nothing is left open: the connection still reads and the next probe starts clean.
        ASSERT_TRUE(QSqlQuery(DM->Conn).exec("pragma query_only=0"));
        EXPECT_TRUE(DM->TestWrite(&cause)) << cause.toStdString();
        DM->Close();
        EXPECT_EQ(ReadFile(s.File("mk.mdb")), before);
    }
    {
        Start s;
        MakeDatabase(s.File("mk.mdb"));
        const QString cause = QStringLiteral("文件只读，当前用户没有写入权限");
        StartupHooks hooks;
        bool upgraded = false;
        QStringList captions, messages;
        hooks.setCaption = [&](const QString& c) { captions << c; };
        hooks.showMessage = [&](const QString& m) { messages << m; };
        hooks.testWritable = [&](const QString& path, QString* why, bool*) {
            EXPECT_EQ(path, s.File("mk.mdb"));
            *why = cause;
            return false;
        };
        hooks.upgrade = [&](const UpgradeOptions&) { return upgraded = true; };
        hooks.lockDir = s.locks.path();
        hooks.firstWaitMs = hooks.failureWaitMs = 0;
        EXPECT_EQ(StartupCheck(s.folder.path(), s.lock, hooks), StartupResult::NotWritable);
        EXPECT_EQ(captions, QStringList{StartupCaptionNotWritable});
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], StartupMessageNotWritable(s.File("mk.mdb"), cause));
        EXPECT_TRUE(messages[0].contains(s.File("mk.mdb")));
        EXPECT_TRUE(messages[0].contains(cause));
        EXPECT_FALSE(upgraded);
    }
}

// Another program (a database browser, a backup or a sync tool) holding mk.mdb is told
// apart from a database that is really unusable, and each try gives up on the hold soon.
TEST_F(StartupCheckTest, TestsTellAnotherProgramsHoldFromARealFailure) {
    struct Case {
        const char* what;
        const char* begin;  // the other program's hold; null: none
        QByteArray bytes;   // the file instead of a database; empty: a database
        bool connects, connectHeld, writes, writeHeld;
    } cases[] = {
        {"no hold", nullptr, {}, true, false, true, false},
        {"a write hold lets the start read but not write", "begin immediate", {}, true, false, false, true},
        {"a hold that keeps readers out", "begin exclusive", {}, false, true, false, true},
        {"a file that is not a database", nullptr, QByteArray("not a database\n").repeated(100), false, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start s;
        if (c.bytes.isEmpty()) MakeDatabase(s.File("mk.mdb"));
        else WriteFile(s.File("mk.mdb"), c.bytes);
        mktest::OtherWriter other(s.File("mk.mdb"), c.begin ? c.begin : "begin immediate");
        if (c.begin) {
            other.Repeat({60000}, 0);
            ASSERT_TRUE(other.WaitForFreshHold());
        }
        QString why;
        bool held = !c.connectHeld;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(TestDatabaseConnection(s.File("mk.mdb"), &why, &held), c.connects) << why.toStdString();
        EXPECT_EQ(held, c.connectHeld);
        held = !c.writeHeld;
        EXPECT_EQ(TestDatabaseWritable(s.File("mk.mdb"), &why, &held), c.writes) << why.toStdString();
        EXPECT_EQ(held, c.writeHeld);
        // A try meets the hold for a moment only, so the start can keep its window answering.
        EXPECT_LT(t.elapsed(), 2000);
        EXPECT_FALSE(DM->IsOpen());
    }
}

// The start waits while another program holds mk.mdb, says so once, and goes on by itself
// once it lets go; given up during the wait, it ends without a message and runs nothing
// further.
TEST_F(StartupCheckTest, StartWaitsForAnotherProgramsHold) {
    struct Case {
        const char* what;
        const char* begin;
        bool giveUp;
    } cases[] = {
        {"write hold", "begin immediate", false},
        {"hold that keeps readers out", "begin exclusive", false},
        {"given up while held", "begin exclusive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start s;
        MakeDatabase(s.File("mk.mdb"));
        mktest::OtherWriter other(s.File("mk.mdb"), c.begin);
        other.Repeat({c.giveUp ? 60000 : 900}, 60000);
        ASSERT_TRUE(other.WaitForFreshHold());
        StartupHooks hooks;
        QStringList captions, messages;
        QList<bool> said;
        bool upgraded = false;
        hooks.setCaption = [&](const QString& caption) { captions << caption; };
        hooks.showMessage = [&](const QString& m) { messages << m; };
        hooks.databaseHeld = [&](bool waiting) { said << waiting; };
        hooks.cancelled = [&] { return c.giveUp && !said.isEmpty(); };
        hooks.upgrade = [&](const UpgradeOptions&) { return upgraded = true; };
        hooks.lockDir = s.locks.path();
        hooks.firstWaitMs = hooks.failureWaitMs = 0;
        hooks.heldSayAfterMs = 300;
        const int ownWait = DM->OpenBusyWait();
        QElapsedTimer t;
        t.start();
        const StartupResult result = StartupCheck(s.folder.path(), s.lock, hooks);
        if (c.giveUp) {
            EXPECT_EQ(result, StartupResult::Cancelled);
            EXPECT_FALSE(upgraded);
            EXPECT_TRUE(captions.isEmpty());
        } else {
            EXPECT_EQ(result, StartupResult::Passed);
            EXPECT_GE(t.elapsed(), 600);
            EXPECT_TRUE(upgraded);
            EXPECT_EQ(captions, QStringList{StartupCaptionUpgrading});
            // The session after the start has the connection's own wait, not the short
            // one of the start's tries: its write waits out a hold of a second.
            ASSERT_TRUE(DM->Open());
            EXPECT_EQ(DM->OpenBusyWait(), ownWait);
            EXPECT_EQ(BusyWaitMs(DM->Conn), ownWait);
            other.Repeat({1000}, 60000);
            ASSERT_TRUE(other.WaitForFreshHold());
            AdHocQuery write;
            write.SetSql("update base set softver=softver");
            EXPECT_TRUE(write.Exec()) << write.LastError().toStdString();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
        EXPECT_EQ(said, (QList<bool>{true, false}));
        DM->Close();
    }
}

namespace {

// A start of the folder with its own lock folder, the hooks a case sets on top, and a
// record of what it said.
struct HeldStart {
    QString folder;
    StartupHooks hooks;
    QStringList captions, messages;
    QList<bool> said;
    mktest::TempDir locks;
    SingleInstanceLock lock;

    explicit HeldStart(const QString& programFolder) : folder(programFolder) {
        hooks.setCaption = [this](const QString& caption) { captions << caption; };
        hooks.showMessage = [this](const QString& m) { messages << m; };
        hooks.databaseHeld = [this](bool waiting) { said << waiting; };
        hooks.lockDir = locks.path();
        hooks.firstWaitMs = hooks.failureWaitMs = 0;
        hooks.heldSayAfterMs = 300;
    }
    StartupResult Run() {
        const StartupResult r = StartupCheck(folder, lock, hooks);
        EXPECT_FALSE(DM->IsOpen());
        return r;
    }
};

void MakeOld(const QString& path, const QString& version) {
    QString err;
    ASSERT_TRUE(mktest::MakeOldDatabase(path, version, &err)) << err.toStdString();
}

}  // namespace

// Another program takes mk.mdb again right after the start's tests passed, so the upgrade
// meets its hold: the start waits for it as for any other hold (said once, given up by
// 退出), never as a failed upgrade. Whichever way the wait ends the backup stays sound: a
// start after a start given up goes back to it and upgrades.
TEST_F(StartupCheckTest, TheUpgradeWaitsForAHoldTakenRightAfterTheTests) {
    using mktest::OtherWriter;
    struct Case {
        const char* what;
        const char* begin;
        OtherWriter::Kind kind;
        bool giveUp;
        bool backup;  // the chain copied mk.mdb before it met the hold
    } cases[] = {
        {"write hold", "begin immediate", OtherWriter::Writes, false, true},
        {"hold that keeps readers out", "begin exclusive", OtherWriter::Writes, false, false},
        {"reader holding up the commit", "begin", OtherWriter::Reads, false, true},
        {"write hold, given up", "begin immediate", OtherWriter::Writes, true, true},
        {"hold that keeps readers out, given up", "begin exclusive", OtherWriter::Writes, true, false},
        {"reader holding up the commit, given up", "begin", OtherWriter::Reads, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mktest::TempDir folder;
        MakeOld(folder.file("mk.mdb"), "2.4");
        OtherWriter other(folder.file("mk.mdb"), c.begin, c.kind);
        HeldStart start(folder.path());
        bool tested = false;
        start.hooks.testWritable = [&](const QString& path, QString* cause, bool* held) {
            if (!TestDatabaseWritable(path, cause, held)) return false;
            tested = true;
            other.Repeat({c.giveUp ? 60000 : 1500}, 60000);
            EXPECT_TRUE(other.WaitForFreshHold());
            return true;
        };
        start.hooks.cancelled = [&] { return c.giveUp && !start.said.isEmpty(); };
        EXPECT_EQ(start.Run(), c.giveUp ? StartupResult::Cancelled : StartupResult::Passed);
        EXPECT_TRUE(tested);
        EXPECT_EQ(start.captions, QStringList{StartupCaptionUpgrading});
        EXPECT_TRUE(start.messages.isEmpty()) << start.messages.join('|').toStdString();
        EXPECT_EQ(start.said, (QList<bool>{true, false}));
        other.Stop();
        if (c.giveUp) {
            // The step that met the hold was rolled back; the copy of mk.mdb is whole.
            EXPECT_EQ(ReadSchemaVersion(folder.file("mk.mdb")).value_or("<none>"), "2.4");
            EXPECT_EQ(QFileInfo::exists(folder.file("mkmdb.bak")), c.backup);
            if (c.backup) EXPECT_EQ(ReadSchemaVersion(folder.file("mkmdb.bak")).value_or("<none>"), "2.4");
            HeldStart next(folder.path());
            EXPECT_EQ(next.Run(), StartupResult::Passed);
            EXPECT_TRUE(next.messages.isEmpty()) << next.messages.join('|').toStdString();
        }
        EXPECT_EQ(ReadSchemaVersion(folder.file("mk.mdb")).value_or("<none>"), CurrentSchemaVersion);
        EXPECT_FALSE(QFileInfo::exists(folder.file("mkmdb.bak")));
        EXPECT_EQ(ReadSchemaVersion(folder.file("mkmdb20240131.bak")).value_or("<none>"), "2.4");
    }
}

// An upgrade that really fails after waiting out a hold still says so.
TEST_F(StartupCheckTest, AnUpgradeThatFailsAfterAHoldStillGetsItsMessage) {
    mktest::TempDir folder;
    MakeOld(folder.file("mk.mdb"), "2.4");
    mktest::OtherWriter other(folder.file("mk.mdb"), "begin immediate");
    other.Repeat({60000}, 60000);
    ASSERT_TRUE(other.WaitForFreshHold());
    HeldStart start(folder.path());
    start.hooks.heldSayAfterMs = 0;
    // The connection and write tests pass by their hooks; the chain meets the hold once,
    // then fails on its own account with the hold gone.
    start.hooks.testConnection = [](const QString&, QString*, bool*) { return true; };
    start.hooks.testWritable = [](const QString&, QString*, bool*) { return true; };
    int attempts = 0;
    start.hooks.upgrade = [&](const UpgradeOptions& options) {
        if (++attempts == 2) other.Stop();
        UpgradeOptions o = options;
        o.failStatement = [&](const QString&, int, const QString& sql) { return attempts > 1 && sql == "COMMIT"; };
        return UpgradeDatabase(o);
    };
    EXPECT_EQ(start.Run(), StartupResult::UpgradeFailed);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(start.said, (QList<bool>{true, false}));
    EXPECT_EQ(start.captions, (QStringList{StartupCaptionUpgrading, StartupCaptionUpgradeFailed}));
    EXPECT_EQ(start.messages, QStringList{StartupMessageUpgradeFailed});
    EXPECT_TRUE(QFileInfo::exists(folder.file("mkmdb.bak")));
}

// 退出 (or SIGTERM) pressed while the start waits, at the very moment the hold ends: the
// start is given up all the same, at each of its waits.
TEST_F(StartupCheckTest, QuitAsTheHoldEndsGivesTheStartUp) {
    enum class At { Restore, Connection, Write, Upgrade };
    struct Case {
        const char* what;
        At at;
        const char* begin;
    } cases[] = {
        {"restoring a leftover backup", At::Restore, "begin exclusive"},
        {"connection test", At::Connection, "begin exclusive"},
        {"write test", At::Write, "begin immediate"},
        {"upgrade", At::Upgrade, "begin immediate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mktest::TempDir folder;
        if (c.at == At::Restore) {
            MakeDatabase(folder.file("mk.mdb"));
            MakeOld(folder.file("mkmdb.bak"), "2.4");
        } else {
            MakeOld(folder.file("mk.mdb"), "2.4");
        }
        mktest::OtherWriter other(folder.file("mk.mdb"), c.begin);
        const auto hold = [&] {
            other.Repeat({60000}, 60000);
            ASSERT_TRUE(other.WaitForFreshHold());
        };
        if (c.at != At::Upgrade) hold();
        HeldStart start(folder.path());
        start.hooks.heldSayAfterMs = 0;
        bool upgradeTried = false;
        start.hooks.testWritable = [&](const QString& path, QString* cause, bool* held) {
            if (!TestDatabaseWritable(path, cause, held)) return false;
            if (c.at == At::Upgrade) hold();
            return true;
        };
        start.hooks.upgrade = [&](const UpgradeOptions& options) {
            upgradeTried = true;
            return UpgradeDatabase(options);
        };
        // The box's 退出 comes in as an event while the start pauses between two tries,
        // and the other program lets go in the same moment.
        bool quit = false;
        start.hooks.databaseHeld = [&](bool waiting) {
            start.said << waiting;
            if (waiting) QTimer::singleShot(0, [&] {
                other.Stop();
                quit = true;
            });
        };
        start.hooks.cancelled = [&] { return quit; };
        EXPECT_EQ(start.Run(), StartupResult::Cancelled);
        EXPECT_EQ(start.said, (QList<bool>{true, false}));
        EXPECT_TRUE(start.messages.isEmpty()) << start.messages.join('|').toStdString();
        EXPECT_EQ(upgradeTried, c.at == At::Upgrade);
        // Nothing was restored or upgraded.
        EXPECT_EQ(ReadSchemaVersion(folder.file("mk.mdb")).value_or("<none>"), c.at == At::Restore ? "2.6.2" : "2.4");
    }
}

// A leftover backup and another program holding mk.mdb: a version the hold keeps from being
// read is not taken for a broken file (the newer mk.mdb stays), and the backup replaces an
// older mk.mdb only once nobody reads or writes the old one. Either way the start waits for
// the hold, then goes on as without it.
TEST_F(StartupCheckTest, ALeftoverBackupWaitsForAnotherProgramsHold) {
    using mktest::OtherWriter;
    struct Case {
        const char* what;
        bool current;  // mk.mdb is current (else as a failed upgrade left it)
        const char* begin;
        OtherWriter::Kind kind;
    } cases[] = {
        {"current database, readers kept out", true, "begin exclusive", OtherWriter::Writes},
        {"older database, a program writing", false, "begin immediate", OtherWriter::Writes},
        {"older database, a program reading", false, "begin", OtherWriter::Reads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mktest::TempDir folder;
        if (c.current) MakeDatabase(folder.file("mk.mdb"));
        else MakeOld(folder.file("mk.mdb"), "2.4.5");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-test-mark");
            db.setDatabaseName(folder.file("mk.mdb"));
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(QSqlQuery(db).exec("update base set transrule='in mk.mdb'"));
            db.close();
        }
        QSqlDatabase::removeDatabase("startup-test-mark");
        MakeOld(folder.file("mkmdb.bak"), "2.4");
        const QByteArray stale = ReadFile(folder.file("mkmdb.bak"));
        OtherWriter other(folder.file("mk.mdb"), c.begin, c.kind);
        other.Repeat({900}, 60000);
        ASSERT_TRUE(other.WaitForFreshHold());
        HeldStart start(folder.path());
        EXPECT_EQ(start.Run(), StartupResult::Passed);
        EXPECT_EQ(start.said, (QList<bool>{true, false}));
        EXPECT_TRUE(start.messages.isEmpty()) << start.messages.join('|').toStdString();
        other.Stop();
        EXPECT_EQ(other.Failures(), 0);
        // The newer mk.mdb is kept; an older one was replaced by the backup and upgraded.
        ASSERT_TRUE(DM->Open());
        AdHocQuery q;
        q.SetSql("select transrule, softver from base");
        ASSERT_TRUE(q.Open());
        EXPECT_EQ(q.FieldText("transrule"), c.current ? "in mk.mdb" : "");
        EXPECT_EQ(q.FieldText("softver"), CurrentSchemaVersion);
        q.Close();
        DM->Close();
        EXPECT_FALSE(QFileInfo::exists(folder.file("mkmdb.bak")));
        EXPECT_EQ(ReadFile(folder.file("mkmdb20240131.bak")), stale);
    }
}

// The same with the hold ending at the worst moment: right after the version read it
// refused, before the restore would take the file for itself. A current mk.mdb with a row
// newer than the leftover backup (a copy of it) keeps that row, and the backup only gets
// its dated name.
TEST_F(StartupCheckTest, AHoldEndingRightAfterTheRefusedVersionReadLeavesACurrentDatabase) {
    mktest::TempDir folder;
    MakeDatabase(folder.file("mk.mdb"));
    ASSERT_TRUE(QFile::copy(folder.file("mk.mdb"), folder.file("mkmdb.bak")));
    const QByteArray backup = ReadFile(folder.file("mkmdb.bak"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-test-newer");
        db.setDatabaseName(folder.file("mk.mdb"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("insert into plan (name) values ('newer than the backup')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-test-newer");

    mktest::OtherWriter other(folder.file("mk.mdb"), "begin exclusive");
    other.Repeat({60000}, 60000);
    ASSERT_TRUE(other.WaitForFreshHold());
    // The first open is the version read, which the hold refuses; the program lets go as
    // the file is opened next.
    mktest::OnFileOpen letGo(folder.file("mk.mdb"), 2, [&] { other.Stop(); });
    HeldStart start(folder.path());
    EXPECT_EQ(start.Run(), StartupResult::Passed);
    EXPECT_TRUE(letGo.Fired());
    EXPECT_TRUE(start.messages.isEmpty()) << start.messages.join('|').toStdString();
    EXPECT_EQ(other.Failures(), 0);

    ASSERT_TRUE(DM->Open());
    AdHocQuery q;
    q.SetSql("select count(*) as n from plan where name='newer than the backup'");
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.FieldInt("n"), 1) << "the backup was copied over the current mk.mdb";
    q.Close();
    DM->Close();
    EXPECT_FALSE(QFileInfo::exists(folder.file("mkmdb.bak")));
    EXPECT_EQ(ReadFile(folder.file("mkmdb20240131.bak")), backup);
}

// The start says another program's hold within a second of meeting it, whichever test
// meets it (a write lock: the write test; readers kept out: the connection test), and lets
// a hold of a moment go by without a word.
TEST_F(StartupCheckTest, TheWaitIsSaidWithinASecondOfMeetingTheHold) {
    const struct {
        const char* what;
        const char* begin;
        int holdMs;
        bool said;
    } cases[] = {
        {"write lock", "begin immediate", 60000, true},
        {"readers kept out", "begin exclusive", 60000, true},
        {"a hold of a moment", "begin exclusive", 150, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mktest::TempDir folder;
        MakeDatabase(folder.file("mk.mdb"));
        mktest::OtherWriter other(folder.file("mk.mdb"), c.begin);
        other.Repeat({c.holdMs}, 60000);
        ASSERT_TRUE(other.WaitForFreshHold());
        HeldStart start(folder.path());
        start.hooks.heldSayAfterMs = StartupHooks{}.heldSayAfterMs;  // as MK has it
        QElapsedTimer clock;
        clock.start();
        qint64 saidAfter = -1;
        start.hooks.databaseHeld = [&](bool waiting) {
            start.said << waiting;
            if (waiting) saidAfter = clock.elapsed();
        };
        start.hooks.cancelled = [&] { return saidAfter >= 0; };  // 退出 once said
        const StartupResult result = start.Run();
        other.Stop();
        if (!c.said) {
            EXPECT_EQ(result, StartupResult::Passed);
            EXPECT_TRUE(start.said.isEmpty());
            continue;
        }
        EXPECT_EQ(result, StartupResult::Cancelled);
        EXPECT_EQ(start.said, (QList<bool>{true, false}));
        // About 0.7 s; the margin is for a loaded machine, well below the 5 s of a statement's
        // own wait.
        EXPECT_GE(saidAfter, 400);
        EXPECT_LT(saidAfter, 3000);
    }
}
