// Main window: layout, the log views as the program's log sink, request events in the
// status bar, the welcome sheet, creation (settings file, placement, automatic start)
// and closing (selections and placement saved; a running step unwinds first).
#include "runner/main_window.h"

#include "runner/run_steps.h"

#include "common/settings.h"
#include "net/download.h"
#include "net/ftp.h"
#include "net/ftp_upload.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "platform/version_stamp.h"
#include "runner/article_grid.h"
#include "runner/article_step.h"
#include "runner/hint_window.h"
#include "runner/log_views.h"
#include "runner/message_box.h"
#include "runner/restart_check.h"
#include "runner/synonym_worker.h"
#include "runner/web_browser_ui.h"
#include "storage/dm.h"
#include "storage/settings_load.h"
#include "storage/upgrade.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QShortcut>
#include <QLineEdit>
#include <QInputDialog>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace mk {

// Title and version strings; ResetTitle joins them with one space for the window caption, and the
// tray tooltip joins them with none.
const QString ProductTitle = QStringLiteral("Morvelkin2");
const QString ProductVersion = QStringLiteral("v2.6.2");

// The one live main window. It is set at the end of construction and cleared by the destructor
// only while it still points to that window.
QPointer<TFrm_work> Frm_work;

namespace {

// The window fonts of the program name Chinese Windows fonts; each maps to an
// installed CJK font so that no caption shows as boxes.
void MapChineseFonts() {
    // The substitutions are registered once per process, however many windows are built.
    static bool done = false;
    if (done) return;
    done = true;
    const QStringList cjk = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                             QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("AR PL UMing CN")};
    for (const char* name : {"宋体", "新宋体", "SimSun", "NSimSun", "微软雅黑", "Microsoft YaHei", "黑体", "SimHei"})
        QFont::insertSubstitutions(QString::fromUtf8(name), cjk);
}

QFont ViewFont() {
    // Every log view gets this 12-pixel font. Through MapChineseFonts it falls back to one of the
    // installed CJK families.
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    return f;
}

QPlainTextEdit* MakeView(QWidget* parent, bool wrap, bool readOnly) {
    auto* v = new QPlainTextEdit(parent);
    v->setFont(ViewFont());
    v->setReadOnly(readOnly);
    v->setUndoRedoEnabled(false);  // a log keeps no history of its own edits
    v->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // Only the non-wrapping views get a horizontal bar. The wrapped work log never needs one.
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!wrap) v->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return v;
}

}  // namespace

TFrm_work::TFrm_work(MainWindowOptions options, MainWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), hooks_(std::move(hooks)) {
    // Font substitutions must exist before the window font and the view fonts below are set, or
    // captions would render with a font that lacks the glyphs.
    MapChineseFonts();
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    setWindowTitle(QStringLiteral("主窗口"));
    // An empty folder means the executable's directory. The welcome page, resultcode.html and the
    // data configuration are all resolved against it.
    if (options_.programFolder.isEmpty()) options_.programFolder = QCoreApplication::applicationDirPath();
    BuildLayout();
    BuildMenus();
    BuildTray();
    // Layout comes first, so that the views exist before this window becomes the log and
    // request-event sink. Log calls made from then on land in real views.
    Frm_work = this;
    // Only a headless platform echoes work-log entries to standard error.
    echoWorkLog_ = HeadlessPlatform();
    SetLogSink(this);
    SetRequestEventSink(this);
    // The namespace qualifier makes this captureless lambda call the namespace-level AppendLog,
    // not the member. Green stays green; every other download colour is logged black.
    DownloadLogHook = [](const QString& text, DownloadLogColor color) {
        mk::AppendLog(LogView::Info, text, color == DownloadLogColor::Green ? LogColour::Green : LogColour::Black);
    };
    ClearBusyCursorHook = [this] { SetBusyCursor(false); };
    InstallHintWindow(font());
    // CreateWindow runs last, when sinks, hooks and hint window are in place, so messages from
    // loading settings and resuming runs reach the views.
    CreateWindow();
}

TFrm_work::~TFrm_work() {
    // The tick timer is stopped first, so no OnTick runs while the window is being torn down.
    if (Timer_timeout) Timer_timeout->stop();
    // Each global is reset only if it still names this window. Another window that installed
    // itself later keeps its registration.
    if (CurrentLogSink() == this) SetLogSink(nullptr);
    if (RequestEvents() == this) SetRequestEventSink(nullptr);
    DownloadLogHook = nullptr;
    ClearBusyCursorHook = nullptr;
    if (Frm_work == this) Frm_work = nullptr;
}

// ---------------------------------------------------------------------------------
// Layout

void TFrm_work::BuildLayout() {
    auto* central = new QWidget(this);
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);

    // Left: the plan tree over the run panel.
    pancontrol_ = new QWidget(central);
    pancontrol_->setFixedWidth(255);
    auto* left = new QVBoxLayout(pancontrol_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    CT_work = new QTreeWidget(pancontrol_);
    CT_work->setHeaderHidden(true);
    CT_work->setToolTip(QStringLiteral("单击鼠标右键显示操作菜单"));
    CT_work->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(CT_work, 1);

    auto* panc2 = new QWidget(pancontrol_);
    panc2->setFixedHeight(125);
    auto* g = new QGridLayout(panc2);
    g->setContentsMargins(6, 4, 6, 4);
    auto* lwait = new QLabel(QStringLiteral("等待时间:"), panc2);
    Ltimeout = new QLabel(QStringLiteral("0"), panc2);
    pausetimer = new QCheckBox(QStringLiteral("暂停定时"), panc2);
    g->addWidget(lwait, 0, 0);
    g->addWidget(Ltimeout, 0, 1);
    g->addWidget(pausetimer, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("自动"), panc2), 1, 0);
    Btn_auto = new QPushButton(QStringLiteral("开始"), panc2);
    Btn_stop = new QPushButton(QStringLiteral("停止"), panc2);
    Btn_stop->setEnabled(false);
    g->addWidget(Btn_auto, 1, 1);
    g->addWidget(Btn_stop, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("手动"), panc2), 2, 0);
    Btn_dol = new QPushButton(QStringLiteral("采集目录"), panc2);
    btn_dof = new QPushButton(QStringLiteral("处理文章"), panc2);
    g->addWidget(Btn_dol, 2, 1);
    g->addWidget(btn_dof, 2, 2);
    left->addWidget(panc2);
    h->addWidget(pancontrol_);

    // Right: the article grid over the sheets.
    sizeSplitter_ = new QSplitter(Qt::Vertical, central);
    D_list = new QTableView(sizeSplitter_);
    // With no data module, the grid model gets a null dataset.
    gridModel = new ArticleGridModel(DM ? DM->DSwork : nullptr, this);
    D_list->setModel(gridModel);
    D_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    D_list->setSelectionMode(QAbstractItemView::SingleSelection);
    D_list->setAlternatingRowColors(true);
    QPalette gp = D_list->palette();
    gp.setColor(QPalette::AlternateBase, BgrToColor(0xF5FAED));
    D_list->setPalette(gp);
    D_list->verticalHeader()->hide();
    D_list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    D_list->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < ArticleGridModel::ColumnCount; ++c)
        D_list->setColumnWidth(c, ArticleGridModel::ColumnWidth(c));
    // The link column is narrowed after the loop, overriding the model's width for it.
    D_list->setColumnWidth(ArticleGridModel::ColLink, 20);
    D_list->setMinimumHeight(50);
    // Column titles are buttons that sort; rows fit their text; Ctrl+F finds a title.
    D_list->setSortingEnabled(true);
    D_list->sortByColumn(ArticleGridModel::ColNo, Qt::AscendingOrder);
    D_list->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // WidgetWithChildrenShortcut limits Ctrl+F to when the grid or a child has focus.
    auto* find = new QShortcut(QKeySequence::Find, D_list, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("查找"), QStringLiteral("文章采集标题："),
                                                   QLineEdit::Normal, lastFind_, &ok);
        if (!ok || text.isEmpty()) return;
        lastFind_ = text;
        // The search is handed the current row, or -1 when no row is current, and FindTitle
        // decides where to resume from it.
        const int current = D_list->currentIndex().isValid() ? D_list->currentIndex().row() : -1;
        const int row = gridModel->FindTitle(text, current);
        if (row >= 0) D_list->selectRow(row);
        else ShowMessage(this, QStringLiteral("未找到"));
    });

    Pageinfo = new QTabWidget(sizeSplitter_);
    Pageinfo->setTabPosition(QTabWidget::South);
    TabSheet6 = new QWidget(Pageinfo);
    auto* l6 = new QVBoxLayout(TabSheet6);
    l6->setContentsMargins(0, 0, 0, 0);
    Webinfo = new TWebBrowserWithUI(TabSheet6);
    // All four browser UI switches are off for the welcome sheet, and ApplyUISettings is needed
    // for them to take effect.
    Webinfo->UISettings = {false, false, false, false};
    Webinfo->ApplyUISettings();
    l6->addWidget(Webinfo);
    Pageinfo->addTab(TabSheet6, QStringLiteral("欢迎"));

    // The lambda stores the new view through the reference and returns the page, so callers can
    // keep the tab widget.
    const auto sheet = [this](QPlainTextEdit*& view, const QString& caption, bool wrap, bool readOnly) {
        auto* page = new QWidget(Pageinfo);
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        view = MakeView(page, wrap, readOnly);
        l->addWidget(view);
        Pageinfo->addTab(page, caption);
        return page;
    };
    // Only the work log wraps lines, and only the source view (false for readOnly) can be edited
    // by the user.
    TabSheet1 = sheet(Info, QStringLiteral("工作记录"), true, true);
    sheet(codeview, QStringLiteral("采集源码"), false, false);
    sheet(codeview_fx, QStringLiteral("分析数据"), false, true);
    sheet(codeview_post, QStringLiteral("发送代码"), false, true);
    TabSheet5 = sheet(codeview_result, QStringLiteral("返回信息"), false, true);
    btn_re2web = new QPushButton(QStringLiteral("浏览"), codeview_result);
    btn_re2web->setFlat(true);
    // A frame only while the mouse is over it.
    btn_re2web->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                             "QPushButton:hover { border: 1px outset gray; }"));
    // The filter gives eventFilter each resize of the result viewport, which keeps the browse
    // button placed.
    codeview_result->viewport()->installEventFilter(this);
    btn_re2web->setFixedSize(44, 44);
    btn_re2web->setToolTip(QStringLiteral("在默认浏览器中显示返回信息；\r当返回信息内容为较多HTML代码时，此功能有助于阅读。"));
    Pageinfo->setCurrentWidget(TabSheet6);
    // The grid cannot be collapsed, and extra height on resize goes to it, not to the sheets.
    sizeSplitter_->setCollapsible(0, false);
    sizeSplitter_->setStretchFactor(0, 1);
    sizeSplitter_->setStretchFactor(1, 0);
    h->addWidget(sizeSplitter_, 1);
    setCentralWidget(central);

    // Status bar: panel 0 as wide as the left panel, the progress bar over panel 1.
    auto* sbar = new QWidget(this);
    auto* sl = new QHBoxLayout(sbar);
    sl->setContentsMargins(2, 0, 2, 0);
    SBarPanels[0] = new QLabel(sbar);
    SBarPanels[0]->setFixedWidth(255);
    PBar = new QProgressBar(sbar);
    PBar->setRange(0, 100);
    PBar->setValue(0);
    PBar->setTextVisible(false);
    PBar->setMaximumHeight(16);
    // Panel 1 is a null slot, with the progress bar in its place. SetStatus writes to panel 0
    // only.
    SBarPanels[1] = nullptr;
    SBarPanels[2] = new QLabel(sbar);
    sl->addWidget(SBarPanels[0]);
    sl->addWidget(PBar, 1);
    sl->addWidget(SBarPanels[2], 1);
    statusBar()->addWidget(sbar, 1);
    statusBar()->setSizeGripEnabled(true);

    Timer_timeout = new QTimer(this);
    // The timer is only configured here. CreateWindow starts it as its very last step, after the
    // run state is restored.
    Timer_timeout->setInterval(options_.tickMs);

    // The welcome page is loaded lazily, the first time its sheet becomes current and only when
    // the options allow it.
    connect(Pageinfo, &QTabWidget::currentChanged, this, [this](int) {
        if (Pageinfo->currentWidget() == TabSheet6 && options_.loadWelcomePage) LoadWelcomePage();
    });
    connect(btn_re2web, &QPushButton::clicked, this, &TFrm_work::btn_re2webClick);
    // The checkbox only mirrors into pauseTimed_; it does not stop Timer_timeout.
    connect(pausetimer, &QCheckBox::toggled, this, [this](bool on) { pauseTimed_ = on; });
    connect(Btn_auto, &QPushButton::clicked, this, &TFrm_work::Btn_autoClick);
    connect(Btn_stop, &QPushButton::clicked, this, &TFrm_work::Btn_stopClick);
    connect(Btn_dol, &QPushButton::clicked, this, &TFrm_work::Btn_dolClick);
    connect(btn_dof, &QPushButton::clicked, this, &TFrm_work::btn_dofClick);
    connect(Timer_timeout, &QTimer::timeout, this, &TFrm_work::OnTick);
    connect(gridModel, &ArticleGridModel::writeHeld, this, [this] { SayHeld(HeldWork::GridWrite); });
    connect(D_list, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { D_listDblClick(i.row()); });
    connect(D_list, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == ArticleGridModel::ColLink) OpenGridLink(i.row());
    });
}

bool TFrm_work::eventFilter(QObject* watched, QEvent* event) {
    // The show-in-browser button sits at the right edge of the result view, half-way down.
    if (codeview_result && watched == codeview_result->viewport() && event->type() == QEvent::Resize && btn_re2web) {
        const QWidget* vp = codeview_result->viewport();
        // The button is 44 pixels wide, so its left edge at width-56 leaves 12 pixels to the right
        // edge. For a 600×400 viewport it moves to (544, 178).
        btn_re2web->move(vp->width() - 66 + 10, vp->height() / 2 - btn_re2web->height() / 2);
    }
    // The event is always passed on, so the viewport still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------
// Log sink

QPlainTextEdit* TFrm_work::ViewOf(LogView view) const {
    switch (view) {
    case LogView::Info: return Info;
    case LogView::Code: return codeview;
    case LogView::CodeFx: return codeview_fx;
    case LogView::CodePost: return codeview_post;
    case LogView::CodeResult: return codeview_result;
    }
    // An unknown view yields null, which AppendLogEntry ignores.
    return nullptr;
}

void TFrm_work::AppendLog(LogView view, const QString& text, uint32_t bgr) {
    // Exceptions are swallowed, so a failing view or echo never unwinds into the step that wrote
    // the entry. Only work-log entries are echoed.
    try {
        AppendLogEntry(ViewOf(view), text, bgr);
        if (echoWorkLog_ && view == LogView::Info) EchoLogEntry(STDERR_FILENO, view, text);
    } catch (...) {
    }
}

// On standard error this echoes nothing, because LogEchoLines drops lines that are blank.
void TFrm_work::AppendBlankLine(LogView view) { AppendLog(view, QStringLiteral("\r\n"), LogColour::Black); }

void TFrm_work::ClearViews(const QString& mode) {
    // A mode ViewsToClear does not know clears nothing. The viewport is repainted at once, since
    // callers may be mid-step.
    for (LogView v : ViewsToClear(mode)) {
        QPlainTextEdit* view = ViewOf(v);
        ClearLogView(view);
        if (view) view->viewport()->update();
    }
}

void TFrm_work::SetBusyCursor(bool on) {
    if (!D_list) return;
    if (on)
        D_list->setCursor(Qt::BusyCursor);
    else
        D_list->unsetCursor();
}

void TFrm_work::SetProgress(int percent) {
    // Out-of-range values are clamped, so 150 shows as 100 and -5 as 0.
    if (PBar) PBar->setValue(std::clamp(percent, 0, 100));
}

int TFrm_work::Progress() const { return PBar ? PBar->value() : 0; }

void TFrm_work::SetStatus(const QString& text) {
    if (SBarPanels[0]) SBarPanels[0]->setText(text);
}

void TFrm_work::ShowLogSheet() {
    // The switch to the work log happens at most once per window, and only if the welcome sheet is
    // still in front.
    if (logSheetShown_) return;
    logSheetShown_ = true;
    if (Pageinfo->currentWidget() == TabSheet6) Pageinfo->setCurrentWidget(TabSheet1);
}

void TFrm_work::LoadWelcomePage() {
    // Navigation happens once. Later tab changes and ShowAtStart see welcomeLoaded_ and return.
    if (welcomeLoaded_) return;
    welcomeLoaded_ = true;
    Webinfo->Navigate(QUrl::fromLocalFile(QDir(options_.programFolder).filePath(QStringLiteral("welcome.html"))));
}

void TFrm_work::btn_re2webClick() {
    // The plain result text becomes a crude HTML page. Dash rules get two breaks and gray, and
    // each ">>" heading gets two breaks, green and a break after it.
    QString text = codeview_result->toPlainText();
    const QString dashes = QStringLiteral("--------------------------");
    text = ReplaceNoCaseW(text, dashes, "<br><br><font color=\"gray\" >" + dashes + "</font>");
    for (const char* head : {"采集文章标题：", "检查返回代码：", "发布返回代码：", "回复返回代码："}) {
        const QString h = QString::fromUtf8(head);
        text = ReplaceNoCaseW(text, ">>" + h, "<br><br><font color=\"green\" >&gt;&gt;" + h + "</font><br>");
    }
    const QString path = QDir(options_.programFolder).filePath(QStringLiteral("resultcode.html"));
    QFile f(path);
    // If the file cannot be written, nothing is opened and no message is shown.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write("\xEF\xBB\xBF");  // UTF-8 mark, so the browser reads the Chinese text right
    f.write(text.toUtf8());
    f.write("\r\n");
    f.close();
    // When an openUrl hook is given, it receives the file path instead of the desktop opener.
    if (hooks_.openUrl)
        hooks_.openUrl(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---------------------------------------------------------------------------------
// Creation and closing

void TFrm_work::ResetTitle() {
    // The application name is also set, not only the caption.
    QApplication::setApplicationName(ProductTitle);
    setWindowTitle(ProductTitle + " " + ProductVersion);
}

void TFrm_work::CreateWindow() {
    // What the window starts from is read as stored: another program's hold is waited out
    // (the start-up check has just waited for one), the window's events running.
    const RoadReadsMayWait mayWait;
    try {
        // A read still refused leaves the settings as they were, and start-up goes on.
        RoadLoadSettings();
    } catch (const DatabaseHeldRead&) {
    }
    InitDataConfig(options_.programFolder);
    iniPath_ = DataConfig.IniPath;
    IniFile ini(iniPath_);
    // Article marks the last run left unwritten (a post whose mark waited for another
    // program's hold when MK was closed or killed) go into their rows first, before
    // anything of a run is read or posted; a mark still held out waits for the first step.
    const QString heldMarks = ini.ReadString(QStringLiteral("base"), QStringLiteral("articlemarks"));
    // The saved mark string is also passed to state_.SetStored further down, so the run state
    // starts with it.
    RestoreHeldArticleMarks(heldMarks);
    WriteHeldArticleMarks(false);
    try {
        ini.WriteString(QStringLiteral("product"), QStringLiteral("type"), BuildEdition());
        ini.WriteString(QStringLiteral("product"), QStringLiteral("softname"),
                        QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const int ver = ini.ReadInteger(QStringLiteral("product"), QStringLiteral("ver"), 0);
        // The version in the settings file is only raised. A newer stored value goes to
        // StoreProductVer instead of being overwritten.
        if (ver > ProductVer) {
            StoreProductVer(ver);
        } else {
            ini.WriteInteger(QStringLiteral("product"), QStringLiteral("ver"), ProductVer);
        }
    } catch (...) {
    }

    // Placement from the settings file; a window without a stored height is centred.
    resize(1000, 680);
    const int top = ini.ReadInteger(QStringLiteral("show"), QStringLiteral("Top"), -1);
    const int leftPos = ini.ReadInteger(QStringLiteral("show"), QStringLiteral("Left"), -1);
    const int w = ini.ReadInteger(QStringLiteral("show"), QStringLiteral("Width"), 0);
    const int hgt = ini.ReadInteger(QStringLiteral("show"), QStringLiteral("height"), 0);
    // Width and height are applied separately, so a stored width alone still changes the
    // 1000-pixel default.
    if (w > 0) resize(w, height());
    if (hgt > 0) resize(width(), hgt);
    // A stored position is used only with a stored height. A missing coordinate keeps the current
    // x or y; otherwise the window is centred on the primary screen.
    if (hgt > 0 && (top > -1 || leftPos > -1)) {
        move(leftPos > -1 ? leftPos : x(), top > -1 ? top : y());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    // The sheets get 371 pixels and the grid the rest less 80, at least 50. A 680-pixel window
    // gives the grid 229.
    sizeSplitter_->setSizes({std::max(50, height() - 371 - 80), 371});

    ResetTitle();
    RefreshPlanTree();

    // The selections a close could not store go to the database now.
    const QString storedSelection = Settings.recplansel;
    TakeHeldCloseRecord();
    const bool autoStart = Settings.isauto || HasAutoParameter(options_.arguments);
    const int postCount = ini.ReadInteger(QStringLiteral("base"), QStringLiteral("postcount"), 0);
    // The saved plan id is restored only on an automatic start.
    if (autoStart) CurPlanId = ReadSavedPlanId(iniPath_);
    // A missing or malformed runday gives a null date.
    const QDate runDay = QDate::fromString(ini.ReadString(QStringLiteral("base"), QStringLiteral("runday")), Qt::ISODate);
    state_.SetStored({closeRecordHeld_ ? storedSelection : Settings.recplansel,
                      ini.ReadString(QStringLiteral("base"), QStringLiteral("curplanid")),
                      ini.ReadString(QStringLiteral("base"), QStringLiteral("activeplans")), postCount, runDay,
                      heldMarks, ini.ReadInteger(QStringLiteral("base"), QStringLiteral("runlistdue"), 0) != 0});
    RestorePlanChecks(autoStart);
    try {
        // The order matters: timed plans reopen, then auto mode is set, then the run resumes, and
        // waiting articles are queued before any list.
        if (autoStart) ReopenTimedPlansAtStart();
        if (autoStart) AutoMode = true;
        ResumeRunAtStart();
        // Articles a run left waiting (before a close during the wait for the next day, say)
        // go before the first list.
        if (autoStart) TakeWaitingArticlesFirst(TickedPlanIds());
    } catch (const DatabaseHeldRead&) {
        // Closed while another program held the database: nothing more is started.
    }
    // The run state is stored once the start-up reads are done, with storeHeld_ cleared first.
    storeHeld_ = false;
    StoreRunState();

    if (Tray) {
        Tray->setToolTip(ProductTitle + ProductVersion);
        Tray->show();
        // The tray balloon shows the version for 10000 milliseconds.
        Tray->showMessage(ProductTitle, ProductVersion, QSystemTrayIcon::Information, 10000);
    }
    // Both restart limits default to 0 when the settings file lacks them.
    RestartAfterFails = ini.ReadInteger(QStringLiteral("base"), QStringLiteral("accerr"), 0);
    RestartAfterHours = ini.ReadInteger(QStringLiteral("base"), QStringLiteral("reboot"), 0);
    StartTick = RunTickMs();
    UpdateButtons();
    Timer_timeout->start();
}

void TFrm_work::ShowAtStart() {
    // A minimised start with a tray icon stays hidden. Without a tray it shows minimised, and the
    // welcome page is left for later.
    if (Settings.ismini) {
        if (!Tray) showMinimized();
        return;
    }
    show();
    if (options_.loadWelcomePage && Pageinfo->currentWidget() == TabSheet6) LoadWelcomePage();
}

void TFrm_work::SaveAtClose() {
    // Stopping the timer and raising StopRequest first means no tick can start a step while the
    // selections and placement are saved.
    StopRequest = true;
    Timer_timeout->stop();
    Settings.recplansel.clear();
    // Each kept id is added with a leading comma, so ids A and B give ",A,B".
    for (const QString& id : PlanSelectionToKeep()) Settings.recplansel += "," + id;
    StoreCloseRecord(true);
    // The worker threads end here, after the running step has unwound.
    try {
        ShutdownUploadWorker();
    } catch (...) {
    }
    try {
        ShutdownSynonymWorker();
    } catch (...) {
    }
    try {
        FreeFtpClients();
    } catch (...) {
    }
    IniFile ini(iniPath_);
    // The position comes from the frame while visible, otherwise from the normal geometry. The
    // size is always the widget's own width and height.
    const QRect g = isVisible() ? frameGeometry() : normalGeometry();
    ini.WriteInteger(QStringLiteral("show"), QStringLiteral("Top"), g.top());
    ini.WriteInteger(QStringLiteral("show"), QStringLiteral("Left"), g.left());
    ini.WriteInteger(QStringLiteral("show"), QStringLiteral("Width"), width());
    ini.WriteInteger(QStringLiteral("show"), QStringLiteral("height"), height());
    ini.WriteString(QStringLiteral("base"), QStringLiteral("curplanid"), CurPlanId);
    ini.WriteString(QStringLiteral("base"), QStringLiteral("activeplans"), TimedPlansToKeepOpen());
}

void TFrm_work::closeEvent(QCloseEvent* event) {
    // A close after a completed save is accepted at once, with nothing saved twice.
    if (closed_) {
        event->accept();
        return;
    }
    // The ignored close is retried by FinishPendingClose once stepDepth_ is 0 and no update check
    // runs.
    if (stepDepth_ > 0 || updateChecking_) {
        // A step or an update check is on the stack: it is asked to stop, its requests are
        // aborted, and the window closes once it has unwound.
        closePending_ = true;
        StopRequest = true;
        AbortHttpClients();
        event->ignore();
        return;
    }
    // closing_ is set before SaveAtClose, so code reached during the save can tell that the window
    // is closing.
    closing_ = true;
    SaveAtClose();
    closed_ = true;
    if (Tray) Tray->hide();
    event->accept();
    // windowClosed is emitted only after the save and acceptance, never for an ignored close.
    emit windowClosed();
}

void TFrm_work::FinishPendingClose() {
    // FinishPendingClose is a no-op unless a close was deferred and everything has unwound.
    // Callers may call it after any step.
    if (!closePending_ || stepDepth_ > 0 || updateChecking_) return;
    closePending_ = false;
    // close() is posted to the event loop, not called here, so closeEvent runs after the current
    // call stack has returned.
    QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace mk
