// Program start with a pumping wait, write-beside-and-rename installation, archive
// unpacking through libarchive and the XML helpers of the update list.
#include "updater/upd_helpers.h"

#include "common/settings.h"
#include "platform/process.h"
#include "updater/upd_http.h"
#include "updater/update_trust.h"

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace mk {

namespace {

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() {
        if (a) archive_read_free(a);
    }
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

bool WriteBesideAndRename(const QString& target, const std::function<bool(QFile&)>& fill, int newMode) {
    const QString temp = target + QStringLiteral("._new");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    bool ok = fill(out) && out.flush();
    if (ok) ok = ::fsync(out.handle()) == 0;
    out.close();
    struct stat st {};
    const int mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? int(st.st_mode & 07777) : newMode;
    if (ok) ok = ::chmod(QFile::encodeName(temp).constData(), mode_t(mode)) == 0;
    if (ok) ok = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) QFile::remove(temp);
    return ok;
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

bool ExtractArchive(const QString& folder, const QString& archivePath, const QStringList& names) {
    ArchiveReader r;
    if (!r.a) return false;
    archive_read_support_filter_all(r.a);
    archive_read_support_format_rar(r.a);
    archive_read_support_format_rar5(r.a);
    archive_read_support_format_zip(r.a);
    archive_read_support_format_7zip(r.a);
    archive_read_support_format_tar(r.a);
    if (archive_read_open_filename(r.a, QFile::encodeName(archivePath).constData(), 65536) != ARCHIVE_OK)
        return false;

    QStringList wanted;
    for (const QString& n : names) wanted << QString(n).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList found;
    archive_entry* entry = nullptr;
    while (true) {
        const int rc = archive_read_next_header(r.a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return false;
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        if (!raw) return false;
        QString path = QString::fromUtf8(raw).replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
        const mode_t type = archive_entry_filetype(entry);
        if (!wanted.isEmpty()) {
            QString match;
            if (wanted.contains(path))
                match = path;
            else if (wanted.contains(QFileInfo(path).fileName()))
                match = QFileInfo(path).fileName();
            if (match.isEmpty() || type != AE_IFREG) {
                archive_read_data_skip(r.a);
                continue;
            }
            found << match;
            path = match;
        }
        if (path.isEmpty()) continue;
        if (type == AE_IFDIR) {
            QString dir = path;
            while (dir.endsWith(QLatin1Char('/'))) dir.chop(1);
            if (dir.isEmpty()) continue;
            const QString safe = SafeInstallPath(folder, QString(), dir);
            if (safe.isEmpty() || !QDir().mkpath(safe)) return false;
            continue;
        }
        if (type != AE_IFREG) return false;  // links, devices, fifos: refused
        const QString target = SafeInstallPath(folder, QString(), path);
        if (target.isEmpty()) return false;
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
        const int entryMode = int(archive_entry_perm(entry)) & 0755;
        const bool ok = WriteBesideAndRename(
            target,
            [&](QFile& out) {
                char buf[65536];
                while (true) {
                    const la_ssize_t n = archive_read_data(r.a, buf, sizeof buf);
                    if (n < 0) return false;
                    if (n == 0) return true;
                    if (out.write(buf, n) != n) return false;
                }
            },
            entryMode ? entryMode | 0600 : 0644);
        if (!ok) return false;
    }
    for (const QString& w : wanted)
        if (!found.contains(w)) return false;
    return true;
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
