// Record builders on rule texts: the data item names of an article are non-blank lines of
// its rule (plus the fixed ones), every item gets a page level inside the rule's levels
// and a cut pattern that is a piece of the rule, and memo lines join back to the memo.
#include "fuzz_support.h"
#include "common/settings.h"
#include "storage/records.h"
#include "text/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    TRDataFile article;
    article.Cj.pagesname = in.Wide();
    article.Cj.spfrompage = WideToGbk(in.Wide());
    article.Cj.userpararule = in.Wide();
    article.Cj.userparaflag = in.Wide();
    article.Cj.pagesitem = in.WideRest();

    const QStringList names = ArticleItemNames(article.Cj.pagesitem);
    for (const QString& fixed : {ItemTitle, ItemThumb, ItemArticleUrl}) FUZZ_CHECK(names.contains(fixed));
    for (const QString& n : names) FUZZ_CHECK(!n.trimmed().isEmpty() || n.contains(QChar(0x3000)));

    BuildArticleItems(article, names);
    FUZZ_CHECK(article.Items.size() == size_t(names.size()));
    const qsizetype levels = MemoLines(article.Cj.pagesname).size();
    const std::string rules = WideToGbk(article.Cj.userpararule);
    for (const TRParaItem& item : article.Items) {
        FUZZ_CHECK(item.PageLevel >= 0 && item.PageLevel <= levels);
        FUZZ_CHECK(item.rule.empty() || rules.find(item.rule) != std::string::npos);
    }
    FUZZ_CHECK(article.SubPageLevel <= levels);

    const QString memo = article.Cj.pagesitem;
    const QStringList lines = MemoLines(memo);
    QString flat = memo;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (flat.endsWith(u'\n')) flat.chop(1);
    FUZZ_CHECK(lines.join(u'\n') == flat);
    return 0;
}
