#pragma once
// Qt's own texts in Chinese: standard buttons (确定, 取消, 是, 否), file dialogs and the
// other texts Qt draws itself come from Qt's zh_CN translations, so they match the
// program's Chinese windows. Texts the program gives stay as given.
#include <QTranslator>

namespace mk {

// Loads Qt's zh_CN translations (the system's Qt translations folder, else a
// "translations" folder beside the program) and installs them in the application,
// which owns the translator. Null when no translation file was found.
QTranslator* InstallQtChineseTranslations();

}  // namespace mk
