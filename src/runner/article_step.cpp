// The article pipeline: every step of one article in road order, the step code kept in
// memory, the row claimed before the form goes out and marked once at the end.
#include "runner/article_step.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/ftp_upload.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/clock.h"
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
#include "storage/jet_sql.h"
#include "storage/records.h"
#include "text/tags.h"

#include <QDir>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>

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

namespace {

// Ids of the articles whose row could not be written in this run.
std::set<int>& UnrecordedIds() {
    static std::set<int> ids;
    return ids;
}

const QString kClaimSql = QStringLiteral("update list set errflag=:errflag, actionflag=true where id=:id");

// Marks still to be written, by row id: each is written before anything else of a later
// step runs, and the restart record keeps them.
std::map<int, ArticleMark>& HeldMarks() {
    static std::map<int, ArticleMark> marks;
    return marks;
}

// Runs the row's update, waiting while another program holds the database (with wait
// off: one try within the connection's own wait). *held: it failed because the database
// was held (a stop ended the wait).
bool RunRowUpdate(const QString& sql, int id, StepCode code, QString* error, bool* held = nullptr,
                  const QString& postTime = {}, bool wait = true) {
    QString reason;
    const auto attempt = [&] {
        AdHocQuery q;
        q.SetSql(sql);
        q.Bind(QStringLiteral("errflag"), StepCodeValue(code));
        q.Bind(QStringLiteral("id"), id);
        if (!postTime.isEmpty()) q.Bind(QStringLiteral("posttime"), postTime);
        if (q.Exec()) return 0;
        reason = q.LastError();
        return q.LastErrorCode() ? q.LastErrorCode() : -1;
    };
    const int failure = wait ? RunWhenDatabaseFree(attempt) : attempt();
    if (held) *held = IsHeldByAnotherProgram(failure);
    if (failure == 0) return true;
    if (error) *error = reason;
    return false;
}

QString MarkSql(const ArticleMark& mark) {
    QString sql = QStringLiteral("update list set errflag=:errflag, actionflag=true");
    if (mark.chkflag) sql += QStringLiteral(", chkflag=true");
    if (mark.postflag) sql += QStringLiteral(", postflag=true");
    if (mark.posted) sql += QStringLiteral(", posttime=:posttime");
    return sql + QStringLiteral(" where id=:id");
}

// A mark's posttime is the time of its post, also when it is written after a restart.
bool WriteMark(int id, const ArticleMark& mark, QString* error, bool* held = nullptr, bool wait = true) {
    QString postTime;
    if (mark.posted) postTime = mark.postTime.isEmpty() ? SqlDateTimeText(CurrentLocalTime()) : mark.postTime;
    return RunRowUpdate(MarkSql(mark), id, mark.code, error, held, postTime, wait);
}

void StoreRestartRecord(RunContext& ctx, bool postInFlight = false) {
    if (ctx.storeRestartRecord) ctx.storeRestartRecord(postInFlight);
}

}  // namespace

bool MarkArticleRow(int id, const ArticleMark& mark, QString* error) { return WriteMark(id, mark, error); }

bool ClaimArticleRow(int id, StepCode failedPostCode, QString* error) {
    return RunRowUpdate(kClaimSql, id, failedPostCode, error);
}

bool IsUnrecordedArticle(int id) { return UnrecordedIds().count(id) > 0; }

void ClearUnrecordedArticles() { UnrecordedIds().clear(); }

QString NextArticleId(int planId, bool* held) {
    if (held) *held = false;
    AdHocQuery q;
    q.SetSql(QStringLiteral("select id from list where planid=:planid and actionflag=false order by id"));
    q.Bind(QStringLiteral("planid"), planId);
    if (!q.Open()) {
        if (held) *held = IsHeldByAnotherProgram(q.LastErrorCode());
        return {};
    }
    for (; !q.Eof(); q.Next()) {
        const int id = q.FieldInt(QStringLiteral("id"));
        if (!IsUnrecordedArticle(id) && !HeldMarks().count(id)) return QString::number(id);
    }
    return {};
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

    bool formSent = false;      // the row is claimed: the form may have reached the site
    bool recordFailed = false;  // a write of the row failed
    QString recordError;

    StepCode postCode() const { return article.Post.isreply ? StepCode::PostReplies : StepCode::Post; }

    // Right before the form goes out: the row must hold the failed post's code first.
    bool claim() {
        if (formSent) return true;
        if (CheckStop(StopRequest)) return false;
        bool held = false;
        if (!RunRowUpdate(kClaimSql, article.id, postCode(), &recordError, &held)) {
            // A stop while another program held the database: nothing goes out, the row
            // stays as it was.
            if (!held) recordFailed = true;
            return false;
        }
        formSent = true;
        // The run's posts a restart reads count this one from here on.
        if (AutoMode) StoreRestartRecord(ctx, true);
        return true;
    }

    bool post() {
        struct Hook {
            RunContext& ctx;
            std::function<bool()> previous;
            ~Hook() { ctx.beforeFormSent = std::move(previous); }
        } hook{ctx, ctx.beforeFormSent};
        ctx.beforeFormSent = [this] { return claim(); };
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

        const bool accepted = post();
        if (recordFailed) {
            // Nothing went out: the row could not be claimed.
            DeleteArticleFiles(article);
            return std::nullopt;
        }
        if (!accepted) {
            if (!formSent) return failed(postCode(), false, true);
            // The form may have reached the site (a stop or a lost connection while it was
            // on its way): the row keeps the failed post's code, also after a stop, so the
            // article is never posted again.
            DeleteArticleFiles(article);
            CheckStop(StopRequest);
            SetBusyCursor(false);
            ArticleMark mark;
            mark.code = postCode();
            return mark;
        }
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
        mark.postTime = SqlDateTimeText(CurrentLocalTime());
        success = !uploadAfterPostFailed && !StopRequest;
        return mark;
    }
};

// The article's row could not be written: the step has ended; automatic work stops and
// the article is not taken again in this run.
void StopOnUnrecordedArticle(int id, bool formSent, bool posted, const QString& reason) {
    UnrecordedIds().insert(id);
    QString line;
    if (!formSent)
        line = QStringLiteral("错误：文章状态无法写入数据库，文章未发布，自动工作已停止：");
    else if (posted)
        line = QStringLiteral("错误：文章已发布，但发布结果无法写入数据库，自动工作已停止：");
    else
        line = QStringLiteral("错误：文章处理结果无法写入数据库，自动工作已停止：");
    StopOnUnwritableDatabase(line + reason);
}

// An article row that cannot be loaded (its title NULL) would be taken again by every
// step: it is marked with the data step's code, the rest of the row left as it is, and
// the runner goes on. False when no unprocessed row has the id (nothing is marked) or the
// mark cannot be written (automatic work stops; the article is not taken again in this
// run).
bool PassOverUnloadableArticle(RunContext& ctx, int id, const QString& reason) {
    int rows = 0;
    QString failure;
    const int code = RunWhenDatabaseFree([&] {
        AdHocQuery q;
        q.SetSql(QStringLiteral("update list set errflag=:errflag, actionflag=true where id=:id and actionflag=false"));
        q.Bind(QStringLiteral("errflag"), StepCodeValue(StepCode::DataItems));
        q.Bind(QStringLiteral("id"), id);
        if (!q.Exec()) {
            failure = q.LastError();
            return q.LastErrorCode() ? q.LastErrorCode() : -1;
        }
        rows = q.RowsAffected();
        return 0;
    });
    if (IsHeldByAnotherProgram(code)) {  // stopped while the database was held
        CheckStop(StopRequest);
        return false;
    }
    const bool written = code == 0;
    if (written && rows == 0) {
        AppendLog(reason, LogColour::Red);
        return false;
    }
    const QString line = QStringLiteral("\r\n错误：文章（编号") + QString::number(id) + QStringLiteral("）无法载入：") + reason;
    if (!written) {
        AppendLog(line, LogColour::Red);
        StopOnUnrecordedArticle(id, false, false, failure);
        return false;
    }
    AppendLog(line + QStringLiteral("，已标为数据分析失败，不再处理"), LogColour::Red);
    if (ctx.refreshGrid) ctx.refreshGrid();
    return true;
}

}  // namespace

bool WriteHeldArticleMarks(bool waitForHold) {
    auto& marks = HeldMarks();
    bool all = true;
    for (auto it = marks.begin(); it != marks.end();) {
        if (waitForHold && CheckStop(StopRequest)) return false;
        const int id = it->first;
        const ArticleMark mark = it->second;
        QString error;
        bool held = false;
        if (WriteMark(id, mark, &error, &held, waitForHold)) {
            it = marks.erase(it);
            continue;
        }
        if (!waitForHold) {
            // The first step tries again and says what keeps it out; while the database
            // is held the others would only wait as long again.
            if (held) return false;
            all = false;
            ++it;
            continue;
        }
        if (held) return false;  // stopped again while the database was held
        // The mark stays to be written once the database takes writes again.
        StopOnUnrecordedArticle(id, true, mark.posted, error);
        return false;
    }
    return all;
}

QString HeldArticleMarksText() {
    QStringList entries;
    for (const auto& [id, mark] : HeldMarks()) {
        QString flags;
        if (mark.chkflag) flags += u'c';
        if (mark.postflag) flags += u'p';
        if (mark.posted) flags += u't';
        entries << QString::number(id) + u',' + QString::number(StepCodeValue(mark.code)) + u',' + flags + u',' +
                       mark.postTime;
    }
    return entries.join(u';');
}

void RestoreHeldArticleMarks(const QString& text) {
    auto& marks = HeldMarks();
    marks.clear();
    for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u',');
        if (parts.size() != 4) continue;
        bool idOk = false, codeOk = false;
        const int id = parts[0].trimmed().toInt(&idOk);
        const int code = parts[1].trimmed().toInt(&codeOk);
        if (!idOk || !codeOk || id <= 0 || code < 0) continue;
        ArticleMark mark;
        mark.code = static_cast<StepCode>(code);
        mark.chkflag = parts[2].contains(u'c');
        mark.postflag = parts[2].contains(u'p');
        mark.posted = parts[2].contains(u't');
        if (mark.posted) mark.postTime = parts[3].trimmed();
        marks[id] = mark;
    }
}

namespace {
bool ProcessArticleRoad(RunContext& ctx, const QString& articleId);
}  // namespace

bool ProcessArticle(RunContext& ctx, const QString& articleId) {
    // The step's reads wait for another program's hold; a stop during that wait ends the
    // step with nothing decided from the read.
    const RoadReadsMayWait mayWait;
    try {
        return ProcessArticleRoad(ctx, articleId);
    } catch (const DatabaseHeldRead&) {
        CheckStop(StopRequest);
        return false;
    }
}

namespace {

bool ProcessArticleRoad(RunContext& ctx, const QString& articleId) {
    CheckRestart(ctx);
    if (CheckStop(StopRequest)) return false;
    if (!WaitUntilDatabaseReadable()) return false;
    if (!WriteHeldArticleMarks()) return false;
    if (CurPlanId.isEmpty()) {
        NeedList = true;
        return true;
    }
    QString id = TrimW(articleId);
    if (!id.isEmpty() && IsUnrecordedArticle(id.toInt())) {
        AppendLog(QStringLiteral("\r\n错误：此文章的处理结果未能写入数据库，本次运行中不再处理"), LogColour::Red);
        return false;
    }
    if (id.isEmpty()) {
        ReadOnRoad([&] {
            bool held = false;
            id = NextArticleId(CurPlanId.toInt(), &held);
            return held;
        });
        if (id.isEmpty()) {
            NeedList = true;
            AppendLog(QStringLiteral("\r\n状态：没有待处理的文章"), LogColour::Black);
            return true;
        }
    }

    ClearViews(QString());
    TRDataPlan plan;
    TRDataFile article;
    bool loaded = false;
    ReadOnRoad([&] {
        plan = TRDataPlan{};
        article = TRDataFile{};
        loaded = LoadArticle(id, plan, article);
        return !loaded && article.Held;
    });
    if (!loaded) {
        if (article.planid == 0) return PassOverUnloadableArticle(ctx, id.toInt(), article.ErrMsg);
        AppendLog(article.ErrMsg, LogColour::Red);
        // The row was read, so its plan or a rule of the plan failed the check: the article
        // is left as it is and the runner goes on without that plan.
        if (ctx.planRulesFailed) {
            ctx.planRulesFailed(QString::number(article.planid));
            return true;
        }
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
        if (mark->posted) {
            // The article is on the target: the post counts, and its mark waits in the
            // restart record until the row holds it, so a close or a kill before then loses
            // neither.
            if (AutoMode) ++DataConfig.PostCount;
            HeldMarks()[article.id] = *mark;
            StoreRestartRecord(ctx);
        }
        bool held = false;
        if (WriteMark(article.id, *mark, &road.recordError, &held)) {
            if (HeldMarks().erase(article.id)) StoreRestartRecord(ctx);
        } else if (held) {
            // Stopped while another program held the database: the mark waits and is
            // written before anything else runs.
            HeldMarks()[article.id] = *mark;
            StoreRestartRecord(ctx);
            AppendLog(QStringLiteral("状态：文章处理结果将在数据库释放后写入"), LogColour::Black);
            success = false;
        } else {
            road.recordFailed = true;  // a posted article's mark stays to be written
        }
    }
    if (road.recordFailed) {
        StopOnUnrecordedArticle(article.id, road.formSent, road.posted, road.recordError);
        success = false;
    }
    if (success) {
        SetBusyCursor(false);
        AppendLog(LogTimeStamp() + kCrLf + QStringLiteral("状态：文章处理结束"), LogColour::Blue);
    }
    if (StopRequest) DeleteArticleFiles(article);
    if (ctx.refreshGrid) ctx.refreshGrid();
    return success;
}

}  // namespace

}  // namespace mk
