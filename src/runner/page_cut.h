#pragma once
// The one place where the run steps cut fetched pages with rule patterns. Every cut of a
// page text goes through these routines, so the matching engine they call (today the
// wide-text wrappers of text/regex.h, which match on the GBK bytes) can be swapped for
// the byte forms in one place.
#include "text/regex.h"

#include <QString>
#include <QStringView>
#include <string>
#include <vector>

namespace mk {

// field names what a cut fills (a data item, the list region, a page level). A cut that the
// engine stops at its work limit or time budget (a huge page, a pattern that backtracks
// without end) gives the empty result like a miss, but first logs one purple line naming
// the field, so the step's own message about the empty value is not taken for a miss.

// Group 1 of every match joined with the separator (anchored as AnchorPattern does).
QString CutJoin(QStringView pattern, QStringView page, QStringView separator, QStringView field = {});
// Group 1 of the first match (anchored).
QString CutFirst(QStringView pattern, QStringView page, QStringView field = {});
// Every match (all) or the first of a cut pattern with field tags.
Tregpara CutFields(QStringView cutPattern, QStringView page, bool all, QStringView field = {});

// Data paging by collected links: the paging area of a page (the area rule's first
// "<%content%>" as the group) and the links of an area (the link rule's first
// "<%fileid%>" as the group, every match, CR LF between them).
QString CutPagingArea(const QString& areaRule, QStringView page);
QString CutPagingLinks(const QString& linkRule, QStringView area);

// A data-item rule holding "<%content%>" applied to a page: every match joined with
// "#-0-#" (global) or the first.
QString CutContentRule(QStringView rule, QStringView page, bool global, QStringView field = {});
// A rule without "<%content%>" is fixed text: the rule with every "<%...%>" tag removed.
QString FixedRuleText(QStringView rule);

// Completes an address cut from a page the way the collection steps always have: "/x" is
// put after the site root, an address with neither a scheme nor a drive letter after the
// base folder; anything else stays.
QString CompleteCutAddress(QStringView address, QStringView root, QStringView base);

// The fields of the first match of a level's next-level pattern in its page (none: empty).
std::vector<Tsubpara> NextLevelFields(QStringView rule, QStringView page, QStringView field = {});
// The address of the next level: the template (empty: "<%fileid%>") with each field put in
// for its tag, normalized, then completed against the address of the page it was cut
// from (none given: left as composed).
QString ComposeNextLevelUrl(const QString& urlTemplate, const std::vector<Tsubpara>& fields,
                            const std::string& current);

}  // namespace mk
