#pragma once
// A write the user asked for in a window (a button, a key, a menu command, a rename)
// while another program may hold mk.mdb: it waits for that program a moment only, and
// its caller learns whether the database was held (said in the program's words, what the
// user did kept for the next try) or the write failed on its own account. Windows never
// read a held database as an answer: a name check that could not run is no "taken".
#include <QString>
#include <functional>

namespace mk {

// What became of a write the user asked for.
enum class UserWrite {
    Written,  // the write said it was done, and no lock stopped any of its statements
    Held,     // a statement met another program's lock past the short wait: whatever the
              // write returned is no answer; nothing of it may be trusted as stored
    Failed,   // the write failed for a reason of its own (its error tells which)
};

// How long a write the user asked for waits, in all, for another program's lock: the
// moment of a commit passes, and the window answers well within a second.
constexpr int kUserWriteWaitMs = 500;

// Runs `write` (statements on DM->Conn, reads included) under one short wait: the first
// statement that meets another program's lock (its write lock, or the whole file with
// readers kept out) waits for it up to kUserWriteWaitMs in all; once that is spent every
// later statement of the write that meets a lock fails at once, so a loop of reads
// cannot add up waits. The connection's own wait is back when it returns. `write` returns
// true when it did its work. Nested calls share the outer wait.
UserWrite RunUserWrite(const std::function<bool()>& write);
// True while RunUserWrite runs: a shorter wait asked for inside it (ShortBusyWait) leaves
// the write's own wait in force.
bool UserWriteRunning();

// The program's words for a write stopped by another program's hold: what was typed or
// changed stays in the window and is saved by the same key or button once it is free.
extern const QString DatabaseHeldText;
// The same for a command that writes at once (a new group, a delete, a move): it was not
// carried out and may be given again once the database is free.
extern const QString DatabaseHeldCommandText;

}  // namespace mk
