// Data items, data paging and the posting parameters of one article.
#include "runner/data_items.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/http.h"
#include "net/links.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "runner/article_access.h"
#include "runner/keyword_lines.h"
#include "runner/page_cut.h"
#include "runner/page_fetch.h"
#include "runner/step_log.h"
#include "runner/synonym_worker.h"
#include "text/htmlutil.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/tidy.h"
#include "text/valuetags.h"

#include <QCoreApplication>

namespace mk {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Separator between the pieces of a value built from several matches.
const QString kMark = QStringLiteral("#-0-#");
// Upper bound on the address list that logic paging builds.
constexpr int kMaxLogicPages = 2000;

// Case-insensitive tests: a rule without the content tag is not a page cut.
bool HasContentTag(QStringView rule) { return ContainsNoCaseW(rule, u"<%content%>"); }
bool HasFileidTag(QStringView rule) { return ContainsNoCaseW(rule, u"<%fileid%>"); }

// Returns void so rule checks can end their caller with "return RuleError(...)".
void RuleError(const char16_t* error, const char16_t* hint) {
    AppendLog(QString::fromUtf16(error), LogColour::Red);
    AppendLog(QString::fromUtf16(hint), LogColour::Green);
}

void AppendUnique(QStringList& urls, const QString& url) {
    if (!urls.contains(url)) urls << url;
}

// Appends the data page's matches of every item that continues over data pages.
void CollectPageMatches(TRDataFile& article, const QString& page) {
    // Only items marked to continue over data pages and cut with the content tag collect. Example:
    // value "A" and a new match "B" give "A#-0-#B".
    for (TRParaItem& item : article.Items) {
        if (!item.itemissp) continue;
        const QString rule = W(item.rule);
        if (!HasContentTag(rule)) continue;
        const QString found = CutContentRule(rule, page, item.itemglobal, W(item.name));
        if (found.isEmpty()) continue;
        QString value = W(item.value);
        if (!value.isEmpty()) value += kMark;
        item.value = G(value + found);
    }
}

bool PageHolds(const QString& page, const std::string& code) { return ContainsNoCaseW(page, W(code)); }

// True, with a logged notice, only when the value is empty and the item forbids empty values.
bool RequiredEmpty(const TRParaItem& item, const QString& value) {
    if (!value.isEmpty() || !item.itemnull) return false;
    AppendLog(QStringLiteral("提示：有不允许空值的数据项 [") + W(item.name) + QStringLiteral("] 整理结果为空"),
              LogColour::Red);
    return true;
}

}  // namespace

// Returns 0 when done, 1 on a stop or an empty required item, and 2 when the content fails the
// keyword or sensitive-word test. The first pass cuts raw values, data pages then append their
// matches, and the second pass tidies, fixes links, rewrites and checks each value.
int AnalyseDataItems(TRDataFile& article) {
    AppendLog(QStringLiteral("执行：数据项分析开始"), LogColour::Black);
    const TRDataCj& cj = article.Cj;
    const TRDataKey& key = article.Key;
    const std::string titleName = G(ItemTitle);

    for (TRParaItem& item : article.Items) {
        if (!item.Used) continue;
        if (CheckStop(StopRequest)) return 1;
        QCoreApplication::processEvents();  // keeps the window responsive on many items
        if (item.name == titleName) {
            item.value = G(article.title);
            continue;
        }
        QString value;
        // The thumbnail and article-address items take the article's own values only when they
        // have no rule; a rule overrides them.
        if (item.name == G(ItemThumb)) value = article.litpic;
        if (item.name == G(ItemArticleUrl)) value = article.link;
        if (!item.rule.empty()) {
            const QString rule = W(item.rule);
            value = HasContentTag(rule) ? CutContentRule(rule, PageTextOf(article, item.PageLevel), item.itemglobal,
                                                         W(item.name))
                                        : FixedRuleText(rule);
        }
        item.value = G(value);
    }

    if (CheckStop(StopRequest)) return 1;
    // Data pages are collected between the passes, so their appended matches are tidied and
    // checked with the rest.
    CollectDataPages(article);

    for (TRParaItem& item : article.Items) {
        if (!item.Used || item.name == titleName) continue;
        if (CheckStop(StopRequest)) return 1;
        QCoreApplication::processEvents();  // keeps the window responsive on many items
        const QString name = W(item.name);
        const bool hasRule = !item.rule.empty();
        QString value = W(item.value);

        AppendLog(LogView::CodeFx, QStringLiteral(">>") + name + QStringLiteral("数据项分析结果："), LogColour::Blue);
        if (!IsBlankW(value))
            AppendLog(LogView::CodeFx, value, LogColour::Black);
        else if (hasRule)
            AppendLog(LogView::CodeFx, QStringLiteral("无匹配结果，请检查数据项采集规则"), LogColour::Red);
        AppendBlankLine(LogView::CodeFx);

        if (item.itemdecode && !IsBlankW(value)) value = DecodeAllEscapes(value);
        value = ApplyTidyGroup(cj.zhengliitem, value, W(item.itemglz), &article);
        AppendFxEntry(QStringLiteral(">>") + name + QStringLiteral("数据项整理结果："), value);
        // The value is stored before returning, so the row keeps what the failed item held.
        if (RequiredEmpty(item, value)) {
            item.value = G(value);
            return 1;
        }
        // A blank value from a rule skips link fixing, rewriting and the content tests. A blank
        // value without a rule goes on.
        if (IsBlankW(value) && hasRule) {
            item.value = G(value);
            continue;
        }
        if (item.itemdecode && !IsBlankW(value)) value = DecodeAllEscapes(value);

        const std::string pageUrl = PageUrlOf(article, item.PageLevel);
        // Link lists become one link per line. The rewritten list is only taken when
        // AbsolutizeLinkList succeeds; otherwise the value keeps its "#-0-#" separators.
        if (item.itemisurl) {
            QString list = value;
            list.replace(kMark, kCrLf);
            if (AbsolutizeLinkList(pageUrl, list)) value = list;
        } else {
            AbsolutizeHtmlLinks(pageUrl, value, UrlAttrAlternatives(cj), cj.ljxzlw);
        }
        AppendFxEntry(QStringLiteral(">>") + name + QStringLiteral("数据项网址修正补全结果："), value);

        // Synonym rewriting needs the item's flag, a non-blank value, and either a synonym list or
        // a level of at least 1.
        if (item.itemfake && !IsBlankW(value) && (!key.synword.isEmpty() || key.psortlevel >= 1)) {
            value = RunSynonymJob(value, key.synword, key.psortlevel);
            AppendFxEntry(QStringLiteral(">>") + name + QStringLiteral("数据项伪原创结果："), value);
        }

        // Only the content item is tested. A missing keyword or a found sensitive word ends the
        // analysis with 2, and the tested value is stored first.
        if (name == ItemContent && !IsBlankW(value)) {
            if (!ContainsAnyLine(W(key.key_content), value)) {
                AppendLog(QStringLiteral("提示：文章正文未含有关键词"), LogColour::Red);
                item.value = G(value);
                return 2;
            }
            QString word;
            if (FindAnyLine(W(key.mg_content), value, word)) {
                AppendLog(QStringLiteral("提示：文章正文含有敏感词 “") + word + QStringLiteral("”"), LogColour::Red);
                item.value = G(value);
                return 2;
            }
        }
        // Required-empty is checked again here, since trimming can leave nothing.
        if (item.itemtrim) value = TrimItemPieces(value);
        item.value = G(value);
        if (RequiredEmpty(item, value)) return 1;
    }
    AppendLog(QStringLiteral("状态：数据项分析完成"), LogColour::Black);
    return 0;
}

// ---- data paging ----------------------------------------------------------------------

void AnalysePageLinks(const TRDataCj& rule, const QString& page, QStringList& urls) {
    // With a region rule the links are searched only inside the cut region; a region with no match
    // adds no addresses.
    QString area = page;
    const QString region = W(rule.RLpage);
    if (!IsBlankW(region)) {
        area = CutPagingArea(region, page);
        if (IsBlankW(area)) {
            AppendLog(QStringLiteral("提示：数据分页-分析分页区域无匹配"), LogColour::Black);
            return;
        }
        AppendSection(LogView::CodeFx, QStringLiteral(">>分页区域分析结果："), area);
    }
    const QString links = CutPagingLinks(W(rule.RLpageurl), area);
    if (links.isEmpty()) {
        AppendLog(QStringLiteral("提示：数据分页-分析分页链接无匹配"), LogColour::Black);
        return;
    }
    AppendSection(LogView::CodeFx, QStringLiteral(">>分页链接分析结果："), links);
    // Found links are completed against the site root and base folder of the first address, the
    // article page; urls.value(0) gives an empty address when the list is empty.
    const std::string first = G(urls.value(0));
    const QString root = W(UrlSiteRoot(first));
    const QString base = W(UrlBaseFolder(first));
    const QString templ = W(rule.URLpage);
    for (const QString& found : links.split(kCrLf)) {
        QString link = IsBlankW(templ) ? found : ReplaceNoCaseW(templ, u"<%fileid%>", found);
        link = TrimW(W(NormalizeUrl(G(link))));
        // AppendUnique keeps pagination links repeated on later pages from being queued twice.
        AppendUnique(urls, CompleteCutAddress(link, root, base));
    }
}

bool BuildLogicPageUrls(const TRDataCj& rule, const QString& firstUrlIn, QStringList& urls) {
    const QString firstUrl = firstUrlIn;  // may be an entry of urls itself
    // The list is reset so the first address always stays at index 0.
    urls = QStringList{firstUrl};
    // The fileid is cut from the first address with the decomposition rule; an empty result ends
    // logic paging.
    const QString fileid =
        TrimW(CutFirst(TagGroupPattern(W(rule.subpageRL2), u"<%fileid%>", true), firstUrl, u"分页网址分解"));
    if (IsBlankW(fileid)) {
        AppendLog(QStringLiteral("警告：分页网址分解结果为空！"), LogColour::Purple);
        return false;
    }
    AppendSection(LogView::CodeFx, QStringLiteral(">>分页网址分解结果："), fileid);

    const QString startText = TrimW(W(rule.subpagestart));
    const QString endText = TrimW(W(rule.subpageend));
    int64_t start = 0, end = 0;
    if (!ParseTagInteger(startText, start)) {
        AppendLog(QStringLiteral("错误：数据分页-逻辑方式中分页增量起始编号必须为数字"), LogColour::Red);
        return false;
    }
    if (!ParseTagInteger(endText, end)) {
        AppendLog(QStringLiteral("错误：数据分页-逻辑方式中分页增量结束编号必须为数字"), LogColour::Red);
        return false;
    }
    const std::string first = G(firstUrl);
    const QString templ = CompleteCutAddress(ReplaceNoCaseW(W(rule.subpageurl2), u"<%fileid%>", fileid),
                                             W(UrlSiteRoot(first)), W(UrlBaseFolder(first)));
    const int64_t low = std::min(start, end);
    const int64_t high = std::max(start, end);
    const int64_t step = rule.subpagestep;
    // Numbers are zero-padded to the width of the lower bound's text. Example: start "01", end
    // "10", step 1 gives 01, 02 … 10, and "10" equals endText, so the loop stops.
    const int padWidth = int(start < end ? startText.size() : endText.size());
    int64_t n = start;
    QString number = startText;
    for (;;) {
        AppendUnique(urls, TrimW(W(NormalizeUrl(G(ReplaceNoCaseW(templ, u"<%step%>", number))))));
        // The end page belongs to the range: stop once it is in, or when the next number
        // would leave the range (a step of 0 or less gives the start page only).
        if (number == endText || start == end || step <= 0) break;
        n = start < end ? n + step : n - step;
        // A step that jumps over the end stops at the range edge. Example: start 1, end 10, step 4
        // gives 1, 5, 9; 13 is out of range.
        if (n < low || n > high) break;
        number = QString::number(n);
        if (number.size() < padWidth) number = QString(padWidth - number.size(), u'0') + number;
        // The check runs before the next append, so the list holds at most kMaxLogicPages + 1
        // addresses, the first included.
        if (urls.size() > kMaxLogicPages) {
            AppendLog(QStringLiteral("提示：分页数量已超过上限，更多将忽略"), LogColour::Green);
            break;
        }
        QCoreApplication::processEvents();
    }
    AppendSection(LogView::CodeFx, QStringLiteral(">>分页网址合成结果:"), urls.join(kCrLf));
    return true;
}

QString FetchDataPage(const TRDataCj& rule, const QString& url, const QString& referer, bool collectMode) {
    AppendLog(QStringLiteral("执行：开始采集分页： ") + W(MaskUrlPassword(G(url))), LogColour::Black);
    std::string address = G(url);
    // An address that may not be followed yields an empty page, which ends the paging loops.
    if (!MayFollow(address)) return {};
    QString text;
    const FetchEnd end = FetchRulePage(rule, address, G(referer), false, text);
    if (end == FetchEnd::Stopped) return {};
    // When every try failed outside a running job, a stop is requested rather than a hint logged.
    if (end == FetchEnd::AllFailed) {
        if (Running)
            AppendLog(QStringLiteral("提示：未访问到分页网址，请检查分页网址是否正确"), LogColour::Black);
        else
            StopRequest = true;
        return {};
    }
    if (text.isEmpty()) {
        if (collectMode) AppendLog(QStringLiteral("提示：未取得分页网页源码"), LogColour::Black);
        return {};
    }
    AppendSection(LogView::Code, QStringLiteral(">>分页") + W(MaskUrlPassword(G(url))) + QStringLiteral("源文件:"), text);
    AppendLog(QStringLiteral("状态：分页采集完成"), LogColour::Black);
    return text;
}

void CollectDataPages(TRDataFile& article) {
    const TRDataCj& cj = article.Cj;
    const int level = article.SubPageLevel;
    // Paging needs a mode and a fetched page at the sub-page level; otherwise nothing happens.
    if (cj.subpageflag == 0 || level < 0 || size_t(level) >= article.PageTexts.size()) return;
    QStringList urls{W(article.PageUrls[size_t(level)])};
    QString current = article.PageTexts[size_t(level)];

    if (cj.subpageflag == 1) {
        const QString region = W(cj.RLpage), link = W(cj.RLpageurl), templ = W(cj.URLpage);
        if (!IsBlankW(region) && !HasContentTag(region))
            return RuleError(u"错误：数据分页-采集方式中分页区域规则无效", u"提示：请检查采集规则-数据分页-采集方式中的分页区域规则");
        if (IsBlankW(link) || !HasFileidTag(link))
            return RuleError(u"错误：数据分页-采集方式中分页链接规则未填或无效", u"提示：请检查采集规则-数据分页-采集方式中的分页链接规则");
        if (!IsBlankW(templ) && !HasFileidTag(templ))
            return RuleError(u"错误：数据分页-采集方式中分页网址合成无效", u"提示：请检查采集规则-数据分页-采集方式中的分页网址合成栏");
        // Each round reads the links of the page just fetched, so pagination links are discovered
        // page by page. Example: subpagemax 3 fetches at most urls[1] and urls[2], since the
        // article page counts as one.
        for (int i = 1; i < cj.subpagemax; ++i) {
            QCoreApplication::processEvents();
            if (CheckStop(StopRequest)) return;
            AnalysePageLinks(cj, current, urls);
            if (i >= urls.size() || CheckStop(StopRequest)) return;
            // The previous page's address is sent as the referer.
            const QString page = FetchDataPage(cj, urls[i], urls[i - 1], true);
            if (page.isEmpty()) return;
            CollectPageMatches(article, page);
            current = page;
        }
        return;
    }
    if (cj.subpageflag != 2) return;
    if (IsBlankW(W(cj.subpageRL2)) || !HasFileidTag(W(cj.subpageRL2)))
        return RuleError(u"错误：数据分页-逻辑方式中当前网址分解规则未填或无效", u"提示：请检查采集规则-数据分页-逻辑方式中的当前网址分解栏");
    if (cj.subpagestart.empty())
        return RuleError(u"错误：数据分页-逻辑方式中分页增量起始编号未填", u"提示：请检查采集规则-数据分页-逻辑方式中的分页增量起始编号栏");
    if (cj.subpageend.empty())
        return RuleError(u"错误：数据分页-逻辑方式中分页增量结束编号未填", u"提示：请检查采集规则-数据分页-逻辑方式中的分页增量结束编号栏");
    if (cj.subpageurl2.empty() || !HasFileidTag(W(cj.subpageurl2)))
        return RuleError(u"错误：数据分页-逻辑方式中分页网址合成规则未填或无效", u"提示：请检查采集规则-数据分页-逻辑方式中的分页网址合成栏");
    if (!BuildLogicPageUrls(cj, urls.first(), urls)) return;
    for (qsizetype i = 1; i < urls.size(); ++i) {
        QCoreApplication::processEvents();
        if (CheckStop(StopRequest)) return;
        const QString page = FetchDataPage(cj, urls[i], urls[i - 1], false);
        if (page.isEmpty()) return;
        const bool holds = PageHolds(page, cj.subpagecode);
        // Without a code every page counts as valid.
        const bool valid = cj.subpagecode.empty() || (holds && cj.spcodevalid == 1) || (!holds && cj.spcodevalid == 0);
        if (!valid) {
            AppendLog(QStringLiteral("提示：非有效分页"), LogColour::Black);
            return;
        }
        // Matches are collected before the end test, so the last page's content is kept.
        CollectPageMatches(article, page);
        if (!cj.subpageendcode.empty()) {
            const bool endHolds = PageHolds(page, cj.subpageendcode);
            // The end is reached when the code is found and spendcodevalid is non-zero, or is
            // absent and spendcodevalid is 0.
            if ((endHolds && cj.spendcodevalid != 0) || (!endHolds && cj.spendcodevalid == 0)) {
                AppendLog(QStringLiteral("提示：已到达尾页"), LogColour::Black);
                return;
            }
        }
    }
}

// ---- posting parameters ---------------------------------------------------------------

int FillPostParas(TRDataFile& article) {
    for (TRpostpara& para : article.PostParas) {
        // Parameters with an empty template are skipped and keep their previous PostValue.
        if (para.value.empty()) continue;
        QString text = W(para.value);
        // The template's own tags first, so text that the article brings in is never
        // expanded or cut afterwards.
        ExpandTimeTags(text);
        text = ExpandRandomTags(text);
        text = FixedRuleText(text);
        // Data tags in one pass: a used item's value goes in as it is, any other tag goes.
        QString out;
        qsizetype from = 0;
        for (;;) {
            const qsizetype open = text.indexOf(u"<[", from);
            // A "<[" without a closing "]>" ends the scan, and the rest is copied unchanged.
            if (open < 0) break;
            const qsizetype close = text.indexOf(u"]>", open + 2);
            if (close < 0) break;
            out += QStringView(text).mid(from, open - from);
            const QString name = text.mid(open + 2, close - open - 2);
            for (const TRParaItem& item : article.Items) {
                // Names compare case-insensitively; the first used item with the name wins.
                // Example: "A<[title]>B<[x]>" with a used item title of "T" and no item x gives
                // "ATB".
                if (item.Used && EqualsNoCaseW(W(item.name), name)) {
                    out += W(item.value);
                    break;
                }
            }
            from = close + 2;
        }
        out += QStringView(text).mid(from);
        para.PostValue = G(out);
    }
    // Always 0.
    return 0;
}

}  // namespace mk
