#pragma once
// Step tests of the collection-rule editor: each runs one step of a collection on real
// input and prints what it produces into the information window. The run-road routines
// they call come in through CjTestHooks (filled by the program body), so a test shows
// exactly what the run would do; the tests write nothing but the rule's testurl.
#include "common/records.h"
#include "config/cj_items.h"
#include "text/regex.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

namespace mk {

// Colours of the test output (BGR).
namespace TestColour {
constexpr uint32_t Header = 0xFF0000;   // blue
constexpr uint32_t Value = 0;           // black
constexpr uint32_t Line = 0x8000;       // green
constexpr uint32_t Error = 255;         // red
constexpr uint32_t Warning = 0x800080;  // purple
constexpr uint32_t Label = 0x808000;    // teal
constexpr uint32_t Source = 0x000080;   // maroon
}  // namespace TestColour

// One item of a tested list page, its address completed as the run completes it.
struct CjTestItem {
    QString fileid, title, litpic;
    QString itemdata[3];
    QString address;
};

// The run-road routines the step tests use.
struct CjTestHooks {
    // Current address of the first line of the rule's list-address field (its counters
    // advanced in a copy only); empty when there is none.
    std::function<QString(const TRDataCj&)> listUrl;
    // The page with the rule's request settings, tries and Trojan re-fetch; false when
    // every try failed or a stop ended it (page may be empty after a true).
    std::function<bool(const TRDataCj&, const QString& url, QString& page)> fetchPage;
    // The list area of the page (the whole page when the rule has no area pattern).
    std::function<QString(const TRDataCj&, const QString& page)> cutRegion;
    // Items of the area in page order, addresses completed against the list address;
    // false when nothing matched.
    std::function<bool(const TRDataCj&, const QString& listUrl, const QString& area, std::vector<CjTestItem>& items)>
        listItems;
    // A data item's pattern cut from a page: every match joined with "#-0-#" (global) or
    // the first.
    std::function<QString(const QString& pattern, const QString& page, bool global)> cutItem;
    // Data paging by collected links: the paging area of a page and the links of an area
    // (CR LF between them), cut as the run's data paging cuts them.
    std::function<QString(const TRDataCj&, const QString& page)> pagingArea;
    std::function<QString(const TRDataCj&, const QString& area)> pagingLinks;
    // The fields of the first match of a next-level pattern in a page.
    std::function<std::vector<Tsubpara>(const QString& pattern, const QString& page)> nextLevelFields;
    // The next level's address composed from the fields and completed against the address
    // of the page they were cut from (empty: not completed).
    std::function<QString(const QString& urlTemplate, const std::vector<Tsubpara>& fields, const QString& pageUrl)>
        composeNextLevel;
};
CjTestHooks& TestHooks();

// Output sink of the tests: the information window unless a test replaces it.
using CjTestPrint = std::function<void(const QString& text, uint32_t bgr)>;
void SetTestPrint(CjTestPrint print);   // an empty function restores the window

// The editor whose step tests run: the information window, the test input window and
// the tests' messages open in front of it (and take input while it is modal).
void SetTestOwner(QWidget* owner);

// Prints into the information window while a test runs (Running set); creates, shows
// or raises the window as needed.
void ShowTestOutput(const QString& text, uint32_t bgr);
// Hourglass cursor over the information window's text while busy.
void SetTestBusy(bool busy);

// The separator lines: 88 "=" with CR LF after each result, 88 "-" between parts.
QString TestEqLine();
QString TestDashLine();

// Stores testurl of the rule by its id alone; an address that is not http, https or
// ftp is not stored. False when nothing was written.
bool StoreTestUrl(int ruleId, const QString& url);
// The testurl that may pre-fill the test input window (http, https or ftp only).
QString PrefillTestUrl(const TRDataCj& rule);

// Asks for the page source or address a step test works on through the test input
// window: mode 1 address bar pre-filled with the rule's testurl, 2 content pre-filled with
// it, 3 address bar empty, else no address bar. True when the user confirmed (TestInput
// then holds the text; pageUrl the network address in the address bar, if any). An
// address fetched in the window becomes the rule's stored testurl. The window is freed
// when it closes. A test may replace the window with a function of its own.
using CjTestAsk = std::function<bool(const QString& caption, int mode, QString& input, QString& pageUrl)>;
void SetTestAsk(CjTestAsk ask);
bool AskTestInput(TRDataCj& rule, const QString& caption, int mode, QString* pageUrl = nullptr);

// The data-item test (TB5) on the item as shown (name, pattern, options); its tidy group
// is read from the stored rule. Cut, decoded, tidied, decoded and trimmed in the run's order.
void RunDataItemTest(TRDataCj& rule, const QString& name, const QString& pattern, const CjItemOptions& options);

// The next-level test of the page level shown: the links its pattern finds in typed page
// source (TB11) and, with compose, the next level's address made from them (TB12).
void RunNextLevelTest(TRDataCj& rule, const QString& name, const QString& pattern, const QString& urlTemplate,
                      bool compose);

// Paging by number sequence: the split of a page address (TB6) and the preview of the
// addresses composed from the part (TB7, the split first).
void RunSplitTest(TRDataCj& rule, bool sequence);

// Paging by collected links on typed page source: level 1 the area (TB8), 2 the links of
// the area (TB9), 3 the addresses composed from the links (TB10).
void RunPagingTest(TRDataCj& rule, int level);

// The tidy test: the shown group's pairs (grid order) applied to text the user pastes, as
// the run's tidy step applies a group. A refused pair gives its message and *badRow.
void RunTidyTest(TRDataCj& rule, const QString& name, const std::vector<std::pair<QString, QString>>& pairs,
                 int* badRow = nullptr);

// The list level a tag button's test runs to ("TB2" 2, "TB3" 3, "TB4" 4), else 0.
int ListTestLevel(const QString& button);
// True when the tag button has a step test.
bool HasStepTest(const QString& button);
// Runs the step test of a tag button on the stored rule; false for a button without one.
bool RunStepTestOf(TRDataCj& rule, const QString& button);

// The list steps: level 2 up to the area, 3 up to the items, 4 up to the article
// addresses. The rule is the one stored; the first article address becomes its testurl.
void RunListTest(TRDataCj& rule, int level);

}  // namespace mk
