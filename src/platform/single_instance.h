#pragma once
// One running copy per program folder.
//
// The lock is an exclusive flock on a lock file whose name is derived from the full
// canonical path of the program folder, so a second copy started from the same folder
// (through any symlink) is refused, while copies in different folders never refuse
// each other. The kernel drops the lock when the process ends, however it ends, and
// the descriptor is not inherited by programs we start.
#include <QString>

namespace mk {

class SingleInstanceLock {
public:
    enum class Result {
        Acquired,     // this process now holds the lock
        HeldElsewhere,// another process holds it
        Error,        // the lock file could not be opened or locked
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // lockDir: folder for the lock file; empty means the user's runtime folder
    // ($XDG_RUNTIME_DIR), else the temporary folder. kind: the program the lock is for
    // (the start of the lock file's name), so MK and its updater lock separately.
    Result Acquire(const QString& programFolder, const QString& lockDir = {},
                   const QString& kind = QStringLiteral("morvelkin"));
    bool Held() const { return fd_ >= 0; }
    void Release();
    // Why the last Acquire returned Error.
    const QString& ErrorText() const { return error_; }

    static QString LockFilePath(const QString& programFolder, const QString& lockDir = {},
                                const QString& kind = QStringLiteral("morvelkin"));

private:
    int fd_ = -1;
    QString error_;
};

}  // namespace mk
