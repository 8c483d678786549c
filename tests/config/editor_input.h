#pragma once
// The collection-rule editor run modally as its menu command runs it, for tests that
// drive it through the window system, and the configuration windows' message boxes
// answered without being shown.
#include "config/cj_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/window_input.h"

#include <QStringList>
#include <functional>

namespace mktest {

// The configuration windows' message boxes answered without being shown: the text of
// each is added to `shown`, each question is answered by `answer` (or `yes`). The test
// puts Prompts() back when it ends.
inline void AnswerPromptsBy(QStringList& shown, const std::function<bool(const QString& question)>& answer) {
    mk::Prompts().inform = [&shown](const QString& t) { shown << t; };
    mk::Prompts().ask = [&shown, answer](const QString& t) {
        shown << t;
        return answer(t);
    };
}
inline void AnswerPrompts(QStringList& shown, bool yes) {
    AnswerPromptsBy(shown, [yes](const QString&) { return yes; });
}

// Runs the collection-rule editor modally (opened from parent) and drives it; whatever
// drive leaves open is closed. With untilActive the editor is waited for until active.
inline void RunEditor(QWidget* parent, const std::function<void(mk::TFrm_pz_cj*)>& drive, bool untilActive = false) {
    RunModalAs<mk::TFrm_pz_cj>([parent] { mk::ShowCjEditor(parent); }, drive, untilActive);
}
inline void RunEditor(const std::function<void(mk::TFrm_pz_cj*)>& drive) { RunEditor(nullptr, drive); }

}  // namespace mktest
