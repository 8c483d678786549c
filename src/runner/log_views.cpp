// Log writer of the main window's text views.
#include "runner/log_views.h"

#include "platform/clock.h"
#include "platform/text.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <unistd.h>

namespace mk {

namespace {

// A view that never received an entry still has one empty block; this property tells
// an empty view from a view holding one empty line.
const char* const kHasLines = "mkHasLines";

// Removes the blocks [0, n) of the document (n < blockCount) in one edit.
void RemoveLeadingBlocks(QTextDocument* doc, int n) {
    if (n <= 0) return;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::Start);
    c.setPosition(doc->findBlockByNumber(n).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

}  // namespace

QString LogViewName(LogView view) {
    switch (view) {
    case LogView::Info: return QStringLiteral("工作记录");
    case LogView::Code: return QStringLiteral("采集源码");
    case LogView::CodeFx: return QStringLiteral("分析数据");
    case LogView::CodePost: return QStringLiteral("发送代码");
    case LogView::CodeResult: return QStringLiteral("返回信息");
    }
    return {};
}

QString LogEchoLines(const QString& time, LogView view, const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QRegularExpression stampOnly(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}$"));
    const QString prefix = time + QStringLiteral(" [") + LogViewName(view) + QStringLiteral("] ");
    QString out;
    for (const QString& line : text.split(lineBreak)) {
        const QString trimmed = TrimW(line);
        if (trimmed.isEmpty() || stampOnly.match(trimmed).hasMatch()) continue;
        out += prefix + line + u'\n';
    }
    return out;
}

namespace {

// Writes bytes to fd without ever blocking: in pieces no larger than PIPE_BUF, each only
// when the descriptor has room for it. False when the rest had to be dropped.
bool WriteWithoutBlocking(int fd, const char* data, size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return false;
        const ssize_t n = ::write(fd, data, std::min<size_t>(size, PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

void EchoLogEntry(int fd, LogView view, const QString& text) {
    // Lines that found standard error full (a reader that does not keep up) are dropped
    // and counted: the work of the program never waits for its readers.
    static int dropped = 0;
    const QString time = CurrentLocalTime().toString(QStringLiteral("HH:mm:ss"));
    QString lines = LogEchoLines(time, view, text);
    if (lines.isEmpty()) return;
    if (dropped > 0)
        lines.prepend(LogEchoLines(time, view, QStringLiteral("（标准错误输出未能及时读取，略去%1次记录）").arg(dropped)));
    const QByteArray bytes = lines.toUtf8();
    if (WriteWithoutBlocking(fd, bytes.constData(), size_t(bytes.size())))
        dropped = 0;
    else
        ++dropped;
}

QColor BgrToColor(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

int LogLineCount(const QPlainTextEdit* view) {
    if (!view || !view->property(kHasLines).toBool()) return 0;
    return view->document()->blockCount();
}

void ClearLogView(QPlainTextEdit* view) {
    if (!view) return;
    view->clear();
    view->setProperty(kHasLines, false);
}

void AppendLogEntry(QPlainTextEdit* view, const QString& text, uint32_t bgr) {
    if (!view) return;
    QTextDocument* doc = view->document();
    const bool wasUpdating = view->updatesEnabled();
    view->setUpdatesEnabled(false);

    const int lines = LogLineCount(view);
    if (lines > kLogLineCap) {
        // The oldest lines down to the cap, then the blank lines that would be left at
        // the top (only on this path), go in one edit.
        int drop = lines - kLogLineCap;
        const int count = doc->blockCount();
        while (drop < count && IsBlankW(doc->findBlockByNumber(drop).text())) ++drop;
        if (drop >= count)
            ClearLogView(view);
        else
            RemoveLeadingBlocks(doc, drop);
    }

    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setForeground(BgrToColor(bgr));
    c.beginEditBlock();
    if (view->property(kHasLines).toBool()) c.insertBlock(QTextBlockFormat(), fmt);
    c.setBlockCharFormat(fmt);
    c.insertText(body, fmt);
    c.endEditBlock();
    view->setProperty(kHasLines, true);

    view->setUpdatesEnabled(wasUpdating);
    view->moveCursor(QTextCursor::End);
    view->ensureCursorVisible();
}

std::vector<LogView> ViewsToClear(const QString& mode) {
    if (mode.isEmpty()) return {LogView::Code, LogView::CodeFx, LogView::CodePost};
    if (mode == u"all") return {LogView::Info, LogView::Code, LogView::CodeFx, LogView::CodePost, LogView::CodeResult};
    if (mode == u"info") return {LogView::Info};
    if (mode == u"codeview") return {LogView::Code};
    if (mode == u"codeview_fx") return {LogView::CodeFx};
    if (mode == u"codeview_post") return {LogView::CodePost};
    if (mode == u"codeview_result") return {LogView::CodeResult};
    return {};
}

}  // namespace mk
