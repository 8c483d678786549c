#pragma once
// A message box that closes itself: ArmSelfClosingBox prepares the next window that
// shows and becomes active on the GUI thread (normally a message box shown right after)
// to get a close request after the timeout, optionally counting the seconds down in its
// caption. The box is let alone when it disappears, is disabled (another modal window
// covers it) or no new active window shows up at the first tick.
namespace mk {

void ArmSelfClosingBox(int timeoutMs, bool countdown);
// Gives the target its caption back and clears everything.
void ResetSelfClosingBox();

}  // namespace mk
