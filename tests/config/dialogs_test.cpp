// Input dialog answers by mode, the tag editors' buttons and the fault selection at OK,
// and the small list controls.
#include "config/input_dialog.h"
#include "config/small_controls.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "fixtures/temp_dir.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Sends the key press and release straight to the widget without going through the event loop. The
// dialog's default button therefore fires while the focus stays in the field.
void PressEnter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Lasts for a whole test. While it lives, the inform prompt adds each message text to `shown`
// instead of showing a box. The destructor clears the hook again.
struct CapturedMessages {
    QStringList shown;
    CapturedMessages() {
        // The lambda captures this, so messages go to this instance for as long as it lives.
        Prompts().inform = [this](const QString& t) { shown << t; };
    }
    ~CapturedMessages() { Prompts().inform = nullptr; }
};

// Each case sets the mode before the dialog is built, fills some fields and presses OK. Multi-line
// answers come back with CRLF line breaks. A sequence answer is the loop flag, start, end, step,
// and then a fifth value that equals the start in every case here.
TEST(InputDialog, OkGivesTheAnswerOfEachMode) {
    struct Case {
        int mode;
        std::function<void(TInputDlg&)> fill;
        QString expected;
    };
    const Case cases[] = {
        {kInputLine, [](TInputDlg& d) { d.msg->setText(QStringLiteral("标题")); }, "标题"},
        {kInputLines, [](TInputDlg& d) { d.msgmult->setPlainText("a\nb"); }, "a\r\nb"},
        {kInputTimeFormat, [](TInputDlg& d) { d.msgmult->setPlainText("y-mm\ndd"); }, "y-mm\r\ndd"},
        {kInputSequence,
         [](TInputDlg& d) {
             d.Estart->setText("1");
             d.Eend->setText("10");
             d.Estep->setText("2");
             d.Eloop->setChecked(true);
         },
         "loop,1,10,2,1"},
        {kInputSequence,
         [](TInputDlg& d) {
             // The spaces around the start are dropped, giving 3. The end (1) is kept even though
             // it is below the start, and so is the large step.
             d.Estart->setText(" 3 ");
             d.Eend->setText("1");
             d.Estep->setText("1000");
         },
         "noloop,3,1,1000,3"},
        {kInputSequence, [](TInputDlg& d) { d.Estep->setText(""); }, "noloop,5,1,1,5"},  // initial values, blank step
        {kInputLoopSequence, [](TInputDlg&) {}, "loop,5,1,1,5"},
        {kInputPosition,
         [](TInputDlg& d) {
             // A minimum above the maximum is swapped, so 5 and 3 give "3-5". Equal bounds give
             // the single value, as in the next case.
             d.Emin->setText("5");
             d.Emax->setText("3");
         },
         "3-5"},
        {kInputPosition,
         [](TInputDlg& d) {
             d.Emin->setText("4");
             d.Emax->setText("4");
         },
         "4"},
        {kInputPosition, [](TInputDlg& d) { d.Emin->setText(""); }, "1"},
        {kInputPassword, [](TInputDlg& d) { d.msg->setText("abc123"); }, "abc123"},
    };
    // InputText is cleared before each OK, so an answer left over from the previous case cannot
    // make this case pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        SetInputMode(c.mode);
        TInputDlg dlg;
        c.fill(dlg);
        InputText.clear();
        // An ASSERT failure here returns from the whole test, so the later cases are not run.
        ASSERT_TRUE(dlg.Ok());
        EXPECT_EQ(InputText, c.expected);
    }
    // Password mode has to be set before construction for the line edit to mask its text.
    SetInputMode(kInputPassword);
    TInputDlg masked;
    EXPECT_EQ(masked.msg->echoMode(), QLineEdit::Password);
}

TEST(InputDialog, EnterOnAnEmptyStartKeepsTheDialogOpenWithAMessage) {
    CapturedMessages messages;
    SetInputMode(kInputSequence);
    TInputDlg dlg;
    dlg.show();
    dlg.Estart->setText("");
    dlg.Estart->setFocus();
    InputText.clear();
    PressEnter(dlg.Estart);  // the default button, without leaving the field
    EXPECT_TRUE(dlg.isVisible());
    // A result of 0 means the dialog was neither accepted nor rejected.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(InputText.isEmpty());
    // The blank start has been put back as "1" before the message is shown.
    EXPECT_EQ(dlg.Estart->text(), QStringLiteral("1"));
    ASSERT_FALSE(messages.shown.isEmpty());
    EXPECT_EQ(messages.shown.last(), QStringLiteral("此处必须为数字"));
    // Corrected, Enter closes it with the answer.
    PressEnter(dlg.Estart);
    // The second Enter is accepted with start, end, step and fifth value all 1.
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(InputText, QStringLiteral("noloop,1,1,1,1"));
}

// The cases expect the lowest free number from 1 to 9. A bare <%ITEMDATA%> counts as number 1,
// letter case is ignored, gaps are filled first (1 and 3 give 2), and an empty string means all
// nine are taken.
TEST(TagEditors, NextItemTag) {
    const std::pair<QString, QString> cases[] = {
        {"", "<%itemdata1%>"},
        {"<%ITEMDATA%> <%itemdata2%>", "<%itemdata3%>"},
        {"<%itemdata1%><%itemdata3%>", "<%itemdata2%>"},
        {"<%itemdata%><%itemdata2%><%itemdata3%><%itemdata4%><%itemdata5%><%itemdata6%><%itemdata7%><%itemdata8%>"
         "<%itemdata9%>",
         ""},
    };
    for (const auto& [text, tag] : cases) EXPECT_EQ(NextItemTag(text), tag) << text.toStdString();

    CapturedMessages messages;
    Tfrm_editor ed;
    ed.SetMode(kEditFind);
    ed.content->setPlainText(cases[3].first);
    // With all nine tags present, TB2 leaves the text unchanged and only informs.
    ed.Button("TB2")->click();
    EXPECT_EQ(ed.content->toPlainText(), cases[3].first);
    EXPECT_EQ(messages.shown.value(0), QStringLiteral("不能插入更多参数标记"));
}

TEST(TagEditors, ButtonsInsertTagsAndCancelInsertsNothing) {
    CapturedMessages messages;
    QString answer;
    // Replaces the input dialog, so every tag button gets `answer`. An empty answer stands for
    // Cancel.
    AskInputHook = [&answer](int, const QString&) { return answer; };
    Tfrm_editor ed;
    ed.SetMode(kEditFind);
    ed.content->setPlainText("x");
    // The caret is at the end, so inserted tags follow the "x".
    ed.content->moveCursor(QTextCursor::End);
    answer = "1-9";
    ed.Button("TB7")->click();
    EXPECT_EQ(ed.content->toPlainText(), QStringLiteral("x<%r=1-9%>"));
    answer.clear();  // a cancelled dialog
    ed.Button("TB7")->click();
    // The time tag is also skipped on an empty answer.
    ed.Button("TBtime")->click();
    EXPECT_EQ(ed.content->toPlainText(), QStringLiteral("x<%r=1-9%>"));
    answer = "2-4";
    ed.Button("TBrndpos")->click();
    ed.Button("TBrndpos")->click();  // a second position tag is refused
    EXPECT_EQ(ed.content->toPlainText(), QStringLiteral("x<%r=1-9%><%p=2-4%>"));
    EXPECT_EQ(messages.shown.value(0), QStringLiteral("此标记已存在，不能重复插入"));
    // TBNull replaces the whole content rather than inserting at the caret.
    ed.Button("TBNull")->click();
    EXPECT_EQ(ed.content->toPlainText(), QStringLiteral("<%null%>"));

    ed.SetMode(kEditListAddress);
    EXPECT_EQ(ed.content->toPlainText(), QStringLiteral("http://"));
    EXPECT_FALSE(ed.Button("TB1")->isVisibleTo(&ed));
    ed.content->setPlainText("http://x/<%s=noloop,1,100,1,1%>.html");
    // The preview shows 50 non-empty lines, although the sequence tag covers 1 to 100.
    EXPECT_EQ(ed.precontent->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 50);
    answer = "loop,1,3,1,1";
    ed.Button("TB9")->click();
    EXPECT_TRUE(ed.content->toPlainText().contains(QStringLiteral("<%l=loop,1,3,1,1%>")));
    // A second loop tag is not added; only one "<%l=" remains.
    ed.Button("TB9")->click();
    EXPECT_EQ(ed.content->toPlainText().count(QStringLiteral("<%l=")), 1);
    AskInputHook = nullptr;
}

TEST(TagEditors, OkSelectsTheFaultInMultiLineText) {
    CapturedMessages messages;
    // The faulty tag sits on the third line, after two line breaks and Chinese text.
    const QString text = QStringLiteral("第一行\n第二行\n前<%var%><%var%>后");
    // The shown text is known to fail CheckEditorText before the editor is tried.
    const EditorCheck c = CheckEditorText(text, 1);
    ASSERT_FALSE(c.ok);
    Tfrm_editor ed;
    ed.SetMode(kEditFind);
    ed.content->setPlainText(text);
    EXPECT_FALSE(ed.Ok());
    EXPECT_EQ(messages.shown.value(0), QStringLiteral("标记使用错误，请修改"));
    EXPECT_EQ(ed.content->textCursor().selectedText(), QStringLiteral("<%var%><%var%>"));
    // The selection is counted in the editor's text, where a line break is one character.
    // "第一行\n第二行\n前" is 9 characters, so the selection starts at 9, while in the CRLF text of
    // EditorText the tag starts at 11.
    EXPECT_EQ(ed.content->textCursor().selectionStart(), text.indexOf(QStringLiteral("<%")));
    // EditorText is written with CRLF even when OK refuses.
    EXPECT_EQ(EditorText, QStringLiteral("第一行\r\n第二行\r\n前<%var%><%var%>后"));

    ed.content->setPlainText(QStringLiteral("a\nb<%r=1-2%>"));
    EXPECT_TRUE(ed.Ok());
    EXPECT_EQ(EditorText, QStringLiteral("a\r\nb<%r=1-2%>"));

    Tfrm_posteditor pe;
    pe.content->setPlainText(QStringLiteral("<[标题]>\n<[time=y]>"));
    // The post editor accepts its own <[...]> tags.
    EXPECT_TRUE(pe.Ok());
}

TEST(SmallControls, ValuesStayInStepWithItems) {
    TCjComboBox combo;
    combo.addItems({QStringLiteral("1 文章重复"), QStringLiteral("2 标题为空")});
    // Values are matched to items by index; SelectValue looks up the value and picks the item at
    // the same row.
    combo.SetValues({"1", "2"});
    ASSERT_TRUE(combo.SelectValue("2"));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.CurrentValue(), QStringLiteral("2"));
    EXPECT_FALSE(combo.SelectValue("9"));

    TCjCheckListBox list;
    list.AddItem("a", true);
    list.AddItem("b");
    list.AddItem("c", true);
    list.Values() << "10" << "20";  // one value short: the third item has none
    // Items a and c are checked, but c has no value, so only a's "10" is returned.
    EXPECT_EQ(list.CheckedValues(), QStringList{"10"});
}

TEST(SmallControls, HelpPopupIsReusedAndFolderPickerFallsBack) {
    ShowHelp(QStringLiteral("标题一"), QStringLiteral("正文一"));
    TFrm_help* first = HelpPopup();
    ShowHelp(QStringLiteral("标题二"), QStringLiteral("正文二 ☃"));
    // The second call reuses the same window and replaces its caption and text.
    EXPECT_EQ(HelpPopup(), first);
    EXPECT_EQ(first->Headp->text(), QStringLiteral("标题二"));
    EXPECT_EQ(first->info->toPlainText(), QStringLiteral("正文二 ☃"));
    first->close();
    // Closing only schedules deletion. Handling the deferred deletes destroys the popup, after
    // which HelpPopup() returns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(HelpPopup(), nullptr);

    mktest::TempDir dir;
    TFolderDialog fd;
    fd.Directory = dir.file("missing");
    // A directory that does not exist falls back to the application's own folder.
    EXPECT_EQ(fd.StartFolder(), QCoreApplication::applicationDirPath());
    fd.DialogX = -20;
    // A negative x is clamped to 0.
    EXPECT_EQ(fd.XYPosition().x(), 0);
    QString offered;
    // Replaces the folder picker; an empty return stands for Cancel.
    TFolderDialog::PickHook = [&](const QString& start) {
        offered = start;
        return QString();
    };
    EXPECT_FALSE(fd.Execute());
    EXPECT_EQ(fd.Directory, dir.file("missing"));  // unchanged on Cancel
    TFolderDialog::PickHook = [&](const QString&) { return dir.path(); };
    EXPECT_TRUE(fd.Execute());
    EXPECT_EQ(fd.Directory, dir.path());
    TFolderDialog::PickHook = nullptr;
    // Both the file and the javascript schemes are refused.
    EXPECT_FALSE(OpenWebAddress(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(OpenWebAddress(QStringLiteral("javascript:alert(1)")));
}

}  // namespace

namespace {

// With a margin of 50, an edge snaps when it is closer than 50: x 49 snaps to 0, while x 50 stays.
// Top right: the right edge at 960 is 40 from 1000, so x becomes 800, and y 10 becomes 0. Bottom:
// 690+100 is 10 from 800, so y becomes 700. A frame hanging off the screen is pulled in to x 0 and
// y 700.
TEST(SmallControls, WindowsSnapToScreenEdgesWithinTheMargin) {
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        QRect frame;
        QPoint expected;
    };
    const Case cases[] = {
        {QRect(49, 300, 200, 100), QPoint(0, 300)},      // near the left edge
        {QRect(50, 300, 200, 100), QPoint(50, 300)},     // just outside the margin
        {QRect(760, 10, 200, 100), QPoint(800, 0)},      // near the top right corner
        {QRect(300, 690, 200, 100), QPoint(300, 700)},   // near the bottom
        {QRect(-30, 720, 200, 100), QPoint(0, 700)},     // partly off screen
    };
    // The frame's x in the failure message tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(SnappedPosition(c.frame, screen, 50), c.expected) << c.frame.x();
}

}  // namespace
