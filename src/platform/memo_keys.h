#pragma once
// Tab in a multi-line field: Tab and Shift+Tab move the focus to the next or previous
// control and type nothing, in every memo (QPlainTextEdit, QTextEdit) of every window; a
// tab that is pasted stays in the text. An account line or a keyword never gets a tab
// the user did not mean. The rule installs itself in the QApplication when it is made, so
// neither a window nor a test sets it; it reads no widget header and lives here so that
// every window layer gets it.

// The rule's file has no caller of its own; the programs are linked with this symbol
// asked for (src/CMakeLists.txt), which keeps the file in every one of them.
extern "C" void mk_memo_tab_rule_anchor();
