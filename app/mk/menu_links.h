#pragma once
// The windows that the main window's menus open live in the configuration layer, which
// the main window cannot reach; the program hands them over here, and the tests that
// run the main window link them the same way.

namespace mk {

class TFrm_work;

// Links the main window's menu commands (the configuration windows, the article lists,
// the about box), the lock password prompt and the grid's character-set choice, which
// the article list windows follow. The update check stays with the program body.
void LinkMainMenus(TFrm_work* mainWindow);
// Undoes the links that outlive the window (before it goes).
void UnlinkMainMenus();

}  // namespace mk
