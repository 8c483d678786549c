#pragma once
// The collection-rule editor run modally as its menu command runs it, for tests that
// drive it through the window system, and the configuration windows' message boxes
// answered without being shown.
#include "config/cj_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/window_input.h"

#include <QStringList>

namespace mktest {

// The configuration windows' message boxes answered without being shown: the text of
// each is added to `shown`, each question is answered `yes`. The test puts Prompts()
// back when it ends.
inline void AnswerPrompts(QStringList& shown, bool yes) {
    mk::Prompts().inform = [&shown](const QString& t) { shown << t; };
    mk::Prompts().ask = [&shown, yes](const QString& t) {
        shown << t;
        return yes;
    };
}

// Runs the collection-rule editor modally (opened from parent) and drives it; whatever
// drive leaves open is closed. With untilActive the editor is waited for until active.
inline void RunEditor(QWidget* parent, const std::function<void(mk::TFrm_pz_cj*)>& drive, bool untilActive = false) {
    RunModalAs<mk::TFrm_pz_cj>([parent] { mk::ShowCjEditor(parent); }, drive, untilActive);
}
inline void RunEditor(const std::function<void(mk::TFrm_pz_cj*)>& drive) { RunEditor(nullptr, drive); }

}  // namespace mktest
