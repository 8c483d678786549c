// Tag editors: find/replacement/list-address editor and posting value editor.
#include "config/text_editors.h"

#include "common/settings.h"
#include "config/input_dialog.h"
#include "config/ui_helpers.h"
#include "platform/text.h"
#include "text/tagmaker.h"
#include "text/valuetags.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace mk {

// Set by Ok to the memo text with CR LF line breaks. It is cleared when either editor opens and on
// every reject, so a cancelled editor leaves it empty. After an OK that fails its check it keeps
// the refused text until the editor is cancelled.
QString EditorText;

// "<%itemdata%>" counts as item 1. Example: a text holding "<%itemdata1%>" and "<%itemdata3%>"
// passes the first test, and the loop finds 2 missing, so it returns "<%itemdata2%>".
QString NextItemTag(const QString& text) {
    if (!ContainsNoCaseW(text, u"<%itemdata%>") && !ContainsNoCaseW(text, u"<%itemdata1%>"))
        return QStringLiteral("<%itemdata1%>");
    for (int i = 2; i <= 9; ++i) {
        const QString tag = QStringLiteral("<%itemdata") + QString::number(i) + QStringLiteral("%>");
        if (!ContainsNoCaseW(text, tag)) return tag;
    }
    return QString();
}

// The check runs on the text with CR LF breaks and reports a position in GBK terms. That position
// is turned into a wide-character span of the CR LF text and then shifted back into the widget's
// LF text, so the caller can select the fault directly in the memo.
EditorCheck CheckEditorText(const QString& widgetText, int checkMode) {
    EditorCheck r;
    // Zero or a negative mode means no check, and the default result is ok with an empty span.
    if (checkMode <= 0) return r;
    const QString crlf = ToCrLf(widgetText);
    const TPosMsg pm = CheckTagSyntax(crlf, checkMode);
    // A position below 1 means the check found no fault.
    if (pm.Pos < 1) return r;
    r.ok = false;
    r.message = pm.Msg;
    const WideSpan span = GbkSpanToWide(crlf, pm.Pos, pm.Len);
    // Position in the CR LF text -> position in the widget's LF text.
    auto toWidget = [&crlf](qsizetype i) {
        qsizetype crs = 0;
        for (qsizetype k = 0; k < i && k < crlf.size(); ++k)
            if (crlf[k] == u'\r' && k + 1 < crlf.size() && crlf[k + 1] == u'\n') ++crs;
        return i - crs;
    };
    // A negative start is clamped to the first character before it is mapped.
    const qsizetype start = std::max<qsizetype>(0, span.start);
    r.start = toWidget(start);
    // The length is taken from both mapped ends, so a span that crosses line breaks loses one
    // character per CR inside it.
    r.length = toWidget(start + span.length) - r.start;
    return r;
}

// ---------------------------------------------------------------- TagEditorBase

TagEditorBase::TagEditorBase(QWidget* parent) : QDialog(parent) {
    // Only the toolbar and the header go into the layout here. body_ starts as the memo, and a
    // derived constructor may replace it before it calls FinishLayout.
    setWindowTitle(QStringLiteral("编辑窗"));
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    SetBackgroundBgr(this, 0xFFFFFF);
    auto* root = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    root->addWidget(toolbar);
    header = new QLabel(this);
    header->setWordWrap(true);
    root->addWidget(header);
    content = new QPlainTextEdit(this);
    content->setLineWrapMode(QPlainTextEdit::NoWrap);
    body_ = content;
}

// This must run after the derived constructor has set body_ and added its buttons. It puts body_
// under the header with all the spare height, then adds the OK/cancel row.
void TagEditorBase::FinishLayout() {
    auto* root = static_cast<QVBoxLayout*>(layout());
    root->addWidget(body_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // With auto-default off, neither button becomes a default button that Enter would press.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // OK closes the window only when Ok() passes; otherwise the window stays open with the fault
    // selected.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Ok()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 420);
}

// The object name is the key that Button() looks up and that Tfrm_editor::SetMode matches when it
// shows or hides buttons.
QToolButton* TagEditorBase::AddButton(const char* name, const QString& caption, const QString& hint) {
    auto* b = new QToolButton(toolbar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addWidget(b);
    return b;
}

// The button is looked up among the toolbar's children by object name; the result is null when no
// button has that name.
QToolButton* TagEditorBase::Button(const QString& name) const { return toolbar->findChild<QToolButton*>(name); }

void TagEditorBase::InsertTag(const QString& tag) {
    // An empty tag, such as one built from no answer, changes nothing and leaves the focus where
    // it was.
    if (tag.isEmpty()) return;
    content->insertPlainText(tag);
    content->setFocus();
}

void TagEditorBase::AskAndInsert(int inputMode, const QString& prompt, const char* kind) {
    const QString answer = AskInput(this, inputMode, prompt);
    InsertTag(MakeTag(answer, kind));
}

bool TagEditorBase::Ok() {
    // EditorText is set before the check, so a refused OK still leaves this text in it.
    EditorText = MemoText(content);
    // The check gets the LF widget text so that the span it returns can be selected in the memo as
    // it is.
    const EditorCheck c = CheckEditorText(content->toPlainText(), checkMode_);
    if (c.ok) return true;
    // Only the list-address mode appends the checker's own message to the fault text.
    ShowInfo(this, appendCheckMessage_ ? faultMessage_ + c.message : faultMessage_);
    content->setFocus();
    SelectMemoSpan(content, c.start, c.length);
    return false;
}

void TagEditorBase::reject() {
    // Clearing it here keeps a text from a refused OK from being taken as a result.
    EditorText.clear();
    QDialog::reject();
}

// ---------------------------------------------------------------- Tfrm_editor

namespace {

const QString kRandomHint = QStringLiteral(
    "随机值标记，从所填范围中随机选取一个值\n\n例如：<%r=1-99%>\n<%r=a-z%>、<%r=A-Z%>\n<%r=abc,9527,中国%>\n"
    "<%r=1-99,a-z,A-Z,中国%>");

}  // namespace

Tfrm_editor::Tfrm_editor(QWidget* parent) : TagEditorBase(parent) {
    AddButton("TB1", QStringLiteral("变量"), QStringLiteral("插入变量标记<%var%>"));
    AddButton("TB2", QStringLiteral("参数"), QStringLiteral("插入参数标记<%itemdataX%>"));
    // TB5 is a split button: its main part inserts "<%itemdata1%>" and its arrow opens a menu with
    // items 2 to 9.
    QToolButton* tb5 = AddButton("TB5", QStringLiteral("参数1"), QStringLiteral("插入参数标记<%itemdataX%>"));
    AddButton("TB3", QStringLiteral("换行"), QStringLiteral("插入换行标记<%crlf%>"));
    AddButton("TB4", QStringLiteral("空格"), QStringLiteral("插入空格标记<%blank%>"));
    AddButton("TB6", QStringLiteral("分隔"), QStringLiteral("插入MK分隔标记#-0-#"));
    AddButton("TB7", QStringLiteral("随机值"), kRandomHint);
    AddButton("TB8", QStringLiteral("步进"), QStringLiteral("格式：<%s=循环标志,起始编号,结束编号,步长,当前编号%>"));
    AddButton("TB9", QStringLiteral("子循环"), QStringLiteral("格式：<%l=循环标志,起始编号,结束编号,步长,当前编号%>"));
    AddButton("TBtime", QStringLiteral("时间"), QStringLiteral("时间标记，插入系统当前时间\n\n格式为：<[time=格式字符串]>"));
    AddButton("TBrndpos", QStringLiteral("随机定位"),
              QStringLiteral("随机定位标记，格式：<%p=最小次数-最大次数%>、<%p=指定次数%>"));
    AddButton("TBnoeq", QStringLiteral("非等式"),
              QStringLiteral("非等式标记，当原文不等于所列取值之一时替换\n本标记只能单独使用"));
    AddButton("TBNull", QStringLiteral("空值"), QStringLiteral("空值标记<%null%>\n本标记只能单独使用"));
    QToolButton* tblist = AddButton("TBlist", QStringLiteral("列表数据"), QStringLiteral("引用从列表获取的各个数据"));

    auto* m5 = new QMenu(tb5);
    for (int i = 2; i <= 9; ++i)
        m5->addAction(QStringLiteral("参数") + QString::number(i), this,
                      [this, i] { InsertTag(QStringLiteral("<%itemdata") + QString::number(i) + QStringLiteral("%>")); });
    tb5->setMenu(m5);
    tb5->setPopupMode(QToolButton::MenuButtonPopup);
    auto* ml = new QMenu(tblist);
    const std::pair<const char*, const QString*> listItems[] = {
        {"列表网址", &ItemListUrl}, {"文章标题", &ItemTitle},  {"文章网址", &ItemArticleUrl}, {"缩略图", &ItemThumb},
        {"附加信息1", &ItemExtra1}, {"附加信息2", &ItemExtra2}, {"附加信息3", &ItemExtra3}};
    for (const auto& li : listItems) {
        // Each menu entry keeps a copy of the item string as it is when the editor is built.
        const QString item = *li.second;
        ml->addAction(QString::fromUtf8(li.first), this, [this, item] { InsertTag(MakeTag(item, "data")); });
    }
    tblist->setMenu(ml);
    tblist->setPopupMode(QToolButton::InstantPopup);

    connect(Button("TB1"), &QToolButton::clicked, this, [this] { InsertTag(QStringLiteral("<%var%>")); });
    connect(Button("TB2"), &QToolButton::clicked, this, [this] {
        const QString tag = NextItemTag(content->toPlainText());
        // A text that already holds items 1 to 9 gets no new item tag, only a message.
        if (tag.isEmpty()) return ShowInfo(this, QStringLiteral("不能插入更多参数标记"));
        InsertTag(tag);
    });
    connect(tb5, &QToolButton::clicked, this, [this] { InsertTag(QStringLiteral("<%itemdata1%>")); });
    connect(Button("TB3"), &QToolButton::clicked, this, [this] { InsertTag(QStringLiteral("<%crlf%>")); });
    connect(Button("TB4"), &QToolButton::clicked, this, [this] { InsertTag(QStringLiteral("<%blank%>")); });
    connect(Button("TB6"), &QToolButton::clicked, this, [this] { InsertTag(QStringLiteral("#-0-#")); });
    connect(Button("TB7"), &QToolButton::clicked, this,
            [this] { AskAndInsert(kInputLines, QStringLiteral("请填写随机选取范围："), "random"); });
    connect(Button("TB8"), &QToolButton::clicked, this,
            [this] { AskAndInsert(kInputSequence, QStringLiteral("请设置各栏数值："), "step"); });
    connect(Button("TB9"), &QToolButton::clicked, this, [this] {
        // The check for an existing loop tag runs before the input dialog, so nothing is asked
        // when the text already holds one.
        if (ContainsNoCaseW(content->toPlainText(), u"<%l=")) return ShowInfo(this, QStringLiteral("此标记已存在，不能重复插入"));
        AskAndInsert(kInputLoopSequence, QStringLiteral("请设置各栏数值："), "steploop");
    });
    connect(Button("TBtime"), &QToolButton::clicked, this,
            [this] { AskAndInsert(kInputTimeFormat, QStringLiteral("请设置时间格式："), "time"); });
    connect(Button("TBrndpos"), &QToolButton::clicked, this, [this] {
        // Here the answer is asked first. An empty answer ends silently, and an existing "<%p="
        // tag then discards a non-empty answer.
        const QString answer = AskInput(this, kInputPosition, QStringLiteral("请设置定位次数范围："));
        if (answer.isEmpty()) return;
        if (ContainsNoCaseW(content->toPlainText(), u"<%p=")) return ShowInfo(this, QStringLiteral("此标记已存在，不能重复插入"));
        InsertTag(MakeTag(answer, "randompos"));
    });
    connect(Button("TBnoeq"), &QToolButton::clicked, this, [this] {
        const QString tag = MakeTag(AskInput(this, kInputLines, QStringLiteral("当原文不等于以下取值之一时将被替换：")), "noeq");
        // This tag replaces the whole memo text rather than being inserted at the caret.
        if (!tag.isEmpty()) content->setPlainText(tag);
    });
    connect(Button("TBNull"), &QToolButton::clicked, this, [this] { content->setPlainText(QStringLiteral("<%null%>")); });

    previewPanel = new QWidget(this);
    auto* pl = new QVBoxLayout(previewPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QStringLiteral("部分预览"), previewPanel));
    precontent = new QTextEdit(previewPanel);
    precontent->setReadOnly(true);
    precontent->setLineWrapMode(QTextEdit::NoWrap);
    pl->addWidget(precontent, 1);
    // The memo and the preview share one widget, which becomes body_ so that FinishLayout places
    // both.
    auto* split = new QWidget(this);
    auto* sl = new QVBoxLayout(split);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(content);
    sl->addWidget(previewPanel, 1);
    body_ = split;
    connect(content, &QPlainTextEdit::textChanged, this, [this] {
        // The preview follows every edit, but only in list-address mode.
        if (mode_ == kEditListAddress) UpdatePreview();
    });
    FinishLayout();
    // Every editor starts in find mode; callers switch modes with SetMode.
    SetMode(kEditFind);
}

void Tfrm_editor::SetMode(int mode) {
    mode_ = mode;
    static const QStringList all = {"TB1", "TB2", "TB5", "TB3", "TB4", "TB6", "TB7", "TB8", "TB9",
                                    "TBtime", "TBrndpos", "TBnoeq", "TBNull", "TBlist"};
    QStringList shown;
    // The check settings are reset on each call, so switching modes never keeps the settings of an
    // earlier mode.
    appendCheckMessage_ = false;
    faultMessage_ = QStringLiteral("标记使用错误，请修改");
    if (mode == kEditReplace) {
        header->setText(QStringLiteral("请在下栏输入用于替换的新内容，点击工具栏按钮可以插入对应功能标记"));
        shown = {"TBlist", "TB5", "TB7", "TBtime"};
        checkMode_ = 0;
    } else if (mode == kEditListAddress) {
        header->setText(QStringLiteral("请在下栏输入列表网址，选中网址的增减变量后点“步进”按钮设置自动步进参数"));
        shown = {"TB8", "TB9", "TBtime"};
        checkMode_ = kTagCheckListAddress;
        faultMessage_ = QStringLiteral("标记使用错误");
        appendCheckMessage_ = true;
    } else {
        header->setText(QStringLiteral("请在下栏输入将被替换的内容，点击工具栏按钮可以插入对应功能标记"));
        shown = {"TB1", "TB2", "TB3", "TB4", "TB6", "TB7", "TBlist", "TBtime", "TBrndpos", "TBnoeq", "TBNull"};
        checkMode_ = kTagCheckFindText;
    }
    // Toolbar widgets are shown or hidden through their actions, matched by the object names that
    // AddButton set.
    for (QAction* a : toolbar->actions()) {
        QWidget* w = toolbar->widgetForAction(a);
        if (w) a->setVisible(shown.contains(w->objectName()));
    }
    previewPanel->setVisible(mode == kEditListAddress);
    if (mode == kEditListAddress) {
        content->setFixedHeight(72);
        content->setPlainText(QStringLiteral("http://"));
        content->selectAll();
    } else {
        // These limits undo the fixed height of list-address mode when another mode is chosen.
        content->setMinimumHeight(0);
        content->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// The trimmed address text is expanded with a limit argument of 50, and the CR LF lines that come
// back are shown with LF breaks.
void Tfrm_editor::UpdatePreview() { precontent->setPlainText(FromCrLf(ExpandListUrls(TrimW(content->toPlainText()), 50))); }

// ---------------------------------------------------------------- Tfrm_posteditor

Tfrm_posteditor::Tfrm_posteditor(QWidget* parent) : TagEditorBase(parent) {
    header->setText(QStringLiteral("请在下栏输入参数的值，点击工具栏按钮可插入对应功能标记"));
    AddButton("TB1", QStringLiteral("数据项"),
              QStringLiteral("引用采集规则中的数据项。\n\n格式为：<[数据项名称]>\n\n注：数据项名称不是用于发布的参数名"));
    AddButton("TB2", QStringLiteral("随机"), kRandomHint);
    AddButton("BtnDateView", QStringLiteral("时间"), QStringLiteral("时间标记，插入系统当前时间\n格式为：<[time=格式字符串]>"));
    connect(Button("TB1"), &QToolButton::clicked, this,
            [this] { AskAndInsert(kInputLine, QStringLiteral("请填写采集规则数据项名称："), "data"); });
    connect(Button("TB2"), &QToolButton::clicked, this,
            [this] { AskAndInsert(kInputLines, QStringLiteral("请填写随机选取范围："), "random"); });
    connect(Button("BtnDateView"), &QToolButton::clicked, this,
            [this] { AskAndInsert(kInputTimeFormat, QStringLiteral("请设置时间格式："), "time"); });
    // Set before FinishLayout; posting values keep the default fault text with no checker message
    // appended.
    checkMode_ = kTagCheckPostValue;
    FinishLayout();
}

bool EditTextWithTags(QWidget* parent, int mode, const QString& text) {
    EditorText.clear();
    Tfrm_editor ed(parent);
    ed.SetMode(mode);
    if (mode != kEditListAddress || !text.isEmpty()) SetMemoText(ed.content, text);
    return ed.exec() == QDialog::Accepted;
}

bool EditPostValue(QWidget* parent, const QString& text, const QString& typed) {
    EditorText.clear();
    Tfrm_posteditor ed(parent);
    SetMemoText(ed.content, text);
    // The caret goes on from the end of the value, where a key that opened the editor
    // is typed (Enter breaks the line after the value, not before it).
    ed.content->moveCursor(QTextCursor::End);
    // The typed text is converted from CR LF like the value itself, so the memo holds LF breaks
    // only.
    if (!typed.isEmpty()) ed.content->insertPlainText(FromCrLf(typed));
    return ed.exec() == QDialog::Accepted;
}

}  // namespace mk
