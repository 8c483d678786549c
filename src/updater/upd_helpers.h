#pragma once
// Helpers of the installation run: starting a program and waiting for it while the
// window stays responsive, installing a file by writing beside the target and renaming
// it into place, unpacking archives (RAR 4/5, ZIP, 7z, tar; told apart by content), and
// reading the update list's XML.
#include <QDomNode>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QFile;

namespace mk {

// Starts file with its parameters (an argument list, never a shell) and waits for its
// end in one-second steps while processing events, stopping early when UpdCancelled is
// set (the program itself is left running). 65535 when it cannot be started, else 0:
// the exit code of a detached program is not known to the updater; no caller uses it.
int RunProcessWait(const QString& file, const QStringList& params);

// Writes target through a file beside it (target + "._new") that fill writes, then
// renames it into place. The new file gets the mode bits of the file it replaces, or
// newMode when there was none. On any failure the old file stays as it was.
bool WriteBesideAndRename(const QString& target, const std::function<bool(QFile&)>& fill, int newMode = 0644);

// Creates path with the folders missing above it; those it made are added to made,
// outermost first. False when the folder cannot be made.
bool MakeFolders(const QString& path, QStringList& made);
// Removes the folders of made that are empty, innermost first; the others stay.
void RemoveEmptyFolders(const QStringList& made);

// Installs source as target by WriteBesideAndRename; false when the source is missing
// or empty.
bool CopyFileChecked(const QString& source, const QString& target);

// The journal of an install in the program folder ("gorvi.staged"): every file the
// install stages (a download, a file written beside its target, the copy of a replaced
// file) and every folder it makes is listed there, written through to the disk, before
// it is made; so is each step of an archive's move-in (a target replaced, with the name
// of its kept copy, or made new), and its end, once every file is in place. Ending the
// install (the object going out of scope) removes the journal; an updater killed
// meanwhile leaves it, and RemoveInterruptedInstall at the next start undoes what it
// lists. One install at a time.
class InstallJournal {
public:
    explicit InstallJournal(const QString& programFolder);
    ~InstallJournal();
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;
};
// Lists path (a staged file, or a folder when folder is set) in the journal of the
// running install; false when it cannot be written (the file or folder is then not
// made). True when no install runs.
bool JournalStaged(const QString& path, bool folder = false);
// The journal's file in a program folder.
QString InstallJournalPath(const QString& programFolder);
// Writes the journal's new line through to the disk (fsync, or what a test traces
// instead); 0 on success.
extern int (*InstallJournalSync)(int fd);
// At the start of the updater, before it writes anything, undoes the install that the
// journal in programFolder lists, if any: an archive's move-in that had begun and not
// ended is put back (each replaced file that has moved out gets its kept copy back, each
// file that moved in where there was none goes), then the kept copies, the staged files
// (only names an install stages: ending in "._up", "._tmp" or "._new", or holding
// "._old"), the folders it made that are empty, and the journal go. A move-in that had
// ended stays; only its copies go. Paths of the journal outside programFolder (symbolic
// links followed) are passed over. Each step can be interrupted and done again.
void RemoveInterruptedInstall(const QString& programFolder);

// Unpacks the archive into folder: every entry, or only those whose path (or, failing
// that, base name) is one of names. Sub-folders are restored. An entry name stored
// without a character set (a ZIP entry without the UTF-8 flag, a RAR 4 name without
// Unicode) that is not valid UTF-8 is read as GBK (code page 936), as Chinese Windows
// writes it; two entries that land on the same file, or a file and a folder under one
// name ("sub" and "sub/x.txt", "e" and "e/"), refuse the archive. The archive is
// installed whole or not at all: each file is written beside its target (target + "._new") and
// all move into place only once every entry has been read and found good; a replaced
// file is never half-written. An entry that is a link (hard or symbolic), a device or
// another special file, or whose path is absolute, holds ".." or would land outside
// folder, refuses the whole archive, wanted or not. While it reads, events are processed
// every 20 ms, and a set UpdCancelled stops it. On a refusal, an error or a stop the
// staged files and the folders it made are removed and false is returned; false also
// when a named entry is not there. When the archive is refused for what it holds (two
// entries for one file, a file and a folder under one name, a link, an unsafe name, a named entry missing, damaged or
// unknown bytes), refusal gets the reason in the updater's words, naming the entries;
// otherwise (the disk, a stop) it is left empty.
bool ExtractArchive(const QString& folder, const QString& archive, const QStringList& names = {},
                    QString* refusal = nullptr);

// The node's text with "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" decoded once more.
QString XmlNodeText(const QDomNode& node);

}  // namespace mk
