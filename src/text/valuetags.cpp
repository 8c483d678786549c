/*
 * Expands three kinds of tags in text: random choices, the current local time, and number
 * sequences in list-address templates. FindTags scans text for opener-parameter-closer spans, and
 * each expander rebuilds the text from the gaps and from values that RandomValue, FormatTime or
 * the sequence helpers compute. Sequence parameters become SequenceTag values through
 * ParseSequenceTag. StepSequence gives a counter's current value and rewrites its parameter;
 * NextListUrl uses it to advance a template in place, while ExpandListUrls walks copies through
 * WalkSequence for a preview. Both list functions expand time tags before they look for counters.
 */
#include "text/valuetags.h"

#include "platform/text.h"
#include "text/tagmaker.h"
#include "text/texthelpers.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace mk {

namespace {

// Openers are matched in any letter case by FindTags; closers only as written.
constexpr char16_t kRandomOpen[] = u"<%r=";
constexpr char16_t kTimeOpen[] = u"<[time=";
constexpr char16_t kOuterOpen[] = u"<%s=";
constexpr char16_t kInnerOpen[] = u"<%l=";
constexpr char16_t kPercentClose[] = u"%>";
constexpr char16_t kBracketClose[] = u"]>";
// Line terminator that ExpandListUrls puts after each address.
const QString kCrLf = QStringLiteral("\r\n");

// ---- tag scanning ---------------------------------------------------------------------

// One tag found in a text: its whole span and the span of its parameter.
struct TagSpan {
    // Offsets in UTF-16 units of the scanned text; for "a<%r=1-3%>b" start is 1, length 9,
    // paramStart 5 and paramLength 3.
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype paramStart = 0;
    qsizetype paramLength = 0;
};

// Counts LF, CR, VT, FF and NEL (0x85) as line ends; other Unicode separators do not count.
bool IsLineEnd(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85;
}

// Every tag opener + parameter + closer, left to right without overlap, the opener found
// in any letter case and the parameter as short as possible. With singleLine a parameter
// never holds a line end (an opener whose closer only follows a line end is no tag). A
// parameter never holds one of the barred openers either: an opener left unclosed before
// another tag is plain text, so the spans of two tags never overlap.
std::vector<TagSpan> FindTags(QStringView text, QStringView opener, QStringView closer, bool singleLine,
                              std::initializer_list<QStringView> barred = {}) {
    std::vector<TagSpan> spans;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = IndexOfNoCaseW(text, opener, from);
        if (at < 0) break;
        const qsizetype paramStart = at + opener.size();
        // The first closer after the opener is taken, which keeps the parameter as short as
        // possible.
        const qsizetype close = text.indexOf(closer, paramStart);
        if (close < 0) break;  // no later opener can be closed either
        bool broken = false;
        if (singleLine)
            for (qsizetype i = paramStart; i < close && !broken; ++i) broken = IsLineEnd(text[i]);
        for (QStringView other : barred) {
            if (broken) break;
            // A barred opener anywhere between the parameter start and the closer disqualifies
            // this opener.
            const qsizetype inside = IndexOfNoCaseW(text, other, paramStart);
            broken = inside >= 0 && inside < close;
        }
        if (broken) {
            // The search restarts one character after the rejected opener, so an opener inside its
            // parameter can still form a tag: in "<%s=1<%s=0,1,9,1,0%>" the first opener is text
            // and the second one is a tag.
            from = at + 1;
            continue;
        }
        spans.push_back({at, close + closer.size() - at, paramStart, close - paramStart});
        // Scanning resumes after the closer, which keeps spans in text order and free of overlap.
        from = close + closer.size();
    }
    return spans;
}

// Outer or inner counters of a list-address template: neither kind of counter ever sits
// inside the parameter of another.
std::vector<TagSpan> FindCounters(QStringView text, QStringView opener) {
    return FindTags(text, opener, kPercentClose, true, {QStringView(kOuterOpen), QStringView(kInnerOpen)});
}

// The span must come from the same text it is applied to; offsets are not checked.
QStringView TagText(QStringView text, const TagSpan& s) { return text.mid(s.start, s.length); }
QStringView TagParam(QStringView text, const TagSpan& s) { return text.mid(s.paramStart, s.paramLength); }


bool IsAsciiUpper(QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; }
bool IsAsciiLower(QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; }

// Value of one random tag's parameter.
QString RandomValue(QStringView param) {
    QString v = TrimW(param);
    // One comma item is chosen, and it then goes through the range check below, so "1-3,x" yields
    // either a number from 1 to 3 or "x".
    if (v.contains(u',')) {
        const QStringList items = SplitText(QStringView(v), u",");
        v = items.isEmpty() ? QString() : items[RandomInt(int(items.size()))];
    }
    if (v.contains(u'-')) {
        const QStringList pieces = SplitText(QStringView(v), u"-");
        // Only text with exactly two pieces around a dash is read as a range; any other text stays
        // literal.
        if (pieces.size() == 2) {
            const QString a = TrimW(pieces[0]);
            const QString b = TrimW(pieces[1]);
            int64_t lo = 0, hi = 0;
            // Integer bounds may come in either order: "3-1" gives 1, 2 or 3.
            if (ParseTagInteger(a, lo) && ParseTagInteger(b, hi)) return QString::number(RandomBetween(lo, hi));
            // Single letters of one case form a range ("a-e"); mixed case such as "a-E" stays
            // literal.
            if (a.size() == 1 && b.size() == 1 &&
                ((IsAsciiUpper(a[0]) && IsAsciiUpper(b[0])) || (IsAsciiLower(a[0]) && IsAsciiLower(b[0]))))
                return QString(QChar(char16_t(RandomBetween(a[0].unicode(), b[0].unicode()))));
        }
    }
    return v;
}

// ---- time formats -------------------------------------------------------------------------

const char16_t* const kChineseDigit[] = {u"零", u"一", u"二", u"三", u"四",
                                         u"五", u"六", u"七", u"八", u"九"};
// Both weekday tables are indexed by QDate::dayOfWeek() - 1, so Monday comes first.
const char16_t* const kChineseWeekday[] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                           u"星期五", u"星期六", u"星期日"};
const char* const kEnglishWeekday[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// A format being filled: pieces still open to later letters, and pieces already put in.
struct FormatPiece {
    QString text;
    // A filled piece holds an inserted value and is never searched again, so letters inside a
    // value stay as they are: on a Tuesday, format "w" gives "Tuesday", and the later "u" does not
    // touch its u.
    bool filled = false;
};

// Cuts each open piece at every non-overlapping occurrence of letters, left to right. The matches
// become filled pieces holding value, and the text between them stays open; matching is
// case-sensitive.
void FillLetters(std::vector<FormatPiece>& pieces, QStringView letters, const QString& value) {
    std::vector<FormatPiece> out;
    out.reserve(pieces.size());
    for (FormatPiece& p : pieces) {
        if (p.filled || !p.text.contains(letters)) {
            out.push_back(std::move(p));
            continue;
        }
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = p.text.indexOf(letters, from);
            if (at < 0) break;
            // Empty gaps between adjacent matches add no piece.
            if (at > from) out.push_back({p.text.mid(from, at - from), false});
            out.push_back({value, true});
            from = at + letters.size();
        }
        if (from < p.text.size()) out.push_back({p.text.mid(from), false});
    }
    pieces = std::move(out);
}

QString FormatTime(QStringView format, const QDateTime& now) {
    const QDate date = now.date();
    const QTime time = now.time();
    const int year = date.year();
    // Treats the local date and time as if they were UTC: days since 1970-01-01 times 86400, plus
    // whole seconds of the day; one day and one hour in gives 90000.
    const int64_t localAsUtc =
        int64_t(QDate(1970, 1, 1).daysTo(date)) * 86400 + time.msecsSinceStartOfDay() / 1000;
    // The order matters. Longer letter groups come before their shorter forms ("yyyy" before "yy"
    // before "y"), so "yyyy" is not filled as four separate "y" years.
    const std::pair<const char16_t*, QString> letters[] = {
        {u"YYYY", ChineseDigits(year, 4)},
        {u"YY", ChineseDigits(year, 2)},
        {u"Y", ChineseDigits(year, 4)},
        {u"M", ChineseNumeral(date.month())},
        {u"D", ChineseNumeral(date.day())},
        {u"H", ChineseNumeral(time.hour())},
        {u"I", ChineseNumeral(time.minute())},
        {u"S", ChineseNumeral(time.second())},
        {u"W", WeekdayName(u"zh", date)},
        {u"yyyy", QString::number(year)},
        {u"yy", PadNumber(year, 2, true)},
        {u"y", QString::number(year)},
        {u"mm", PadNumber(date.month(), 2, true)},
        {u"m", QString::number(date.month())},
        {u"dd", PadNumber(date.day(), 2, true)},
        {u"d", QString::number(date.day())},
        {u"hh", PadNumber(time.hour(), 2, true)},
        {u"h", QString::number(time.hour())},
        {u"ii", PadNumber(time.minute(), 2, true)},
        {u"i", QString::number(time.minute())},
        {u"ss", PadNumber(time.second(), 2, true)},
        {u"s", QString::number(time.second())},
        {u"w", WeekdayName(u"en", date)},
        {u"u", QString::number(localAsUtc)},
    };
    // The format starts as one open piece; each letter group then splits what is still open.
    std::vector<FormatPiece> pieces{{format.toString(), false}};
    for (const auto& [l, value] : letters) FillLetters(pieces, QStringView(l), value);
    QString out;
    for (const FormatPiece& p : pieces) out += p.text;
    return out;
}

// ---- sequences ------------------------------------------------------------------------------

int64_t ClampToRange(const SequenceTag& t, int64_t v) {
    // start = end collapses every value to end; otherwise the bounds are ordered for std::clamp,
    // which needs lo <= hi.
    if (t.start == t.end) return t.end;
    if (t.start < t.end) return std::clamp(v, t.start, t.end);
    return std::clamp(v, t.end, t.start);
}

// The position after v: one step on, never beyond the end. A step that leaves the 64-bit
// range on the start side lands on the start (where the next use would clamp it anyway).
int64_t NextPosition(const SequenceTag& t, int64_t v) {
    // 128-bit arithmetic, so v plus or minus step cannot overflow before the range checks; start
    // 1, end 10, step 4, v 9 gives 13, which is cut to 10.
    __int128 next = t.ascending ? __int128(v) + t.step : __int128(v) - t.step;
    if (t.ascending ? next > t.end : next < t.end) next = t.end;
    if (next > std::numeric_limits<int64_t>::max() || next < std::numeric_limits<int64_t>::min()) next = t.start;
    return int64_t(next);
}

QString SequenceHead(const SequenceTag& t, bool loop) {
    // Rebuilds the first four items from their trimmed written forms; the caller appends the
    // current value, giving for example "loop,1,10,1,".
    return (loop ? QStringLiteral("loop,") : QStringLiteral("noloop,")) + t.startText + u',' + t.endText + u',' +
           t.stepText + u',';
}

// Calls visit for each value from the current position up to the end (no wrap) until visit
// returns false.
template <typename Visit>
void WalkSequence(const SequenceTag& t, Visit visit) {
    // The walk ends at end or when visit returns false. A step that does not move toward end
    // (zero, or the wrong sign) leaves v at one value or at a bound, and then only visit ends the
    // walk.
    int64_t v = t.current;
    for (;;) {
        if (!visit(ZeroPadInt(t.width, v))) return;
        if (v == t.end) return;
        v = ClampToRange(t, NextPosition(t, v));
    }
}

}  // namespace

// No trimming is done, so leading or trailing spaces fail the parse; an empty string or a lone
// sign fails too.
bool ParseTagInteger(QStringView s, int64_t& value) {
    if (s.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        i = 1;
    }
    if (i >= s.size()) return false;
    unsigned __int128 magnitude = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Stops as soon as the magnitude passes 2^63, so long digit strings cannot overflow the
        // 128-bit accumulator.
        if (magnitude > (unsigned __int128)(std::numeric_limits<int64_t>::max()) + 1) return false;
    }
    // 2^63 is accepted only with a minus sign: "-9223372036854775808" parses, and the same digits
    // without the sign fail.
    if (!negative && magnitude > (unsigned __int128)std::numeric_limits<int64_t>::max()) return false;
    // Negation is done in 128 bits, so -2^63 fits without overflow.
    value = negative ? int64_t(-(__int128)magnitude) : int64_t(magnitude);
    return true;
}

// ---- clock and random ---------------------------------------------------------------------

int64_t RandomBetween(int64_t a, int64_t b) {
    if (a > b) std::swap(a, b);
    // Computed in 128 bits: a=-1, b=1 gives span 3, and the full int64 range gives 2^64.
    const unsigned __int128 span = (unsigned __int128)((__int128)b - a) + 1;
    if (span <= unsigned(std::numeric_limits<int>::max())) return a + RandomInt(int(span));
    // Wide range: 90 random bits folded into the span.
    unsigned __int128 r = 0;
    // Three draws of RandomInt(1 << 30) are shifted together into r before it is reduced modulo
    // span.
    for (int k = 0; k < 3; ++k) r = (r << 30) | unsigned(RandomInt(1 << 30));
    return int64_t((__int128)a + (__int128)(r % span));
}

// ---- random and time tags -------------------------------------------------------------------

QString ExpandRandomTags(QStringView text) {
    // Fast path: text without any opener is returned without a scan.
    if (!ContainsNoCaseW(text, kRandomOpen)) return text.toString();
    // Parameters may span lines, and no opener is barred inside them.
    const std::vector<TagSpan> tags = FindTags(text, kRandomOpen, kPercentClose, false);
    if (tags.empty()) return text.toString();
    QString out;
    qsizetype from = 0;
    for (const TagSpan& t : tags) {
        out += text.mid(from, t.start - from);
        // Each tag gets its own RandomValue, so identical tags can expand differently.
        out += RandomValue(TagParam(text, t));
        from = t.start + t.length;
    }
    out += text.mid(from);
    return out;
}

void ExpandTimeTags(QString& text) {
    if (!ContainsNoCaseW(text, kTimeOpen)) return;
    const std::vector<TagSpan> tags = FindTags(text, kTimeOpen, kBracketClose, false);
    if (tags.empty()) return;
    // The clock is read only once tags exist, and one instant serves every tag in the call.
    const QDateTime now = CurrentLocalTime();
    QString out;
    qsizetype from = 0;
    for (const TagSpan& t : tags) {
        out += QStringView(text).mid(from, t.start - from);
        // The format is trimmed before its letters are replaced.
        out += FormatTime(TrimW(TagParam(text, t)), now);
        from = t.start + t.length;
    }
    out += QStringView(text).mid(from);
    text = std::move(out);
}

QString ChineseDigits(int64_t number, int count) {
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN has no overflow.
    const uint64_t magnitude = number < 0 ? uint64_t(0) - uint64_t(number) : uint64_t(number);
    const QString digits = QString::number(magnitude);
    // At least one digit is written even when count is 0 or negative; 345 with count 2 gives 三四.
    const qsizetype n = std::max<qsizetype>(1, std::min<qsizetype>(count, digits.size()));
    QString out;
    // Each ASCII digit indexes the digit table by its value.
    for (qsizetype i = 0; i < n; ++i) out += QStringView(kChineseDigit[digits[i].unicode() - u'0']);
    return out;
}

QString ChineseNumeral(int number) {
    if (number < 0 || number > 59) return QString();
    if (number <= 10) return number == 10 ? QStringLiteral("十") : QStringView(kChineseDigit[number]).toString();
    // For 11..59 the tens digit is written only above one: 13 gives 十三, 25 gives 二十五, 40 gives 四十.
    const int tens = number / 10, units = number % 10;
    QString out;
    if (tens > 1) out += QStringView(kChineseDigit[tens]);
    out += u"十";
    if (units) out += QStringView(kChineseDigit[units]);
    return out;
}

QString WeekdayName(QStringView language, const QDate& date) {
    const int day = date.dayOfWeek();  // 1 = Monday ... 7 = Sunday
    // QDate::dayOfWeek() returns 0 for an invalid date; this check keeps the table index in range.
    if (day < 1 || day > 7) return QString();
    if (language == u"zh") return QStringView(kChineseWeekday[day - 1]).toString();
    return QString::fromLatin1(kEnglishWeekday[day - 1]);
}

QString PadNumber(int64_t number, int width, bool zeroPad) {
    QString s = QString::number(number);
    if (width < 1) return s;
    // Keeps the rightmost digits: 12345 with width 2 gives "45".
    if (s.size() > width) return s.right(width);
    if (zeroPad && s.size() < width) s.prepend(QString(width - s.size(), u'0'));
    return s;
}

QString ZeroPadInt(int width, int64_t number) {
    QString s = QString::number(number);
    // Example: width 3 and 7 give "007"; a width at or below the text length adds nothing.
    if (s.size() < width) s.prepend(QString(std::min<qsizetype>(20, width - s.size()), u'0'));
    return s;
}

// ---- sequence tags ----------------------------------------------------------------------------

bool ParseSequenceTag(QStringView param, SequenceTag& tag) {
    const QString p = TrimW(param);
    if (p.isEmpty()) return false;
    const QStringList items = SplitText(QStringView(p), u",");
    // Exactly five comma items are required; any other count fails.
    if (items.size() != 5) return false;
    SequenceTag t;
    t.startText = TrimW(items[1]);
    t.endText = TrimW(items[2]);
    t.stepText = TrimW(items[3]);
    if (!ParseTagInteger(t.startText, t.start) || !ParseTagInteger(t.endText, t.end) ||
        !ParseTagInteger(t.stepText, t.step) || !ParseTagInteger(TrimW(items[4]), t.current))
        return false;
    // Only "loop", exactly as written in lower case, sets loop; anything else means noloop.
    t.loop = TrimW(items[0]) == u"loop";
    t.ascending = t.start <= t.end;
    // Signs count toward the width: "01" and "10" give width 2, so 1 is written "01"; "1" and
    // "100" give width 1, so no padding is added.
    t.width = int(std::min(t.startText.size(), t.endText.size()));
    t.current = ClampToRange(t, t.current);
    // tag is written only when every item parses.
    tag = std::move(t);
    return true;
}

QString StepSequence(QString& param, bool forceLoop) {
    SequenceTag t;
    // An invalid parameter leaves param untouched.
    if (!ParseSequenceTag(param, t)) return QString();
    const bool loop = forceLoop || t.loop;
    const QString value = ZeroPadInt(t.width, t.current);
    // With "noloop,1,3,1,2" the call returns "2" and writes "noloop,1,3,1,3". The next call
    // returns "3" and leaves the parameter there; with loop it writes "loop,1,3,1,1", the start as
    // written and not padded.
    if (t.current == t.end)
        param = SequenceHead(t, loop) + (loop ? t.startText : value);
    else
        param = SequenceHead(t, loop) + ZeroPadInt(t.width, NextPosition(t, t.current));
    return value;
}

QString NextListUrl(QString& templ) {
    QString address = templ;
    // Time tags are expanded only in the address; the template keeps them for later calls.
    ExpandTimeTags(address);
    if (!address.contains(kOuterOpen) && !address.contains(kInnerOpen)) return address;

    // Spans are taken from templ and not from address, whose offsets shifted when time tags were
    // expanded.
    const std::vector<TagSpan> outer = FindCounters(templ, kOuterOpen);
    const std::vector<TagSpan> inners = FindCounters(templ, kInnerOpen);
    SequenceTag inner;
    // Only the first inner counter takes part; later inner tags are neither stepped nor rewritten.
    const bool innerValid = !inners.empty() && ParseSequenceTag(TagParam(templ, inners[0]), inner);
    // The outer counters advance unless a valid inner counter still has values to give.
    const bool advanceOuter = !innerValid || inner.current == inner.end;

    std::vector<std::pair<TagSpan, QString>> rewrites;  // template spans and their new tags
    for (const TagSpan& t : outer) {
        QString param = TagParam(templ, t).toString();
        const QString value = StepSequence(param, false);
        address = ReplaceNoCaseW(address, TagText(templ, t), value);
        // An outer tag that does not advance keeps its template text as written.
        if (advanceOuter) rewrites.emplace_back(t, MakeTag(param, "step"));
    }
    if (innerValid) {
        QString param = TagParam(templ, inners[0]).toString();
        // forceLoop makes the inner counter restart at its start after it has delivered its end
        // value.
        const QString value = StepSequence(param, true);
        address = ReplaceNoCaseW(address, TagText(templ, inners[0]), value);
        rewrites.emplace_back(inners[0], MakeTag(param, "steploop"));
    }

    // Outer rewrites come before the inner one in the vector; sorting by start restores text order
    // for the rebuild.
    std::sort(rewrites.begin(), rewrites.end(),
              [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    QString next;
    qsizetype from = 0;
    for (const auto& [span, tag] : rewrites) {
        if (span.start < from) continue;  // never taken apart twice (spans do not overlap)
        next += QStringView(templ).mid(from, span.start - from);
        next += tag;
        from = span.start + span.length;
    }
    next += QStringView(templ).mid(from);
    templ = std::move(next);
    return address;
}

QString FirstLineTrimmed(QStringView text) {
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    return TrimW(text.left(end));
}

QString FirstListUrl(QStringView urllist) {
    QString first = FirstLineTrimmed(urllist);
    if (first.isEmpty()) return QString();
    return NextListUrl(first);  // counters advance in this copy only
}

QString ExpandListUrls(QStringView templ, int count) {
    QString text = templ.toString();
    // Time tags are expanded once for the whole preview, so every line carries the same time.
    ExpandTimeTags(text);
    if (!text.contains(kOuterOpen) && !text.contains(kInnerOpen)) return text;
    // A template with counters and a count below 1 gives an empty preview.
    if (count < 1) return QString();

    const std::vector<TagSpan> outer = FindCounters(text, kOuterOpen);
    const std::vector<TagSpan> inners = FindCounters(text, kInnerOpen);
    SequenceTag inner;
    const bool innerValid = !inners.empty() && ParseSequenceTag(TagParam(text, inners[0]), inner);
    const QString innerTag = innerValid ? TagText(text, inners[0]).toString() : QString();

    QString lines;
    int counter = 0;
    // Adds the lines of one base text (one per inner value, or the base itself); false once
    // the count is reached.
    auto addLines = [&](const QString& base) {
        if (!innerValid) {
            lines += base + kCrLf;
            return ++counter < count;
        }
        bool more = true;
        // One line for each inner value from its current value to its end, with the inner tag text
        // replaced.
        WalkSequence(inner, [&](const QString& value) {
            lines += ReplaceNoCaseW(base, innerTag, value) + kCrLf;
            more = ++counter < count;
            return more;
        });
        return more;
    };

    if (outer.empty()) {
        // Without outer counters, an invalid inner counter gives an empty preview.
        if (innerValid) addLines(text);
        return lines;
    }

    SequenceTag driver;
    // An invalid driving outer counter makes the whole preview empty.
    if (!ParseSequenceTag(TagParam(text, outer[0]), driver)) return QString();
    const QString driverTag = TagText(text, outer[0]).toString();
    std::vector<QString> others;  // parameters of the other outer counters, stepped per value
    // The other outer counters are stepped once per driver value through StepSequence, each
    // following its own loop or noloop rule.
    for (size_t k = 1; k < outer.size(); ++k) others.push_back(TagParam(text, outer[k]).toString());

    WalkSequence(driver, [&](const QString& value) {
        QString base = ReplaceNoCaseW(text, driverTag, value);
        for (size_t k = 1; k < outer.size(); ++k)
            base = ReplaceNoCaseW(base, TagText(text, outer[k]), StepSequence(others[k - 1], false));
        if (!addLines(base)) return false;
        // Example: count 5, inner values 1 and 2. The first driver value adds two lines and counts
        // 3; the second adds one line (count 4), then another (count 5), so addLines returns false
        // and the walk stops with four lines.
        if (innerValid) return ++counter < count;
        return true;
    });
    return lines;
}

}  // namespace mk
