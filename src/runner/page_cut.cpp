// Cut routines of the run steps over the regular-expression wrappers.
#include "runner/page_cut.h"

#include "platform/text.h"
#include "net/urlutil.h"
#include "text/codec.h"
#include "text/tags.h"

namespace mk {

QString CutJoin(QStringView pattern, QStringView page, QStringView separator) {
    return RegexJoinGroup(pattern, page, separator, true);
}

QString CutFirst(QStringView pattern, QStringView page) { return RegexFirstGroup(pattern, page, true); }

Tregpara CutFields(QStringView cutPattern, QStringView page, bool all) {
    return RegexMatchTags(cutPattern, page, all);
}

QString CutPagingArea(const QString& areaRule, QStringView page) {
    return CutFirst(TagGroupPattern(areaRule, u"<%content%>", false), page);
}

QString CutPagingLinks(const QString& linkRule, QStringView area) {
    return CutJoin(TagGroupPattern(linkRule, u"<%fileid%>", false), area, u"\r\n");
}

QString CutContentRule(QStringView rule, QStringView page, bool global) {
    if (page.isEmpty()) return {};
    QString pattern = rule.toString();
    ContentPatternToRegex(pattern);
    return global ? CutJoin(pattern, page, u"#-0-#") : CutFirst(pattern, page);
}

QString FixedRuleText(QStringView rule) {
    return RegexReplace(rule, u"<\\%[\\s\\S]*?\\%>", u"", false, true);
}

QString CompleteCutAddress(QStringView address, QStringView root, QStringView base) {
    if (address.startsWith(u'/')) return root.toString() + address.toString();
    const QString a = address.toString();
    const std::string bytes = WideToGbk(a);
    if (!HasUrlScheme(bytes) && !IsLocalPath(bytes)) return base.toString() + a;
    return a;
}

std::vector<Tsubpara> NextLevelFields(QStringView rule, QStringView page) {
    Tregpara match = CutFields(rule, page, false);
    if (match.empty()) return {};
    return std::move(match.front());
}

QString ComposeNextLevelUrl(const QString& urlTemplate, const std::vector<Tsubpara>& fields,
                            const std::string& current) {
    QString url = IsBlankW(urlTemplate) ? QStringLiteral("<%fileid%>") : urlTemplate;
    for (const Tsubpara& field : fields)
        url = ReplaceNoCaseW(url, QStringLiteral("<%") + QString::fromLatin1(field[0]) + QStringLiteral("%>"),
                             GbkToWide(field[1]));
    url = GbkToWide(NormalizeUrl(WideToGbk(url)));
    if (current.empty()) return url;
    return CompleteCutAddress(url, GbkToWide(UrlSiteRoot(current)), GbkToWide(UrlBaseFolder(current)));
}

}  // namespace mk
