/*
 * Keeps one running copy per program folder by holding an exclusive, non-blocking flock on a file
 * in a lock folder. LockFilePath names the file from the kind and a SHA-256 digest of the
 * canonical folder path; Acquire opens and locks it, and the descriptor kept in fd_ is the lock
 * until Release or the destructor closes it. The lock file stays on disk; only the lock goes away.
 */
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mk {

namespace {

QString DefaultLockDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
    return QDir::tempPath();
}

QString CanonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, so the cleaned absolute path is
    // used instead.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

}  // namespace

QString SingleInstanceLock::LockFilePath(const QString& programFolder, const QString& lockDir, const QString& kind) {
    // The whole canonical path goes into the name (as a digest, so any length fits).
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(CanonicalFolder(programFolder)), QCryptographicHash::Sha256)
            .toHex();
    const QString dir = lockDir.isEmpty() ? DefaultLockDir() : lockDir;
    return dir + "/" + kind + "-" + QString::fromLatin1(digest) + ".lock";
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const QString& programFolder, const QString& lockDir,
                                                      const QString& kind) {
    // A repeated Acquire first drops any lock this object already holds.
    Release();
    error_.clear();
    const QString path = LockFilePath(programFolder, lockDir, kind);
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A file that cannot be opened for writing is still opened read-only, since flock does not
    // need write access.
    if (fd < 0) fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error_ = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return Result::Error;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK from the non-blocking lock means another descriptor holds it; any other
        // failure is an Error with its text.
        if (err == EWOULDBLOCK) return Result::HeldElsewhere;
        error_ = path + ": " + QString::fromLocal8Bit(std::strerror(err));
        return Result::Error;
    }
    fd_ = fd;
    return Result::Acquired;
}

void SingleInstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor drops the lock
        fd_ = -1;
    }
}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

}  // namespace mk
