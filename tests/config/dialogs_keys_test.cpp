// The small dialogs, the tag editors, the test windows and the about box driven as a
// person drives them: keys and clicks go to each window's QWindow while it runs modally
// as its opener runs it. Enter is taken only by the buttons and bars that are meant to
// take it, Esc acts as 取消 and writes nothing, and a refused exit check of a field shows
// one box and keeps the focus, the click that caused it doing nothing.
#include "common/settings.h"
#include "config/cj_tests.h"
#include "config/input_dialog.h"
#include "config/small_controls.h"
#include "config/test_windows.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "fixtures/http_server.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

using namespace mk;

namespace {

// ---------------------------------------------------------------- window-system input

QWindow* WindowOf(QWidget* w) { return w->window()->windowHandle(); }

void Click(QWidget* w) {
    ASSERT_TRUE(w);
    ASSERT_TRUE(WindowOf(w)) << w->objectName().toStdString();
    QTest::mouseClick(WindowOf(w), Qt::LeftButton, {}, w->mapTo(w->window(), w->rect().center()));
    QApplication::processEvents();
}

void TypeInto(QWidget* w, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(WindowOf(w), *c);
    QApplication::processEvents();
}

void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(WindowOf(w), key, mods);
    QApplication::processEvents();
}

// The visible push button of a window with a caption.
QPushButton* ButtonOf(QWidget* window, const QString& caption) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == caption && b->isVisible()) return b;
    ADD_FAILURE() << "no button " << caption.toStdString();
    return nullptr;
}

// Runs `drive` once `open` runs its window modally; `drive` gets the modal window.
// Whatever drive leaves open is closed afterwards, so a failed check cannot hang the test.
void RunModal(const std::function<void()>& open, const std::function<void(QWidget*)>& drive) {
    bool finished = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            EXPECT_TRUE(modal) << "the window is not modal";
            if (modal) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
                drive(modal);
            }
            while (QWidget* m = QApplication::activeModalWidget()) m->hide();
        });
        open();
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
}

// Calls fn from within the next modal loop that a following action opens.
std::unique_ptr<QTimer> InNextModal(const std::function<void(QWidget*)>& fn) {
    auto timer = std::make_unique<QTimer>();
    QWidget* before = QApplication::activeModalWidget();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, before, fn] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == before || !modal->isVisible()) return;
        t->stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
        fn(modal);
        if (modal->isVisible()) modal->hide();  // a failed check: the test goes on
    });
    t->start(20);
    return timer;
}

// Calls fn with the next popup (a menu) that a following action opens.
std::unique_ptr<QTimer> InNextPopup(const std::function<void(QWidget*)>& fn) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, fn] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !popup->isVisible()) return;
        t->stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        fn(popup);
        if (popup->isVisible()) popup->close();
    });
    t->start(20);
    return timer;
}

// Message boxes of the configuration windows, answered at once.
struct Boxes {
    QStringList shown;
    Boxes() {
        Prompts().inform = [this](const QString& t) { shown << t; };
    }
    ~Boxes() { Prompts() = ConfigPrompts(); }
};

// ---------------------------------------------------------------- input dialog

// The text editor with a memo text, opened modally as the rule editors open it, and the
// input dialog that one of its buttons opens, driven by `drive`. The memo text after the
// dialog has gone is returned.
QString AskThroughEditor(bool postValue, int editorMode, const char* button, const std::function<void(TInputDlg*)>& drive,
                         bool* dialogOpenAfterDrive = nullptr) {
    QString memo;
    RunModal(
        [&] {
            if (postValue) EditPostValue(nullptr, QString());
            else EditTextWithTags(nullptr, editorMode, QStringLiteral("x"));
        },
        [&](QWidget* modal) {
            auto* ed = qobject_cast<TagEditorBase*>(modal);
            ASSERT_TRUE(ed);
            ed->content->selectAll();  // the tag replaces what is selected
            bool asked = false;
            auto watch = InNextModal([&](QWidget* w) {
                auto* dlg = qobject_cast<TInputDlg*>(w);
                ASSERT_TRUE(dlg) << "no input dialog";
                asked = true;
                EXPECT_EQ(WindowOf(dlg)->transientParent(), WindowOf(ed));
                drive(dlg);
                if (dialogOpenAfterDrive) *dialogOpenAfterDrive = dlg->isVisible();
            });
            Click(ed->Button(QLatin1String(button)));
            EXPECT_TRUE(asked);
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            memo = ed->content->toPlainText();
            Key(ed, Qt::Key_Escape);
        });
    return memo;
}

// Clears a line field from the keyboard and types a text into it.
void Retype(QLineEdit* e, const char* text) {
    Key(e, Qt::Key_A, Qt::ControlModifier);
    Key(e, Qt::Key_Backspace);
    TypeInto(e, text);
}

TEST(EditorKeysDialogs, InputDialogKeysAndExitsByMode) {
    struct Case {
        const char* name;
        bool postValue;  // opened from the value editor, else from the text editor
        int editorMode;
        const char* button;
        std::function<void(TInputDlg*)> drive;
        bool open;           // the dialog is still up after drive
        QString memo;        // the editor's memo afterwards
        QStringList boxes;
    };
    const QString notNumber = QStringLiteral("此处必须为数字");
    const Case cases[] = {
        {"one line: Enter is OK", true, 0, "TB1", [](TInputDlg* d) { TypeInto(d->msg, "abc"); Key(d, Qt::Key_Return); },
         false, "<[abc]>", {}},
        {"one line: Esc is Cancel", true, 0, "TB1", [](TInputDlg* d) { TypeInto(d->msg, "abc"); Key(d, Qt::Key_Escape); },
         false, "", {}},
        {"lines: Enter is a line break", false, kEditFind, "TB7",
         [](TInputDlg* d) {
             TypeInto(d->msgmult, "1-9");
             Key(d, Qt::Key_Return);
             TypeInto(d->msgmult, "a");
             EXPECT_EQ(d->msgmult->toPlainText(), QStringLiteral("1-9\na"));
         },
         true, "x", {}},
        {"lines: Esc writes nothing", false, kEditFind, "TB7",
         [](TInputDlg* d) {
             TypeInto(d->msgmult, "1-9");
             Key(d, Qt::Key_Escape);
         },
         false, "x", {}},
        {"lines: 确定", false, kEditFind, "TB7",
         [](TInputDlg* d) {
             TypeInto(d->msgmult, "1-9");
             Click(ButtonOf(d, QStringLiteral("确定")));
         },
         false, "<%r=1-9%>", {}},
        {"sequence: only digits and dots reach the fields, Tab and Enter", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             EXPECT_TRUE(d->Estart->hasFocus());
             Retype(d->Estart, "a-2b");
             Key(d, Qt::Key_Tab);
             EXPECT_TRUE(d->Eend->hasFocus());
             Retype(d->Eend, "9");
             Key(d, Qt::Key_Return);
         },
         false, "<%s=noloop,2,9,1,2%>", {}},
        {"sequence: a click from a bad start into a bad end", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             d->Eend->setText(QString());
             Retype(d->Estart, "1.5");
             Click(d->Eend);
             EXPECT_TRUE(d->Estart->hasFocus());
             EXPECT_EQ(d->Estart->text(), QStringLiteral("1"));
             EXPECT_EQ(d->Eend->text(), QString());  // not left: no exit of its own
         },
         true, "x", {notNumber}},
        {"sequence: Tab from a bad end", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Key(d, Qt::Key_Tab);
             Retype(d->Eend, "2.");
             Key(d, Qt::Key_Tab);
             EXPECT_TRUE(d->Eend->hasFocus());
             EXPECT_EQ(d->Eend->text(), QStringLiteral("1"));
             Key(d, Qt::Key_Backtab);
             EXPECT_TRUE(d->Estart->hasFocus());
         },
         true, "x", {notNumber}},
        {"sequence: 确定 clicked from a bad start does nothing", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "..");
             QPushButton* ok = ButtonOf(d, QStringLiteral("确定"));
             Click(ok);
             EXPECT_TRUE(d->isVisible());
             EXPECT_TRUE(d->Estart->hasFocus());
             Click(ok);  // corrected to 1: the second click goes through
         },
         false, "<%s=noloop,1,1,1,1%>", {notNumber}},
        {"sequence: the loop box clicked from a bad start stays as it was", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "3.1");
             Click(d->Eloop);
             EXPECT_FALSE(d->Eloop->isChecked());
             Click(d->Eloop);
             EXPECT_TRUE(d->Eloop->isChecked());
             Key(d, Qt::Key_Return);
         },
         false, "<%s=loop,1,1,1,1%>", {notNumber}},
        {"sequence: Esc from a bad start", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "1.5");
             Key(d, Qt::Key_Escape);
         },
         false, "x", {}},
        {"sequence: Enter on a bad start", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "1.5");
             Key(d, Qt::Key_Return);
             EXPECT_TRUE(d->Estart->hasFocus());
         },
         true, "x", {notNumber}},
        {"inner loop: ticked, Enter", false, kEditListAddress, "TB9", [](TInputDlg* d) { Key(d, Qt::Key_Return); },
         false, "<%l=loop,5,1,1,5%>", {}},
        {"time format: a button inserts at the caret, Enter is a line break", false, kEditFind, "TBtime",
         [](TInputDlg* d) {
             EXPECT_TRUE(d->msgmult->hasFocus());
             Click(d->Pantime->findChild<QWidget*>(QStringLiteral("tbyear")));
             Key(d, Qt::Key_Return);
             Click(d->Pantime->findChild<QWidget*>(QStringLiteral("tbmonth_zh")));
             EXPECT_EQ(d->msgmult->toPlainText(), QStringLiteral("y\nM"));
             Key(d, Qt::Key_Escape);
         },
         false, "x", {}},
        {"position: Enter", false, kEditFind, "TBrndpos",
         [](TInputDlg* d) {
             EXPECT_TRUE(d->Emin->hasFocus());
             Retype(d->Emin, "5");
             Key(d, Qt::Key_Tab);
             Retype(d->Emax, "3");
             Key(d, Qt::Key_Return);
         },
         false, "<%p=3-5%>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes boxes;
        bool open = false;
        const QString memo = AskThroughEditor(c.postValue, c.editorMode, c.button, c.drive, &open);
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(memo, c.memo);
        EXPECT_EQ(boxes.shown, c.boxes);
    }
}

}  // namespace
