#pragma once
// Value tags: random choices, the current date and time, and number sequences that walk
// through paged list addresses.
//
// Random tag:   "<%r=" + items + "%>". Items are separated by commas; an item is literal
//               text or a range "a-b" of two integers or of two letters of one case.
// Time tag:     "<[time=" + format + "]>". Letters of the format stand for parts of the
//               current local date and time (see ExpandTimeTags).
// Sequence tag: outer counter "<%s=P%>", inner counter "<%l=P%>", P being
//               "loop"|"noloop", start, end, step, current. Each use of a list-address
//               template gives the address for the current values and leaves the template
//               holding the next ones.
//
// Randomness comes from the calling thread's random source (RandomInt); the current time
// from the calling thread's clock source, so both can be scripted.
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace mk {

// Signed 64-bit decimal integer: an optional sign and ASCII digits, nothing else.
bool ParseTagInteger(QStringView text, int64_t& value);

// Uniform integer between the bounds, both included, in either order.
int64_t RandomBetween(int64_t a, int64_t b);

// ---- random and time tags ---------------------------------------------------------------

// Replaces every random tag (tag word in any letter case) by a value of its own: one item
// of a comma list, a number or letter of a range, or the (trimmed) parameter itself.
// Identical tags each get their own value.
QString ExpandRandomTags(QStringView text);

// Replaces every time tag (tag word in any letter case) by its formatted current time; the
// time is read once per call. Format letters (case-sensitive), each replaced wherever it
// stands; a text one letter puts in is never touched by a later one:
//   YYYY, Y  year digit by digit in Chinese numerals     YY  first two digits of that
//   M D H I S  month, day, hour, minute, second as Chinese number words
//   W  Chinese weekday name
//   yyyy, y  year     yy  last two digits of the year
//   mm dd hh ii ss  two digits with a leading zero;  m d h i s  without
//   w  English weekday name      u  seconds since 1970 counting the local time as UTC
void ExpandTimeTags(QString& text);

// The first max(1, min(count, number of digits)) decimal digits of the number (its sign
// left out) as Chinese digits 零 ... 九.
QString ChineseDigits(int64_t number, int count);
// Chinese number word of 0..59 (零, 一 ... 十, 十一 ... 五十九); empty outside that range.
QString ChineseNumeral(int number);
// "zh" gives the Chinese weekday name (星期日 ...), anything else the English one.
QString WeekdayName(QStringView language, const QDate& date);

// Decimal text of the number; longer than width: its rightmost width characters; shorter
// and zeroPad: zeros in front up to width. A width below 1 leaves the text as it is.
QString PadNumber(int64_t number, int width, bool zeroPad);
// Decimal text of the number with zeros in front up to width (at most 20 zeros are added;
// they go in front of a minus sign).
QString ZeroPadInt(int width, int64_t number);

// ---- sequence tags ----------------------------------------------------------------------

// A parsed sequence parameter.
struct SequenceTag {
    bool loop = false;       // first item is exactly "loop"
    int64_t start = 0;
    int64_t end = 0;
    int64_t step = 0;
    int64_t current = 0;     // clamped into the range
    bool ascending = true;   // start < end (start = end counts as ascending)
    int width = 0;           // length of the shorter of the start and end texts
    QString startText;       // start, end and step as written, trimmed
    QString endText;
    QString stepText;
};

// Parses "loop|noloop, start, end, step, current" (items trimmed, signed 64-bit integers).
// The current value is clamped into the range: for start = end it becomes end, otherwise a
// value outside the range is moved to the nearer bound.
bool ParseSequenceTag(QStringView param, SequenceTag& tag);

// Value of the counter for its current position (zero-padded to the width), and the
// parameter rewritten with the next position: one step on, never beyond the end; from the
// end back to the start when looping (always with forceLoop, which also writes "loop,"),
// else staying at the end. An invalid parameter gives an empty value and stays unchanged.
QString StepSequence(QString& param, bool forceLoop);

// One use of a list-address template: returns the address for the counters' current values
// and rewrites the template with the next values. The inner counter runs through its range
// for every value of the outer counters, which advance when the inner one has delivered its
// end value. A template without counters stays unchanged.
QString NextListUrl(QString& templ);

// The first line of a text (up to the first CR or LF), trimmed; one-line fields keep only it.
QString FirstLineTrimmed(QStringView text);
// The address the first line of a list-address memo gives now: its counters at their
// current values, the memo itself left as it is. Empty when the first line is blank.
QString FirstListUrl(QStringView urllist);

// Preview of the addresses a template walks through, each line followed by CR LF (a
// template without counters gives its single address without a line break). Stops after
// count lines; with an inner counter every value of the driving outer counter counts as a
// line too. The template is not changed.
QString ExpandListUrls(QStringView templ, int count);

}  // namespace mk
