#pragma once
// Ending the program while configuration windows are open (the updater's close request):
// every open editor and dialog closes as with its Cancel, so unapplied edits are dropped
// and no close check asks anything; then the main window closes as the user closes it.
#include <QWidget>

namespace mk {

// Closes popups and modal windows from the front one back: rule editors as with their
// Cancel, other dialogs as rejected. Requests and running tests are stopped first.
void DismissWindowsForExit();

// DismissWindowsForExit, then closes the main window.
void CloseForTermination(QWidget* mainWindow);

}  // namespace mk
