// The small dialogs, the tag editors, the test windows and the about box driven as a
// person drives them: keys and clicks go to each window's QWindow while it runs modally
// as its opener runs it. Enter is taken only by the buttons and bars that are meant to
// take it, Esc acts as 取消 and writes nothing, and a refused exit check of a field shows
// one box and keeps the focus, the click that caused it doing nothing.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/cj_fields.h"
#include "config/cj_tests.h"
#include "config/editor_db.h"
#include "config/input_dialog.h"
#include "config/small_controls.h"
#include "config/test_windows.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "config/webview.h"
#include "fixtures/http_server.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

using namespace mk;

namespace {

// ---------------------------------------------------------------- window-system input

using mktest::Click;
using mktest::Key;
using mktest::RunModal;
using mktest::RunModalAs;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WindowOf;
using mktest::WaitForFocus;

// The visible push button of a window with a caption.
QPushButton* ButtonOf(QWidget* window, const QString& caption) { return mktest::ButtonCaptioned(window, caption); }

// Calls fn from within the next modal loop that a following action opens.
std::unique_ptr<QTimer> InNextModal(const std::function<void(QWidget*)>& fn) {
    // fn reads the dialog's state before this hide. The hide ends the modal loop, so the opener
    // returns and the test can go on even when fn stopped early on a failed assertion.
    return mktest::InNextModal([fn](QWidget* modal) {
        fn(modal);
        if (modal->isVisible()) modal->hide();  // a failed check: the test goes on
    });
}

// Calls fn with the next popup (a menu) that a following action opens.
std::unique_ptr<QTimer> InNextPopup(const std::function<void(QWidget*)>& fn) {
    return mktest::OnNextPopup([fn](QWidget* popup) {
        // Waiting until the popup is exposed makes sure the keys sent by fn reach a shown menu.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        fn(popup);
        if (popup->isVisible()) popup->close();
    });
}

// Message boxes of the configuration windows, answered at once.
struct Boxes {
    QStringList shown;
    // While a Boxes object lives, inform boxes are recorded instead of shown. Its destructor puts
    // the default prompts back, so tests after it get real boxes unless they install their own
    // hook.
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
    // The value editor starts empty and the text editor starts with "x", so a memo equal to the
    // starting text means the dialog inserted nothing.
    RunModalAs<TagEditorBase>(
        [&] {
            if (postValue) EditPostValue(nullptr, QString());
            else EditTextWithTags(nullptr, editorMode, QStringLiteral("x"));
        },
        [&](TagEditorBase* ed) {
            ed->content->selectAll();  // the tag replaces what is selected
            bool asked = false;
            auto watch = InNextModal([&](QWidget* w) {
                auto* dlg = qobject_cast<TInputDlg*>(w);
                ASSERT_TRUE(dlg) << "no input dialog";
                asked = true;
                // The dialog is opened over the editor's window rather than standing alone.
                EXPECT_EQ(WindowOf(dlg)->transientParent(), WindowOf(ed));
                drive(dlg);
                if (dialogOpenAfterDrive) *dialogOpenAfterDrive = dlg->isVisible();
            });
            Click(ed->Button(QLatin1String(button)));
            EXPECT_TRUE(asked);
            // Once the dialog has gone, the editor must again be the active modal window.
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            memo = ed->content->toPlainText();
            // Esc closes the editor so that RunModalAs returns.
            Key(ed, Qt::Key_Escape);
        });
    return memo;
}

// Clears a line field from the keyboard and types a text into it.
void Retype(QLineEdit* e, const char* text) {
    // The field is cleared and retyped through the keyboard instead of setText, so the field's key
    // filtering and exit checks run as they would for a person typing.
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
    // A refused field gets this box, its text is reset to 1, and the focus goes back to it.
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
        {"lines: Tab moves on to 确定, Enter there is OK", false, kEditFind, "TB7",
         [](TInputDlg* d) {
             TypeInto(d->msgmult, "1-9");
             Key(d, Qt::Key_Tab);
             EXPECT_TRUE(WaitForFocus(ButtonOf(d, QStringLiteral("确定"))));
             Key(d, Qt::Key_Return);
         },
         false, "<%r=1-9%>", {}},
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
             EXPECT_TRUE(WaitForFocus(d->Estart));
             // Only the digit of "a-2b" reaches the field, so the start becomes 2. In the result,
             // that start appears both second and last, with the end of 9 in between.
             Retype(d->Estart, "a-2b");
             Key(d, Qt::Key_Tab);
             EXPECT_TRUE(WaitForFocus(d->Eend));
             Retype(d->Eend, "9");
             Key(d, Qt::Key_Return);
         },
         false, "<%s=noloop,2,9,1,2%>", {}},
        {"sequence: a click from a bad start into a bad end", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             d->Eend->setText(QString());
             // A start of 1.5 is not a whole number. Clicking into the end field is refused: the
             // start falls back to 1 and keeps the focus.
             Retype(d->Estart, "1.5");
             Click(d->Eend);
             EXPECT_TRUE(WaitForFocus(d->Estart));
             EXPECT_EQ(d->Estart->text(), QStringLiteral("1"));
             EXPECT_EQ(d->Eend->text(), QString());  // not left: no exit of its own
         },
         true, "x", {notNumber}},
        {"sequence: Tab from a bad end", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Key(d, Qt::Key_Tab);
             // "2." is refused in the same way as the start was, and is reset to 1.
             Retype(d->Eend, "2.");
             Key(d, Qt::Key_Tab);
             EXPECT_TRUE(WaitForFocus(d->Eend));
             EXPECT_EQ(d->Eend->text(), QStringLiteral("1"));
             Key(d, Qt::Key_Backtab);
             EXPECT_TRUE(WaitForFocus(d->Estart));
         },
         true, "x", {notNumber}},
        {"sequence: 确定 clicked from a bad start does nothing", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             // ".." is refused. The first click on 确定 only shows the box, and the second click
             // goes through with the start corrected to 1.
             Retype(d->Estart, "..");
             QPushButton* ok = ButtonOf(d, QStringLiteral("确定"));
             Click(ok);
             EXPECT_TRUE(d->isVisible());
             EXPECT_TRUE(WaitForFocus(d->Estart));
             Click(ok);  // corrected to 1: the second click goes through
         },
         false, "<%s=noloop,1,1,1,1%>", {notNumber}},
        {"sequence: a refused press whose release went elsewhere does not take the next click", false,
         kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "1.5");
             // The press is sent without a release. The refusal must not let the lost release turn
             // the next click on 确定 into something else, so the end field keeps its default of 1.
             QTest::mousePress(WindowOf(d), Qt::LeftButton, {}, d->Eend->mapTo(d, d->Eend->rect().center()));
             QApplication::processEvents();
             EXPECT_TRUE(WaitForFocus(d->Estart));
             Retype(d->Estart, "7");
             Click(ButtonOf(d, QStringLiteral("确定")));
         },
         false, "<%s=noloop,7,1,1,7%>", {notNumber}},
        {"sequence: the loop box clicked from a bad start stays as it was", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "3.1");
             // The refused click must not toggle the loop box. The next click ticks it, and loop
             // then appears in the result.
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
             // Esc cancels without running the exit check, so no box appears.
             Key(d, Qt::Key_Escape);
         },
         false, "x", {}},
        {"sequence: Enter on a bad start", false, kEditListAddress, "TB8",
         [](TInputDlg* d) {
             Retype(d->Estart, "1.5");
             Key(d, Qt::Key_Return);
             EXPECT_TRUE(WaitForFocus(d->Estart));
         },
         true, "x", {notNumber}},
        {"inner loop: ticked, Enter", false, kEditListAddress, "TB9", [](TInputDlg* d) { Key(d, Qt::Key_Return); },
         false, "<%l=loop,5,1,1,5%>", {}},
        {"time format: a button inserts at the caret, Enter is a line break", false, kEditFind, "TBtime",
         [](TInputDlg* d) {
             EXPECT_TRUE(WaitForFocus(d->msgmult));
             // Each format button inserts its letter at the caret, and Enter in between adds a
             // line break.
             Click(d->Pantime->findChild<QWidget*>(QStringLiteral("tbyear")));
             Key(d, Qt::Key_Return);
             Click(d->Pantime->findChild<QWidget*>(QStringLiteral("tbmonth_zh")));
             EXPECT_EQ(d->msgmult->toPlainText(), QStringLiteral("y\nM"));
             Key(d, Qt::Key_Escape);
         },
         false, "x", {}},
        {"position: Enter", false, kEditFind, "TBrndpos",
         [](TInputDlg* d) {
             EXPECT_TRUE(WaitForFocus(d->Emin));
             Retype(d->Emin, "5");
             Key(d, Qt::Key_Tab);
             Retype(d->Emax, "3");
             // With a minimum of 5 and a maximum of 3, the tag is written with the smaller value
             // first, as 3-5.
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

// The masked line of the lock prompt, opened by the main window: Enter is OK, Esc is
// Cancel.
TEST(EditorKeysDialogs, LockPromptEnterAndEsc) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(int(key));
        QString answer = QStringLiteral("unset");
        RunModalAs<TInputDlg>(
            [&] { answer = AskInput(nullptr, kInputPassword, QStringLiteral("请输入密码：")); },
            [&](TInputDlg* d) {
                EXPECT_TRUE(WaitForFocus(d->msg));
                TypeInto(d->msg, "pw1");
                Key(d, key);
            });
        // Enter hands back the typed password and Esc hands back an empty string; AskInput's
        // result is also left in the global InputText.
        EXPECT_EQ(answer, key == Qt::Key_Return ? QStringLiteral("pw1") : QString());
        EXPECT_EQ(InputText, answer);
    }
}

// With real message boxes: the box comes up during the click and is answered by Enter;
// after it the click has done nothing, and only the field that was left has changed.
TEST(EditorKeysDialogs, RefusedExitShowsOneRealBox) {
    // The default prompts are used, so each refusal shows a real QMessageBox.
    Prompts() = ConfigPrompts();
    QStringList texts;
    QTimer answer;
    // Polling every 20 ms finds each box while it runs its own loop. The "answered" property stops
    // a second Return from being sent into a box that has not closed yet.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        texts << box->text();
        QTimer::singleShot(0, box, [box] { Key(box, Qt::Key_Return); });
    });
    answer.start(20);
    bool open = false;
    const QString memo = AskThroughEditor(false, kEditListAddress, "TB8",
                                          [](TInputDlg* d) {
                                              d->Eend->setText(QString());
                                              Retype(d->Estart, "1.5");
                                              Click(d->Eend);
                                              // The box runs its own event loop, so the focus and
                                              // the reset text are waited for instead of being
                                              // read at once.
                                              WaitFor([d] { return d->focusWidget() == d->Estart && d->Estart->text() == u"1"; });
                                              EXPECT_EQ(d->focusWidget(), d->Estart);
                                              EXPECT_EQ(d->Estart->text(), QStringLiteral("1"));
                                              EXPECT_EQ(d->Eend->text(), QString());
                                              // The end field was emptied above, so 确定 is refused
                                              // a second time and the focus moves to the end
                                              // field. That gives the second of the two boxes
                                              // expected below.
                                              Click(ButtonOf(d, QStringLiteral("确定")));  // the end is not a number yet
                                              WaitFor([d] { return d->focusWidget() == d->Eend; });
                                              EXPECT_EQ(d->focusWidget(), d->Eend);
                                              Retype(d->Eend, "4");
                                              Key(d, Qt::Key_Return);
                                          },
                                          &open);
    EXPECT_FALSE(open);
    EXPECT_EQ(memo, QStringLiteral("<%s=noloop,1,4,1,1%>"));
    EXPECT_EQ(texts, QStringList({QStringLiteral("此处必须为数字"), QStringLiteral("此处必须为数字")}));
}

// ---------------------------------------------------------------- tag editors

TEST(EditorKeysDialogs, TagEditorKeys) {
    struct Case {
        const char* name;
        bool postValue;
        int mode;
        QString text;  // the text handed to the editor
        std::function<void(TagEditorBase*)> drive;
        bool ok;             // the editor's result
        QString editorText;  // EditorText afterwards
        QStringList boxes;
    };
    const QString fault = QStringLiteral("标记使用错误，请修改");
    // A faulty tag pair gets this box, the editor stays open, and the faulty text is selected.
    const Case cases[] = {
        {"find text: Enter is a line break, 确定", false, kEditFind, "a",
         [](TagEditorBase* ed) {
             ed->content->moveCursor(QTextCursor::End);
             Key(ed, Qt::Key_Return);
             TypeInto(ed->content, "b");
             EXPECT_TRUE(ed->isVisible());
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "a\r\nb", {}},
        {"find text: the keyboard alone, Tab leaves the memo and Space presses 确定", false, kEditFind, "a",
         [](TagEditorBase* ed) {
             ed->content->moveCursor(QTextCursor::End);
             TypeInto(ed->content, "b");
             QPushButton* ok = ButtonOf(ed, QStringLiteral("确定"));
             // The keyboard moves through at most 30 focus stops to reach 确定.
             for (int i = 0; i < 30 && !ok->hasFocus(); ++i) Key(ed, Qt::Key_Tab);
             ASSERT_TRUE(WaitForFocus(ok));
             Key(ed, Qt::Key_Return);  // no default button: Enter presses nothing
             EXPECT_TRUE(ed->isVisible());
             Key(ed, Qt::Key_Space);
         },
         true, "ab", {}},
        {"find text: Esc is 取消", false, kEditFind, "a",
         [](TagEditorBase* ed) {
             TypeInto(ed->content, "b");
             Key(ed, Qt::Key_Escape);
         },
         false, "", {}},
        {"find text: Ctrl+A selects all, typing replaces it", false, kEditFind, "a\r\nb",
         [](TagEditorBase* ed) {
             Key(ed, Qt::Key_A, Qt::ControlModifier);
             // "a\r\nb" appears in the memo as a, a paragraph break and b, which is 3 selected
             // characters.
             EXPECT_EQ(ed->content->textCursor().selectedText().size(), 3);
             TypeInto(ed->content, "c");
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "c", {}},
        {"find text: 确定 on a faulty tag keeps the editor with the fault selected", false, kEditFind,
         "x<%var%><%var%>",
         [](TagEditorBase* ed) {
             Click(ButtonOf(ed, QStringLiteral("确定")));
             EXPECT_TRUE(ed->isVisible());
             EXPECT_TRUE(WaitForFocus(ed->content));
             // The selection covers exactly the two adjacent <%var%> tags, so typing replaces only
             // the fault and keeps the x.
             EXPECT_EQ(ed->content->textCursor().selectedText(), QStringLiteral("<%var%><%var%>"));
             TypeInto(ed->content, "y");  // the selection is replaced
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "xy", {fault}},
        {"find text: Esc after a refused 确定 hands back nothing", false, kEditFind, "x<%var%><%var%>",
         [](TagEditorBase* ed) {
             Click(ButtonOf(ed, QStringLiteral("确定")));
             EXPECT_TRUE(ed->isVisible());
             Key(ed, Qt::Key_Escape);
         },
         false, "", {fault}},
        {"find text: Esc closes the open list-data menu only", false, kEditFind, "a",
         [](TagEditorBase* ed) {
             bool menu = false;
             auto watch = InNextPopup([&](QWidget* popup) {
                 menu = true;
                 // Esc goes to the menu and closes only the menu; the editor and its memo stay as
                 // they were.
                 Key(popup, Qt::Key_Escape);
                 EXPECT_FALSE(popup->isVisible());
             });
             Click(ed->Button(QStringLiteral("TBlist")));
             EXPECT_TRUE(menu);
             EXPECT_TRUE(ed->isVisible());
             EXPECT_EQ(ed->content->toPlainText(), QStringLiteral("a"));
             Key(ed, Qt::Key_Escape);
         },
         false, "", {}},
        {"find text: a list-data entry chosen by the keyboard", false, kEditFind, "",
         [](TagEditorBase* ed) {
             auto watch = InNextPopup([&](QWidget* popup) {
                 Key(popup, Qt::Key_Down);
                 Key(popup, Qt::Key_Return);
             });
             Click(ed->Button(QStringLiteral("TBlist")));
             EXPECT_TRUE(ed->isVisible());
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "<[列表网址]>", {}},
        {"replacement: 参数1 and its drop-down", false, kEditReplace, "",
         [](TagEditorBase* ed) {
             Click(ed->Button(QStringLiteral("TB5")));
             auto watch = InNextPopup([&](QWidget* popup) {
                 Key(popup, Qt::Key_Down);
                 Key(popup, Qt::Key_Down);
                 Key(popup, Qt::Key_Return);
             });
             QToolButton* tb5 = ed->Button(QStringLiteral("TB5"));
             // The arrow at the right end of the button opens the drop-down.
             QTest::mouseClick(WindowOf(tb5), Qt::LeftButton, {}, tb5->mapTo(ed, QPoint(tb5->width() - 4, tb5->height() / 2)));
             QApplication::processEvents();
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "<%itemdata1%><%itemdata3%>", {}},
        {"list address: starts selected, typing replaces it, Enter is a line break", false, kEditListAddress, "",
         [](TagEditorBase* ed) {
             TypeInto(ed->content, "http://a/");
             Key(ed, Qt::Key_Return);
             TypeInto(ed->content, "http://b/");
             EXPECT_TRUE(ed->isVisible());
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "http://a/\r\nhttp://b/", {}},
        {"posting value: Enter is a line break, Esc is 取消", true, 0, "v",
         [](TagEditorBase* ed) {
             Key(ed, Qt::Key_Return);
             EXPECT_TRUE(ed->isVisible());
             Key(ed, Qt::Key_Escape);
         },
         false, "", {}},
        {"posting value: 确定", true, 0, "v",
         [](TagEditorBase* ed) {
             ed->content->moveCursor(QTextCursor::End);
             Key(ed, Qt::Key_Return);
             TypeInto(ed->content, "w");
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         true, "v\r\nw", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes boxes;
        bool ok = false;
        RunModalAs<TagEditorBase>(
            [&] {
                ok = c.postValue ? EditPostValue(nullptr, c.text) : EditTextWithTags(nullptr, c.mode, c.text);
                // When the editor is refused or cancelled, EditorText must be empty.
                if (!ok) EXPECT_TRUE(EditorText.isEmpty());
            },
            [&](TagEditorBase* ed) {
                // The memo has the focus when the editor opens.
                EXPECT_TRUE(WaitForFocus(ed->content));
                c.drive(ed);
                EXPECT_FALSE(ed->isVisible());
            });
        EXPECT_EQ(ok, c.ok);
        if (ok) EXPECT_EQ(EditorText, c.editorText);
        EXPECT_EQ(boxes.shown, c.boxes);
    }
}

// Each mode of the text editor shows its own buttons and prompt, the preview only for
// list addresses; the value editor has its three buttons.
TEST(EditorKeysDialogs, TagEditorModesShowTheirButtons) {
    const QStringList all = {"TB1", "TB2", "TB5", "TB3", "TB4", "TB6", "TB7", "TB8", "TB9",
                             "TBtime", "TBrndpos", "TBnoeq", "TBNull", "TBlist"};
    struct Case {
        int mode;
        QStringList shown;
        QString prompt;
    };
    const Case cases[] = {
        {kEditFind,
         {"TB1", "TB2", "TB3", "TB4", "TB6", "TB7", "TBlist", "TBtime", "TBrndpos", "TBnoeq", "TBNull"},
         QStringLiteral("请在下栏输入将被替换的内容，点击工具栏按钮可以插入对应功能标记")},
        {kEditReplace, {"TBlist", "TB5", "TB7", "TBtime"},
         QStringLiteral("请在下栏输入用于替换的新内容，点击工具栏按钮可以插入对应功能标记")},
        {kEditListAddress, {"TB8", "TB9", "TBtime"},
         QStringLiteral("请在下栏输入列表网址，选中网址的增减变量后点“步进”按钮设置自动步进参数")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RunModalAs<Tfrm_editor>(
            [&] { EditTextWithTags(nullptr, c.mode, QString()); },
            [&](Tfrm_editor* ed) {
                for (const QString& b : all) EXPECT_EQ(ed->Button(b)->isVisible(), c.shown.contains(b)) << b.toStdString();
                EXPECT_EQ(ed->header->text(), c.prompt);
                EXPECT_EQ(ed->previewPanel->isVisible(), c.mode == kEditListAddress);
                if (c.mode == kEditListAddress) {
                    EXPECT_EQ(ed->content->textCursor().selectedText(), QStringLiteral("http://"));
                    TypeInto(ed->content, "http://h/<%s=noloop,1,60,1,1%>");
                    // The sequence gives 60 addresses, but the preview shows only 50 lines of
                    // them.
                    EXPECT_EQ(ed->precontent->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 50);
                }
                Key(ed, Qt::Key_Escape);
            });
    }
    RunModalAs<Tfrm_posteditor>(
        [] { EditPostValue(nullptr, QString()); },
        [](Tfrm_posteditor* ed) {
            for (const char* b : {"TB1", "TB2", "BtnDateView"}) EXPECT_TRUE(ed->Button(QLatin1String(b))->isVisible()) << b;
            EXPECT_EQ(ed->header->text(), QStringLiteral("请在下栏输入参数的值，点击工具栏按钮可插入对应功能标记"));
            Key(ed, Qt::Key_Escape);
        });
}

// ---------------------------------------------------------------- test windows

class EditorKeysTestWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // One try and a short read timeout keep the fetches to the local server short. Clearing
        // the ask hook makes AskTestInput show the real window.
        StopRequest = false;
        TryCount = 1;
        ReadTimeout = 10;
        SetTestAsk(nullptr);
    }
    void TearDown() override {
        StopRequest = false;
        Running = false;
    }
    mktest::HttpServer server;
};

// The test input window as a step test asks for it: the address bar takes Enter (it
// fetches), the content box takes it as a line break, Esc is 取消.
TEST_F(EditorKeysTestWindows, TestInputWindowKeys) {
    server.route("/page").body("<p>page</p>");
    const std::string url = server.url("/page");
    struct Case {
        const char* name;
        int mode;  // 1 with the address bar, 2 without
        std::function<void(Tfrm_TestIn*)> drive;
        bool confirmed;
        QString input;  // TestInput when confirmed
        QString pageUrl;
    };
    const QString typed = QString::fromStdString(url);
    const Case cases[] = {
        {"Enter in the address bar fetches and keeps the window", 1,
         [&](Tfrm_TestIn* w) {
             Click(w->mlink);
             TypeInto(w->mlink, url.c_str());
             // Enter in the address bar fetches the page into the content box, and the window
             // stays open without stopping the test.
             Key(w, Qt::Key_Return);
             EXPECT_TRUE(w->isVisible());
             EXPECT_EQ(w->Mcontent->toPlainText(), QStringLiteral("<p>page</p>"));
             EXPECT_FALSE(StopRequest);
             Click(w->btn_Indo);
         },
         true, "<p>page</p>", typed},
        {"Enter in the content box is a line break", 2,
         [](Tfrm_TestIn* w) {
             Click(w->Mcontent);
             TypeInto(w->Mcontent, "a");
             Key(w, Qt::Key_Return);
             TypeInto(w->Mcontent, "b");
             EXPECT_TRUE(w->isVisible());
             Click(w->btn_Indo);
         },
         true, "a\r\nb", ""},
        {"Esc is 取消", 1,
         [](Tfrm_TestIn* w) {
             Click(w->Mcontent);
             TypeInto(w->Mcontent, "a");
             Key(w, Qt::Key_Escape);
         },
         false, "", ""},
        {"leaving the address bar keeps its first line, ended by CR or LF", 1,
         [&](Tfrm_TestIn* w) {
             Click(w->mlink);
             // Pasted text with a leading space and a CR: on leaving the bar, only the trimmed
             // first line is kept.
             w->mlink->insert(QStringLiteral(" ") + typed + QStringLiteral("\rsecond"));  // as pasted
             Click(w->Mcontent);
             EXPECT_EQ(w->mlink->text(), typed);
             // The content is cleared, so the confirmed input is empty, while the page address
             // remains.
             Key(w, Qt::Key_A, Qt::ControlModifier);
             Key(w, Qt::Key_Delete);
             Click(w->btn_Indo);
         },
         true, "", typed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataCj rule;
        TestInput.clear();
        // This starts as the opposite of the expected value, so the check can only pass if
        // AskTestInput actually assigned it.
        bool confirmed = !c.confirmed;
        QString pageUrl;
        RunModalAs<Tfrm_TestIn>(
            [&] { confirmed = AskTestInput(rule, QStringLiteral("请输入"), c.mode, &pageUrl); },
            [&](Tfrm_TestIn* w) {
                c.drive(w);
                EXPECT_FALSE(w->isVisible());
            });
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_TRUE(StopRequest);  // closing in any way stops the test
        if (confirmed) EXPECT_EQ(TestInput, c.input);
        EXPECT_EQ(pageUrl, c.pageUrl);
        StopRequest = false;
    }
}

// The information window and the pattern tester have no 取消 and no default button:
// Enter and Esc change nothing there; their buttons close them.
TEST_F(EditorKeysTestWindows, InformationWindowAndTesterIgnoreEnterAndEsc) {
    // Running is set so the test can show that only the window's button, and not Enter or Esc,
    // ends the run.
    Running = true;
    TFrm_info* info = ShowInfoWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info));
    info->Append(QStringLiteral("结果"), 0);
    for (QWidget* w : {static_cast<QWidget*>(info->minfo), static_cast<QWidget*>(info->btn_do)}) {
        w->setFocus();
        Key(info, Qt::Key_Return);
        Key(info, Qt::Key_Escape);
        EXPECT_TRUE(info->isVisible());
    }
    EXPECT_TRUE(Running);
    EXPECT_EQ(info->minfo->toPlainText(), QStringLiteral("结果"));
    Click(info->btn_do);
    // The button both closes the window and clears Running.
    EXPECT_FALSE(info && info->isVisible());
    EXPECT_FALSE(Running);

    // A QPointer becomes null if the window is deleted on close, so the checks below hold whether
    // the window is hidden or deleted.
    QPointer<TFrm_test> tester = ShowPatternTester();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tester));
    Click(tester->memo2);
    TypeInto(tester->memo2, "<b><%title%></b>");
    Key(tester, Qt::Key_Return);
    Key(tester, Qt::Key_Escape);
    EXPECT_TRUE(tester->isVisible());
    // Enter in the pattern memo is a line break, which the Backspace that follows removes.
    EXPECT_EQ(tester->memo2->toPlainText(), QStringLiteral("<b><%title%></b>\n"));
    Key(tester, Qt::Key_Backspace);
    Click(tester->memo3);
    TypeInto(tester->memo3, "<b>T</b>");
    Click(tester->btn_test);
    EXPECT_TRUE(tester->memo4->toPlainText().contains(QStringLiteral("T")));
    Click(tester->Btn_ok);
    EXPECT_FALSE(tester && tester->isVisible());
    // Posted deletions are run now so that closed windows are destroyed before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---------------------------------------------------------------- about box

TEST(EditorKeysSmall, AboutBoxClosesByEnterOrEsc) {
    // The about box closes on Return, Esc and Space alike.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        SCOPED_TRACE(int(key));
        bool closed = false;
        RunModal([] { ShowAboutBox(nullptr); },
                 [&](QWidget* modal) {
                     ASSERT_TRUE(qobject_cast<TAboutBox*>(modal));
                     Key(modal, key);
                     closed = !modal->isVisible();
                 });
        EXPECT_TRUE(closed);
    }
}

// ---------------------------------------------------------------- login browser

// The address bar takes Enter (it opens the page), Esc is 取消 outside the page; keys
// typed in the page are the page's, Esc and Enter included, so a half-typed login is not
// thrown away.
TEST(EditorKeysBrowser, LoginBrowserKeys) {
    // The embedded browser finds no graphics backend on the X server of the window tests.
    if (QGuiApplication::platformName() != u"offscreen") GTEST_SKIP() << "the login browser runs offscreen only";
    mktest::HttpServer server;
    server.route("/a").header("Content-Type", "text/html").body("<html><body>a</body></html>");
    server.route("/login")
        .header("Content-Type", "text/html")
        .body("<html><body><input id=\"u\" autofocus><select id=\"s\"><option>1</option><option>2</option>"
              "</select></body></html>");
    const QString a = QString::fromStdString(server.url("/a"));
    const QString login = QString::fromStdString(server.url("/login"));
    struct Case {
        const char* name;
        std::function<void(TFrm_webview*)> drive;
        bool ok;
        bool openAfterDrive;
    };
    // A page counts as loaded once 获取cookies is enabled again and the view's path matches; this is
    // waited for for up to 20 seconds.
    auto loaded = [](TFrm_webview* w, const QString& path) {
        return QTest::qWaitFor([&] { return w->Btn_get->isEnabled() && w->web->url().path() == path; }, 20000);
    };
    const Case cases[] = {
        {"Enter in the address bar opens the page",
         [&](TFrm_webview* w) {
             ASSERT_TRUE(loaded(w, QStringLiteral("/a")));
             Click(w->eurl);
             Key(w, Qt::Key_A, Qt::ControlModifier);
             TypeInto(w->eurl, login.toLatin1().constData());
             Key(w, Qt::Key_Return);
             EXPECT_TRUE(loaded(w, QStringLiteral("/login")));
         },
         false, true},
        {"Esc in the address bar is 取消", [&](TFrm_webview* w) {
             Click(w->eurl);
             Key(w, Qt::Key_Escape);
         },
         false, false},
        {"Esc and Enter typed in the page stay in the page",
         [&](TFrm_webview* w) {
             w->Go(login);
             ASSERT_TRUE(loaded(w, QStringLiteral("/login")));
             // A script's answer (empty when none came in time).
             auto js = [w](const QString& code) {
                 // The result and the done flag are shared pointers because the script's callback
                 // may arrive after this helper has returned.
                 auto out = std::make_shared<QString>();
                 auto done = std::make_shared<bool>(false);
                 w->web->page()->runJavaScript(code, [out, done](const QVariant& v) {
                     *out = v.toString();
                     *done = true;
                 });
                 QTest::qWaitFor([done] { return *done; }, 5000);
                 return *out;
             };
             Click(w->web);
             QWidget* page = w->web->focusProxy();
             ASSERT_TRUE(page);
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] { return js(QStringLiteral("document.getElementById('u').focus(); document.activeElement.id")) == u"u"; },
                 10000));
             // The keys reach the page (the renderer may take the focus late, after the first
             // key: type again into the emptied field until it shows all that was typed).
             QString value;
             // The renderer may take the focus late and miss the first keys, so the field is
             // emptied and refocused, then typed into again, up to ten times.
             for (int attempt = 0; attempt < 10 && !value.startsWith(QStringLiteral("me")); ++attempt) {
                 js(QStringLiteral("var u = document.getElementById('u'); u.value = ''; u.focus()"));
                 QTest::keyClicks(page, QStringLiteral("me"));
                 QTest::qWaitFor(
                     [&] { return (value = js(QStringLiteral("document.getElementById('u').value"))).startsWith(u"me"); },
                     1000);
             }
             EXPECT_TRUE(value.startsWith(QStringLiteral("me"))) << value.toStdString();
             // These keys go to the page's focus proxy. The window must still be open afterwards.
             QTest::keyClick(page, Qt::Key_Escape);
             QTest::keyClick(page, Qt::Key_Return);
             QTest::qWait(300);
             EXPECT_TRUE(w->isVisible());
         },
         false, true},
        {"a new page clears the captured text and disables 获取cookies until it has loaded",
         [&](TFrm_webview* w) {
             ASSERT_TRUE(loaded(w, QStringLiteral("/a")));
             Click(w->Btn_get);
             w->Cookieview->setPlainText(QStringLiteral("k=v"));
             bool disabledDuringLoad = false;
             // At the moment a load starts, the button must already be disabled and the captured
             // text cleared.
             const QMetaObject::Connection watch = QObject::connect(w->web, &QWebEngineView::loadStarted, w, [&] {
                 disabledDuringLoad = !w->Btn_get->isEnabled() && w->Cookieview->toPlainText().isEmpty();
             });
             Click(w->eurl);
             Key(w, Qt::Key_A, Qt::ControlModifier);
             TypeInto(w->eurl, login.toLatin1().constData());
             Click(w->btn_go);
             EXPECT_TRUE(loaded(w, QStringLiteral("/login")));
             QObject::disconnect(watch);
             EXPECT_TRUE(disabledDuringLoad);
             EXPECT_TRUE(w->Cookieview->toPlainText().isEmpty());
             Click(w->Btn_cancel);
         },
         false, false},
        {"确定 hands back the captured cookie text",
         [&](TFrm_webview* w) {
             ASSERT_TRUE(loaded(w, QStringLiteral("/a")));
             Click(w->Btn_get);
             EXPECT_TRUE(w->Cookieview->isVisible());
             Click(w->Cookieview);
             TypeInto(w->Cookieview, "k=v");
             // Enter in the cookie text only adds a line break, so the text handed back ends with
             // "k=v\n".
             Key(w, Qt::Key_Return);  // a line break in the cookie text, nothing more
             EXPECT_TRUE(w->isVisible());
             Click(w->btn_ok);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This marker text shows that cancelling never writes to the cookie string.
        QString cookies = QStringLiteral("unchanged");
        bool ok = false;
        bool open = false;
        RunModalAs<TFrm_webview>(
            [&] { ok = ShowLoginBrowser(nullptr, a, QStringLiteral("cj"), &cookies); },
            [&](TFrm_webview* w) {
                c.drive(w);
                open = w->isVisible();
            });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(open, c.openAfterDrive);
        if (!ok) EXPECT_EQ(cookies, QStringLiteral("unchanged"));
        else EXPECT_TRUE(cookies.endsWith(QStringLiteral("k=v\n"))) << cookies.toStdString();
    }
}

// ---------------------------------------------------------------- list controls

// Enter in an editable combo box with stored values adds no item: items and values stay
// in step, and the dialog's default button still takes the Enter.
TEST(EditorKeysSmall, EnterInAComboBoxWithValuesAddsNoItem) {
    QDialog dlg;
    // The combo box keeps a stored value for each item, so an item added by Enter would leave the
    // items and values out of step.
    auto* combo = new TCjComboBox(&dlg);
    combo->setEditable(true);
    combo->addItems({QStringLiteral("1 文章重复"), QStringLiteral("2 标题为空")});
    combo->SetValues({"1", "2"});
    auto* ok = new QPushButton(QStringLiteral("确定"), &dlg);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(combo);
    lay->addWidget(ok);
    RunModal([&] { dlg.exec(); },
             [&](QWidget* modal) {
                 ASSERT_EQ(modal, &dlg);
                 Click(combo);
                 Key(combo, Qt::Key_A, Qt::ControlModifier);
                 TypeInto(combo, "3");
                 // The typed 3 adds no item, and the Enter still reaches the default button, which
                 // accepts the dialog.
                 Key(combo, Qt::Key_Return);
             });
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

// ---------------------------------------------------------------- from the rule editor

// The list-address editor opened from the collection-rule editor (modal, as the menus
// open it), the sequence dialog opened from that: Enter and 确定 add the address to the
// rule's list field; Esc in the sequence dialog closes only that dialog, Esc in the
// editor adds nothing and leaves 应用 as it was.
class EditorKeysOpeners : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        // Adds a collection group and a rule under it, and sets the rule as Settings.reccj, which
        // is the rule the editor below shows.
        const qint64 g = mktest::AddGroup(QStringLiteral("组"), QStringLiteral("cj"));
        QVariantMap cols{{"name", QStringLiteral("A")}, {"g_id", g},       {"urlattr", "href"},
                         {"Urllist", "http://h/1.html"}, {"URLlogin", "http://h/login"}, {"subpageflag", 0}, {"sort", 0}, {"charset", 0}};
        rule = mktest::AddRuleRow(db, cols);
        ASSERT_GT(rule, 0);
        Settings.reccj = rule;
    }
    // Puts the default prompts back after the Boxes hooks of each case.
    void TearDown() override { Prompts() = ConfigPrompts(); }
    mktest::TestDb db;
    int rule = 0;
};

TEST_F(EditorKeysOpeners, ListAddressEditorFromTheRuleEditor) {
    struct Case {
        const char* name;
        std::function<void(Tfrm_editor*)> drive;
        QString list;  // the list field afterwards
        bool applyEnabled;
    };
    const Case cases[] = {
        {"Enter in the sequence dialog, 确定 in the editor",
         [](Tfrm_editor* ed) {
             TypeInto(ed->content, "http://h/p");
             auto watch = InNextModal([](QWidget* dlg) {
                 Retype(qobject_cast<TInputDlg*>(dlg)->Estart, "2");
                 Key(dlg, Qt::Key_Return);
             });
             Click(ed->Button(QStringLiteral("TB8")));
             TypeInto(ed->content, ".html");
             Click(ButtonOf(ed, QStringLiteral("确定")));
         },
         "http://h/1.html\nhttp://h/p<%s=noloop,2,1,1,2%>.html", true},
        {"Esc in the sequence dialog, then in the editor",
         [](Tfrm_editor* ed) {
             TypeInto(ed->content, "http://h/p");
             auto watch = InNextModal([](QWidget* dlg) { Key(dlg, Qt::Key_Escape); });
             Click(ed->Button(QStringLiteral("TB8")));
             EXPECT_TRUE(ed->isVisible());
             EXPECT_EQ(ed->content->toPlainText(), QStringLiteral("http://h/p"));
             Key(ed, Qt::Key_Escape);
         },
         "http://h/1.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes boxes;
        RunModalAs<TFrm_pz_cj>(
            [] { ShowCjEditor(nullptr); },
            [&](TFrm_pz_cj* cj) {
                // The list tab is opened first so that its tool button is shown and can be
                // clicked.
                cj->Pages()->setCurrentIndex(kCjTabList);
                QApplication::processEvents();
                const bool applyBefore = cj->ApplyButton()->isEnabled();
                EXPECT_FALSE(applyBefore);
                bool opened = false;
                auto watch = InNextModal([&](QWidget* w) {
                    auto* ed = qobject_cast<Tfrm_editor*>(w);
                    ASSERT_TRUE(ed);
                    opened = true;
                    EXPECT_EQ(WindowOf(ed)->transientParent(), WindowOf(cj));
                    EXPECT_EQ(ed->Mode(), kEditListAddress);
                    c.drive(ed);
                    EXPECT_FALSE(ed->isVisible());
                });
                Click(cj->Control(QStringLiteral("RzToolButton1")));
                EXPECT_TRUE(opened);
                EXPECT_EQ(QApplication::activeModalWidget(), cj);
                auto* memo = qobject_cast<QPlainTextEdit*>(cj->Control(QStringLiteral("DBMUrllist")));
                ASSERT_TRUE(memo);
                EXPECT_EQ(memo->toPlainText(), c.list);
                EXPECT_EQ(cj->ApplyButton()->isEnabled(), c.applyEnabled);
                // Cancelling drops the form's change, so the database still holds the old list
                // address.
                Click(cj->CancelButton());
            });
        EXPECT_EQ(mktest::ScalarSql(QStringLiteral("select Urllist from rule_c where id=%1").arg(rule)),
                  QStringLiteral("http://h/1.html"));
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('|').toStdString();
    }
}

}  // namespace
