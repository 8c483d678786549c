// The update window of gorvi and its check routine.
#include "updater/update_window.h"

#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/text.h"
#include "updater/cmdline.h"
#include "updater/upd_http.h"
#include "updater/update_list.h"
#include "updater/update_run.h"
#include "updater/update_trust.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mk {

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// The window's rows at their usual sizes: the log, then the progress panel with the
// progress line on top and the state message (three lines) below it, then the buttons.
constexpr int kWindowHeight = 264;
constexpr int kLogTop = 8;
constexpr int kLogHeight = 146;
constexpr int kPanelTop = 158;
constexpr int kMessageTop = 20;
constexpr int kMessageHeight = 50;
constexpr int kButtonTop = 232;

// Lays text out in lines no wider than width, breaking inside a word only where the
// word alone is wider than a line. Returns the height of all lines.
qreal layOutMessage(QTextLayout& layout, const QString& text, const QFont& font, int width) {
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(laid);
    layout.setFont(font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QFont songFont() {
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    return f;
}

void echo(const QString& text) {
    if (Tfrm_update::EchoToStderr() && !text.isEmpty())
        std::fprintf(stderr, "gorvi: %s\n", text.toUtf8().constData());
}

void setLabelColour(QLabel* label, QColor colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

MessageLabel::MessageLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

std::vector<MessageLabel::Line> MessageLabel::Lines(int width) const {
    QTextLayout layout;
    layOutMessage(layout, text(), font(), width);
    std::vector<Line> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextRect()});
    }
    return lines;
}

int MessageLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    QTextLayout layout;
    const qreal h = text().isEmpty() ? 0 : layOutMessage(layout, text(), font(), width - m.left() - m.right());
    return int(std::ceil(h)) + m.top() + m.bottom();
}

QSize MessageLabel::sizeHint() const { return QSize(width(), heightForWidth(width())); }

QSize MessageLabel::minimumSizeHint() const {
    // Any line can break after one character.
    return QSize(fontMetrics().maxWidth() + contentsMargins().left() + contentsMargins().right(),
                 fontMetrics().height());
}

void MessageLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    QTextLayout layout;
    layOutMessage(layout, text(), font(), contentsRect().width());
    layout.draw(&painter, contentsRect().topLeft());
}

bool HeadlessDisplay() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

bool Tfrm_update::EchoToStderr() { return UpdMode == 1 || HeadlessDisplay(); }

Tfrm_update::Tfrm_update()
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("MK更新"));
    setFixedSize(360, kWindowHeight);
    setFont(songFont());

    rlog = new QTextEdit(this);
    rlog->setReadOnly(true);
    rlog->setFont(songFont());
    rlog->setGeometry(8, kLogTop, 344, kLogHeight);

    // The progress line, and below it the state message on three lines, more when it
    // needs them: a step error names the file and what to close, and all of it stays
    // readable.
    pan_pb = new QWidget(this);
    pan_pb->setGeometry(8, kPanelTop, 344, kMessageTop + kMessageHeight);
    Label1 = new QLabel(QStringLiteral("进度："), pan_pb);
    Label1->setGeometry(0, 0, 36, 16);
    lab_pb = new QLabel(QStringLiteral("0"), pan_pb);
    lab_pb->setGeometry(36, 0, 60, 16);
    PBar = new QProgressBar(pan_pb);
    PBar->setGeometry(100, 1, 244, 14);
    PBar->setRange(0, 100);
    PBar->setValue(0);
    PBar->setTextVisible(false);
    Lab_msg = new MessageLabel(pan_pb);
    Lab_msg->setGeometry(0, kMessageTop, 344, kMessageHeight);
    pan_pb->setVisible(false);

    btn_update = new QPushButton(QStringLiteral("立即更新"), this);
    btn_update->setGeometry(196, kButtonTop, 75, 25);
    btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    btn_cancel->setGeometry(277, kButtonTop, 75, 25);
    QObject::connect(btn_update, &QPushButton::clicked, this, [this] { onUpdateClicked(); });
    QObject::connect(btn_cancel, &QPushButton::clicked, this, [this] { close(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    QObject::connect(Timer1, &QTimer::timeout, this, [] { UpdWatchdogTick(); });
    Timer1->start();

    UpdSetProgress = [this](int p) {
        PBar->setValue(p);
        PBar->repaint();
    };
    UpdProgress = [this] { return PBar->value(); };

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

Tfrm_update::~Tfrm_update() {
    UpdSetProgress = nullptr;
    UpdProgress = nullptr;
}

void Tfrm_update::closeEvent(QCloseEvent* e) {
    UpdCancelled = true;
    closed_ = true;
    AbortUpdClients();
    UpdFiles.clear();
    QWidget::closeEvent(e);
    if (OnClosed) OnClosed();
}

void Tfrm_update::ShowReading(bool reading) {
    rlog->setPlaceholderText(reading ? QStringLiteral("正在读取更新信息，请稍候……") : QString());
    if (reading) {
        btn_update->setText(QStringLiteral("立即更新"));
        btn_update->setEnabled(false);
    }
}

void Tfrm_update::showEvent(QShowEvent* e) {
    // The window stays on top from its creation; the first showing brings it forward.
    if (firstActivation_) {
        firstActivation_ = false;
        raise();
        activateWindow();
    }
    QWidget::showEvent(e);
}

void Tfrm_update::onUpdateClicked() {
    btn_update->setEnabled(false);
    switch (tag_) {
    case 1:
        SetMessage(QString(), Qt::black);
        CheckUpdates(*this);
        if (tag_ == 0) RunUpdate(*this);
        break;
    case 2:
        StartMainProgram();
        close();
        break;
    default:
        RunUpdate(*this);
        break;
    }
}

void Tfrm_update::ShowFailure(const QString& text) {
    rlog->setPlainText(text);
    echo(text);
    Lab_msg->clear();
    FitMessageRow();
    setLabelColour(lab_pb, Qt::black);
    btn_update->setText(QStringLiteral("重试"));
    tag_ = 1;
    btn_update->setEnabled(true);
    btn_update->setVisible(true);
}

void Tfrm_update::ShowStepError(const QString& text) {
    SetMessage(text, kRed);
    btn_update->setText(QStringLiteral("重试"));
    tag_ = 1;
    btn_update->setEnabled(true);
    btn_update->setVisible(true);
}

void Tfrm_update::AddLogLine(const QString& text, QColor colour) {
    QTextCursor c = rlog->textCursor();
    c.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setForeground(colour);
    if (!rlog->document()->isEmpty()) c.insertBlock();
    c.insertText(text, fmt);
    rlog->setTextCursor(c);
    echo(text);
}

void Tfrm_update::ClearLog() {
    rlog->clear();
    rlog->setTextColor(Qt::black);
}

void Tfrm_update::SetMessage(const QString& text, QColor colour, bool asHint) {
    Lab_msg->setText(text);
    setLabelColour(Lab_msg, colour);
    if (asHint) Lab_msg->setToolTip(text);
    FitMessageRow();
    echo(text);
}

void Tfrm_update::FitMessageRow() {
    // The log keeps three lines of text.
    const int smallestLog = 3 * QFontMetrics(rlog->font()).lineSpacing() + 2 * rlog->frameWidth() +
                            2 * int(std::ceil(rlog->document()->documentMargin()));
    const int extra = std::max(0, Lab_msg->heightForWidth(Lab_msg->width()) - kMessageHeight);
    const int fromLog = std::min(extra, std::max(0, kLogHeight - smallestLog));
    const int grow = extra - fromLog;
    setFixedSize(width(), kWindowHeight + grow);
    rlog->setGeometry(rlog->x(), kLogTop, rlog->width(), kLogHeight - fromLog);
    pan_pb->setGeometry(pan_pb->x(), kPanelTop - fromLog, pan_pb->width(), kMessageTop + kMessageHeight + extra);
    Lab_msg->setGeometry(Lab_msg->x(), kMessageTop, Lab_msg->width(), kMessageHeight + extra);
    btn_update->move(btn_update->x(), kButtonTop + grow);
    btn_cancel->move(btn_cancel->x(), kButtonTop + grow);
}

void Tfrm_update::SetCounter(const QString& text, QColor colour) {
    lab_pb->setText(text);
    setLabelColour(lab_pb, colour);
}

void ShowNoUpdate(Tfrm_update& w) {
    w.rlog->setPlainText(QStringLiteral("无可用更新"));
    echo(QStringLiteral("无可用更新"));
    w.Lab_msg->clear();
    w.FitMessageRow();
    w.btn_update->setVisible(false);
}

void StartMainProgram() {
    if (UpdPid != 0 && MainProgramAlive()) return;
    if (UpdMainPath.isEmpty()) return;
    StartProgram(UpdMainPath, SplitQuotedItems(UpdMainParams));
}

bool ShowUpdaterBox(QWidget* owner, const QString& text, bool okCancel) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text,
                    okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok, owner);
    box.setDefaultButton(QMessageBox::Ok);
    // A message box sets its window flags anew when its modality is set, so the hint is
    // set after it: a box that does not stay on top opens behind the window of another
    // updater, which does.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Qt asks for a modal window's activation when it maps it and the window manager
    // raises what it activates; without one, the X server puts a new window on top. The
    // box asks once more once shown, in case a window manager has left it behind
    // another window.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    return box.exec() == QMessageBox::Ok;
}

void CheckUpdates(Tfrm_update& w) {
    w.ClearLog();
    // Until the list is read there is nothing to install: the button waits for the
    // outcome, which enables, hides or renames it.
    w.ShowReading(true);
    const IniFile ini(ProgramIniPath());
    if (UpdEdition.isEmpty()) UpdEdition = TrimW(ini.ReadString(QStringLiteral("product"), QStringLiteral("type")));
    const QString installed = TrimW(ini.ReadString(QStringLiteral("product"), QStringLiteral("ver")));
    const QString softname = TrimW(ini.ReadString(QStringLiteral("product"), QStringLiteral("softname")));
    if (UpdEdition.isEmpty() || installed.isEmpty()) {
        w.ShowReading(false);
        w.ShowFailure(QStringLiteral("获取版本信息失败"));
    } else {
        const int result = FetchUpdateList(w, UpdEdition, installed);
        w.ShowReading(false);
        switch (result) {
        case kListNothingNew:
            ShowNoUpdate(w);
            break;
        case kListNewer: {
            const bool listed = ListReleases(w);
            if (UpdMode == 1) {
                w.btn_update->setEnabled(false);
                if (listed) RunUpdate(w);
                StartMainProgram();
            } else if (UpdMode == 3 && listed) {
                if (!softname.isEmpty()) {
                    w.SetMessage(QStringLiteral("更新前请关闭主程序和相关文件"), kBlue, true);
                    // A name without a folder is taken from the program folder.
                    UpdMainPath = QFileInfo(softname).isAbsolute() ? softname : ProgramFolder() + QLatin1Char('/') + softname;
                    UpdPid = 0;
                    WatchMainProgram(0);
                } else {
                    w.ShowFailure(QStringLiteral("获取程序信息失败"));
                    w.SetMessage(QStringLiteral("无法启动更新"), kBlue, true);
                    w.btn_cancel->setText(QStringLiteral("关闭"));
                    w.btn_update->setVisible(false);
                }
            }
            break;
        }
        case kListXmlError:
            w.AddLogLine(QStringLiteral("执行更新失败"), kRed);
            break;
        case kListNoData:
            w.ShowFailure(QStringLiteral("获取更新信息无可用数据"));
            break;
        case kListInvalid:
            w.ShowFailure(QStringLiteral("获取更新信息无效"));
            break;
        case kListFetchFailed:
            w.ShowFailure(QStringLiteral("获取更新信息失败"));
            break;
        default:
            w.ShowFailure(QStringLiteral("程序版本无效"));
            break;
        }
    }
    if (UpdMode == 1) w.close();
}

}  // namespace mk
