// The plan editor window: its three pages, rule choosers and rule buttons, schedule,
// delete of a plan with its articles, and what closing hands back to the main window.
#include "config/plan_editor.h"

#include "common/settings.h"
#include "config/small_controls.h"
#include "config/ui_helpers.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "storage/records.h"
#include "storage/settings_load.h"
#include "text/codec.h"

#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <utility>
#include <vector>

namespace mk {

// One set of hooks is shared by the whole process and created on first use. Every plan editor
// reads the same set, so each caller checks a hook before calling it.
PlanEditorLinks& PlanLinks() {
    static PlanEditorLinks links;
    return links;
}

// ---------------------------------------------------------------- RuleChooser

RuleChooser::RuleChooser(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(16);
    // The filter receives mouse events on the open list's viewport before the list acts on them.
    // This is what lets eventFilter stop a header row from being chosen.
    view()->viewport()->installEventFilter(this);
}

bool RuleChooser::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (watched == view()->viewport() &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick)) {
        // This is the row under the pointer. A press, release or double click on a row without
        // ItemIsEnabled (the headers Fill sets to NoItemFlags) returns true and is swallowed. Any
        // other event or watched object goes on to the base filter.
        const QModelIndex at = view()->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (at.isValid() && !(at.flags() & Qt::ItemIsEnabled)) return true;
    }
    return QComboBox::eventFilter(watched, e);
}

void RuleChooser::Fill(const std::vector<RuleChoice>& rows) {
    // Signals stay blocked while the list is rebuilt, so clear and addItem raise no index-change
    // signals.
    const QSignalBlocker block(this);
    clear();
    // If the model is not a QStandardItemModel the cast gives null, and the header rows keep their
    // default flags.
    auto* model = qobject_cast<QStandardItemModel*>(this->model());
    for (const RuleChoice& r : rows) {
        if (r.isGroup) {
            addItem(style()->standardIcon(QStyle::SP_DirIcon), r.text);
            // A header: no key, wheel or click chooses it; drawn in the text colour, bold.
            if (QStandardItem* item = model ? model->item(count() - 1) : nullptr) {
                item->setFlags(Qt::NoItemFlags);
                // Without an explicit foreground the header, which has no flags, would be drawn in
                // the disabled style.
                item->setData(palette().color(QPalette::Text), Qt::ForegroundRole);
                QFont bold = font();
                bold.setBold(true);
                item->setFont(bold);
            }
        } else {
            // Rules are indented four spaces under their header and carry their id as item data.
            // SelectId and CurrentId look rows up by that data; headers carry none, so findData
            // never lands on one.
            addItem(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("    ") + r.text, r.id);
        }
    }
    // The chooser starts blank; the caller picks the shown rule afterwards with SelectId.
    setCurrentIndex(-1);
}

void RuleChooser::SelectId(const QString& id) {
    const QSignalBlocker block(this);
    const QString t = TrimW(id);
    // A blank id, or one findData does not find (it returns -1), leaves the chooser blank. No
    // signal fires because of the blocker. Example: " 12 " trims to "12" and shows the row whose
    // data is "12".
    setCurrentIndex(t.isEmpty() ? -1 : findData(t));
}

// This is empty while the chooser is blank; otherwise it is the id kept in the current row's data.
QString RuleChooser::CurrentId() const { return currentIndex() < 0 ? QString() : currentData().toString(); }

// A blank id never counts as listed, even though headers carry no data.
bool RuleChooser::HasRule(const QString& id) const { return !TrimW(id).isEmpty() && findData(TrimW(id)) >= 0; }

void RuleChooser::showPopup() {
    // The flag is set as the list drops down, so an activation from the list reports
    // PickedFromList true. A key or a wheel turn on the closed chooser clears the flag again
    // first.
    fromList_ = true;
    QComboBox::showPopup();
}

void RuleChooser::keyPressEvent(QKeyEvent* e) {
    // The flag is cleared before the base class handles the key, so an activation this step raises
    // reaches RuleChosen with fromList false and skips the rule check.
    fromList_ = false;
    QComboBox::keyPressEvent(e);
}

void RuleChooser::wheelEvent(QWheelEvent* e) {
    // As with keys, a wheel step activates with the flag cleared.
    fromList_ = false;
    QComboBox::wheelEvent(e);
}

// ---------------------------------------------------------------- window

namespace {

QString ColumnOf(const QString& kind) {
    // Maps a rule kind to its column in the plan table. Any kind other than "cj" or "mg" falls to
    // the posting column.
    return kind == u"cj" ? QStringLiteral("rulecj") : kind == u"mg" ? QStringLiteral("rulemg") : QStringLiteral("rulepost");
}

int& RememberedOf(const QString& kind) {
    // Returns a reference to the remembered rule id in Settings for the kind. RuleButtonClick
    // writes it before opening a rule editor and reads back the rule the editor ended on.
    return kind == u"cj" ? Settings.reccj : kind == u"mg" ? Settings.recmg : Settings.recpost;
}

QLabel* RedStar(QWidget* parent) { return ColouredLabel(QStringLiteral("*"), parent, 0x0000FF); }

// A null column reads as empty text; anything else is trimmed, so SelectId and the comparisons in
// RuleButtonClick see ids without surrounding blanks.
QString ColumnText(const QVariant& v) { return v.isNull() ? QString() : TrimW(v.toString()); }

}  // namespace

TFrm_plan::TFrm_plan(QWidget* parent) : RuleEditor(QStringLiteral("plan"), QStringLiteral("新建方案"), parent) {
    setWindowTitle(QStringLiteral("方案设定"));
    // The base editor's name label is found by its text and renamed. If that text differs, nothing
    // matches and the label keeps its wording.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->text() == u"规则名称") l->setText(QStringLiteral("方案名称"));
    Action(QStringLiteral("AddI"))->setText(QStringLiteral("添加方案"));
    Action(QStringLiteral("CopyI"))->setText(QStringLiteral("复制方案"));
    // Plans have no rule texts.
    for (const char* n : {"rulei", "ruleo"}) {
        // Each rule-text action is taken out of the popup menu and out of the window's actions,
        // then hidden, so neither the menu nor a shortcut reaches it.
        QAction* a = Action(QLatin1String(n));
        PopupMenu()->removeAction(a);
        removeAction(a);
        a->setVisible(false);
    }
    Pages = new QTabWidget(FieldArea());
    auto* lay = new QVBoxLayout(FieldArea());
    // The tab widget fills the field area with no margin around it.
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(Pages);
    Pages->addTab(BuildGeneralPage(), QStringLiteral("一般"));
    Pages->addTab(BuildFilePage(), QStringLiteral("文件"));
    Pages->addTab(BuildTimePage(), QStringLiteral("定时"));
    // The size is fixed, so the window cannot be resized.
    setFixedSize(784, 562);
}

QSpinBox* TFrm_plan::NumberEdit(const QString& column) {
    auto* s = new QSpinBox(this);
    // Values run from 0 to 99999, typed in without step buttons.
    s->setRange(0, 99999);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    s->setMinimumWidth(70);
    // Every change of value writes the column. The guard drops changes made while the editor is
    // refreshing its controls, and changes with no current row, so only a user's edit writes and
    // enables Apply.
    connect(s, &QSpinBox::valueChanged, this, [this, column](int v) {
        if (Refreshing() || !Rules()->HasCurrent()) return;
        Rules()->SetValue(column, v);
        Edited();
    });
    return s;
}

QButtonGroup* TFrm_plan::RadioGroup(QWidget* box, const QStringList& items, const QList<int>& values,
                                    const QString& column, int columns) {
    auto* group = new QButtonGroup(box);
    auto* grid = new QGridLayout(box);
    // This is the number of rows needed, rounded up. Example: 5 items in 2 columns give 3 rows.
    const int rows = int((items.size() + columns - 1) / columns);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        // A button's id is the value stored in the column. idClicked therefore hands over the
        // value directly, and FieldsShown finds the button by value.
        group->addButton(b, values[i]);
        // Buttons fill column by column. With 5 items and 3 rows, item 3 lands at row 0, column 1;
        // with one column each item takes its own row.
        grid->addWidget(b, columns == 1 ? i : i % rows, columns == 1 ? 0 : i / rows);
    }
    // idClicked fires on a click but not on setChecked, so FieldsShown checking a button writes
    // nothing.
    connect(group, &QButtonGroup::idClicked, this, [this, column](int v) {
        if (Refreshing() || !Rules()->HasCurrent()) return;
        Rules()->SetValue(column, v);
        Edited();
    });
    TabLandsOnChosen(group);
    return group;
}

QWidget* TFrm_plan::BuildGeneralPage() {
    auto* page = new QWidget(this);
    auto* form = new QGridLayout(page);
    int row = 0;
    // Each chooser row holds a label, a chooser spanning two columns, a "..." button that opens
    // that kind's rule editor, and the star.
    const auto chooserRow = [&](const QString& label, const QString& kind, RuleChooser*& combo, QToolButton*& button) {
        form->addWidget(new QLabel(label, page), row, 0);
        combo = new RuleChooser(page);
        combo->setMinimumWidth(260);
        form->addWidget(combo, row, 1, 1, 2);
        button = new QToolButton(page);
        button->setText(QStringLiteral("..."));
        form->addWidget(button, row, 3);
        form->addWidget(RedStar(page), row, 4);
        // activated fires only on a user's choice, not on setCurrentIndex, so Fill and SelectId
        // never reach RuleChosen. PickedFromList tells whether the choice came from the
        // dropped-down list.
        connect(combo, &QComboBox::activated, this, [this, kind, combo] { RuleChosen(kind, combo->PickedFromList()); });
        connect(button, &QToolButton::clicked, this, [this, kind] { RuleButtonClick(kind); });
        ++row;
    };
    chooserRow(QStringLiteral("采集规则:"), QStringLiteral("cj"), tc_cj, TB_cj);
    chooserRow(QStringLiteral("中间规则:"), QStringLiteral("mg"), tc_mg, TB_mg);
    chooserRow(QStringLiteral("发布规则:"), QStringLiteral("post"), tc_post, TB_post);
    // Each number row holds a label, a spin box bound to the column with the hint as its tooltip,
    // and the unit text, followed after three spaces by the note when there is one.
    const auto numberRow = [&](const QString& label, const QString& column, QSpinBox*& edit, const QString& unit,
                               const QString& note, const QString& hint) {
        form->addWidget(new QLabel(label, page), row, 0);
        edit = NumberEdit(column);
        edit->setToolTip(hint);
        form->addWidget(edit, row, 1);
        form->addWidget(new QLabel(unit + (note.isEmpty() ? QString() : QStringLiteral("   ") + note), page), row, 2);
        ++row;
    };
    numberRow(QStringLiteral("采集间隔:"), QStringLiteral("plandelay"), plandelay, QStringLiteral("秒"), QString(),
              QStringLiteral("本方案中两篇文章之间的执行采集间隔时间"));
    numberRow(QStringLiteral("方案执行次数:"), QStringLiteral("dayaction"), dayaction, QStringLiteral("/天"),
              QStringLiteral("0为不限制"),
              QStringLiteral("本项用于自动工作时此方案每天的执行次数限定，手动采集不受次数限制，0为不限制每日自动执行次数"));
    numberRow(QStringLiteral("文章发布数:"), QStringLiteral("postnum"), postnum, QStringLiteral("篇/方案"),
              QStringLiteral("0为不限制"), QString());
    forcepost = new QCheckBox(QStringLiteral("文件传送失败时强制发布文章"), page);
    forcepost->setToolTip(QStringLiteral("在下载或上传文件发生错误后，仍然继续发布该篇文章，此功能不影响自动采集"));
    BindCheck(forcepost, QStringLiteral("forcepost"));
    form->addWidget(forcepost, row++, 0, 1, 4);
    auto* sortBox = new QGroupBox(QStringLiteral("发布顺序:"), page);
    sortBox->setToolTip(QStringLiteral("调整文件上传和文章发布的顺序"));
    // The two order buttons store 0 and -1. FieldsShown shows any stored value other than 0 on the
    // -1 button.
    dbsort = RadioGroup(sortBox, {QStringLiteral("先发布文章"), QStringLiteral("先上传文件")}, {0, -1},
                        QStringLiteral("postsort"), 2);
    form->addWidget(sortBox, row++, 0, 1, 4);
    selfchk = new QCheckBox(QStringLiteral("文章重复检查范围仅限本方案"), page);
    BindCheck(selfchk, QStringLiteral("selfchk"));
    form->addWidget(selfchk, row++, 0, 1, 4);
    auto* chkBox = new QGroupBox(QStringLiteral("本地检查模式:"), page);
    chkmode = RadioGroup(chkBox,
                         {QStringLiteral("不检查重复"), QStringLiteral("按网址检查"), QStringLiteral("按标题检查"),
                          QStringLiteral("网址和标题")},
                         {3, 0, 1, 2}, QStringLiteral("chkmode"), 4);
    form->addWidget(chkBox, row++, 0, 1, 4);
    form->setRowStretch(row, 1);
    form->setColumnStretch(2, 1);
    return page;
}

QWidget* TFrm_plan::BuildFilePage() {
    auto* page = new QWidget(this);
    auto* form = new QGridLayout(page);
    int row = 0;
    keepfilename = new QCheckBox(QStringLiteral("使用下载文件原名"), page);
    keepfilename->setToolTip(QStringLiteral("下载的文件使用原来的文件名，无法取得原名时自动编号命名"));
    BindCheck(keepfilename, QStringLiteral("keepfilename"));
    form->addWidget(keepfilename, row++, 0, 1, 3);
    deldownfile = new QCheckBox(QStringLiteral("发布后本地自动删除下载文件"), page);
    BindCheck(deldownfile, QStringLiteral("deldownfile"));
    form->addWidget(deldownfile, row++, 0, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("新文件名前缀:"), page), row, 0);
    prename = new QLineEdit(page);
    BindLine(prename, QStringLiteral("prename"));
    form->addWidget(prename, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("本地下载目录:"), page), row, 0);
    filepath = new QLineEdit(page);
    BindLine(filepath, QStringLiteral("filepath"));
    form->addWidget(filepath, row, 1);
    btn_filepath = new QPushButton(QStringLiteral("浏览.."), page);
    btn_filepath->setAutoDefault(false);
    connect(btn_filepath, &QPushButton::clicked, this, &TFrm_plan::ChooseFolder);
    form->addWidget(btn_filepath, row++, 2);
    auto* dirBox = new QGroupBox(QStringLiteral("本地子目录:"), page);
    ymdir = RadioGroup(dirBox,
                       {QStringLiteral("不使用"), QStringLiteral("格式：年月"), QStringLiteral("格式：年月/日"),
                        QStringLiteral("格式：年/月/日"), QStringLiteral("格式：年/月日")},
                       {0, 1, 2, 3, 4}, QStringLiteral("ymdir"), 2);
    form->addWidget(dirBox, row++, 0, 1, 3);
    delerrfile = new QCheckBox(QStringLiteral("图片下载失败时从文章删除"), page);
    delerrfile->setToolTip(QStringLiteral("在下载图片文件失败时，将图片代码从文章中删除"));
    BindCheck(delerrfile, QStringLiteral("delerrfile"));
    form->addWidget(delerrfile, row++, 0, 1, 3);
    form->setRowStretch(row, 1);
    form->setColumnStretch(1, 1);
    return page;
}

QWidget* TFrm_plan::BuildTimePage() {
    auto* page = new QWidget(this);
    auto* form = new QGridLayout(page);
    istime = new QCheckBox(QStringLiteral("启用方案定时"), page);
    BindCheck(istime, QStringLiteral("istime"));
    // A toggle updates which time controls are enabled and then, unless refreshing, stores the
    // schedule. SaveSchedule writes only while the box is checked, so turning timing off writes no
    // times here.
    connect(istime, &QCheckBox::toggled, this, [this] {
        UpdateTimeControls();
        if (!Refreshing()) SaveSchedule();
    });
    form->addWidget(istime, 0, 0, 1, 4);
    const auto timeEdit = [&](const QString& label, int row) {
        form->addWidget(new QLabel(label, page), row, 0);
        auto* t = new QTimeEdit(page);
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        form->addWidget(t, row, 1);
        // Each time change refreshes the note beside the end time, then stores the schedule unless
        // the editor is refreshing.
        connect(t, &QTimeEdit::timeChanged, this, [this] {
            UpdateTimeNote();
            if (!Refreshing()) SaveSchedule();
        });
        return t;
    };
    Timestart = timeEdit(QStringLiteral("起始时间:"), 1);
    Timeend = timeEdit(QStringLiteral("结束时间:"), 2);
    TimeNote = new QLabel(page);
    // The note sits in the end-time row, just right of its time edit.
    form->addWidget(TimeNote, 2, 2);
    const QStringList names = {QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                               QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                               QStringLiteral("星期六")};
    auto* days = new QGridLayout;
    for (int d = 0; d < 7; ++d) {
        week[size_t(d)] = new QCheckBox(names[d], page);
        // All seven days start checked; LoadSchedule sets them from the plan.
        week[size_t(d)]->setChecked(true);
        // Four days fill each row: Sunday to Wednesday in row 0 and Thursday to Saturday in row 1.
        days->addWidget(week[size_t(d)], d / 4, d % 4);
        connect(week[size_t(d)], &QCheckBox::toggled, this, [this] {
            if (!Refreshing()) SaveSchedule();
        });
    }
    form->addLayout(days, 3, 0, 1, 4);
    form->setRowStretch(4, 1);
    form->setColumnStretch(3, 1);
    return page;
}

bool TFrm_plan::Init() {
    // The rule lists are filled before the base Init. LoadRuleCombos reselects whatever the
    // current row holds, or leaves the choosers blank when there is none.
    LoadRuleCombos();
    if (!RuleEditor::Init()) return false;
    // Without the stored rules and limits a change of either could not be followed by
    // its deletes and counters: the window does not open.
    if (!ReadPlanValues(saved_, nullptr)) {
        ShowInfo(this, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
        // created_ is still false here, so done goes straight to the base close and writes
        // nothing.
        done(QDialog::Rejected);
        return false;
    }
    // From here on, RuleChosen acts and done runs the full close path.
    created_ = true;
    return true;
}

bool TFrm_plan::ReadPlanValues(std::map<qint64, Saved>& out, QString* error) {
    AdHocQuery q;
    q.SetSql(QStringLiteral("select id, rulecj, dayaction from plan"));
    if (!q.Open()) {
        if (error) *error = q.LastError();
        return false;
    }
    // Every row is read before returning, so no statement stays open on the connection. A null
    // rulecj becomes 0 through toLongLong.
    for (; !q.Eof(); q.Next())
        out[q.Field(QStringLiteral("id")).toLongLong()] = {q.Field(QStringLiteral("rulecj")).toLongLong(),
                                                            q.FieldInt(QStringLiteral("dayaction"))};
    return true;
}

// These values come from the editor's table rows, not from a database read; WriteAndAct uses them
// when the read-back fails. Null values become 0.
std::map<qint64, TFrm_plan::Saved> TFrm_plan::WrittenPlanValues() const {
    std::map<qint64, Saved> out;
    const RuleTable* t = Rules();
    for (int r = 0; r < t->RowCount(); ++r) {
        const QSqlRecord row = t->record(r);
        out[row.value(QStringLiteral("id")).toLongLong()] = {row.value(QStringLiteral("rulecj")).toLongLong(),
                                                             row.value(QStringLiteral("dayaction")).toInt()};
    }
    return out;
}

RuleChooser* TFrm_plan::Chooser(const QString& kind) const {
    // Any kind other than "cj" or "mg" gives the posting chooser.
    return kind == u"cj" ? tc_cj : kind == u"mg" ? tc_mg : tc_post;
}

void TFrm_plan::LoadRuleCombos(const QString& kind) {
    for (const char* k : {"cj", "mg", "post"}) {
        const QString kk = QLatin1String(k);
        // An empty kind refills all three choosers; otherwise only the matching one is refilled.
        if (!kind.isEmpty() && kind != kk) continue;
        RuleChooser* c = Chooser(kk);
        // The shown id is taken from the row before Fill clears the chooser, then reselected. A
        // rule no longer listed leaves the chooser blank.
        const QString shown = Rules()->HasCurrent() ? ColumnText(Rules()->Value(ColumnOf(kk))) : QString();
        c->Fill(LoadRuleChoices(kk));
        c->SelectId(shown);
    }
}

void TFrm_plan::FieldsShown() {
    const bool has = Rules()->HasCurrent();
    // With no current plan the pages are disabled and every control below shows zero or nothing
    // chosen.
    Pages->setEnabled(has);
    // An empty column shows the value the run uses for it.
    const auto number = [&](QSpinBox* s, const char* col, int whenNull) {
        const QVariant v = has ? Rules()->Value(QLatin1String(col)) : QVariant();
        // A null column shows its fallback: a null plandelay shows 30, and a null dayaction or
        // postnum shows 0.
        s->setValue(!has ? 0 : v.isNull() ? whenNull : v.toInt());
    };
    number(plandelay, "plandelay", 30);
    number(dayaction, "dayaction", 0);
    number(postnum, "postnum", 0);
    const auto radio = [&](QButtonGroup* g, const char* col) {
        // -99 stands for no plan and has no button, so nothing gets checked.
        const int v = has ? Rules()->Value(QLatin1String(col)).toInt() : -99;
        // For the order group a stored 0 (a null also reads as 0) picks the first button, and any
        // other value picks the -1 button. In the other groups a value without a button leaves all
        // of them unchecked.
        QAbstractButton* b = g->button(g == dbsort ? (v != 0 ? -1 : 0) : v);
        // An exclusive group cannot have every button unchecked, so exclusivity is lifted while
        // the buttons are cleared and then restored.
        g->setExclusive(false);
        for (QAbstractButton* x : g->buttons()) x->setChecked(false);
        g->setExclusive(true);
        if (b && has) b->setChecked(true);
    };
    radio(dbsort, "postsort");
    radio(chkmode, "chkmode");
    radio(ymdir, "ymdir");
    LoadSchedule();
    UpdateTimeControls();
    // The choosers are reselected last, from the current row's rule columns, or blanked when there
    // is no plan.
    for (const char* k : {"cj", "mg", "post"})
        Chooser(QLatin1String(k))->SelectId(has ? ColumnText(Rules()->Value(ColumnOf(QLatin1String(k)))) : QString());
}

void TFrm_plan::LoadSchedule() {
    const QString column = Rules()->HasCurrent() ? Rules()->Value(QStringLiteral("autotime")).toString() : QString();
    // The stored timing block is parsed into start, end and days, with the current local time
    // handed to the parser.
    const PlanSchedule s = ReadScheduleBlock(column, CurrentLocalTime().time());
    // The blockers stop setTime and setChecked from firing, since those signals would call
    // SaveSchedule and mark the plan edited.
    const QSignalBlocker b1(Timestart), b2(Timeend);
    Timestart->setTime(s.start);
    Timeend->setTime(s.end);
    for (int d = 0; d < 7; ++d) {
        const QSignalBlocker b(week[size_t(d)]);
        week[size_t(d)]->setChecked(s.days[size_t(d)]);
    }
    // The note is refreshed here because the blocked timeChanged signal did not do it.
    UpdateTimeNote();
}

void TFrm_plan::UpdateTimeNote() {
    // The null checks cover the part of BuildTimePage where the time edits already exist but
    // TimeNote does not yet.
    if (TimeNote && Timestart && Timeend) TimeNote->setText(ScheduleEndNote(Timestart->time(), Timeend->time()));
}

void TFrm_plan::SaveSchedule() {
    // Nothing is stored while timing is off or no plan is current.
    if (!istime->isChecked() || !Rules()->HasCurrent()) return;
    PlanSchedule s;
    s.start = Timestart->time();
    s.end = Timeend->time();
    for (int d = 0; d < 7; ++d) s.days[size_t(d)] = week[size_t(d)]->isChecked();
    const QString block = BuildScheduleBlock(s);
    // Only a block that differs from the stored one is written and enables Apply. Saving the same
    // times again on OK or Apply is therefore no edit.
    if (Rules()->Value(QStringLiteral("autotime")).toString() != block) {
        Rules()->SetValue(QStringLiteral("autotime"), block);
        Edited();
    }
}

void TFrm_plan::UpdateTimeControls() {
    const bool on = istime->isChecked();
    Timestart->setEnabled(on);
    Timeend->setEnabled(on);
    TimeNote->setEnabled(on);
    for (QCheckBox* w : week) w->setEnabled(on);
    // The timing box itself is disabled when no plan is current; the other controls follow the
    // box's state.
    istime->setEnabled(Rules()->HasCurrent());
}

void TFrm_plan::RuleChosen(const QString& kind, bool fromList) {
    // Nothing happens before Init has finished, or when no plan is current.
    if (!created_ || !Rules()->HasCurrent()) return;
    Edited();
    const QString id = Chooser(kind)->CurrentId();
    if (id.isEmpty()) return;
    // The id is stored as a number. A blank chooser returns before this point and writes nothing.
    Rules()->SetValue(ColumnOf(kind), id.toLongLong());
    // Stepping through the rules with the keys checks none of them on the way.
    if (!fromList) return;
    const std::string planName;
    // The rule is read with the short wait of a write the user asked for. A read another
    // program's hold refused says nothing of the rule: the hold is told, the choice stays
    // pending, and choosing it again once the database is free checks it.
    if (kind == u"cj") {
        TRDataCj rule;
        bool loaded = false;
        // The rule is loaded under RunUserWrite. If another program's hold stopped the load,
        // either through the Held result or the rule's Held flag, the user is told and no check
        // runs.
        if (RunUserWrite([&] { return loaded = LoadCjRule(id, rule); }) == UserWrite::Held || rule.Held)
            return TellDatabaseHeld(this);
        // A failed load or a nonzero check result shows the rule's error message. The collection
        // rule's message is converted with GbkToWide first.
        if (!loaded || CheckCjRule(rule, planName) != 0) ShowInfo(this, GbkToWide(rule.ErrMsg));
    } else if (kind == u"post") {
        TRDataPost rule;
        bool loaded = false;
        if (RunUserWrite([&] { return loaded = LoadPostRule(id, rule); }) == UserWrite::Held || rule.Held)
            return TellDatabaseHeld(this);
        // The posting rule's message is shown as it is. Processing rules ("mg") get no check at
        // all.
        if (!loaded || CheckPostRule(rule, planName) != 0) ShowInfo(this, rule.ErrMsg);
    }
}

void TFrm_plan::RuleButtonClick(const QString& kind) {
    const QString column = ColumnOf(kind);
    int& remembered = RememberedOf(kind);
    const QString stored = Rules()->HasCurrent() ? ColumnText(Rules()->Value(column)) : QString();
    bool isNumber = false;
    const int storedId = stored.toInt(&isNumber);
    // The rule editor is handed the plan's stored id, or 0 when the chooser is blank or the stored
    // text is not a whole number. Example: stored "17", shown in the chooser, hands over 17.
    remembered = Chooser(kind)->CurrentId().isEmpty() || !isNumber ? 0 : storedId;
    PlanEditorLinks& links = PlanLinks();
    const auto& open = kind == u"cj" ? links.cjEditor : kind == u"mg" ? links.mgEditor : links.postEditor;
    // An unset hook opens nothing, but the list below is still reloaded.
    if (open) open(this);
    // Reloading picks up rules the editor added, renamed or deleted.
    LoadRuleCombos(kind);
    const QString chosen = QString::number(remembered);
    QString result = stored;
    // On return, remembered holds the rule the editor ended on. The user is asked only if a plan
    // is current, that rule is listed, and it differs from the stored one. Example: stored "17",
    // editor ended on 23: a yes stores 23, a no keeps 17.
    if (Rules()->HasCurrent() && Chooser(kind)->HasRule(chosen) && chosen != stored) {
        const QString question = kind == u"cj"   ? QStringLiteral("使用新选择的采集规则")
                                 : kind == u"mg" ? QStringLiteral("使用新选择的中间规则")
                                                 : QStringLiteral("使用新选择的发布规则");
        if (AskYesNo(this, question)) {
            Rules()->SetValue(column, remembered);
            result = chosen;
            Edited();
        }
    }
    // The chooser shows the result. If the stored rule was deleted in the rule editor, the chooser
    // comes up blank.
    Chooser(kind)->SelectId(result);
}

void TFrm_plan::ChooseFolder() {
    TFolderDialog dlg;
    dlg.Directory = filepath->text();
    // Nothing changes when the dialog is cancelled, the folder does not exist, or no plan is
    // current.
    if (!dlg.Execute(this) || !QDir(dlg.Directory).exists() || !Rules()->HasCurrent()) return;
    Rules()->SetValue(QStringLiteral("filepath"), dlg.Directory);
    filepath->setText(dlg.Directory);
    Edited();
}

// ---------------------------------------------------------------- tree commands

void TFrm_plan::ItemAdded(const QString& itemId) {
    // The base has stored a new plan or a copy, so the settings are read again at close.
    stored_ = true;
    // New plans are logged as "new", renames and moves as "old". ClosePlanEditor checks this log
    // to decide whether the main window rebuilds its plan tree.
    NotePlanChange(PlanChangeLog(), QStringLiteral("new"), itemId);
}

void TFrm_plan::ItemRenamed(const QString& itemId) {
    NotePlanChange(PlanChangeLog(), QStringLiteral("old"), itemId);
}

void TFrm_plan::ItemMoved(const QString& itemId) { NotePlanChange(PlanChangeLog(), QStringLiteral("old"), itemId); }

void TFrm_plan::DeleteSelected() {
    QTreeWidgetItem* sel = Tree()->currentItem();
    // No selection, or a group node, goes to the base delete.
    if (!RuleTreeWidget::IsItemNode(sel)) return RuleEditor::DeleteSelected();
    if (!AskYesNo(this, QStringLiteral("是否要删除？"))) return;
    const QString id = sel->data(0, kItemIdRole).toString();
    QString err;
    // The pending edits go first; both wait for another program once, together.
    bool saved = false;
    // One RunUserWrite covers both steps: the pending edits are written first, and the plan is
    // deleted only when they were saved.
    const UserWrite done = RunUserWrite([&] {
        saved = WriteAndAct();
        return saved && DeletePlanWithArticles(id, &err);
    });
    // WriteAndAct has already shown its own message or the held notice.
    if (!saved) return;  // told why
    if (done == UserWrite::Held) return ShowInfo(this, DatabaseHeldCommandText);
    if (done == UserWrite::Failed) return ShowInfo(this, QStringLiteral("删除失败\r\n") + err);
    stored_ = true;
    // If no run is going and the deleted plan is the current one, the current plan id is cleared.
    if (!Running && TrimW(CurPlanId) == id) CurPlanId.clear();
    NotePlanDeleted(PlanChangeLog(), id);
    // Dropping the plan from saved_ keeps later WriteAndAct calls from comparing against it.
    saved_.erase(id.toLongLong());
    RemoveDeletedNode(sel);
}

// ---------------------------------------------------------------- OK, Apply, closing

bool TFrm_plan::WriteAndAct() {
    // A refusal keeps the change pending for the next try.
    const auto refused = [this](const QString& what, const QString& why) {
        // The message gets its reason on a second line when there is one.
        ShowInfo(this, what + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why));
        // Apply is enabled again, so the user can retry.
        Edited();
        return false;
    };
    QString err;
    bool held = false;
    if (!WriteRows(&err, &held)) {
        // A failure caused by the hold shows no box here; it only keeps Apply enabled.
        if (!held) return refused(QStringLiteral("保存失败"), err);
        Edited();
        return false;
    }
    stored_ = true;
    // The plans are read to the end before anything is deleted: a write while a statement
    // of the connection still reads cannot wait for a lock another program holds. Not
    // read, the row is stored but nothing follows the change yet.
    std::map<qint64, Saved> plans;
    // The read runs with the short wait of a user's write; any result but Written falls back to
    // the editor's rows.
    if (RunUserWrite([&] { return ReadPlanValues(plans, &err); }) != UserWrite::Written) {
        // Not read back, the rows just written say the same; only a change of collection
        // rule has more to do in the database, and it stays pending.
        std::map<qint64, Saved> written = WrittenPlanValues();
        // Any plan whose collection rule differs from saved_ needs its articles deleted. That
        // change is refused and stays pending, so neither counters nor deletes run.
        for (const auto& [id, now_saved] : written) {
            const auto it = saved_.find(id);
            if (it != saved_.end() && it->second.rulecj != now_saved.rulecj)
                return refused(QStringLiteral("方案已保存，原采集规则的未发布文章尚未删除"), err);
        }
        plans = std::move(written);
    }
    // One timestamp serves every counter update in this pass.
    const QDateTime now = CurrentLocalTime();
    bool deleted = true;
    bool deleteHeld = false;
    bool runsChanged = false;
    QString deleteError;
    for (const auto& [id, now_saved] : plans) {
        auto it = saved_.find(id);
        // A plan not yet in saved_, such as one just added, is recorded as it is, with no delete
        // and no counter update.
        if (it == saved_.end()) {
            saved_[id] = now_saved;
            continue;
        }
        Saved& was = it->second;
        if (was.dayaction != now_saved.dayaction) {
            // The counter file at DataConfig.IniPath gets the old and new daily limits. This
            // happens even when the rule delete below fails.
            UpdatePlanCounter(DataConfig.IniPath, QString::number(id), was.dayaction, now_saved.dayaction, now);
            runsChanged = true;
        }
        // The daily limit is recorded at once. The rule is recorded only after its articles are
        // deleted. Example: saved rulecj 5, now 8: if the delete works, 8 is kept; if it is held,
        // 5 stays, and the next Apply deletes again.
        was.dayaction = now_saved.dayaction;
        if (was.rulecj == now_saved.rulecj) continue;
        // Articles the old rule collected go with the change of rule. While they cannot
        // be deleted the change stays pending: the next Apply or OK tries again.
        QString err;
        const UserWrite done = RunUserWrite([&] { return DeleteUnpostedArticles(id, &err); });
        if (done == UserWrite::Written) {
            was.rulecj = now_saved.rulecj;
        } else {
            deleted = false;
            deleteHeld = deleteHeld || done == UserWrite::Held;
            // Only the first delete error is kept for the message.
            if (deleteError.isEmpty()) deleteError = err;
        }
    }
    // The hook is called once, however many plans changed their limit.
    if (runsChanged && PlanLinks().dailyRunsChanged) PlanLinks().dailyRunsChanged();
    if (deleted) return true;
    // A plain failure shows its error; a hold shows the held notice, and Apply stays enabled
    // either way.
    if (!deleteHeld) return refused(QStringLiteral("删除未发布文章失败"), deleteError);
    TellDatabaseHeld(this);
    Edited();
    return false;
}

bool TFrm_plan::Apply() {
    // Timing edits are stored in the row first, so the write includes them.
    SaveSchedule();
    if (!WriteAndAct()) return false;
    // Apply is disabled only after everything succeeded.
    ApplyButton()->setEnabled(false);
    return true;
}

void TFrm_plan::ClosePlanEditor() {
    QStringList ids = PlanLinks().tickedPlans ? PlanLinks().tickedPlans() : QStringList();
    if (PlanLinks().tickedPlans) {
        Settings.recplansel.clear();
        // Each ticked id is prefixed with a comma. Example: ids 3 and 7 give ",3,7", and no ticks
        // give an empty string.
        for (const QString& id : ids) Settings.recplansel += ',' + id;
    }
    if (Running) {
        // During a run, if the running plan is the one shown, its plandelay becomes the article
        // delay at once, or 30 when the column is null.
        if (Rules()->HasCurrent() && QString::number(Rules()->CurrentId()) == TrimW(CurPlanId))
            ArticleDelay = Rules()->Value(QStringLiteral("plandelay")).isNull()
                               ? 30
                               : Rules()->Value(QStringLiteral("plandelay")).toInt();
    } else if (!PlanChangeLog().isEmpty() && PlanLinks().plansChanged) {
        // The plan tree is rebuilt only when no run is going and a plan was added, renamed, moved
        // or deleted.
        PlanLinks().plansChanged();
    }
}

void TFrm_plan::done(int r) {
    // A second call (closing_ already set), or a close before Init finished, goes straight to the
    // base.
    if (closing_ || !created_) return RuleEditor::done(r);
    // A rename the database's hold stopped goes first: the plan's name is stored with it.
    if (!Cancelling() && !SubmitHeldRenameForClose()) return;
    // Only OK stores the timing; other closes skip SaveSchedule.
    if (r == QDialog::Accepted) SaveSchedule();
    // 取消 has dropped the edits: nothing to write or act on.
    if (!Cancelling() && !WriteAndAct()) return;  // stays open; Cancel discards
    ClosePlanEditor();
    // The flag is set before the base done, so any further call to done passes straight through.
    closing_ = true;
    RuleEditor::done(r);
    // The settings record is read again, so that a plan given its timing here joins the
    // timed plans the main window's timer examines; with nothing stored in this opening
    // there is nothing new to read. The plans ticked in the main window (just rebuilt) and
    // the remembered items live in memory and are kept (a remembered item 取消 could not
    // store while another program held the database is stored as the main window closes).
    if (!stored_) return;
    const QString ticked = Settings.recplansel;
    // LoadSettings overwrites every field from the stored record. The ticked plans and the four
    // remembered ids are held here and put back afterwards.
    const int remembered[] = {Settings.reccj, Settings.recmg, Settings.recpost, Settings.recplan};
    LoadSettings();
    Settings.recplansel = ticked;
    Settings.reccj = remembered[0];
    Settings.recmg = remembered[1];
    Settings.recpost = remembered[2];
    Settings.recplan = remembered[3];
}

void ShowPlanEditor(QWidget* parent) { RunRuleEditor(new TFrm_plan(parent)); }

}  // namespace mk
