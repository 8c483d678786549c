// Closing the configuration windows when the program is asked to end.
#include "config/exit_close.h"

#include "common/settings.h"
#include "config/rule_editor.h"
#include "net/http.h"

#include <QApplication>
#include <QDialog>

namespace mk {

void DismissWindowsForExit() {
    StopRequest = true;
    AbortHttpClients();
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) popup->hide();
    }
    // Each step takes the front modal window away; a window that refuses is hidden,
    // which ends its modal loop all the same.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* editor = qobject_cast<RuleEditor*>(modal))
            editor->CancelAndClose();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
}

void CloseForTermination(QWidget* mainWindow) {
    DismissWindowsForExit();
    if (mainWindow) mainWindow->close();
}

}  // namespace mk
