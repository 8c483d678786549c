#pragma once
// Find/replace rules and tidy groups.
//
// A tidy group is a named block of the collection rule's tidy-group list; its content is
// rules separated by "<%~%>", each rule old text + "<%=%>" + new text (split at the first
// "<%=%>"). Line breaks inside a rule are stored as CR LF or as "<%br%>"; an empty old text
// means "<%null%>".
//
// Old (find) text: literal text (ASCII letters without case, a run of line breaks matches
// any white space), "<%var%>" any text, "<%crlf%>" a run of line breaks, "<%blank%>" a run
// of blanks, tabs and ideographic spaces, "<%itemdata%>"/"<%itemdata1%>" ... "<%itemdata9%>"
// captured text, random, time and data tags, "<%p=N%>" or "<%p=a-b%>" (limit the rule to N
// replacements; alone: insert the new text at N places), "<%eq!=list%>" (replace the whole
// value unless it equals a listed value or lies in a listed range), "<%null%>" (only an
// empty value, which becomes the new text).
//
// New text: literal text, the item tags of the old text, random tags (a fresh value for
// every replacement), time and data tags. Values taken from the article are put in
// literally, both into the old and into the new text.
#include "text/article_view.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mk {

// Tidies one value by the group of that name in the tidy-group block list. An empty group
// name, a missing or blank group leaves the value unchanged. The article (optional) gives
// the values of the data tags. Old and new texts are trimmed when Settings.istrimrule is set.
QString ApplyTidyGroup(QStringView groups, QStringView value, QStringView groupName,
                       const ArticleView* article = nullptr);

// Applies one rule whose find text is already a regular expression (matched ignoring case).
// Plain rule: every match is replaced; per match the replacement's random tags get fresh
// values, then "$n"/"${n}" insert group n (nothing for a group that does not exist), "\$"
// gives "$" and "\\" gives "\". A pattern holding "<%p=N%>" replaces N matches chosen at
// random, or, when nothing else is left of the pattern, inserts the replacement at N random
// places outside tags and links. A pattern that does not compile changes nothing.
QString ApplyReplaceRule(QStringView content, QStringView pattern, QStringView replacement);

// Turns the item tags of a find pattern into capturing groups, numbered by the first
// occurrence of each tag, and refers to them from the replacement ("$" + number); every
// other "$" of the replacement becomes literal. A tag used again later in the find text
// matches any text without capturing. Without item tags in the find text, the item tags
// of the replacement are removed.
void ItemTagsToGroups(QString& find, QString& replacement);

// Every occurrence of the item tag (ignoring case) in the replacement becomes "$" +
// (index + 1); index 0..8.
void ItemTagToGroupRef(QStringView itemTag, int index, QString& replacement);

// New value of an empty value under one rule: the new text when the old text is
// "<%null%>" or "<%var%>", the new text without its item tags when the old text is exactly
// one item tag that the new text holds, otherwise it stays empty.
void TidyEmptyValue(QStringView find, QStringView replacement, QString& value);

// A not-equal rule: the value becomes the replacement unless it equals one of the values
// of the "<%eq!=...%>" tag in the find text (exactly) or lies in one of its ranges (two
// numbers, or two letters of one case).
QString ApplyNotEqualRule(QStringView value, QStringView find, QStringView replacement);

// True when the text before the 1-based position holds a "<" with no ">" after it.
bool IsInsideTag(QStringView text, qsizetype position);

// Expands a replacement text for one match: groups[0] is the whole match, groups[n] group n.
// "$n" (one digit) and "${n}" insert the group (nothing when it is missing), "\$" gives
// "$", "\\" gives "\"; everything else is literal.
QString ExpandReplacement(QStringView replacement, const QStringList& groups);

}  // namespace mk
