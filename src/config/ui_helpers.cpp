// Shared helpers of the configuration windows: BGR colours, message hooks, CR LF memos.
#include "config/ui_helpers.h"

#include "platform/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QPointer>
#include <QGuiApplication>
#include <QTimer>
#include <QPalette>
#include <QScreen>

namespace mk {

// When the inform or ask hook is set, ShowInfo and AskYesNo call it instead of opening a message
// box.
ConfigPrompts& Prompts() {
    static ConfigPrompts prompts;
    return prompts;
}

namespace {
// Counts the ShowInfo calls, whether a box was shown or the hook took the text.
int g_infoCount = 0;
}  // namespace

int InfoCount() { return g_infoCount; }

void TellDatabaseHeld(QWidget* parent) { ShowInfo(parent, DatabaseHeldText); }

UserWrite WriteForUser(QWidget* parent, const std::function<bool()>& write, const QString& heldText) {
    // Only a write that ends Held tells the user; every outcome is returned to the caller.
    const UserWrite done = RunUserWrite(write);
    if (done == UserWrite::Held) ShowInfo(parent, heldText);
    return done;
}

void ShowInfo(QWidget* parent, const QString& text, const QString& caption) {
    // The count goes up before the hook is checked, so hooked messages are counted too.
    ++g_infoCount;
    if (Prompts().inform) {
        Prompts().inform(text);
        return;
    }
    // An empty caption falls back to "提示". The box stays on top of other windows and blocks until
    // it is closed.
    QMessageBox box(QMessageBox::Information, caption.isEmpty() ? QStringLiteral("提示") : caption, text,
                    QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    if (Prompts().ask) return Prompts().ask(text);
    // No is the default button, so only an explicit Yes returns true.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void SetMemoText(QPlainTextEdit* memo, const QString& crlfText) { memo->setPlainText(FromCrLf(crlfText)); }

QString MemoText(const QPlainTextEdit* memo) { return ToCrLf(memo->toPlainText()); }

void SelectMemoSpan(QPlainTextEdit* memo, qsizetype start, qsizetype length) {
    // A negative start, which CheckEditorText never produces, leaves the selection as it is.
    if (start < 0) return;
    QTextCursor c = memo->textCursor();
    c.setPosition(int(start));
    // The anchor stays at start and the cursor moves to the end, so the span is selected and
    // scrolled into view.
    c.setPosition(int(start + length), QTextCursor::KeepAnchor);
    memo->setTextCursor(c);
}

namespace {

// Input is through when no mouse button is held and no popup is open.
bool InputThrough() { return QGuiApplication::mouseButtons() == Qt::NoButton && !QApplication::activePopupWidget(); }

// Waits for the input of the moment to be through: looks again after each button release
// and each window or popup that hides.
class InputWait : public QObject {
public:
    // The filter watches every object in the application. Because the object is a child of the
    // context, destroying the context first also deletes it, and the function then never runs.
    InputWait(QObject* context, std::function<void()> fn) : QObject(context), fn_(std::move(fn)) {
        qApp->installEventFilter(this);
        LookLater();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // Returning false lets every event go on to its target; the filter only watches.
        if (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::Hide) LookLater();
        return false;
    }

private:
    void LookLater() {
        // Several releases or hides in one pass of the event loop share one pending zero-delay
        // look.
        if (looking_) return;
        looking_ = true;
        QTimer::singleShot(0, this, [this] {
            looking_ = false;
            // done_ keeps the function from running twice when a look is already queued after it
            // has run.
            if (done_ || !InputThrough()) return;
            done_ = true;
            qApp->removeEventFilter(this);
            // The function is moved out before the call, so running it does not rely on this
            // object, which is already queued for deletion.
            const std::function<void()> fn = std::move(fn_);
            deleteLater();
            fn();
        });
    }
    std::function<void()> fn_;
    bool looking_ = false;
    bool done_ = false;
};

}  // namespace

void AfterInput(QObject* context, std::function<void()> fn) { new InputWait(context, std::move(fn)); }

namespace {

// Qt keeps the Tab stop of a button group on the button last focused; a choice set by
// the program leaves it there, so Tab would land on a button that is not chosen.
class ChosenTabStop : public QObject {
public:
    // Only buttons that are in the group at this point are watched, so this is called after the
    // group is filled.
    explicit ChosenTabStop(QButtonGroup* group) : QObject(group), group_(group) {
        for (QAbstractButton* b : group->buttons()) b->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::FocusIn) return false;
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Focus that arrives by mouse or by the program stays where it landed; only Tab and
        // Backtab are redirected.
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
        auto* button = qobject_cast<QAbstractButton*>(o);
        QAbstractButton* chosen = group_->checkedButton();
        // A disabled or hidden chosen button cannot take focus, so the tab stop stays on the
        // button that got it. Focusing the chosen button sends it a FocusIn where it is itself the
        // chosen button, so the redirect does not repeat.
        if (button && chosen && chosen != button && chosen->isEnabled() && chosen->isVisible())
            chosen->setFocus(reason);
        return false;
    }

private:
    QButtonGroup* group_;
};

}  // namespace

void TabLandsOnChosen(QButtonGroup* group) { new ChosenTabStop(group); }

// Example: screen x 0..1919, margin 10, a frame 400 wide whose right edge is 1915. The distance is
// 4, which is below 10, so x = 1919 - 400 + 1 = 1520 and the right edge lands on 1919. A near left
// edge wins over a near right edge, and the top wins over the bottom.
QPoint SnappedPosition(const QRect& frame, const QRect& screen, int margin) {
    QPoint p = frame.topLeft();
    if (std::abs(frame.left() - screen.left()) < margin) p.setX(screen.left());
    else if (std::abs(screen.right() - frame.right()) < margin) p.setX(screen.right() - frame.width() + 1);
    if (std::abs(frame.top() - screen.top()) < margin) p.setY(screen.top());
    else if (std::abs(screen.bottom() - frame.bottom()) < margin) p.setY(screen.bottom() - frame.height() + 1);
    return p;
}

namespace {

class EdgeSnapper : public QObject {
public:
    EdgeSnapper(QWidget* w, int margin) : QObject(w), window_(w), margin_(margin) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // moving_ keeps the move made here from being snapped again while move() runs.
        if (o == window_ && e->type() == QEvent::Move && !moving_) {
            // The window's screen is used, or the primary screen when it has none. Its available
            // area leaves out the task bar and similar docks.
            QScreen* s = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
            if (s) {
                const QRect frame = window_->frameGeometry();
                const QPoint to = SnappedPosition(frame, s->availableGeometry(), margin_);
                if (to != frame.topLeft()) {
                    moving_ = true;
                    window_->move(to);
                    moving_ = false;
                }
            }
        }
        return false;
    }

private:
    QWidget* window_;
    int margin_;
    bool moving_ = false;
};

// Watches the opener of a window for its closing (it hides when it closes).
class OpenerWatch : public QObject {
public:
    OpenerWatch(QWidget* window, QWidget* opener, bool closeWithOpener)
        : QObject(window), window_(window), opener_(opener), close_(closeWithOpener) {
        // The fixed name lets FollowOpener find and remove the previous watch of a window.
        setObjectName(Name());
        opener->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // Only a hide that leaves the opener itself hidden counts as its closing.
        if (o == opener_ && e->type() == QEvent::Hide && opener_->isHidden()) {
            opener_->removeEventFilter(this);
            QPointer<QWidget> window = window_;
            const bool close = close_;
            // The watch is still alive until deleteLater runs. Without the cleared name, the
            // FollowOpener call below would find and delete it while it is still running.
            setObjectName(QString());  // not taken for the watch of a next opener below
            deleteLater();
            // The watched window may already be gone, since window_ is a QPointer.
            if (!window) return false;
            if (close) {
                window->close();
            } else {
                // The window the opener was opened from takes over while it is still modal
                // (the plan editor under the collection-rule editor): a window of its own
                // would not take input until that one closes too.
                QWidget* next = opener_->parentWidget() ? opener_->parentWidget()->window() : nullptr;
                // When the opener's parent window is not visible and modal, the window gets no
                // parent and becomes a free top-level window.
                FollowOpener(window, next && next->isVisible() && next->isModal() ? next : nullptr, false);
            }
        }
        return false;
    }
    static QString Name() { return QStringLiteral("mk_opener_watch"); }
    static void Reparent(QWidget* window, QWidget* parent) {
        if (window->parentWidget() == parent) return;
        const bool shown = window->isVisible();
        const QPoint at = window->pos();
        // setParent hides the widget, so its position and visibility are put back. Qt::Window
        // keeps it a separate window and not a child widget.
        window->setParent(parent, window->windowFlags() | Qt::Window);
        window->move(at);
        if (shown) window->show();
    }

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> opener_;
    bool close_;
};

}  // namespace

void FollowOpener(QWidget* window, QWidget* opener, bool closeWithOpener) {
    // The opener is always its top-level window, so the watch sees the whole window close and not
    // one of its widgets.
    if (opener) opener = opener->window();
    // At most one watch stays per window; a new opener replaces the old one.
    for (QObject* old : window->findChildren<QObject*>(OpenerWatch::Name(), Qt::FindDirectChildrenOnly)) delete old;
    // The window is reparented even for a null opener, which makes it a parentless top-level
    // window.
    OpenerWatch::Reparent(window, opener);
    if (opener) new OpenerWatch(window, opener, closeWithOpener);
}

// The snapper is a child of the window, so it lives exactly as long as the window it filters.
void SnapToScreenEdges(QWidget* window, int margin) { window->installEventFilter(new EdgeSnapper(window, margin)); }

void SetBackgroundBgr(QWidget* w, uint32_t bgr) {
    QPalette p = w->palette();
    // Base colours text-entry areas and Window colours the rest; auto-fill makes the widget paint
    // the Window colour itself.
    p.setColor(QPalette::Base, BgrColor(bgr));
    p.setColor(QPalette::Window, BgrColor(bgr));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLabel* ColouredLabel(const QString& text, QWidget* parent, uint32_t bgr) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QPalette p = l->palette();
    // Only the text colour changes; the label's background is left as it was.
    p.setColor(QPalette::WindowText, BgrColor(bgr));
    l->setPalette(p);
    return l;
}

}  // namespace mk
