#pragma once
// Small helpers the configuration windows share: colours given as Windows BGR values,
// message boxes that tests can capture, memo text with CR LF, waits for input to be
// through, Tab into option groups and window placement.
#include "storage/user_write.h"

#include <QButtonGroup>
#include <QColor>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <functional>

namespace mk {

// A Windows colour value ($00BBGGRR) as a QColor.
inline QColor BgrColor(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Message boxes of the configuration windows go through these hooks so that tests can
// answer them. Empty hooks show a real box.
struct ConfigPrompts {
    std::function<void(const QString& text)> inform;          // information box
    std::function<bool(const QString& text)> ask;             // Yes/No question, true = Yes
};
ConfigPrompts& Prompts();
void ShowInfo(QWidget* parent, const QString& text, const QString& caption = QString());
// Says that another program holds the database, so what the window holds was not saved
// and stays in it for the next try (DatabaseHeldText).
void TellDatabaseHeld(QWidget* parent);
// Runs a write the user asked for with the short wait of RunUserWrite. A hold is told here
// at once with heldText; the caller keeps what the user did, and tells a failure of the
// write's own (UserWrite::Failed) itself.
UserWrite WriteForUser(QWidget* parent, const std::function<bool()>& write,
                       const QString& heldText = DatabaseHeldCommandText);
// How many information messages have been given so far (a caller compares two counts to
// learn whether a step it ran told the user something).
int InfoCount();
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption = QStringLiteral("询问"));

// A memo showing a CR LF text: the widget holds LF, the stored text keeps CR LF.
void SetMemoText(QPlainTextEdit* memo, const QString& crlfText);
QString MemoText(const QPlainTextEdit* memo);
// Selects a span of a memo (indices in its text); a negative start leaves the caret.
void SelectMemoSpan(QPlainTextEdit* memo, qsizetype start, qsizetype length);

// Calls fn once the input being handled is through: after the current event, and after
// a held mouse button has been let go and an open drop-down or menu has closed. A click
// that took the focus from a field has done its work by then (a check box is ticked).
// Nothing is called when context is gone first.
void AfterInput(QObject* context, std::function<void()> fn);

// Tab (or Shift+Tab) into a group of radio buttons lands on the chosen one, also when the
// choice was loaded from a row rather than made by the keyboard; the arrow keys then move
// the choice from there, and Tab leaves the group.
void TabLandsOnChosen(QButtonGroup* group);

// Keeps a top-level window snapped to the screen edges it comes within `margin` pixels of
// (best effort: some window systems do not let a program place its windows).
void SnapToScreenEdges(QWidget* window, int margin = 50);
// Where a window at `frame` lands on a screen area with snapping.
QPoint SnappedPosition(const QRect& frame, const QRect& screen, int margin);

// Makes a modeless window follow the window that opened it: it becomes a child window of
// the opener, so a modal opener does not block it and it stays in front of the opener.
// When the opener closes, the window closes with it (closeWithOpener) or stays open
// where it is, following the opener's own modal opener if one is still up, else as a
// window of its own. A null opener makes it a window of its own now.
void FollowOpener(QWidget* window, QWidget* opener, bool closeWithOpener);

// A word-wrapped label in a BGR colour.
QLabel* ColouredLabel(const QString& text, QWidget* parent, uint32_t bgr);

// Makes a solid background of a BGR colour on a widget.
void SetBackgroundBgr(QWidget* w, uint32_t bgr);

}  // namespace mk
