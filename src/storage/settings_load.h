#pragma once
// Loading of the settings record (common/settings.h) from table base, and the
// settings-file values read at start.
#include "common/settings.h"

#include <QString>

namespace mk {

// What LoadSettings read.
enum class SettingsRead {
    Read,   // the base row and the timed plans
    NoRow,  // no base row (or no readable table): Loaded false, the timed plans rebuilt
    Held,   // another program's hold refused a read: nothing is changed, not even Loaded
};
// Fills Settings from the base row (NULL columns get their defaults; trymax below 0
// still gives one attempt) and TryCount/ReadTimeout from it. Without a row (or without
// a readable table) Loaded becomes false and every other field keeps its value.
// TimedPlans is rebuilt in both cases. A read that another program's hold refused sets
// nothing: the settings and the timed plans stay as they were.
SettingsRead LoadSettings();
// Locked from the lock password, IniPath from the program folder, PostCount 0.
void InitDataConfig(const QString& programFolder);

// The current plan saved in the settings file (section base, key curplanid), taken
// only when it is a decimal id (else empty); the key is then cleared in the file.
QString ReadSavedPlanId(const QString& iniPath);

}  // namespace mk
