#pragma once
// Other processes as the programs see them: whether one is alive, waiting until it
// ends, asking it to close (SIGTERM) or ending it (SIGKILL), and starting a program
// with an argument list (never through a shell).
//
// A ProcessWatch opens a pidfd when it is created, so the process it names stays the
// same process for its whole life: once that process has ended, a new process that
// happens to get the same id is never waited on or signalled. Where pidfds are not
// available it remembers the start time from /proc and compares it on every look.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace mk {

class ProcessWatch {
public:
    ProcessWatch() = default;
    explicit ProcessWatch(int64_t pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    ProcessWatch(ProcessWatch&& other) noexcept;
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;

    int64_t Pid() const { return pid_; }
    // The process was running when the watch was made.
    bool Valid() const { return valid_; }
    // Still running (a process that has ended but is not yet reaped counts as ended).
    bool Alive() const;
    // Waits up to ms milliseconds (ms < 0: without limit) for the end; true when it
    // has ended. Blocks the calling thread; callers on the GUI thread wait in short
    // slices between event processing.
    bool WaitExit(int ms) const;
    // Sends the signal to the same process only; false when it has ended or the
    // signal could not be sent.
    bool Signal(int sig) const;

private:
    int64_t pid_ = 0;
    int fd_ = -1;                 // pidfd, -1 without one
    unsigned long long start_ = 0;  // /proc start time when no pidfd could be opened
    bool valid_ = false;
};

// True when a process with this id is running now (false for 0 and for a process that
// has ended but is not yet reaped).
bool ProcessAlive(int64_t pid);

// Starts the program with the arguments, not waiting; the working folder is the
// program's own folder. The process id goes to pid when given. False when it could
// not be started.
bool StartProgram(const QString& program, const QStringList& args, int64_t* pid = nullptr);

// The folder of the running program file (tests may point it elsewhere).
QString ProgramFolder();
void SetProgramFolder(const QString& folder);  // "" returns to the real one

}  // namespace mk
