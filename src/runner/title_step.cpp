// Title step and duplicate check.
#include "runner/title_step.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/http.h"
#include "net/links.h"
#include "net/translate.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "runner/article_access.h"
#include "runner/keyword_lines.h"
#include "runner/page_cut.h"
#include "runner/page_fetch.h"
#include "runner/step_codes.h"
#include "runner/step_log.h"
#include "runner/synonym_worker.h"
#include "storage/records.h"
#include "text/htmlutil.h"
#include "text/post_codepage.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/tidy.h"

namespace mk {

namespace {

// CR LF ends each line of shownFields and joins the form lines of a check request.
const QString kCrLf = QStringLiteral("\r\n");

// Both bounds are inclusive and the length is counted in QString code units. With Len_t_s 5 and
// Len_t_l 30, titles of 5 or 30 pass and titles of 4 or 31 fail.
bool LengthInRange(const QString& value, const TRDataPost& post) {
    return value.size() >= post.Len_t_s && value.size() <= post.Len_t_l;
}

// BuildTitle and CheckDuplicate both call this for an empty title. It writes a red status line,
// then a green hint that points at the item's collection rule.
void EmptyTitleMessages() {
    AppendLog(QStringLiteral("状态：") + ItemTitle + QStringLiteral("无内容"), LogColour::Red);
    AppendLog(QStringLiteral("提示：请检查并修改采集配置-数据项设置中") + ItemTitle +
                  QStringLiteral("数据项的采集规则或关联整理组"),
              LogColour::Green);
}

}  // namespace

// Returns 0 after replacing article.title. Returns 1 for a missing item, a missing keyword or a
// length outside the posting range, and 2 for a sensitive word. item->value is stored before the
// length test, so it holds the result even when the length check returns 1.
int BuildTitle(TRDataFile& article) {
    TRParaItem* item = FindItem(article, ItemTitle);
    if (!item) {
        AppendLog(QStringLiteral("提示：缺少") + ItemTitle + QStringLiteral("数据项"), LogColour::Red);
        return 1;
    }
    const TRDataCj& cj = article.Cj;
    // A blank rule reuses the list title. A rule holding the content marker (letter case ignored)
    // cuts from the page text of the item's level. Any other rule gives its fixed text.
    const QString rule = TrimW(W(item->rule));
    QString value;
    if (!rule.isEmpty()) {
        AppendLog(QStringLiteral("状态：更新文章标题"), LogColour::Black);
        if (ContainsNoCaseW(rule, u"<%content%>"))
            value = CutContentRule(rule, PageTextOf(article, item->PageLevel), item->itemglobal, ItemTitle);
        else
            value = FixedRuleText(rule);
        AppendLog(LogView::CodeFx, QStringLiteral(">>") + ItemTitle + QStringLiteral("分析结果"), LogColour::Blue);
        // The analysis view always gets the outcome, even when nothing matched, followed by a
        // blank line.
        if (IsBlankW(value))
            AppendLog(LogView::CodeFx, QStringLiteral("无匹配结果，请检查数据项采集规则"), LogColour::Red);
        else
            AppendLog(LogView::CodeFx, value, LogColour::Black);
        AppendBlankLine(LogView::CodeFx);
    } else {
        // The list title still goes through decoding, link fixing, tidying and the word tests
        // below.
        value = article.title;
        AppendLog(QStringLiteral("状态：沿用列表标题"), LogColour::Black);
    }

    // A blank value skips every transformation and both word tests. It then reaches the length
    // test, unless post.iscut is set, in which case it is stored and left for CheckDuplicate.
    if (!IsBlankW(value)) {
        // Decoding runs both before link fixing and after tidying, so escapes left in the tidied
        // text are decoded too.
        if (item->itemdecode) value = DecodeAllEscapes(value);
        // Relative links are made absolute against the address of the page at the item's level.
        AbsolutizeHtmlLinks(PageUrlOf(article, item->PageLevel), value, UrlAttrAlternatives(cj),
                            cj.ljxzlw);
        AppendFxEntry(QStringLiteral(">>") + ItemTitle + QStringLiteral("网址修正补全结果："), value);
        value = ApplyTidyGroup(cj.zhengliitem, value, W(item->itemglz), &article);
        AppendFxEntry(QStringLiteral(">>") + ItemTitle + QStringLiteral("整理结果："), value);
        if (item->itemdecode) value = DecodeAllEscapes(value);
        const TRDataKey& key = article.Key;
        // Rewriting runs only when the item allows it and there is a synonym word list or a sort
        // level of at least 1.
        if (item->itemfake && (!key.synword.isEmpty() || key.psortlevel >= 1)) {
            value = RunSynonymJob(value, key.synword, key.psortlevel);
            AppendFxEntry(QStringLiteral(">>") + W(item->name) + QStringLiteral("数据项伪原创结果："), value);
        }
        // The rewrite can leave the value blank, so the word tests are guarded a second time.
        if (!IsBlankW(value)) {
            // Returns 1 unless ContainsAnyLine finds one of the key_title lines in the value.
            if (!ContainsAnyLine(W(key.key_title), value)) {
                AppendLog(QStringLiteral("提示：") + ItemTitle + QStringLiteral("未包含关键词"), LogColour::Red);
                return 1;
            }
            QString word;
            // FindAnyLine fills word with the match, so the log can name it. This is the only path
            // that returns 2.
            if (FindAnyLine(W(key.mg_title), value, word)) {
                AppendLog(QStringLiteral("提示：") + ItemTitle + QStringLiteral("含有敏感词 “") + word + QStringLiteral("”"),
                          LogColour::Red);
                return 2;
            }
        }
        if (item->itemtrim) {
            value = TrimSpaceW(value);
            if (value.contains(u"#-0-#"))
                value = RegexReplace(value, u"[\\s　]*#-0-#[\\s　]*", u"#-0-#", false, true);
        }
    }

    // Line marks are restored for every value, blank ones included, before the value is stored and
    // tested for length.
    value = RestoreLineMarks(QStringView(value));
    item->value = G(value);

    const TRDataPost& post = article.Post;
    // When post.iscut is set the length is not tested here; CheckDuplicate cuts the title to the
    // range instead.
    if (!post.iscut && !LengthInRange(value, post)) {
        // An empty value fails the range only when Len_t_s is above 0. It then gets the
        // empty-title messages instead of the range hints.
        if (!value.isEmpty()) {
            AppendLog(QStringLiteral("状态：") + ItemTitle + QStringLiteral("字数大于或小于发布设置"), LogColour::Red);
            AppendLog(QStringLiteral("提示：1.请检查发布规则-基本设置中的") + ItemTitle + QStringLiteral("字数范围设置"),
                      LogColour::Green);
            AppendLog(QStringLiteral("提示：2.请参考信息栏-分析数据窗内容检查采集规则-数据项设置中的") + ItemTitle +
                          QStringLiteral("数据项采集规则以及它的关联整理组"),
                      LogColour::Green);
        } else {
            EmptyTitleMessages();
        }
        return 1;
    }
    // article.title changes only on success; every earlier return leaves the list title in place.
    article.title = value;
    return 0;
}

CheckRequest BuildCheckRequest(const TRDataPost& post, const QString& title, bool titleTranslated) {
    CheckRequest req;
    // Turning "&amp;" into "&" first, then every "&" into "&amp;", makes both spellings end as
    // "&amp;". That is the one separator the split uses; without the first step an existing
    // "&amp;" would become "&amp;amp;".
    QString address = ReplaceNoCaseW(post.URLchk, u"&amp;", u"&");
    address = ReplaceNoCaseW(address, u"&", u"&amp;");
    // A translated title has its own byte conversion; otherwise the title goes through the same
    // code-page conversion as the fixed text.
    const std::string titleBytes = titleTranslated ? ConvertTranslatedForPost(post.codepage, title)
                                                   : ConvertPostCodePage(false, post.codepage, G(title));
    const qsizetype q = address.indexOf(u'?');
    // The part before the query takes the title form-encoded, so it stays one address.
    const QString head = q < 0 ? address : address.left(q + 1);
    // The title marker in the head is matched without letter case. With no "?" the request has a
    // url and empty formData.
    req.url = G(ReplaceNoCaseW(head, u"<%title%>", W(FormEncode(titleBytes))));
    if (q < 0) return req;

    QStringList lines;
    for (const QString& piece : SplitText(QStringView(address).mid(q + 1), u"&amp;")) {
        const qsizetype eq = piece.indexOf(u'=');
        std::string line;
        // A piece without "=" is converted and encoded whole, and it is not listed in shownFields.
        if (eq < 0) {
            line = FormEncode(ConvertPostCodePage(false, post.codepage, G(piece)));
        } else {
            const QString name = TrimW(piece.left(eq));
            const QString valueTemplate = TrimW(piece.mid(eq + 1));
            // shownFields shows the readable title, not the converted bytes, for the posting view.
            req.shownFields += ReplaceNoCaseW(name, u"<%title%>", title) + QStringLiteral("=") +
                               ReplaceNoCaseW(valueTemplate, u"<%title%>", title) + kCrLf;
            // Each field converts its own text and takes the title bytes as they are.
            auto encodePart = [&](const QString& part) {
                std::string out;
                // KeepEmptyParts keeps a marker at either end. "<%title%>" alone splits into two
                // empty pieces, so the title goes in once. "a<%title%>b" gives
                // conv(a)+title+conv(b), and the whole is form-encoded once.
                const QStringList pieces = part.split(QStringLiteral("<%title%>"), Qt::KeepEmptyParts,
                                                      Qt::CaseInsensitive);
                for (qsizetype k = 0; k < pieces.size(); ++k) {
                    if (k > 0) out += titleBytes;
                    out += ConvertPostCodePage(false, post.codepage, G(pieces[k]));
                }
                return FormEncode(out);
            };
            line = encodePart(name) + "=" + encodePart(valueTemplate);
        }
        lines << W(line);
    }
    // The query joins the encoded lines with plain "&", while formData joins the same lines with
    // CR LF.
    const QString query = lines.join(u'&');
    req.url += G(query);
    req.formData = G(lines.join(kCrLf));
    return req;
}

CheckReply ClassifyCheckReply(const QString& reply) {
    const QString r = TrimQuestionMarks(QStringView(reply));
    // The tests run in order, so "1[no]" and "0[yes]" both count as existing.
    if (r.startsWith(u'1') || ContainsNoCaseW(r, u"[yes]")) return CheckReply::Exists;
    if (r.startsWith(u'0') || ContainsNoCaseW(r, u"[no]")) return CheckReply::New;
    return CheckReply::Invalid;
}

// Steps run as translate, then enforce or cut the length, then store the working title, then ask
// the site. article.title is overwritten with the translated, cut title before the request, even
// when the check then fails.
bool CheckDuplicate(TRDataFile& article) {
    const TRDataPost& post = article.Post;
    QString working = article.title;
    bool translated = false;
    // translated marks the result so BuildCheckRequest uses the byte conversion for translated
    // text.
    if (TranslatesField(post, post.ptitle)) {
        working = TranslateText(post.transmod, post.TransLang, post.codepage, G(article.title), article.Cj.accessdelay);
        translated = true;
        AppendBlankLine(LogView::CodeFx);
        AppendFxEntry(QStringLiteral(">>") + ItemTitle + QStringLiteral("翻译结果："), working);
        // Without cutting, a translated title must fit the range again, measured after trimming.
        if (!post.iscut && !LengthInRange(TrimW(working), post)) {
            AppendLog(QStringLiteral("状态：翻译后的") + ItemTitle + QStringLiteral("字数大于或小于发布设置"), LogColour::Red);
            AppendLog(QStringLiteral("提示：请检查发布规则-基本设置中的") + ItemTitle +
                          QStringLiteral("字数范围设置或查看信息栏-采集源码了解翻译信息"),
                      LogColour::Green);
            article.errflag = StepCodeValue(StepCode::Title);
            return false;
        }
    }
    // With cutting, a trimmed title of at least Len_t_s characters keeps its first Len_t_l. With a
    // range of 5 to 20, a 30-character title keeps 20 and a 3-character one fails. A negative
    // Len_t_l gives an empty title.
    if (post.iscut) {
        const QString trimmed = TrimW(working);
        if (trimmed.size() >= post.Len_t_s) {
            working = trimmed.left(std::max(0, post.Len_t_l));
        } else {
            if (trimmed.isEmpty()) {
                EmptyTitleMessages();
            } else {
                AppendLog(QStringLiteral("状态：") + ItemTitle + QStringLiteral("字数小于发布设置"), LogColour::Red);
                AppendLog(QStringLiteral("提示：1.请检查发布规则-基本设置中的") + ItemTitle +
                              QStringLiteral("字数范围设置或查看信息栏-采集源码了解翻译信息"),
                          LogColour::Green);
                AppendLog(QStringLiteral("提示：2.请查看信息栏-分析数据了解标题采集情况，以确认采集配置标题数据项设置正确"),
                          LogColour::Green);
                AppendLog(QStringLiteral("提示：3.请查看信息栏-发送代码了解标题参数情况，以确认发布配置标题参数设置正确"),
                          LogColour::Green);
            }
            article.errflag = StepCodeValue(StepCode::Title);
            return false;
        }
    }
    AppendLog(QStringLiteral("执行：检查文章重复"), LogColour::Black);
    article.title = working;
    if (post.URLchk.isEmpty() || EqualsNoCaseW(post.URLchk, u"http://")) return true;

    const CheckRequest req = BuildCheckRequest(post, working, translated);
    AppendLog(LogView::CodePost, QStringLiteral(">>检查参数项："), LogColour::Green);
    if (!req.shownFields.isEmpty()) AppendLog(LogView::CodePost, req.shownFields, LogColour::Black);
    AppendBlankLine(LogView::CodePost);

    AppendLog(LogView::CodeResult, QStringLiteral(">>检查返回代码："), LogColour::Green);
    QString reply;
    // Up to six passes: a reply that contains Settings.Trojancode is fetched again. After the
    // sixth pass the last reply is classified as it is.
    for (int pass = 1; pass <= 6; ++pass) {
        std::string bytes;
        bool ok = false;
        // Each pass tries at least once, and up to TryCount times while PostPage fails. The stop
        // flag is checked before every attempt, and a stop returns false without setting errflag.
        for (int attempt = 1; attempt <= std::max(1, TryCount); ++attempt) {
            if (CheckStop(StopRequest)) return false;
            ok = PostPage(W(req.url), QString(), QString(), req.formData, bytes, true, Settings.proxyget, false, false,
                          article.Cj.charset);
            if (ok || attempt >= TryCount) break;
            AppendLog(QStringLiteral("执行：重试检查文章重复"), LogColour::Green);
        }
        // A blank reply ends the check. While running and not stopped it is a check failure;
        // otherwise StopRequest is set and no error code is left.
        if (TrimA(bytes).empty()) {
            if (Running && !StopRequest) {
                AppendLog(QStringLiteral("状态：访问检查网址无返回值"), LogColour::Red);
                AppendLog(QStringLiteral("提示：1.请检查发布规则-基本设置中的检查网址填写是否正确，网址是否有效"),
                          LogColour::Green);
                article.errflag = StepCodeValue(StepCode::CheckFailed);
            } else {
                StopRequest = true;
            }
            return false;
        }
        reply = DecodePageBytes(bytes, 0);
        if (Settings.Trojancode.isEmpty() || !ContainsNoCaseW(reply, Settings.Trojancode)) break;
    }
    AppendLog(LogView::CodeResult, reply + kCrLf, LogColour::Black);
    // An invalid reply falls out of the switch to the messages below.
    switch (ClassifyCheckReply(reply)) {
    case CheckReply::Exists:
        AppendLog(QStringLiteral("状态：目标网站已有该文章"), LogColour::Red);
        article.errflag = StepCodeValue(StepCode::Duplicate);
        return false;
    case CheckReply::New:
        AppendLog(QStringLiteral("状态：文章没有重复"), LogColour::Black);
        return true;
    case CheckReply::Invalid:
        break;
    }
    AppendLog(QStringLiteral("状态：访问检查网址返回值无效"), LogColour::Red);
    AppendLog(QStringLiteral("提示：1.请查看信息栏-返回信息窗以了解具体原因"), LogColour::Green);
    AppendLog(QStringLiteral("提示：2.请检查发布规则-基本设置中的检查网址填写是否正确"), LogColour::Green);
    article.errflag = StepCodeValue(StepCode::CheckFailed);
    return false;
}

}  // namespace mk
