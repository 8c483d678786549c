// The collection-rule editor window: tabs, data-bound fields with their limits and
// blank values, field events, exit trims, OK / Apply / Cancel / close, paging tab
// enabling, login address fill, login for cookies and the list-address builder.
#include "config/cj_editor.h"

#include "config/rule_io.h"

#include "common/settings.h"
#include "config/small_controls.h"
#include "config/test_windows.h"
#include "config/text_editors.h"
#include "config/ui_helpers.h"
#include "storage/dm.h"
#include "config/webview.h"
#include "platform/text.h"
#include "storage/records.h"
#include "storage/user_write.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <optional>

namespace mk {

namespace {

// Memos whose typed change marks the rule as edited for the removal of unposted articles.
const QStringList kEditedMemos = {
    QStringLiteral("urlattr"),       QStringLiteral("ljxzlw"),        QStringLiteral("DBMUrllist"),
    QStringLiteral("DBRLlist"),      QStringLiteral("DBMemo4"),       QStringLiteral("dbedit4"),
    QStringLiteral("subpagestep"),   QStringLiteral("subpageRL2"),    QStringLiteral("subpageurl2"),
    QStringLiteral("subpagecode"),   QStringLiteral("subpageendcode"), QStringLiteral("RzDBNumericEdit1"),
    QStringLiteral("DBMRLpage"),     QStringLiteral("DBMRLpageurl"),  QStringLiteral("dbeURLpage"),
    QStringLiteral("DBfiletype"),    QStringLiteral("DBfiledownurl"), QStringLiteral("filedownsign"),
    QStringLiteral("lgcookies"),
};
// Memos kept to one line. Enter in any of them presses the 保存 shown (see eventFilter). Leaving one
// that holds more than one line cuts it to its first line, trimmed (see ExitOf). Each of them is
// also guarded by GuardExits.
const QStringList kOneLine = {QStringLiteral("dbedit4"), QStringLiteral("dbeURLpage"), QStringLiteral("subpageRL2"),
                              QStringLiteral("subpageurl2"), QStringLiteral("DBURLlogin")};
// List pattern memos. On exit, CheckPatternOnExit runs on their text. A bad tag keeps them with a
// message and the bad span selected. A good text is written back in its trimmed form with CR LF
// breaks.
const QStringList kListPatterns = {QStringLiteral("DBMUrllist"), QStringLiteral("DBRLlist"), QStringLiteral("DBMemo4")};
// Paging pattern memos. ExitOf gives them the same exit check and the same trimmed write-back as
// the list patterns.
const QStringList kPagingPatterns = {QStringLiteral("DBMRLpage"), QStringLiteral("DBMRLpageurl")};
// The fields of a data item whose leaving saves the item.
const QStringList kItemFields = {QStringLiteral("itemname"),  QStringLiteral("itemrule"),   QStringLiteral("itemglz"),
                                 QStringLiteral("itemextname"), QStringLiteral("itemglobal"), QStringLiteral("itemdown"),
                                 QStringLiteral("itemisurl"),  QStringLiteral("itemfake"),   QStringLiteral("itemissp"),
                                 QStringLiteral("itemtrim"),   QStringLiteral("itemnull"),   QStringLiteral("itemdecode")};
// Memos that have their own exit step in ExitOf. DBfiletype, urlattr and filedownsign are checked.
// DBfiledownurl is only tidied line by line.
const QStringList kCheckedMemos = {QStringLiteral("DBfiletype"), QStringLiteral("urlattr"),
                                   QStringLiteral("DBfiledownurl"), QStringLiteral("filedownsign")};

// A plain label, owned by the given parent widget so that Qt frees it with that parent.
QLabel* Label(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

}  // namespace

// All tabs are built before GuardExits runs, because GuardExits finds its fields by name in
// controls_. paging_ only exists once BuildPagingTab has run, so its signal can only be connected
// after the tabs are added.
TFrm_pz_cj::TFrm_pz_cj(QWidget* parent) : RuleEditor(QStringLiteral("cj"), QStringLiteral("新建规则"), parent) {
    setWindowTitle(QStringLiteral("采集配置"));
    setObjectName(QStringLiteral("Frm_pz_cj"));
    // A 9-point font on the window, which its child controls take unless they set their own.
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(9);
    setFont(f);
    // exits_ runs the check of a guarded field when the focus leaves it. Passing 取消 lets a press
    // on it go through without any field check holding it back.
    exits_ = new FieldExits(this);
    exits_->Pass(CancelButton());  // 取消 drops what the field holds: no check to pass

    auto* lay = new QVBoxLayout(FieldArea());
    lay->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QHBoxLayout;
    tools->addStretch(1);
    auto* testTool = new QToolButton(FieldArea());
    testTool->setObjectName(QStringLiteral("btn_testtool"));
    testTool->setText(QStringLiteral("测试工具"));
    testTool->setToolTip(QStringLiteral("使用规则测试工具"));
    // Every named control goes into controls_ so that Control(name) can find it later. Names
    // missing from controls_ give null.
    controls_.insert(testTool->objectName(), testTool);
    connect(testTool, &QToolButton::clicked, this, [this] { ShowPatternTester(this); });
    tools->addWidget(testTool);
    lay->addLayout(tools);

    pages_ = new QTabWidget(FieldArea());
    pages_->setObjectName(QStringLiteral("PageControl1"));
    pages_->addTab(BuildBasicTab(), QStringLiteral("基本设置"));
    pages_->addTab(BuildListTab(), QStringLiteral("列表设置"));
    pages_->addTab(BuildItemsTab(), QStringLiteral("数据项"));
    pages_->addTab(BuildPagesTab(), QStringLiteral("采集页"));
    pages_->addTab(BuildPagingTab(), QStringLiteral("数据分页"));
    pages_->addTab(BuildDownloadTab(), QStringLiteral("文件下载"));
    pages_->addTab(BuildTidyTab(), QStringLiteral("数据整理"));
    pages_->addTab(BuildLoginTab(), QStringLiteral("登录设置"));
    // The window always opens on the basic tab.
    pages_->setCurrentIndex(kCjTabBasic);
    lay->addWidget(pages_, 1);
    // This must run after all tabs exist: any field name it looks up that is not yet in controls_
    // gives a null widget.
    GuardExits();

    // Apply runs this editor's own sequence (Cancel: CancelAndClose).
    disconnect(ApplyButton(), &QPushButton::clicked, nullptr, nullptr);
    // The base editor's own Apply handler is removed here. A press on 应用 then runs ApplyCj, which
    // tidies and checks the download memos before Apply writes the row.
    connect(ApplyButton(), &QPushButton::clicked, this, &TFrm_pz_cj::ApplyCj);
    // Switching between the logic and collecting subtabs applies the enabling of the paging fields
    // again.
    connect(paging_, &QTabWidget::currentChanged, this, [this] { EnablePaging(); });
    // Showing the paging tab refreshes its enabling and its page lists. Showing the level tab with
    // a current rule reloads the levels from the rule.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == kCjTabPaging) {
            EnablePaging();
            FillPageLists();
        }
        if (i == kCjTabPages && Rules()->HasCurrent()) {
            // A level with unsaved changes is stored before the levels are read again; while
            // its refusal is being told (or when it refuses now) it stays shown as typed.
            if (pageHeld_ && (exits_->Telling() || !StoreHeldPage())) return;
            // After the reload the first level is selected, so ShowPage has a row to show. With no
            // levels, no row is selected before ShowPage runs.
            ReloadPages();
            if (pageList_->count() > 0) pageList_->setCurrentRow(0);
            ShowPage();
        }
    });
    // setFixedWidth sets both the minimum and the maximum width, so the tree ends up exactly 160
    // pixels wide.
    Tree()->setMinimumWidth(150);
    Tree()->setFixedWidth(160);
    // The window has one fixed size and cannot be resized.
    setFixedSize(786, 563);
}

// Setting closed_ makes ExitOf pass every exit. Removing the filters keeps focus and key events
// from reaching eventFilter while the window's members are being destroyed.
TFrm_pz_cj::~TFrm_pz_cj() {
    closed_ = true;
    for (QWidget* c : std::as_const(controls_)) c->removeEventFilter(this);
}

// ---------------------------------------------------------------- building

QPlainTextEdit* TFrm_pz_cj::Memo(const QString& name, const QString& column, bool oneLine) {
    // A memo has no wrapping, so a long pattern line stays one line. For the one-line memos this
    // matters because the exit check counts blocks.
    auto* m = new QPlainTextEdit(FieldArea());
    m->setObjectName(name);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    if (oneLine) {
        // The height is one text line plus 12 pixels of frame. Without a vertical scroll bar, only
        // one line stays visible.
        m->setFixedHeight(m->fontMetrics().height() + 12);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    BindMemo(m, column);
    controls_.insert(name, m);
    // columns_ maps each widget to its column. ValidateFields and ExitOf use it to find the memo
    // of a column, or the column of a memo.
    columns_.insert(m, column);
    // The filter sends Enter and focus-out events through eventFilter.
    m->installEventFilter(this);
    // Only typed changes add undo steps; texts set by the program do not.
    if (kEditedMemos.contains(name))
        connect(m->document(), &QTextDocument::undoCommandAdded, this, [this] {
            // showing_ is raised while the program fills fields. Loading or tidying a memo
            // therefore never counts as an edit.
            if (!showing_) MarkEdited();
        });
    return m;
}

// A field that accepts only digits, up to maxLen of them. blank is the value stored when the text
// does not parse as a number, for example when it is empty.
QLineEdit* TFrm_pz_cj::NumberEdit(const QString& name, const QString& column, qint64 min, qint64 max, int maxLen,
                                  qint64 blank) {
    auto* e = new QLineEdit(FieldArea());
    e->setObjectName(name);
    e->setMaxLength(maxLen);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    BindLine(e, column, QStringLiteral("0"));  // an empty column reads as 0 in the run
    controls_.insert(name, e);
    columns_.insert(e, column);
    // Among the number fields only subpagestep and RzDBNumericEdit1 are in kEditedMemos, so only
    // typing in those marks the rule as edited.
    const bool edits = kEditedMemos.contains(name);
    connect(e, &QLineEdit::textEdited, this, [this, edits] {
        if (edits) MarkEdited();
    });
    // Leaving the field stores a number within the limits; an empty field its blank value.
    exits_->Guard(e, [this, e, column, min, max, blank](QWidget*) -> FieldExits::Tell {
        if (!Rules()->HasCurrent()) return {};
        // An empty column's shown 0 left unchanged changes nothing the run reads.
        if (Rules()->Value(column).isNull() && e->text() == QLatin1String("0")) return {};
        bool ok = false;
        // Example with getnum (limits 1 to 9999, blank 10). An empty field fails to parse and
        // becomes 10. "0" is raised to 1. "0042" gives 42.
        qint64 v = e->text().trimmed().toLongLong(&ok);
        if (!ok) v = blank;
        v = std::clamp(v, min, max);
        // The field is written only when the shown text is not the plain number or the stored
        // value differs. For example, "0042" is shown as "42". An unchanged field never enables
        // Apply. This guard never refuses an exit.
        if (e->text() != QString::number(v) || Rules()->Value(column).toLongLong() != v) {
            e->setText(QString::number(v));
            SetRowValue(column, v);
        }
        return {};
    });
    return e;
}

// A check box bound to a column. The object name and the column can differ, as with RzDBCheckBox1
// and cachecontrol.
QCheckBox* TFrm_pz_cj::Check(const QString& name, const QString& column, const QString& caption) {
    auto* c = new QCheckBox(caption, FieldArea());
    c->setObjectName(name);
    BindCheck(c, column);
    controls_.insert(name, c);
    columns_.insert(c, column);
    return c;
}

// A group of radio buttons laid out three to a row. Each button's id is its index in items. *box
// receives the group box for the caller's layout.
QButtonGroup* TFrm_pz_cj::Radio(const QString& name, const QString& column, const QString& title,
                                const QStringList& items, QWidget** box) {
    auto* g = new QGroupBox(title, FieldArea());
    g->setObjectName(name);
    auto* grid = new QGridLayout(g);
    auto* bg = new QButtonGroup(g);
    for (int i = 0; i < items.size(); ++i) {
        auto* rb = new QRadioButton(items[i], g);
        bg->addButton(rb, i);
        grid->addWidget(rb, i / 3, i % 3);
    }
    // The column holds the index of the button clicked. For charset this is 0 for 自动识别, 1 for UTF8
    // and 2 for 非UTF8.
    connect(bg, &QButtonGroup::idClicked, this, [this, column](int id) { SetRowValue(column, id); });
    controls_.insert(name, g);
    // radios_ is keyed by column. ShowCustomFields walks through it to show the stored index of
    // each group.
    radios_.insert(column, bg);
    TabLandsOnChosen(bg);
    *box = g;
    return bg;
}

// A help button. Its tooltip is the caption from CjHelpText, and a click shows the full help text.
// EnablePaging keeps Image5 and Image7 enabled on a disabled subtab.
QToolButton* TFrm_pz_cj::HelpIcon(const QString& name) {
    auto* b = new QToolButton(FieldArea());
    b->setObjectName(name);
    b->setText(QStringLiteral("?"));
    b->setToolTip(CjHelpText(name).caption);
    controls_.insert(name, b);
    connect(b, &QToolButton::clicked, this, [this, name] { ShowHelpOf(name); });
    return b;
}

QWidget* TFrm_pz_cj::BuildBasicTab() {
    auto* w = new QWidget(FieldArea());
    auto* g = new QGridLayout(w);
    g->addWidget(Check(QStringLiteral("isurlencode"), QStringLiteral("isurlencode"), QStringLiteral("目标网址需要HTTP编码")), 0, 0);
    g->addWidget(Check(QStringLiteral("Compresspage"), QStringLiteral("Compresspage"), QStringLiteral("采集目标为压缩网页")), 0, 1);
    // controls_ is keyed by object name and columns_ by column, so both names stay in use here.
    g->addWidget(Check(QStringLiteral("RzDBCheckBox1"), QStringLiteral("cachecontrol"), QStringLiteral("目标需要启用缓存")), 0, 2);
    auto* mix = Check(QStringLiteral("RzDBCheckBox2"), QStringLiteral("usegetpost"), QStringLiteral("启用GET和POST混合模式"));
    mix->setToolTip(QStringLiteral("网址中的参数同时以GET和POST方式提交"));
    g->addWidget(mix, 1, 0);
    auto* ssl = Check(QStringLiteral("RzDBCheckBox3"), QStringLiteral("usessl"), QStringLiteral("启用SSL安全连接"));
    ssl->setToolTip(QStringLiteral("HTTPS网址总是使用SSL；本项为隐式转向HTTPS的网站强制使用SSL"));
    g->addWidget(ssl, 1, 1, 1, 2);
    QWidget* box = nullptr;
    Radio(QStringLiteral("charset"), QStringLiteral("charset"), QStringLiteral("网页编码"),
          {QStringLiteral("自动识别"), QStringLiteral("UTF8"), QStringLiteral("非UTF8")}, &box);
    g->addWidget(box, 2, 0, 1, 3);
    Radio(QStringLiteral("dbsort"), QStringLiteral("sort"), QStringLiteral("采集顺序"),
          {QStringLiteral("自下向上"), QStringLiteral("自上向下"), QStringLiteral("随机乱序")}, &box);
    box->setToolTip(QStringLiteral("自下向上是通常的发布顺序；随机乱序按随机顺序采集列表条目"));
    g->addWidget(box, 3, 0, 1, 3);

    auto* count = new QGroupBox(QStringLiteral("采集条目数量"), w);
    auto* ch = new QHBoxLayout(count);
    QCheckBox* all = Check(QStringLiteral("dbgetall"), QStringLiteral("getall"), QStringLiteral("全部"));
    ch->addWidget(all);
    ch->addWidget(Label(QStringLiteral("指定数量:"), w));
    // getnum accepts 1 to 9999, with at most four digits. An empty field stores 10.
    QLineEdit* num = NumberEdit(QStringLiteral("dbgetnum"), QStringLiteral("getnum"), 1, 9999, 4, 10);
    ch->addWidget(num);
    ch->addStretch(1);
    // Ticking 全部 disables the number field. ShowRow sets the same state itself, because loading a
    // row whose value equals the box's current state emits no toggled signal.
    connect(all, &QCheckBox::toggled, this, [num](bool on) { num->setEnabled(!on); });
    g->addWidget(count, 4, 0, 1, 3);

    auto* row = new QHBoxLayout;
    row->addWidget(Label(QStringLiteral("访问延时:"), w));
    // accessdelay accepts 0 to 9999 seconds. An empty field stores 0.
    row->addWidget(NumberEdit(QStringLiteral("accessdelay"), QStringLiteral("accessdelay"), 0, 9999, 4, 0));
    row->addWidget(Label(QStringLiteral("秒"), w));
    row->addSpacing(20);
    row->addWidget(Label(QStringLiteral("可采集文章标题字数:"), w));
    // Each bound of the title length is limited on its own: len_t to 0 to 99999 and lentl to 1 to
    // 99999. Both store 1 when empty.
    row->addWidget(NumberEdit(QStringLiteral("DBlen_t"), QStringLiteral("len_t"), 0, 99999, 5, 1));
    row->addWidget(Label(QStringLiteral("至"), w));
    row->addWidget(NumberEdit(QStringLiteral("lentl"), QStringLiteral("lentl"), 1, 99999, 5, 1));
    row->addWidget(Label(QStringLiteral("字"), w));
    row->addStretch(1);
    g->addLayout(row, 5, 0, 1, 3);

    auto* attrHead = new QHBoxLayout;
    attrHead->addWidget(Label(QStringLiteral("有效网址HTML属性名:"), w));
    attrHead->addWidget(HelpIcon(QStringLiteral("Image6")));
    attrHead->addStretch(1);
    attrHead->addWidget(Label(QStringLiteral("网址修正例外"), w));
    attrHead->addWidget(HelpIcon(QStringLiteral("Image8")));
    attrHead->addStretch(1);
    g->addLayout(attrHead, 6, 0, 1, 3);
    auto* memos = new QHBoxLayout;
    memos->addWidget(Memo(QStringLiteral("urlattr"), QStringLiteral("urlattr")));
    memos->addWidget(Memo(QStringLiteral("ljxzlw"), QStringLiteral("ljxzlw")));
    g->addLayout(memos, 7, 0, 1, 3);
    // Only the memo row grows when the tab has more height.
    g->setRowStretch(7, 1);
    return w;
}

QWidget* TFrm_pz_cj::BuildListTab() {
    auto* w = new QWidget(FieldArea());
    auto* v = new QVBoxLayout(w);
    QHBoxLayout* h = nullptr;
    // Each call starts a new header row and leaves it in h. The caller can then add tag buttons
    // and a stretch to the header it just made.
    auto head = [&](const QString& label, const QString& icon, QWidget* extra = nullptr) {
        h = new QHBoxLayout;
        h->addWidget(Label(label, w));
        h->addWidget(HelpIcon(icon));
        if (extra) h->addWidget(extra);
        v->addLayout(h);
    };
    using Tags = QList<std::tuple<QString, QString, bool>>;
    // The variable tag used by several of the tag buttons.
    const QString var = QStringLiteral("<%var%>");
    auto* autoList = new QToolButton(w);
    autoList->setObjectName(QStringLiteral("RzToolButton1"));
    autoList->setText(QStringLiteral("添加自动列表"));
    controls_.insert(autoList->objectName(), autoList);
    connect(autoList, &QToolButton::clicked, this, &TFrm_pz_cj::AddAutoList);
    head(QStringLiteral("列表网址"), QStringLiteral("Image1"), autoList);
    // The three pattern memos share the tab's extra height equally, with stretch 2 each. The
    // one-line Urlfile memo does not grow.
    v->addWidget(Memo(QStringLiteral("DBMUrllist"), QStringLiteral("Urllist")), 2);
    // h is still the list address header here, so the stretch pushes 添加自动列表 to the right.
    h->addStretch(1);
    head(QStringLiteral("列表区域规则"), QStringLiteral("Image4"));
    BuildTagButton(h, QStringLiteral("TB2"), QStringLiteral("DBRLlist"),
                   Tags{{QStringLiteral("区域标记"), QStringLiteral("<%content%>"), true}, {QStringLiteral("变量标记"), var, false}});
    h->addStretch(1);
    v->addWidget(Memo(QStringLiteral("DBRLlist"), QStringLiteral("RLlist")), 2);
    head(QStringLiteral("列表分析规则"), QStringLiteral("Image2"));
    BuildTagButton(h, QStringLiteral("TB3"), QStringLiteral("DBMemo4"),
                   Tags{{QStringLiteral("文章地址"), QStringLiteral("<%fileid%>"), true},
                        {QStringLiteral("文章标题"), QStringLiteral("<%title%>"), true},
                        {QStringLiteral("缩略图"), QStringLiteral("<%litpic%>"), true},
                        {QStringLiteral("变量标记"), var, false},
                        {QStringLiteral("附加信息1"), QStringLiteral("<%itemdata1%>"), true},
                        {QStringLiteral("附加信息2"), QStringLiteral("<%itemdata2%>"), true},
                        {QStringLiteral("附加信息3"), QStringLiteral("<%itemdata3%>"), true}});
    h->addStretch(1);
    v->addWidget(Memo(QStringLiteral("DBMemo4"), QStringLiteral("RLlisttitle")), 2);
    head(QStringLiteral("文章网址合成"), QStringLiteral("Image3"));
    BuildTagButton(h, QStringLiteral("TB4"), QStringLiteral("dbedit4"),
                   Tags{{QStringLiteral("文章地址"), QStringLiteral("<%fileid%>"), false},
                        {QStringLiteral("附加信息1"), QStringLiteral("<%itemdata1%>"), false},
                        {QStringLiteral("附加信息2"), QStringLiteral("<%itemdata2%>"), false},
                        {QStringLiteral("附加信息3"), QStringLiteral("<%itemdata3%>"), false}});
    h->addStretch(1);
    // Urlfile is a one-line memo. Enter in it presses the shown 保存, and extra lines are cut when
    // it is left.
    v->addWidget(Memo(QStringLiteral("dbedit4"), QStringLiteral("Urlfile"), true));
    return w;
}


// The two ways of paging share one column, subpageflag. Each way's switch sets that column, and
// ShowCustomFields and EnablePaging read it back into both subtabs.
QWidget* TFrm_pz_cj::BuildPagingTab() {
    auto* w = new QWidget(FieldArea());
    auto* v = new QVBoxLayout(w);
    paging_ = new QTabWidget(w);
    paging_->setObjectName(QStringLiteral("P_subpage"));
    paging_->setTabPosition(QTabWidget::South);
    v->addWidget(paging_);

    // "逻辑方式"
    logicTab_ = new QWidget(paging_);
    logicTab_->setObjectName(QStringLiteral("TS_subpage2"));
    auto* lg = new QGridLayout(logicTab_);
    // This switch is not bound to a column. ShowCustomFields ticks it when subpageflag is 2.
    auto* flag2 = new QCheckBox(QStringLiteral("使用逻辑方式"), logicTab_);
    flag2->setObjectName(QStringLiteral("subpageflag2"));
    controls_.insert(flag2->objectName(), flag2);
    lg->addWidget(flag2, 0, 0);
    lg->addWidget(HelpIcon(QStringLiteral("Image5")), 0, 1);
    lg->addWidget(Label(QStringLiteral("所属采集页:"), logicTab_), 0, 2);
    // This list is not bound. Its selection is set by ShowCustomFields and by the mirroring of the
    // two lists below.
    auto* from = new QComboBox(logicTab_);
    from->setObjectName(QStringLiteral("spfrompage"));
    controls_.insert(from->objectName(), from);
    lg->addWidget(from, 0, 3);
    using Tags = QList<std::tuple<QString, QString, bool>>;
    const QString fileid = QStringLiteral("<%fileid%>");
    // Puts a tag button into its own row layout at the given grid cell.
    auto tagCell = [&](QGridLayout* grid, int row, int col, const QString& tb, const QString& target, const Tags& tags) {
        auto* hb = new QHBoxLayout;
        BuildTagButton(hb, tb, target, tags);
        grid->addLayout(hb, row, col);
    };
    lg->addWidget(Label(QStringLiteral("当前网址分解"), logicTab_), 1, 0);
    lg->addWidget(Memo(QStringLiteral("subpageRL2"), QStringLiteral("subpageRL2"), true), 1, 1, 1, 4);
    tagCell(lg, 1, 5, QStringLiteral("TB6"), QStringLiteral("subpageRL2"), Tags{{QStringLiteral("分页地址"), fileid, true}});
    lg->addWidget(Label(QStringLiteral("分页增量:"), logicTab_), 2, 0);
    // Start and end numbers accept digits and dots, up to 19 characters. On exit, text that
    // IsPageCounter refuses is replaced by "1", both shown and stored. The returned function
    // selects that text and shows the notice.
    auto counter = [&](const QString& name) {
        auto* e = new QLineEdit(logicTab_);
        e->setObjectName(name);
        e->setMaxLength(19);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), e));
        BindLine(e, name);
        controls_.insert(name, e);
        columns_.insert(e, name);
        exits_->Guard(e, [this, e, name](QWidget*) -> FieldExits::Tell {
            if (!Rules()->HasCurrent()) return {};
            // Any exit with a current rule enables Apply, even when the text did not change.
            ApplyButton()->setEnabled(true);
            if (IsPageCounter(e->text())) return {};
            e->setText(QStringLiteral("1"));
            SetRowValue(name, QStringLiteral("1"));
            return [this, e] {
                e->selectAll();
                ShowInfo(this, QStringLiteral("此处必须填写数字"));
            };
        });
        return e;
    };
    auto* h = new QHBoxLayout;
    h->addWidget(Label(QStringLiteral("起始编号"), logicTab_));
    h->addWidget(counter(QStringLiteral("subpagestart")));
    h->addWidget(Label(QStringLiteral("->"), logicTab_));
    h->addWidget(Label(QStringLiteral("结束编号"), logicTab_));
    h->addWidget(counter(QStringLiteral("subpageend")));
    h->addWidget(Label(QStringLiteral("步长"), logicTab_));
    // The step accepts 1 to 999999999999999, with at most 15 digits, so every accepted text fits
    // in a qint64. An empty field stores 1.
    h->addWidget(NumberEdit(QStringLiteral("subpagestep"), QStringLiteral("subpagestep"), 1, 999999999999999LL, 15, 1));
    lg->addLayout(h, 2, 1, 1, 5);
    lg->addWidget(Label(QStringLiteral("分页网址合成"), logicTab_), 3, 0);
    lg->addWidget(Memo(QStringLiteral("subpageurl2"), QStringLiteral("subpageurl2"), true), 3, 1, 1, 4);
    tagCell(lg, 3, 5, QStringLiteral("TB7"), QStringLiteral("subpageurl2"),
            Tags{{QStringLiteral("分页地址"), fileid, false}, {QStringLiteral("分页增量"), QStringLiteral("<%step%>"), false}});
    QWidget* box = nullptr;
    lg->addWidget(Label(QStringLiteral("分页特征码"), logicTab_), 4, 0);
    lg->addWidget(Memo(QStringLiteral("subpagecode"), QStringLiteral("subpagecode")), 4, 1, 1, 4);
    // A radio group with no title: 0 is 无效页 and 1 is 有效页.
    Radio(QStringLiteral("spcodevalid"), QStringLiteral("spcodevalid"), QString(),
          {QStringLiteral("无效页"), QStringLiteral("有效页")}, &box);
    lg->addWidget(box, 4, 5);
    lg->addWidget(Label(QStringLiteral("尾页特征码"), logicTab_), 5, 0);
    lg->addWidget(Memo(QStringLiteral("subpageendcode"), QStringLiteral("subpageendcode")), 5, 1, 1, 4);
    Radio(QStringLiteral("spendcodevalid"), QStringLiteral("spendcodevalid"), QString(),
          {QStringLiteral("非尾页"), QStringLiteral("是尾页")}, &box);
    lg->addWidget(box, 5, 5);

    // "采集方式"
    collectTab_ = new QWidget(paging_);
    collectTab_->setObjectName(QStringLiteral("TS_subpage1"));
    auto* cg = new QGridLayout(collectTab_);
    auto* flag1 = new QCheckBox(QStringLiteral("使用采集方式"), collectTab_);
    flag1->setObjectName(QStringLiteral("subpageflag"));
    controls_.insert(flag1->objectName(), flag1);
    cg->addWidget(flag1, 0, 0);
    cg->addWidget(HelpIcon(QStringLiteral("Image7")), 0, 1);
    cg->addWidget(Label(QStringLiteral("所属采集页:"), collectTab_), 0, 2);
    auto* from2 = new QComboBox(collectTab_);
    from2->setObjectName(QStringLiteral("spfrompage2"));
    controls_.insert(from2->objectName(), from2);
    cg->addWidget(from2, 0, 3);
    cg->addWidget(Label(QStringLiteral("最大分页数:"), collectTab_), 0, 4);
    // The blank value 1 lies below the lower limit of 2, so an empty field stores 2.
    QLineEdit* max = NumberEdit(QStringLiteral("RzDBNumericEdit1"), QStringLiteral("subpagemax"), 2, 2000, 4, 1);
    max->setToolTip(QStringLiteral("以此方式找到的分页数的上限，防止错误规则造成死循环"));
    cg->addWidget(max, 0, 5);
    cg->addWidget(Label(QStringLiteral("分页区域规则"), collectTab_), 1, 0, 1, 5);
    tagCell(cg, 1, 5, QStringLiteral("TB8"), QStringLiteral("DBMRLpage"),
            Tags{{QStringLiteral("区域标记"), QStringLiteral("<%content%>"), true},
                 {QStringLiteral("变量标记"), QStringLiteral("<%var%>"), false}});
    cg->addWidget(Memo(QStringLiteral("DBMRLpage"), QStringLiteral("RLpage")), 2, 0, 1, 6);
    cg->addWidget(Label(QStringLiteral("分页分析规则"), collectTab_), 3, 0, 1, 5);
    tagCell(cg, 3, 5, QStringLiteral("TB9"), QStringLiteral("DBMRLpageurl"),
            Tags{{QStringLiteral("分页地址"), fileid, true}, {QStringLiteral("变量标记"), QStringLiteral("<%var%>"), false}});
    cg->addWidget(Memo(QStringLiteral("DBMRLpageurl"), QStringLiteral("RLpageurl")), 4, 0, 1, 6);
    cg->addWidget(Label(QStringLiteral("分页网址合成"), collectTab_), 5, 0);
    cg->addWidget(Memo(QStringLiteral("dbeURLpage"), QStringLiteral("URLpage"), true), 5, 1, 1, 4);
    tagCell(cg, 5, 5, QStringLiteral("TB10"), QStringLiteral("dbeURLpage"), Tags{{QStringLiteral("分页地址"), fileid, false}});

    paging_->addTab(logicTab_, QStringLiteral("逻辑方式"));
    paging_->addTab(collectTab_, QStringLiteral("采集方式"));
    // Both subtabs exist before any signal below is connected, and the logic subtab is shown
    // first.
    paging_->setCurrentIndex(0);

    // Both switches share subpageflag: "2" logic, "1" collecting, "0" neither.
    auto flagClick = [this](QCheckBox* box, const char* value, QWidget* tab) {
        connect(box, &QCheckBox::clicked, this, [this, box, value, tab](bool on) {
            if (!Rules()->HasCurrent()) return;
            // For example, "2" parses to 2 for the logic switch and "1" to 1 for the collecting
            // switch.
            SetRowValue(QStringLiteral("subpageflag"), on ? QString::fromLatin1(value).toInt() : 0);
            ShowCustomFields();
            if (on)
                for (QWidget* c : tab->findChildren<QWidget*>()) c->setEnabled(true);
            (void)box;
        });
    };
    flagClick(flag2, "2", logicTab_);
    flagClick(flag1, "1", collectTab_);
    // Both lists show the one column: a choice in one shows in the other.
    auto listChange = [this](QComboBox* c, QComboBox* other) {
        connect(c, &QComboBox::activated, this, [this, c, other] {
            SetRowValue(QStringLiteral("spfrompage"), c->currentText());
            other->setCurrentIndex(other->findText(c->currentText()));
        });
    };
    listChange(from, from2);
    listChange(from2, from);
    return w;
}

QWidget* TFrm_pz_cj::BuildDownloadTab() {
    auto* w = new QWidget(FieldArea());
    auto* g = new QGridLayout(w);
    auto* note = Label(QStringLiteral("通过下方设置可以下载各种类型文件，但使用动态下载会导致系统稳定性和速度降低"), w);
    note->setObjectName(QStringLiteral("Label30"));
    note->setWordWrap(true);
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, BgrColor(0x000080));
    note->setPalette(p);
    g->addWidget(note, 0, 0, 1, 3);
    QCheckBox* down = Check(QStringLiteral("DBdown"), QStringLiteral("down"), QStringLiteral("启用下载"));
    // A click on 启用下载 counts as an edit of the rule, in addition to what the binding stores.
    connect(down, &QCheckBox::clicked, this, [this] { MarkEdited(); });
    g->addWidget(down, 1, 0);
    g->addWidget(HelpIcon(QStringLiteral("Image14")), 1, 1);
    g->addWidget(Label(QStringLiteral("文件网址HTML属性名:"), w), 2, 0);
    g->addWidget(Label(QStringLiteral("动态下载Url:"), w), 2, 1);
    g->addWidget(Label(QStringLiteral("下载文件扩展名:"), w), 2, 2);
    g->addWidget(Memo(QStringLiteral("filedownsign"), QStringLiteral("filedownsign")), 3, 0);
    g->addWidget(Memo(QStringLiteral("DBfiledownurl"), QStringLiteral("filedownurl")), 3, 1);
    g->addWidget(Memo(QStringLiteral("DBfiletype"), QStringLiteral("filetype")), 3, 2);
    g->setRowStretch(3, 1);
    return w;
}


QWidget* TFrm_pz_cj::BuildLoginTab() {
    auto* w = new QWidget(FieldArea());
    auto* v = new QVBoxLayout(w);
    auto* note = Label(QStringLiteral("不使用IE的cookies时，可以用本项保存登录信息，请登录后选择最长时限保留cookies"), w);
    note->setWordWrap(true);
    auto* h = new QHBoxLayout;
    h->addWidget(note, 1);
    h->addWidget(HelpIcon(QStringLiteral("Image19")));
    v->addLayout(h);
    v->addWidget(Label(QStringLiteral("登录访问网址"), w));
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(Memo(QStringLiteral("DBURLlogin"), QStringLiteral("URLlogin"), true), 1);
    auto* login = new QPushButton(QStringLiteral("登录获取Cookies"), w);
    login->setObjectName(QStringLiteral("btn_login"));
    // With autoDefault off, the button does not become the default when it has focus, so Enter
    // does not start a login.
    login->setAutoDefault(false);
    controls_.insert(login->objectName(), login);
    connect(login, &QPushButton::clicked, this, &TFrm_pz_cj::Login);
    urlRow->addWidget(login);
    v->addLayout(urlRow);
    v->addWidget(Label(QStringLiteral("编辑Cookies"), w));
    QPlainTextEdit* cookies = Memo(QStringLiteral("lgcookies"), QStringLiteral("lgcookies"));
    // Unlike the other memos, the cookies memo wraps at the widget width and shows no horizontal
    // scroll bar.
    cookies->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    cookies->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(cookies, 1);
    return w;
}

// Gives null for a name that was never registered. Callers cast and use the result directly, so
// the names they pass must match the object names registered.
QWidget* TFrm_pz_cj::Control(const QString& name) const { return controls_.value(name); }

// ---------------------------------------------------------------- row and fields

void TFrm_pz_cj::SetRowValue(const QString& column, const QVariant& v) {
    if (!Rules()->HasCurrent()) return;
    Rules()->SetValue(column, v);
    ApplyButton()->setEnabled(true);
}

// edited_ holds the ids of the rules changed by typing. When the window closes with OK, the
// unposted articles of these rules are deleted.
void TFrm_pz_cj::MarkEdited() {
    if (!Rules()->HasCurrent()) return;
    edited_.insert(Rules()->CurrentId());
    ApplyButton()->setEnabled(true);
}

void TFrm_pz_cj::ReplaceMemo(QPlainTextEdit* memo, const QString& crlfText) {
    // An unchanged text is left alone, so a tidy that changes nothing does not enable Apply.
    if (MemoText(memo) == crlfText) return;
    const bool was = showing_;
    showing_ = true;  // a tidy is no typed change
    SetMemoText(memo, crlfText);  // the binding stores it
    // The previous value is restored rather than cleared, because ShowRow may call this while it
    // is still showing a row.
    showing_ = was;
    ApplyButton()->setEnabled(true);
}

// Shows the fields that the plain bindings do not cover: the radio groups, the two paging switches
// and the two page lists. Without a current rule they are all cleared.
void TFrm_pz_cj::ShowCustomFields() {
    const bool was = showing_;
    showing_ = true;
    const bool has = Rules()->HasCurrent();
    for (auto it = radios_.begin(); it != radios_.end(); ++it) {
        // A null value reads as 0 and checks the first button. A value with no button, or no
        // current rule (-1), gives null, so no button is checked.
        QAbstractButton* b = it.value()->button(has ? Rules()->Value(it.key()).toInt() : -1);
        // An exclusive group cannot have every button unchecked. Exclusivity is turned off while
        // all buttons are cleared.
        it.value()->setExclusive(false);
        for (QAbstractButton* x : it.value()->buttons()) x->setChecked(false);
        it.value()->setExclusive(true);
        if (b) b->setChecked(true);
    }
    // 2 ticks the logic switch, 1 ticks the collecting switch, and any other value ticks neither.
    const int flag = has ? Rules()->Value(QStringLiteral("subpageflag")).toInt() : 0;
    static_cast<QCheckBox*>(Control(QStringLiteral("subpageflag2")))->setChecked(flag == 2);
    static_cast<QCheckBox*>(Control(QStringLiteral("subpageflag")))->setChecked(flag == 1);
    const QString from = has ? Rules()->Value(QStringLiteral("spfrompage")).toString() : QString();
    for (const char* n : {"spfrompage", "spfrompage2"}) {
        auto* c = static_cast<QComboBox*>(Control(QLatin1String(n)));
        // A stored page name missing from the list gives index -1, and the list shows no choice.
        c->setCurrentIndex(c->findText(from));
    }
    showing_ = was;
}

void TFrm_pz_cj::ShowRow() {
    if (!Rules()->HasCurrent()) return;
    // showing_ stays raised for the whole fill. It is set back to false at the end, not restored
    // to its earlier value.
    showing_ = true;
    ShowCustomFields();
    auto* all = static_cast<QCheckBox*>(Control(QStringLiteral("dbgetall")));
    Control(QStringLiteral("dbgetnum"))->setEnabled(!all->isChecked());
    ReloadDataItems();
    EnablePaging();
    ReloadPages();
    ReloadTidyGroups();
    FillPageLists();
    // The id is taken once, so the login address fill below writes to the row being shown.
    const qint64 shown = Rules()->CurrentId();
    const QString id = QString::number(shown);
    // Login address fill: the first list address when no login address is set, in the
    // row shown.
    if (auto addr = LoginAddressFill(Rules()->Value(QStringLiteral("URLlogin")).toString(),
                                     Rules()->Value(QStringLiteral("Urllist")).toString())) {
        Rules()->SetValueOf(shown, QStringLiteral("URLlogin"), *addr);
        SetMemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("DBURLlogin"))), *addr);
    }
    // The test rule is emptied first. If the rule cannot be loaded, it stays empty rather than
    // keeping the previous rule.
    testRule_ = TRDataCj();
    {
        // Showing a rule waits for no other program: while one keeps readers out the test
        // rule stays empty (a test reads it again before it runs).
        std::optional<ShortBusyWait> moment;
        // The wait is scoped to this block, so it covers only LoadCjRule. Without DM no wait is
        // set.
        if (DM) moment.emplace(DM->Conn, kUserWriteWaitMs);
        LoadCjRule(id, testRule_);
    }
    showing_ = false;
}

// Everything is enabled first, then a way that PagingEnablingFor does not allow is disabled. A
// disabled subtab keeps its switch and its help button enabled so it can be turned on. Without a
// current rule, both subtabs stay fully enabled.
void TFrm_pz_cj::EnablePaging() {
    for (QWidget* c : logicTab_->findChildren<QWidget*>()) c->setEnabled(true);
    for (QWidget* c : collectTab_->findChildren<QWidget*>()) c->setEnabled(true);
    if (!Rules()->HasCurrent()) return;
    const PagingEnabling e = PagingEnablingFor(Rules()->Value(QStringLiteral("subpageflag")).toString());
    if (!e.logic) {
        for (QWidget* c : logicTab_->findChildren<QWidget*>()) c->setEnabled(false);
        Control(QStringLiteral("subpageflag2"))->setEnabled(true);
        Control(QStringLiteral("Image5"))->setEnabled(true);
    }
    if (!e.collect) {
        for (QWidget* c : collectTab_->findChildren<QWidget*>()) c->setEnabled(false);
        Control(QStringLiteral("subpageflag"))->setEnabled(true);
        Control(QStringLiteral("Image7"))->setEnabled(true);
    }
}

bool TFrm_pz_cj::eventFilter(QObject* watched, QEvent* event) {
    // F2 in the grid opens the cell's editor by sending the double-click signal. With no current
    // column, column 0 is used.
    if (watched == grid_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
        // The cell's text editor, as a double click opens it.
        if (grid_->currentRow() >= 0)
            emit grid_->cellDoubleClicked(grid_->currentRow(), std::max(0, grid_->currentColumn()));
        return true;
    }
    auto* w = qobject_cast<QPlainTextEdit*>(watched);
    if (w && event->type() == QEvent::KeyPress &&
        (kOneLine.contains(w->objectName()) || w->objectName() == u"pagesurl")) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // One line only: Enter goes to the 保存 shown, as it does from an edit.
            PressShownSave();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && !exits_->Telling()) {
        // Leaving a data item's field for another control of this window saves the item;
        // focus going to another window (a message box, the tester) or to a drop-down
        // list is no exit.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost to another window or to a drop-down list does not count as leaving the field.
        const bool left = why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason;
        if (left && kItemFields.contains(watched->objectName())) LeaveDataItem(static_cast<QWidget*>(watched));
    }
    // Every event, including those handled above without returning, still reaches the base
    // editor's filter.
    return RuleEditor::eventFilter(watched, event);
}

// Each name is looked up in controls_, so the tabs that create these controls must already be
// built, as the constructor makes sure.
void TFrm_pz_cj::GuardExits() {
    for (const QString& name : kOneLine + kListPatterns + kPagingPatterns + kCheckedMemos +
                                   QStringList{QStringLiteral("ljxzlw"), QStringLiteral("pagesrule"),
                                               QStringLiteral("pagesurl"), QStringLiteral("zlname"),
                                               QStringLiteral("pagesname")}) {
        QWidget* w = Control(name);
        // Each guarded field's exit goes through ExitOf, which is given the widget that takes the
        // focus next.
        exits_->Guard(w, [this, w](QWidget* next) { return ExitOf(w, next); });
    }
    FieldExits::TabsTakeFocus(pages_);
    FieldExits::TabsTakeFocus(paging_);
}

// An empty Tell lets the exit pass. A function refuses it, and that function shows the message and
// selects the text concerned. Without a current rule, or once the window is closed, every exit
// passes.
FieldExits::Tell TFrm_pz_cj::ExitOf(QWidget* w, QWidget* next) {
    if (!Rules()->HasCurrent() || closed_) return {};
    const QString name = w->objectName();
    // The fields of the level shown: moving among them saves nothing that refuses yet;
    // leaving them with edits not saved saves the level.
    static const QStringList levelFields = {QStringLiteral("pagesname"), QStringLiteral("pagesrule"),
                                            QStringLiteral("pagesurl"), QStringLiteral("Lpageitems"),
                                            QStringLiteral("Litems")};
    // The next widget must also be the control registered under its name, so a different widget
    // that happens to share a name does not count.
    const bool staysOnLevel =
        next && levelFields.contains(next->objectName()) && controls_.value(next->objectName()) == next;
    if (name == u"pagesname") {
        // When the level's 保存 is disabled, nothing is waiting to be stored, so leaving the name
        // stores nothing.
        if (staysOnLevel || !Control(QStringLiteral("btn_pagessave"))->isEnabled()) return {};
        const QString refused = StorePage();
        if (refused.isEmpty()) return {};
        return [this, w, refused] {
            ShowInfo(this, refused);
            static_cast<QLineEdit*>(w)->selectAll();
        };
    }
    if (name == u"zlname") {
        int badRow = -1;
        const QString refused = StoreTidyGroup(&badRow);
        if (refused.isEmpty()) return {};
        return [this, refused, badRow] { TellTidyRefusal(refused, badRow); };
    }
    auto* memo = qobject_cast<QPlainTextEdit*>(w);
    if (!memo) return {};
    if (kOneLine.contains(name)) {
        // For example, "abc \r\ndef" becomes "abc". A single-line memo is left as it is.
        if (memo->blockCount() > 1) ReplaceMemo(memo, FirstLineTrimmed(MemoText(memo)));
        return {};
    }
    const bool pagePattern = name == u"pagesrule" || name == u"pagesurl";
    if (kListPatterns.contains(name) || kPagingPatterns.contains(name) || pagePattern) {
        // On a bad pattern, e.start and e.length give the span that is selected after the message.
        const PatternExit e = CheckPatternOnExit(memo->toPlainText());
        if (!e.ok) {
            const QString message = pagePattern ? QStringLiteral("数据项采集规则标记使用错误，请修改")
                                                : QStringLiteral("规则标记使用错误，请修改");
            return [this, memo, e, message] {
                ShowInfo(this, message);
                SelectMemoSpan(memo, e.start, e.length);
            };
        }
        // List and paging patterns are written back trimmed. Level patterns are stored through
        // StorePage instead.
        if (!pagePattern) {
            ReplaceMemo(memo, ToCrLf(e.trimmed));
            return {};
        }
        const QString refused = StorePage();
        // When the focus stays among the level fields, StorePage still runs but its refusal is not
        // told.
        if (refused.isEmpty() || staysOnLevel) return {};
        return [this, refused] { ShowInfo(this, refused); };
    }
    if (name == u"ljxzlw") {
        ReplaceMemo(memo, TidyMemoLines(MemoText(memo)));
        return {};
    }
    if (kCheckedMemos.contains(name)) {
        // Only this memo's own check.
        QString text = MemoText(memo);
        CjCheckResult r;
        // For DBfiledownurl no check runs and r keeps its default. The text is only tidied line by
        // line.
        if (name == u"DBfiletype") r = CheckCjFiletype(text);
        else if (name == u"urlattr") r = CheckCjUrlattr(text);
        else if (name == u"DBfiledownurl") text = TidyMemoLines(text);
        else r = CheckCjFiledownsign(text, Rules()->Value(QStringLiteral("down")).toLongLong() != 0);
        ReplaceMemo(memo, text);
        // A result whose column is not this memo's own column does not refuse this exit.
        if (r.passed || r.column != columns_.value(memo)) return {};
        return [this, memo, r] {
            pages_->setCurrentIndex(r.tab);
            memo->setFocus();
            memo->selectAll();
            ShowInfo(this, r.message);
        };
    }
    return {};
}

namespace {
// The name of the dynamic property that TakeEnter sets on a 保存 button.
const char* const kTakesEnter = "mkTakesEnter";
}  // namespace

// Marks or unmarks a 保存 button as the one that takes Enter.
void TFrm_pz_cj::TakeEnter(QPushButton* save, bool on) {
    // Each tab keeps its own: the dialog's default button is one for all its tabs (and
    // the data item's 保存 is that one).
    save->setProperty(kTakesEnter, on);
}

bool TFrm_pz_cj::PressShownSave() {
    // The 保存 of the level, tidy group or data item shown takes Enter then.
    for (QPushButton* b : FieldArea()->findChildren<QPushButton*>())
        if ((b->property(kTakesEnter).toBool() || (b->isDefault() && !b->autoDefault())) && b->isVisible() &&
            b->isEnabled()) {
            b->click();
            return true;
        }
    return false;
}

void TFrm_pz_cj::keyPressEvent(QKeyEvent* e) {
    // Enter that no field took: only a 保存 shown takes it here.
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Only the keypad modifier is allowed, so Enter on the number pad also counts. Shift+Enter or
    // Ctrl+Enter goes to the base editor.
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && PressShownSave())
        return;
    RuleEditor::keyPressEvent(e);
}

// ---------------------------------------------------------------- checks and closing

bool TFrm_pz_cj::ValidateFields() {
    // Copies the four download columns. ValidateCjFields may tidy them in f, and any tidied values
    // are written back before the result is reported.
    if (!Rules()->HasCurrent()) return true;
    auto value = [this](const char* c) { return Rules()->Value(QLatin1String(c)).toString(); };
    CjCheckFields f;
    f.filetype = value("filetype");
    f.urlattr = value("urlattr");
    f.filedownurl = value("filedownurl");
    f.filedownsign = value("filedownsign");
    f.down = Rules()->Value(QStringLiteral("down")).toLongLong() != 0;
    const CjCheckFields before = f;
    const CjCheckResult r = ValidateCjFields(f);
    // Pairs each column name with its member in CjCheckFields, so a single loop can compare and
    // write all four.
    const std::pair<const char*, QString CjCheckFields::*> cols[] = {{"filetype", &CjCheckFields::filetype},
                                                                     {"urlattr", &CjCheckFields::urlattr},
                                                                     {"filedownurl", &CjCheckFields::filedownurl},
                                                                     {"filedownsign", &CjCheckFields::filedownsign}};
    for (const auto& [col, member] : cols) {
        if (before.*member == f.*member) continue;
        Rules()->SetValue(QLatin1String(col), f.*member);
        // Every memo bound to a changed column is refreshed, without marking the rule as edited.
        for (auto it = columns_.begin(); it != columns_.end(); ++it)
            if (it.value() == QLatin1String(col))
                if (auto* m = qobject_cast<QPlainTextEdit*>(it.key())) ReplaceMemo(m, f.*member);
    }
    if (!r.passed) {
        pages_->setCurrentIndex(r.tab);
        // On a failed check, the tab named by the result is shown and the memo bound to the
        // failing column gets the focus with its text selected, before the message.
        for (auto it = columns_.begin(); it != columns_.end(); ++it) {
            if (it.value() != r.column) continue;
            if (auto* m = qobject_cast<QPlainTextEdit*>(it.key())) {
                m->setFocus();
                m->selectAll();
            }
        }
        ShowInfo(this, r.message);
    }
    return r.passed;
}

bool TFrm_pz_cj::ApplyCj() {
    if (!Rules()->HasCurrent()) return Apply();
    ValidateFields();  // Apply writes the row whatever the checks found
    // Showing the message may let the window be cancelled and closed, and then nothing is applied.
    if (closed_) return false;  // closed as cancelled while its message was up
    return Apply();
}

// cancelling_ makes done skip every step that could keep the window open: held renames, item
// saves, level storing and the checks. It is reset after done returns.
void TFrm_pz_cj::CancelAndClose() {
    Rules()->Cancel();
    cancelling_ = true;
    done(QDialog::Rejected);
    cancelling_ = false;
}

// Returns whether a command on the tree may go on. It is false when a field's exit or a data
// item's save refused, or when the window has closed.
bool TFrm_pz_cj::LeaveFieldForTree() {
    // The field's exit runs as for the other editors; a data item left tells how its save
    // came out, and a refusal there drops the command too (an item on no level is only
    // noted: the command goes on).
    QWidget* field = QApplication::focusWidget();
    // The focus is not on a field of this window, a message is already being told, or no rule is
    // current. In these cases only the item save that already happened decides the result.
    if (!field || field->window() != this || Tree()->isAncestorOf(field) || field == Tree() || exits_->Telling() ||
        !Rules()->HasCurrent())
        // A press on the tree may have left the item already (a right click opening the
        // menu): what its save came to is told before the command.
        return exits_->Telling() || !(ItemLeaveStopsCommand() || closed_);
    if (!RuleEditor::LeaveFieldForTree()) return false;
    if (ItemLeaveStopsCommand() || closed_) return false;
    // If the exit kept the focus on the field, the focus did not move and the command is dropped.
    return QApplication::focusWidget() != field;
}

void TFrm_pz_cj::done(int r) {
    // Once closed, a later call goes straight to the base editor's done.
    if (closed_) return RuleEditor::done(r);
    // A rename the database's hold stopped goes first: the rule's name is written with it.
    if (!cancelling_ && !SubmitHeldRenameForClose()) return;
    // The close box leaves no field: a data item's field that has the focus is left here,
    // as the press on 确定 leaves it.
    if (!cancelling_ && !leftItem_) {
        QWidget* f = focusWidget();
        if (f && kItemFields.contains(f->objectName()) && controls_.value(f->objectName()) == f) LeaveDataItem(f);
    }
    // What the item's save came to is told first: a refusal ends the close there, the window
    // open; an item on no level is only noted.
    if (!cancelling_ && (ItemLeaveStopsCommand() || closed_)) return;
    // The level and tidy group shown go to the rule before it is checked and written.
    if (!cancelling_ && !WriteHeldEdits()) return;
    // The remembered rule is the selected one, even when the close is refused below.
    if (RuleTreeWidget::IsItemNode(Tree()->currentItem()))
        Settings.reccj = Tree()->currentItem()->data(0, kItemIdRole).toInt();
    if (r == QDialog::Accepted && Rules()->HasCurrent()) {
        testRule_ = TRDataCj();
        // A program that keeps readers out of the database is said at once, as the save
        // says it; the window keeps the edits.
        if (WriteForUser(this, [&] { return LoadCjRule(QString::number(Rules()->CurrentId()), testRule_); },
                         DatabaseHeldText) == UserWrite::Held)
            return;
        // The levels are checked as they will be stored: saved levels not yet written count.
        TRDataCj pages = testRule_;
        // The level columns come from the row, so levels saved in the window but not yet written
        // are the ones that get checked.
        pages.pagesname = Rules()->Value(QStringLiteral("pagesname")).toString();
        pages.pagesitem = Rules()->Value(QStringLiteral("pagesitem")).toString();
        pages.pagesrule = Rules()->Value(QStringLiteral("pagesrule")).toString();
        pages.pagesurl = Rules()->Value(QStringLiteral("pagesurl")).toString();
        if (!CheckCjPages(pages)) {
            ShowInfo(this, QStringLiteral("采集页尚未设置或设置错误"));
            pages_->setCurrentIndex(kCjTabPages);
            return;
        }
    }
    // Cancel drops the pending edit and closes without the checks.
    if (!cancelling_ && !ValidateFields()) return;
    // Unposted articles are deleted only on OK, only for rules changed by typing, and only after
    // Apply has written the rows.
    if (r == QDialog::Accepted && !edited_.isEmpty()) {
        if (!Apply()) return;  // nothing is removed unless the rows were written
        // The articles the changed rules collected go with the change. While they cannot be
        // deleted the window stays with the rules still marked, so the next OK tries again.
        QString err;
        const UserWrite done = WriteForUser(this, [&] { return DeleteUnpostedArticles(edited_, &err); }, DatabaseHeldText);
        if (done == UserWrite::Held) return;
        if (done == UserWrite::Failed) {
            ShowInfo(this, QStringLiteral("删除未发布文章失败\r\n") + err);
            return;
        }
    }
    // closed_ is set before the base close, so field exits that run while the window closes pass.
    // edited_ is cleared so the deletion does not run again.
    closed_ = true;
    edited_.clear();
    if (TFrm_info* info = InfoWindow()) info->close();
    RuleEditor::done(r);
    // If the base close did not end with this result, or the window is still shown, the close did
    // not happen and the window counts as open again.
    if (result() != r || isVisible()) closed_ = false;  // the write failed: still open
}

// ---------------------------------------------------------------- commands

void TFrm_pz_cj::AddAutoList() {
    if (!Rules()->HasCurrent()) return;
    if (!EditTextWithTags(this, kEditListAddress, QString())) return;
    QString list = Rules()->Value(QStringLiteral("Urllist")).toString();
    if (!list.isEmpty() && !list.endsWith(QStringLiteral("\r\n"))) list += QStringLiteral("\r\n");
    list += EditorText;
    SetRowValue(QStringLiteral("Urllist"), list);
    MarkEdited();
    ReplaceMemo(static_cast<QPlainTextEdit*>(Control(QStringLiteral("DBMUrllist"))), list);
}

void TFrm_pz_cj::Login() {
    const QString url = static_cast<QPlainTextEdit*>(Control(QStringLiteral("DBURLlogin")))->toPlainText();
    if (url.isEmpty() || url == u"http://") return ShowInfo(this, QStringLiteral("请填写正确登录网址"));
    // Apply is enabled before the browser opens, even if the login returns no cookies.
    ApplyButton()->setEnabled(true);
    QString cookies;
    if (!ShowLoginBrowser(this, url, QStringLiteral("cj"), &cookies)) return;
    // The cookies are stored only if the browser window returned true and a rule is still current.
    // The login can run without a current rule, but then nothing is kept.
    if (!Rules()->HasCurrent()) return;
    SetRowValue(QStringLiteral("lgcookies"), cookies);
    MarkEdited();
    ReplaceMemo(static_cast<QPlainTextEdit*>(Control(QStringLiteral("lgcookies"))), cookies);
}

void TFrm_pz_cj::ShowHelpOf(const QString& icon) {
    const CjHelp h = CjHelpText(icon);
    // An icon without a help caption shows nothing.
    if (!h.caption.isEmpty()) ShowHelp(h.caption, h.body, this);
}

// The editor is created for each opening. WA_DeleteOnClose frees it when it closes. If Init fails,
// the editor is deleted at once and never shown. exec keeps it modal.
void ShowCjEditor(QWidget* parent) {
    auto* ed = new TFrm_pz_cj(parent);
    WireRuleIO(ed);
    ed->setAttribute(Qt::WA_DeleteOnClose);
    if (!ed->Init()) {
        delete ed;
        return;
    }
    ed->exec();
}

}  // namespace mk
