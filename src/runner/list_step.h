#pragma once
// List collection: the next list-page address from the collection rule's rotating list,
// the page, its link area and its items, filtered and completed, stored as new rows of
// table list under the plan's duplicate rule. RunListStep (run_steps.h) runs them in
// order; the stages are here for the tests.
#include "common/records.h"
#include "text/regex.h"

#include <QString>
#include <QStringList>

namespace mk {

// The items of one list page, in page order, as four parallel lists.
struct ListItems {
    QStringList links;
    QStringList titles;
    QStringList litpics;
    QStringList paras;  // named blocks 附加信息1-3
    qsizetype size() const { return links.size(); }
};

// Loads the plan and its three rules and checks them, stopping at the first failure (the
// list run takes the collection and processing rules; the posting rule is checked so that
// no list is collected for a plan whose articles could not be posted). False with
// the failed record's message in *error (may be null).
bool LoadListRules(const QString& planId, TRDataPlan& plan, TRDataFile& file, QString* error);
// The same as a read of the run road (ReadOnRoad): a read another program's hold refused
// is waited out or thrown, never taken for a rule that fails its check.
bool RoadLoadListRules(const QString& planId, TRDataPlan& plan, TRDataFile& file, QString* error);

// Sets listlink from the first line of the rule's Urllist (its sequence tags expanded),
// moves the advanced line to the end and writes Urllist back to rule_c. False when the
// database takes no writes: the run has then been stopped (StopOnUnwritableDatabase)
// and listlink stays empty.
bool TakeListUrl(TRDataFile& file);
// The list page as text; empty on failure.
QString FetchListPage(TRDataFile& file);
// The link area of the page, with the work-log entries of the list step.
QString CutListRegion(const TRDataFile& file, const QString& page);
// The link area alone (the whole page when the rule has no area pattern); it writes no
// entry of its own (the step tests cut the area with it).
QString CutListArea(const TRDataCj& cj, const QString& page);
// Items of the region; false (with a red entry) when the item pattern lacks the address
// tag or finds nothing.
bool CollectListItems(const TRDataFile& file, const QString& region, ListItems& items);
// Builds, orders, counts and filters the items of the matches.
void ParseListItems(const TRDataFile& file, const Tregpara& matches, ListItems& items);
// Stores the items that pass the plan's duplicate rule, in one transaction, last item
// first. False when there was nothing to store, a stop ended it, or the database took
// no more rows (the run has then been stopped, the rows stored before kept).
bool StoreListItems(const TRDataFile& file, const TRDataPlan& plan, const ListItems& items);

// The value without form feeds, line feeds, carriage returns and tabs (as list fields
// are taken from a list page).
QString StripLineBreaks(const QString& value);

}  // namespace mk
