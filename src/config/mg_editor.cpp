// The processing-rule editor window: keyword, sensitive-word, synonym and watermark
// pages, synonym import/export, the logo browse and its preview.
#include "config/mg_editor.h"

#include "config/rule_io.h"

#include "config/small_controls.h"
#include "config/ui_helpers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace mk {

namespace {

// Builds the hint and note captions of the memo pages.
QLabel* Maroon(const QString& text, QWidget* parent) { return ColouredLabel(text, parent, 0x000080); }

// SynonymLineCount of the memo's text, read from its blocks so that a keystroke does not
// copy the whole list: a line break between blocks or inside one (a line separator) each
// ends a line, and a text that does not end with a break has one more.
int MemoLineCount(const QTextDocument* doc) {
    // The last block's text is read once here and reused inside the loop, so the final block is
    // not copied twice.
    const QTextBlock last = doc->lastBlock();
    const QString lastText = last.text();
    // A document always has at least one block, so one empty block means an empty memo, which
    // counts 0 lines, as SynonymLineCount does.
    if (doc->blockCount() == 1 && lastText.isEmpty()) return 0;
    // Each boundary between two blocks is one line break, so n blocks hold n - 1 breaks before any
    // line separators inside them are added.
    qsizetype breaks = doc->blockCount() - 1;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString t = b == last ? lastText : b.text();
        breaks += t.count(QChar::LineSeparator);
    }
    const bool endsWithBreak = lastText.isEmpty() || lastText.endsWith(QChar::LineSeparator);
    // Example: "a\nb\n" gives blocks "a", "b", "" (2 breaks, last empty) and counts 2; "a\nb"
    // gives 2 blocks (1 break, last "b") and also counts 2.
    return int(breaks) + (endsWithBreak ? 0 : 1);
}

}  // namespace

// The pages are built in tab order. Each MemoPage call assigns the memo pointers it is handed by
// reference, so the tooltips set after each call have a widget to act on.
TFrm_pz_mg::TFrm_pz_mg(QWidget* parent) : RuleEditor(QStringLiteral("key"), QStringLiteral("新建规则"), parent) {
    setWindowTitle(QStringLiteral("中间配置"));
    Pages = new QTabWidget(FieldArea());
    auto* lay = new QVBoxLayout(FieldArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(Pages);
    Pages->addTab(MemoPage(QStringLiteral("仅采集在标题或正文中含有下列关键词字符串的文章，多个请换行"),
                           QStringLiteral("标题关键词:"), keytitle, QStringLiteral("key_title"), true,
                           QStringLiteral("正文关键词:"), keycontent, QStringLiteral("key_content"), false,
                           QStringLiteral("keywords")),
                  QStringLiteral("关键词"));
    // keytitle and keycontent are null until the MemoPage call above has run.
    keytitle->setToolTip(QStringLiteral("多个关键词请换行"));
    keycontent->setToolTip(QStringLiteral("多个关键词字符串请换行"));
    Pages->addTab(MemoPage(QString(), QStringLiteral("标题敏感词:"), mgtitle, QStringLiteral("mg_title"), true,
                           QStringLiteral("正文敏感词:"), mgcontent, QStringLiteral("mg_content"), true,
                           QStringLiteral("sensitive")),
                  QStringLiteral("敏感词"));
    mgtitle->setToolTip(QStringLiteral("多个敏感词请换行"));
    mgcontent->setToolTip(QStringLiteral("多个敏感词请换行"));
    Pages->addTab(SynonymPage(), QStringLiteral("伪原创"));
    Pages->addTab(WatermarkPage(), QStringLiteral("水印设置"));
    resize(820, 560);
}

// `which` is captured by value and looked up again on each click. A key MgHelpText does not know
// gives an empty title and body.
QWidget* TFrm_pz_mg::HelpButton(const QString& which, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QStringLiteral("?"));
    connect(b, &QToolButton::clicked, this, [this, which] {
        QString title;
        const QString body = MgHelpText(which, &title);
        ShowHelp(title, body, this);
    });
    return b;
}

// Returns without writing while Refreshing() is true or no rule is current. Otherwise it writes
// the column and enables Apply. The spin box and slider handlers all come here, so values that
// FieldsShown sets also pass through this check.
void TFrm_pz_mg::Store(const QString& column, const QVariant& v) {
    if (Refreshing() || !Rules()->HasCurrent()) return;
    Rules()->SetValue(column, v);
    ApplyButton()->setEnabled(true);
}

// m1 and m2 are references to the caller's member pointers, so the memos created here become
// keytitle, mgtitle and the others. The lambda captures page and v by reference and is only called
// within this function.
QWidget* TFrm_pz_mg::MemoPage(const QString& hint, const QString& l1, QPlainTextEdit*& m1, const QString& c1,
                              bool list1, const QString& l2, QPlainTextEdit*& m2, const QString& c2, bool list2,
                              const QString& helpKey) {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    // With a hint, the hint label takes the spare width. Without one, a stretch pushes the help
    // button to the right.
    if (!hint.isEmpty()) top->addWidget(Maroon(hint, page), 1);
    top->addStretch(hint.isEmpty() ? 1 : 0);
    top->addWidget(HelpButton(helpKey, page));
    v->addLayout(top);
    const auto memo = [&](const QString& label, QPlainTextEdit*& m, const QString& column, bool list,
                          const QString& note) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, page));
        if (!note.isEmpty()) row->addWidget(Maroon(note, page));
        row->addStretch(1);
        v->addLayout(row);
        m = new QPlainTextEdit(page);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        BindMemo(m, column, list);
        v->addWidget(m, 1);
    };
    // Only the sensitive-word page shows a note above each of its two memos.
    const bool sensitive = helpKey == u"sensitive";
    memo(l1, m1, c1, list1, sensitive ? QStringLiteral("不采集标题含有下列敏感词的文章") : QString());
    memo(l2, m2, c2, list2, sensitive ? QStringLiteral("不采集内容含有下列敏感词的文章") : QString());
    return page;
}

QWidget* TFrm_pz_mg::SynonymPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("替换词表:"), page));
    auto* fmt = new QLabel(QStringLiteral("词条格式1：旧词=新词; 词条格式2：旧词=新词1=新词2…=新词N"), page);
    fmt->setToolTip(QStringLiteral("格式1：用新词替换旧词；\n格式2：从新词中随机选择一个替换旧词；"));
    top->addWidget(fmt, 1);
    top->addWidget(HelpButton(QStringLiteral("synonyms"), page));
    v->addLayout(top);
    Synword = new QPlainTextEdit(page);
    Synword->setLineWrapMode(QPlainTextEdit::NoWrap);
    BindMemo(Synword, QStringLiteral("synword"));
    // The count is recounted on every edit of the table. FieldsShown sets the same label whenever
    // a rule is shown.
    connect(Synword, &QPlainTextEdit::textChanged, this, [this] {
        Lsynwordnum->setText(QStringLiteral("共计：") + QString::number(MemoLineCount(Synword->document())));
    });
    v->addWidget(Synword, 1);
    auto* bar = new QHBoxLayout;
    Lsynwordnum = new QLabel(QStringLiteral("共计：0"), page);
    bar->addWidget(Lsynwordnum);
    bar->addStretch(1);
    auto* imp = new QPushButton(QStringLiteral("导入词表"), page);
    auto* exp = new QPushButton(QStringLiteral("导出词表"), page);
    // Without auto-default, neither button becomes the default button that Enter would press while
    // typing in the window.
    imp->setAutoDefault(false);
    exp->setAutoDefault(false);
    // Import reads a file into the memo; export writes the memo's text to a file.
    connect(imp, &QPushButton::clicked, this, &TFrm_pz_mg::btn_loginClick);
    connect(exp, &QPushButton::clicked, this, &TFrm_pz_mg::RzButton1Click);
    bar->addWidget(imp);
    bar->addWidget(exp);
    v->addLayout(bar);
    auto* opts = new QGroupBox(QStringLiteral("功能选项"), page);
    auto* g = new QGridLayout(opts);
    g->addWidget(new QLabel(QStringLiteral("词条使用数："), opts), 0, 0);
    usenum = new QSpinBox(opts);
    // 0 means no limit on the number of entries. With no buttons and the event filter installed
    // further down, a value can only be typed.
    usenum->setRange(0, 999999);
    usenum->setButtonSymbols(QAbstractSpinBox::NoButtons);
    usenum->setToolTip(QStringLiteral("为0时不限制数量"));
    connect(usenum, &QSpinBox::valueChanged, this, [this](int n) { Store(QStringLiteral("usenum"), n); });
    g->addWidget(usenum, 0, 1);
    g->addWidget(HelpButton(QStringLiteral("usenum"), opts), 0, 2);
    g->addWidget(new QLabel(QStringLiteral("段落乱序强度:"), opts), 1, 0);
    psortlevel = new QSpinBox(opts);
    // The range is 0 to 10, where 0 turns the shuffle off. This spinner keeps its arrows and is
    // not filtered, so the wheel and keys step it.
    psortlevel->setRange(0, 10);
    psortlevel->setToolTip(QStringLiteral("将数据项的内容中以HTML标记“<p>”、\"<br>\"分段的段落随机排序，以达到混乱段落顺序，和原文区别的目的。\n强度范围从0到10，数值越低，乱序程度越小，0为不使用段落乱序。"));
    connect(psortlevel, &QSpinBox::valueChanged, this, [this](int n) { Store(QStringLiteral("psortlevel"), n); });
    g->addWidget(psortlevel, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("0为不使用"), opts), 1, 2);
    g->addWidget(HelpButton(QStringLiteral("shuffle"), opts), 1, 3);
    g->setColumnStretch(4, 1);
    v->addWidget(opts);
    return page;
}

QWidget* TFrm_pz_mg::WatermarkPage() {
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    DBimgmark = new QCheckBox(QStringLiteral("启用图片水印"), page);
    BindCheck(DBimgmark, QStringLiteral("imgmark"));
    g->addWidget(DBimgmark, 0, 0);
    g->addWidget(HelpButton(QStringLiteral("watermark"), page), 0, 2, Qt::AlignRight);
    g->addWidget(new QLabel(QStringLiteral("水印标志图片"), page), 1, 0);
    DBimgmarkfilename = new QLineEdit(page);
    DBimgmarkfilename->setReadOnly(true);  // only the browse button sets it
    DBimgmarkfilename->setMaxLength(200);
    g->addWidget(DBimgmarkfilename, 1, 1);
    auto* browse = new QPushButton(QStringLiteral("浏览.."), page);
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &TFrm_pz_mg::btn_imgpathClick);
    g->addWidget(browse, 1, 2);
    auto* posBox = new QGroupBox(QStringLiteral("水印图片标志显示位置"), page);
    auto* pg = new QGridLayout(posBox);
    positions = new QButtonGroup(posBox);
    // Button ids are the stored positions 1..9, laid out three per row. Position 5 goes to row 1,
    // column 1 (the centre); position 7 goes to row 2, column 0.
    for (int p = 1; p <= 9; ++p) {
        auto* b = new QRadioButton(WatermarkPositionName(p), posBox);
        positions->addButton(b, p);
        pg->addWidget(b, (p - 1) / 3, (p - 1) % 3);
    }
    // idClicked comes only from a click, so the setChecked in FieldsShown stores nothing.
    connect(positions, &QButtonGroup::idClicked, this, &TFrm_pz_mg::PositionClick);
    TabLandsOnChosen(positions);
    g->addWidget(posBox, 2, 0, 1, 2);
    auto* alphaBox = new QGroupBox(QStringLiteral("透明度"), page);
    auto* ag = new QHBoxLayout(alphaBox);
    ag->addWidget(new QLabel(QStringLiteral("100"), alphaBox));
    Alphabar = new QSlider(Qt::Horizontal, alphaBox);
    // The alpha range is 0 (transparent) to 255 (solid), the same range WatermarkPreview clamps
    // to. 255 is the starting value.
    Alphabar->setRange(0, 255);
    Alphabar->setValue(255);
    Alphabar->setTickInterval(10);
    Alphabar->setTickPosition(QSlider::TicksBelow);
    // The preview follows the slider even when Store skips the write because no rule is current.
    connect(Alphabar, &QSlider::valueChanged, this, [this](int a) {
        UpdatePreview();
        Store(QStringLiteral("imgalpha"), a);
    });
    ag->addWidget(Alphabar, 1);
    ag->addWidget(new QLabel(QStringLiteral("0"), alphaBox));
    g->addWidget(alphaBox, 3, 0, 1, 2);
    auto* sizeBox = new QGroupBox(QStringLiteral("加水印图片最小尺寸设定:"), page);
    auto* sg = new QGridLayout(sizeBox);
    // Builds one label-and-spin-box row and returns the spin box so it can be assigned to logow or
    // logoh.
    const auto ratio = [&](const QString& label, const QString& column, int row) {
        sg->addWidget(new QLabel(label, sizeBox), row, 0);
        auto* s = new QDoubleSpinBox(sizeBox);
        s->setRange(0.0, 100);  // 0 shows an empty column: no smallest size
        s->setDecimals(1);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // `column` is captured by value because this handler outlives the ratio call.
        connect(s, &QDoubleSpinBox::valueChanged, this, [this, column](double v) { Store(column, v); });
        sg->addWidget(s, row, 1);
        return s;
    };
    logow = ratio(QStringLiteral("与标志的宽度比:"), QStringLiteral("logow"), 0);
    logoh = ratio(QStringLiteral("与标志的高度比:"), QStringLiteral("logoh"), 1);
    // These three are the edits whose wheel and arrow keys eventFilter swallows. psortlevel is
    // left out on purpose, so it still steps.
    for (QAbstractSpinBox* s : std::initializer_list<QAbstractSpinBox*>{usenum, logow, logoh}) s->installEventFilter(this);
    g->addWidget(sizeBox, 4, 0, 1, 2);
    auto* prevBox = new QGroupBox(QStringLiteral("图片预览"), page);
    auto* pv = new QVBoxLayout(prevBox);
    ImgView = new QLabel(prevBox);
    ImgView->setMinimumSize(200, 160);
    ImgView->setAlignment(Qt::AlignCenter);
    pv->addWidget(ImgView);
    // The preview spans rows 2 to 4 of column 2, beside the position, alpha and size boxes.
    g->addWidget(prevBox, 2, 2, 3, 1);
    g->setRowStretch(5, 1);
    g->setColumnStretch(1, 1);
    return page;
}

// With no current rule, every value is a null QVariant, so the number fields show 0 and the pages
// are disabled.
void TFrm_pz_mg::FieldsShown() {
    const bool has = Rules()->HasCurrent();
    Pages->setEnabled(has);
    const auto value = [&](const char* c) { return has ? Rules()->Value(QLatin1String(c)) : QVariant(); };
    usenum->setValue(value("usenum").toInt());
    psortlevel->setValue(value("psortlevel").toInt());
    logow->setValue(value("logow").toDouble());
    logoh->setValue(value("logoh").toDouble());
    const QVariant alpha = value("imgalpha");
    // A null imgalpha means solid, 255. Stored values are clamped: 300 shows 255 and -5 shows 0.
    Alphabar->setValue(alpha.isNull() ? 255 : std::clamp(alpha.toInt(), 0, 255));
    // A null or out-of-range imgwz shows position 5. The null check covers a button lookup that
    // finds nothing.
    if (QAbstractButton* b = positions->button(ShownWatermarkPosition(value("imgwz")))) b->setChecked(true);
    const QString path = value("imgmarkfilename").toString();
    DBimgmarkfilename->setText(path);
    // The logo is reloaded from the stored path each time a rule is shown, so the preview matches
    // that rule.
    logo_ = path.isEmpty() ? QImage() : QImage(path);  // a load error leaves the preview empty
    UpdatePreview();
    Lsynwordnum->setText(QStringLiteral("共计：") + QString::number(MemoLineCount(Synword->document())));
}

// Returning true consumes the wheel and the Up, Down, PageUp and PageDown keys on the three number
// edits. All other events and widgets go to RuleEditor.
bool TFrm_pz_mg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == usenum || watched == logow || watched == logoh) {
        if (event->type() == QEvent::Wheel) return true;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) return true;
        }
    }
    return RuleEditor::eventFilter(watched, event);
}

void TFrm_pz_mg::PositionClick(int position) { Store(QStringLiteral("imgwz"), position); }

// The preview is null when there is no logo or it failed to load, and the label is then cleared.
// Otherwise the image is scaled to the label's current size, keeping its aspect ratio.
void TFrm_pz_mg::UpdatePreview() {
    const QImage img = WatermarkPreview(logo_, Alphabar->value());
    if (img.isNull()) {
        ImgView->clear();
        return;
    }
    ImgView->setPixmap(QPixmap::fromImage(img).scaled(ImgView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Needs a current rule. A cancelled choice or a path that no longer exists does nothing. A read
// error is shown and the memo keeps its text.
void TFrm_pz_mg::btn_loginClick() {
    if (!Rules()->HasCurrent()) return;
    const QString path = pickSynonymFile ? pickSynonymFile(false, QString())
                                         : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    QString text, error;
    if (!ReadSynonymFile(path, &text, &error)) return ShowInfo(this, error);
    SetMemoText(Synword, text);  // the memo stores it, counts and enables Apply
}

// Writes the memo's current text whether or not a rule is current. A write error is only reported.
void TFrm_pz_mg::RzButton1Click() {
    const QString suggested = QStringLiteral("伪原创词表.txt");
    const QString path = pickSynonymFile ? pickSynonymFile(true, suggested)
                                         : QFileDialog::getSaveFileName(this, QString(), suggested,
                                                                        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty()) return;
    QString error;
    if (!WriteSynonymFile(path, MemoText(Synword), &error)) ShowInfo(this, error);
}

// The path is written straight to the rule, not through Store, then shown in the read-only field.
// Apply is enabled and the logo is loaded for the preview.
void TFrm_pz_mg::btn_imgpathClick() {
    if (!Rules()->HasCurrent()) return;
    const QString path = pickLogo ? pickLogo()
                                  : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                 QStringLiteral("图片 (*.png *.gif *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty()) return;
    Rules()->SetValue(QStringLiteral("imgmarkfilename"), path);
    DBimgmarkfilename->setText(path);
    ApplyButton()->setEnabled(true);
    logo_ = QImage(path);
    // If alpha was not already 255, this emits valueChanged, which stores imgalpha 255 and
    // redraws. The UpdatePreview call below covers the case where it already was 255 and no signal
    // fires.
    Alphabar->setValue(255);
    UpdatePreview();
}

// Builds the editor, connects its rule loading and saving, then runs it.
void ShowKeyEditor(QWidget* parent) {
    auto* editor = new TFrm_pz_mg(parent);
    WireRuleIO(editor);
    RunRuleEditor(editor);
}

}  // namespace mk
