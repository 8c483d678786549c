// The article pipeline: every step of one article in road order, the step code kept in
// memory and the row marked once at the end.
#include "runner/article_step.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/ftp_upload.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "runner/attachments.h"
#include "runner/data_items.h"
#include "runner/page_cut.h"
#include "runner/page_fetch.h"
#include "runner/posting.h"
#include "runner/restart_check.h"
#include "runner/run_steps.h"
#include "runner/step_log.h"
#include "runner/title_step.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "text/tags.h"

#include <QDir>

#include <exception>
#include <optional>

namespace mk {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The address of the next level, composed from this level's page; empty when the level's
// pattern finds nothing.
std::string NextLevelUrl(const TRDataFile& article, const QString& levelName, const QString& text,
                         const std::string& current) {
    const TRDataCj& cj = article.Cj;
    QString rule = BlockContent(levelName, cj.pagesrule);
    if (Settings.istrimrule) rule = TrimW(rule);
    const std::vector<Tsubpara> fields = NextLevelFields(rule, text, levelName);
    if (fields.empty()) return {};
    AppendLog(LogView::CodeFx, QStringLiteral(">>下级页面分析"), LogColour::Blue);
    for (const Tsubpara& field : fields) {
        AppendLog(LogView::CodeFx, QString::fromLatin1(field[0]) + QStringLiteral("："), LogColour::Teal);
        AppendLog(LogView::CodeFx, W(field[1]) + kCrLf, LogColour::Black);
    }
    AppendSeparator(LogView::CodeFx);
    const QString url = ComposeNextLevelUrl(TrimW(BlockContent(levelName, cj.pagesurl)), fields, current);
    AppendSection(LogView::CodeFx, QStringLiteral(">>下级页面网址合成:"), W(MaskUrlPassword(G(url))));
    return G(url);
}

}  // namespace

bool FetchArticlePages(TRDataFile& article) {
    const TRDataCj& cj = article.Cj;
    const QStringList levels = MemoLines(cj.pagesname);
    if (article.PageTexts.size() < size_t(levels.size()) + 1) article.PageTexts.resize(size_t(levels.size()) + 1);
    if (article.PageUrls.size() < size_t(levels.size()) + 1) article.PageUrls.resize(size_t(levels.size()) + 1);
    std::string address = G(article.link);
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const size_t slot = size_t(i) + 1;
        const QString shown = W(MaskUrlPassword(address));
        AppendLog(QStringLiteral("执行：开始采集页面： ") + shown, LogColour::Black);
        article.PageUrls[slot] = address;
        if (!MayFollow(address)) return false;
        QString text;
        const std::string referer = address;
        const FetchEnd end = FetchRulePage(cj, address, referer, false, text);
        if (end == FetchEnd::Stopped) return false;
        if (end == FetchEnd::AllFailed) {
            if (Running) {
                ++FailedFetches;
                AppendLog(QStringLiteral("错误：访问采集页网址失败！"), LogColour::Red);
                AppendLog(QStringLiteral("提示：请使用采集规则-列表设置中的测试工具检查列表分析规则以及文章网址合成栏！"),
                          LogColour::Green);
            } else {
                StopRequest = true;
            }
            return false;
        }
        if (text.isEmpty()) {
            AppendLog(QStringLiteral("错误：采集结果为空！"), LogColour::Red);
            AppendLog(QStringLiteral("提示：请检查采集的目标网址是否能正常访问"), LogColour::Green);
            return false;
        }
        article.PageUrls[slot] = address;
        article.PageTexts[slot] = text;
        AppendSection(LogView::Code, QStringLiteral(">>") + W(MaskUrlPassword(address)) + QStringLiteral("页面源文件:"),
                      text);
        AppendLog(QStringLiteral("状态：采集页面完成"), LogColour::Black);

        if (i + 1 >= levels.size()) break;
        const std::string next = NextLevelUrl(article, TrimW(levels[i]), text, address);
        if (next.empty()) {
            AppendLog(QStringLiteral("警告：获取下级采集页网址失败，部分数据项将无法取值！"), LogColour::Green);
            break;
        }
        address = next;
    }
    return true;
}

bool MarkArticleRow(int id, const ArticleMark& mark) {
    QString sql = QStringLiteral("update list set errflag=:errflag, actionflag=true");
    if (mark.chkflag) sql += QStringLiteral(", chkflag=true");
    if (mark.postflag) sql += QStringLiteral(", postflag=true");
    if (mark.posted) sql += QStringLiteral(", posttime=now()");
    sql += QStringLiteral(" where id=:id");
    AdHocQuery q;
    q.SetSql(sql);
    q.Bind(QStringLiteral("errflag"), StepCodeValue(mark.code));
    q.Bind(QStringLiteral("id"), id);
    const bool ok = q.Exec();
    if (!ok) AppendLog(QStringLiteral("警告：") + q.LastError(), LogColour::Red);
    return ok;
}

QString NextArticleId(int planId) {
    AdHocQuery q;
    q.SetSql(QStringLiteral("select top 1 id from list where planid=:planid and actionflag=false order by id"));
    q.Bind(QStringLiteral("planid"), planId);
    if (!q.Open() || q.Eof()) return {};
    return q.FieldText(QStringLiteral("id"));
}

namespace {

// The steps of one loaded article. Returns the mark to write, or nothing when the row
// stays unmarked (a stop, or an exception before anything went out).
struct ArticleRoad {
    RunContext& ctx;
    TRDataFile& article;
    TRDataPlan& plan;
    bool posted = false;
    bool uploadAfterPostFailed = false;

    bool post() {
        if (article.Post.isreply)
            return ctx.postWithReplies ? ctx.postWithReplies(ctx, article) : PostWithReplies(ctx, article);
        return ctx.postArticle ? ctx.postArticle(ctx, article) : PostArticle(ctx, article);
    }
    bool download() {
        return ctx.downloadAttachments ? ctx.downloadAttachments(article, plan) : DownloadAttachments(article, plan);
    }
    bool upload() { return ctx.ftpUpload ? ctx.ftpUpload(article, plan) : RunFtpUpload(article, plan); }

    // A failed step: a stop leaves the row unmarked; otherwise the failure's mark.
    std::optional<ArticleMark> failed(StepCode code, bool chk = false, bool deleteFiles = false) {
        if (deleteFiles) DeleteArticleFiles(article);
        if (CheckStop(StopRequest)) return std::nullopt;
        SetBusyCursor(false);
        ArticleMark mark;
        mark.code = code;
        mark.chkflag = chk;
        return mark;
    }

    std::optional<ArticleMark> run(bool& success) {
        success = false;
        if (CheckStop(StopRequest)) return std::nullopt;
        SetBusyCursor(true);

        if (!FetchArticlePages(article)) return failed(StepCode::Fetch);
        if (CheckStop(StopRequest)) return std::nullopt;

        const int title = BuildTitle(article);
        if (title != 0) return failed(StepCode::Title, title == 2);
        if (CheckStop(StopRequest)) return std::nullopt;

        article.errflag = 0;
        if (!CheckDuplicate(article)) {
            if (CheckStop(StopRequest) || article.errflag == 0) return std::nullopt;
            auto mark = failed(static_cast<StepCode>(article.errflag));
            if (mark && mark->code == StepCode::Duplicate) mark->postflag = true;
            return mark;
        }
        if (CheckStop(StopRequest)) return std::nullopt;

        const int items = AnalyseDataItems(article);
        if (items != 0) return failed(StepCode::DataItems, items == 2, true);
        if (CheckStop(StopRequest)) return std::nullopt;

        if (!download()) {
            if (!plan.forcepost) return failed(StepCode::Attachments, false, true);
            if (CheckStop(StopRequest)) {
                DeleteArticleFiles(article);
                return std::nullopt;
            }
        }
        if (CheckStop(StopRequest)) return std::nullopt;

        FillPostParas(article);
        if (CheckStop(StopRequest)) return std::nullopt;

        if (plan.postsort && !upload()) return failed(StepCode::Upload, false, true);
        if (CheckStop(StopRequest)) return std::nullopt;

        if (!post())
            return failed(article.Post.isreply ? StepCode::PostReplies : StepCode::Post, false, true);
        posted = true;

        // From here on the article is on the target site: the row is marked whatever
        // happens, so it is never posted twice.
        if (!plan.postsort) {
            uploadAfterPostFailed = true;  // until the upload reports success
            if (upload())
                uploadAfterPostFailed = false;
            else
                DeleteArticleFiles(article);
        }
        if (article.Cj.down && !article.DownDir.isEmpty()) {
            QString folder = article.DownDir;
            if (!folder.endsWith(u'/')) folder += u'/';
            DeleteFilesByMask(folder + QStringLiteral("*._tmp"));
        }
        return postedMark(success);
    }

    ArticleMark postedMark(bool& success) {
        ArticleMark mark;
        mark.code = uploadAfterPostFailed ? StepCode::Upload : StepCode::Done;
        mark.postflag = true;
        mark.posted = true;
        success = !uploadAfterPostFailed && !StopRequest;
        return mark;
    }
};

}  // namespace

bool ProcessArticle(RunContext& ctx, const QString& articleId) {
    CheckRestart(ctx);
    if (CheckStop(StopRequest)) return false;
    if (CurPlanId.isEmpty()) {
        NeedList = true;
        return true;
    }
    QString id = TrimW(articleId);
    if (id.isEmpty()) {
        id = NextArticleId(CurPlanId.toInt());
        if (id.isEmpty()) {
            NeedList = true;
            AppendLog(QStringLiteral("\r\n状态：没有待处理的文章"), LogColour::Black);
            return true;
        }
    }

    ClearViews(QString());
    TRDataPlan plan;
    TRDataFile article;
    if (!LoadArticle(id, plan, article)) {
        AppendLog(article.ErrMsg, LogColour::Red);
        return false;
    }
    if (AutoMode && plan.postnum > 0 && plan.postnum <= DataConfig.PostCount) {
        NeedList = true;
        AppendLog(QStringLiteral("\r\n状态：已达到本次方案执行发布文章最大数量"), LogColour::Black);
        return true;
    }
    CurPlanId = QString::number(article.planid);
    AppendBlankLine(LogView::Info);
    AppendLog(LogTimeStamp() + kCrLf + QStringLiteral("执行：开始处理文章： ") + article.title, LogColour::Blue);
    AppendLog(LogView::CodeResult, QString(26, u'-') + kCrLf, LogColour::Gray);
    AppendLog(LogView::CodeResult, QStringLiteral(">>采集文章标题："), LogColour::Green);
    AppendLog(LogView::CodeResult, LogTimeStamp() + QStringLiteral(" ") + article.title + kCrLf, LogColour::Blue);

    ArticleRoad road{ctx, article, plan};
    bool success = false;
    std::optional<ArticleMark> mark;
    try {
        mark = road.run(success);
    } catch (const std::exception& e) {
        AppendLog(QStringLiteral("警告：") + QString::fromUtf8(e.what()), LogColour::Red);
        EndRun();
        // An article that went out is still marked.
        if (road.posted) mark = road.postedMark(success);
        success = false;
    }
    if (mark) {
        MarkArticleRow(article.id, *mark);
        if (mark->posted && AutoMode) ++DataConfig.PostCount;
    }
    if (success) {
        SetBusyCursor(false);
        AppendLog(LogTimeStamp() + kCrLf + QStringLiteral("状态：文章处理结束"), LogColour::Blue);
    }
    if (StopRequest) DeleteArticleFiles(article);
    if (ctx.refreshGrid) ctx.refreshGrid();
    return success;
}

}  // namespace mk
