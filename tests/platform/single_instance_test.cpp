/*
 * Tests the per-folder single instance lock. Its lock file lives in a separate locks folder and is
 * chosen from the app folder's resolved path, so a trailing slash, a symlink or .. reach the same
 * lock, while paths that differ only by a slash do not. A lock is freed when its holder is
 * destroyed, and its file is private to the owner and close-on-exec. A missing locks folder gives
 * an error text, and a kind name gives each kind of program a lock of its own.
 */
#include "platform/single_instance.h"

#include "fixtures/temp_dir.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using mk::SingleInstanceLock;
using Result = SingleInstanceLock::Result;

namespace {

// Builds two app folders with the same last name, a folder oneapp whose path differs from one/app
// only by a slash, and a symlink to the first; lock files go to their own temporary folder.
struct Folders {
    mktest::TempDir root;
    mktest::TempDir locks;
    QString a, b, linkToA;
    Folders() {
        QDir(root.path()).mkpath("one/app");
        QDir(root.path()).mkpath("two/app");
        QDir(root.path()).mkpath("oneapp");
        a = root.file("one/app");
        b = root.file("two/app");
        linkToA = root.file("link");
        QFile::link(a, linkToA);
    }
};

}  // namespace

TEST(SingleInstance, SameFolderRefusedOtherFolderAllowed) {
    Folders f;
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire(f.a, f.locks.path()), Result::Acquired);

    struct Case {
        const char* what;
        QString folder;
        Result expected;
    } cases[] = {
        {"same folder", f.a, Result::HeldElsewhere},
        {"same folder with a trailing slash", f.a + "/", Result::HeldElsewhere},
        {"same folder through a symlink", f.linkToA, Result::HeldElsewhere},
        {"same folder through ..", f.root.file("two/../one/app"), Result::HeldElsewhere},
        {"other folder with the same last name", f.b, Result::Acquired},
        // The names differ only by slashes; dropping them would make these collide.
        {"folder whose path differs only by a slash", f.root.file("oneapp"), Result::Acquired},
    };
    // Each case takes a new lock object while first keeps its lock, so HeldElsewhere can only come
    // from the lock that first already holds.
    for (const Case& c : cases) {
        SingleInstanceLock second;
        EXPECT_EQ(second.Acquire(c.folder, f.locks.path()), c.expected) << c.what;
    }
}

TEST(SingleInstance, ReleasedLockCanBeTakenAgain) {
    Folders f;
    {
        SingleInstanceLock first;
        ASSERT_EQ(first.Acquire(f.a, f.locks.path()), Result::Acquired);
        // Leaving this scope destroys first, which must free the lock for the next Acquire.
        EXPECT_TRUE(first.Held());
    }
    SingleInstanceLock again;
    EXPECT_EQ(again.Acquire(f.a, f.locks.path()), Result::Acquired);
}

TEST(SingleInstance, LockFileIsPrivateAndNotInherited) {
    Folders f;
    SingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire(f.a, f.locks.path()), Result::Acquired);
    const QString path = SingleInstanceLock::LockFilePath(f.a, f.locks.path());
    EXPECT_TRUE(path.startsWith(f.locks.path() + "/"));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Programs started by MK (the updater) must not keep the lock after MK ends.
    bool foundCloexec = false;
    // Scans the process's descriptors through /proc/self/fd for the one open on the lock file and
    // records whether FD_CLOEXEC is set on it; target is null-terminated by hand because readlink
    // does not do it.
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (QString::fromLocal8Bit(target) == path) foundCloexec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    EXPECT_TRUE(foundCloexec);
}

TEST(SingleInstance, UnusableLockFolderIsAnError) {
    Folders f;
    SingleInstanceLock lock;
    // A locks folder that does not exist gives Error rather than HeldElsewhere, with a message and
    // no lock held.
    EXPECT_EQ(lock.Acquire(f.a, f.root.file("no/such/folder")), Result::Error);
    EXPECT_FALSE(lock.ErrorText().isEmpty());
    EXPECT_FALSE(lock.Held());
}

// MK and its updater lock the same folder separately: each refuses only its own kind.
TEST(SingleInstance, EachKindOfProgramLocksOnItsOwn) {
    Folders f;
    SingleInstanceLock mkLock, updaterLock, secondUpdater;
    ASSERT_EQ(mkLock.Acquire(f.a, f.locks.path()), Result::Acquired);
    // Passing the kind name gives a separate lock file, so the updater shares no lock with MK, yet
    // a second updater reaching the folder through the symlink is refused.
    EXPECT_EQ(updaterLock.Acquire(f.a, f.locks.path(), "gorvi"), Result::Acquired);
    EXPECT_EQ(secondUpdater.Acquire(f.linkToA, f.locks.path(), "gorvi"), Result::HeldElsewhere);
    EXPECT_NE(SingleInstanceLock::LockFilePath(f.a, f.locks.path()),
              SingleInstanceLock::LockFilePath(f.a, f.locks.path(), "gorvi"));
}
