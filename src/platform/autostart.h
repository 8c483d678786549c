#pragma once
// Start at logon: a per-user XDG autostart entry ($XDG_CONFIG_HOME/autostart, by default
// ~/.config/autostart) whose file name comes from the canonical program folder, so two
// copies of the program in different folders keep separate entries.
#include <QString>

namespace mk {

// The autostart file of a program file.
QString AutostartFilePath(const QString& programFile);

// One argument of an Exec line, quoted and escaped as the Desktop Entry rules ask
// (quoting, "%" doubled, then the string escapes of the file).
QString DesktopExecArgument(const QString& arg);

// Writes (on) or removes (off) the autostart file of the program. Removing a file that
// is not there succeeds. On failure *error names the file.
bool SetStartAtLogon(bool on, const QString& programFile, QString* error = nullptr);

}  // namespace mk
