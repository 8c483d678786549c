#pragma once
// Loaders and checks of the run records: a plan, its three rules and one article row
// are read from the database into the plain records of common/records.h, normalised
// once, and checked before anything runs.
#include "common/records.h"

#include <QString>
#include <QStringList>
#include <string>

namespace mk {

// What a read of one row gave: the row, no row (or a failure of the read's own), or
// nothing known because another program's hold refused the read past the wait.
enum class RowRead { Found, Missing, Held };

// Loaders: the row id is decimal text; anything that is not an integer counts as no id.
// On a row the record is filled and normalised, Loaded becomes true and ErrMsg empty;
// without one Loaded becomes false, ErrMsg tells why and the other fields stay as they
// were. Held tells a read refused by another program's hold (Loaded false) from a row
// that is not there. Each returns Loaded.
bool LoadCjRule(const QString& id, TRDataCj& rule);
bool LoadKeyRule(const QString& id, TRDataKey& rule);
bool LoadPostRule(const QString& id, TRDataPost& rule);
bool LoadPlan(const QString& id, TRDataPlan& plan);

// Loads an article row, its plan (into plan) and the plan's three rules, checks them and
// builds the article's data items and form fields. Sets ArticleDelay from the plan.
// Returns article.Loaded. article.planid is set once the row was read: a false result
// with it set means that the plan or one of its rules failed its check, unless
// article.Held says that a read was refused by another program's hold.
bool LoadArticle(const QString& id, TRDataPlan& plan, TRDataFile& article);

// The data item names of an article: every line of every block of the collection rule's
// pagesitem (blank lines left out), then 标题, 缩略图 and 文章网址 when no line names them.
QStringList ArticleItemNames(QStringView pagesitem);

// Fills article.Items from the item names (one entry per name, in order) with the rule,
// options, page level and used flag of each, sets SubPageLevel on the way, then fills
// article.PostParas from the posting rule's form fields.
void BuildArticleItems(TRDataFile& article, const QStringList& names);

// The options of one data item, in the order of the stored list.
struct ItemOptions {
    bool global = false;   // 匹配多条
    bool down = false;     // 包含文件
    bool isurl = false;    // 作为文件网址
    QString tidyGroup;     // 关联整理组 (empty: none)
    bool fake = false;     // 伪原创
    QString ext;           // 指定扩展名
    bool issp = false;     // 有分页
    bool trim = false;     // 去首尾空白
    bool notNull = false;  // 不允许空
    bool decode = false;   // 字符解码
};

// One on/off piece of an item's options: "-1" or any other non-zero number on, "True"
// (any letter case) on; anything else off. Blanks around the piece do not count.
bool ItemOptionOn(const QString& piece);
// An item's option block: pieces split at "," with empty ones dropped; fewer than 4
// pieces leave everything off; later pieces count only when present (trim and not-null
// need 9). The tidy group and the extension are taken as they stand.
ItemOptions ParseItemOptionPieces(const QString& block);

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
