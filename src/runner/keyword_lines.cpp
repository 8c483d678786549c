// Keyword-list tests used by the list step, the title step and the data items.
#include "runner/keyword_lines.h"

#include "platform/text.h"
#include "storage/records.h"

namespace mk {

bool ContainsAnyLine(QStringView list, QStringView subject) {
    if (list.isEmpty()) return true;
    for (const QString& line : MemoLines(list))
        if (!IsBlankW(line) && ContainsNoCaseW(subject, line)) return true;
    return false;
}

bool FindAnyLine(QStringView list, QStringView subject, QString& found) {
    found.clear();
    if (list.isEmpty()) return false;
    for (const QString& line : MemoLines(list)) {
        if (!IsBlankW(line) && ContainsNoCaseW(subject, line)) {
            found = line;
            return true;
        }
    }
    return false;
}

}  // namespace mk
