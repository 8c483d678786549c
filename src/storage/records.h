#pragma once
// Loaders and checks of the run records: a plan, its three rules and one article row
// are read from the database into the plain records of common/records.h, normalised
// once, and checked before anything runs.
#include "common/records.h"

#include <QString>
#include <QStringList>
#include <string>

namespace mk {

// Loaders: the row id is decimal text; anything that is not an integer counts as no id.
// On a row the record is filled and normalised, Loaded becomes true and ErrMsg empty;
// without one Loaded becomes false, ErrMsg tells why and the other fields stay as they
// were. Each returns Loaded.
bool LoadCjRule(const QString& id, TRDataCj& rule);
bool LoadKeyRule(const QString& id, TRDataKey& rule);
bool LoadPostRule(const QString& id, TRDataPost& rule);
bool LoadPlan(const QString& id, TRDataPlan& plan);

// Loads an article row, its plan (into plan) and the plan's three rules, checks them and
// builds the article's data items and form fields. Sets ArticleDelay from the plan.
// Returns article.Loaded.
bool LoadArticle(const QString& id, TRDataPlan& plan, TRDataFile& article);

// The data item names of an article: every line of every block of the collection rule's
// pagesitem (blank lines left out), then 标题, 缩略图 and 文章网址 when no line names them.
QStringList ArticleItemNames(QStringView pagesitem);

// Fills article.Items from the item names (one entry per name, in order) with the rule,
// options, page level and used flag of each, sets SubPageLevel on the way, then fills
// article.PostParas from the posting rule's form fields.
void BuildArticleItems(TRDataFile& article, const QStringList& names);

// Checks: 0 = good; any other result writes its message into the record's ErrMsg.
int CheckPlan(TRDataPlan& plan);
int CheckCjRule(TRDataCj& rule, const std::string& planName);
int CheckKeyRule(TRDataKey& rule, const std::string& planName);
int CheckPostRule(TRDataPost& rule, const std::string& planName);
// True when every page level (last to first) checks with 0, 1 or 2.
bool CheckCjPages(TRDataCj& rule);
// Page level n (1-based): 0 items and a next level, 1 items on the last level, 2 no
// items but a next level; 3, 4, 5, 6 are faults (message in rule.ErrMsg).
int CheckCjPageLevel(TRDataCj& rule, int n);

// The lines of a memo text: split at CR LF, CR or LF; a final line break ends the last
// line rather than starting an empty one.
QStringList MemoLines(QStringView text);

}  // namespace mk
