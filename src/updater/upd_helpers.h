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

// Unpacks the archive into folder: every entry, or only those whose path (or, failing
// that, base name) is one of names. Sub-folders are restored. The archive is installed
// whole or not at all: each file is written beside its target (target + "._new") and
// all move into place only once every entry has been read and found good; a replaced
// file is never half-written. An entry that is a link (hard or symbolic), a device or
// another special file, or whose path is absolute, holds ".." or would land outside
// folder, refuses the whole archive, wanted or not. While it reads, events are processed
// every 20 ms, and a set UpdCancelled stops it. On a refusal, an error or a stop the
// staged files and the folders it made are removed and false is returned; false also
// when a named entry is not there.
bool ExtractArchive(const QString& folder, const QString& archive, const QStringList& names = {});

// The node's text with "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" decoded once more.
QString XmlNodeText(const QDomNode& node);

}  // namespace mk
