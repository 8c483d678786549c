/*
 * Text helpers for GBK byte strings and QStrings: splitting, finding, counting, trimming,
 * chunking, number sorting, rounding, per-thread random numbers and folder creation. The byte
 * forms search through FindAtCharStart, so a match never begins or ends inside a double-byte
 * character. Random numbers come from thread_local state that is seeded on first use.
 * SetThreadRandomSource puts a source of its own in that state, and RandomInt prefers it to the
 * engine.
 */
#include "text/texthelpers.h"

#include "platform/text.h"
#include "text/codec.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

namespace mk {
namespace {


// First occurrence of needle in hay at or after 'from' that starts and ends on a
// character boundary ('from' must be one), so a needle ending in a lead byte never takes
// the first half of a double-byte character; npos when absent.
size_t FindAtCharStart(std::string_view hay, std::string_view needle, size_t from) {
    // Candidates come in ascending order, so boundary only ever moves forward, and each character
    // start is stepped over once across all candidates.
    size_t boundary = from;  // a known character start at or before the candidate
    size_t pos = hay.find(needle, from);
    while (pos != std::string_view::npos) {
        while (boundary < pos) boundary += GbkCharLength(hay, boundary);
        // When boundary passes pos, the candidate starts on a trail byte and is skipped.
        if (boundary == pos) {
            const size_t end = pos + needle.size();
            size_t b = pos;
            while (b < end) b += GbkCharLength(hay, b);
            // b == end only when the needle ends on a character start; a needle whose last byte is
            // a lead byte makes b step past end.
            if (b == end) return pos;
        }
        pos = hay.find(needle, pos + 1);
    }
    return std::string_view::npos;
}

// Besides control characters and the ASCII space, this also trims the ideographic space U+3000.
bool IsTrimSpace(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; }

struct ThreadRandom {
    RandomSource custom;
    std::mt19937 engine;
    bool seeded = false;
};

// The seed mixes time, thread id and random_device, so threads that start in the same millisecond
// still get different sequences.
ThreadRandom& Random() {
    thread_local ThreadRandom r;
    if (!r.seeded) {
        std::seed_seq seq{quint64(QDateTime::currentMSecsSinceEpoch()),
                          quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())),
                          quint64(std::random_device{}())};
        r.engine.seed(seq);
        r.seeded = true;
    }
    return r;
}

}  // namespace

// Drops every NUL byte, then turns each C2 A0 byte pair into one space. For example,
// "a\xC2\0\xA0b" becomes "a b".
std::string CleanPageText(std::string_view page) {
    std::string out;
    out.reserve(page.size());
    for (char c : page)
        if (c != '\0') out.push_back(c);
    // NULs go first, so a pair split by them is joined and replaced as well.
    size_t w = 0;
    // This compacts the string in place; w never passes r, so no write overtakes a read.
    for (size_t r = 0; r < out.size(); ++r) {
        if (out[r] == '\xC2' && r + 1 < out.size() && out[r + 1] == '\xA0') {
            out[w++] = ' ';
            ++r;
        } else {
            out[w++] = out[r];
        }
    }
    out.resize(w);
    return out;
}

// Empty pieces are dropped, so "a,,b" split on "," gives {"a","b"}. Empty text or an empty
// separator gives an empty list.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> list;
    if (text.empty() || separator.empty()) return list;
    size_t start = 0;
    for (;;) {
        const size_t pos = FindAtCharStart(text, separator, start);
        const size_t end = pos == std::string_view::npos ? text.size() : pos;
        if (end > start) list.emplace_back(text.substr(start, end - start));
        if (pos == std::string_view::npos) break;
        start = pos + separator.size();
    }
    return list;
}

QStringList SplitText(QStringView text, QStringView separator) {
    QStringList list;
    if (text.isEmpty() || separator.isEmpty()) return list;
    qsizetype start = 0;
    for (;;) {
        const qsizetype pos = text.indexOf(separator, start);
        const qsizetype end = pos < 0 ? text.size() : pos;
        if (end > start) list.append(text.mid(start, end - start).toString());
        if (pos < 0) break;
        start = pos + separator.size();
    }
    return list;
}

// Counts matches that do not overlap, because the search resumes behind each match: "aa" in "aaa"
// counts 1.
int CountText(QStringView sub, QStringView text, bool caseSensitive) {
    if (sub.isEmpty() || text.isEmpty()) return 0;
    int n = 0;
    qsizetype pos = 0;
    for (;;) {
        pos = caseSensitive ? text.indexOf(sub, pos) : IndexOfNoCaseW(text, sub, pos);
        if (pos < 0) return n;
        ++n;
        pos += sub.size();
    }
}

// Gives a 1-based byte position, or 0 when there is no match or either input is empty.
int PosText(std::string_view sub, std::string_view text, bool caseSensitive) {
    if (sub.empty() || text.empty()) return 0;
    size_t pos;
    if (caseSensitive) {
        pos = FindAtCharStart(text, sub, 0);
    } else {
        const std::string t = AsciiLowerGbk(text), s = AsciiLowerGbk(sub);
        pos = FindAtCharStart(t, s, 0);
    }
    return pos == std::string_view::npos ? 0 : int(pos + 1);
}

// Gives a 1-based QString index, or 0 when there is no match.
int PosTextW(QStringView sub, QStringView text, bool caseSensitive) {
    if (sub.isEmpty() || text.isEmpty()) return 0;
    const qsizetype pos = caseSensitive ? text.indexOf(sub) : IndexOfNoCaseW(text, sub);
    return pos < 0 ? 0 : int(pos + 1);
}

// Keywords are separated by spaces, and "<%space%>" inside a keyword stands for a space. For
// example, "foo<%space%>bar baz" checks "foo bar" and "baz".
bool ContainsAnyKeyword(QStringView text, QStringView keywords) {
    const QStringList list = SplitText(keywords, u" ");
    for (const QString& keyword : list)
        if (ContainsNoCaseW(text, ReplaceNoCaseW(keyword, u"<%space%>", u" "))) return true;
    return false;
}

QString TrimSpaceW(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && IsTrimSpace(text[b])) ++b;
    while (e > b && IsTrimSpace(text[e - 1])) --e;
    return text.mid(b, e - b).toString();
}

// Pieces between "#-0-#" marks are trimmed one by one, and empty ones are dropped: " a #-0-#
// #-0-#b " gives "a#-0-#b".
QString TrimItemPieces(QStringView value) {
    const QStringView mark = u"#-0-#";
    if (!value.contains(mark)) return TrimSpaceW(value);
    QStringList kept;
    for (QStringView piece : value.split(mark)) {
        const QString t = TrimSpaceW(piece);
        if (!t.isEmpty()) kept << t;
    }
    return kept.join(mark);
}

// A text made only of '?' gives an empty result.
std::string TrimQuestionMarks(std::string_view text) {
    const size_t b = text.find_first_not_of('?');
    if (b == std::string_view::npos) return std::string();
    const size_t e = text.find_last_not_of('?');
    return std::string(text.substr(b, e - b + 1));
}

QString TrimQuestionMarks(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u'?') ++b;
    while (e > b && text[e - 1] == u'?') --e;
    return text.mid(b, e - b).toString();
}

// A width below 1 returns the whole text as one piece. Otherwise each piece has width code units,
// one fewer when the cut would split a surrogate pair and width is above 1. The last piece holds
// the rest, and empty text gives {""}.
QStringList ChunkText(QStringView text, int width) {
    QStringList list;
    if (width < 1) {
        list.append(text.toString());
        return list;
    }
    qsizetype start = 0;
    while (text.size() - start > width) {
        qsizetype len = width;
        // Keep a surrogate pair together.
        if (len > 1 && text[start + len - 1].isHighSurrogate() && text[start + len].isLowSurrogate()) --len;
        list.append(text.mid(start, len).toString());
        start += len;
    }
    list.append(text.mid(start).toString());
    return list;
}

// Chunks are measured in wide code units, not bytes, so a double-byte character is never cut.
std::vector<std::string> ChunkText(std::string_view text, int width) {
    std::vector<std::string> out;
    const QStringList pieces = ChunkText(QStringView(GbkToWide(text)), width);
    out.reserve(size_t(pieces.size()));
    for (const QString& piece : pieces) out.push_back(WideToGbk(piece));
    return out;
}

// Lines that are not numbers count as 0, and the list is rewritten from the sorted values: " 07"
// comes back as "7".
void SortNumberList(QStringList& list) {
    if (list.size() < 2) return;
    std::vector<int> numbers;
    numbers.reserve(size_t(list.size()));
    for (const QString& line : list) {
        bool ok = false;
        const int v = TrimW(line).toInt(&ok, 10);
        numbers.push_back(ok ? v : 0);
    }
    std::sort(numbers.begin(), numbers.end());
    list.clear();
    for (int v : numbers) list.append(QString::number(v));
}

// Rounds toward positive infinity: 2.1 gives 3 and -2.9 gives -2. NaN gives 0, and results outside
// the int range are clamped.
int RoundUp(double x) {
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    double r = (x - t > 0) ? t + 1 : t;
    if (r >= double(INT_MAX)) return INT_MAX;
    if (r <= double(INT_MIN)) return INT_MIN;
    return int(r);
}

void SetThreadRandomSource(RandomSource source) { Random().custom = std::move(source); }

// n below 1 gives 0. A value from the custom source outside [0, n) is replaced by 0.
int RandomInt(int n) {
    if (n < 1) return 0;
    ThreadRandom& r = Random();
    if (r.custom) {
        const int v = r.custom(n);
        return (v >= 0 && v < n) ? v : 0;
    }
    return std::uniform_int_distribution<int>(0, n - 1)(r.engine);
}

// Returns true when the directory exists or was created. It returns false when a non-directory
// entry already has that path.
bool EnsureFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (info.isDir()) return true;
    if (info.exists()) return false;  // a file of that name is in the way
    return QDir().mkpath(path);
}

}  // namespace mk
