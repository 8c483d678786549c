// The main window's links to the windows of its menus.
#include "menu_links.h"

#include "common/settings.h"
#include "config/article_lists.h"
#include "config/base_settings.h"
#include "config/cj_editor.h"
#include "config/input_dialog.h"
#include "config/mg_editor.h"
#include "config/plan_editor.h"
#include "config/post_editor.h"
#include "config/small_controls.h"
#include "runner/article_grid.h"
#include "runner/main_window.h"

#include <QCoreApplication>
#include <QMenu>

namespace mk {

void LinkMainMenus(TFrm_work* w) {
    MainWindowHooks& h = w->Hooks();
    h.basicSettings = [w] { ShowBaseSettings(w, DataConfig.IniPath, QCoreApplication::applicationFilePath()); };
    h.lockSettings = [w] { ShowLockSettings(w); };
    h.cjEditor = [w] { ShowCjEditor(w); };
    h.about = [w] { ShowAboutBox(w); };
    h.unpostedList = [w] { ShowArticleList(w, false); };
    h.postedList = [w] { ShowArticleList(w, true); };
    h.planEditor = [w] { ShowPlanEditor(w); };
    h.postEditor = [w] { ShowPostEditor(w); };
    h.mgEditor = [w] { ShowKeyEditor(w); };
    // OK with nothing typed is an answer like any other (a wrong password); only Cancel,
    // Esc and the close box are no answer.
    h.inputPassword = [w](const QString& prompt, QString& text) {
        bool confirmed = false;
        text = AskInput(w, kInputPassword, prompt, &confirmed);
        return confirmed;
    };
    h.charsetChanged = [](int) { ApplyCharsetToArticleLists(); };
    ListLinks().applyCharset = [w](QWidget* grid) { ApplyGridCharset(grid, w->GridCharset); };
    ListLinks().charsetMenu = [w](const QPoint& at) { w->PM_charset->popup(at); };
}

void UnlinkMainMenus() { ListLinks() = {}; }

}  // namespace mk
