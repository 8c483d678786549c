// Program start with a pumping wait, write-beside-and-rename installation, archive
// unpacking through libarchive (staged beside the targets, moved in only as a whole)
// and the XML helpers of the update list.
#include "updater/upd_helpers.h"

#include "common/settings.h"
#include "platform/process.h"
#include "text/codec.h"
#include "updater/upd_http.h"
#include "updater/update_trust.h"

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace mk {

int (*InstallJournalSync)(int fd) = ::fsync;

namespace {

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() {
        if (a) archive_read_free(a);
    }
};

// The journal of the running install (one at a time).
struct Journal {
    QString path;
    bool created = false;
};
Journal*& activeJournal() {
    static Journal* j = nullptr;
    return j;
}

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A path as the journal writes it: absolute, cleaned, percent-encoded (any byte of a
// file name survives, a space or a line break included, so that a line can hold two).
QByteArray journalPath(const QString& path) {
    return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toPercentEncoding("/");
}

// The lines of the journal, one step each:
//   "F path"         a staged file (download, file written beside its target)
//   "D path"         a folder made
//   "K target copy"  target existed; its old bytes are kept as copy before the new file
//                    moves in (written before the copy is made)
//   "N target"       target did not exist; the new file moves in there (written before
//                    it does)
//   "C"              every file of the move-in is in place: it is not put back any more
// Appends line to the journal of the running install and writes it through to the
// disk; true when no install runs.
bool appendJournal(const QByteArray& line) {
    Journal* j = activeJournal();
    if (!j) return true;
    const int fd = ::open(QFile::encodeName(j->path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
    ok = ok && InstallJournalSync(fd) == 0;
    ::close(fd);
    // The journal's own name reaches the disk once, when it is made.
    if (ok && !j->created) {
        j->created = true;
        syncFolder(QFileInfo(j->path).absolutePath());
    }
    return ok;
}

bool journalReplacing(const QString& target, const QString& copy) {
    return appendJournal("K " + journalPath(target) + ' ' + journalPath(copy) + '\n');
}
bool journalCreating(const QString& target) { return appendJournal("N " + journalPath(target) + '\n'); }
bool journalMovedIn() { return appendJournal("C\n"); }

// Copies target's bytes and mode bits to copy, a file that must not exist yet, written
// through to the disk. False, with copy removed, on any failure.
bool keepCopy(const QString& target, const QString& copy) {
    QFile in(target);
    QFile out(copy);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    bool ok = true;
    char buf[65536];
    while (ok) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.write(buf, n) == n;
    }
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    struct stat st {};
    ok = ok && ::stat(QFile::encodeName(target).constData(), &st) == 0 &&
         ::chmod(QFile::encodeName(copy).constData(), st.st_mode & 07777) == 0;
    if (!ok) QFile::remove(copy);
    return ok;
}

// A name an install gives the files it stages.
bool stagedName(const QString& fileName) {
    return fileName.endsWith(QLatin1String("._up")) || fileName.endsWith(QLatin1String("._tmp")) ||
           fileName.endsWith(QLatin1String("._new")) || fileName.contains(QLatin1String("._old"));
}

// Entry names are read from libarchive under a UTF-8 character type, whatever the
// process locale: names stored without a character set come through as their bytes,
// names stored in Unicode (ZIP with the UTF-8 flag, 7z, RAR with Unicode names) as
// UTF-8. In another locale libarchive would give those in the locale's character set,
// or nothing at all in the C locale.
class Utf8CharacterType {
public:
    Utf8CharacterType() {
        static const locale_t utf8 = [] {
            locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
            if (base == locale_t(0)) return locale_t(0);
            locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
            if (l == locale_t(0)) ::freelocale(base);
            return l;
        }();
        if (utf8 != locale_t(0)) previous_ = ::uselocale(utf8);
    }
    ~Utf8CharacterType() {
        if (previous_ != locale_t(0)) ::uselocale(previous_);
    }
    Utf8CharacterType(const Utf8CharacterType&) = delete;
    Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

private:
    locale_t previous_ = locale_t(0);
};

// An entry's name from its bytes: UTF-8 when they are valid UTF-8, else GBK (code page
// 936), as Chinese Windows writes names into ZIP and RAR archives without saying so.
// libarchive's RAR reader turns every 0x5C byte of such a name into "/", also the second
// byte of a GBK character (淺 is 9C 5C); "/" can never be that second byte, so after a
// first byte it is read as the 0x5C it was.
QString entryNameFromBytes(std::string bytes) {
    if (IsStrictUtf8(bytes)) return QString::fromStdString(bytes);
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size() && bytes[i + 1] == '/') {
            bytes[i + 1] = '\\';
            i += 2;
            continue;
        }
        i += GbkCharLength(bytes, i);
    }
    return DecodeCodePage(bytes, kCpGbk);
}

// Writes temp (fsynced) with the mode bits of target, or newMode when target does not
// exist. temp is listed in the install's journal first. False, with temp removed, on
// any failure.
bool writeBeside(const QString& temp, const QString& target, const std::function<bool(QFile&)>& fill, int newMode) {
    if (!JournalStaged(temp)) return false;
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    bool ok = fill(out) && out.flush();
    if (ok) ok = ::fsync(out.handle()) == 0;
    out.close();
    struct stat st {};
    const int mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? int(st.st_mode & 07777) : newMode;
    if (ok) ok = ::chmod(QFile::encodeName(temp).constData(), mode_t(mode)) == 0;
    if (!ok) QFile::remove(temp);
    return ok;
}

bool renameFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool controlChar(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// An entry's name as a message shows it: control characters as "?".
QString shownEntryName(QString name) {
    for (QChar& c : name)
        if (controlChar(c)) c = QLatin1Char('?');
    return name;
}

// Why an archive is refused, in the words of the updater's messages.
QString entryRefusal(const char* what, const QString& entry) {
    return QStringLiteral("压缩包中的") + shownEntryName(entry) + QString::fromUtf8(what);
}
QString leavesFolder(const QString& entry) { return entryRefusal("将写到MK文件夹之外", entry); }
QString damagedArchive() { return QStringLiteral("压缩包已损坏或格式不受支持"); }

// What is wrong with an entry path (with "/" between its parts), naming the entry as
// the archive gives it; empty when nothing. The path must be relative, without ".." or
// control characters (DEL included). Checked for every entry, also those that are not
// unpacked.
QString entryPathProblem(const QString& path, const QString& entry) {
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path[1] == QLatin1Char(':'))) return leavesFolder(entry);
    for (const QString& seg : path.split(QLatin1Char('/')))
        if (seg == QLatin1String("..")) return leavesFolder(entry);
    if (std::any_of(path.cbegin(), path.cend(), controlChar)) return entryRefusal("的名称含有控制字符", entry);
    return {};
}

// Two entries that land on one file, as a refusal names them.
QString sameFileRefusal(const QString& first, const QString& second) {
    if (first == second) return QStringLiteral("压缩包中有两个") + shownEntryName(first);
    return QStringLiteral("压缩包中的") + shownEntryName(first) + QStringLiteral("与") + shownEntryName(second) +
           QStringLiteral("将写入同一文件");
}

// A file and a folder of one archive under one name, as a refusal names them: the file
// entry, and the entry that needs a folder there (a folder entry of that very name, or
// an entry whose path passes through it).
QString fileFolderRefusal(const QString& file, const QString& folderEntry, bool folderItself) {
    return QStringLiteral("压缩包中的文件") + shownEntryName(file) +
           (folderItself ? QStringLiteral("与文件夹") + shownEntryName(folderEntry) + QStringLiteral("同名")
                         : QStringLiteral("与") + shownEntryName(folderEntry) + QStringLiteral("路径中的文件夹同名"));
}

// The files of one unpack, each written beside its target, and the folders made for
// them. Nothing is in place until Commit moves them all; whatever is not committed is
// removed again, so an archive is installed whole or not at all.
class StagedFiles {
public:
    // root: the folder unpacked into (its canonical path), where claimed folders end.
    explicit StagedFiles(QString root) : root_(std::move(root)) {}
    ~StagedFiles() {
        if (!committed_) Discard();
    }
    bool MakeFolder(const QString& path) { return MakeFolders(path, made_); }
    // Claims path and the folders above it (up to root) as folders for entry; entryIsFolder:
    // the entry is the folder path itself. Returns the refusal when an entry before has a
    // file at one of them, else empty.
    QString ClaimFolders(const QString& path, const QString& entry, bool entryIsFolder) {
        for (QString p = path; p.startsWith(root_ + QLatin1Char('/')); p = QFileInfo(p).absolutePath()) {
            const auto file = staged_.constFind(p);
            if (file != staged_.cend()) return fileFolderRefusal(file.value(), entry, entryIsFolder && p == path);
            if (folders_.contains(p)) continue;
            folders_.insert(p, {entry, entryIsFolder && p == path});
        }
        return {};
    }
    // Before target is staged as a file for entry: the refusal when an entry before needs
    // a folder of that name, else empty.
    QString FolderAt(const QString& target, const QString& entry) const {
        const auto folder = folders_.constFind(target);
        return folder == folders_.cend() ? QString() : fileFolderRefusal(entry, folder->entry, folder->itself);
    }
    // The file beside target to write entry's new bytes to; empty when an entry before
    // has been staged for target already (two entries for one file), whose name is then
    // in earlier.
    QString Stage(const QString& target, const QString& entry, QString& earlier) {
        const auto it = staged_.constFind(target);
        if (it != staged_.cend()) {
            earlier = it.value();
            return {};
        }
        staged_.insert(target, entry);
        targets_ << target;
        return target + QStringLiteral("._new");
    }
    // Moves every staged file into place. When one cannot be moved, the files moved
    // before it get their old bytes back and false is returned.
    bool Commit() {
        struct Moved {
            QString target;
            QString backup;  // the replaced file, kept until all are in place; empty when new
        };
        std::vector<Moved> moved;
        bool ok = true;
        // Each step is in the journal before it is taken, so that the next start of the
        // updater after a kill can put back what has moved in (see
        // RemoveInterruptedInstall).
        QStringList folders;
        for (const QString& target : targets_) {
            QString backup;
            const QString folder = QFileInfo(target).absolutePath();
            if (!folders.contains(folder)) folders << folder;
            if (QFileInfo(target).isFile()) {
                backup = freeName(target + QStringLiteral("._old"));
                if (!journalReplacing(target, backup)) {
                    ok = false;
                    break;
                }
                if (::link(QFile::encodeName(target).constData(), QFile::encodeName(backup).constData()) != 0 &&
                    !keepCopy(target, backup)) {
                    ok = false;
                    break;
                }
                // The copy's name is on the disk before the target is replaced (where the
                // file system can say so).
                syncFolder(folder);
            } else if (!journalCreating(target)) {
                ok = false;
                break;
            }
            if (!renameFile(target + QStringLiteral("._new"), target)) {
                if (!backup.isEmpty()) QFile::remove(backup);
                ok = false;
                break;
            }
            moved.push_back({target, backup});
        }
        // Every new file is in place, on the disk, before the journal says so.
        if (ok) {
            for (const QString& folder : folders) syncFolder(folder);
            ok = journalMovedIn();
        }
        if (!ok) {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                if (it->backup.isEmpty())
                    QFile::remove(it->target);
                else
                    renameFile(it->backup, it->target);
            }
            return false;
        }
        for (const Moved& m : moved)
            if (!m.backup.isEmpty()) QFile::remove(m.backup);
        committed_ = true;
        return true;
    }
    // Removes the staged files and the folders made for them (those left empty).
    void Discard() {
        for (const QString& target : targets_) QFile::remove(target + QStringLiteral("._new"));
        targets_.clear();
        staged_.clear();
        RemoveEmptyFolders(made_);
        made_.clear();
    }

private:
    static QString freeName(const QString& base) {
        QString name = base;
        for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i) name = base + QString::number(i);
        return name;
    }
    struct FolderClaim {
        QString entry;  // the entry that needs the folder
        bool itself;    // that entry is the folder
    };
    QString root_;
    QStringList targets_;  // in the order they were staged
    QHash<QString, QString> staged_;  // target -> the entry staged for it
    QHash<QString, FolderClaim> folders_;  // folders the entries need -> the first that did
    QStringList made_;
    bool committed_ = false;
};

// Called for every block an unpack reads: keeps the window answering (events are
// processed every 20 ms) and says whether to go on (false once UpdCancelled is set).
class UnpackPace {
public:
    UnpackPace() { sincePump_.start(); }
    bool KeepGoing() {
        if (sincePump_.elapsed() >= 20 && QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            sincePump_.restart();
        }
        return !UpdCancelled;
    }

private:
    QElapsedTimer sincePump_;
};

}  // namespace

int RunProcessWait(const QString& file, const QStringList& params) {
    int64_t pid = 0;
    if (!StartProgram(file, params, &pid)) return 65535;
    // The program runs on its own (it is not ended when the updater closes); its end is
    // watched through a pidfd.
    const ProcessWatch watch(pid);
    while (watch.Alive() && !UpdCancelled) WaitPumping(1000, [&] { return UpdCancelled || !watch.Alive(); });
    return 0;
}

bool MakeFolders(const QString& path, QStringList& made) {
    QStringList missing;
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink()) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p) break;
        p = parent;
    }
    for (const QString& dir : missing) {
        if (!JournalStaged(dir, true) || !QDir().mkdir(dir)) return false;
        made << dir;
    }
    return QFileInfo(path).isDir();
}

void RemoveEmptyFolders(const QStringList& made) {
    for (auto it = made.crbegin(); it != made.crend(); ++it) QDir().rmdir(*it);
}

bool WriteBesideAndRename(const QString& target, const std::function<bool(QFile&)>& fill, int newMode) {
    const QString temp = target + QStringLiteral("._new");
    if (!writeBeside(temp, target, fill, newMode)) return false;
    if (renameFile(temp, target)) return true;
    QFile::remove(temp);
    return false;
}

QString InstallJournalPath(const QString& programFolder) {
    return programFolder + QStringLiteral("/gorvi.staged");
}

InstallJournal::InstallJournal(const QString& programFolder) {
    auto* j = new Journal;
    j->path = InstallJournalPath(programFolder);
    activeJournal() = j;
}

InstallJournal::~InstallJournal() {
    Journal* j = activeJournal();
    activeJournal() = nullptr;
    if (j && j->created) QFile::remove(j->path);
    delete j;
}

bool JournalStaged(const QString& path, bool folder) {
    return appendJournal(QByteArray(folder ? "D " : "F ") + journalPath(path) + '\n');
}

void RemoveInterruptedInstall(const QString& programFolder) {
    const QString journal = InstallJournalPath(programFolder);
    QFile in(journal);
    if (!in.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    const QString root = QDir(programFolder).canonicalPath();
    if (root.isEmpty()) return;
    // A path of the journal counts only when it is absolute and clean and its folder is
    // the program folder or inside it (symbolic links followed): a journal edited by hand
    // reaches nothing outside.
    const auto inside = [&](const QString& path) {
        if (!QFileInfo(path).isAbsolute() || QDir::cleanPath(path) != path) return false;
        const QString folder = QDir(QFileInfo(path).absolutePath()).canonicalPath();
        return !folder.isEmpty() && (folder == root || folder.startsWith(root + QLatin1Char('/')));
    };
    struct MoveIn {
        QString target;
        QString copy;  // empty when the target is new
    };
    std::vector<MoveIn> moveIn;  // of the move-in not finished
    QStringList files, copies, folders;
    QSet<QString> staged;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 1 && fields[0] == "C") {
            moveIn.clear();
            continue;
        }
        QStringList paths;
        for (qsizetype i = 1; i < fields.size(); ++i)
            paths << QFile::decodeName(QByteArray::fromPercentEncoding(fields[i]));
        if (paths.isEmpty() || !std::all_of(paths.cbegin(), paths.cend(), inside)) continue;
        const QByteArray kind = fields[0];
        if (kind == "F" && paths.size() == 1 && stagedName(QFileInfo(paths[0]).fileName())) {
            files << paths[0];
            staged.insert(paths[0]);
        } else if (kind == "D" && paths.size() == 1) {
            folders.prepend(paths[0]);  // innermost first
        } else if (kind == "K" && paths.size() == 2) {
            // The copy of a replaced file is named after it: target + "._old", maybe with
            // a number.
            const QString prefix = paths[0] + QStringLiteral("._old");
            const QString number = paths[1].startsWith(prefix) ? paths[1].mid(prefix.size()) : QStringLiteral("-");
            if (!std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) continue;
            moveIn.push_back({paths[0], paths[1]});
            copies << paths[1];
        } else if (kind == "N" && paths.size() == 1) {
            moveIn.push_back({paths[0], QString()});
        }
    }
    const auto regularFile = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    };
    // The move-in that was not finished is undone, last file first. A target has moved in
    // when its staged "._new" file is gone; until then it holds what it held before (and
    // its copy may be unfinished). One that replaced a file gets the kept copy back; one
    // that was new goes.
    QStringList touched;
    for (auto it = moveIn.crbegin(); it != moveIn.crend(); ++it) {
        const QString staging = it->target + QStringLiteral("._new");
        if (!staged.contains(staging) || QFileInfo::exists(staging) || QFileInfo(staging).isSymLink()) continue;
        if (it->copy.isEmpty()) {
            if (regularFile(it->target)) QFile::remove(it->target);
        } else if (regularFile(it->copy)) {
            renameFile(it->copy, it->target);
        }
        const QString folder = QFileInfo(it->target).absolutePath();
        if (!touched.contains(folder)) touched << folder;
    }
    for (const QString& folder : touched) syncFolder(folder);
    // The copies go before the staged files: a copy left without its "._new" beside the
    // target would be taken for one to put back.
    for (const QString& copy : copies) {
        QFile::remove(copy);
        const QString folder = QFileInfo(copy).absolutePath();
        if (!touched.contains(folder)) touched << folder;
    }
    for (const QString& folder : touched) syncFolder(folder);
    for (const QString& file : files) QFile::remove(file);
    // Only empty folders (rmdir) go.
    for (const QString& dir : folders) QDir().rmdir(dir);
    QFile::remove(journal);
}

bool CopyFileChecked(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || in.size() == 0) return false;
    return WriteBesideAndRename(target, [&](QFile& out) {
        char buf[65536];
        while (true) {
            const qint64 n = in.read(buf, sizeof buf);
            if (n < 0) return false;
            if (n == 0) return true;
            if (out.write(buf, n) != n) return false;
        }
    });
}

namespace {

// ExtractArchive; why says what refused the archive when it is refused for what it holds.
bool extractArchive(const QString& folder, const QString& archivePath, const QStringList& names, QString& why) {
    ArchiveReader r;
    if (!r.a) return false;
    archive_read_support_filter_all(r.a);
    archive_read_support_format_rar(r.a);
    archive_read_support_format_rar5(r.a);
    archive_read_support_format_zip(r.a);
    archive_read_support_format_7zip(r.a);
    archive_read_support_format_tar(r.a);
    if (archive_read_open_filename(r.a, QFile::encodeName(archivePath).constData(), 65536) != ARCHIVE_OK) {
        why = damagedArchive();
        return false;
    }

    QStringList wanted;
    for (const QString& n : names) wanted << QString(n).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList found;
    StagedFiles staged(QDir(folder).canonicalPath());
    UnpackPace pace;
    char buf[65536];
    // Every entry is read to its end (the bytes of one not unpacked too), block by block,
    // so a cancel is seen and the window answers however large an entry is.
    const auto readData = [&](QFile* out) {
        while (true) {
            if (!pace.KeepGoing()) return false;
            const la_ssize_t n = archive_read_data(r.a, buf, sizeof buf);
            if (n < 0) {
                why = damagedArchive();
                return false;
            }
            if (n == 0) return true;
            if (out && out->write(buf, n) != n) return false;
        }
    };
    archive_entry* entry = nullptr;
    while (true) {
        if (!pace.KeepGoing()) return false;
        QString path;
        bool link = false;
        {
            const Utf8CharacterType utf8;
            const int rc = archive_read_next_header(r.a, &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                why = damagedArchive();
                return false;
            }
            // A name that cannot be had (a Unicode name that is not valid) refuses the
            // archive.
            const char* raw = archive_entry_pathname(entry);
            if (!raw) {
                why = QStringLiteral("压缩包中有名称无法读取的文件");
                return false;
            }
            path = entryNameFromBytes(raw);
            link = archive_entry_hardlink(entry) || archive_entry_hardlink_w(entry) || archive_entry_symlink(entry) ||
                   archive_entry_symlink_w(entry);
        }
        // The name as the archive gives it, for messages.
        const QString entryName = path;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
        // Links (hard or symbolic), devices, fifos and paths that leave the folder refuse
        // the whole archive, wherever they stand in it and whether they are wanted or not.
        const mode_t type = archive_entry_filetype(entry);
        if (link)
            why = entryRefusal("是链接", entryName);
        else if (type != AE_IFREG && type != AE_IFDIR)
            why = entryRefusal("不是普通文件或文件夹", entryName);
        else
            why = entryPathProblem(path, entryName);
        if (!why.isEmpty()) return false;
        if (!wanted.isEmpty()) {
            QString match;
            if (wanted.contains(path))
                match = path;
            else if (wanted.contains(QFileInfo(path).fileName()))
                match = QFileInfo(path).fileName();
            if (match.isEmpty() || type != AE_IFREG) {
                if (!readData(nullptr)) return false;
                continue;
            }
            found << match;
            path = match;
        }
        if (type == AE_IFDIR) {
            while (path.endsWith(QLatin1Char('/'))) path.chop(1);
            if (path.isEmpty()) continue;
            const QString safe = SafeInstallPath(folder, QString(), path);
            why = safe.isEmpty() ? leavesFolder(entryName) : staged.ClaimFolders(safe, entryName, true);
            if (!why.isEmpty() || !staged.MakeFolder(safe)) return false;
            continue;
        }
        if (path.isEmpty()) continue;
        const QString target = SafeInstallPath(folder, QString(), path);
        const QString parent = QFileInfo(target).absolutePath();
        if (target.isEmpty()) why = leavesFolder(entryName);
        if (why.isEmpty()) why = staged.FolderAt(target, entryName);
        if (why.isEmpty()) why = staged.ClaimFolders(parent, entryName, false);
        if (!why.isEmpty() || !staged.MakeFolder(parent)) return false;
        const int entryMode = int(archive_entry_perm(entry)) & 0755;
        QString earlier;
        const QString temp = staged.Stage(target, entryName, earlier);
        if (temp.isEmpty()) {
            why = sameFileRefusal(earlier, entryName);
            return false;
        }
        if (!writeBeside(temp, target, [&](QFile& out) { return readData(&out); }, entryMode ? entryMode | 0600 : 0644))
            return false;
    }
    for (const QString& w : wanted)
        if (!found.contains(w)) {
            why = QStringLiteral("压缩包中没有") + shownEntryName(w);
            return false;
        }
    // The last moment to stop: once the files move into place they all do.
    if (UpdCancelled) return false;
    return staged.Commit();
}

}  // namespace

bool ExtractArchive(const QString& folder, const QString& archivePath, const QStringList& names, QString* refusal) {
    QString why;
    const bool ok = extractArchive(folder, archivePath, names, why);
    if (refusal) *refusal = ok ? QString() : why;
    return ok;
}

QString XmlNodeText(const QDomNode& node) {
    if (node.isNull()) return {};
    QString s = node.isElement() ? node.toElement().text() : node.nodeValue();
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    return s;
}

}  // namespace mk
