#pragma once
// Arming of a restart through the updater: the run steps of automatic mode call
// ArmRestart when a restart limit is reached; the program body starts the updater in
// mode 0 after the window has closed.
#include <QString>

namespace mk {

// The updater's file name, and its path in the program folder.
inline QString UpdaterFileName() { return QStringLiteral("gorvi"); }
QString UpdaterFilePath();

// When the updater file in the program folder carries a version stamp: RestartParam :=
// "/auto" in automatic mode, RestartPending := true, true. Otherwise a red warning in
// the work log, RestartPending := false, false.
bool ArmRestart();

}  // namespace mk
