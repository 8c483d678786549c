#include "storage/records.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "storage/dm.h"
#include "storage/jet_sql.h"
#include "common/settings.h"

#include <climits>
#include <optional>

namespace mk {

namespace {

// The line break used when multi-line column text is joined or replaced.
const QString kCrLf = QStringLiteral("\r\n");

std::string G(const QString& s) { return WideToGbk(s); }
QString W(const std::string& s) { return GbkToWide(s); }

// Text columns: wide as stored, or as system code page bytes.
QString ColW(const AdHocQuery& q, const char* col) { return q.FieldText(QLatin1String(col)); }
std::string ColS(const AdHocQuery& q, const char* col) { return G(ColW(q, col)); }
// whenNull is passed through to FieldInt, which lets a loader give a column its own value for that
// case.
int ColI(const AdHocQuery& q, const char* col, int whenNull = 0) {
    return q.FieldInt(QLatin1String(col), whenNull);
}
bool ColB(const AdHocQuery& q, const char* col) { return q.FieldBool(QLatin1String(col)); }
// A missing column or a NULL reads as 0.
float ColF(const AdHocQuery& q, const char* col) {
    const QVariant v = q.Field(QLatin1String(col));
    return (!v.isValid() || v.isNull()) ? 0.0f : v.toFloat();
}

// An address template that holds nothing but "http://" counts as empty.
void BlankAddress(std::string& s) {
    if (AsciiLowerA(TrimA(s)) == "http://") s.clear();
}
void BlankAddress(QString& s) {
    if (AsciiLowerW(TrimW(s)) == QLatin1String("http://")) s.clear();
}

void Trim(std::string& s) { s = TrimA(s); }
void Trim(QString& s) { s = TrimW(s); }

// Runs "select * from <table> where id=:id" and stands on the row. Missing when the id
// is not an integer, when there is no row, or when the query fails on its own account;
// Held when another program's hold refused the read; *noId tells the first case apart.
RowRead OpenRow(AdHocQuery& q, const char* table, const QString& id, bool* noId) {
    const std::optional<qint64> n = ParseSqlId(id);
    *noId = !n.has_value();
    if (*noId) return RowRead::Missing;
    q.SetSql(QStringLiteral("select * from %1 where id=:id").arg(QLatin1String(table)));
    // The id is bound rather than pasted into the SQL. Only the fixed table name chosen by each
    // caller goes into the text.
    q.Bind(QStringLiteral(":id"), QVariant(*n));
    if (!q.Open()) return IsHeldByAnotherProgram(q.LastErrorCode()) ? RowRead::Held : RowRead::Missing;
    return q.Eof() ? RowRead::Missing : RowRead::Found;
}

// Tries the stored format, then ISO, then QVariant's own conversion. NULL gives an invalid
// QDateTime.
QDateTime ColDateTime(const AdHocQuery& q, const char* col) {
    const QVariant v = q.Field(QLatin1String(col));
    if (!v.isValid() || v.isNull()) return {};
    const QString text = TrimW(v.toString());
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) t = v.toDateTime();
    return t;
}

// An exact, case-sensitive comparison of whole lines.
bool LinesContain(const QStringList& lines, const QString& line) {
    for (const QString& l : lines)
        if (l == line) return true;
    return false;
}

QString PageLevelMessage(int n, const char* tail) {
    return QStringLiteral("第") + QString::number(n) + QString::fromUtf8(tail);
}

// Keeps `count` of the table's lines, picked at random without repetition, one a line.
QString PickSynonymLines(const QString& table, int count) {
    QStringList pool = MemoLines(table);
    // A count of 0 or less, or a pool no larger than count, returns the text unchanged, with its
    // original line breaks.
    if (count <= 0 || pool.size() <= count) return table;
    QStringList picked;
    picked.reserve(count);
    // takeAt removes each pick from the pool, so no line is picked twice.
    for (int i = 0; i < count; ++i) picked << pool.takeAt(RandomInt(int(pool.size())));
    return picked.join(kCrLf);
}

}  // namespace

// Splits at CR, LF or CRLF. A final terminator adds no empty last line, and empty text gives an
// empty list. Example: "a\r\n\r\nb" gives "a", "", "b".
QStringList MemoLines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start).toString();
            // CR followed by LF is one break, not two.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // This picks up a last line that has no terminator.
    if (start < n) lines << text.mid(start).toString();
    return lines;
}

// ---- loaders ------------------------------------------------------------------------

bool LoadCjRule(const QString& id, TRDataCj& r) {
    AdHocQuery q;
    bool noId = false;
    const RowRead read = OpenRow(q, "rule_c", id, &noId);
    r.Held = read == RowRead::Held;
    if (read != RowRead::Found) {
        r.Loaded = false;
        // Tells an id that is not an integer apart from a row that is missing, unreadable or held.
        // This record's ErrMsg takes the converted byte form.
        r.ErrMsg = G(noId ? QStringLiteral("采集规则编号无效") : QStringLiteral("未找到该采集规则"));
        return false;
    }
    r.Loaded = true;
    r.ErrMsg.clear();
    r.id = ColI(q, "id");
    r.name = ColS(q, "name");
    r.Urllist = ColS(q, "Urllist");
    r.RLlist = ColS(q, "RLlist");
    r.RLlisttitle = ColS(q, "RLlisttitle");
    r.Urlfile = ColS(q, "Urlfile");
    r.spfrompage = ColS(q, "spfrompage");
    r.subpagemax = ColI(q, "subpagemax");
    r.subpageflag = ColI(q, "subpageflag");
    r.subpagepost = ColB(q, "subpagepost");
    r.subpageRL2 = ColS(q, "subpageRL2");
    r.subpageurl2 = ColS(q, "subpageurl2");
    r.RLpage = ColS(q, "RLpage");
    r.RLpageurl = ColS(q, "RLpageurl");
    r.URLpage = ColS(q, "URLpage");
    r.subpagestart = ColS(q, "subpagestart");
    r.subpageend = ColS(q, "subpageend");
    r.subpagestep = ColI(q, "subpagestep");
    r.subpagecode = ColS(q, "subpagecode");
    r.subpageendcode = ColS(q, "subpageendcode");
    r.spcodevalid = ColI(q, "spcodevalid");
    r.spendcodevalid = ColI(q, "spendcodevalid");
    r.len_t = ColI(q, "len_t");
    r.lentl = ColI(q, "lentl");
    r.urlattr = ColW(q, "urlattr");
    r.ljxzlw = ColW(q, "ljxzlw");
    r.down = ColB(q, "down");
    r.URLlogin = ColW(q, "URLlogin");
    r.lgcookies = ColW(q, "lgcookies");
    r.filetype = ColW(q, "filetype");
    r.filedownurl = ColW(q, "filedownurl");
    r.filedownsign = ColW(q, "filedownsign");
    r.userparaname = ColW(q, "userparaname");
    r.userpararule = ColW(q, "userpararule");
    r.userparaflag = ColW(q, "userparaflag");
    r.sort = ColI(q, "sort");
    r.getall = ColB(q, "getall");
    r.getnum = ColI(q, "getnum");
    r.pagesname = ColW(q, "pagesname");
    r.pagesitem = ColW(q, "pagesitem");
    r.pagesrule = ColW(q, "pagesrule");
    r.pagesurl = ColW(q, "pagesurl");
    r.zhengliname = ColW(q, "zhengliname");
    r.zhengliitem = ColW(q, "zhengliitem");
    r.Compresspage = ColB(q, "Compresspage");
    r.charset = ColI(q, "charset");
    r.accessdelay = ColI(q, "accessdelay");
    r.isurlencode = ColB(q, "isurlencode");
    r.cachecontrol = ColB(q, "cachecontrol");
    r.usegetpost = ColB(q, "usegetpost");
    r.usessl = ColB(q, "usessl");
    r.testurl = ColS(q, "testurl");
    q.Close();

    // These fields are always trimmed. The four rule texts below are trimmed only when
    // Settings.istrimrule is on.
    for (std::string* s : {&r.name, &r.Urllist, &r.Urlfile, &r.spfrompage, &r.subpageRL2, &r.subpageurl2,
                           &r.URLpage, &r.subpagestart, &r.subpageend, &r.subpagecode, &r.subpageendcode})
        Trim(*s);
    for (QString* s : {&r.urlattr, &r.ljxzlw, &r.filetype, &r.filedownurl, &r.filedownsign}) Trim(*s);
    if (Settings.istrimrule)
        for (std::string* s : {&r.RLlist, &r.RLlisttitle, &r.RLpage, &r.RLpageurl}) Trim(*s);
    BlankAddress(r.Urllist);
    BlankAddress(r.Urlfile);
    BlankAddress(r.URLpage);
    // Unlike BlankAddress, this compares the login address without trimming it.
    if (AsciiLowerW(r.URLlogin) == QLatin1String("http://")) r.URLlogin.clear();
    r.urlattr.replace(kCrLf, QStringLiteral("|"));
    // Each line is regex-escaped first and only then joined with "|", so the inserted separators
    // stay unescaped and every line becomes one alternative.
    r.filedownsign = RegexEscape(r.filedownsign).replace(kCrLf, QStringLiteral("|"));
    // A negative count is clamped to 0.
    if (r.getnum < 0) r.getnum = 0;
    return true;
}

bool LoadKeyRule(const QString& id, TRDataKey& r) {
    AdHocQuery q;
    bool noId = false;
    const RowRead read = OpenRow(q, "rule_key", id, &noId);
    r.Held = read == RowRead::Held;
    if (read != RowRead::Found) {
        r.Loaded = false;
        r.ErrMsg = noId ? QStringLiteral("中间规则编号无效") : QStringLiteral("未找到该中间规则");
        return false;
    }
    r.Loaded = true;
    r.ErrMsg.clear();
    r.id = ColI(q, "id");
    r.name = ColW(q, "name");
    // Trimming happens after conversion to bytes, on the byte string.
    r.key_title = TrimA(ColS(q, "key_title"));
    r.key_content = TrimA(ColS(q, "key_content"));
    r.mg_title = TrimA(ColS(q, "mg_title"));
    r.mg_content = TrimA(ColS(q, "mg_content"));
    // Synonyms lose only trailing white space, so leading blanks on the first line stay.
    r.synword = TrimRightW(ColW(q, "synword"));
    r.usenum = ColI(q, "usenum");
    r.psortlevel = ColI(q, "psortlevel");
    r.imgmark = ColB(q, "imgmark");
    r.imgmarkfilename = ColW(q, "imgmarkfilename");
    r.imgwz = ColI(q, "imgwz");
    r.imgalpha = ColI(q, "imgalpha", 255);  // the editor's initial opacity: fully visible
    r.logow = ColF(q, "logow");
    r.logoh = ColF(q, "logoh");
    q.Close();
    // When usenum is positive, each load draws a fresh random subset of that many synonym lines.
    if (r.usenum > 0) r.synword = PickSynonymLines(r.synword, r.usenum);
    return true;
}

bool LoadPostRule(const QString& id, TRDataPost& r) {
    AdHocQuery q;
    bool noId = false;
    const RowRead read = OpenRow(q, "rule_post", id, &noId);
    r.Held = read == RowRead::Held;
    if (read != RowRead::Found) {
        r.Loaded = false;
        r.ErrMsg = noId ? QStringLiteral("发布规则编号无效") : QStringLiteral("未找到该发布规则");
        return false;
    }
    r.Loaded = true;
    r.ErrMsg.clear();
    r.id = ColI(q, "id");
    r.name = ColW(q, "name");
    r.URLchk = ColW(q, "URLchk");
    r.URLpost = ColW(q, "URLpost");
    r.URLreply = ColW(q, "URLreply");
    r.replyfield = ColW(q, "replyfield");
    r.isreply = ColB(q, "isreply");
    r.Len_t_s = ColI(q, "Len_t_s");
    r.Len_t_l = ColI(q, "Len_t_l");
    r.Len_c_s = ColI(q, "Len_c_s");
    r.len_c_l = ColI(q, "len_c_l");
    r.iscut = ColB(q, "iscut");
    r.ptitle = ColW(q, "ptitle");
    r.pcontent = ColW(q, "pcontent");
    r.puser = ColW(q, "puser");
    r.ppsw = ColW(q, "ppsw");
    r.pfiles = ColW(q, "pfiles");
    r.psurl = ColW(q, "psurl");
    r.replyno = QStringLiteral("replyno");
    r.para1 = ColW(q, "para1");
    r.userlist = ColS(q, "userlist");
    r.accountmod = ColB(q, "accountmod");
    r.paralist = ColW(q, "paralist");
    r.paralistvalue = ColW(q, "paralistvalue");
    r.FTP = ColB(q, "FTP");
    r.FTPserver = ColW(q, "FTPserver");
    r.FTPport = ColI(q, "FTPport", 21);
    r.FTPuser = ColW(q, "FTPuser");
    r.FTPpsw = ColW(q, "FTPpsw");
    r.FTPpasv = ColI(q, "FTPpasv");
    r.ftpisproxy = ColI(q, "ftpisproxy");
    r.ftpproxyurl = ColS(q, "ftpproxyurl");
    r.ftpproxyport = ColI(q, "ftpproxyport", 80);
    r.ftpproxyuser = ColS(q, "ftpproxyuser");
    r.ftpproxypwd = ColS(q, "ftpproxypwd");
    r.ymupdir = ColI(q, "ymupdir");
    r.codepage = ColI(q, "codepage");
    r.TransLang = ColI(q, "TransLang");
    // Lines become comma-separated entries wrapped in outer commas. Example: "a\r\nb" gives
    // ",a,b,", so every entry, the first and last included, is enclosed by commas.
    r.TransParas = G(QStringLiteral(",") + ColW(q, "TransParas").replace(kCrLf, QStringLiteral(",")) +
                     QStringLiteral(","));
    r.transmod = ColI(q, "transmod");
    r.pathfile = ColW(q, "pathfile");
    r.URLfile = ColW(q, "URLfile");
    r.isloginpost = ColB(q, "isloginpost");
    r.postcookies = ColW(q, "postcookies");
    r.postokcode = ColW(q, "postokcode");
    r.postaddurl = ColW(q, "postaddurl");
    // The referer is kept only for login posts; otherwise it is empty.
    r.postreferer = r.isloginpost ? TrimW(ColW(q, "postreferer")) : QString();
    r.isubb = ColB(q, "isubb");
    r.iscrlf = ColB(q, "iscrlf");
    r.ftpdelay = ColI(q, "ftpdelay");
    q.Close();

    for (QString* s : {&r.URLchk, &r.URLpost, &r.URLreply, &r.replyfield, &r.ptitle, &r.pcontent, &r.puser,
                       &r.ppsw, &r.pfiles, &r.psurl, &r.para1, &r.paralist, &r.paralistvalue, &r.FTPserver,
                       &r.FTPuser, &r.FTPpsw, &r.pathfile, &r.URLfile, &r.postokcode})
        Trim(*s);
    for (std::string* s : {&r.userlist, &r.ftpproxyurl, &r.ftpproxyuser, &r.ftpproxypwd}) Trim(*s);
    BlankAddress(r.URLchk);
    BlankAddress(r.URLpost);
    BlankAddress(r.URLreply);
    // Lengths are taken as absolute values. The smallest int has no positive
    // counterpart and reads as the largest one.
    for (int* len : {&r.Len_t_s, &r.Len_t_l, &r.Len_c_s, &r.len_c_l})
        *len = *len == INT_MIN ? INT_MAX : (*len < 0 ? -*len : *len);
    // Without a separate reply field, the content field name is used.
    if (r.replyfield.isEmpty()) r.replyfield = r.pcontent;
    return true;
}

bool LoadPlan(const QString& id, TRDataPlan& p) {
    AdHocQuery q;
    bool noId = false;
    const RowRead read = OpenRow(q, "plan", id, &noId);
    p.Held = read == RowRead::Held;
    if (read != RowRead::Found) {
        p.Loaded = false;
        p.ErrMsg = G(noId ? QStringLiteral("方案编号无效") : QStringLiteral("未找到该方案"));
        return false;
    }
    p.Loaded = true;
    p.ErrMsg.clear();
    p.id = ColI(q, "id");
    p.name = TrimA(ColS(q, "name"));
    p.rulecj = ColI(q, "rulecj");
    p.rulemg = ColI(q, "rulemg");
    p.rulepost = ColI(q, "rulepost");
    p.ymdir = ColI(q, "ymdir");
    p.deldownfile = ColB(q, "deldownfile");
    p.forcepost = ColB(q, "forcepost");
    p.delerrfile = ColB(q, "delerrfile");
    p.selfchk = ColB(q, "selfchk");
    p.chkmode = ColI(q, "chkmode");
    p.prename = TrimA(ColS(q, "prename"));
    p.filepath = TrimA(ColS(q, "filepath"));
    p.postsort = ColB(q, "postsort");
    p.plandelay = ColI(q, "plandelay", 30);
    p.istime = ColB(q, "istime");
    // Only the content of the "autotime" block in the column is kept, trimmed and converted to
    // bytes.
    p.autotime = G(TrimW(BlockContent(u"autotime", ColW(q, "autotime"))));
    p.dayaction = ColI(q, "dayaction");
    p.postnum = ColI(q, "postnum");
    p.keepfilename = ColB(q, "keepfilename");
    q.Close();
    return true;
}

// ---- article ------------------------------------------------------------------------

bool ItemOptionOn(const QString& piece) {
    // Accepts "true" in any case, or any non-zero integer. Examples: " -1 " is on, while "0",
    // "false", "yes" and "" are off.
    const QString t = TrimW(piece);
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    return ok && n != 0;
}

// Pieces are read by position. Fewer than 4 leaves every option at its default. trim and notNull
// are read together only from 9 pieces up, so with exactly 8 the eighth is ignored.
ItemOptions ParseItemOptionPieces(const QString& block) {
    ItemOptions o;
    const QStringList p = SplitText(block, u",");
    const qsizetype n = p.size();
    if (n < 4) return o;
    o.global = ItemOptionOn(p[0]);
    o.down = ItemOptionOn(p[1]);
    o.isurl = ItemOptionOn(p[2]);
    o.tidyGroup = p[3];
    if (n >= 5) o.fake = ItemOptionOn(p[4]);
    if (n >= 6) o.ext = p[5];
    if (n >= 7) o.issp = ItemOptionOn(p[6]);
    if (n >= 9) {
        o.trim = ItemOptionOn(p[7]);
        o.notNull = ItemOptionOn(p[8]);
    }
    if (n >= 10) o.decode = ItemOptionOn(p[9]);
    return o;
}

// For each item name, reads that name's block from the rule's parameter rules and flags, and finds
// its page level. It then builds the post's form fields from paralistvalue, adding the title,
// content and source fields when missing.
void BuildArticleItems(TRDataFile& a, const QStringList& names) {
    const TRDataCj& cj = a.Cj;
    const QStringList levels = MemoLines(cj.pagesname);
    const QString subPageName = W(cj.spfrompage);

    a.Items.clear();
    a.Items.reserve(names.size());
    for (const QString& line : names) {
        TRParaItem item;
        item.name = G(line);
        // These four fixed items are always in use. Any other item becomes used further on only
        // when the post's field templates mention "<[name]>", ignoring case.
        item.Used = line == ItemTitle || line == ItemContent || line == ItemThumb || line == ItemArticleUrl;

        QString rule = BlockContent(line, cj.userpararule);
        if (Settings.istrimrule) rule = TrimW(rule);
        item.rule = G(rule);

        const ItemOptions o = ParseItemOptionPieces(BlockContent(line, cj.userparaflag));
        item.itemglobal = o.global;
        item.itemdown = o.down;
        item.itemisurl = o.isurl;
        item.itemglz = G(o.tidyGroup);
        item.itemfake = o.fake;
        item.itemextname = G(o.ext);
        item.itemissp = o.issp;
        item.itemtrim = o.trim;
        item.itemnull = o.notNull;
        item.itemdecode = o.decode;

        // An item's PageLevel is the first 1-based level whose item block lists its name.
        // SubPageLevel is set only for levels this scan reaches before breaking, across all items.
        // LoadArticle presets it to -1 for the case where it is never reached.
        for (int i = 0; i < levels.size(); ++i) {
            const QString levelName = TrimW(levels[i]);
            if (levelName == subPageName) a.SubPageLevel = i + 1;
            if (LinesContain(MemoLines(BlockContent(levelName, cj.pagesitem)), line)) {
                item.PageLevel = i + 1;
                break;
            }
        }

        if (!item.Used)
            item.Used = ContainsNoCaseW(a.Post.paralistvalue, QStringLiteral("<[") + line + QStringLiteral("]>"));
        a.Items.push_back(std::move(item));
    }

    // Form fields of the post; the title, content and source fields always carry a value.
    QStringList fieldNames, templates;
    // SplitBlocks fills parallel lists: field names and their value templates at matching indices.
    SplitBlocks(a.Post.paralistvalue, fieldNames, templates);
    const TRDataPost& post = a.Post;
    const std::pair<const QString*, QString> fixed[] = {
        {&post.ptitle, QStringLiteral("<[") + ItemTitle + QStringLiteral("]>")},
        {&post.pcontent, QStringLiteral("<[") + ItemContent + QStringLiteral("]>")},
        {&post.psurl, QStringLiteral("<[") + ItemArticleUrl + QStringLiteral("]>")},
    };
    // A fixed field named in the post rule but absent from the list is appended with its tag as
    // the template.
    for (const auto& [field, tag] : fixed) {
        if (!field->isEmpty() && !fieldNames.contains(*field)) {
            fieldNames << *field;
            templates << tag;
        }
    }
    a.PostParas.clear();
    a.PostParas.reserve(fieldNames.size());
    for (qsizetype i = 0; i < fieldNames.size(); ++i) {
        QString value = templates[i];
        // A listed fixed field with an empty template also gets its tag. Example: the field named
        // by ptitle with an empty template gets "<[" + ItemTitle + "]>".
        if (value.isEmpty()) {
            for (const auto& [field, tag] : fixed) {
                if (fieldNames[i] == *field) {
                    value = tag;
                    break;
                }
            }
        }
        a.PostParas.push_back({G(fieldNames[i]), G(value), {}});
    }
}

QStringList ArticleItemNames(QStringView pagesitem) {
    // Joins the contents of every <@...@>...<@/...@> block with CRLF, so items of all page levels
    // form one list of lines.
    const QString joined = RegexJoinGroup(u"<@[\\s\\S]*?@>([\\s\\S]*?)<@/[\\s\\S]*?@>", pagesitem, kCrLf, false);
    QStringList names = MemoLines(TrimW(joined));
    // Iterating backwards keeps removeAt from shifting indices that are still to be visited.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        if (IsBlankW(names[i])) names.removeAt(i);
    // The title, thumbnail and article-address items are appended only if absent, so each appears
    // once. Duplicates among the block lines are not removed.
    for (const QString& fixed : {ItemTitle, ItemThumb, ItemArticleUrl})
        if (!LinesContain(names, fixed)) names << fixed;
    return names;
}

bool LoadArticle(const QString& id, TRDataPlan& plan, TRDataFile& a) {
    const QString notFound = QStringLiteral("未找到该文章");
    // Loaded stays false until the very end, so every early return leaves the article marked as
    // not loaded.
    a.Loaded = false;
    {
        AdHocQuery q;
        bool noId = false;
        const RowRead read = OpenRow(q, "list", id, &noId);
        a.Held = read == RowRead::Held;
        // A row whose title is NULL counts as not found.
        if (read != RowRead::Found || q.FieldIsNull(QStringLiteral("title"))) {
            a.ErrMsg = notFound;
            return false;
        }
        a.id = ColI(q, "id");
        a.planid = ColI(q, "planid");
        a.cid = ColI(q, "cid");
        a.listlink = TrimA(ColS(q, "listlink"));
        a.title = ColW(q, "title");
        a.WorkTitle = a.title;
        a.link = TrimW(ColW(q, "link"));
        a.litpic = TrimW(ColW(q, "litpic"));
        a.paras = TrimW(ColW(q, "paras"));
        a.posttime = ColDateTime(q, "posttime");
        // An unreadable or missing post time becomes the current time. SavedPostTime keeps the
        // value actually used.
        if (!a.posttime.isValid()) a.posttime = CurrentLocalTime();
        a.SavedPostTime = a.posttime;
        a.errflag = ColI(q, "errflag");
        a.SubPageLevel = -1;
        a.DownDir.clear();
        a.RemoteSubDir.clear();
        a.SavedFiles.clear();
    }

    // A read refused by another program's hold leaves the article as it is: nothing is
    // known of its plan or rules.
    const auto held = [&](bool h) {
        // Only a true result touches a.Held, so an earlier hold is never reset.
        if (h) a.Held = true;
        return h;
    };
    // A plan that fails without a hold does not return here. CheckPlan then reports it through its
    // not-found code.
    if (held(!LoadPlan(QString::number(a.planid), plan) && plan.Held)) return false;
    // The global delay is set from the plan before the plan is checked.
    ArticleDelay = plan.plandelay;
    if (CheckPlan(plan) > 0) {
        a.ErrMsg = W(plan.ErrMsg);
        return false;
    }

    if (held(!LoadCjRule(QString::number(plan.rulecj), a.Cj) && a.Cj.Held)) return false;
    if (CheckCjRule(a.Cj, plan.name) > 0) {
        a.ErrMsg = W(a.Cj.ErrMsg);
        return false;
    }
    if (held(!LoadKeyRule(QString::number(plan.rulemg), a.Key) && a.Key.Held)) return false;
    if (CheckKeyRule(a.Key, plan.name) > 0) {
        a.ErrMsg = a.Key.ErrMsg;
        return false;
    }
    if (held(!LoadPostRule(QString::number(plan.rulepost), a.Post) && a.Post.Held)) return false;
    if (CheckPostRule(a.Post, plan.name) > 0) {
        a.ErrMsg = a.Post.ErrMsg;
        return false;
    }

    // This runs only after both the collecting rule and the post rule are loaded, since it reads
    // both.
    BuildArticleItems(a, ArticleItemNames(a.Cj.pagesitem));

    // There is one slot per page level plus slot 0 for the list page, whose address is the list
    // link.
    const size_t levels = size_t(MemoLines(a.Cj.pagesname).size()) + 1;
    a.PageTexts.assign(levels, QString());
    a.PageUrls.assign(levels, std::string());
    a.PageUrls[0] = a.listlink;
    a.Loaded = true;
    return true;
}

// ---- checks -------------------------------------------------------------------------

int CheckPlan(TRDataPlan& p) {
    // Returns the code of the first missing setting, with its message in ErrMsg, or 0 when the
    // plan can be used.
    const QString name = W(p.name);
    auto fail = [&](int code, const QString& msg) {
        p.ErrMsg = G(msg);
        return code;
    };
    if (!p.Loaded) return fail(1, QStringLiteral("未找到选中的方案（") + name + QStringLiteral("）！"));
    if (p.rulecj == 0)
        return fail(2, QStringLiteral("方案（") + name + QStringLiteral("）的“采集规则”未设置，请修改！"));
    if (p.rulemg == 0)
        return fail(3, QStringLiteral("方案（") + name + QStringLiteral("）的“中间规则”未设置，请修改！"));
    if (p.rulepost == 0)
        return fail(3, QStringLiteral("方案（") + name + QStringLiteral("）的“发布规则”未设置，请修改！"));
    return 0;
}

int CheckCjRule(TRDataCj& r, const std::string& planName) {
    const QString name = W(r.name);
    int result = 0;
    QString msg;
    if (!r.Loaded) {
        result = 1;
        msg = QStringLiteral("未找到方案 ") + W(planName) + QStringLiteral(" 所选择的采集规则！");
    } else if (r.Urllist.empty()) {
        result = 2;
        msg = QStringLiteral("采集规则（") + name + QStringLiteral("）的“列表网址”未填，请修改！");
    } else if (r.RLlisttitle.empty()) {
        result = 3;
        msg = QStringLiteral("采集规则（") + name + QStringLiteral("）的“列表分析规则”未填，请修改！");
    } else if (r.pagesname.isEmpty()) {
        result = 4;
        msg = QStringLiteral("采集规则（") + name + QStringLiteral("）的采集页面未设置，请修改！");
    }
    // ErrMsg is set only when a check failed. A rule that passes keeps whatever ErrMsg already
    // held.
    if (result != 0) r.ErrMsg = G(msg);
    // Broken page levels decide over everything else; their message is already set.
    if (!CheckCjPages(r)) result = 5;
    return result;
}

int CheckKeyRule(TRDataKey& r, const std::string& planName) {
    if (!r.Loaded) {
        r.ErrMsg = QStringLiteral("未找到方案 ") + W(planName) + QStringLiteral(" 所选择的中间规则！");
        return 1;
    }
    return 0;
}

int CheckPostRule(TRDataPost& r, const std::string& planName) {
    // Returns the first failing code with its message, or 0. The reply address is required only
    // when replies are on.
    auto fail = [&](int code, const QString& msg) {
        r.ErrMsg = msg;
        return code;
    };
    if (!r.Loaded)
        return fail(1, QStringLiteral("未找到方案 ") + W(planName) + QStringLiteral(" 所选择的发布规则！"));
    if (r.URLpost.isEmpty())
        return fail(2, QStringLiteral("发布规则（") + r.name + QStringLiteral("）的“发布网址”未设置，请修改！"));
    if (r.ptitle.isEmpty())
        return fail(3, QStringLiteral("发布规则（") + r.name + QStringLiteral("）的“标题参数名”未设置，请修改！"));
    if (r.isreply && r.URLreply.isEmpty())
        return fail(4, QStringLiteral("发布规则（") + r.name + QStringLiteral("）的“回复网址”未设置，请修改！"));
    return 0;
}

// Classifies level n, counted from 1. hasItems means its item block is non-blank. hasNext means
// its rule block holds <%fileid%>, unless its address block is non-blank without it. Codes: 0
// items and next, 1 items on the last level, 2 next only on a non-last level, 3 neither, 4 items
// without next before the last level, 5 next only on the last level, 6 an out-of-range or blank
// level name.
int CheckCjPageLevel(TRDataCj& r, int n) {
    const QStringList levels = MemoLines(r.pagesname);
    const QString name = (n >= 1 && n <= levels.size()) ? TrimW(levels[n - 1]) : QString();
    if (name.isEmpty()) {
        r.ErrMsg = G(QStringLiteral("检查采集页设置过程出现异常"));
        return 6;
    }
    const bool hasItems = !TrimW(BlockContent(name, r.pagesitem)).isEmpty();
    const QString fileTag = QStringLiteral("<%fileid%>");
    const QString next = BlockContent(name, r.pagesrule);
    bool hasNext = !IsBlankW(next) && ContainsNoCaseW(next, fileTag);
    if (hasNext) {
        const QString url = BlockContent(name, r.pagesurl);
        if (!IsBlankW(url) && !ContainsNoCaseW(url, fileTag)) hasNext = false;
    }
    const bool last = n == levels.size();

    if (hasItems && hasNext) return 0;
    if (hasItems && last) return 1;
    if (hasItems) {
        r.ErrMsg = G(PageLevelMessage(n, "层采集页无下级页面规则"));
        return 4;
    }
    if (!hasNext) {
        r.ErrMsg = G(PageLevelMessage(n, "层采集页无下属数据项无下级页面规则"));
        return 3;
    }
    if (!last) return 2;
    r.ErrMsg = G(PageLevelMessage(n, "层采集页无下属数据项"));
    return 5;
}

bool CheckCjPages(TRDataCj& r) {
    // Checks levels from the last down to the first and stops at the first one scoring above 2.
    // That level's message stays in ErrMsg. No levels at all passes.
    for (int n = int(MemoLines(r.pagesname).size()); n >= 1; --n) {
        const int result = CheckCjPageLevel(r, n);
        if (result < 0 || result > 2) return false;
    }
    return true;
}

}  // namespace mk
