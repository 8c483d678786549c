#pragma once
// Data items of an article: every used item cut out of the collected pages, items that
// continue over data pages collected page by page (collect or logic mode), then tidied,
// tested, completed, rewritten and trimmed; and the posting parameters filled in.
#include "common/records.h"

#include <QString>
#include <QStringList>

namespace mk {

// 0 done, 1 a required item is empty (or a stop), 2 the content keyword or sensitive-word
// test failed.
int AnalyseDataItems(TRDataFile& article);
// Data paging of the article's paged level; problems are logged and end paging.
void CollectDataPages(TRDataFile& article);
// Logic mode: the addresses of the data pages, the level's own address first. The end
// number is included. False (with a logged reason) when the rule gives no addresses.
bool BuildLogicPageUrls(const TRDataCj& rule, const QString& firstUrl, QStringList& urls);
// Collect mode: the page links of one page added to urls (completed against urls[0]).
void AnalysePageLinks(const TRDataCj& rule, const QString& page, QStringList& urls);
// One data page with the previous page's address as referer; empty on failure.
QString FetchDataPage(const TRDataCj& rule, const QString& url, const QString& referer, bool collectMode);
// Fills every posting parameter's value from its template. Never fails (returns 0).
int FillPostParas(TRDataFile& article);

}  // namespace mk
