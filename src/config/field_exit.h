#pragma once
// Exit checks of a window's fields, run as a field is left and before the control the
// user went to takes the input. A check that refuses keeps the focus in its field: the
// click (or Tab) that would have left it does nothing, the control clicked gets no exit
// of its own from that move, and the field is shown again (its tab brought to the front)
// and focused with the check's message. A press of the window is checked before the
// focus moves (it is dropped and the message comes at once); any other leave (Tab, a
// page hidden, a press the window did not see first) is checked as the focus goes, and
// its message comes once the input is through.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QHash>
#include <functional>

class QMouseEvent;
class QTabWidget;
class QWindow;
class QWidget;

namespace mk {

class FieldExits : public QObject {
public:
    // What a refusal tells (a box, the span to select). It runs with the field shown
    // and focused; leaves it causes are no exits.
    using Tell = std::function<void()>;
    // The exit check of a field, given the control the focus goes to (null: none):
    // empty when the field may be left (it has done its tidy or save then),
    // otherwise what to tell.
    using Check = std::function<Tell(QWidget* next)>;

    explicit FieldExits(QWidget* window);

    // Runs `check` whenever `field` is left for another control of the window.
    void Guard(QWidget* field, Check check);
    // Makes a click on a tab of `tabs` take the focus, as a page control does: the field
    // on the page shown is left (and may refuse) before the page changes, and the focus
    // does not move on by itself into a field of the page shown.
    static void TabsTakeFocus(QTabWidget* tabs);
    // Tells a refusal of `field` found outside a leave (a check of OK): the field is shown
    // and focused first, and no other field's exit runs from that.
    void Refuse(QWidget* field, const Tell& tell) { TellNow(field, tell); }
    // A way out of the window that moves no focus (the close box) leaves the focused field
    // as a press on 确定 leaves it: its check runs, and a refusal is told. False then.
    bool LeaveFocused();
    // A control the fields are left for without their checks (取消 drops the edits).
    void Pass(QWidget* control);
    // Drops the mouse click being delivered now (its press, moves and release) before any
    // control sees it: for a refusal found while a press moves the focus, outside the
    // guarded fields (a grid's cell editor).
    static void DropClick(QObject* context);
    // True while a refusal is being told (its box and focus moves leave nothing).
    bool Telling() const { return telling_ > 0; }
    // How many refusals have been told, in every window so far. A command that moves the
    // focus out of a field compares it before and after to learn whether the field
    // refused: where the focus stands after a message box is the window system's to say.
    static int Refusals();
    // Counts a refusal told outside the guarded fields (a grid's cell editor refusing
    // what was typed into it) among them, as it is found.
    static void CountRefusal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TellNow(QWidget* field, const Tell& tell);
    // A press of the window that would leave the focused field: its check runs first, and
    // a refusal drops the press (true) with its release and tells at once.
    bool PressLeaves(QMouseEvent* press);

    QWidget* window_;
    QPointer<QWindow> handle_;
    QPointer<QWidget> checked_;
    bool dropRelease_ = false;
    QHash<QWidget*, Check> checks_;
    QSet<QWidget*> passes_;
    int telling_ = 0;
};

}  // namespace mk
