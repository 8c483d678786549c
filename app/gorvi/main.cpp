// Program body of the updater gorvi: restart watcher (mode 0), automatic (1),
// interactive (2) and by-hand (3) updates; see updater/updater_main.h.
#include "platform/memo_keys.h"
#include "platform/qt_language.h"
#include "updater/updater_main.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The restart watcher shows no window and needs no display.
    const bool watcher = argc > 4 && QByteArray(argv[1]).trimmed() == "0";
    if (watcher) {
        QCoreApplication app(argc, argv);
        return mk::UpdaterMain(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    mk::InstallQtChineseTranslations();
    mk::InstallMemoTabRule();
    QApplication::setQuitOnLastWindowClosed(true);
    return mk::UpdaterMain(QApplication::arguments());
}
