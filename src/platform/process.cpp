// Processes on Linux: pidfd where the kernel has it, /proc with the start time
// otherwise; programs are started with QProcess::startDetached and an argument list.
#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#ifndef SYS_pidfd_open
// Syscall numbers for older headers; where the kernel lacks the call, pidfd_open fails and the
// constructor falls back to /proc.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace mk {

namespace {

// State letter and start time (clock ticks after boot) of a process from /proc; false
// when there is no such process.
bool procStat(int64_t pid, char& state, unsigned long long& start) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = f.readAll();
    // The command name is in parentheses and may hold anything; fields follow the last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return false;
    // Splitting after the last ')' plus its space makes fields[0] the state letter even when the
    // command name holds spaces or ')'.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); the start time is field 22.
    if (fields.size() < 20) return false;
    state = fields[0].isEmpty() ? '?' : fields[0][0];
    start = fields[19].toULongLong();
    return true;
}

bool procAlive(int64_t pid, unsigned long long wantStart) {
    char state = 0;
    unsigned long long start = 0;
    if (!procStat(pid, state, start)) return false;
    // Zombie and dead processes count as ended; a wantStart of 0 accepts any start time.
    if (state == 'Z' || state == 'X') return false;
    return wantStart == 0 || start == wantStart;
}

// Empty means no override; SetProgramFolder("") restores the real folder.
QString& programFolderOverride() {
    static QString folder;
    return folder;
}

}  // namespace

ProcessWatch::ProcessWatch(int64_t pid) : pid_(pid) {
    if (pid <= 0) return;
    const long fd = syscall(SYS_pidfd_open, pid_t(pid), 0);
    if (fd >= 0) {
        fd_ = int(fd);
        valid_ = true;
        return;
    }
    // ESRCH means no such process, so the watch stays invalid; any other failure falls back to
    // remembering the /proc start time.
    if (errno == ESRCH) return;
    char state = 0;
    if (procStat(pid, state, start_) && state != 'Z' && state != 'X') valid_ = true;
}

ProcessWatch::~ProcessWatch() {
    if (fd_ >= 0) ::close(fd_);
}

ProcessWatch::ProcessWatch(ProcessWatch&& o) noexcept
    : pid_(o.pid_), fd_(o.fd_), start_(o.start_), valid_(o.valid_) {
    // The moved-from watch gives up its descriptor, so only one destructor closes it.
    o.fd_ = -1;
    o.valid_ = false;
}

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        pid_ = o.pid_;
        fd_ = o.fd_;
        start_ = o.start_;
        valid_ = o.valid_;
        o.fd_ = -1;
        o.valid_ = false;
    }
    return *this;
}

bool ProcessWatch::Alive() const {
    if (!valid_) return false;
    if (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        // A pidfd becomes readable once the process has ended, so no event within a zero timeout
        // means still running; a poll error counts as ended.
        return ::poll(&p, 1, 0) == 0;
    }
    return procAlive(pid_, start_);
}

bool ProcessWatch::WaitExit(int ms) const {
    if (!valid_) return true;
    if (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        while (true) {
            const int rc = ::poll(&p, 1, ms < 0 ? -1 : ms);
            if (rc < 0 && errno == EINTR) continue;
            // Any result but a timeout, including a poll error other than EINTR, is reported as
            // ended.
            return rc != 0;
        }
    }
    // Without a pidfd the wait checks /proc every 20 ms; with ms < 0 the deadline is never
    // checked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (procAlive(pid_, start_)) {
        if (ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool ProcessWatch::Signal(int sig) const {
    if (!Alive()) return false;
    if (fd_ >= 0) return syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
    // The start time is compared again just before kill, so an id taken over by another process is
    // not signalled.
    return procAlive(pid_, start_) && ::kill(pid_t(pid_), sig) == 0;
}

bool ProcessAlive(int64_t pid) { return pid > 0 && procAlive(pid, 0); }

bool StartProgram(const QString& program, const QStringList& args, int64_t* pid) {
    qint64 started = 0;
    // A failed start writes 0 to pid.
    const bool ok = QProcess::startDetached(program, args, QFileInfo(program).absolutePath(), &started);
    if (pid) *pid = ok ? started : 0;
    return ok;
}

QString ProgramFolder() {
    if (!programFolderOverride().isEmpty()) return programFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder) { programFolderOverride() = folder; }

}  // namespace mk
