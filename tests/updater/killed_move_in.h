#pragma once
// A program folder as an updater killed during an archive's move-in leaves it: the
// download, the archive's files written beside their targets ("._new"), the folders made
// for them, the first files moved in (a replaced one kept as "._old" first), and the
// install's journal ("gorvi.staged") with each of those steps written before it was
// taken, as the updater writes it.
#include "update_site.h"

#include <QDir>
#include <QDirIterator>
#include <cstdio>
#include <unistd.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mktest {

// One file of the archive: its path in the program folder, the bytes there before the
// install (none: the file is new) and the archive's bytes.
struct MoveInFile {
    QString rel;
    std::optional<std::string> oldBytes;
    std::string newBytes;
};

// The moment of the kill.
struct KillMoment {
    const char* what;
    int moved;         // files moved in
    int next = 0;      // of the file after them: 0 nothing done, 1 its journal line written,
                       // 2 that and its old bytes kept (a copy half written when !linked)
    bool ended = false;  // the journal says that every file is in place
    int copiesGone = 0;  // kept copies removed after that
    bool linked = true;  // the old bytes kept as a hard link (else as a copy)
};

// A journal line: a kind and paths, each percent-encoded with "/" kept.
inline QByteArray JournalLine(const char* kind, const QStringList& paths = {}) {
    QByteArray line(kind);
    for (const QString& p : paths) line += ' ' + QFile::encodeName(p).toPercentEncoding("/");
    return line + '\n';
}

inline void AppendJournal(const QString& root, const QByteArray& lines) {
    QFile journal(root + "/gorvi.staged");
    if (journal.open(QIODevice::Append)) journal.write(lines);
}

// Leaves root as the kill at moment leaves an install of files unpacked into root +
// "/" + into from the download archive (root must hold the old files already).
inline void LeaveKilledMoveIn(const QString& root, const QString& into, const QString& archive,
                              const std::vector<MoveInFile>& files, const KillMoment& moment) {
    const QString folder = root + "/" + into;
    const QString download = folder + "/" + archive + "._up";
    QByteArray journal = JournalLine("F", {download}) + JournalLine("F", {download + "._tmp"});
    WriteBytes(download, "the archive");
    for (const MoveInFile& f : files) {
        const QString target = folder + "/" + f.rel;
        QStringList missing;
        for (QString dir = QFileInfo(target).absolutePath(); !QFileInfo::exists(dir); dir = QFileInfo(dir).absolutePath())
            missing.prepend(dir);
        for (const QString& dir : missing) {
            journal += JournalLine("D", {dir});
            QDir().mkdir(dir);
        }
        journal += JournalLine("F", {target + "._new"});
        WriteBytes(target + "._new", f.newBytes);
    }
    const auto keep = [&](const MoveInFile& f, bool whole) {
        const QString target = folder + "/" + f.rel;
        if (moment.linked)
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(target + "._old").constData());
        else
            WriteBytes(target + "._old", whole ? *f.oldBytes : f.oldBytes->substr(0, f.oldBytes->size() / 2));
    };
    for (int i = 0; i < int(files.size()) && i <= moment.moved; ++i) {
        const MoveInFile& f = files[size_t(i)];
        const QString target = folder + "/" + f.rel;
        if (i == moment.moved && moment.next == 0) break;
        journal += f.oldBytes ? JournalLine("K", {target, target + "._old"}) : JournalLine("N", {target});
        if (i == moment.moved) {
            if (moment.next == 2 && f.oldBytes) keep(f, false);
            break;
        }
        if (f.oldBytes) keep(f, true);
        ::rename(QFile::encodeName(target + "._new").constData(), QFile::encodeName(target).constData());
    }
    if (moment.ended) {
        journal += JournalLine("C");
        int gone = 0;
        for (const MoveInFile& f : files)
            if (f.oldBytes && gone < moment.copiesGone && QFile::remove(folder + "/" + f.rel + "._old")) ++gone;
    }
    AppendJournal(root, journal);
}

// Every file under root (its path there, its bytes), folders included (bytes "<folder>").
inline std::map<std::string, std::string> FolderContents(const QString& root) {
    std::map<std::string, std::string> found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found[QDir(root).relativeFilePath(path).toStdString()] = QFileInfo(path).isDir() ? "<folder>" : ReadBytes(path);
    }
    return found;
}

}  // namespace mktest
