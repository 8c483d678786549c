#pragma once
// The real gorvi started as a program from a program folder (the built one copied in),
// on the window system the test asks for.
#include "fixtures/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace mktest {

// Copies the built gorvi into folder; false when it is missing.
inline bool CopyGorviInto(const QString& folder) {
    const QString target = folder + "/gorvi";
    QFile::remove(target);
    return QFile::copy(QStringLiteral(MK_PROGRAM_DIR "/gorvi"), target);
}

class GorviProcess {
public:
    // platform: offscreen, or xcb on the X server of $DISPLAY. runtimeDir: where the
    // updaters of one test keep their lock (the same for all of them).
    GorviProcess(const QString& folder, const QStringList& args, const QString& platform, const QString& runtimeDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        p_.setProcessEnvironment(env);
        p_.setWorkingDirectory(folder);
        p_.start(folder + "/gorvi", args);
        p_.waitForStarted(10000);
    }
    ~GorviProcess() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    // True once the process has ended (also when that was seen before).
    bool Finish(int ms) { return p_.state() == QProcess::NotRunning || p_.waitForFinished(ms); }
    bool Running() const { return p_.state() != QProcess::NotRunning; }
    qint64 Pid() const { return p_.processId(); }
    QString Err() {
        err_ += p_.readAllStandardError();
        return QString::fromUtf8(err_);
    }
    QProcess& Process() { return p_; }

private:
    QProcess p_;
    QByteArray err_;
};

}  // namespace mktest
