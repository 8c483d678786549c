// Loading of the settings record (filled in with the database layer).
#include "storage/settings.h"

namespace mk {

void LoadSettings() {}

void InitDataConfig(const QString& programFolder) {
    DataConfig.Locked = false;
    for (QChar c : Settings.lockpwd)
        if (c.unicode() > 0x20) DataConfig.Locked = true;
    DataConfig.IniPath = programFolder + "/Morvelkin.ini";
    DataConfig.PostCount = 0;
}

}  // namespace mk
