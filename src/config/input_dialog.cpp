// The input dialog: one line, several lines, sequences, time formats, position counts and
// the masked line of the lock prompt.
#include "config/input_dialog.h"

#include "config/ui_helpers.h"
#include "platform/text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace mk {

// The dialog's answer, read by callers after it closes; AskInput clears it first, Ok fills it, and
// a cancel leaves it empty.
QString InputText;
// When set, AskInput returns this function's answer (given the mode and prompt) instead of showing
// the dialog; a null QString counts as not confirmed, an empty but non-null one as confirmed.
std::function<QString(int, const QString&)> AskInputHook;

namespace {

// Read only by the TInputDlg constructor into mode_, so SetInputMode must come before the dialog
// is built (AskInput does it in that order).
int g_inputMode = 1;

// An optional sign followed by digits, with no trimming here: "-12" passes, while "", " 3" and
// "1.5" fail, so callers trim first.
bool IsWholeNumber(const QString& t) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(t).hasMatch();
}

// A whole number field: blank means 1; the value is limited to [lo, hi].
qint64 NumberOr1(const QString& text, qint64 lo, qint64 hi) {
    // Example: "250" with [1, 100] gives 100, "-3" with [0, 100] gives 0; text that does not parse
    // (letters, or a value beyond qint64) gives 1 like a blank.
    const QString t = TrimW(text);
    if (t.isEmpty()) return 1;
    bool ok = false;
    qint64 v = t.toLongLong(&ok);
    if (!ok) return 1;
    return std::clamp(v, lo, hi);
}

// A time-format tool button: its object name, caption, the code it inserts into the multi-line box
// and its tooltip.
struct TimeButton {
    const char* name;
    const char* caption;
    const char* inserts;
    const char* hint;
};
const TimeButton kZhButtons[] = {
    {"tbyear_zh", "年", "Y", "中文年份代码格式\nYYYY：4位中文数字，如 “一九九七”\nYY：2位中文数字，如 “九七”、“一二”"},
    {"tbmonth_zh", "月", "M", "中文月份代码格式\nM：中文月份，如 “一”、“十二”"},
    {"tbday_zh", "日", "D", "中文日期代码格式\nD：中文日期，如 “三”、“二十一”"},
    {"tbhour_zh", "时", "H", "中文小时代码格式\nH：中文小时，如 “八”、“二十三”"},
    {"tbminute_zh", "分", "I", "中文分钟代码格式\nI：中文分钟，如 “五”、“四十”"},
    {"tbsecond_zh", "秒", "S", "中文秒钟代码格式\nS：中文秒钟，如 “九”、“五十九”"},
    {"tbweek_zh", "星期", "W", "中文星期代码格式\nW：中文星期，如 “星期一”"},
    {"tbnormal_zh", "标准中文日期", "Y年M月D日", "标准中文日期格式代码：Y年M月D日"},
};
const TimeButton kNumButtons[] = {
    {"tbyear", "年", "y", "数字年份代码格式\ny、yyyy：4位年份，如 “1997”\nyy：2位年份，如 “97”"},
    {"tbmonth", "月", "m", "数字月份代码格式\nm：数字不补0，如 “1”、“12”\nmm：数字补0，如 “01”、“12”"},
    {"tbday", "日", "d", "数字日期代码格式\nd：数字不补0，如 “1”、“31”\ndd：数字补0，如 “01”、“31”"},
    {"tbhour", "时", "h", "数字小时代码格式\nh：数字不补0，如 “8”\nhh：数字补0，如 “08”"},
    {"tbminute", "分", "i", "数字分钟代码格式\ni：数字不补0，如 “5”\nii：数字补0，如 “05”"},
    {"tbsecond", "秒", "s", "数字秒钟代码格式\ns：数字不补0，如 “9”\nss：数字补0，如 “09”"},
    {"tbweek", "星期", "w", "英文星期代码格式\nw：英文星期，如 “Monday”"},
};
const TimeButton kOtherButtons[] = {
    {"tbunix", "时间戳", "u", "unix时间戳代码格式\nu：自1970年1月1日起的秒数"},
    {"tbnormal", "标准时间", "y-mm-dd hh:ii:ss", "标准时间格式代码：y-mm-dd hh:ii:ss"},
};

}  // namespace

void SetInputMode(int mode) { g_inputMode = mode; }
int CurrentInputMode() { return g_inputMode; }

// The start is checked before the end, so badField reports 1 when both are bad; on failure *out is
// left untouched.
bool SequenceInputText(bool loop, const QString& start, const QString& end, const QString& step, QString* out,
                       int* badField) {
    const QString s = TrimW(start), e = TrimW(end);
    if (!IsWholeNumber(s)) {
        if (badField) *badField = 1;
        return false;
    }
    if (!IsWholeNumber(e)) {
        if (badField) *badField = 2;
        return false;
    }
    // The step is never below 1: "" or "0" both become 1.
    const qint64 st = NumberOr1(step, 1, 999999999999999LL);
    *out = QString::fromLatin1(loop ? "loop," : "noloop,") + s + "," + e + "," + QString::number(st) + "," + s;
    return true;
}

QString PositionInputText(const QString& minText, const QString& maxText) {
    // The minimum may be 0 but the maximum not; both blank give "1".
    const qint64 a = NumberOr1(minText, 0, 100);
    const qint64 b = NumberOr1(maxText, 1, 100);
    if (a == b) return QString::number(a);
    // Swapped bounds are put in order: min "7" and max "3" give "3-7".
    return QString::number(std::min(a, b)) + "-" + QString::number(std::max(a, b));
}

// mode_ is fixed here; a later SetInputMode does not change an open dialog, and LayoutForMode runs
// only from this constructor.
TInputDlg::TInputDlg(QWidget* parent) : QDialog(parent), mode_(g_inputMode) {
    setWindowTitle(QStringLiteral("输入窗"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);

    Pantime = new QWidget(this);
    auto* tg = new QVBoxLayout(Pantime);
    tg->setContentsMargins(0, 0, 0, 0);
    tg->setSpacing(2);
    auto row = [&](int, const char* label, const TimeButton* b, int n) {
        auto* line = new QHBoxLayout;
        line->setSpacing(2);
        tg->addLayout(line);
        auto* l = new QLabel(QString::fromUtf8(label), Pantime);
        l->setFixedWidth(40);
        line->addWidget(l);
        for (int i = 0; i < n; ++i) {
            auto* tb = new QToolButton(Pantime);
            tb->setObjectName(QLatin1String(b[i].name));
            tb->setText(QString::fromUtf8(b[i].caption));
            tb->setToolTip(QString::fromUtf8(b[i].hint));
            QPalette p = tb->palette();
            p.setColor(QPalette::ButtonText, BgrColor(14955013));
            tb->setPalette(p);
            const QString ins = QString::fromUtf8(b[i].inserts);
            // Each button inserts its code at the caret of the multi-line box and returns the
            // focus there, so several codes and typed text can be combined.
            connect(tb, &QToolButton::clicked, this, [this, ins] {
                msgmult->insertPlainText(ins);
                msgmult->setFocus();
            });
            line->addWidget(tb);
        }
        line->addStretch(1);
    };
    row(0, "中文：", kZhButtons, int(std::size(kZhButtons)));
    row(1, "数字：", kNumButtons, int(std::size(kNumButtons)));
    row(2, "其它：", kOtherButtons, int(std::size(kOtherButtons)));
    root->addWidget(Pantime);

    ltip = new QLabel(QStringLiteral("请填写："), this);
    root->addWidget(ltip);

    msg = new QLineEdit(this);
    msg->setMaxLength(50);
    root->addWidget(msg);
    msgmult = new QPlainTextEdit(this);
    msgmult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(msgmult);

    pan3 = new QWidget(this);
    auto* g3 = new QGridLayout(pan3);
    g3->setContentsMargins(0, 0, 0, 0);
    // Dots can be typed, and signs cannot, though IsWholeNumber accepts a sign; an empty field is
    // allowed while typing but refused on exit.
    const auto* numberKeys = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,19}")), this);
    Estart = new QLineEdit(QStringLiteral("5"), pan3);
    Eend = new QLineEdit(QStringLiteral("1"), pan3);
    exits_ = new FieldExits(this);
    // Start and end share one exit check; it refuses only while the dialog is visible, so leaves
    // during hiding or closing pass.
    for (QLineEdit* e : {Estart, Eend}) {
        e->setMaxLength(19);
        e->setValidator(numberKeys);
        // Leaving is checked before the focus moves on: a refusal keeps the focus here and
        // the click does nothing.
        exits_->Guard(e, [this, e](QWidget*) { return isVisible() ? NumberRefusal(e) : FieldExits::Tell(); });
    }
    Estep = new QLineEdit(QStringLiteral("1"), pan3);
    // Digits only, at most 15, matching the 15-digit ceiling SequenceInputText clamps the step to.
    Estep->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,15}")), this));
    Eloop = new QCheckBox(QStringLiteral("循环"), pan3);
    Eloop->setToolTip(QStringLiteral("是否循环自动列表"));
    g3->addWidget(new QLabel(QStringLiteral("起始编号"), pan3), 0, 0);
    g3->addWidget(Estart, 0, 1);
    g3->addWidget(new QLabel(QStringLiteral("结束编号"), pan3), 0, 2);
    g3->addWidget(Eend, 0, 3);
    g3->addWidget(new QLabel(QStringLiteral("步长"), pan3), 1, 0);
    g3->addWidget(Estep, 1, 1);
    g3->addWidget(Eloop, 1, 3);
    root->addWidget(pan3);

    panrp = new QWidget(this);
    auto* grp = new QHBoxLayout(panrp);
    grp->setContentsMargins(0, 0, 0, 0);
    // Up to three digits can be typed (up to 999); PositionInputText clamps to 100.
    const auto* upTo100 = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    Emin = new QLineEdit(QStringLiteral("1"), panrp);
    Emax = new QLineEdit(QStringLiteral("1"), panrp);
    Emin->setValidator(upTo100);
    Emax->setValidator(upTo100);
    grp->addWidget(new QLabel(QStringLiteral("最小次数："), panrp));
    grp->addWidget(Emin);
    grp->addWidget(new QLabel(QStringLiteral("最多次数："), panrp));
    grp->addWidget(Emax);
    root->addWidget(panrp);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // accept only when Ok succeeds, so a refused sequence field keeps the dialog open.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Ok()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &TInputDlg::reject);
    LayoutForMode();
}

void TInputDlg::LayoutForMode() {
    const int m = mode_;
    Pantime->setVisible(m == kInputTimeFormat);
    // A mode outside 1 to 7 falls back to the single line, like kInputLine.
    msg->setVisible(m == kInputLine || m == kInputPassword || m < 1 || m > 7);
    msg->setEchoMode(m == kInputPassword ? QLineEdit::Password : QLineEdit::Normal);
    msgmult->setVisible(m == kInputLines || m == kInputTimeFormat);
    msgmult->setFixedHeight(m == kInputTimeFormat ? 80 : 150);
    pan3->setVisible(m == kInputSequence || m == kInputLoopSequence);
    // Only ever checks the box; in kInputSequence it keeps its default.
    if (m == kInputLoopSequence) Eloop->setChecked(true);
    panrp->setVisible(m == kInputPosition);
    const bool tall = (m == kInputLines || m == kInputTimeFormat);
    // Example: kInputTimeFormat gives 520 by 250, kInputLines 260 by 250, every other mode 260 by
    // 120.
    setFixedSize(m == kInputTimeFormat ? 520 : 260, tall ? 250 : 120);
}

void TInputDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The focus goes to the field the mode shows, after the base show so that widget is visible.
    QWidget* focus = msg;
    if (mode_ == kInputLines || mode_ == kInputTimeFormat) focus = msgmult;
    else if (mode_ == kInputSequence || mode_ == kInputLoopSequence) focus = Estart;
    else if (mode_ == kInputPosition) focus = Emin;
    focus->setFocus();
}

FieldExits::Tell TInputDlg::NumberRefusal(QLineEdit* e) {
    // An empty Tell lets the field be left; the text is trimmed first, so " 4 " passes.
    if (IsWholeNumber(TrimW(e->text()))) return {};
    // Only the field that was left changes; the one the focus comes back from has no exit
    // of its own from this move.
    return [this, e] {
        // The bad text is replaced with "1" before the message shows.
        e->setText(QStringLiteral("1"));
        ShowInfo(this, QStringLiteral("此处必须为数字"), QStringLiteral("提示"));
    };
}

void TInputDlg::reject() {
    // Cleared on every cancel, the close box included, so callers see empty text.
    InputText.clear();
    QDialog::reject();
}

bool TInputDlg::Ok() {
    switch (mode_) {
    case kInputLines:
    case kInputTimeFormat:
        // Both multi-line modes take the whole text, with no check.
        InputText = ToCrLf(msgmult->toPlainText());
        return true;
    case kInputSequence:
    case kInputLoopSequence: {
        QString out;
        int bad = 0;
        if (!SequenceInputText(Eloop->isChecked(), Estart->text(), Eend->text(), Estep->text(), &out, &bad)) {
            // NumberRefusal is non-empty here because the same trimmed text just failed; Refuse
            // focuses the field, brings it into view and shows the message.
            QLineEdit* e = bad == 1 ? Estart : Eend;
            if (const FieldExits::Tell tell = NumberRefusal(e)) exits_->Refuse(e, tell);
            return false;
        }
        InputText = out;
        return true;
    }
    case kInputPosition:
        InputText = PositionInputText(Emin->text(), Emax->text());
        return true;
    default:
        // kInputLine, kInputPassword and unknown modes take the line as typed, untrimmed.
        InputText = msg->text();
        return true;
    }
}

QString AskInput(QWidget* parent, int mode, const QString& prompt, bool* confirmed) {
    InputText.clear();
    if (AskInputHook) {
        // The hook replaces the dialog entirely: no mode is set and no window opens.
        const QString answer = AskInputHook(mode, prompt);
        if (confirmed) *confirmed = !answer.isNull();
        InputText = answer;
        return InputText;
    }
    SetInputMode(mode);
    // exec blocks until the dialog closes; its Ok or reject has already set or cleared InputText.
    TInputDlg dlg(parent);
    dlg.ltip->setText(prompt);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (!ok) InputText.clear();
    if (confirmed) *confirmed = ok;
    return InputText;
}

}  // namespace mk
