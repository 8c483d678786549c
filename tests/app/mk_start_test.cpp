// MK started as a program from a fresh copy of its program folder, without a display.
#include "fixtures/temp_dir.h"
#include "platform/inifile.h"
#include "runner/plan_db.h"
#include "storage/startup_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString BuiltProgramFolder() {
    const QString fromEnv = qEnvironmentVariable("MK_PROGRAM_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(MK_PROGRAM_DIR) : fromEnv;
}

// A copy of the built program folder (MK and the delivered mk.mdb).
class ProgramCopy {
public:
    ProgramCopy() {
        const QDir built(BuiltProgramFolder());
        for (const QString& name : built.entryList(QDir::Files)) {
            if (name != "MK" && name != "mk.mdb") continue;
            ok_ = QFile::copy(built.filePath(name), dir_.file(name)) && ok_;
            ++copied_;
        }
    }
    bool Ok() const { return ok_ && copied_ == 2; }
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.file(name); }

private:
    mktest::TempDir dir_;
    bool ok_ = true;
    int copied_ = 0;
};

class MkProcess {
public:
    MkProcess(const ProgramCopy& copy, const QString& runtimeDir, const QString& mode, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.remove("MK_EXIT_AFTER_START");
        env.remove("MK_REPORT_START");
        env.insert(mode, "1");
        p_.setProcessEnvironment(env);
        p_.setWorkingDirectory(QDir::tempPath());  // not the program folder
        p_.start(copy.File("MK"), args);
    }
    ~MkProcess() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    bool Finish(int ms = 30000) { return p_.waitForFinished(ms); }
    // Reads stdout until the line appears or the process ends.
    bool WaitForOutput(const QByteArray& text, int ms = 30000) {
        while (!out_.contains(text)) {
            if (p_.state() == QProcess::NotRunning) return false;
            if (!p_.waitForReadyRead(ms)) return out_.contains(text);
            out_ += p_.readAllStandardOutput();
        }
        return true;
    }
    QByteArray Out() {
        out_ += p_.readAllStandardOutput();
        return out_;
    }
    QString Err() {
        err_ += p_.readAllStandardError();
        return QString::fromUtf8(err_);
    }
    int ExitCode() const { return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1; }
    QProcess& Process() { return p_; }

private:
    QProcess p_;
    QByteArray out_;
    QByteArray err_;
};

const QByteArray Shown = "Morvelkin: main window shown";

}  // namespace

TEST(MkStart, ReachesItsMainWindowOffscreen) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "no built MK and mk.mdb in " << BuiltProgramFolder().toStdString();
    mktest::TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(mk.Finish());
    EXPECT_EQ(mk.ExitCode(), 0) << mk.Err().toStdString();
    EXPECT_TRUE(mk.Out().contains(Shown));
}

TEST(MkStart, SecondCopyInTheSameFolderIsRefusedAnotherFolderRuns) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    mktest::TempDir runtime;
    MkProcess first(copy, runtime.path(), "MK_REPORT_START");
    ASSERT_TRUE(first.WaitForOutput(Shown)) << first.Err().toStdString();

    MkProcess second(copy, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(second.Finish());
    EXPECT_NE(second.ExitCode(), 0);
    EXPECT_TRUE(second.Err().contains(mk::StartupMessageSecondCopy));
    EXPECT_FALSE(second.Out().contains(Shown));

    ProgramCopy elsewhere;
    ASSERT_TRUE(elsewhere.Ok());
    MkProcess third(elsewhere, runtime.path(), "MK_EXIT_AFTER_START");
    ASSERT_TRUE(third.Finish());
    EXPECT_EQ(third.ExitCode(), 0) << third.Err().toStdString();
    EXPECT_TRUE(third.Out().contains(Shown));

    EXPECT_EQ(first.Process().state(), QProcess::Running);
}

TEST(MkStart, FailedCheckEndsWithoutWaitingForAClick) {
    struct Case {
        const char* what;
        std::function<void(const ProgramCopy&)> damage;
        QString message;
    } cases[] = {
        {"no database", [](const ProgramCopy& c) { QFile::remove(c.File("mk.mdb")); }, mk::StartupMessageNoDatabase},
        {"not a database",
         [](const ProgramCopy& c) {
             QFile f(c.File("mk.mdb"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray("not a database ").repeated(200));
         },
         mk::StartupMessageConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramCopy copy;
        ASSERT_TRUE(copy.Ok());
        c.damage(copy);
        mktest::TempDir runtime;
        MkProcess mk(copy, runtime.path(), "MK_EXIT_AFTER_START");
        ASSERT_TRUE(mk.Finish());
        EXPECT_NE(mk.ExitCode(), 0);
        EXPECT_TRUE(mk.Err().contains(c.message));
        EXPECT_FALSE(mk.Out().contains(Shown));
    }
}

namespace {

// Replaces the copy's database by one with a plan (ticked at the last close, three runs
// a day) whose rules pass their checks, and automatic work every second.
void PutPlanDatabase(const ProgramCopy& copy) {
    mktest::PlanDb db;
    ASSERT_TRUE(db.ok());
    const int plan = db.Plan(db.Group("组"), "方案", true, 3);
    db.Insert("update base set delaytime=0, recplansel=:sel", {{"sel", "," + QString::number(plan)}});
    ASSERT_TRUE(QFile::remove(copy.File("mk.mdb")));
    QString error;
    ASSERT_TRUE(db.dm().Backup(copy.File("mk.mdb"), &error)) << error.toStdString();
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QThread::msleep(50);
    return cond();
}

}  // namespace

TEST(MkStart, AutoWorksHeadlessAndSigtermClosesLikeTheWindow) {
    ProgramCopy copy;
    ASSERT_TRUE(copy.Ok());
    PutPlanDatabase(copy);
    mktest::TempDir runtime;
    MkProcess mk(copy, runtime.path(), "MK_REPORT_START", {"/Auto"});
    ASSERT_TRUE(mk.WaitForOutput(Shown)) << mk.Err().toStdString();
    const mk::IniFile ini(copy.File("Morvelkin.ini"));
    // The timer's list step took the restored plan and counted today's run.
    EXPECT_TRUE(WaitFor([&] { return ini.ValueExists("planday", "plan1"); }, 15000)) << mk.Err().toStdString();
    ::kill(pid_t(mk.Process().processId()), SIGTERM);
    ASSERT_TRUE(mk.Finish(15000));
    EXPECT_EQ(mk.ExitCode(), 0) << mk.Err().toStdString();
    EXPECT_EQ(ini.ReadString("base", "curplanid"), "1");
    EXPECT_GT(ini.ReadInteger("show", "Width", 0), 0);
    EXPECT_EQ(ini.ReadString("product", "softname"), "MK");
}
