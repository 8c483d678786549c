// Reading and writing the settings file, and clearing what killed writes of it left.
#include "platform/inifile.h"

#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mk {

bool IniWriteUnnamed = true;

namespace {

// The file as lines, without their line breaks, plus what is needed to write it back
// in the same style. Each line keeps its bytes, so a write leaves the lines it does not
// change exactly as they were, even where they are not valid UTF-8.
struct IniText {
    QList<QByteArray> raw;
    QStringList lines;  // the same lines as text
    QString eol = QStringLiteral("\n");
    bool bom = false;

    void Set(qsizetype i, const QString& line) {
        lines[i] = line;
        raw[i] = line.toUtf8();
    }
    void Insert(qsizetype i, const QString& line) {
        lines.insert(i, line);
        raw.insert(i, line.toUtf8());
    }
    void Append(const QString& line) { Insert(lines.size(), line); }
};

IniText Load(const QString& path) {
    IniText t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return t;
    QByteArray bytes = f.readAll();
    f.close();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        t.bom = true;
        bytes.remove(0, 3);
    }
    if (bytes.contains("\r\n")) t.eol = QStringLiteral("\r\n");
    if (bytes.isEmpty()) return t;
    t.raw = bytes.split('\n');
    if (t.raw.last().isEmpty()) t.raw.removeLast();  // the final line break
    for (QByteArray& l : t.raw) {
        if (l.endsWith('\r')) l.chop(1);
        t.lines << QString::fromUtf8(l);
    }
    return t;
}

enum class LineKind { Other, Section, Key };

struct Line {
    LineKind kind = LineKind::Other;
    QString name;   // section or key name
    QString value;  // key value
};

Line Classify(const QString& raw) {
    Line l;
    const QString s = TrimW(raw);
    if (s.isEmpty() || s.startsWith(QLatin1Char(';'))) return l;
    if (s.startsWith(QLatin1Char('['))) {
        qsizetype end = s.indexOf(QLatin1Char(']'));
        if (end < 0) end = s.size();
        l.kind = LineKind::Section;
        l.name = TrimW(QStringView(s).mid(1, end - 1));
        return l;
    }
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    if (eq < 0) return l;
    l.kind = LineKind::Key;
    l.name = TrimW(QStringView(s).left(eq));
    l.value = TrimW(QStringView(s).mid(eq + 1));
    return l;
}

// Where a key lives in the file: the line of the first section of that name (-1 when
// there is none), the line of the key inside it (-1 when absent) and the last
// non-blank line of the section (where a new key goes).
struct Found {
    qsizetype section = -1;
    qsizetype key = -1;
    qsizetype sectionEnd = -1;
    QString keyName;
    QString value;
};

Found Find(const IniText& t, const QString& section, const QString& key) {
    Found f;
    const QString sec = TrimW(section);
    const QString k = TrimW(key);
    bool inside = false;
    for (qsizetype i = 0; i < t.lines.size(); ++i) {
        const Line l = Classify(t.lines[i]);
        if (l.kind == LineKind::Section) {
            if (inside) break;  // left the first matching section
            if (EqualsNoCaseW(l.name, sec)) {
                inside = true;
                f.section = i;
                f.sectionEnd = i;
            }
            continue;
        }
        if (!inside) continue;
        if (!IsBlankW(t.lines[i])) f.sectionEnd = i;
        if (l.kind == LineKind::Key && f.key < 0 && EqualsNoCaseW(l.name, k)) {
            f.key = i;
            f.keyName = l.name;
            f.value = l.value;
        }
    }
    return f;
}

bool ParseDecimal(const QString& text, int* out) {
    const QString s = TrimW(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size()) return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > qint64(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = int(v);
    return true;
}

// A write's temporary file is named after the file it replaces: its name, this infix and
// six letters or digits (mkostemp). Its writer holds an exclusive lock (flock) on it until
// it has been renamed into place or removed; one that nobody holds was left by a writer
// that was killed.
constexpr char kTempInfix[] = "._ini";
constexpr int kTempRandom = 6;

// The file a write replaces: path, or where its symbolic links lead.
QString writtenFile(const QString& path) {
    QFileInfo fi(path);
    for (int i = 0; i < 40 && fi.isSymLink(); ++i) fi.setFile(fi.symLinkTarget());
    return fi.filePath();
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The new text, with the mode bits, written through to the disk into the open file fd.
bool fillTemp(int fd, mode_t mode, const QByteArray& bytes) {
    return ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
}

enum class Replaced { Done, Failed, NoUnnamedFiles };

// Where the file system has unnamed files, the new text is written into one, which gets
// a temporary name only once it is complete and is renamed over target at once: a kill
// during the write leaves nothing.
Replaced replaceThroughUnnamed(const QByteArray& target, mode_t mode, const QByteArray& bytes) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return Replaced::NoUnnamedFiles;
    // Held before the file has a name, so a start clearing killed writes passes over it.
    if (::flock(fd, LOCK_EX) != 0 || !fillTemp(fd, mode, bytes)) {
        ::close(fd);
        return Replaced::Failed;
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    Replaced result = Replaced::NoUnnamedFiles;
    for (int attempt = 0; attempt < 16 && result == Replaced::NoUnnamedFiles; ++attempt) {
        QByteArray temp = target + kTempInfix;
        for (int i = 0; i < kTempRandom; ++i) temp += letters[QRandomGenerator::global()->bounded(62)];
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            break;  // no /proc: the named way
        }
        result = std::rename(temp.constData(), target.constData()) == 0 ? Replaced::Done : Replaced::Failed;
        if (result == Replaced::Failed) ::unlink(temp.constData());
    }
    ::close(fd);
    return result;
}

// Replaces the file at path with bytes: they go to a temporary file beside it (written
// through to the disk), which is then renamed over it. The file keeps its mode bits; a
// new one gets 0644.
bool replaceWhole(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(writtenFile(path));
    struct stat old {};
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    const Replaced unnamed = IniWriteUnnamed ? replaceThroughUnnamed(target, mode, bytes) : Replaced::NoUnnamedFiles;
    if (unnamed != Replaced::NoUnnamedFiles) return unnamed == Replaced::Done;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray temp = target + kTempInfix + QByteArray(kTempRandom, 'X');
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return false;
        // A start clearing the files of killed writers may have taken this one before the
        // lock was held: then it has no name any more, and another is made.
        struct stat own {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &own) != 0 || own.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        const bool ok = fillTemp(fd, mode, bytes) && std::rename(temp.constData(), target.constData()) == 0;
        if (!ok) ::unlink(temp.constData());
        ::close(fd);
        return ok;
    }
    return false;
}

bool ownTempName(const QString& name, const QString& base) {
    const QString prefix = base + QLatin1String(kTempInfix);
    if (name.size() != prefix.size() + kTempRandom || !name.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return false;
    }
    return true;
}

}  // namespace

void RemoveLeftoverIniTemps(const QString& path) {
    const QFileInfo written(writtenFile(path));
    const QDir folder = written.absoluteDir();
    const QString base = written.fileName();
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!ownTempName(name, base)) continue;
        const QByteArray file = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // A regular file that no writer holds, still under that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(file.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(file.constData());
        ::close(fd);
    }
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const IniText t = Load(path_);
    const Found f = Find(t, section, key);
    return f.key >= 0 ? f.value : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const IniText t = Load(path_);
    const Found f = Find(t, section, key);
    int v = def;
    if (f.key >= 0 && ParseDecimal(f.value, &v)) return v;
    return def;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    const IniText t = Load(path_);
    return Find(t, section, key).key >= 0;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    IniText t = Load(path_);
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString sec = TrimW(section);
    const QString k = TrimW(key);
    const Found f = Find(t, sec, k);
    if (f.key >= 0) {
        t.Set(f.key, f.keyName + QLatin1Char('=') + v);
    } else if (f.section >= 0) {
        t.Insert(f.sectionEnd + 1, k + QLatin1Char('=') + v);
    } else {
        if (!t.lines.isEmpty() && !IsBlankW(t.lines.last())) t.Append(QString());
        t.Append(QLatin1Char('[') + sec + QLatin1Char(']'));
        t.Append(k + QLatin1Char('=') + v);
    }

    QByteArray out;
    if (t.bom) out = "\xEF\xBB\xBF";
    const QByteArray eol = t.eol.toLatin1();
    for (const QByteArray& line : t.raw) out += line + eol;

    return replaceWhole(path_, out);
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

}  // namespace mk
