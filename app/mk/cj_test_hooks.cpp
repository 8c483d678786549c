// The step tests of the collection-rule editor run the run road's own routines: the
// editor's layer cannot reach the run layer, so the program fills the tests' hooks here.
#include "cj_test_hooks.h"

#include "config/cj_tests.h"
#include "runner/list_step.h"
#include "runner/page_cut.h"
#include "runner/page_fetch.h"
#include "text/codec.h"
#include "text/valuetags.h"

#include <climits>

namespace mk {

void InstallCjTestHooks() {
    CjTestHooks& h = TestHooks();
    // The list address as the list step takes it (counters advance in a copy only), fetched
    // as the list step fetches it: the address was typed into the rule.
    h.listUrl = [](const TRDataCj& r) { return FirstListUrl(GbkToWide(r.Urllist)); };
    h.fetchPage = [](const TRDataCj& r, const QString& url, QString& page) {
        std::string u = WideToGbk(url);
        return FetchRulePage(r, u, std::string(), true, page) == FetchEnd::Fetched;
    };
    h.cutRegion = [](const TRDataCj& r, const QString& page) { return CutListArea(r, page); };
    h.listItems = [](const TRDataCj& r, const QString& listUrl, const QString& area,
                     std::vector<CjTestItem>& items) {
        const Tregpara matches = CutFields(GbkToWide(r.RLlisttitle), area, true, u"列表分析");
        // Each match composed alone, in page order and unfiltered, as the list step composes it.
        TRDataFile f;
        f.Cj = r;
        f.Cj.sort = 0;
        f.Cj.getall = true;
        f.Cj.len_t = 0;
        f.Cj.lentl = INT_MAX;
        f.listlink = WideToGbk(listUrl);
        for (const auto& match : matches) {
            CjTestItem it;
            for (const Tsubpara& field : match) {
                const QString name = QString::fromLatin1(field[0]);
                const QString value = GbkToWide(field[1]);
                if (name == u"fileid") it.fileid = StripLineBreaks(value);
                else if (name == u"title") it.title = StripLineBreaks(value);
                else if (name == u"litpic") it.litpic = StripLineBreaks(value);
                else if (name.startsWith(QLatin1String("itemdata")) && name.size() == 9 && name[8] >= u'1' && name[8] <= u'3')
                    it.itemdata[name[8].unicode() - u'1'] = value;
            }
            ListItems one;
            ParseListItems(f, Tregpara{match}, one);
            if (one.size() > 0) it.address = one.links.first();
            items.push_back(it);
        }
        return !items.empty();
    };
    h.cutItem = [](const QString& pattern, const QString& page, bool global) {
        return CutContentRule(pattern, page, global);
    };
    h.pagingArea = [](const TRDataCj& r, const QString& page) { return CutPagingArea(GbkToWide(r.RLpage), page); };
    h.pagingLinks = [](const TRDataCj& r, const QString& area) {
        return CutPagingLinks(GbkToWide(r.RLpageurl), area);
    };
    h.nextLevelFields = [](const QString& pattern, const QString& page) { return NextLevelFields(pattern, page); };
    h.composeNextLevel = [](const QString& urlTemplate, const std::vector<Tsubpara>& fields, const QString& pageUrl) {
        return ComposeNextLevelUrl(urlTemplate, fields, WideToGbk(pageUrl));
    };
}

}  // namespace mk
