#pragma once
// The field logic of the collection-rule editor, kept apart from its window: the checks
// run by Apply, OK and closing, the trims made on leaving a field, the number check of
// the paging counters, the login address fill, which paging method's controls are
// usable, and the removal of unposted articles after a rule's list fields changed.
#include "text/valuetags.h"

#include <QSet>
#include <QString>
#include <optional>

namespace mk {

// Tabs of the collection-rule editor, in their order.
enum CjTab : int {
    kCjTabBasic = 0,     // "基本设置"
    kCjTabList = 1,      // "列表设置"
    kCjTabItems = 2,     // "数据项"
    kCjTabPages = 3,     // "采集页"
    kCjTabPaging = 4,    // "数据分页"
    kCjTabDownload = 5,  // "文件下载"
    kCjTabTidy = 6,      // "数据整理"
    kCjTabLogin = 7,     // "登录设置"
};

// The memo texts the field checks look at (CR LF line breaks) and the download switch.
// The checks write the tidied texts back.
struct CjCheckFields {
    QString filetype;
    QString urlattr;
    QString filedownurl;
    QString filedownsign;
    bool down = false;
};

// Result of the field checks: on a failure the tab to bring to the front, the column
// whose memo gets the focus and the message to show.
struct CjCheckResult {
    bool passed = true;
    int tab = -1;
    QString column;
    QString message;
};

// Line tidy of a list memo: blank lines removed, the others trimmed; CR LF joins.
QString TidyMemoLines(const QString& text);

// The checks in their order: extensions, link attribute names, dynamic download
// addresses, file attribute names. Each runs only while the ones before passed.
CjCheckResult ValidateCjFields(CjCheckFields& f);
// The single checks ValidateCjFields chains; each tidies its text in place.
CjCheckResult CheckCjFiletype(QString& filetype);
CjCheckResult CheckCjUrlattr(QString& urlattr);
CjCheckResult CheckCjFiledownsign(QString& filedownsign, bool down);

// True when the trimmed text is a whole number of ASCII digits within the signed
// 64-bit range ("0010" is one, "1.5" and "" are not).
bool IsPageCounter(const QString& text);

// The tag syntax check of a cut pattern on leaving its memo. ok = false: the span to
// select (QString indices) is in start/length; ok = true: trimmed is the text with its
// outer blanks and line breaks removed.
struct PatternExit {
    bool ok = true;
    qsizetype start = -1;
    qsizetype length = 0;
    QString trimmed;
};
PatternExit CheckPatternOnExit(const QString& text);

// The login address a rule gets when its row is shown: with an URLlogin shorter than 8
// characters the first list address (step tags at their current numbers), otherwise the
// stored one; a value only when it is longer than 8 characters and differs from URLlogin.
std::optional<QString> LoginAddressFill(const QString& urlLogin, const QString& urllist);

// Which paging method's controls are usable for a stored subpageflag ("1" collecting,
// "2" logic); each method's own switch stays usable regardless.
struct PagingEnabling {
    bool logic = true;
    bool collect = true;
};
PagingEnabling PagingEnablingFor(const QString& subpageflag);

// Removes the unposted articles of every plan whose collection rule is one of the ids,
// in one transaction. False with *error when it failed (nothing removed then).
bool DeleteUnpostedArticles(const QSet<qint64>& ruleIds, QString* error = nullptr);

}  // namespace mk
