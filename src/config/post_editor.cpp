// The posting-rule editor window: pages, bound fields, the parameter grid with its save,
// the reply/simulated-post exclusion, list choices, name checks and the login browser.
#include "config/post_editor.h"

#include "config/field_exit.h"
#include "config/help_texts.h"
#include "config/rule_io.h"

#include "config/small_controls.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "config/webview.h"
#include "platform/text.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace mk {

namespace {

// Every note that names no colour gets the default value passed on to ColouredLabel.
QLabel* Note(const QString& text, QWidget* parent, uint32_t bgr = 0x000080) { return ColouredLabel(text, parent, bgr); }

// A caption with its help icon right after it.
QHBoxLayout* WithHelp(QWidget* caption, QToolButton* icon) {
    // Zero margins let the caption and icon line up with plain widgets in the same grid; the
    // stretch keeps both at the left.
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(caption);
    h->addWidget(icon);
    h->addStretch(1);
    return h;
}

}  // namespace

// The pages are built in tab order and each builder sets the member pointers it owns;
// BuildItemsPage adds replyfield from the basic page to nameFields_, so the basic page must come
// first. GuardFieldExits runs last because it reads nameFields_, numbers_ and fields of several
// pages.
TFrm_pz_post::TFrm_pz_post(QWidget* parent) : RuleEditor(QStringLiteral("post"), QStringLiteral("新建规则"), parent) {
    setWindowTitle(QStringLiteral("发布配置"));
    Pages = new QTabWidget(FieldArea());
    auto* lay = new QVBoxLayout(FieldArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(Pages);
    Pages->addTab(BuildBasicPage(), QStringLiteral("基本设置"));
    Pages->addTab(BuildItemsPage(), QStringLiteral("发布项"));
    Pages->addTab(BuildAccountPage(), QStringLiteral("账号密码"));
    Pages->addTab(BuildTranslatePage(), QStringLiteral("语言翻译"));
    Pages->addTab(BuildFtpPage(), QStringLiteral("文件上传"));
    Pages->addTab(BuildLoginPage(), QStringLiteral("模拟Web发布"));
    GuardFieldExits();
    resize(860, 600);
}

// ---------------------------------------------------------------- control makers

QToolButton* TFrm_pz_post::HelpIcon(const QString& name, QWidget* parent) {
    // The object name is the help key: the tooltip takes its caption now, and a click looks the
    // help up again and shows caption and body.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QStringLiteral("?"));
    b->setToolTip(PostHelpText(name).caption);
    connect(b, &QToolButton::clicked, this, [this, name] {
        const HelpText h = PostHelpText(name);
        ShowHelp(h.caption, h.body, this);
    });
    return b;
}

// Storing the typed text is left to BindLine.
QLineEdit* TFrm_pz_post::Line(const QString& column, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    BindLine(e, column);
    return e;
}

// The length cap is the digit count of max (65535 gives 5, 2147483647 gives 10) and the validator
// takes digits only, so no sign can be typed. The edit is kept in numbers_ with its column and
// blank value so FieldsShown and GuardFieldExits can show the stored number again.
QLineEdit* TFrm_pz_post::Number(const QString& column, qint64 min, qint64 max, qint64 whenBlank, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(QString::number(max).size());
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    e->setMaximumWidth(90);
    numbers_.push_back({e, {column, whenBlank}});
    // setText sends no textEdited, so showing a row stores nothing. Blank text stores whenBlank; a
    // value outside [min, max] or too large for toLongLong turns red and stores nothing. For
    // FTPport, "" stores 21 while "70000" goes red and the rule keeps its old port.
    connect(e, &QLineEdit::textEdited, this, [this, e, column, min, max, whenBlank](const QString& t) {
        if (Refreshing() || !Rules()->HasCurrent()) return;
        bool ok = true;
        const qint64 v = TrimW(t).isEmpty() ? whenBlank : TrimW(t).toLongLong(&ok);
        const bool good = ok && v >= min && v <= max;
        e->setStyleSheet(good ? QString() : QStringLiteral("color: red"));
        if (!good) return;
        Rules()->SetValue(column, v);
        ApplyButton()->setEnabled(true);
    });
    return e;
}

// No wrapping, so each stored line stays one line on screen; listMemo is passed to BindMemo as
// given.
QPlainTextEdit* TFrm_pz_post::Memo(const QString& column, QWidget* parent, bool listMemo) {
    auto* m = new QPlainTextEdit(parent);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    BindMemo(m, column, listMemo);
    return m;
}

QCheckBox* TFrm_pz_post::Check(const QString& text, const QString& column, QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    BindCheck(c, column);
    return c;
}

// Button ids are the item indices, so the column stores 0, 1, 2 and so on; buttons fill the grid
// row by row, `columns` to a row. The group's object name holds the column, which FieldsShown
// reads back; a transmod click also swaps the language list.
QButtonGroup* TFrm_pz_post::Radios(QWidget* box, const QStringList& items, const QString& column, int columns) {
    auto* group = new QButtonGroup(box);
    group->setObjectName(column);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        group->addButton(b, i);
        grid->addWidget(b, i / columns, i % columns);
    }
    connect(group, &QButtonGroup::idClicked, this, [this, column](int v) {
        if (Refreshing() || !Rules()->HasCurrent()) return;
        Rules()->SetValue(column, v);
        ApplyButton()->setEnabled(true);
        if (column == u"transmod") ShowTranslationList();
    });
    TabLandsOnChosen(group);
    return group;
}

// Each item carries its ListChoice value; labels are UTF-8 bytes. `activated` comes from the user
// only, and the value is stored only when the column is null or differs, so choosing the shown
// entry again leaves Apply as it was.
QComboBox* TFrm_pz_post::Choices(const std::vector<ListChoice>& list, const QString& column, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(column);
    for (const ListChoice& ch : list) c->addItem(QString::fromUtf8(ch.label), ch.value);
    connect(c, &QComboBox::activated, this, [this, c, column] {
        if (Refreshing() || !Rules()->HasCurrent()) return;
        const int v = c->currentData().toInt();
        if (Rules()->Value(column).isNull() || Rules()->Value(column).toInt() != v) {
            Rules()->SetValue(column, v);
            ApplyButton()->setEnabled(true);
        }
        if (column == u"ftpisproxy") UpdateProxyFields();
    });
    return c;
}

// ---------------------------------------------------------------- pages

QWidget* TFrm_pz_post::BuildBasicPage() {
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    int row = 0;
    g->addLayout(WithHelp(new QLabel(QStringLiteral("发布网址:"), page), HelpIcon(QStringLiteral("Image4"), page)), row, 0);
    URLpost = Line(QStringLiteral("URLpost"), page);
    URLpost->setToolTip(QStringLiteral("发布网址不带参数，数据项之外的参数在“参数取值-附加参数”中设置"));
    g->addWidget(URLpost, row, 1, 1, 3);
    // The "*" note marks the posting address.
    g->addWidget(Note(QStringLiteral("*"), page, 0x0000FF), row++, 4);
    g->addLayout(WithHelp(new QLabel(QStringLiteral("检查网址:"), page), HelpIcon(QStringLiteral("Image1"), page)), row, 0);
    URLchk = Line(QStringLiteral("URLchk"), page);
    g->addWidget(URLchk, row, 1, 1, 3);
    auto* tb1 = new QPushButton(QStringLiteral("文章标题"), page);
    tb1->setToolTip(QStringLiteral("插入文章标题标记，引用采集规则中标题数据项的值"));
    tb1->setAutoDefault(false);
    QPalette tp = tb1->palette();
    tp.setColor(QPalette::ButtonText, BgrColor(14955013));
    tb1->setPalette(tp);
    // Inserts the title tag at the cursor and stores the whole line; with no rule shown nothing is
    // inserted.
    connect(tb1, &QPushButton::clicked, this, [this] {
        if (!Rules()->HasCurrent()) return;
        URLchk->insert(QStringLiteral("<%title%>"));
        Rules()->SetValue(QStringLiteral("URLchk"), URLchk->text());
        ApplyButton()->setEnabled(true);
    });
    g->addWidget(tb1, row++, 4);
    g->addLayout(WithHelp(new QLabel(QStringLiteral("文件显示Url:"), page), HelpIcon(QStringLiteral("Image6"), page)), row, 0);
    URLfile = Line(QStringLiteral("URLfile"), page);
    g->addWidget(URLfile, row++, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("编码转换:"), page), row, 0);
    CBcodepage = Choices(CodePageChoices(), QStringLiteral("codepage"), page);
    g->addWidget(CBcodepage, row++, 1, 1, 2);
    isubb = Check(QStringLiteral("使用UBB代码格式"), QStringLiteral("isubb"), page);
    isubb->setToolTip(QStringLiteral("勾选本项，将在文章发布前将内容转换为UBB代码格式；\n\n启用本项时，应勾选“保留换行符”，否则文章将不能正常显示换行；"));
    iscrlf = Check(QStringLiteral("保留换行符"), QStringLiteral("iscrlf"), page);
    g->addWidget(isubb, row, 0, 1, 2);
    g->addWidget(iscrlf, row++, 2, 1, 2);
    auto* dirBox = new QGroupBox(QStringLiteral("在FTP路径及显示URL下建立子目录"), page);
    // Five choices in one row; the stored value is the index, 0 for 不使用.
    ymupdir = Radios(dirBox,
                     {QStringLiteral("不使用"), QStringLiteral("格式：年月"), QStringLiteral("格式：年月/日"),
                      QStringLiteral("格式：年/月/日"), QStringLiteral("格式：年/月日")},
                     QStringLiteral("ymupdir"), 5);
    g->addWidget(dirBox, row++, 0, 1, 5);
    auto* replyBox = new QGroupBox(QStringLiteral("回复"), page);
    auto* rg = new QGridLayout(replyBox);
    // Not bound like the other checks: isreply and isloginpost are stored together by
    // SwitchClicked.
    isreply = new QCheckBox(QStringLiteral("启用独立回复"), replyBox);
    connect(isreply, &QCheckBox::clicked, this, [this](bool on) { SwitchClicked(QStringLiteral("isreply"), on); });
    rg->addLayout(WithHelp(isreply, HelpIcon(QStringLiteral("Image2"), replyBox)), 0, 0, 1, 2);
    rg->addWidget(new QLabel(QStringLiteral("回复网址:"), replyBox), 1, 0);
    URLreply = Line(QStringLiteral("URLreply"), replyBox);
    URLreply->setToolTip(QStringLiteral("回复网址须与回复接口对应使用；\n回复网址不带参数，数据项之外的参数在“参数取值-附加参数”中设置；"));
    rg->addWidget(URLreply, 1, 1, 1, 2);
    rg->addWidget(new QLabel(QStringLiteral("回复关联参数名:"), replyBox), 2, 0);
    replyfield = Line(QStringLiteral("replyfield"), replyBox);
    replyfield->setToolTip(QStringLiteral("回复信息所对应的参数名称，为空时默认为“正文”参数"));
    rg->addWidget(replyfield, 2, 1);
    rg->addWidget(Note(QStringLiteral("(非数据项名)"), replyBox, 0x808080), 2, 2);
    g->addWidget(replyBox, row++, 0, 1, 5);
    auto* lenBox = new QGroupBox(page);
    auto* lg = new QGridLayout(lenBox);
    lg->addWidget(new QLabel(QStringLiteral("标题发布字数范围:"), lenBox), 0, 0);
    // Blank stores 1 in all four length fields; each lower bound allows 0, each upper bound starts
    // at 1.
    Lents = Number(QStringLiteral("Len_t_s"), 0, 99999, 1, lenBox);
    Lentl = Number(QStringLiteral("Len_t_l"), 1, 99999, 1, lenBox);
    lg->addWidget(Lents, 0, 1);
    lg->addWidget(new QLabel(QStringLiteral("至"), lenBox), 0, 2);
    lg->addWidget(Lentl, 0, 3);
    lg->addWidget(new QLabel(QStringLiteral("字"), lenBox), 0, 4);
    lg->addWidget(new QLabel(QStringLiteral("正文发布字数范围:"), lenBox), 1, 0);
    Lencs = Number(QStringLiteral("Len_c_s"), 0, 9999999, 1, lenBox);
    Lencl = Number(QStringLiteral("len_c_l"), 1, 2147483647, 1, lenBox);
    lg->addWidget(Lencs, 1, 1);
    lg->addWidget(new QLabel(QStringLiteral("至"), lenBox), 1, 2);
    lg->addWidget(Lencl, 1, 3);
    lg->addWidget(new QLabel(QStringLiteral("字"), lenBox), 1, 4);
    lg->addWidget(Note(QStringLiteral("（1字=2字节）"), lenBox, 0x808080), 1, 5);
    iscut = Check(QStringLiteral("自动截断"), QStringLiteral("iscut"), lenBox);
    iscut->setToolTip(QStringLiteral("勾选本项，当标题或正文字数超过范围，就会截断；"));
    lg->addWidget(iscut, 0, 5);
    g->addWidget(lenBox, row++, 0, 1, 5);
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TFrm_pz_post::BuildItemsPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    // Places a caption and a bound edit at (row, col) and (row, col + 1); `check` adds the edit to
    // the names guarded when left.
    const auto nameRow = [&](int row, int col, const QString& label, const QString& column, bool check) {
        g->addWidget(new QLabel(label, page), row, col);
        QLineEdit* e = Line(column, page);
        g->addWidget(e, row, col + 1);
        if (check) nameFields_ << e;  // checked when left (GuardFieldExits)
        return e;
    };
    ptitle = nameRow(0, 0, QStringLiteral("标题发布参数名:"), QStringLiteral("ptitle"), true);
    pcontent = nameRow(0, 2, QStringLiteral("正文发布参数名:"), QStringLiteral("pcontent"), true);
    puser = nameRow(1, 0, QStringLiteral("用户发布参数名:"), QStringLiteral("puser"), true);
    // The password name is the only item name that is not guarded.
    ppsw = nameRow(1, 2, QStringLiteral("密码发布参数名:"), QStringLiteral("ppsw"), false);
    psurl = nameRow(2, 0, QStringLiteral("文章网址发布参数名:"), QStringLiteral("psurl"), true);
    pfiles = nameRow(2, 2, QStringLiteral("文件列表发布参数名:"), QStringLiteral("pfiles"), true);
    // replyfield sits on the basic page but is guarded like the item names.
    nameFields_ << replyfield;
    g->addWidget(HelpIcon(QStringLiteral("Image3"), page), 0, 4);
    v->addLayout(g);
    v->addLayout(WithHelp(new QLabel(QStringLiteral("参数取值:"), page), HelpIcon(QStringLiteral("Image5"), page)));
    // Two columns: the name, typed in place, and the value, changed only in the value editor.
    paralist = new QTableWidget(0, 2, page);
    paralist->setHorizontalHeaderLabels({QStringLiteral("发布项参数名"), QStringLiteral("取值")});
    paralist->horizontalHeaderItem(0)->setToolTip(QStringLiteral("对应您的采集规则里为数据项取的名称"));
    paralist->horizontalHeaderItem(1)->setToolTip(QStringLiteral("参数的取值，可以引用数据项或其他参数的值"));
    paralist->horizontalHeader()->setStretchLastSection(true);
    paralist->setColumnWidth(0, 160);
    paralist->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid for the next control (the arrow keys move between cells), so
    // the keyboard alone reaches the buttons below it.
    paralist->setTabKeyNavigation(false);
    // AnyKeyPressed lets typing start editing a name cell; on value cells the event filter takes
    // the key first.
    paralist->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    // fillingGrid_ mutes the handler while rows are filled, moved or a refused name is cleared. A
    // bad name in column 0 is refused; every other change, refused or not, marks the grid edited.
    connect(paralist, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (fillingGrid_) return;
        if (item->column() == 0 && !CheckGridParaName(item->text()).isEmpty()) {
            if (QApplication::focusWidget() == CancelButton()) {
                // A press on 取消 closed the cell editor: 取消 drops the name with the rest
                // of the grid. Only when the click does not end on 取消 (the window is still
                // open once it is through) is the name refused.
                const int row = item->row();
                // By the time the click is through the row may be gone or its name changed, so
                // both are checked again.
                AfterInput(paralist, [this, row] {
                    if (!isVisible() || row >= paralist->rowCount()) return;
                    if (QTableWidgetItem* name = paralist->item(row, 0);
                        name && !CheckGridParaName(name->text()).isEmpty())
                        RefuseGridName(name);
                });
            } else {
                RefuseGridName(item);
            }
        }
        GridEdited();
    });
    // Value cells carry no edit flag, so a double click there opens the value editor instead.
    connect(paralist, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 1) EditValueCell(row);
    });
    // The filter turns F2 and typing on a value cell into the value editor.
    paralist->installEventFilter(this);
    connect(paralist, &QTableWidget::currentCellChanged, this,
            [this](int row) { btn_paradel->setEnabled(row >= 0 && Rules()->HasCurrent()); });
    v->addWidget(paralist, 1);
    auto* bar = new QHBoxLayout;
    // autoDefault off, so none of these becomes the dialog's default button when focused.
    const auto button = [&](QPushButton*& b, const QString& caption, const QString& hint) {
        b = new QPushButton(caption, page);
        b->setToolTip(hint);
        b->setAutoDefault(false);
        bar->addWidget(b);
    };
    button(btn_paraadd, QStringLiteral("增加"), QStringLiteral("增加发布项"));
    button(btn_paradel, QStringLiteral("删除"), QStringLiteral("删除发布项"));
    button(btn_paraup, QStringLiteral("上移"), QStringLiteral("上移"));
    button(btn_paradown, QStringLiteral("下移"), QStringLiteral("下移"));
    button(btn_paraimport, QStringLiteral("导入"), QStringLiteral("导入参数取值"));
    button(btn_paraexport, QStringLiteral("导出"), QStringLiteral("导出参数取值"));
    bar->addStretch(1);
    button(btn_parasave, QStringLiteral("保存"), QStringLiteral("保存参数取值"));
    // Save waits for GridEdited, delete for a current row.
    btn_parasave->setEnabled(false);
    btn_paradel->setEnabled(false);
    connect(btn_paraadd, &QPushButton::clicked, this, [this] {
        AddGridRow();
        paralist->scrollToBottom();
    });
    connect(btn_paradel, &QPushButton::clicked, this, [this] {
        if (paralist->currentRow() < 0) return;
        // removeRow sends no itemChanged, so the edit is marked here.
        paralist->removeRow(paralist->currentRow());
        GridEdited();
    });
    connect(btn_paraup, &QPushButton::clicked, this, [this] { MoveRow(-1); });
    connect(btn_paradown, &QPushButton::clicked, this, [this] { MoveRow(1); });
    connect(btn_paraimport, &QPushButton::clicked, this, &TFrm_pz_post::ImportParas);
    connect(btn_paraexport, &QPushButton::clicked, this, &TFrm_pz_post::ExportParas);
    connect(btn_parasave, &QPushButton::clicked, this, &TFrm_pz_post::btn_parasaveClick);
    v->addLayout(bar);
    return page;
}

QWidget* TFrm_pz_post::BuildAccountPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->addLayout(WithHelp(new QLabel(QStringLiteral("帐号密码队列:"), page), HelpIcon(QStringLiteral("Image9"), page)));
    userlist = Memo(QStringLiteral("userlist"), page);
    v->addWidget(userlist, 1);
    accountmod = Check(QStringLiteral("发布和回复使用相同账号"), QStringLiteral("accountmod"), page);
    accountmod->setToolTip(QStringLiteral("勾选本项时，在同一篇文章提交发布和提交回复中的用户名、密码参数将使用相同的账号、密码。\n所用的账号、密码仍然是从账号密码队列中随机选取。"));
    v->addWidget(accountmod);
    return page;
}

QWidget* TFrm_pz_post::BuildTranslatePage() {
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    auto* box = new QGroupBox(QStringLiteral("翻译平台"), page);
    transmod = Radios(box, {QStringLiteral("Google 谷歌"), QStringLiteral("有道")}, QStringLiteral("transmod"), 2);
    g->addWidget(box, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("翻译语言:"), page), 1, 0);
    // Both lists write TransLang, one per service (0 and 1, matching the transmod ids);
    // ShowTranslationList shows only the one for the chosen service.
    CBlang = Choices(TranslationChoices(0), QStringLiteral("TransLang"), page);
    cblang_yd = Choices(TranslationChoices(1), QStringLiteral("TransLang"), page);
    auto* langs = new QHBoxLayout;
    langs->addWidget(CBlang);
    langs->addWidget(cblang_yd);
    langs->addStretch(1);
    g->addLayout(langs, 1, 1);
    g->addLayout(WithHelp(new QLabel(QStringLiteral("翻译对象参数名:"), page), HelpIcon(QStringLiteral("Image13"), page)), 2, 0,
                 Qt::AlignTop);
    TransParas = Memo(QStringLiteral("TransParas"), page, true);
    g->addWidget(TransParas, 2, 1);
    g->addWidget(Note(QStringLiteral("鉴于翻译平台对于HTML代码处理不准确，建议仅对纯文字内容使用翻译。"), page), 3, 0, 1, 2);
    g->setRowStretch(2, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TFrm_pz_post::BuildFtpPage() {
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    int row = 0;
    // A plain bound check box: nothing here enables or disables fields by it.
    FTP = Check(QStringLiteral("使用FTP上传文件"), QStringLiteral("FTP"), page);
    g->addWidget(FTP, row++, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("FTP服务器地址:"), page), row, 0);
    FTPserver = Line(QStringLiteral("FTPserver"), page);  // tidied when left (GuardFieldExits)
    g->addWidget(FTPserver, row, 1);
    g->addWidget(new QLabel(QStringLiteral("端口:"), page), row, 2);
    // Blank stores 21 for the port, 80 for the proxy port and 0 for the delay.
    FTPport = Number(QStringLiteral("FTPport"), 1, 65535, 21, page);
    g->addWidget(FTPport, row++, 3);
    g->addWidget(new QLabel(QStringLiteral("FTP用户名:"), page), row, 0);
    FTPuser = Line(QStringLiteral("FTPuser"), page);
    g->addWidget(FTPuser, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("FTP密码:"), page), row, 0);
    FTPpsw = Line(QStringLiteral("FTPpsw"), page);
    FTPpsw->setEchoMode(QLineEdit::Password);
    g->addWidget(FTPpsw, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("远程FTP目录（非网站URL）"), page), row, 0);
    pathfile = Line(QStringLiteral("pathfile"), page);
    g->addWidget(pathfile, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("FTP延时:"), page), row, 0);
    ftpdelay = Number(QStringLiteral("ftpdelay"), 0, 9999, 0, page);
    ftpdelay->setToolTip(QStringLiteral("上传文件的延时时间，防止过快导致被FTP站点拒绝"));
    g->addWidget(ftpdelay, row, 1);
    g->addWidget(new QLabel(QStringLiteral("秒"), page), row++, 2);
    auto* pasvBox = new QGroupBox(QStringLiteral("连接方式:"), page);
    // Ids 0, 1 and 2 for PORT, PASV and 自动 are stored in FTPpasv.
    ftppasv = Radios(pasvBox, {QStringLiteral("PORT"), QStringLiteral("PASV"), QStringLiteral("自动")},
                     QStringLiteral("FTPpasv"), 3);
    g->addWidget(pasvBox, row++, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("FTP代理设置:"), page), row, 0);
    // Values 0 to 2 equal the list indices, and FieldsShown sets the index straight from the
    // stored value; any index from 1 up enables the proxy fields.
    static const std::vector<ListChoice> proxies = {
        {"不使用代理服务器", 0}, {"启用HTTP代理设置", 1}, {"启用socket5代理服务器", 2}};
    isproxy = Choices(proxies, QStringLiteral("ftpisproxy"), page);
    g->addWidget(isproxy, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("代理服务器地址:"), page), row, 0);
    proxyurl = Line(QStringLiteral("ftpproxyURL"), page);
    proxyurl->setMaxLength(200);
    g->addWidget(proxyurl, row, 1);
    g->addWidget(new QLabel(QStringLiteral("端口:"), page), row, 2);
    proxyport = Number(QStringLiteral("ftpproxyport"), 1, 65535, 80, page);
    g->addWidget(proxyport, row++, 3);
    g->addWidget(new QLabel(QStringLiteral("代理用户:"), page), row, 0);
    proxyuser = Line(QStringLiteral("ftpproxyuser"), page);
    proxyuser->setMaxLength(100);
    g->addWidget(proxyuser, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("代理密码:"), page), row, 0);
    proxypwd = Line(QStringLiteral("ftpproxypwd"), page);
    proxypwd->setMaxLength(100);
    proxypwd->setEchoMode(QLineEdit::Password);
    g->addWidget(proxypwd, row++, 1);
    g->addWidget(Note(QStringLiteral("图片等文件俱使用FTP上传，以确保安全稳定，避免大文件上传拖死网站，不占资源。独立服务器或虚拟主机皆有FTP，请询问服务器管理员或虚拟主机提供商。"), page), row++, 0, 1, 4);
    g->addWidget(Note(QStringLiteral("远程FTP目录从FTP站点根目录开始，通常以/开头，并且与网站根目录不一致，如果前面选择了自动按年月建立文件夹，则此处路径填到年月文件夹上一级"), page), row++, 0, 1, 4);
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* TFrm_pz_post::BuildLoginPage() {
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    int row = 0;
    // Stored together with isreply through SwitchClicked.
    isloginpost = new QCheckBox(QStringLiteral("启用模拟Web发布"), page);
    connect(isloginpost, &QCheckBox::clicked, this, [this](bool on) { SwitchClicked(QStringLiteral("isloginpost"), on); });
    g->addLayout(WithHelp(isloginpost, HelpIcon(QStringLiteral("Image8"), page)), row++, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("登录网址"), page), row, 0);
    postaddurl = Line(QStringLiteral("postaddurl"), page);
    g->addWidget(postaddurl, row, 1);
    Btn_GetCookie = new QPushButton(QStringLiteral("获取登录Cookies"), page);
    Btn_GetCookie->setAutoDefault(false);
    connect(Btn_GetCookie, &QPushButton::clicked, this, &TFrm_pz_post::Btn_GetCookieClick);
    g->addWidget(Btn_GetCookie, row++, 2);
    g->addWidget(new QLabel(QStringLiteral("编辑发布COOKIES"), page), row, 0, Qt::AlignTop);
    postcookies = Memo(QStringLiteral("postcookies"), page);
    g->addWidget(postcookies, row++, 1, 1, 2);
    g->addLayout(WithHelp(new QLabel(QStringLiteral("发布成功特征代码"), page), HelpIcon(QStringLiteral("Image12"), page)), row, 0);
    postokcode = Line(QStringLiteral("postokcode"), page);
    g->addWidget(postokcode, row++, 1, 1, 2);
    g->addLayout(WithHelp(new QLabel(QStringLiteral("来源网址（Referer）"), page), HelpIcon(QStringLiteral("Image7"), page)), row, 0);
    postreferer = Memo(QStringLiteral("postreferer"), page);
    postreferer->setMaximumHeight(60);
    g->addWidget(postreferer, row++, 1, 1, 2);
    // Runs on any tab change; Pages exists already because the constructor creates it before
    // building the pages.
    connect(Pages, &QTabWidget::currentChanged, this, [this] {
        // Leaving the page tidies the referer to its first line.
        if (!Rules()->HasCurrent()) return;
        const QString t = TidyReferer(MemoText(postreferer));
        if (t != MemoText(postreferer)) SetMemoText(postreferer, t);
    });
    g->addWidget(Note(QStringLiteral("1.本功能以用户登录方式，使用网站本身的发布程序发布文章，适用于大部分网站程序"), page), row++, 0, 1, 3);
    g->addWidget(Note(QStringLiteral("2.本功能类似发帖机，请大家勿将其用来在别人的网站作广告群发或恶意灌水"), page), row++, 0, 1, 3);
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 1);
    return page;
}

// ---------------------------------------------------------------- showing a row

// What a number edit shows for an empty column: the value the run loads for it. The
// four lengths read as 0; the ports read as their blank values.
static qint64 PostNumberWhenNull(const QString& column, qint64 whenBlank) {
    // Matched case-sensitively against the exact column names Number was given: a null FTPport
    // shows 21, while a null Len_t_l shows 0 although a blank typed there stores 1.
    for (const char* c : {"Len_t_s", "Len_t_l", "Len_c_s", "len_c_l"})
        if (column == QLatin1String(c)) return 0;
    return whenBlank;
}

// With no rule shown every field is emptied and the pages disabled; otherwise each control is set
// from the stored row. setText, setCurrentIndex and setChecked send no textEdited, activated or
// clicked, and fillingGrid_ covers the grid, so showing stores nothing.
void TFrm_pz_post::FieldsShown() {
    const bool has = Rules()->HasCurrent();
    Pages->setEnabled(has);
    const auto value = [&](const QString& c) { return has ? Rules()->Value(c) : QVariant(); };
    for (auto& [edit, field] : numbers_) {
        const QVariant v = value(field.first);
        edit->setText(v.isNull() ? (has ? QString::number(PostNumberWhenNull(field.first, field.second)) : QString())
                                 : v.toString());
        // A red mark left from an unstored number is cleared.
        edit->setStyleSheet(QString());
    }
    for (QButtonGroup* g : {ymupdir, transmod, ftppasv}) {
        QAbstractButton* b = g->button(value(g->objectName()).toInt());
        // An exclusive group cannot uncheck its last button, so exclusivity is lifted to clear
        // all, then restored; a null column reads as 0 and shows the first button.
        g->setExclusive(false);
        for (QAbstractButton* x : g->buttons()) x->setChecked(false);
        g->setExclusive(true);
        if (b && has) b->setChecked(true);
    }
    CBcodepage->setCurrentIndex(ChoiceIndex(CodePageChoices(), value(QStringLiteral("codepage")).toInt()));
    // A negative stored value is shown as index 0.
    isproxy->setCurrentIndex(std::max(0, value(QStringLiteral("ftpisproxy")).toInt()));
    // Called after the radios and the proxy index are set, because these read transmod and
    // isproxy.
    ShowTranslationList();
    UpdateProxyFields();
    // Any non-zero stored value counts as on; SwitchClicked writes -1 for on.
    ShowSwitches(PostSwitchesShown(value(QStringLiteral("isreply")).toLongLong() != 0,
                                   value(QStringLiteral("isloginpost")).toLongLong() != 0));
    // The grid from its stored blocks.
    fillingGrid_ = true;
    paralist->setRowCount(0);
    // gridRule_ records which rule the grid rows belong to, 0 when none, so a later save writes to
    // that rule.
    gridRule_ = has ? Rules()->CurrentId() : 0;
    // Rows come from paralistvalue through ReadParaRows; with no rule shown the grid stays empty.
    if (has)
        for (const ParaRow& r : ReadParaRows(value(QStringLiteral("paralistvalue")).toString())) AddGridRow(r.name, r.value);
    fillingGrid_ = false;
    btn_parasave->setEnabled(false);
    btn_paradel->setEnabled(false);
}

// Shows a state computed elsewhere: the two boxes, the reply address and the four login controls;
// nothing is stored here.
void TFrm_pz_post::ShowSwitches(const PostSwitchState& s) {
    isreply->setChecked(s.isreply);
    isloginpost->setChecked(s.isloginpost);
    URLreply->setEnabled(s.urlReplyOn);
    for (QWidget* w : std::initializer_list<QWidget*>{postaddurl, postcookies, postreferer, Btn_GetCookie})
        w->setEnabled(s.loginFieldsOn);
}

// Builds the stored pair, lets PostSwitchClicked decide the pair for this click, stores both as -1
// or 0 and reshows them, so the boxes show what was stored rather than just the click.
void TFrm_pz_post::SwitchClicked(const QString& which, bool on) {
    if (!Rules()->HasCurrent()) return;
    PostSwitchState before;
    before.isreply = Rules()->Value(QStringLiteral("isreply")).toLongLong() != 0;
    before.isloginpost = Rules()->Value(QStringLiteral("isloginpost")).toLongLong() != 0;
    const PostSwitchState s = PostSwitchClicked(before, which, on);
    Rules()->SetValue(QStringLiteral("isreply"), s.isreply ? -1 : 0);
    Rules()->SetValue(QStringLiteral("isloginpost"), s.isloginpost ? -1 : 0);
    ShowSwitches(s);
    ApplyButton()->setEnabled(true);
}

void TFrm_pz_post::ShowTranslationList() {
    // checkedId is -1 when no button is checked, which falls to service 0.
    const int service = transmod->checkedId() == 1 ? 1 : 0;
    CBlang->setVisible(service == 0);
    cblang_yd->setVisible(service == 1);
    QComboBox* list = service == 1 ? cblang_yd : CBlang;
    const QVariant v = Rules()->HasCurrent() ? Rules()->Value(QStringLiteral("TransLang")) : QVariant();
    // A null TransLang leaves the list blank (index -1); only the visible list is set.
    list->setCurrentIndex(v.isNull() ? -1 : ChoiceIndex(TranslationChoices(service), v.toInt()));
}

void TFrm_pz_post::UpdateProxyFields() {
    // Enabled only with a rule shown and a proxy chosen (index 1 or above).
    const bool on = Rules()->HasCurrent() && isproxy->currentIndex() >= 1;
    for (QWidget* w : std::initializer_list<QWidget*>{proxyurl, proxyport, proxyuser, proxypwd}) w->setEnabled(on);
}

// ---------------------------------------------------------------- grid

void TFrm_pz_post::AddGridRow(const QString& name, const QString& value) {
    // Appends at the bottom; outside a fill (the 增加 button, an import) the grid is marked edited.
    const int row = paralist->rowCount();
    paralist->insertRow(row);
    paralist->setItem(row, 0, new QTableWidgetItem(name));
    auto* v = new QTableWidgetItem(value);
    v->setFlags(v->flags() & ~Qt::ItemIsEditable);  // edited in the value editor
    paralist->setItem(row, 1, v);
    if (!fillingGrid_) GridEdited();
}

void TFrm_pz_post::EditValueCell(int row, const QString& typed) {
    // An out-of-range row is ignored. EditPostValue gets the cell's text and any typed text; on
    // true the new text is taken from EditorText, creating a read-only value item if the row had
    // none. The focus returns to the grid either way.
    if (row < 0 || row >= paralist->rowCount()) return;
    QTableWidgetItem* item = paralist->item(row, 1);
    if (EditPostValue(this, item ? item->text() : QString(), typed)) {
        if (!item) {
            paralist->setItem(row, 1, item = new QTableWidgetItem);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        }
        item->setText(EditorText);
    }
    paralist->setFocus();
}

bool TFrm_pz_post::eventFilter(QObject* watched, QEvent* event) {
    // A value cell is edited in the value editor: F2 or typing on it opens the editor,
    // as a double click does (the cell itself takes no text). What was typed goes on in
    // the editor after the value, so no key is lost. While a cell editor is open the keys
    // go to it, not to the grid.
    if (watched == paralist && paralist->currentColumn() == 1 && paralist->currentRow() >= 0) {
        if (event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            // Keys with Ctrl, Alt or Meta are passed on to the grid; Shift is allowed so capitals
            // count as typed.
            const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            // isPrint rules out keys whose text is a control character, such as Tab, Enter or
            // Escape.
            const bool typed = plain && !k->text().isEmpty() && k->text().at(0).isPrint();
            if (k->key() == Qt::Key_F2 || typed) {
                EditValueCell(paralist->currentRow(), typed ? k->text() : QString());
                // Consumed so the grid does not also handle the key.
                return true;
            }
        } else if (event->type() == QEvent::InputMethod) {
            // Text an input method composed (Chinese, say) comes as its commit.
            const auto* im = static_cast<QInputMethodEvent*>(event);
            if (!im->commitString().isEmpty()) {
                EditValueCell(paralist->currentRow(), im->commitString());
                return true;
            }
        }
    }
    return RuleEditor::eventFilter(watched, event);
}

std::vector<ParaRow> TFrm_pz_post::GridRows() const {
    // Rows in grid order; a missing item reads as empty text.
    std::vector<ParaRow> rows;
    for (int r = 0; r < paralist->rowCount(); ++r) {
        const QTableWidgetItem* n = paralist->item(r, 0);
        const QTableWidgetItem* v = paralist->item(r, 1);
        rows.push_back({n ? n->text() : QString(), v ? v->text() : QString()});
    }
    return rows;
}

void TFrm_pz_post::RefuseGridName(QTableWidgetItem* item) {
    // The fault is read before the name is cleared.
    const QString fault = CheckGridParaName(item->text());
    // A command that closed the cell editor by moving the focus learns of it.
    FieldExits::CountRefusal();
    // A click that closed the cell editor (on 确定, another rule, a page) does not go on:
    // the box comes once the click is through, and only one.
    const bool byClick = QApplication::mouseButtons() != Qt::NoButton;
    if (byClick) FieldExits::DropClick(this);
    // Cleared under fillingGrid_ so the empty name does not re-enter the itemChanged handler.
    fillingGrid_ = true;
    item->setText(QString());
    fillingGrid_ = false;
    paralist->setCurrentItem(item);
    const int row = item->row();
    auto tell = [this, row, fault] {
        ShowInfo(this, fault);
        // After the cell editor has closed: the grid has the focus on the cell.
        QTimer::singleShot(0, paralist, [this, row] {
            if (row >= paralist->rowCount()) return;
            paralist->setFocus();
            paralist->setCurrentCell(row, 0);
        });
    };
    if (byClick)
        AfterInput(paralist, tell);
    else
        tell();
}

void TFrm_pz_post::GridEdited() {
    // Ignored while filling or with no rule shown; otherwise both Save and Apply light up.
    if (fillingGrid_ || !Rules()->HasCurrent()) return;
    btn_parasave->setEnabled(true);
    ApplyButton()->setEnabled(true);
}

void TFrm_pz_post::MoveRow(int delta) {
    // Swaps the two rows cell by cell with takeItem and setItem, so the items themselves, with the
    // read-only flag on values, move. 上移 on row 0 gives to = -1 and does nothing. The current
    // column is kept, or 0 when none.
    const int row = paralist->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= paralist->rowCount()) return;
    fillingGrid_ = true;
    for (int c = 0; c < 2; ++c) {
        QTableWidgetItem* a = paralist->takeItem(row, c);
        QTableWidgetItem* b = paralist->takeItem(to, c);
        paralist->setItem(row, c, b);
        paralist->setItem(to, c, a);
    }
    fillingGrid_ = false;
    paralist->setCurrentCell(to, paralist->currentColumn() < 0 ? 0 : paralist->currentColumn());
    GridEdited();
}

bool TFrm_pz_post::SaveGrid() {
    // The six name fields go to SaveParaRows along with the rows.
    const PostParaNames names{ptitle->text(), pcontent->text(), puser->text(), ppsw->text(), psurl->text(),
                              pfiles->text()};
    const ParaSaveResult r = SaveParaRows(GridRows(), names);
    // On a refusal the message is shown, the 发布项 page opened and the named cell selected; nothing
    // is stored.
    if (!r.ok) {
        ShowInfo(this, r.message);
        Pages->setCurrentIndex(1);
        paralist->setCurrentCell(r.row, r.column);
        paralist->setFocus();
        return false;
    }
    // Named by id: whatever row the table stands on now, the rows belong to the rule
    // they were typed for.
    if (gridRule_) {
        // With gridRule_ 0 nothing is written, yet the held edit still counts as done.
        Rules()->SetValueOf(gridRule_, QStringLiteral("paralist"), r.paralist);
        Rules()->SetValueOf(gridRule_, QStringLiteral("paralistvalue"), r.paralistvalue);
    }
    btn_parasave->setEnabled(false);
    return true;
}

void TFrm_pz_post::btn_parasaveClick() {
    if (!SaveGrid()) return;
    ApplyButton()->setEnabled(true);
    ApplyButton()->setFocus();
}

// Nothing held (Save disabled) counts as written; otherwise the grid is saved, and a refusal
// returns false to stop Apply or closing.
bool TFrm_pz_post::WriteHeldEdits() { return !btn_parasave->isEnabled() || SaveGrid(); }

void TFrm_pz_post::DropHeldEdits() {
    // With gridRule_ 0 a later SaveGrid writes nothing.
    btn_parasave->setEnabled(false);
    gridRule_ = 0;
}

void TFrm_pz_post::ExportParas() {
    // The text goes to paraIOHook with mode 9; with no hook nothing happens.
    QString text = ParaExportText(GridRows());
    if (paraIOHook) paraIOHook(9, &text);
}

void TFrm_pz_post::ImportParas() {
    QString text;
    // The hook fills text and returns true for mode 10; a parse error is shown and no row is
    // added. Parsed rows are appended after the existing ones, each marking the grid edited.
    if (!paraIOHook || !paraIOHook(10, &text)) return;
    QString error;
    const std::vector<ParaRow> rows = ParseParaText(text, &error);
    if (!error.isEmpty()) return ShowInfo(this, error);
    for (const ParaRow& r : rows) AddGridRow(r.name, r.value);
}

// ---------------------------------------------------------------- checks, OK, Apply

void TFrm_pz_post::GuardFieldExits() {
    // exits_ is kept for done(), which asks it to leave the focused field.
    auto* exits = exits_ = new FieldExits(this);
    FieldExits::TabsTakeFocus(Pages);
    exits->Pass(CancelButton());  // 取消 drops what the field holds: no check to pass
    // A name holding a character a parameter name cannot is refused: the field is
    // cleared (the cleared name is stored) and keeps the focus.
    for (QLineEdit* e : nameFields_) {
        // Returns an empty Tell when no rule is shown or the name passes; else a Tell that shows
        // the fault, clears the field and stores the empty name.
        exits->Guard(e, [this, e](QWidget*) -> FieldExits::Tell {
            if (!Rules()->HasCurrent()) return {};
            const QString fault = CheckPostFieldName(e->text());
            if (fault.isEmpty()) return {};
            return [this, e, fault] {
                ShowInfo(this, fault);
                e->clear();
                emit e->textEdited(QString());  // stores the cleared name
            };
        });
    }
    // A number outside its range was never stored: the field shows the stored value
    // again when it is left, so what it shows is what OK keeps.
    for (auto& [edit, number] : numbers_) {
        // The red style marks an unstored number, set in Number's handler. A FTPport showing a red
        // "70000" goes back to the stored port, or 21 if the column is null.
        exits->Guard(edit, [this, e = edit, column = number.first, whenBlank = number.second](QWidget*) {
            if (Rules()->HasCurrent() && !e->styleSheet().isEmpty()) {
                const QVariant v = Rules()->Value(column);
                e->setText(v.isNull() ? QString::number(PostNumberWhenNull(column, whenBlank)) : v.toString());
                e->setStyleSheet(QString());
            }
            return FieldExits::Tell();
        });
    }
    // setText sends no textEdited, so the tidied server is stored here and Apply enabled.
    exits->Guard(FTPserver, [this](QWidget*) {
        const QString t = TidyFtpServer(FTPserver->text());
        if (Rules()->HasCurrent() && t != FTPserver->text()) {
            FTPserver->setText(t);
            Rules()->SetValue(QStringLiteral("FTPserver"), t);
            ApplyButton()->setEnabled(true);
        }
        return FieldExits::Tell();
    });
    exits->Guard(TransParas, [this](QWidget*) {
        const QString t = TidyListLines(MemoText(TransParas));
        if (Rules()->HasCurrent() && t != MemoText(TransParas)) SetMemoText(TransParas, t);  // the memo stores it
        return FieldExits::Tell();
    });
    // Same tidying as the page-change handler in BuildLoginPage.
    exits->Guard(postreferer, [this](QWidget*) {
        const QString t = TidyReferer(MemoText(postreferer));
        if (Rules()->HasCurrent() && t != MemoText(postreferer)) SetMemoText(postreferer, t);
        return FieldExits::Tell();
    });
}

bool TFrm_pz_post::CheckFieldNames() {
    // The same fields as nameFields_, checked in this order; the first fault is shown and its page
    // opened, 0 for replyfield and 1 for the rest.
    for (QLineEdit* e : {ptitle, pcontent, puser, psurl, pfiles, replyfield}) {
        const QString fault = CheckPostFieldName(e->text());
        if (fault.isEmpty()) continue;
        ShowInfo(this, fault);
        Pages->setCurrentIndex(e == replyfield ? 0 : 1);
        e->setFocus();
        return false;
    }
    return true;
}

bool TFrm_pz_post::Apply() {
    // A grid refusal, or a bad name with a rule shown, stops Apply before RuleEditor::Apply runs.
    if (!WriteHeldEdits()) return false;
    if (Rules()->HasCurrent() && !CheckFieldNames()) return false;
    return RuleEditor::Apply();
}

bool TFrm_pz_post::CommitOpenCell() {
    // The cell editor open on the current cell (the grid shows no other widgets).
    QWidget* cell = paralist->indexWidget(paralist->currentIndex());
    if (!cell) return true;
    // A refused name in the committed cell counts a refusal in RefuseGridName, so a changed count
    // means the cell was refused.
    const int refusals = FieldExits::Refusals();
    // commitData writes the editor's text into the item, which raises itemChanged and its name
    // check; closeEditor then closes the editor.
    emit paralist->itemDelegate()->commitData(cell);
    emit paralist->itemDelegate()->closeEditor(cell, QAbstractItemDelegate::NoHint);
    return FieldExits::Refusals() == refusals;
}

void TFrm_pz_post::done(int r) {
    // A rename the database's hold stopped goes first: the rule's name is written with it.
    if (!Cancelling() && !SubmitHeldRenameForClose()) return;
    // Every way out that stores (确定, the close box) checks what 确定 checks, the field or
    // cell being typed in first: a refusal keeps the window open. 取消 drops it all.
    if (!Cancelling() && isVisible() && Rules()->HasCurrent()) {
        // The focused field and the open cell are finished first, so their text is in the rule or
        // grid before the grid is saved and the names checked.
        if (!exits_->LeaveFocused() || !CommitOpenCell()) return;
        if (!WriteHeldEdits()) return;
        if (!CheckFieldNames()) return;
    }
    // 取消, a hidden window or no rule shown skip the checks and go straight to RuleEditor::done.
    RuleEditor::done(r);
}

void TFrm_pz_post::Btn_GetCookieClick() {
    const QString url = TrimW(postaddurl->text());
    if (url.isEmpty() || url == u"http://") return ShowInfo(this, QStringLiteral("请填写正确登录网址"));
    QString cookies;
    // loginHook, when set, replaces the login browser.
    const bool ok = loginHook ? loginHook(url, &cookies) : ShowLoginBrowser(this, url, QStringLiteral("post"), &cookies);
    // Cookies are kept only on success and with a rule still shown.
    if (!ok || !Rules()->HasCurrent()) return;
    SetMemoText(postcookies, cookies);  // the memo stores it
}

void ShowPostEditor(QWidget* parent) {
    auto* editor = new TFrm_pz_post(parent);
    WireRuleIO(editor);
    // The hook passes the mode and the kind "post" on to ShowRuleIO for import and export.
    editor->paraIOHook = [editor](int mode, QString* text) {
        return ShowRuleIO(editor, mode, QStringLiteral("post"), text);
    };
    RunRuleEditor(editor);
}

}  // namespace mk
