// Find/replace rules and tidy groups from rule texts: the result never grows past one
// replacement per position of the value, a blank or missing group changes nothing, and a
// rule that finds nothing leaves the value as it was.
#include "fuzz_support.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "text/texthelpers.h"
#include "text/tidy.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    const mkfuzz::ScriptedSources sources(QDateTime(QDate(2026, 3, 9), QTime(8, 0, 0)));
    mkfuzz::Fields in(data, size);
    const QString find = in.Wide();
    const QString replacement = in.Wide();
    const QString value = in.WideRest();

    // Every replacement is the new text with its tags filled: random values are pieces of
    // it, time values at most a few dozen characters per letter, groups pieces of the value.
    const qsizetype perMatch = replacement.size() * 32 + value.size() * 10 + 64;
    const qsizetype bound = value.size() + (value.size() + 1) * perMatch;

    const QString group = QStringLiteral("<@g@>") + find + QStringLiteral("<%=%>") + replacement +
                          QStringLiteral("<@/g@>");
    FUZZ_CHECK(ApplyTidyGroup(group, value, u"g").size() <= bound);
    FUZZ_CHECK(ApplyTidyGroup(group, value, u"") == value);
    FUZZ_CHECK(ApplyTidyGroup(group, value, u"missing") == value);
    FUZZ_CHECK(ApplyReplaceRule(value, find, replacement).size() <= bound);
    FUZZ_CHECK(ApplyReplaceRule(value, u"(?!)", replacement) == value);

    QString f = find, r = replacement;
    ItemTagsToGroups(f, r);
    QString empty;
    TidyEmptyValue(find, replacement, empty);
    FUZZ_CHECK(empty.isEmpty() || empty.size() <= replacement.size());
    ApplyNotEqualRule(value, find, replacement);
    IsInsideTag(value, qsizetype(in.Selector()));
    QStringList groups = {value, find};
    FUZZ_CHECK(ExpandReplacement(replacement, groups).size() <= replacement.size() * (value.size() + find.size() + 1));
    return 0;
}
