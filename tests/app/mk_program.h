#pragma once
// MK started as a program: the built MK and its delivered mk.mdb copied into a fresh
// program folder, and the process that runs it.
#include "fixtures/temp_dir.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace mktest {

inline QString BuiltProgramFolder() {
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
    TempDir dir_;
    bool ok_ = true;
    int copied_ = 0;
};

class MkProcess {
public:
    // mode: MK_EXIT_AFTER_START or MK_REPORT_START. wrapper: a program and its arguments
    // that start MK (another user, say). platform: Qt's window system for MK (offscreen,
    // or xcb on the X server of $DISPLAY).
    MkProcess(const ProgramCopy& copy, const QString& runtimeDir, const QString& mode, const QStringList& args = {},
              const QStringList& wrapper = {}, const QString& platform = QStringLiteral("offscreen")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.remove("MK_EXIT_AFTER_START");
        env.remove("MK_REPORT_START");
        env.insert(mode, "1");
        if (!wrapper.isEmpty()) env.insert("HOME", runtimeDir);
        p_.setProcessEnvironment(env);
        p_.setWorkingDirectory(QDir::tempPath());  // not the program folder
        if (wrapper.isEmpty())
            p_.start(copy.File("MK"), args);
        else
            p_.start(wrapper.front(), wrapper.mid(1) + QStringList{copy.File("MK")} + args);
    }
    ~MkProcess() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    // True once MK has ended (also when it ended before the call: Qt's wait answers false
    // for a process that is no longer running).
    bool Finish(int ms = 30000) {
        if (p_.state() == QProcess::NotRunning) return p_.error() != QProcess::FailedToStart;
        return p_.waitForFinished(ms);
    }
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

inline const QByteArray Shown = "Morvelkin: main window shown";

// MK's clock for the processes started while it lives: their time starts at `at` and runs
// on from there (MK_TEST_CLOCK).
class MkTestClock {
public:
    explicit MkTestClock(const QDateTime& at) { qputenv("MK_TEST_CLOCK", at.toString(Qt::ISODate).toUtf8()); }
    ~MkTestClock() { qunsetenv("MK_TEST_CLOCK"); }
    MkTestClock(const MkTestClock&) = delete;
    MkTestClock& operator=(const MkTestClock&) = delete;
};

}  // namespace mktest
