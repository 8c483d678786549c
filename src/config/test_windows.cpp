// Pattern tester, test input window and information window.
#include "config/test_windows.h"

#include "common/settings.h"
#include "config/ui_helpers.h"
#include "net/http.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tags.h"
#include "text/valuetags.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

namespace mk {

// Filled by the test input dialog's test button with the text the test should run on.
QString TestInput;

namespace {
// A lazy capturing group that also spans line breaks; each field tag of a rule becomes one of
// these, so every field is one sub-match.
const QString kLazyGroup = QStringLiteral("([\\s\\S]*?)");
QPointer<TFrm_test> g_tester;
QPointer<TFrm_info> g_info;

QPlainTextEdit* ResultMemo(QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

QWidget* Titled(const QString& title, QWidget* inner, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(inner);
    return box;
}
}  // namespace

// ---------------------------------------------------------------- pattern tester

QString BuildTestPattern(const QString& ruleText) {
    // The four field tags are replaced case-insensitively before VarTagToWildcard handles the
    // other tags.
    QString p = TextToPattern(ruleText);
    for (const char* tag : {"<%fileid%>", "<%title%>", "<%litpic%>", "<%content%>"})
        p = ReplaceNoCaseW(p, QString::fromLatin1(tag), kLazyGroup);
    return VarTagToWildcard(p);
}

bool RunPatternTest(const QString& ruleText, const QString& source, bool global, bool caseless,
                    PatternTestResult* result, QString* message) {
    *result = PatternTestResult();
    const QString pattern = BuildTestPattern(ruleText);
    // The check runs on the built pattern, so a rule that converts to blank text is refused along
    // with an empty source.
    if (IsBlankW(pattern) || IsBlankW(source)) {
        *message = QStringLiteral("源码或规则不能为空");
        return false;
    }
    // The engine ignores case by default; "(?-i)" makes the whole pattern match case.
    const QString run = (caseless ? QString() : QStringLiteral("(?-i)")) + AnchorPattern(pattern);
    // The sub-match count is how often the lazy group occurs in the pattern: a rule with <%title%>
    // and <%content%> gives 2, so each match reports groups 1 and 2.
    const int groups = int(pattern.count(kLazyGroup));
    TRegexWalk walk;
    // A failed walk still returns true with an empty result, so the tester shows empty panes
    // rather than an error message.
    if (!RegexWalkMatches(run, source, walk)) return true;  // no match, a bad pattern or a limit hit
    for (const QStringList& m : walk.matches) {
        result->matches << m.value(0);
        QStringList subs;
        // value(g) gives an empty string for a group the match lacks, so every match has exactly
        // `groups` sub-matches.
        for (int g = 1; g <= groups; ++g) subs << m.value(g);
        result->subMatches.push_back(subs);
        // Without the global option only the first match is kept.
        if (!global) break;
    }
    return true;
}

QString FormatMatches(const PatternTestResult& r) {
    QString out;
    for (int i = 0; i < r.matches.size(); ++i)
        out += QStringLiteral("\n-----以下是第%1项匹配结果-----\n\n").arg(i + 1) + FromCrLf(r.matches[i]) + "\n";
    return out;
}

QString FormatSubMatches(const PatternTestResult& r) {
    QString out;
    // The blocks go in match order and then group order: two matches with two groups give 1-1,
    // 1-2, 2-1, 2-2.
    for (size_t i = 0; i < r.subMatches.size(); ++i)
        for (int j = 0; j < r.subMatches[i].size(); ++j)
            out += QStringLiteral("\n-----以下是第%1项匹配结果的第%2项子匹配-----\n\n").arg(i + 1).arg(j + 1) +
                   FromCrLf(r.subMatches[i][j]) + "\n";
    return out;
}

// A top-level window deleted on close; g_tester turns null then, and ShowPatternTester builds a
// new one.
TFrm_test::TFrm_test() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(QStringLiteral("规则测试"));
    setAttribute(Qt::WA_DeleteOnClose);
    SnapToScreenEdges(this);
    auto* root = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* leftSplit = new QSplitter(Qt::Vertical, split);
    memo2 = ResultMemo(leftSplit);
    memo3 = ResultMemo(leftSplit);
    leftSplit->addWidget(Titled(QStringLiteral("规则"), memo2, leftSplit));
    leftSplit->addWidget(Titled(QStringLiteral("网页源码"), memo3, leftSplit));
    auto* rightSplit = new QSplitter(Qt::Vertical, split);
    RSP1 = rightSplit;
    memo1 = ResultMemo(rightSplit);
    memo4 = ResultMemo(rightSplit);
    memo1->setReadOnly(true);
    memo4->setReadOnly(true);
    rightSplit->addWidget(Titled(QStringLiteral("匹配结果项"), memo1, rightSplit));
    rightSplit->addWidget(Titled(QStringLiteral("匹配结果子项(文章编号、标题、内容、区域等)"), memo4, rightSplit));
    split->addWidget(leftSplit);
    split->addWidget(rightSplit);
    // The result side stays hidden until the first test that passes its checks.
    RSP1->hide();
    root->addWidget(split, 1);
    auto* bottom = new QHBoxLayout;
    chki = new QCheckBox(QStringLiteral("忽略大小写"), this);
    chkg = new QCheckBox(QStringLiteral("全局"), this);
    // Both options start on: case is ignored and every match is reported.
    chki->setChecked(true);
    chkg->setChecked(true);
    btn_test = new QPushButton(QStringLiteral("测试"), this);
    Btn_ok = new QPushButton(QStringLiteral("关闭"), this);
    bottom->addWidget(chki);
    bottom->addWidget(chkg);
    bottom->addStretch(1);
    bottom->addWidget(btn_test);
    bottom->addWidget(Btn_ok);
    root->addLayout(bottom);
    connect(btn_test, &QPushButton::clicked, this, &TFrm_test::Test);
    connect(Btn_ok, &QPushButton::clicked, this, &QWidget::close);
    resize(860, 560);
}

void TFrm_test::Test() {
    memo1->clear();
    memo4->clear();
    PatternTestResult r;
    QString message;
    // The source gets CR LF breaks before matching, and the formatters turn the results back.
    if (!RunPatternTest(memo2->toPlainText(), ToCrLf(memo3->toPlainText()), chkg->isChecked(), chki->isChecked(), &r,
                        &message)) {
        ShowInfo(this, message);
        return;
    }
    memo1->setPlainText(FormatMatches(r));
    memo4->setPlainText(FormatSubMatches(r));
    RSP1->show();
}

TFrm_test* ShowPatternTester(QWidget* opener) {
    // Only a newly made tester is centred on the opener's window; an existing one keeps its place.
    const bool created = !g_tester;
    if (created) g_tester = new TFrm_test();
    FollowOpener(g_tester, opener, false);
    if (created && opener) {
        const QRect o = opener->window()->frameGeometry();
        g_tester->move(o.center() - QPoint(g_tester->width() / 2, g_tester->height() / 2));
    }
    g_tester->show();
    g_tester->raise();
    g_tester->activateWindow();
    return g_tester;
}

TFrm_test* PatternTester() { return g_tester.data(); }

// ---------------------------------------------------------------- test input

QString TestReferer(const TRDataCj& rule, const QString& url) {
    // The first address of the rule's list is used as the referer; an empty list falls back to the
    // tested address itself.
    const QString first = FirstListUrl(GbkToWide(rule.Urllist));  // the rule's counters stay where they are
    return first.isEmpty() ? url : first;
}

QString DecodeTestPage(const std::string& bytes, int charset) { return DecodePageBytes(bytes, charset); }

bool FetchTestPage(const TRDataCj& rule, const QString& url, bool allowLocal, QString* page) {
    page->clear();
    const QString address = TrimW(url);
    if (address.isEmpty()) return false;
    // Addresses that were not typed by hand are held to http, https and ftp.
    if (!allowLocal) {
        const QString scheme = QUrl(address).scheme().toLower();
        if (scheme != u"http" && scheme != u"https" && scheme != u"ftp") return false;
    }
    const QString referer = TestReferer(rule, address);
    std::string u = WideToGbk(address);
    std::string bytes;
    bool ok;
    // usegetpost selects a POST with an empty body, otherwise a GET; both take the rule's cookie,
    // encoding, compression, cache, SSL and charset settings.
    if (rule.usegetpost) {
        ok = PostUrlQuery(u, referer, rule.lgcookies, std::string(), bytes, rule.isurlencode, rule.cachecontrol,
                          rule.Compresspage, true, rule.usessl, rule.charset, allowLocal);
    } else {
        ok = GetPage(u, WideToGbk(referer), WideToGbk(rule.lgcookies), bytes, rule.isurlencode, rule.Compresspage,
                     rule.cachecontrol, rule.usessl, rule.charset, allowLocal);
    }
    *page = DecodeTestPage(bytes, rule.charset);
    return ok;
}

Tfrm_TestIn::Tfrm_TestIn(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("规则测试"));
    auto* root = new QVBoxLayout(this);
    header = new QLabel(this);
    header->setWordWrap(true);
    root->addWidget(header);
    auto* urlBox = new QGroupBox(QStringLiteral("网址栏"), this);
    fp_url = urlBox;
    auto* ul = new QHBoxLayout(urlBox);
    mlink = new QLineEdit(urlBox);
    mlink->setToolTip(QStringLiteral("请在本栏输入网址"));
    btn_get = new QPushButton(QStringLiteral("采集源代码"), urlBox);
    btn_get->setAutoDefault(false);
    ul->addWidget(mlink, 1);
    ul->addWidget(btn_get);
    root->addWidget(urlBox);
    auto* contentBox = new QGroupBox(QStringLiteral("  内容栏"), this);
    auto* cl = new QVBoxLayout(contentBox);
    Mcontent = new QPlainTextEdit(contentBox);
    Mcontent->setToolTip(QStringLiteral("请在本栏键入或粘贴所需内容"));
    SetBackgroundBgr(Mcontent, 0xC8F5FA);
    cl->addWidget(Mcontent);
    root->addWidget(contentBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_Indo = new QPushButton(QStringLiteral("测试"), this);
    btn_incancel = new QPushButton(QStringLiteral("取消"), this);
    btn_Indo->setAutoDefault(false);
    btn_incancel->setAutoDefault(false);
    buttons->addWidget(btn_Indo);
    buttons->addWidget(btn_incancel);
    root->addLayout(buttons);

    // textEdited fires only for user edits, not for setText, so typed_ marks an address the user
    // entered; Fetch passes it on as the permission for local addresses.
    connect(mlink, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    connect(mlink, &QLineEdit::returnPressed, this, &Tfrm_TestIn::Fetch);
    connect(mlink, &QLineEdit::editingFinished, this, [this] {
        // Only the first line, which ends at CR or LF, trimmed.
        const QString t = FirstLineTrimmed(mlink->text());
        if (t != mlink->text()) mlink->setText(t);
    });
    connect(btn_get, &QPushButton::clicked, this, &Tfrm_TestIn::Fetch);
    // The textChanged that Fetch's own SetMemoText triggers is cancelled by Fetch resetting the
    // flag, so only later edits count.
    connect(Mcontent, &QPlainTextEdit::textChanged, this, [this] { contentEdited_ = true; });
    connect(btn_Indo, &QPushButton::clicked, this, [this] {
        // Unless the memo was edited after the last fetch, the test uses the fetched page exactly
        // as decoded.
        TestInput = contentEdited_ ? MemoText(Mcontent) : fetched_;
        accept();
    });
    connect(btn_incancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(720, 520);
}

void Tfrm_TestIn::SetUrl(const QString& url) {
    mlink->setText(url);
    // An address set by code counts as not typed, so it is held to the web schemes.
    typed_ = false;
}

void Tfrm_TestIn::SetContent(const QString& text) {
    SetMemoText(Mcontent, text);
    // Content given by the caller counts as edited, so the test button uses it.
    contentEdited_ = true;
}

void Tfrm_TestIn::Fetch() {
    const QString url = TrimW(mlink->text());
    // The dialog may be deleted while the fetch runs (see the self check below); fetching_ and the
    // disabled button keep a second fetch from starting meanwhile.
    if (url.isEmpty() || fetching_) return;
    fetching_ = true;
    btn_get->setEnabled(false);
    QPointer<Tfrm_TestIn> self(this);
    TRDataCj none;
    QString page;
    // Without a rule, a default TRDataCj supplies the request settings.
    FetchTestPage(rule ? *rule : none, url, typed_, &page);
    // Nothing of the deleted dialog may be touched after the fetch.
    if (!self) return;
    fetching_ = false;
    btn_get->setEnabled(true);
    // The address is stored back into the rule in GBK as its test address.
    if (rule) rule->testurl = WideToGbk(url);
    SetMemoText(Mcontent, page);
    fetched_ = page;
    contentEdited_ = false;
}

void Tfrm_TestIn::done(int r) {
    // Every way of closing sets StopRequest and aborts the requests, so a fetch still running
    // ends.
    StopRequest = true;
    AbortHttpClients();
    QDialog::done(r);
}

// ---------------------------------------------------------------- information window

TFrm_info::TFrm_info() : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("信息窗"));
    setAttribute(Qt::WA_DeleteOnClose);
    SnapToScreenEdges(this);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("下栏显示步进式采集规则测试结果"), this));
    minfo = new QTextEdit(this);
    minfo->setReadOnly(true);
    minfo->setLineWrapMode(QTextEdit::NoWrap);
    SetBackgroundBgr(minfo, 0xC8F5FA);
    root->addWidget(minfo, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btn_do = new QPushButton(QStringLiteral("确定"), this);
    row->addWidget(btn_do);
    root->addLayout(row);
    connect(btn_do, &QPushButton::clicked, this, [this] {
        AbortHttpClients();
        close();
    });
    resize(560, 380);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        // bottom() is inclusive; this puts the window's frame at the bottom left of the available
        // area.
        move(g.left(), g.bottom() - frameGeometry().height() + 1);
    }
}

void TFrm_info::Append(const QString& text, uint32_t bgr) {
    // The colour applies to the text appended next; the line breaks of the text are turned back
    // from CR LF first.
    minfo->setTextColor(BgrColor(bgr));
    minfo->append(FromCrLf(text));
}

void TFrm_info::closeEvent(QCloseEvent* e) {
    // Closing also ends a running step test and its requests.
    Running = false;
    StopRequest = true;
    AbortHttpClients();
    QWidget::closeEvent(e);
    // A closed window is done with (it is deleted later): the next output opens a new one
    // instead of showing this one again, whose deletion would take what was printed.
    if (e->isAccepted() && g_info == this) g_info = nullptr;
}

TFrm_info* InfoWindow() { return g_info.data(); }

TFrm_info* ShowInfoWindow(QWidget* owner) {
    // After a close, g_info is already null, so a new window is made rather than the deleted one
    // being reused.
    if (!g_info) g_info = new TFrm_info();
    if (owner && g_info->parentWidget() != owner->window()) FollowOpener(g_info, owner, true);
    g_info->show();
    return g_info;
}

}  // namespace mk
