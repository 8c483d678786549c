#pragma once
// The posting-rule editor "发布配置": where and how articles are posted, the parameter
// grid of the form post, replies, code pages, translation, the account list, FTP upload
// of attachments and simulated web posting. Built on the common rule-editor pattern; its
// decisions live in post_logic.h.
#include "config/post_logic.h"
#include "config/rule_editor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <functional>

namespace mk {

class FieldExits;

class TFrm_pz_post : public RuleEditor {
    Q_OBJECT
public:
    explicit TFrm_pz_post(QWidget* parent = nullptr);

    // The grid save ("保存"): the rows go to the rule the grid was filled from; false with
    // its message when a row is refused.
    bool SaveGrid();
    void btn_parasaveClick();
    void Btn_GetCookieClick();
    // The name checks of the parameter name fields at OK and Apply: false with the
    // first fault's message.
    bool CheckFieldNames();
    void ExportParas();
    void ImportParas();
    bool Apply() override;
    void done(int r) override;

    // Rows of the grid as typed.
    std::vector<ParaRow> GridRows() const;
    void AddGridRow(const QString& name = QString(), const QString& value = QString());
    // The value editor on a value cell (double click, F2 or typing on the cell). `typed`:
    // the text of the key that opened it, typed into the memo after the cell's value.
    void EditValueCell(int row, const QString& typed = QString());

    // The import/export dialog for parameter values: mode 9 shows *text; mode 10 returns
    // true with the text to import in *text.
    std::function<bool(int mode, QString* text)> paraIOHook;
    // The login browser (address, kind "post"); true with the cookie text. Empty: the
    // real login browser.
    std::function<bool(const QString& url, QString* cookies)> loginHook;

    QTabWidget* Pages = nullptr;
    QLineEdit *URLpost = nullptr, *URLchk = nullptr, *URLfile = nullptr, *URLreply = nullptr, *replyfield = nullptr;
    QLineEdit *ptitle = nullptr, *pcontent = nullptr, *puser = nullptr, *ppsw = nullptr, *psurl = nullptr,
              *pfiles = nullptr;
    QLineEdit *Lents = nullptr, *Lentl = nullptr, *Lencs = nullptr, *Lencl = nullptr;
    QLineEdit *FTPserver = nullptr, *FTPport = nullptr, *FTPuser = nullptr, *FTPpsw = nullptr, *pathfile = nullptr,
              *ftpdelay = nullptr;
    QLineEdit *proxyurl = nullptr, *proxyport = nullptr, *proxyuser = nullptr, *proxypwd = nullptr;
    QLineEdit *postaddurl = nullptr, *postokcode = nullptr;
    QPlainTextEdit *userlist = nullptr, *TransParas = nullptr, *postcookies = nullptr, *postreferer = nullptr;
    QCheckBox *isubb = nullptr, *iscrlf = nullptr, *isreply = nullptr, *iscut = nullptr, *accountmod = nullptr,
              *FTP = nullptr, *isloginpost = nullptr;
    QComboBox *CBcodepage = nullptr, *CBlang = nullptr, *cblang_yd = nullptr, *isproxy = nullptr;
    QButtonGroup *ymupdir = nullptr, *transmod = nullptr, *ftppasv = nullptr;
    QTableWidget* paralist = nullptr;
    QPushButton *btn_paraadd = nullptr, *btn_paradel = nullptr, *btn_paraup = nullptr, *btn_paradown = nullptr,
                *btn_paraimport = nullptr, *btn_paraexport = nullptr, *btn_parasave = nullptr,
                *Btn_GetCookie = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FieldsShown() override;
    // The grid, held until 保存, is the one edit kept outside the row.
    bool WriteHeldEdits() override;
    void DropHeldEdits() override;

private:
    QWidget* BuildBasicPage();
    QWidget* BuildItemsPage();
    QWidget* BuildAccountPage();
    QWidget* BuildTranslatePage();
    QWidget* BuildFtpPage();
    QWidget* BuildLoginPage();
    // A help icon (Image1 ... Image13) that opens its text in the help popup.
    QToolButton* HelpIcon(const QString& name, QWidget* parent);
    QLineEdit* Line(const QString& column, QWidget* parent);
    // A whole-number edit: blank stores whenBlank; values outside min..max are refused.
    QLineEdit* Number(const QString& column, qint64 min, qint64 max, qint64 whenBlank, QWidget* parent);
    QPlainTextEdit* Memo(const QString& column, QWidget* parent, bool listMemo = false);
    QCheckBox* Check(const QString& text, const QString& column, QWidget* parent);
    QButtonGroup* Radios(QWidget* box, const QStringList& items, const QString& column, int columns);
    QComboBox* Choices(const std::vector<ListChoice>& list, const QString& column, QWidget* parent);
    // The exit checks of the fields checked or tidied when left.
    void GuardFieldExits();
    void ShowSwitches(const PostSwitchState& s);
    void SwitchClicked(const QString& which, bool on);
    void ShowTranslationList();
    void UpdateProxyFields();
    void GridEdited();
    // A name typed into the grid's name cell that a parameter name cannot be: cleared and
    // selected, with its message.
    void RefuseGridName(QTableWidgetItem* item);
    void MoveRow(int delta);
    // The grid's open cell editor, if any, gives its text to the cell as a leave does;
    // false when the name typed there was refused (it has told why).
    bool CommitOpenCell();

    std::vector<std::pair<QLineEdit*, std::pair<QString, qint64>>> numbers_;  // edit, column, whenBlank
    bool fillingGrid_ = false;
    qint64 gridRule_ = 0;  // the rule the grid shows, 0 for none
    QList<QLineEdit*> nameFields_;
    FieldExits* exits_ = nullptr;
};

// Opens the posting-rule editor modally on Settings.recpost.
void ShowPostEditor(QWidget* parent);

}  // namespace mk
