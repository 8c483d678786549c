// The list run of the current plan: address rotation, list page, link area, items,
// filters and the store into table list.
#include "runner/list_step.h"

#include "common/settings.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "runner/article_step.h"
#include "runner/keyword_lines.h"
#include "runner/page_cut.h"
#include "runner/page_fetch.h"
#include "runner/restart_check.h"
#include "runner/run_steps.h"
#include "runner/step_log.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "storage/write_transaction.h"
#include "text/htmlutil.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/valuetags.h"

#include <QCoreApplication>

#include <algorithm>
#include <numeric>

namespace mk {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

void Block(QString& paras, const QString& name, const QString& value) {
    if (!paras.isEmpty()) paras += kCrLf;
    paras += QStringLiteral("<@") + name + QStringLiteral("@>") + value + QStringLiteral("<@/") + name +
             QStringLiteral("@>");
}

}  // namespace

QString StripLineBreaks(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value)
        if (c != u'\f' && c != u'\n' && c != u'\r' && c != u'\t' && c != u'\v') out += c;
    return out;
}

bool LoadListRules(const QString& planId, TRDataPlan& plan, TRDataFile& file, QString* error) {
    const auto fail = [error](const QString& message) {
        if (error) *error = message;
        return false;
    };
    LoadPlan(planId, plan);
    if (CheckPlan(plan) != 0) return fail(W(plan.ErrMsg));
    LoadCjRule(QString::number(plan.rulecj), file.Cj);
    if (CheckCjRule(file.Cj, plan.name) != 0) return fail(W(file.Cj.ErrMsg));
    LoadKeyRule(QString::number(plan.rulemg), file.Key);
    if (CheckKeyRule(file.Key, plan.name) != 0) return fail(file.Key.ErrMsg);
    // The posting rule is checked too, before anything is fetched: a list whose articles
    // could not be posted is not collected.
    LoadPostRule(QString::number(plan.rulepost), file.Post);
    if (CheckPostRule(file.Post, plan.name) != 0) return fail(file.Post.ErrMsg);
    if (error) error->clear();
    return true;
}

bool RoadLoadListRules(const QString& planId, TRDataPlan& plan, TRDataFile& file, QString* error) {
    bool usable = false;
    ReadOnRoad([&] {
        plan = TRDataPlan{};
        file = TRDataFile{};
        usable = LoadListRules(planId, plan, file, error);
        return !usable && (plan.Held || file.Cj.Held || file.Key.Held || file.Post.Held);
    });
    return usable;
}

bool TakeListUrl(TRDataFile& file) {
    file.listlink.clear();
    AppendLog(QStringLiteral("执行：获取列表网页地址"), LogColour::Black);
    QStringList lines = MemoLines(W(file.Cj.Urllist));
    if (!lines.isEmpty()) {
        QString templ = TrimW(lines.first());
        const std::string address = G(NextListUrl(templ));
        lines.append(templ);
        lines.removeFirst();
        const QString text = lines.join(kCrLf);
        QString failure;
        const int code = RunWhenDatabaseFree([&] {
            AdHocQuery q;
            q.SetSql(QStringLiteral("update rule_c set Urllist=:Urllist where id=:id"));
            q.Bind(QStringLiteral("Urllist"), text);
            q.Bind(QStringLiteral("id"), file.Cj.id);
            if (q.Exec()) return 0;
            failure = q.LastError();
            return q.LastErrorCode() ? q.LastErrorCode() : -1;
        });
        // Stopped while another program held the database: nothing is fetched.
        if (IsHeldByAnotherProgram(code)) {
            CheckStop(StopRequest);
            AppendLog(QStringLiteral("状态：操作停止"), LogColour::Black);
            return false;
        }
        // A write refused on its own account is passed over: the list still rotates in
        // this run. A database that takes no writes ends the run before anything is
        // fetched; the rule keeps its list, so the next run takes this address again.
        if (IsUnwritableDatabase(code)) {
            StopOnUnwritableDatabase(QStringLiteral("错误：列表网址无法写入数据库，自动工作已停止：") + failure);
            return false;
        }
        file.Cj.Urllist = G(text);
        file.listlink = address;
    } else {
        AppendLog(QStringLiteral("错误：采集规则缺少列表网址！"), LogColour::Red);
    }
    if (!file.listlink.empty()) {
        AppendLog(LogView::CodeFx, QStringLiteral(">>列表网址："), LogColour::Blue);
        AppendLog(LogView::CodeFx, W(MaskUrlPassword(file.listlink)), LogColour::Black);
        AppendSeparator(LogView::CodeFx);
    } else {
        AppendLog(QStringLiteral("错误：未取得有效的列表网址，请检查采集规则-列表设置！"), LogColour::Red);
    }
    return true;
}

QString FetchListPage(TRDataFile& file) {
    if (file.listlink.empty()) return {};
    const QString shown = W(MaskUrlPassword(file.listlink));
    AppendLog(QStringLiteral("执行：采集列表网页 ") + shown, LogColour::Black);
    QString text;
    std::string url = file.listlink;
    const FetchEnd end = FetchRulePage(file.Cj, url, std::string(), true, text, [&] {
        AppendLog(LogView::Code, QStringLiteral("访问列表网址:"), LogColour::Blue);
        AppendLog(LogView::Code, shown, LogColour::Black);
    });
    if (end == FetchEnd::Stopped) return {};
    if (end == FetchEnd::AllFailed) {
        if (Running) {
            AppendLog(QStringLiteral("错误：访问列表网址失败！"), LogColour::Red);
            AppendLog(QStringLiteral("提示：请检查采集规则-列表设置中列表网址及自动列表网址"), LogColour::Green);
        } else {
            StopRequest = true;
            AppendLog(QStringLiteral("状态：操作停止！"), LogColour::Black);
        }
        return {};
    }
    if (text.isEmpty()) {
        AppendLog(QStringLiteral("错误：未采集到列表网页源文件！"), LogColour::Red);
        return {};
    }
    AppendSection(LogView::Code, QStringLiteral("列表网页源文件："), text + kCrLf);
    return text;
}

QString CutListArea(const TRDataCj& cj, const QString& page) {
    if (page.isEmpty() || cj.RLlist.empty()) return page;
    QString pattern = W(cj.RLlist);
    ContentPatternToRegex(pattern);
    return CutJoin(pattern, page, u"", u"列表区域");
}

QString CutListRegion(const TRDataFile& file, const QString& page) {
    if (page.isEmpty()) return {};
    AppendLog(QStringLiteral("执行：分析列表区域"), LogColour::Black);
    if (file.Cj.RLlist.empty()) return page;
    const QString region = CutListArea(file.Cj, page);
    if (region.isEmpty())
        AppendLog(QStringLiteral("错误：列表区域分析无结果，请检查列表区域规则！"), LogColour::Red);
    return region;
}

bool CollectListItems(const TRDataFile& file, const QString& region, ListItems& items) {
    if (region.isEmpty()) return false;
    AppendLog(QStringLiteral("执行：分析列表项"), LogColour::Black);
    const QString itemPattern = W(file.Cj.RLlisttitle);
    if (!ContainsNoCaseW(itemPattern, u"<%fileid%>")) {
        AppendLog(QStringLiteral("错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"), LogColour::Red);
        return false;
    }
    const Tregpara matches = CutFields(itemPattern, region, true, u"列表分析");
    if (matches.empty()) {
        AppendLog(QStringLiteral("错误：列表分析无结果，请检查采集规则-列表设置中的列表分析规则！"), LogColour::Red);
        return false;
    }
    ParseListItems(file, matches, items);
    return true;
}

void ParseListItems(const TRDataFile& file, const Tregpara& matches, ListItems& items) {
    const TRDataCj& cj = file.Cj;
    QString templ = TrimW(W(cj.Urlfile));
    if (templ.isEmpty()) templ = QStringLiteral("<%fileid%>");
    const QString root = W(UrlSiteRoot(file.listlink));
    const QString base = W(UrlBaseFolder(file.listlink));

    const int n = int(matches.size());
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (cj.sort == 2) {
        for (int j = 0; j < n; ++j) {
            const int k = RandomInt(n - j);
            const int picked = order[size_t(k)];
            order.erase(order.begin() + k);
            order.push_back(picked);
        }
    } else if (cj.sort == 1) {
        std::reverse(order.begin(), order.end());
    }
    const int target = (!cj.getall && cj.getnum > 0 && n > cj.getnum) ? cj.getnum : n;

    const QString keyTitle = W(file.Key.key_title);
    const QString badTitle = W(file.Key.mg_title);
    for (int index : order) {
        if (items.size() >= target) break;
        QCoreApplication::processEvents();
        QString link = templ;
        QString fileid, title, litpic, paras;
        bool titled = false;
        for (const Tsubpara& field : matches[size_t(index)]) {
            const QString name = QString::fromLatin1(field[0]);
            // The address fields go into the link without their line breaks too.
            QString raw = W(field[1]);
            if (name == u"fileid") {
                fileid = raw = StripLineBreaks(raw);
            } else if (name == u"title") {
                title = raw = StripLineBreaks(raw);
                titled = true;
            } else if (name == u"litpic") {
                litpic = raw = StripLineBreaks(raw);
            } else if (name == u"itemdata1") {
                Block(paras, ItemExtra1, raw);
            } else if (name == u"itemdata2") {
                Block(paras, ItemExtra2, raw);
            } else if (name == u"itemdata3") {
                Block(paras, ItemExtra3, raw);
            }
            link = ReplaceNoCaseW(link, QStringLiteral("<%") + name + QStringLiteral("%>"), raw);
        }
        link = CompleteCutAddress(W(NormalizeUrl(G(link))), root, base);

        if (titled) {
            QString found;
            if (title.size() < cj.len_t || title.size() > cj.lentl) continue;
            if (!ContainsAnyLine(keyTitle, title)) continue;
            if (FindAnyLine(badTitle, title, found)) continue;
        } else {
            title = fileid;
        }
        if (fileid.isEmpty()) continue;
        items.titles << title;
        items.links << link;
        items.litpics << litpic;
        items.paras << paras;
    }
}

bool StoreListItems(const TRDataFile& file, const TRDataPlan& plan, const ListItems& items) {
    if (items.size() == 0) {
        AppendLog(QStringLiteral("状态：无可用列表项"), LogColour::Black);
        AppendLog(QStringLiteral("提示：1.当前列表网址中符合条件的文章可能已采集完成"), LogColour::Green);
        AppendLog(QStringLiteral("提示：2.请在采集规则-列表设置中使用测试工具以检查列表分析规则设置正确"),
                  LogColour::Green);
        return false;
    }
    AppendLog(QStringLiteral("执行：开始更新采集列表"), LogColour::Black);

    QString condition;
    switch (plan.chkmode) {
    case 0: condition = QStringLiteral("link=:link"); break;
    case 1: condition = QStringLiteral("title=:title"); break;
    case 2: condition = QStringLiteral("link=:link and title=:title"); break;
    default: break;
    }
    const bool checkTitle = plan.chkmode == 1 || plan.chkmode == 2;
    // "+planid" keeps the plan out of the index choice: the link and title indexes find
    // the row at the same cost however many rows the table holds.
    const QString checkSql = plan.selfchk
        ? QStringLiteral("select top 1 id from list where +planid=:planid and ") + condition
        : QStringLiteral("select top 1 id from list where ") + condition;
    const QString insertSql = QStringLiteral(
        "insert into list(planid,cid,listlink,title,link,litpic,paras,chkflag,actionflag,posttime,"
        "postflag,errflag) values(:planid,:cid,:listlink,:title,:link,:litpic,:paras,false,false,now(),"
        "false,false)");
    const QString listlink = W(file.listlink);

    // The write lock is taken before the first duplicate check reads, so a lock that
    // another program holds for a moment is waited for instead of refusing the first row.
    // While another program holds the database past the wait, the whole store is tried
    // again once it lets go: its rows are stored all together or not at all.
    int count = 0;
    QString report;
    bool result = true;
    QString unwritable;  // why the database took no more rows
    QString warning;     // the transaction failed on its own account
    const int failure = RunWhenDatabaseFree([&]() -> int {
        count = 0;
        report.clear();
        result = true;
        unwritable.clear();
        warning.clear();
        WriteTransaction transaction(DM->Conn);
        if (!transaction.Begin()) {
            if (IsUnwritableDatabase(transaction.LastErrorCode())) {
                unwritable = transaction.LastError();
                return transaction.LastErrorCode();
            }
            warning = transaction.LastError();
            return 0;
        }
        int unwritableCode = 0;
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (StopRequest) {
                AppendLog(QStringLiteral("状态：操作停止"), LogColour::Black);
                result = false;
                break;
            }
            QCoreApplication::processEvents();
            QString title = items.titles[i];
            CollapseSpaces(title);
            const QString& link = items.links[i];
            if (!condition.isEmpty()) {
                if (checkTitle && IsBlankW(title)) continue;
                AdHocQuery check;
                check.SetSql(checkSql);
                if (plan.selfchk) check.Bind(QStringLiteral("planid"), plan.id);
                if (plan.chkmode != 1) check.Bind(QStringLiteral("link"), link);
                if (checkTitle) check.Bind(QStringLiteral("title"), title);
                if (!check.Open()) {
                    AppendLog(QStringLiteral("警告：文章网址") + link +
                                  QStringLiteral("有误，不能查询是否已存在该文章，处理下一篇"),
                              LogColour::Purple);
                    continue;
                }
                if (!check.Eof() || IsBlankW(title)) continue;
            }
            AdHocQuery insert;
            insert.SetSql(insertSql);
            insert.Bind(QStringLiteral("planid"), plan.id);
            insert.Bind(QStringLiteral("cid"), plan.rulecj);
            insert.Bind(QStringLiteral("listlink"), listlink);
            insert.Bind(QStringLiteral("title"), title);
            insert.Bind(QStringLiteral("link"), link);
            insert.Bind(QStringLiteral("litpic"), items.litpics[i]);
            insert.Bind(QStringLiteral("paras"), items.paras[i]);
            if (!insert.Exec()) {
                // A row refused on its own account (a unique index, say) is passed over; a
                // database that takes no writes refuses every further row too.
                if (IsUnwritableDatabase(insert.LastErrorCode())) {
                    unwritable = insert.LastError();
                    unwritableCode = insert.LastErrorCode();
                    break;
                }
                AppendLog(LogView::CodeFx, QStringLiteral("警告：") + insert.LastError(), LogColour::Red);
                continue;
            }
            ++count;
            report += QString::number(count) + QStringLiteral(".") + link + kCrLf;
        }
        // Another program's hold met inside the store: none of it is kept, it is tried
        // again whole.
        if (IsHeldByAnotherProgram(unwritableCode)) return unwritableCode;
        // The rows stored before a stop or a refused row are kept. When they cannot be
        // committed (or the database already dropped them) none of this run's rows is
        // stored; their items are new again to the duplicate check of a later run.
        if (!transaction.Commit()) {
            if (unwritable.isEmpty() && !IsUnwritableDatabase(transaction.LastErrorCode())) {
                warning = transaction.LastError();
                return 0;
            }
            if (unwritable.isEmpty()) {
                unwritable = transaction.LastError();
                unwritableCode = transaction.LastErrorCode();
            }
            count = 0;
            report.clear();
        }
        return unwritableCode;
    });
    if (IsHeldByAnotherProgram(failure)) {
        // Stopped while another program held the database: nothing of this list is stored.
        CheckStop(StopRequest);
        AppendLog(QStringLiteral("状态：操作停止"), LogColour::Black);
        return false;
    }
    if (!warning.isEmpty()) {
        AppendLog(QStringLiteral("警告：") + warning, LogColour::Red);
        return false;
    }
    if (!unwritable.isEmpty()) {
        if (count > 0) AppendSection(LogView::CodeFx, QStringLiteral(">>列表项更新结果："), report);
        StopOnUnwritableDatabase(QStringLiteral("错误：采集列表无法写入数据库，已入库") + QString::number(count) +
                                 QStringLiteral("篇，自动工作已停止：") + unwritable);
        return false;
    }
    if (!result) return false;
    if (count > 0) AppendSection(LogView::CodeFx, QStringLiteral(">>列表项更新结果："), report);
    AppendLog(QStringLiteral("状态：采集列表结束，入库数量：") + QString::number(count), LogColour::Blue);
    return true;
}

namespace {
void RunListRoad(RunContext& ctx);
}  // namespace

void RunListStep(RunContext& ctx) {
    // The step's reads wait for another program's hold; a stop during that wait ends the
    // step with nothing decided from the read.
    const RoadReadsMayWait mayWait;
    try {
        RunListRoad(ctx);
    } catch (const DatabaseHeldRead&) {
        CheckStop(StopRequest);
        AppendLog(QStringLiteral("状态：操作停止"), LogColour::Black);
    }
}

namespace {

void RunListRoad(RunContext& ctx) {
    if (CheckStop(StopRequest) || CurPlanId.isEmpty()) return;
    CheckRestart(ctx);
    if (!WaitUntilDatabaseReadable()) return;
    // An article's mark left unwritten by a stop goes in before anything else.
    if (!WriteHeldArticleMarks()) return;

    {
        AdHocQuery q;
        q.SetSql(QStringLiteral("SELECT name FROM plan where id=:id"));
        q.Bind(QStringLiteral("id"), CurPlanId.toInt());
        if (q.Open() && !q.Eof()) {
            const QString name = q.FieldText(QStringLiteral("name"));
            if (!name.isEmpty() && ctx.showPlanName) ctx.showPlanName(name);
        }
    }
    ClearViews(QString());
    AppendBlankLine(LogView::Info);
    AppendLog(LogTimeStamp() + kCrLf + QStringLiteral("执行：采集目录开始"), LogColour::Blue);

    TRDataPlan plan;
    TRDataFile file;
    // The plan or one of its rules fails its check: the run control takes the plan out of
    // the rotation; its articles wait.
    const auto refused = [&](const QString& message) {
        AppendLog(message, LogColour::Red);
        if (ctx.planRulesFailed) ctx.planRulesFailed(CurPlanId);
        return false;
    };
    const bool ok = [&] {
        QString error;
        const bool usable = RoadLoadListRules(CurPlanId, plan, file, &error);
        ArticleDelay = plan.plandelay;
        if (!usable) return refused(error);
        if (CheckStop(StopRequest)) return false;
        if (!TakeListUrl(file) || file.listlink.empty()) return false;

        if (CheckStop(StopRequest)) return false;
        SetBusyCursor(true);
        const QString page = FetchListPage(file);
        if (page.isEmpty()) {
            ++FailedFetches;
            SetBusyCursor(false);
            AppendLog(QStringLiteral("状态：未获得列表内容，操作停止！"), LogColour::Black);
            return false;
        }
        if (CheckStop(StopRequest)) return false;
        const QString region = CutListRegion(file, page);
        if (region.isEmpty()) {
            SetBusyCursor(false);
            return false;
        }
        if (CheckStop(StopRequest)) return false;
        ListItems items;
        if (!CollectListItems(file, region, items)) {
            SetBusyCursor(false);
            return false;
        }
        if (CheckStop(StopRequest)) return false;
        StoreListItems(file, plan, items);
        return true;
    }();
    SetBusyCursor(false);
    if (ok && ctx.refreshGrid) ctx.refreshGrid();
    if (RandomInt(20) == 19 && ctx.autoUpdateCheck) ctx.autoUpdateCheck();
}

}  // namespace

}  // namespace mk
