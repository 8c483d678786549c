// A window's field exit checks driven through its QWindow while it runs modally: each
// way of leaving a field runs the field's check once, before the control went to takes
// the input; a refusal tells once and keeps the focus and the typed text in the field.
#include "config/field_exit.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace mk;

namespace {

QWindow* WindowOf(QWidget* w) { return w->window()->windowHandle(); }

QPoint CentreIn(QWidget* w) { return w->mapTo(w->window(), w->rect().center()); }

struct Window {
    QDialog dialog;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* cancel = nullptr;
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
            QTest::qWait(20);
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
            EXPECT_TRUE(w.other->hasFocus());
            EXPECT_EQ(w.tells, c.tells);
        });
    }
}
