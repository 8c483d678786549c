// Field checks, exit trims, counters, login address fill, paging enabling and the
// removal of unposted articles of the collection-rule editor.
#include "config/cj_fields.h"

#include "platform/text.h"
#include "storage/dm.h"
#include "storage/records.h"
#include "storage/write_transaction.h"
#include "text/regex.h"
#include "text/tagmaker.h"
#include "text/texthelpers.h"
#include "text/valuetags.h"


namespace mk {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Blank by characters: every character a white space (the ideographic space included).
bool IsBlankChars(QStringView s) {
    // A character counts as blank when Qt calls it a space or its code is at most 0x20, so control
    // characters count too. An empty text is blank.
    for (QChar c : s)
        if (!c.isSpace() && c.unicode() > 0x20) return false;
    return true;
}

// Walks the lines from the last to the first: blank lines go, a line failing `good`
// (tested as it stands) ends the walk with false. The remaining lines come back in *out.
template <typename Blank, typename Good>
bool WalkNames(const QString& text, Blank blank, Good good, QString* out) {
    QStringList lines = MemoLines(text);
    bool ok = true;
    // The walk runs from the end, so only the blank lines below the first failing line go. Lines
    // above that line stay as typed, blank ones included. Example for file attribute names: the
    // lines "href", "", "sr c", "" lose the last line, stop at "sr c" and come back as
    // "href\r\n\r\nsr c".
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (blank(lines[i])) {
            lines.removeAt(i);
            continue;
        }
        if (!good(lines[i])) {
            ok = false;
            break;
        }
    }
    *out = lines.join(kCrLf);
    return ok;
}

}  // namespace

QString TidyMemoLines(const QString& text) {
    QStringList out;
    // Each line is trimmed with TrimW and kept only when something is left, so " a \r\n\r\nb"
    // becomes "a\r\nb".
    for (const QString& line : MemoLines(text)) {
        const QString t = TrimW(line);
        if (!t.isEmpty()) out << t;
    }
    return out.join(kCrLf);
}

namespace {

CjCheckResult Failed(int tab, const char* column, const QString& message) {
    CjCheckResult r;
    r.passed = false;
    r.tab = tab;
    r.column = QString::fromLatin1(column);
    r.message = message;
    return r;
}

}  // namespace

CjCheckResult CheckCjFiletype(QString& filetype) {
    // Extensions: no dots, markup or path characters.
    const bool bad = ContainsAnyKeyword(filetype, QStringLiteral(". < > = [ ] / @ % | ' `"));
    filetype = TidyMemoLines(filetype);
    if (bad) return Failed(kCjTabDownload, "filetype", QStringLiteral("扩展名不能含有“. < > = [ ] / @ % | ' ` ”等符号"));
    return CjCheckResult();
}

CjCheckResult CheckCjUrlattr(QString& urlattr) {
    // An all-blank list fails at once and is left as it is, without the walk.
    if (IsBlankW(urlattr)) return Failed(kCjTabBasic, "urlattr", QStringLiteral("HTMl网址标记属性名需要至少一个"));
    QString walked;
    const bool ok = WalkNames(
        urlattr, [](const QString& l) { return IsBlankW(l); },
        [](const QString& l) { return RegexIsMatch(u"^[\\w]+$", l); }, &walked);
    urlattr = walked;
    if (!ok) return Failed(kCjTabBasic, "urlattr", QStringLiteral("属性名只能由英文字母、数字和下划线组成"));
    return CjCheckResult();
}

CjCheckResult CheckCjFiledownsign(QString& filedownsign, bool down) {
    // With downloading off, an all-blank list passes and the walk leaves it empty.
    if (down && IsBlankChars(filedownsign))
        return Failed(kCjTabDownload, "filedownsign", QStringLiteral("启用下载时，HTMl文件标记属性名需要至少一个"));
    QString walked;
    const bool ok = WalkNames(
        filedownsign, [](const QString& l) { return IsBlankChars(l); },
        [](const QString& l) { return RegexIsMatch(QStringLiteral("^[^ \\f\\t\\v\u3000]+$"), l); }, &walked);
    filedownsign = walked;
    if (!ok) return Failed(kCjTabDownload, "filedownsign", QStringLiteral("属性名不能有空格"));
    return CjCheckResult();
}

CjCheckResult ValidateCjFields(CjCheckFields& f) {
    CjCheckResult r = CheckCjFiletype(f.filetype);
    if (!r.passed) return r;
    r = CheckCjUrlattr(f.urlattr);
    if (!r.passed) return r;
    // The dynamic download addresses have no check of their own. They are tidied only once the
    // first two checks passed, and on an earlier failure f keeps the texts tidied so far.
    f.filedownurl = TidyMemoLines(f.filedownurl);
    return CheckCjFiledownsign(f.filedownsign, f.down);
}

bool IsPageCounter(const QString& text) {
    const QString t = TrimW(text);
    if (t.isEmpty()) return false;
    // The digit loop already refuses signs, spaces and points, so toLongLong fails only on
    // overflow: "9223372036854775807" passes, "9223372036854775808" does not.
    for (QChar c : t)
        if (c < u'0' || c > u'9') return false;
    bool ok = false;
    t.toLongLong(&ok);
    return ok;
}

PatternExit CheckPatternOnExit(const QString& text) {
    PatternExit e;
    const TPosMsg m = CheckTagSyntax(text, kTagCheckCutPattern);
    // A positive Pos marks a syntax error. Pos and Len are turned by GbkSpanToWide into QString
    // indices for the editor's selection. On an error, trimmed stays empty.
    if (m.Pos > 0) {
        const WideSpan s = GbkSpanToWide(text, m.Pos, m.Len);
        e.ok = false;
        e.start = s.start;
        e.length = s.length;
        return e;
    }
    e.trimmed = TrimW(text);
    return e;
}

std::optional<QString> LoginAddressFill(const QString& urlLogin, const QString& urllist) {
    QString address = urlLogin;
    // Only a login address shorter than 8 characters is replaced; a longer one stays equal to
    // urlLogin and gives no value. Example: an empty URLlogin with a 20-character first list
    // address returns that address, while a first list address of exactly 8 characters gives none.
    if (urlLogin.length() < 8) address = FirstListUrl(urllist);
    if (address.length() > 8 && address != urlLogin) return address;
    return std::nullopt;
}

PagingEnabling PagingEnablingFor(const QString& subpageflag) {
    PagingEnabling e;
    const QString f = TrimW(subpageflag);
    // Any other flag, blank included, leaves the controls of both methods usable.
    if (f == u"1") e.logic = false;
    if (f == u"2") e.collect = false;
    return e;
}

bool DeleteUnpostedArticles(const QSet<qint64>& ruleIds, QString* error) {
    // With no ids, nothing is sent to the database and the call counts as done.
    if (ruleIds.isEmpty()) return true;
    // One write lock for the articles of all the rules: they all go or none does.
    QList<SqlStatement> deletes;
    // One delete per rule, its id bound to :r, and all of them are handed to ExecAllOrNone
    // together.
    for (qint64 id : ruleIds)
        deletes.append({QStringLiteral("delete from list where postflag=false and planid in "
                                       "(select id from plan where rulecj=:r)"),
                        {{QStringLiteral("r"), id}}});
    return ExecAllOrNone(deletes, error);
}

}  // namespace mk
