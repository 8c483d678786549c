#pragma once
// Date and time fields (QDateTimeEdit, QTimeEdit, QDateEdit) take typed digits as a
// desktop one does, in every window: a click selects the part clicked (hour, minutes,
// year...) and Ctrl+A the first part, so digits typed next replace that part and run on
// into the parts after it ("0930" typed into the hour of HH:mm sets 09:30). Qt's own
// field only puts the caret there (or selects the whole text), and typed digits are
// then refused. A drag still selects as it likes; the arrow keys work as before.

namespace mk {

// Installs the rule in the application for every date and time field of every window.
// The program body and the test main call it once, after making the application and
// before any window.
void InstallDateFieldRule();

}  // namespace mk
