// Cut routines of the run steps over the regular-expression wrappers.
#include "runner/page_cut.h"

#include "common/log_sink.h"
#include "platform/text.h"
#include "net/urlutil.h"
#include "text/codec.h"
#include "text/tags.h"

namespace mk {

namespace {

// The purple line of a cut stopped at the engine's work limit; the caller goes on with the
// empty result.
void NoteStoppedAtLimit(bool stopped, QStringView field) {
    // No line is logged unless the engine stopped; an ordinary miss stays silent.
    if (!stopped) return;
    QString line = QStringLiteral("警告：");
    // The field appears in brackets only when one is given.
    if (!field.isEmpty()) line += QStringLiteral("[") + field.toString() + QStringLiteral("] ");
    line += QStringLiteral("采集规则在此页面上达到匹配运算上限，已停止匹配，结果按空值处理");
    AppendLog(line, LogColour::Purple);
}

}  // namespace

QString CutJoin(QStringView pattern, QStringView page, QStringView separator, QStringView field) {
    bool stopped = false;
    // The stopped flag is filled by the engine and only decides the warning line; the joined text
    // is returned either way.
    QString joined = RegexJoinGroup(pattern, page, separator, true, &stopped);
    NoteStoppedAtLimit(stopped, field);
    return joined;
}

QString CutFirst(QStringView pattern, QStringView page, QStringView field) {
    bool stopped = false;
    QString first = RegexFirstGroup(pattern, page, true, &stopped);
    NoteStoppedAtLimit(stopped, field);
    return first;
}

Tregpara CutFields(QStringView cutPattern, QStringView page, bool all, QStringView field) {
    bool stopped = false;
    Tregpara rows = RegexMatchTags(cutPattern, page, all, &stopped);
    NoteStoppedAtLimit(stopped, field);
    return rows;
}

QString CutPagingArea(const QString& areaRule, QStringView page) {
    // Example: an area rule "<div>…<%content%>…</div>" becomes a pattern whose group is the text
    // where the first "<%content%>" stood.
    return CutFirst(TagGroupPattern(areaRule, u"<%content%>", false), page, u"分页区域");
}

QString CutPagingLinks(const QString& linkRule, QStringView area) {
    return CutJoin(TagGroupPattern(linkRule, u"<%fileid%>", false), area, u"\r\n", u"分页链接");
}

QString CutContentRule(QStringView rule, QStringView page, bool global, QStringView field) {
    // An empty page gives an empty result without running the pattern, so no limit warning can
    // appear.
    if (page.isEmpty()) return {};
    QString pattern = rule.toString();
    // ContentPatternToRegex rewrites pattern in place before either cut uses it.
    ContentPatternToRegex(pattern);
    return global ? CutJoin(pattern, page, u"#-0-#", field) : CutFirst(pattern, page, field);
}

QString FixedRuleText(QStringView rule) {
    // The lazy match removes each tag on its own: "<%a%>x<%b%>" becomes "x", not an empty string.
    return RegexReplace(rule, u"<\\%[\\s\\S]*?\\%>", u"", false, true);
}

QString CompleteCutAddress(QStringView address, QStringView root, QStringView base) {
    if (address.startsWith(u'/')) return root.toString() + address.toString();
    const QString a = address.toString();
    const std::string bytes = WideToGbk(a);
    if (!HasUrlScheme(bytes) && !IsLocalPath(bytes)) return base.toString() + a;
    return a;
}

std::vector<Tsubpara> NextLevelFields(QStringView rule, QStringView page, QStringView field) {
    Tregpara match = CutFields(rule, page, false, field);
    // No match gives no fields, and only the first match's fields are moved out.
    if (match.empty()) return {};
    return std::move(match.front());
}

QString ComposeNextLevelUrl(const QString& urlTemplate, const std::vector<Tsubpara>& fields,
                            const std::string& current) {
    // With a blank template, the address is the fileid field alone.
    QString url = IsBlankW(urlTemplate) ? QStringLiteral("<%fileid%>") : urlTemplate;
    for (const Tsubpara& field : fields)
        url = ReplaceNoCaseW(url, QStringLiteral("<%") + QString::fromLatin1(field[0]) + QStringLiteral("%>"),
                             GbkToWide(field[1]));
    url = GbkToWide(NormalizeUrl(WideToGbk(url)));
    // An empty current address leaves the normalized URL uncompleted.
    if (current.empty()) return url;
    return CompleteCutAddress(url, GbkToWide(UrlSiteRoot(current)), GbkToWide(UrlBaseFolder(current)));
}

}  // namespace mk
