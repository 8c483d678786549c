#pragma once
// The article road of one row of table list: page fetch level by level, title, duplicate
// check, data items, attachments, posting parameters, FTP upload before or after
// posting, posting; the row is marked once at the end with the step code that stopped it.
// ProcessArticle (run_steps.h) is the entry; the page fetch and the row marking are here
// for the tests.
#include "common/records.h"
#include "runner/step_codes.h"

#include <QString>

namespace mk {

// Fetches the article page and the deeper levels the rule names. True when at least the
// article page was fetched (a level whose address cannot be composed ends the fetch
// early, still true); false on a failed or empty fetch or a stop.
bool FetchArticlePages(TRDataFile& article);

// How the road ended for the row.
struct ArticleMark {
    StepCode code = StepCode::Done;
    bool chkflag = false;   // set chkflag (a keyword or sensitive-word test failed)
    bool postflag = false;  // set postflag (posted, or the site already has it)
    bool posted = false;    // posted now: posttime is set too
    QString postTime;       // with posted: the post's time as stored ("yyyy-MM-dd HH:mm:ss")
};
// Marks the row once: errflag, actionflag and the flags the mark names. False (with the
// database's reason in *error) when the row could not be written.
bool MarkArticleRow(int id, const ArticleMark& mark, QString* error = nullptr);

// Written, and committed, before an article's form goes out: the row already holds the
// failed post's code and counts as processed, so whatever happens next (a lost
// connection, a stop, a crash) no later run takes the article again. A successful post
// then marks the row as posted. False (with the reason) when the row could not be
// written: the form must not go out.
bool ClaimArticleRow(int id, StepCode failedPostCode, QString* error = nullptr);

// Marks still to be written: a posted article's mark from the moment its post is taken
// until the row holds it, and a mark that a stop left unwritten while another program
// held the database. The restart record keeps them (HeldArticleMarksText), so a close or
// a kill before the row is written loses none.
//
// Writes them, waiting while another program holds the database (with waitForHold off:
// one try each, the connection's own wait; what is held stays for the next step). False
// when a stop came first again (the marks stay) or a mark could not be written
// (automatic work has stopped; the mark stays). The steps call it before anything else,
// and the main window at its creation.
bool WriteHeldArticleMarks(bool waitForHold = true);
// The marks still to be written, as the restart record keeps them ("" when none), and the
// marks read back from it at a start (replacing those in memory).
QString HeldArticleMarksText();
void RestoreHeldArticleMarks(const QString& text);

// Articles whose row could not be written in this run: they are not taken again until
// the program starts anew.
bool IsUnrecordedArticle(int id);
void ClearUnrecordedArticles();

// The id of the next unprocessed row of the plan (lowest id first), passing over the
// unrecorded articles; empty when none or when the read failed (*held, may be null: it
// was refused by another program's hold, which says nothing of the rows).
QString NextArticleId(int planId, bool* held = nullptr);

}  // namespace mk
