#pragma once
// MK's side of updates: the update check that reads the edition's update info file,
// refreshes the updater program when a newer one is announced, and starts the updater;
// the same launch routine starts the updater as a restart watcher after MK has closed.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace mk {

// Who MK is on the updater's command line: its process id and its own command line
// (program path first). Defaults to the running process; tests put a stand-in here.
struct UpdaterSelf {
    int64_t pid = 0;
    QStringList commandLine;
};
extern std::function<UpdaterSelf()> UpdaterSelfHook;
UpdaterSelf CurrentUpdaterSelf();

// Starts program folder + updaterFile with the updater's arguments (see
// updater/cmdline.h), hidden, not waiting. A failed start is not reported.
void LaunchUpdater(int mode, const QString& updaterFile, const QString& edition, const QString& extraParam);

// Fetches an address (clearing StopRequest first) with up to TryCount + 1 attempts and
// returns the trimmed text. Mode 0: UTF-8 when the page's meta charset names utf-8,
// else strict UTF-8 when the bytes are, else the system code page; mode 1: UTF-8;
// other modes: the raw bytes read in the system code page. True when text is not empty.
// served, when given, gets the body exactly as it was served (content coding undone,
// nothing trimmed or cleaned), empty when the fetch failed. The body may bring and
// unpack to kUpdateTextLimit bytes at most (a longer one fails the fetch), and all its
// attempts together keep the pace of one update text (update_pace.h).
bool FetchPageText(const QString& address, int mode, QString& text, QByteArray* served = nullptr);

// The update check (mode 1 automatic, 2 from the menu). Writes its outcome to the work
// log; true unless the info file could not be read, its signature (the info file's
// address + ".sig", checked as the update list's) did not come (no answer in time: told
// as the server not answering) or does not match, or the updater refresh failed. The updater is refreshed
// only with a file of the announced size and digest that carries MK's own update key; an
// announced updater older than the installed one is not downloaded at all. The updater
// download keeps the pace of an update download as a whole, relocations included, and
// ends as a stall when it falls below it. A stop asked for while the check runs
// (StopRequest: 停止, or the window closing) ends it with a line saying so (false); one
// left over from before is cleared first. A check asked for while one runs does nothing
// but say so (false).
bool CheckForUpdate(int mode, const QString& extraParam, const QString& edition);

}  // namespace mk
