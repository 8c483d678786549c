// The log writer of the text views: the 5000-line cap, colours and clearing modes.
#include "runner/log_views.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace mk;

namespace {

// One entry of n lines "line0" ... ; the lines whose numbers are listed are blank.
QString Lines(int n, std::initializer_list<int> blank = {}) {
    QStringList l;
    // Blank lines are a tab and a space, so whitespace and control characters must count as blank.
    // Lines are joined with CRLF so that each pair counts as a single break.
    for (int i = 0; i < n; ++i) l << (std::find(blank.begin(), blank.end(), i) != blank.end() ? QString("\t ") : QString("line%1").arg(i));
    return l.join("\r\n");
}

QString FirstLine(QPlainTextEdit& v) { return v.document()->firstBlock().text(); }
QString LastLine(QPlainTextEdit& v) { return v.document()->lastBlock().text(); }

// The cursor is moved one character into the block because `charFormat()` reports the character
// before the cursor. At the very start of a block, that would be the previous block's format.
QColor ColourAtLine(QPlainTextEdit& v, int line) {
    const QTextBlock b = v.document()->findBlockByNumber(line);
    QTextCursor c(b);
    c.movePosition(QTextCursor::NextCharacter);
    return c.charFormat().foreground().color();
}

}  // namespace

// Each case appends one entry to a view already holding `lines` lines. The view is cut back to
// 5000 lines before the entry goes in. Then any blank lines left at the top are removed. With 5003
// lines, line0 to line2 go, leaving 5000, and the entry makes 5001. With blanks at 3 and 4, those
// go too, leaving 4998 + 1 = 4999.
TEST(LogCap, OldestLinesGoThenLeadingBlankLinesOnlyPastTheCap) {
    struct Case {
        const char* what;
        int lines;
        std::initializer_list<int> blank;
        int after;
        QString first;
    } cases[] = {
        {"5003 lines lose the three oldest", 5003, {}, 5001, "line3"},
        {"blank lines left at the top go as well", 5003, {3, 4}, 4999, "line5"},
        {"control characters count as blank", 5001, {1}, 5000, "line2"},
        {"exactly 5000 lines: nothing removed", 5000, {}, 5001, "line0"},
        {"at 5000 leading blank lines stay", 5000, {0, 1}, 5001, "\t "},
        {"below the cap nothing happens", 10, {0}, 11, "\t "},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh view so that no lines carry over between cases.
        QPlainTextEdit v;
        AppendLogEntry(&v, Lines(c.lines, c.blank), LogColour::Black);
        // This first checks that a CRLF-joined entry of n lines is counted as exactly n lines,
        // before the cap is tested.
        ASSERT_EQ(LogLineCount(&v), c.lines) << c.what;
        AppendLogEntry(&v, "new entry", LogColour::Red);
        EXPECT_EQ(LogLineCount(&v), c.after) << c.what;
        EXPECT_EQ(FirstLine(v), c.first) << c.what;
        EXPECT_EQ(LastLine(v), "new entry") << c.what;
    }
}

// After the two "old" lines are cut, 5000 empty lines remain. All of them count as leading blanks
// and go, so "x" becomes the only line instead of following an empty one.
TEST(LogCap, AllBlankAfterTheCapEmptiesTheViewBeforeTheEntry) {
    QPlainTextEdit v;
    QStringList l;
    for (int i = 0; i < 5002; ++i) l << (i < 2 ? "old" : "");
    AppendLogEntry(&v, l.join("\n"), LogColour::Black);
    AppendLogEntry(&v, "x", LogColour::Black);
    EXPECT_EQ(LogLineCount(&v), 1);
    EXPECT_EQ(FirstLine(v), "x");
}

// Every entry after the first starts a new line. A leading or trailing CRLF adds one more (empty)
// line. CRLF, a lone CR and a lone LF each give exactly one break.
TEST(LogEntries, LineBreaksAndBlankEntries) {
    QPlainTextEdit v;
    EXPECT_EQ(LogLineCount(&v), 0);
    AppendLogEntry(&v, "执行：a", LogColour::Black);
    AppendLogEntry(&v, "\r\n状态：b", LogColour::Black);
    AppendLogEntry(&v, QString(88, '=') + "\r\n", LogColour::Green);
    AppendLogEntry(&v, "c\rd\ne", LogColour::Black);
    EXPECT_EQ(v.toPlainText(), "执行：a\n\n状态：b\n" + QString(88, '=') + "\n\nc\nd\ne");
    AppendLogEntry(nullptr, "ignored", 0);  // no view: nothing happens
    ClearLogView(&v);
    // Clearing brings the count back to the 0 of a never-used view.
    EXPECT_EQ(LogLineCount(&v), 0);
    AppendLogEntry(&v, "", LogColour::Black);
    EXPECT_EQ(LogLineCount(&v), 1) << "an empty entry is one empty line";
}

// Colour values keep red in the low byte and blue in the high byte. For example, 0xF5FAED gives
// red 0xED, green 0xFA and blue 0xF5.
TEST(LogColours, WindowsValuesAreBlueGreenRed) {
    struct Case {
        uint32_t bgr;
        QColor rgb;
    } cases[] = {
        {LogColour::Black, QColor(0, 0, 0)},        {LogColour::Blue, QColor(0, 0, 255)},
        {LogColour::Red, QColor(255, 0, 0)},        {LogColour::Green, QColor(0, 128, 0)},
        {LogColour::Purple, QColor(128, 0, 128)},   {LogColour::Gray, QColor(128, 128, 128)},
        {LogColour::Teal, QColor(0, 128, 128)},     {0xF5FAED, QColor(0xED, 0xFA, 0xF5)},
    };
    for (const Case& c : cases) EXPECT_EQ(BgrToColor(c.bgr), c.rgb) << std::hex << c.bgr;

    QPlainTextEdit v;
    AppendLogEntry(&v, "错误：x", LogColour::Red);
    AppendLogEntry(&v, "\r\n状态：y", LogColour::Blue);
    EXPECT_EQ(ColourAtLine(v, 0), QColor(255, 0, 0));
    EXPECT_EQ(ColourAtLine(v, 2), QColor(0, 0, 255));
}

// Mode names match case-sensitively with no trimming, and unknown names clear nothing. The empty
// mode clears only the three code views, leaving Info and CodeResult.
TEST(ClearModes, ExactNamesOnly) {
    using V = std::vector<LogView>;
    struct Case {
        QString mode;
        V views;
    } cases[] = {
        {"", {LogView::Code, LogView::CodeFx, LogView::CodePost}},
        {"all", {LogView::Info, LogView::Code, LogView::CodeFx, LogView::CodePost, LogView::CodeResult}},
        {"info", {LogView::Info}},
        {"codeview", {LogView::Code}},
        {"codeview_fx", {LogView::CodeFx}},
        {"codeview_post", {LogView::CodePost}},
        {"codeview_result", {LogView::CodeResult}},
        {"Info", {}},
        {"ALL", {}},
        {"codeview ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ViewsToClear(c.mode), c.views) << c.mode.toStdString();
}

// A headless run's standard error: one line per non-blank line of the entry, with the time
// and the view; a time stamp line of the entry is carried by the prefix.
TEST(LogEcho, LinesCarryTimeAndViewName) {
    struct Case {
        LogView view;
        QString text;
        QString lines;
    } cases[] = {
        {LogView::Info, QString::fromUtf8("10:15:02\r\n执行：开始处理文章： 标题"),
         QString::fromUtf8("10:15:02 [工作记录] 执行：开始处理文章： 标题\n")},
        {LogView::Info, QString::fromUtf8("\r\n状态：没有待处理的文章"),
         QString::fromUtf8("10:15:02 [工作记录] 状态：没有待处理的文章\n")},
        {LogView::Info, "\r\n", ""},
        {LogView::Info, " \t", ""},
        {LogView::Info, "a\rb\nc\r\n\r\nd",
         QString::fromUtf8("10:15:02 [工作记录] a\n10:15:02 [工作记录] b\n10:15:02 [工作记录] c\n"
                           "10:15:02 [工作记录] d\n")},
        {LogView::Info, QString::fromUtf8("时间 9:05:00 到"), QString::fromUtf8("10:15:02 [工作记录] 时间 9:05:00 到\n")},
        {LogView::CodeResult, "[ok]", QString::fromUtf8("10:15:02 [返回信息] [ok]\n")},
    };
    // The time is passed in, so every expected line can carry the same fixed prefix. Blank or
    // whitespace-only lines produce no output, and a time that only appears inside the text is
    // kept as written.
    for (const Case& c : cases) EXPECT_EQ(LogEchoLines("10:15:02", c.view, c.text), c.lines) << c.text.toStdString();
    // These are the names of the three views whose echo is not covered by the cases above.
    EXPECT_EQ(LogViewName(LogView::Code), QString::fromUtf8("采集源码"));
    EXPECT_EQ(LogViewName(LogView::CodeFx), QString::fromUtf8("分析数据"));
    EXPECT_EQ(LogViewName(LogView::CodePost), QString::fromUtf8("发送代码"));
}

// A reader that does not keep up never holds the program: with the pipe full the entry is
// dropped at once, and the next entry that goes out says how many were left out.
TEST(LogEcho, FullPipeDropsEntriesInsteadOfBlocking) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int flags = ::fcntl(fds[1], F_GETFL);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    // Non-blocking writes fill the pipe until `write` fails, so the pipe has no room left.
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, flags), 0);  // blocking again, as a real stderr is

    // Both entries must return at once without being written; the test would hang here otherwise.
    EchoLogEntry(fds[1], LogView::Info, QString::fromUtf8("错误：一"));   // would block forever
    EchoLogEntry(fds[1], LogView::Info, QString::fromUtf8("错误：二"));

    std::vector<char> buf(1 << 20);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // The read end is made non-blocking so that draining stops when the pipe is empty instead of
    // waiting for more data.
    while (::read(fds[0], buf.data(), buf.size()) > 0) {
    }
    EchoLogEntry(fds[1], LogView::Info, QString::fromUtf8("状态：三"));
    // One read collects everything the third entry wrote.
    const ssize_t n = ::read(fds[0], buf.data(), buf.size());
    ASSERT_GT(n, 0);
    const QString out = QString::fromUtf8(buf.data(), int(n));
    // The two dropped entries are reported as a count inside the next write.
    EXPECT_TRUE(out.contains(QString::fromUtf8("略去2次记录"))) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QString::fromUtf8("[工作记录] 状态：三\n"))) << out.toStdString();
    // Exactly two lines come out: the notice line first, then the entry, which ends the output.
    EXPECT_EQ(out.count(u'\n'), 2);
    ::close(fds[0]);
    ::close(fds[1]);
}
