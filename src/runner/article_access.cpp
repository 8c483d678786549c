// Article record access shared by the steps.
#include "runner/article_access.h"

#include "platform/text.h"
#include "storage/records.h"
#include "text/codec.h"

namespace mk {

// Any level below zero or past the end of PageTexts gives an empty string, so callers can ask for
// a level that was never fetched.
QString PageTextOf(const TRDataFile& article, int level) {
    return level >= 0 && size_t(level) < article.PageTexts.size() ? article.PageTexts[size_t(level)] : QString();
}

std::string PageUrlOf(const TRDataFile& article, int level) {
    return level >= 0 && size_t(level) < article.PageUrls.size() ? article.PageUrls[size_t(level)] : std::string();
}

// The name is converted to GBK once and compared byte for byte with each item's name; the first
// match wins.
TRParaItem* FindItem(TRDataFile& article, const QString& name) {
    const std::string wanted = WideToGbk(name);
    for (TRParaItem& item : article.Items)
        if (item.name == wanted) return &item;
    return nullptr;
}

QString UrlAttrAlternatives(const TRDataCj& rule) { return MemoLines(rule.urlattr).join(u'|'); }

// The name must appear with a comma on each side, so "title" matches in ",title,body," but not in
// ",subtitle,".
bool TranslatesField(const TRDataPost& post, QStringView name) {
    if (post.TransLang == 0) return false;
    return ContainsNoCaseW(GbkToWide(post.TransParas), QStringLiteral(",") + name.toString() + QStringLiteral(","));
}

}  // namespace mk
