#pragma once
// The collection-rule editor run modally as its menu command runs it, for tests that
// drive it through the window system.
#include "config/cj_editor.h"
#include "fixtures/window_input.h"

namespace mktest {

// Runs the collection-rule editor modally (opened from parent) and drives it; whatever
// drive leaves open is closed. With untilActive the editor is waited for until active.
inline void RunEditor(QWidget* parent, const std::function<void(mk::TFrm_pz_cj*)>& drive, bool untilActive = false) {
    RunModalAs<mk::TFrm_pz_cj>([parent] { mk::ShowCjEditor(parent); }, drive, untilActive);
}
inline void RunEditor(const std::function<void(mk::TFrm_pz_cj*)>& drive) { RunEditor(nullptr, drive); }

}  // namespace mktest
