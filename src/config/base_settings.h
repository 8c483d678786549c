#pragma once
// The basic settings window (network, proxy, timing, start and restart options of the
// base row and the settings file) and the lock password window. What their buttons
// decide lives in plain functions over BaseSettingsForm.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <functional>

namespace mk {

// The fields of the basic settings window as texts and ticks.
struct BaseSettingsForm {
    int isproxy = 0;  // 0 none, 1 HTTP, 2 SOCKS 5
    QString proxyURL, proxyport, proxyuser, proxypwd;
    bool proxyget = false;
    QString delaytime, readtimeout, trymax;
    bool isauto = false, isloginrun = false, ismini = false, autoupdate = false, istrimrule = true;
    QString Trojancode, userAgent, acceptlan;  // memo texts with CR LF
    QString accerr, reboot;                    // settings file, section "base"
};

// Reads the base row and the restart limits of the settings file (missing keys read 0).
bool ReadBaseSettings(BaseSettingsForm& form, const QString& iniPath);

// OK of the window: checks the fields (message in *message and false when one must be
// corrected), writes the base row, reloads Settings, stores the restart limits in the
// settings file and the running program, and writes or removes the start-at-logon entry
// of programFile. A failure of that last step leaves *message set and returns true (the
// settings are saved). A refused number names its field in *field (the member's name:
// "proxyport", "delaytime", "readtimeout", "trymax", "accerr" or "reboot").
// *held (when given): the row was not written because another program holds the database.
bool SaveBaseSettings(const BaseSettingsForm& form, const QString& iniPath, const QString& programFile,
                      QString* message, QString* field = nullptr, bool* held = nullptr);

// The settings row alone, as the user-agent capture stores it: the row's numbers checked
// as by SaveBaseSettings, the row written; Settings, the settings file and the logon
// entry untouched.
bool WriteBaseSettingsRow(const BaseSettingsForm& form, QString* message, QString* field = nullptr);

// A numeric field: blank gives blankValue; digits only, limited to [lo, hi]; false for
// anything else.
bool NumberFieldValue(const QString& text, int lo, int hi, int blankValue, int* value);

// A header value kept on one line: line breaks become blanks, trimmed.
QString OneLineHeader(const QString& text);

class Tfrm_base : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_base(QWidget* parent = nullptr);
    QComboBox* isproxy = nullptr;
    QLineEdit *proxyurl = nullptr, *proxyport = nullptr, *proxyuser = nullptr, *proxypwd = nullptr;
    QCheckBox* proxyget = nullptr;
    QLineEdit *delaytime = nullptr, *readtimeout = nullptr, *trymax = nullptr, *Eaccerr = nullptr, *ereboot = nullptr;
    QCheckBox *isauto = nullptr, *isloginrun = nullptr, *ismini = nullptr, *autoupdate = nullptr, *istrimrule = nullptr;
    QPlainTextEdit *dbTrojancode = nullptr, *dbuserAgent = nullptr, *acceptlan = nullptr;
    QPushButton *btn_useragent = nullptr, *btn_ok = nullptr, *btn_cancel = nullptr;

    BaseSettingsForm Form() const;
    void SetForm(const BaseSettingsForm& f);
    // Enables the four proxy fields unless "不使用代理服务器" is chosen.
    void UpdateProxyFields();
    // Puts the embedded browser's user agent into the field and stores the row with it.
    void FillUserAgent();
    void Refused(const QString& message, const QString& field);  // a refused number: its box and focus
    // OK: saves; false (window stays, the focus in a refused field) on a message.
    bool Ok();

    QString iniPath;
    QString programFile;
    // The browser's user agent; replaceable for tests.
    static std::function<QString()> BrowserUserAgent;

protected:
    void done(int r) override;

private:
    bool stored_ = false;  // something was written in this opening: Settings is read again at the close
};

class Tfrm_lockreg : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_lockreg(QWidget* parent = nullptr);
    QLineEdit* Epwd1 = nullptr;
    QLineEdit* Epwd2 = nullptr;
    QPushButton* btn_reg = nullptr;
    QPushButton* btn_close = nullptr;
    // OK: checks and stores; false (window stays open) on a message.
    bool Ok();

protected:
    // Enter in either field or on 确定 is 确定; on 取消 it is 取消.
    void keyPressEvent(QKeyEvent* e) override;
};

// Open the windows modally (created per opening, freed at close).
void ShowBaseSettings(QWidget* parent, const QString& iniPath, const QString& programFile);
void ShowLockSettings(QWidget* parent);

}  // namespace mk
