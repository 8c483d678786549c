// Exit checks that run before the input that leaves a field takes effect.
#include "config/field_exit.h"

#include "config/ui_helpers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

namespace mk {

namespace {

// Eats the mouse press being delivered now and everything of that click up to the
// release of its last button, the popup menu a right press asks for included: the control
// it aimed at never sees it (or, when the control moved the focus itself as it took the
// press, nothing more of the click).
class MouseEater : public QObject {
public:
    explicit MouseEater(QObject* parent) : QObject(parent) {
        qApp->installEventFilter(this);
        // A button is down: the press is under way (the focus move it causes comes before
        // the control gets it, or from within the control), so its release is still to come.
        pressed_ = QGuiApplication::mouseButtons() != Qt::NoButton;
        // A press is delivered right after the focus move it caused; none came: nothing to eat.
        QTimer::singleShot(0, this, [this] {
            if (!pressed_) Done();
        });
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType()) return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            pressed_ = true;
            return true;
        case QEvent::MouseMove:
            return pressed_;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton) Done();
            return true;
        case QEvent::ContextMenu:
            // The menu a right press asks for (sent after the press) is that click's too.
            return pressed_ && static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Mouse;
        default:
            return false;
        }
    }

private:
    void Done() {
        qApp->removeEventFilter(this);
        deleteLater();
    }
    bool pressed_ = false;
};

// The widget a mouse press on `w` gives the focus to, as Qt gives it: the first enabled
// widget from the one under the mouse up to its window whose policy takes click focus
// (null when the press moves no focus: a label, or the focused widget itself).
QWidget* ClickFocusTarget(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        QWidget* f = w;
        while (f->focusProxy()) f = f->focusProxy();
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
            (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
            return f->hasFocus() ? nullptr : f;
        if (w->isWindow() || f->hasFocus()) return nullptr;
    }
    return nullptr;
}

// Brings the pages that hold a widget to the front.
void Reveal(QWidget* w) {
    for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(p->parentWidget());
        if (!stack) continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(p);
        else stack->setCurrentWidget(p);
    }
}

int refusals = 0;

}  // namespace

int FieldExits::Refusals() { return refusals; }

void FieldExits::CountRefusal() { ++refusals; }

FieldExits::FieldExits(QWidget* window) : QObject(window), window_(window) {
    // The window's presses are watched from its first show (when it gets its QWindow).
    window->installEventFilter(this);
    if (window->windowHandle()) {
        handle_ = window->windowHandle();
        handle_->installEventFilter(this);
    }
}

void FieldExits::Guard(QWidget* field, Check check) {
    checks_.insert(field, std::move(check));
    field->installEventFilter(this);
    connect(field, &QObject::destroyed, this, [this, field] { checks_.remove(field); });
}

void FieldExits::TabsTakeFocus(QTabWidget* tabs) { tabs->tabBar()->setFocusPolicy(Qt::StrongFocus); }

void FieldExits::Pass(QWidget* control) { passes_.insert(control); }

void FieldExits::DropClick(QObject* context) { new MouseEater(context); }

void FieldExits::TellNow(QWidget* field, const Tell& tell) {
    ++refusals;
    ++telling_;
    if (!field->isVisible()) Reveal(field);
    if (field->isEnabled()) field->setFocus(Qt::OtherFocusReason);
    tell();
    --telling_;
}

bool FieldExits::LeaveFocused() {
    // The window's own focus: the close box may come while another window is active.
    QWidget* field = window_->focusWidget();
    const auto it = checks_.constFind(field);
    if (telling_ || it == checks_.constEnd() || !field->isVisible()) return true;
    const Tell tell = it.value()(nullptr);
    if (!tell) return true;
    TellNow(field, tell);
    return false;
}

bool FieldExits::PressLeaves(QMouseEvent* press) {
    // A new press starts a new click: the release of a refused one may have gone to the
    // message box instead.
    dropRelease_ = false;
    if (telling_) return false;
    QWidget* field = QApplication::focusWidget();
    const auto it = checks_.constFind(field);
    if (it == checks_.constEnd() || field->window() != window_ || !field->isVisible()) return false;
    QWidget* next = ClickFocusTarget(window_->childAt(press->position().toPoint()));
    if (!next || next == field || field->isAncestorOf(next) || passes_.contains(next)) return false;
    const Tell tell = it.value()(next);
    if (!tell) {
        // Checked now: the focus-out the press brings is no second exit.
        checked_ = field;
        QTimer::singleShot(0, this, [this] { checked_ = nullptr; });
        return false;
    }
    // The press and its release are dropped before any control sees them: the focus and
    // the typed text never left the field.
    dropRelease_ = true;
    TellNow(field, tell);
    return true;
}

bool FieldExits::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Show && window_->windowHandle() && window_->windowHandle() != handle_) {
            if (handle_) handle_->removeEventFilter(this);
            handle_ = window_->windowHandle();
            handle_->installEventFilter(this);
        }
        return false;
    }
    if (watched == handle_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return PressLeaves(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            if (!dropRelease_) return false;
            dropRelease_ = false;
            return true;
        default:
            return false;
        }
    }
    if (event->type() != QEvent::FocusOut) return false;
    auto* field = static_cast<QWidget*>(watched);
    const auto it = checks_.constFind(field);
    if (it == checks_.constEnd() || telling_) return false;
    const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
    if (field == checked_ && why == Qt::MouseFocusReason) {
        checked_ = nullptr;
        return false;
    }
    // Focus going to another window (a message box, the tester) or a drop-down is no exit.
    if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason) return false;
    QWidget* next = QApplication::focusWidget();
    if (next && (passes_.contains(next) || next->window() != window_)) return false;
    const Tell tell = it.value()(next);
    if (!tell) return false;
    QPointer<QWidget> held = field;
    auto later = [this, held, tell] {
        if (held) TellNow(held, tell);
    };
    // The click that left is dropped; the focus comes back with the message once the
    // input is through (a command that left learns of the refusal before it goes on).
    // The control the focus went to has no exit of its own from that move.
    if (why == Qt::MouseFocusReason) new MouseEater(this);
    const bool input = why == Qt::MouseFocusReason || why == Qt::TabFocusReason || why == Qt::BacktabFocusReason;
    if (input || !field->isVisible()) {
        AfterInput(this, later);
        return false;
    }
    later();
    return true;  // it has the focus again: its own focus-out would drop the selection
}

}  // namespace mk
