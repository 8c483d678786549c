// Basic settings window and lock password window.
#include "config/base_settings.h"

#include "common/settings.h"
#include "config/ui_helpers.h"
#include "platform/autostart.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "storage/dm.h"
#include "storage/lock_password.h"
#include "storage/settings_load.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QWebEngineProfile>

namespace mk {

// When this hook is set, FillUserAgent takes the agent from it instead of from the default web
// engine profile.
std::function<QString()> Tfrm_base::BrowserUserAgent;

// Trims the text, drops thousands separators, and accepts only ASCII digits. The range check is
// done on the 64-bit value before narrowing. For example, "12,345" with hi 99999 yields 12345,
// "-5" fails on the minus sign, and blank text yields blankValue.
bool NumberFieldValue(const QString& text, int lo, int hi, int blankValue, int* value) {
    QString t = TrimW(text);
    t.remove(QLatin1Char(','));
    if (t.isEmpty()) {
        *value = blankValue;
        return true;
    }
    for (QChar c : t)
        if (c < u'0' || c > u'9') return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < lo || v > hi) return false;
    *value = int(v);
    return true;
}

QString OneLineHeader(const QString& text) {
    QString t = text;
    // A CRLF pair is replaced first, so it becomes one space rather than two.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return TrimW(t);
}

// Returns false when the query fails or the base table has no row. The form's row fields are then
// left as they were, but the two restart limits are still read from the settings file.
bool ReadBaseSettings(BaseSettingsForm& f, const QString& iniPath) {
    AdHocQuery q;
    q.SetSql(QStringLiteral("select top 1 * from base"));
    const bool ok = q.Open() && !q.Eof();
    if (ok) {
        f.isproxy = q.FieldInt(QStringLiteral("isproxy"));
        f.proxyURL = q.FieldText(QStringLiteral("proxyURL"));
        // An empty column shows the value the run uses for it.
        const auto number = [&q](const char* column, int whenNull) {
            const QString c = QLatin1String(column);
            return QString::number(q.FieldIsNull(c) ? whenNull : q.FieldInt(c));
        };
        f.proxyport = number("proxyport", 80);
        f.proxyuser = q.FieldText(QStringLiteral("proxyuser"));
        f.proxypwd = q.FieldText(QStringLiteral("proxypwd"));
        f.proxyget = q.FieldBool(QStringLiteral("proxyget"));
        f.delaytime = number("delaytime", 30);
        f.readtimeout = number("readtimeout", 60);
        f.trymax = number("trymax", 1);
        f.isauto = q.FieldBool(QStringLiteral("isauto"));
        f.isloginrun = q.FieldBool(QStringLiteral("isloginrun"));
        f.ismini = q.FieldBool(QStringLiteral("ismini"));
        f.autoupdate = q.FieldBool(QStringLiteral("autoupdate"));
        f.istrimrule = q.FieldBool(QStringLiteral("istrimrule"), true);
        f.Trojancode = q.FieldText(QStringLiteral("Trojancode"));
        f.userAgent = q.FieldText(QStringLiteral("userAgent"));
        f.acceptlan = q.FieldText(QStringLiteral("acceptlan"));
    }
    const IniFile ini(iniPath);
    // Both restart limits live in the settings file's "base" section, and each reads as 0 when
    // absent.
    f.accerr = QString::number(ini.ReadInteger(QStringLiteral("base"), QStringLiteral("accerr"), 0));
    f.reboot = QString::number(ini.ReadInteger(QStringLiteral("base"), QStringLiteral("reboot"), 0));
    return ok;
}

namespace {

// Checks the numbers of the form and writes the settings row; with `rowOnly` the two
// restart limits (kept in the settings file, not in the row) are neither checked nor
// handed back.
bool WriteSettingsRow(const BaseSettingsForm& f, bool rowOnly, QString* message, QString* field, int* accerrOut,
                      int* rebootOut, bool* held = nullptr) {
    // A blank interval or network time-out stores nothing, so the run keeps its own
    // default for it (30 and 60 seconds); kBlankIsNull marks them.
    constexpr int kBlankIsNull = -1;
    // Each checked field overwrites its variable. accerr and reboot keep 0 when rowOnly skips
    // them.
    int port = 80, delay = 1, timeout = 1, tries = 1, accerr = 0, reboot = 0;
    struct Field {
        const QString* text;
        int lo, hi, blank;
        int* out;
        const char* label;
        const char* name;
    };
    // The array's order decides which field's message is reported when several are invalid. The
    // blank column gives what an empty field stores.
    const Field fields[] = {
        {&f.proxyport, 1, 65535, 80, &port, "端口必须是1到65535之间的数字", "proxyport"},
        {&f.delaytime, 0, 99999, kBlankIsNull, &delay, "方案执行间隔时间必须是0到99999之间的数字", "delaytime"},
        {&f.readtimeout, 0, 99999, kBlankIsNull, &timeout, "访问网络超时时间必须是0到99999之间的数字", "readtimeout"},
        {&f.trymax, 0, 99, 1, &tries, "访问网络重试次数必须是0到99之间的数字", "trymax"},
        {&f.accerr, 0, 99999, 0, &accerr, "访问网页失败次数必须是0到99999之间的数字", "accerr"},
        {&f.reboot, 0, 99999, 0, &reboot, "自动重启小时数必须是0到99999之间的数字", "reboot"},
    };
    for (const Field& x : fields) {
        // The two file-kept limits are recognised by their output pointer.
        if (rowOnly && (x.out == &accerr || x.out == &reboot)) continue;
        if (!NumberFieldValue(*x.text, x.lo, x.hi, x.blank, x.out)) {
            *message = QString::fromUtf8(x.label);
            if (field) *field = QLatin1String(x.name);
            return false;
        }
    }
    AdHocQuery q;
    q.SetSql(QStringLiteral(
        "update base set isproxy=:isproxy, proxyURL=:proxyurl, proxyport=:proxyport, proxyuser=:proxyuser, "
        "proxypwd=:proxypwd, proxyget=:proxyget, delaytime=:delaytime, readtimeout=:readtimeout, trymax=:trymax, "
        "isauto=:isauto, isloginrun=:isloginrun, ismini=:ismini, autoupdate=:autoupdate, istrimrule=:istrimrule, "
        "Trojancode=:trojancode, userAgent=:useragent, acceptlan=:acceptlan"));
    // The combo index is clamped to its three items, and text is cut to the lengths the edits
    // allow.
    q.Bind({{QStringLiteral("isproxy"), std::clamp(f.isproxy, 0, 2)},
            {QStringLiteral("proxyurl"), f.proxyURL.left(200)},
            {QStringLiteral("proxyport"), port},
            {QStringLiteral("proxyuser"), f.proxyuser.left(100)},
            {QStringLiteral("proxypwd"), f.proxypwd.left(100)},
            {QStringLiteral("proxyget"), f.proxyget},
            {QStringLiteral("delaytime"), delay == kBlankIsNull ? QVariant() : QVariant(delay)},
            {QStringLiteral("readtimeout"), timeout == kBlankIsNull ? QVariant() : QVariant(timeout)},
            {QStringLiteral("trymax"), tries},
            {QStringLiteral("isauto"), f.isauto},
            {QStringLiteral("isloginrun"), f.isloginrun},
            {QStringLiteral("ismini"), f.ismini},
            {QStringLiteral("autoupdate"), f.autoupdate},
            {QStringLiteral("istrimrule"), f.istrimrule},
            {QStringLiteral("trojancode"), f.Trojancode},
            {QStringLiteral("useragent"), OneLineHeader(f.userAgent)},
            {QStringLiteral("acceptlan"), OneLineHeader(f.acceptlan)}});
    if (!q.Exec()) {
        *message = QStringLiteral("保存设置失败：") + q.LastError();
        // held is set from the database error code only when the update itself fails.
        if (held) *held = IsHeldByAnotherProgram(q.LastErrorCode());
        return false;
    }
    // The limits are handed back only after the row is written, so a refused save changes neither.
    if (accerrOut) *accerrOut = accerr;
    if (rebootOut) *rebootOut = reboot;
    return true;
}

}  // namespace

// Writes the row alone, leaving the settings file and the running limits untouched. FillUserAgent
// uses this.
bool WriteBaseSettingsRow(const BaseSettingsForm& f, QString* message, QString* field) {
    return WriteSettingsRow(f, true, message, field, nullptr, nullptr);
}

bool SaveBaseSettings(const BaseSettingsForm& f, const QString& iniPath, const QString& programFile, QString* message,
                      QString* field, bool* held) {
    int accerr = 0, reboot = 0;
    if (held) *held = false;
    if (!WriteSettingsRow(f, false, message, field, &accerr, &reboot, held)) return false;
    // The row is read back before the autostart step, so Settings.isloginrun below is the value
    // just stored.
    LoadSettings();
    IniFile ini(iniPath);
    RestartAfterFails = accerr;
    ini.WriteInteger(QStringLiteral("base"), QStringLiteral("accerr"), accerr);
    RestartAfterHours = reboot;
    ini.WriteInteger(QStringLiteral("base"), QStringLiteral("reboot"), reboot);
    QString file;
    // A failure here still returns true with message set. Ok shows that message as information
    // after the save.
    if (!SetStartAtLogon(Settings.isloginrun, programFile, &file))
        *message = QStringLiteral("无法更改开机自动运行设置文件：") + file;
    return true;
}

// ---------------------------------------------------------------- Tfrm_base

namespace {

// The digits of `text` with a thousands separator before each group of three from the
// right ("12345" -> "12,345"); the digits themselves are kept as typed.
QString GroupDigits(const QString& digits) {
    // For example, "1234567": at i = 1 and i = 4 the remaining count is a multiple of three, which
    // gives "1,234,567".
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

// In a grouped number field Backspace and Delete next to a separator remove the digit
// beyond it (removing the separator alone would be put straight back).
class SeparatorSkip : public QObject {
public:
    using QObject::QObject;
    // The filter never consumes the key. It only moves the cursor past the separator, so the key's
    // own deletion then removes the digit.
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* edit = qobject_cast<QLineEdit*>(o);
        if (!edit || e->type() != QEvent::KeyPress || edit->hasSelectedText()) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        const QString text = edit->text();
        const int pos = edit->cursorPosition();
        // pos > 1 leaves a digit before the separator to remove. Delete likewise needs a digit
        // after it.
        if (key == Qt::Key_Backspace && pos > 1 && text[pos - 1] == QLatin1Char(','))
            edit->setCursorPosition(pos - 1);
        else if (key == Qt::Key_Delete && pos + 1 < text.size() && text[pos] == QLatin1Char(','))
            edit->setCursorPosition(pos + 1);
        return false;
    }
};

// A number field taking at most `digits` digits; a grouped one shows the number with
// thousands separators while it is typed ("12,345"), wherever the digit goes in.
QLineEdit* NumberEdit(QWidget* parent, int digits, bool grouped = false) {
    auto* e = new QLineEdit(parent);
    // A grouped field counts digits only: its separators are the field's own.
    const QString pattern = grouped ? QStringLiteral("(?=(?:,*[0-9]){0,%1},*$)[0-9,]*").arg(digits)
                                    : QStringLiteral("[0-9]{0,%1}").arg(digits);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    e->setMaximumWidth(80);
    if (grouped) {
        e->installEventFilter(new SeparatorSkip(e));
        // textEdited fires for user edits only, so the setText below does not run this handler
        // again.
        QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
            // The cursor stays after the same digit it followed.
            int before = 0;
            for (int i = 0; i < e->cursorPosition() && i < text.size(); ++i)
                if (text[i] != QLatin1Char(',')) ++before;
            QString plain = text;
            plain.remove(QLatin1Char(','));
            const QString shown = GroupDigits(plain);
            // Already grouped text is left alone, so the cursor is not moved.
            if (shown == text) return;
            e->setText(shown);
            int pos = 0;
            // Puts the cursor after as many digits as preceded it. For example, typing "1234" with
            // the cursor at the end shows "1,234", and the cursor moves from 4 to 5.
            for (int seen = 0; pos < shown.size() && seen < before; ++pos)
                if (shown[pos] != QLatin1Char(',')) ++seen;
            e->setCursorPosition(pos);
        });
    }
    return e;
}

}  // namespace

Tfrm_base::Tfrm_base(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("基本设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    auto* cols = new QHBoxLayout;
    root->addLayout(cols, 1);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    cols->addLayout(left, 1);
    cols->addLayout(right, 1);

    auto* proxy = new QGroupBox(QStringLiteral("代理设置"), this);
    auto* pg = new QGridLayout(proxy);
    isproxy = new QComboBox(proxy);
    isproxy->addItems({QStringLiteral("不使用代理服务器"), QStringLiteral("启用HTTP代理服务器"),
                       QStringLiteral("启用Socket5代理服务器")});
    proxyurl = new QLineEdit(proxy);
    proxyurl->setMaxLength(200);
    proxyport = NumberEdit(proxy, 5);
    proxyuser = new QLineEdit(proxy);
    proxyuser->setMaxLength(100);
    proxypwd = new QLineEdit(proxy);
    proxypwd->setMaxLength(100);
    proxypwd->setEchoMode(QLineEdit::Password);
    proxyget = new QCheckBox(QStringLiteral("仅用于采集"), proxy);
    proxyget->setToolTip(QStringLiteral("启用本选项时，代理设置仅在采集网页时使用，发布时不使用代理设置。"));
    pg->addWidget(isproxy, 0, 0, 1, 4);
    pg->addWidget(new QLabel(QStringLiteral("代理服务器地址:"), proxy), 1, 0);
    pg->addWidget(proxyurl, 1, 1);
    pg->addWidget(new QLabel(QStringLiteral("端口:"), proxy), 1, 2);
    pg->addWidget(proxyport, 1, 3);
    pg->addWidget(new QLabel(QStringLiteral("代理用户:"), proxy), 2, 0);
    pg->addWidget(proxyuser, 2, 1);
    pg->addWidget(new QLabel(QStringLiteral("代理密码:"), proxy), 3, 0);
    pg->addWidget(proxypwd, 3, 1);
    pg->addWidget(proxyget, 4, 0, 1, 4);
    left->addWidget(proxy);

    auto* work = new QGroupBox(QStringLiteral("工作参数"), this);
    auto* wg = new QGridLayout(work);
    delaytime = NumberEdit(work, 5);
    delaytime->setToolTip(QStringLiteral("两次执行方案的间隔时间"));
    readtimeout = NumberEdit(work, 5);
    trymax = NumberEdit(work, 2);
    trymax->setToolTip(QStringLiteral("在进行采集网页、下载文件或上传文件等网络操作时，当操作失败时的重试次数"));
    // Only the failure-count field is grouped. The other number fields take plain digits.
    Eaccerr = NumberEdit(work, 5, true);
    ereboot = NumberEdit(work, 5);
    const QString restartHint = QStringLiteral("设为0则不自动重启，访问失败不计重试次数，本功能仅在自动工作时生效；");
    Eaccerr->setToolTip(restartHint);
    ereboot->setToolTip(restartHint);
    int r = 0;
    auto numberRow = [&](const QString& a, QLineEdit* e, const QString& b) {
        wg->addWidget(new QLabel(a, work), r, 0);
        wg->addWidget(e, r, 1);
        wg->addWidget(new QLabel(b, work), r, 2);
        ++r;
    };
    numberRow(QStringLiteral("方案执行间隔时间:"), delaytime, QStringLiteral("秒"));
    numberRow(QStringLiteral("访问网络超时时间:"), readtimeout, QStringLiteral("秒"));
    numberRow(QStringLiteral("访问网络重试次数:"), trymax, QStringLiteral("次"));
    numberRow(QStringLiteral("访问网页失败"), Eaccerr, QStringLiteral("次后自动重启MK"));
    numberRow(QStringLiteral("MK运行"), ereboot, QStringLiteral("小时后自动重启"));
    isauto = new QCheckBox(QStringLiteral("MK启动后自动工作"), work);
    isloginrun = new QCheckBox(QStringLiteral("开机自动运行MK"), work);
    ismini = new QCheckBox(QStringLiteral("启动后最小化"), work);
    autoupdate = new QCheckBox(QStringLiteral("启用自动更新"), work);
    istrimrule = new QCheckBox(QStringLiteral("忽略规则首尾空白字符"), work);
    istrimrule->setToolTip(QStringLiteral("启用时，采集设置中的分析规则将去除首尾的空格和换行；"
                                          "当规则首尾的空格或换行用于标识规则边界时请取消本选项。整理规则不受影响。"));
    for (QCheckBox* c : {isauto, isloginrun, ismini, autoupdate, istrimrule}) wg->addWidget(c, r++, 0, 1, 3);
    left->addWidget(work);

    // Returns the box's layout so a caller can add more widgets under the memo, as the UserAgent
    // box does with its button.
    auto memoBox = [&](const QString& title, QPlainTextEdit** memo) {
        auto* box = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(box);
        *memo = new QPlainTextEdit(box);
        l->addWidget(*memo);
        right->addWidget(box);
        return l;
    };
    memoBox(QStringLiteral("电信劫持HTTP特征码"), &dbTrojancode);
    QVBoxLayout* ual = memoBox(QStringLiteral("UserAgent"), &dbuserAgent);
    dbuserAgent->setToolTip(QStringLiteral("UserAgent可让访问请求模拟为其它浏览器；采集或发布失败时可点击按钮获取本机UserAgent"));
    btn_useragent = new QPushButton(QStringLiteral("获取本机UserAgent"), this);
    ual->addWidget(btn_useragent);
    memoBox(QStringLiteral("支持语言（Accept-Language）"), &acceptlan);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_ok = new QPushButton(QStringLiteral("确定"), this);
    btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    root->addLayout(buttons);
    // Enter in a field presses no button here; Esc closes as 取消.
    for (QPushButton* b : {btn_useragent, btn_ok, btn_cancel}) b->setAutoDefault(false);

    connect(isproxy, &QComboBox::currentIndexChanged, this, &Tfrm_base::UpdateProxyFields);
    connect(btn_useragent, &QPushButton::clicked, this, &Tfrm_base::FillUserAgent);
    connect(btn_ok, &QPushButton::clicked, this, [this] {
        if (Ok()) accept();
    });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(760, 520);
}

BaseSettingsForm Tfrm_base::Form() const {
    BaseSettingsForm f;
    // currentIndex is -1 with no item selected; that is stored as 0.
    f.isproxy = std::max(0, isproxy->currentIndex());
    f.proxyURL = proxyurl->text();
    f.proxyport = proxyport->text();
    f.proxyuser = proxyuser->text();
    f.proxypwd = proxypwd->text();
    f.proxyget = proxyget->isChecked();
    f.delaytime = delaytime->text();
    f.readtimeout = readtimeout->text();
    f.trymax = trymax->text();
    f.isauto = isauto->isChecked();
    f.isloginrun = isloginrun->isChecked();
    f.ismini = ismini->isChecked();
    f.autoupdate = autoupdate->isChecked();
    f.istrimrule = istrimrule->isChecked();
    f.Trojancode = MemoText(dbTrojancode);
    f.userAgent = MemoText(dbuserAgent);
    f.acceptlan = MemoText(acceptlan);
    f.accerr = Eaccerr->text();
    f.reboot = ereboot->text();
    return f;
}

void Tfrm_base::SetForm(const BaseSettingsForm& f) {
    isproxy->setCurrentIndex(std::clamp(f.isproxy, 0, 2));
    proxyurl->setText(f.proxyURL);
    proxyport->setText(f.proxyport);
    proxyuser->setText(f.proxyuser);
    proxypwd->setText(f.proxypwd);
    proxyget->setChecked(f.proxyget);
    delaytime->setText(f.delaytime);
    readtimeout->setText(f.readtimeout);
    trymax->setText(f.trymax);
    isauto->setChecked(f.isauto);
    isloginrun->setChecked(f.isloginrun);
    ismini->setChecked(f.ismini);
    autoupdate->setChecked(f.autoupdate);
    istrimrule->setChecked(f.istrimrule);
    SetMemoText(dbTrojancode, f.Trojancode);
    SetMemoText(dbuserAgent, f.userAgent);
    SetMemoText(acceptlan, f.acceptlan);
    // The grouped field is shown with English thousands separators. Text that is not a number
    // shows as 0.
    Eaccerr->setText(QLocale(QLocale::English).toString(f.accerr.toLongLong()));
    ereboot->setText(f.reboot);
    // Called directly because setCurrentIndex emits nothing when the index does not change, which
    // would leave the enabled state stale.
    UpdateProxyFields();
}

void Tfrm_base::UpdateProxyFields() {
    // Index 0 is the "no proxy" item, so every proxy field other than the combo is disabled.
    const bool on = isproxy->currentIndex() > 0;
    for (QWidget* w : {static_cast<QWidget*>(proxyurl), static_cast<QWidget*>(proxyport),
                       static_cast<QWidget*>(proxyuser), static_cast<QWidget*>(proxypwd)})
        w->setEnabled(on);
}

// The captured agent is stored at once, with the row's other edits made so far (the
// restart limits wait for OK): closing the window afterwards keeps them.
void Tfrm_base::FillUserAgent() {
    const QString ua = BrowserUserAgent ? BrowserUserAgent() : QWebEngineProfile::defaultProfile()->httpUserAgent();
    // An empty agent leaves the memo and the database untouched.
    if (ua.isEmpty()) return;
    dbuserAgent->setPlainText(ua);
    QString message, field;
    if (!WriteBaseSettingsRow(Form(), &message, &field)) return Refused(message, field);
    // This makes done reload the settings even if the window is then cancelled.
    stored_ = true;
}

void Tfrm_base::Refused(const QString& message, const QString& field) {
    ShowInfo(this, message);
    const std::pair<const char*, QLineEdit*> edits[] = {{"proxyport", proxyport}, {"delaytime", delaytime},
                                                        {"readtimeout", readtimeout}, {"trymax", trymax},
                                                        {"accerr", Eaccerr}, {"reboot", ereboot}};
    for (const auto& [name, edit] : edits) {
        // A disabled field is not focused. For example, a bad port with the proxy off shows only
        // the message.
        if (field != QLatin1String(name) || !edit->isEnabled()) continue;
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}

bool Tfrm_base::Ok() {
    QString message, field;
    bool held = false;
    // Another program holding the database is said at once; the window keeps the edits.
    const UserWrite done =
        RunUserWrite([&] { return SaveBaseSettings(Form(), iniPath, programFile, &message, &field, &held); });
    // The database counts as held either from the update's error code or from RunUserWrite's own
    // result.
    held = held || done == UserWrite::Held;
    const bool saved = done == UserWrite::Written;
    if (!saved) {
        if (held)
            TellDatabaseHeld(this);
        else
            Refused(message, field);
        return false;
    }
    stored_ = true;
    // A message after a successful save is the autostart failure from SaveBaseSettings.
    if (!message.isEmpty()) ShowInfo(this, message);
    return true;
}

void Tfrm_base::done(int r) {
    // Read again only when this opening stored something: 取消 waits for no program that
    // keeps readers out of the database.
    if (stored_) LoadSettings();
    QDialog::done(r);
}

void ShowBaseSettings(QWidget* parent, const QString& iniPath, const QString& programFile) {
    Tfrm_base w(parent);
    w.iniPath = iniPath;
    w.programFile = programFile;
    BaseSettingsForm f;
    // The read's result is not checked. Without a row the form shows the BaseSettingsForm values
    // for the row fields.
    ReadBaseSettings(f, iniPath);
    w.SetForm(f);
    w.exec();
}

// ---------------------------------------------------------------- Tfrm_lockreg

Tfrm_lockreg::Tfrm_lockreg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("锁定设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("在此设置锁定密码，用于解锁配置窗口"), this));
    auto* g = new QGridLayout;
    Epwd1 = new QLineEdit(this);
    Epwd2 = new QLineEdit(this);
    for (QLineEdit* e : {Epwd1, Epwd2}) {
        // The length limit and the letter-and-digit filter below together keep passwords within
        // the 1 to 15 characters noted in the window.
        e->setMaxLength(15);
        e->setEchoMode(QLineEdit::Password);
        // Only letters and digits stay, typed or pasted.
        connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            const QString f = FilterLockPasswordText(t);
            // The text is reset only when the filter removed something, because setText moves the
            // cursor.
            if (f != t) e->setText(f);
        });
    }
    g->addWidget(new QLabel(QStringLiteral("新密码:"), this), 0, 0);
    g->addWidget(Epwd1, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("重复密码:"), this), 1, 0);
    g->addWidget(Epwd2, 1, 1);
    root->addLayout(g);
    auto* note = new QLabel(QStringLiteral("(1-15位数字或字母)"), this);
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, BgrColor(0x808080));
    note->setPalette(p);
    root->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_reg = new QPushButton(QStringLiteral("确定"), this);
    btn_close = new QPushButton(QStringLiteral("取消"), this);
    btn_reg->setAutoDefault(false);
    btn_close->setAutoDefault(false);
    buttons->addWidget(btn_reg);
    buttons->addWidget(btn_close);
    root->addLayout(buttons);
    connect(btn_reg, &QPushButton::clicked, this, [this] {
        if (Ok()) accept();
    });
    connect(btn_close, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(300, 170);
}

void Tfrm_lockreg::keyPressEvent(QKeyEvent* e) {
    // A field or a button lets Enter through to the window.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter on 取消 cancels; from anywhere else it presses 确定, so Ok runs.
        if (focusWidget() == btn_close)
            btn_close->click();
        else
            btn_reg->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool Tfrm_lockreg::Ok() {
    // An empty message means both entries are acceptable. Otherwise it says why not, and the
    // window stays open.
    const QString msg = CheckNewLockPassword(Epwd1->text(), Epwd2->text());
    if (!msg.isEmpty()) {
        ShowInfo(this, msg);
        return false;
    }
    QString err;
    // Only the first entry is stored, since the check has already compared it with the second.
    if (!StoreLockPassword(Epwd1->text(), &err)) {
        ShowInfo(this, QStringLiteral("保存密码失败：") + err);
        return false;
    }
    return true;
}

void ShowLockSettings(QWidget* parent) {
    Tfrm_lockreg w(parent);
    w.exec();
}

}  // namespace mk
