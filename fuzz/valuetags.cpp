// Value tags of rule texts and list-address templates: a template never grows by use
// beyond the digits its counters may gain, previews stop at their count, random tags never
// make a text longer, and the tags written by the tag maker read back.
#include "fuzz_support.h"
#include "platform/clock.h"
#include "text/tagmaker.h"
#include "text/texthelpers.h"
#include "text/valuetags.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    const mkfuzz::ScriptedSources sources(QDateTime(QDate(2026, 3, 9), QTime(23, 59, 58)));
    mkfuzz::Fields in(data, size);
    const QString value = in.Wide();
    const QString templ0 = in.WideRest();

    // Each counter's parameter may change from its written form to a canonical one with a
    // 20-digit current value; nothing else of the template changes.
    const qsizetype counters = templ0.count(QStringLiteral("<%"), Qt::CaseInsensitive);
    const qsizetype bound = templ0.size() + counters * 48;
    QString templ = templ0;
    QString timeFree = templ0;
    ExpandTimeTags(timeFree);
    for (int use = 0; use < 8; ++use) {
        const QString address = NextListUrl(templ);
        FUZZ_CHECK(templ.size() <= bound);
        FUZZ_CHECK(address.size() <= timeFree.size() + counters * 48);
    }
    const int count = int(in.Selector() % 16);
    const QString lines = ExpandListUrls(templ0, count);
    FUZZ_CHECK(lines.count(QStringLiteral("\r\n")) <= std::max(count, 1));

    const QString expanded = ExpandRandomTags(templ0);
    FUZZ_CHECK(expanded.size() <= templ0.size());

    // A counter written by the tag maker is found again: its value is the current one.
    SequenceTag tag;
    // (A counter's parameter never holds a line end; a time tag inside it is expanded in
    // the address before the counter is looked for.)
    bool oneLine = true;
    for (QChar c : value) oneLine = oneLine && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f' && c.unicode() != 0x85;
    if (ParseSequenceTag(value, tag) && oneLine && !value.contains(u"%>") && !value.contains(u"<%") &&
        !value.contains(u"<[time=", Qt::CaseInsensitive)) {
        QString one = MakeTag(value, "step");
        const QString address = NextListUrl(one);
        FUZZ_CHECK(address == ZeroPadInt(tag.width, tag.current));
        FUZZ_CHECK(CheckTagSyntax(MakeTag(value, "step"), kTagCheckListAddress).Pos == 0 ||
                   value.contains(u'(') || value.contains(u'?') || value.contains(u':'));
    }
    return 0;
}
