#pragma once
// The program body of gorvi: reads its arguments, then watches for MK's end and starts
// it again (mode 0), or runs the update window (modes 1 to 3).
#include <QStringList>

namespace mk {

// Mode 0: waits until the process ends (through a pidfd held from the start, so a
// recycled id is never waited on), then starts program with params split into
// arguments. A process that is already gone counts as ended. Returns whether the
// program could be started.
bool RunRestartWatcher(int64_t pid, const QString& program, const QString& params);

// The whole program; argv as the process got it (own path first). Returns the exit
// code.
int UpdaterMain(const QStringList& argv);

}  // namespace mk
