#pragma once
// Tab in a multi-line field: Tab and Shift+Tab move the focus to the next or previous
// control and type nothing, in every memo (QPlainTextEdit, QTextEdit) of every window; a
// tab that is pasted stays in the text. An account line or a keyword never gets a tab
// the user did not mean. It stands in for the Windows memo, which leaves Tab to the
// dialog; it reads no widget header, so every window layer gets it from here.

namespace mk {

// Installs the rule in the application (a QApplication; without widgets it does
// nothing). The program bodies and the test main call it once, after making the
// application and before any window.
void InstallMemoTabRule();

}  // namespace mk
