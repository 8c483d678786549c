// A window's field exit checks driven through its QWindow while it runs modally: each
// way of leaving a field runs the field's check once, before the control went to takes
// the input; a refusal tells once and keeps the focus and the typed text in the field.
#include "config/field_exit.h"
#include "fixtures/window_input.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace mk;
using mktest::WaitForFocus;

namespace {

QWindow* WindowOf(QWidget* w) { return w->window()->windowHandle(); }

QPoint CentreIn(QWidget* w) { return w->mapTo(w->window(), w->rect().center()); }

// A caption that takes no focus itself but hands it to its field on a press, and acts on
// the release (a composite control's label part): the window cannot foresee from the
// focus policies that the press moves the focus.
class FocusingCaption : public QLabel {
public:
    FocusingCaption(const QString& text, QWidget* field, QWidget* parent) : QLabel(text, parent), field_(field) {}
    int releases = 0;
    int menus = 0;  // popup menus asked for by a right press

protected:
    void mousePressEvent(QMouseEvent*) override { field_->setFocus(Qt::MouseFocusReason); }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }

private:
    QWidget* field_;
};

struct Window {
    QDialog dialog;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* cancel = nullptr;
    FocusingCaption* caption = nullptr;  // hands the focus to `other`
    int checks = 0;
    int tells = 0;
    QWidget* lastNext = nullptr;

    Window() {
        auto* lay = new QVBoxLayout(&dialog);
        field = new QLineEdit(&dialog);
        other = new QLineEdit(QStringLiteral("other"), &dialog);
        cancel = new QPushButton(QStringLiteral("取消"), &dialog);
        cancel->setAutoDefault(false);
        lay->addWidget(field);
        lay->addWidget(other);
        lay->addWidget(cancel);
        caption = new FocusingCaption(QStringLiteral("其他:"), other, &dialog);
        lay->addWidget(caption);
        auto* exits = new FieldExits(&dialog);
        // Refuses a text holding "!" and then marks it told.
        exits->Guard(field, [this](QWidget* next) -> FieldExits::Tell {
            ++checks;
            lastNext = next;
            if (!field->text().contains(u'!')) return {};
            return [this] { ++tells; };
        });
        exits->Pass(cancel);
    }
};

// Runs `drive` while the window runs modally, as its opener runs it.
void RunModal(Window& w, const std::function<void()>& drive) {
    QTimer::singleShot(0, &w.dialog, [&] {
        QTest::qWaitForWindowExposed(&w.dialog);
        w.dialog.activateWindow();
        QTest::qWaitForWindowActive(&w.dialog);
        w.field->setFocus();
        QApplication::processEvents();
        drive();
        w.dialog.reject();
    });
    w.dialog.exec();
}

}  // namespace

TEST(EditorKeysFieldExits, EachLeaveRunsTheCheckOnceBeforeTheMove) {
    struct Case {
        const char* name;
        const char* typed;
        std::function<void(Window&)> leave;
        int checks;
        int tells;
        bool stays;  // the focus is still in the field afterwards
    };
    const auto press = [](Window& w) {
        QTest::mousePress(WindowOf(&w.dialog), Qt::LeftButton, {}, CentreIn(w.other));
        QApplication::processEvents();
    };
    const auto click = [](Window& w) {
        QTest::mouseClick(WindowOf(&w.dialog), Qt::LeftButton, {}, CentreIn(w.other));
        QApplication::processEvents();
    };
    const auto tab = [](Window& w) {
        QTest::keyClick(WindowOf(&w.dialog), Qt::Key_Tab);
        QApplication::processEvents();
    };
    const Case cases[] = {
        {"a click on another field that may be left", "fine", click, 1, 0, false},
        {"a click on another field, refused", "bad!", click, 1, 1, true},
        {"a press whose release never comes, refused", "bad!", press, 1, 1, true},
        {"Tab, may be left", "fine", tab, 1, 0, false},
        {"Tab, refused", "bad!", tab, 1, 1, true},
        {"a click on the pass control", "bad!",
         [](Window& w) {
             QTest::mouseClick(WindowOf(&w.dialog), Qt::LeftButton, {}, CentreIn(w.cancel));
             QApplication::processEvents();
         },
         0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        RunModal(w, [&] {
            for (const char* k = c.typed; *k; ++k) QTest::keyClick(WindowOf(&w.dialog), *k);
            QApplication::processEvents();
            c.leave(w);
            mktest::WaitFor([&] { return w.checks == c.checks && w.tells == c.tells && w.field->hasFocus() == c.stays; });
            EXPECT_EQ(w.checks, c.checks);
            EXPECT_EQ(w.tells, c.tells);
            EXPECT_EQ(w.field->hasFocus(), c.stays);
            EXPECT_EQ(w.field->text(), QString::fromLatin1(c.typed));
            if (c.checks) EXPECT_EQ(w.lastNext, w.other);  // the control the leave goes to
            if (!c.stays) return;
            // The refused click left nothing behind: once the text is right, the next click
            // goes through.
            w.field->setText(QStringLiteral("fine"));
            click(w);
            EXPECT_TRUE(WaitForFocus(w.other));
            EXPECT_EQ(w.tells, c.tells);
        });
    }
}

// A press the window could not foresee as a leave (the control pressed moves the focus
// itself) is checked as the focus goes: a refusal tells once, brings the focus and the
// typed text back, and the rest of that click (its release, the popup menu a right press
// asks for) reaches nothing.
TEST(EditorKeysFieldExits, APressThatMovesTheFocusItselfIsCheckedAsTheFocusGoes) {
    struct Case {
        const char* name;
        const char* typed;
        Qt::MouseButton button;
        int tells;
        bool stays;
    };
    const Case cases[] = {
        {"may be left", "fine", Qt::LeftButton, 0, false},
        {"refused", "bad!", Qt::LeftButton, 1, true},
        {"right button, may be left", "fine", Qt::RightButton, 0, false},
        {"right button, refused", "bad!", Qt::RightButton, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool right = c.button == Qt::RightButton;
        Window w;
        RunModal(w, [&] {
            for (const char* k = c.typed; *k; ++k) QTest::keyClick(WindowOf(&w.dialog), *k);
            // The window's events are handled between the press and the release, as they
            // are while a person holds the button.
            QTest::mousePress(WindowOf(&w.dialog), c.button, {}, CentreIn(w.caption));
            QApplication::processEvents();
            QTest::mouseRelease(WindowOf(&w.dialog), c.button, {}, CentreIn(w.caption));
            QApplication::processEvents();
            mktest::WaitFor([&] { return w.tells == c.tells && w.field->hasFocus() == c.stays; });
            EXPECT_EQ(w.checks, 1);
            EXPECT_EQ(w.lastNext, w.other);
            EXPECT_EQ(w.tells, c.tells);
            EXPECT_EQ(w.field->hasFocus(), c.stays);
            EXPECT_EQ(w.other->hasFocus(), !c.stays);
            EXPECT_EQ(w.field->text(), QString::fromLatin1(c.typed));
            EXPECT_EQ(w.caption->releases, c.stays ? 0 : 1) << "the refused click went on";
            EXPECT_EQ(w.caption->menus, right && !c.stays ? 1 : 0) << "the refused click's menu was asked for";
            if (!c.stays) return;
            // Nothing of the refused click is left: once the text is right, the next one goes
            // through.
            w.field->setText(QStringLiteral("fine"));
            QTest::mouseClick(WindowOf(&w.dialog), c.button, {}, CentreIn(w.caption));
            QApplication::processEvents();
            EXPECT_TRUE(WaitForFocus(w.other));
            EXPECT_EQ(w.caption->releases, 1);
            EXPECT_EQ(w.caption->menus, right ? 1 : 0);
            EXPECT_EQ(w.tells, 1);
        });
    }
}
