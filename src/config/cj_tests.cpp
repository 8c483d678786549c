// Step tests of the collection-rule editor: output into the information window, the
// stored testurl and the list steps (area, items, article addresses).
#include "config/cj_tests.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "config/cj_pages.h"
#include "config/test_windows.h"
#include "config/ui_helpers.h"
#include "platform/text.h"
#include "storage/dm.h"
#include "storage/user_write.h"
#include "text/codec.h"
#include "text/htmlutil.h"
#include "text/regex.h"
#include "text/tagmaker.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/tidy.h"
#include "text/valuetags.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QPointer>
#include <QUrl>
#include <optional>

namespace mk {

namespace {

CjTestPrint g_print;
CjTestAsk g_ask;
QPointer<Tfrm_TestIn> g_testIn;
QPointer<QWidget> g_owner;
// Set while an active TestScope exists. A scope created meanwhile stays inactive, and its test
// returns at once. This can happen through the processEvents calls made during a test.
bool g_testing = false;

const QString kCrLf = QStringLiteral("\r\n");

bool IsNetAddress(const QString& url) {
    const QString scheme = QUrl(url.trimmed()).scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp";
}

// What the run's routines write to the work log while a test runs: the test's output
// is the information window, so a warning of theirs (a cut stopped at the work limit, a
// page refused by a request limit) is printed there; the main window's views get nothing
// from a test but the retry line of a page fetch.
void PrintDivertedEntry(LogView view, const QString& text, uint32_t bgr) {
    // Only entries for the info view that have visible text are shown. Each gets a ">>" prefix
    // unless it already starts with one, so ">>x" stays as it is and "x" becomes ">>x".
    if (view != LogView::Info || text.trimmed().isEmpty()) return;
    ShowTestOutput(text.startsWith(QLatin1String(">>")) ? text : QStringLiteral(">>") + text, bgr);
}

// One test at a time; Running is cleared and the window left as printed at the end.
class TestScope {
public:
    // active_ is false when another test is already running. Such a scope changes no state, and
    // its destructor does nothing. An active scope closes the information window, installs the log
    // diversion and only then calls BeginRun.
    TestScope() : active_(!g_testing) {
        if (!active_) return;
        g_testing = true;
        if (TFrm_info* info = InfoWindow()) info->close();
        diversion_.emplace(PrintDivertedEntry);
        BeginRun();
    }
    // Runs on every exit path of a test, including the early returns after an error line. It
    // clears the wait cursor and Running. diversion_ is destroyed after this body as a member,
    // which ends the diversion.
    ~TestScope() {
        if (!active_) return;
        SetTestBusy(false);
        Running = false;
        g_testing = false;
    }
    bool Active() const { return active_; }

private:
    bool active_;
    // Held in an optional so the diversion exists only for an active scope.
    std::optional<DivertLog> diversion_;
};

void Print(const QString& text, uint32_t bgr) { ShowTestOutput(text, bgr); }
void Message(const QString& text) { ShowInfo(g_owner, text); }

// A pattern field with its one group: literal text escaped, <%var%> as the wildcard.
QString GroupPattern(const std::string& ruleGbk, const QString& tag) {
    return TagGroupPattern(GbkToWide(ruleGbk), tag, true);
}

// True only when the whole text parses as a 64-bit signed integer. "12" passes; "1.5", "" and
// values past the range fail.
bool IsWholeNumber(const QString& s) {
    bool ok = false;
    s.toLongLong(&ok);
    return ok;
}

}  // namespace

// A function-local static, so there is one shared set of hooks, built on first use. Each Run* test
// checks that a hook is set before calling it, and treats a missing hook as an empty result.
CjTestHooks& TestHooks() {
    static CjTestHooks hooks;
    return hooks;
}

void SetTestPrint(CjTestPrint print) { g_print = std::move(print); }

void SetTestOwner(QWidget* owner) { g_owner = owner; }

// 88 '=' signs ending in CRLF. The dash line has no line end, because ShowTestOutput starts every
// non-value print on a new line anyway.
QString TestEqLine() { return QString(88, u'=') + kCrLf; }
QString TestDashLine() { return QString(88, u'-'); }

void ShowTestOutput(const QString& text, uint32_t bgr) {
    // Nothing prints outside a run. Running is set by BeginRun in TestScope and cleared by its
    // destructor.
    if (!Running) return;
    if (g_print) {
        g_print(text, bgr);
        return;
    }
    // Showing the window and processing events can let the window close or the run end. Running
    // and the window are checked again afterwards, before the text is written.
    TFrm_info* info = InfoWindow();
    const bool wasShown = info && info->isVisible();
    info = ShowInfoWindow(g_owner);
    if (wasShown) info->raise();
    QCoreApplication::processEvents();
    if (!Running || !InfoWindow()) return;
    QTextEdit* m = InfoWindow()->minfo;
    QTextCursor c = m->textCursor();
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    // bgr keeps red in the low byte and blue in the third: 0x0000FF gives (255,0,0) and 0xFF0000
    // gives (0,0,255).
    f.setForeground(QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
    c.setCharFormat(f);
    QString shown = text;
    // CRLF pairs are turned into plain newlines before the text goes into the text edit.
    shown.replace(kCrLf, QStringLiteral("\n"));
    // Headers, labels, messages and separators begin a line of their own; a value follows
    // its label on the same line.
    if (bgr != TestColour::Value && !c.atBlockStart()) shown.prepend(u'\n');
    c.insertText(shown);
    m->setTextCursor(c);
    m->ensureCursorVisible();
}

// Sets or clears the cursor only on the text area's viewport. It does nothing when no information
// window exists.
void SetTestBusy(bool busy) {
    if (TFrm_info* info = InfoWindow()) {
        if (busy)
            info->minfo->viewport()->setCursor(Qt::WaitCursor);
        else
            info->minfo->viewport()->unsetCursor();
    }
}

// Writes nothing and returns false for an address that is not http/https/ftp, or when DM is null.
// Otherwise it returns the update's result.
bool StoreTestUrl(int ruleId, const QString& url) {
    if (!IsNetAddress(url) || !DM) return false;
    // Remembering the address is no reason to hold the window up for another program's
    // hold: the rule in memory keeps it for the next test of this window either way.
    const ShortBusyWait moment(DM->Conn, kUserWriteWaitMs);
    AdHocQuery q;
    q.SetSql(QStringLiteral("update rule_c set testurl=:u where id=:id"));
    q.Bind(QStringLiteral("u"), url);
    q.Bind(QStringLiteral("id"), ruleId);
    return q.Exec();
}

// A stored address that is not a network address pre-fills nothing.
QString PrefillTestUrl(const TRDataCj& rule) {
    const QString url = GbkToWide(rule.testurl);
    return IsNetAddress(url) ? url : QString();
}

void SetTestAsk(CjTestAsk ask) { g_ask = std::move(ask); }

namespace {
bool AskTestWindow(TRDataCj& rule, const QString& caption, int mode, QString& pageUrl);
}  // namespace

// The return value is only whether the user confirmed. pageUrl gets the trimmed address when it is
// a network address, and empty text otherwise, even on a confirmed ask.
bool AskTestInput(TRDataCj& rule, const QString& caption, int mode, QString* pageUrl) {
    QString url;
    const bool confirmed = g_ask ? g_ask(caption, mode, TestInput, url) : AskTestWindow(rule, caption, mode, url);
    if (pageUrl) *pageUrl = IsNetAddress(url) ? url.trimmed() : QString();
    return confirmed;
}

namespace {

// Modes 1 and 3 show the address field. Mode 1 puts the stored test address into that field, and
// mode 2 puts it into the content area. Modes 0 and 3 pre-fill nothing.
bool AskTestWindow(TRDataCj& rule, const QString& caption, int mode, QString& pageUrl) {
    // In front of the editor under test; a window left from another editor moves over.
    QWidget* owner = g_owner ? g_owner->window() : nullptr;
    if (g_testIn && g_testIn->parentWidget() != owner && !g_testIn->isVisible()) delete g_testIn;
    if (!g_testIn) g_testIn = new Tfrm_TestIn(owner);
    Tfrm_TestIn* w = g_testIn;
    w->header->setText(caption);
    w->fp_url->setVisible(mode == 1 || mode == 3);
    w->rule = &rule;
    const QString prefill = PrefillTestUrl(rule);
    if (mode == 1) w->SetUrl(prefill);
    if (mode == 2) w->SetContent(prefill);
    // While an earlier ask is still showing, the window is not reopened, and this ask counts as
    // not confirmed.
    if (w->isVisible()) return false;
    // Copied before exec because the window holds a pointer to the rule and may change its
    // testurl. The comparison below detects that change.
    const std::string testUrlBefore = rule.testurl;
    // exec runs a nested event loop that can delete the window. This is why g_testIn, which goes
    // null on deletion, is checked before w is used again.
    const bool confirmed = w->exec() == QDialog::Accepted;
    if (g_testIn && w->fp_url->isVisibleTo(w)) pageUrl = w->mlink->text();
    // An address fetched in the window (confirmed or not) is the rule's test address from
    // now on: the next test pre-fills it, as it does the first article address of a list
    // test.
    if (rule.testurl != testUrlBefore) StoreTestUrl(rule.id, GbkToWide(rule.testurl));
    // A closed window is freed: the next test asks in an empty one (only its own mode
    // pre-fills the rule's first article address), never over the last test's answer.
    if (g_testIn && !g_testIn->isVisible()) {
        g_testIn->deleteLater();
        g_testIn = nullptr;
    }
    return confirmed;
}

// A data item's value as shown: trimmed as the run trims it, or with each separator on a
// line of its own.
QString ShownItemValue(const QString& value, bool trim) {
    // With trim, the run's trimming of pieces applies. Without it, "a#-0-#b" shows as "a", "#-0-#"
    // and "b" on three lines.
    if (trim) return TrimItemPieces(value);
    QString shown = value;
    return shown.replace(QStringLiteral("#-0-#"), kCrLf + QStringLiteral("#-0-#") + kCrLf);
}

}  // namespace

void RunDataItemTest(TRDataCj& rule, const QString& nameShown, const QString& patternShown,
                     const CjItemOptions& options) {
    // The name and pattern checks come before TestScope. A failure shows a message box and never
    // starts a run.
    const QString name = TrimW(nameShown);
    if (name.isEmpty()) return Message(QStringLiteral("请选择需要测试的数据项"));
    if (IsBlankW(patternShown))
        return Message(QStringLiteral("“") + name + QStringLiteral("”数据项无采集规则，不采集本数据项"));
    TestScope scope;
    if (!scope.Active()) return;
    // A pattern without the content tag ends the test with a warning, because the run takes such a
    // pattern as a fixed value.
    if (!patternShown.contains(QStringLiteral("<%content%>"), Qt::CaseInsensitive))
        return Print(QStringLiteral(">>警告：“") + name +
                         QStringLiteral("”数据项的采集规则无项目内容标记，规则内容作为数据项固定值"),
                     TestColour::Warning);
    // Settings.istrimrule trims the pattern in the same way the run does.
    const QString pattern = Settings.istrimrule ? TrimW(patternShown) : patternShown;
    // Cleared so that text left from an earlier test is never taken as this test's input.
    TestInput.clear();
    if (!AskTestInput(rule, QStringLiteral("请在内容栏输入“") + name + QStringLiteral("”数据项所在网页的源代码"), 1) ||
        !Running)
        return;
    const QString source = TrimW(TestInput);
    if (source.isEmpty()) return Message(QStringLiteral("没有输入用于测试的网页源代码"));
    const CjTestHooks& h = TestHooks();
    SetTestBusy(true);
    QString value = h.cutItem ? h.cutItem(pattern, source, options.global) : QString();
    const QString head = QStringLiteral(">>“") + name;
    Print(head + QStringLiteral("”数据项分析结果："), TestColour::Header);
    Print(ShownItemValue(value, options.trim), TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
    // Only a non-blank value is decoded. When decoding is on, the decoded value is the one passed
    // to the tidy group below.
    if (options.decode && !IsBlankW(value)) {
        value = DecodeAllEscapes(value);
        Print(head + QStringLiteral("”数据项分析结果解码："), TestColour::Header);
        Print(ShownItemValue(value, options.trim), TestColour::Value);
        Print(TestEqLine(), TestColour::Line);
    }
    Print(head + QStringLiteral("”数据项整理结果："), TestColour::Header);
    // Without a tidy group, an error line and a separator are printed and the test stops.
    if (IsBlankW(options.tidyGroup)) {
        Print(QStringLiteral("未关联整理组"), TestColour::Error);
        Print(TestEqLine(), TestColour::Line);
        return;
    }
    // The tidied value is decoded only for display; the decoded form is not kept.
    value = ApplyTidyGroup(rule.zhengliitem, value, TrimW(options.tidyGroup));
    Print(ShownItemValue(value, options.trim), TestColour::Value);
    if (options.decode && !IsBlankW(value)) {
        Print(head + QStringLiteral("”数据项整理结果解码："), TestColour::Header);
        Print(ShownItemValue(DecodeAllEscapes(value), options.trim), TestColour::Value);
    }
    Print(TestEqLine(), TestColour::Line);
}

void RunNextLevelTest(TRDataCj& rule, const QString& nameShown, const QString& patternShown,
                      const QString& urlTemplate, bool compose) {
    const QString name = TrimW(nameShown);
    if (name.isEmpty()) return Message(QStringLiteral("请选择需要测试的页面"));
    const QString templ = TrimW(urlTemplate);
    // Composing needs a template. When compose is false, the template is neither checked nor used.
    if (compose && templ.isEmpty())
        return Message(QStringLiteral("“") + name + QStringLiteral("”无下级页面网址合成规则"));
    if (IsBlankW(patternShown)) return Message(QStringLiteral("“") + name + QStringLiteral("”无下级页面网址规则"));
    TestScope scope;
    if (!scope.Active()) return;
    const QString fileid = QStringLiteral("<%fileid%>");
    if (compose && !templ.contains(fileid, Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：“") + name + QStringLiteral("”的下级页面网址合成规则无页面地址标记，规则无效"),
                     TestColour::Error);
    if (!patternShown.contains(fileid, Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：“") + name + QStringLiteral("”的下级页面网址规则无页面地址标记，规则无效"),
                     TestColour::Error);
    const QString pattern = Settings.istrimrule ? TrimW(patternShown) : patternShown;
    TestInput.clear();
    QString pageUrl;
    if (!AskTestInput(rule, QStringLiteral("请在下栏粘贴“") + name + QStringLiteral("”的网页源代码"), 3, &pageUrl) ||
        !Running)
        return;
    const QString source = TrimW(TestInput);
    if (source.isEmpty()) return Message(QStringLiteral("没有输入用于测试的网页源代码"));
    const CjTestHooks& h = TestHooks();
    // Each field holds a Latin-1 name in [0] and a GBK value in [1]. They are printed as label and
    // value pairs, or as one no-data line when there are no fields.
    const std::vector<Tsubpara> fields = h.nextLevelFields ? h.nextLevelFields(pattern, source) : std::vector<Tsubpara>();
    Print(QStringLiteral(">>“") + name + QStringLiteral("”的下级页面网址分析结果"), TestColour::Header);
    for (const Tsubpara& field : fields) {
        Print(QString::fromLatin1(field[0]) + QStringLiteral("："), TestColour::Label);
        Print(GbkToWide(field[1]) + kCrLf, TestColour::Value);
    }
    if (fields.empty()) Print(QStringLiteral("无数据"), TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
    if (!compose) return;
    // Composing is skipped when no fields were found or no hook is set, which prints the no-data
    // line. pageUrl is the address typed in the mode-3 window, or empty.
    const QString url = fields.empty() || !h.composeNextLevel ? QString() : h.composeNextLevel(templ, fields, pageUrl);
    Print(QStringLiteral(">>“") + name + QStringLiteral("”的下级页面网址合成结果："), TestColour::Header);
    Print(url.isEmpty() ? QStringLiteral("无数据") : url, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
}

void RunSplitTest(TRDataCj& rule, bool sequence) {
    const QString page = GbkToWide(rule.spfrompage).trimmed();
    if (page.isEmpty()) return Message(QStringLiteral("未选择所属采集页"));
    // The split rule is read from the rule in memory, not from any field shown in the editor.
    const QString split = GbkToWide(rule.subpageRL2);
    if (split.trimmed().isEmpty()) return Message(QStringLiteral("未填写网址分解规则"));
    TestScope scope;
    if (!scope.Active()) return;
    if (!split.contains(QStringLiteral("<%fileid%>"), Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：网址分解规则无分页地址标记，规则无效"), TestColour::Error);
    TestInput.clear();
    if (!AskTestInput(rule, QStringLiteral("请在下栏输入网页") + page + QStringLiteral("的网址"), 2) || !Running) return;
    const QString address = TestInput.trimmed();
    if (address.isEmpty()) return Message(QStringLiteral("没有输入用于测试的网址"));
    // The part is the first group of the pattern built from the split rule, matched against the
    // typed address. An empty result ends the test after the no-data line.
    const QString part = RegexFirstGroup(GroupPattern(rule.subpageRL2, QStringLiteral("<%fileid%>")), address, true);
    Print(QStringLiteral(">>网址分解分页地址（<%fileid%>）："), TestColour::Header);
    Print(part.isEmpty() ? QStringLiteral("无数据") : part, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
    if (!sequence || part.isEmpty()) return;

    // start and end must be whole numbers. step is taken as stored, with no check.
    const QString start = GbkToWide(rule.subpagestart).trimmed();
    const QString end = GbkToWide(rule.subpageend).trimmed();
    const QString step = QString::number(rule.subpagestep);
    const QString templ = GbkToWide(rule.subpageurl2).trimmed();
    if (start.isEmpty()) return Message(QStringLiteral("未填写分页增量起始编号"));
    if (!IsWholeNumber(start)) return Message(QStringLiteral("分页增量起始编号必须为数字"));
    if (end.isEmpty()) return Message(QStringLiteral("未填写分页增量结束编号"));
    if (!IsWholeNumber(end)) return Message(QStringLiteral("分页增量结束编号必须为数字"));
    if (templ.isEmpty()) return Message(QStringLiteral("未填写分页网址合成规则"));
    if (!templ.contains(QStringLiteral("<%fileid%>"), Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：分页网址合成规则无分页地址标记，规则无效"), TestColour::Error);
    // With start 1, end 5 and step 1, the tag is made from "noloop,1,5,1,1", with "step" as the
    // second argument to MakeTag.
    const QString stepTag = MakeTag(QStringLiteral("noloop,") + start + u',' + end + u',' + step + u',' + start, "step");
    QString urls = templ;
    urls.replace(QStringLiteral("<%fileid%>"), part, Qt::CaseInsensitive);
    urls.replace(QStringLiteral("<%step%>"), stepTag, Qt::CaseInsensitive);
    // The template, with <%fileid%> and <%step%> replaced, is expanded into the preview by
    // ExpandListUrls.
    const QString preview = ExpandListUrls(urls, 100);
    Print(QStringLiteral(">>分页网址合成结果部分预览："), TestColour::Header);
    Print(preview.isEmpty() ? QStringLiteral("无数据") : preview, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
}

// level 1 shows the area, 2 also shows the links, and 3 also shows the composed addresses.
// RunStepTestOf maps TB8, TB9 and TB10 to these levels.
void RunPagingTest(TRDataCj& rule, int level) {
    const QString page = GbkToWide(rule.spfrompage).trimmed();
    if (page.isEmpty()) return Message(QStringLiteral("未选择所属采集页"));
    if (GbkToWide(rule.RLpage).trimmed().isEmpty()) return Message(QStringLiteral("未填写分页区域规则"));
    TestScope scope;
    if (!scope.Active()) return;
    if (!GbkToWide(rule.RLpage).contains(QStringLiteral("<%content%>"), Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：分页区域规则无区域标记，规则无效"), TestColour::Error);
    TestInput.clear();
    if (!AskTestInput(rule, QStringLiteral("请在下栏输入网页") + page + QStringLiteral("的源代码"), 1) || !Running)
        return;
    const QString source = TestInput.trimmed();
    if (source.isEmpty()) return Message(QStringLiteral("没有输入用于测试的网页源代码"));
    const CjTestHooks& h = TestHooks();
    const QString area = h.pagingArea ? h.pagingArea(rule, source) : QString();
    Print(QStringLiteral(">>分页区域（<%content%>）："), TestColour::Header);
    Print(IsBlankW(area) ? QStringLiteral("无数据") : area, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
    // Each later step runs only when the level asks for it and the step before it gave a non-blank
    // result.
    if (level < 2 || IsBlankW(area)) return;

    if (GbkToWide(rule.RLpageurl).trimmed().isEmpty()) return Message(QStringLiteral("未填写分页链接规则"));
    if (!GbkToWide(rule.RLpageurl).contains(QStringLiteral("<%fileid%>"), Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：分页链接规则无分页地址标记，规则无效"), TestColour::Error);
    const QString links = h.pagingLinks ? h.pagingLinks(rule, area) : QString();
    Print(QStringLiteral(">>分页地址（<%fileid%>）："), TestColour::Header);
    Print(links.isEmpty() ? QStringLiteral("无数据") : links, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
    if (level < 3 || links.isEmpty()) return;

    const QString templ = GbkToWide(rule.URLpage).trimmed();
    if (templ.isEmpty()) return Message(QStringLiteral("未填写分页网址合成规则"));
    if (!templ.contains(QStringLiteral("<%fileid%>"), Qt::CaseInsensitive))
        return Print(QStringLiteral(">>错误：分页网址合成规则无分页地址标记，规则无效"), TestColour::Error);
    // links holds one address per CRLF line. With template "x/<%fileid%>" and links "a\r\nb", the
    // result is "x/a" and "x/b".
    QStringList lines = links.split(kCrLf);
    for (QString& l : lines) l = QString(templ).replace(QStringLiteral("<%fileid%>"), l, Qt::CaseInsensitive);
    Print(QStringLiteral(">>分页网址合成结果："), TestColour::Header);
    Print(lines.join(kCrLf), TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
}

void RunTidyTest(TRDataCj& rule, const QString& name, const std::vector<std::pair<QString, QString>>& pairs,
                 int* badRow) {
    // badRow stays -1 unless saving the group names a row.
    if (badRow) *badRow = -1;
    if (name.trimmed().isEmpty()) return Message(QStringLiteral("请选择整理组"));
    // The group as it would be stored, so the run's reading of it applies.
    QString names, items;
    QStringList groups{name};
    // Saves only this one group into names and items. A non-empty message means the group cannot
    // be saved and nothing is run.
    const CjBlockSave saved = SaveTidyGroupBlocks(names, items, groups, 0, name, pairs);
    if (!saved.message.isEmpty()) {
        if (badRow) *badRow = saved.badRow;
        return Message(saved.message);
    }
    TestScope scope;
    if (!scope.Active()) return;
    TestInput.clear();
    if (!AskTestInput(rule, QStringLiteral("请在下栏粘贴需要进行整理的测试数据"), 0) || !Running) return;
    // Applied to TestInput as pasted, untrimmed, using the name that the save returned.
    const QString result = ApplyTidyGroup(items, TestInput, saved.name);
    Print(QStringLiteral(">>“") + saved.name + QStringLiteral("”整理结果："), TestColour::Header);
    Print(result, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
}

// Returns false for buttons not handled here. TB5, TB11 and TB12 count in HasStepTest, but this
// function runs nothing for them.
bool RunStepTestOf(TRDataCj& rule, const QString& button) {
    if (const int level = ListTestLevel(button)) {
        RunListTest(rule, level);
        return true;
    }
    if (button == u"TB8" || button == u"TB9" || button == u"TB10") {
        RunPagingTest(rule, button == u"TB8" ? 1 : button == u"TB9" ? 2 : 3);
        return true;
    }
    if (button == u"TB6" || button == u"TB7") {
        RunSplitTest(rule, button == u"TB7");
        return true;
    }
    return false;
}

// 0 means the button is not a list test, so the result can serve as the condition in
// RunStepTestOf.
int ListTestLevel(const QString& button) {
    if (button == u"TB2") return 2;
    if (button == u"TB3") return 3;
    if (button == u"TB4") return 4;
    return 0;
}

bool HasStepTest(const QString& button) {
    return ListTestLevel(button) > 0 || button == u"TB5" || button == u"TB11" || button == u"TB12" || button == u"TB6" || button == u"TB7" || button == u"TB8" ||
           button == u"TB9" || button == u"TB10";
}

void RunListTest(TRDataCj& rule, int level) {
    TestScope scope;
    // A rule that is not loaded, or a test already running, ends without any output.
    if (!scope.Active() || !rule.Loaded) return;
    const CjTestHooks& h = TestHooks();
    const QString listUrl = h.listUrl ? h.listUrl(rule) : QString();
    if (listUrl.isEmpty()) {
        Print(QStringLiteral(">>错误：未取得有效的列表网址，请检查规则设置！"), TestColour::Error);
        return;
    }
    Print(QStringLiteral(">>列表网址："), TestColour::Header);
    Print(listUrl, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);
    SetTestBusy(true);
    QString page;
    // A missing fetchPage hook counts as an unreached page.
    const bool reached = h.fetchPage && h.fetchPage(rule, listUrl, page);
    // A stop request or an ended run returns silently, without an error line.
    if (StopRequest || !Running) return;
    if (!reached) {
        Print(QStringLiteral(">>错误：访问列表网址失败！"), TestColour::Error);
        return;
    }
    if (page.isEmpty()) {
        Print(QStringLiteral(">>错误：未采集到列表网页！"), TestColour::Error);
        return;
    }
    Print(QStringLiteral("列表网页源文件："), TestColour::Source);
    Print(page + kCrLf, TestColour::Value);
    Print(TestEqLine(), TestColour::Line);

    QString area;
    // When no area rule is set, the whole page is the area and a warning is printed.
    if (rule.RLlist.empty()) {
        Print(QStringLiteral(">>警告：未设置列表区域规则！"), TestColour::Warning);
        area = page;
    } else {
        area = h.cutRegion ? h.cutRegion(rule, page) : QString();
        if (area.isEmpty()) {
            Print(QStringLiteral(">>错误：列表区域分析无结果，请检查列表区域规则！"), TestColour::Error);
            return;
        }
        Print(QStringLiteral(">>列表区域规则分析完成。"), TestColour::Label);
        Print(TestDashLine(), TestColour::Line);
        Print(QStringLiteral(">>列表区域（<%content%>）："), TestColour::Header);
        Print(area, TestColour::Value);
        Print(TestEqLine(), TestColour::Line);
    }
    if (level < 3) return;

    // Item analysis needs the <%fileid%> tag in the title rule.
    if (!GbkToWide(rule.RLlisttitle).contains(QStringLiteral("<%fileid%>"), Qt::CaseInsensitive)) {
        Print(QStringLiteral(">>错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"), TestColour::Error);
        return;
    }
    std::vector<CjTestItem> items;
    if (!h.listItems || !h.listItems(rule, listUrl, area, items) || items.empty()) {
        Print(QStringLiteral(">>错误：列表分析无结果，请检查列表分析规则！"), TestColour::Error);
        return;
    }
    Print(QStringLiteral(">>列表分析结果："), TestColour::Header);
    // Article addresses are gathered only when Urlfile contains <%fileid%>. Level 4 prints them.
    const bool composed = GbkToWide(rule.Urlfile).contains(QStringLiteral("<%fileid%>"), Qt::CaseInsensitive);
    QString addresses;
    for (size_t i = 0; i < items.size(); ++i) {
        // Checked on each item because processEvents at the end of the loop lets the run be
        // stopped.
        if (!Running) return;
        const CjTestItem& it = items[i];
        Print(TestDashLine(), TestColour::Line);
        // Items are numbered from 0.
        Print(QString::number(i) + QStringLiteral("."), TestColour::Header);
        Print(QStringLiteral("文章地址（<%fileid%>）："), TestColour::Label);
        Print(it.fileid, TestColour::Value);
        Print(QStringLiteral("文章标题（<%title%>）："), TestColour::Label);
        Print(it.title, TestColour::Value);
        const std::pair<QString, QString> extra[] = {
            {QStringLiteral("缩略图（<%litpic%>）："), it.litpic},
            {QStringLiteral("辅助地址1（itemdata1）："), it.itemdata[0]},
            {QStringLiteral("辅助地址2（itemdata2）："), it.itemdata[1]},
            {QStringLiteral("辅助地址3（itemdata3）："), it.itemdata[2]},
        };
        // Thumbnail and helper fields are printed only when not empty.
        for (const auto& [label, value] : extra) {
            if (value.isEmpty()) continue;
            Print(label, TestColour::Label);
            Print(value, TestColour::Value);
        }
        if (composed) addresses += it.address + kCrLf;
        QCoreApplication::processEvents();
    }
    // items is known to be non-empty here. A network address in the first item becomes the rule's
    // testurl, both in memory and in storage, at levels 3 and 4 alike.
    const QString first = items.front().address;
    if (IsNetAddress(first)) {
        rule.testurl = WideToGbk(first);
        StoreTestUrl(rule.id, first);
    }
    Print(TestEqLine(), TestColour::Line);
    // Level 3 ends here. Level 4 adds the composed article addresses, or a warning when there is
    // no composing rule.
    if (level < 4) return;
    if (composed) {
        Print(QStringLiteral(">>文章网址合成："), TestColour::Header);
        Print(addresses, TestColour::Value);
        Print(TestEqLine(), TestColour::Line);
    } else {
        Print(QStringLiteral(">>警告：无有效文章网址合成规则"), TestColour::Warning);
    }
}

}  // namespace mk
