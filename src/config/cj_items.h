#pragma once
// The data items of a collection rule as the editor handles them: the ten-piece option
// list, the fixed items and their restrictions, item names, and the block rewrites of a
// save or a deletion over the three item columns. Plain functions over texts.
#include "storage/records.h"

#include <QString>
#include <QStringList>

namespace mk {

// The options of one item, in the order of the stored list.
using CjItemOptions = ItemOptions;

// The option block of an item read as the editor shows it: pieces split at "," with
// empty ones dropped; fewer than 4 pieces leave everything off; later pieces count only
// when present (trim and not-null need 9). "-1", any non-zero number and "True" are on.
CjItemOptions ParseItemOptions(const QString& block);
// The ten pieces joined by ",": boxes as "-1"/"0"; an empty tidy group or extension as
// one blank; the extension trimmed.
QString ItemOptionsText(const CjItemOptions& o);

// The four items every rule has.
bool IsFixedItem(const QString& name);

// Which item controls are usable for the item shown.
struct CjItemEnabling {
    bool name = true, isurl = true, down = true, global = true, issp = true, notNull = true, rule = true;
};
CjItemEnabling ItemEnablingFor(const QString& name);

// "数据项" + the smallest n from 1 not yet in the list (names compared as they stand).
QString NextItemName(const QStringList& names);

// Every block named `name` (ASCII letter case ignored, the name otherwise literal) removed.
QString RemoveBlocks(const QString& text, const QString& name);
// The blocks named oldName and newName removed, then the block newName: content appended
// after the trimmed rest and a CR LF; the whole trimmed.
QString RewriteBlock(const QString& text, const QString& oldName, const QString& newName, const QString& content);

// The three item columns of a rule row and its page items.
struct CjItemColumns {
    QString userparaname;
    QString userpararule;
    QString userparaflag;
};

// Saving the item on line `row` of `list` under `name` with its pattern and options.
// On a refusal the columns and the list stay as they were; message holds why and, for
// a faulty pattern, start/length the span (characters) to select.
struct CjItemSave {
    bool saved = false;
    QString message;
    qsizetype start = -1;
    qsizetype length = 0;
    QString name;  // the trimmed name saved
};
CjItemSave SaveItemBlocks(CjItemColumns& cols, QStringList& list, int row, const QString& name,
                          const QString& pattern, const CjItemOptions& options);

// Lines of userparaname as stored: each followed by CR LF.
QString ItemNamesText(const QStringList& list);

// Deletes the ticked user items: the list is walked from the last line up to the first
// fixed item; ticked lines there lose their blocks and their line. Returns how many went.
int DeleteItems(CjItemColumns& cols, QStringList& list, const QList<bool>& ticked);

// True when a page level lists the item (page item lines, ASCII case ignored).
bool ItemOnAPage(const QString& pagesitem, const QString& name);

// Inserting a tag that may appear once: true when the text holds it already (case ignored).
bool TagAlreadyThere(const QString& text, const QString& tag);

}  // namespace mk

namespace mk {

// A pattern as the memo stores it: its last line ends with a line break (an empty memo
// stays empty), so a shown pattern saves back to the same bytes.
QString PatternFromMemo(const QString& memoText);

}  // namespace mk
