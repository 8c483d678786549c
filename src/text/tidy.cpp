/*
 * Applies the rules of a named tidy group to one value. ApplyTidyGroup reads the group block,
 * splits it into rules and handles each one in turn. A rule either fills an empty value, replaces
 * a value that matches no "<%eq!=...%>" entry, or becomes a regular expression that ReplaceRule
 * applies. ReplaceRule replaces every match, a random subset of N matches, or inserts the new text
 * at N random places through InsertAtRandom. One ArticleValues object serves the whole group: its
 * markers must be put into a text before that text is turned into a pattern, and filled in only
 * afterwards.
 */
#include "text/tidy.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/valuetags.h"
#include "common/settings.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace mk {

namespace {

// Tag lengths are used as fixed offsets below: "<%=%>" is 5 characters, "<%p=" 4, "<%eq!=" 6 and
// "%>" 2.
constexpr char16_t kOldNewSeparator[] = u"<%=%>";
constexpr char16_t kBreakTag[] = u"<%br%>";
constexpr char16_t kNullTag[] = u"<%null%>";
constexpr char16_t kNotEqualOpen[] = u"<%eq!=";
constexpr char16_t kLimitMark[] = u"<%p";
constexpr char16_t kLimitOpen[] = u"<%p=";
constexpr char16_t kItemOpen[] = u"<%itemdata";
constexpr char16_t kPercentClose[] = u"%>";
const QString kCrLf = QStringLiteral("\r\n");

// ---- small text helpers -----------------------------------------------------------------


// Span of the first opener (any letter case) + shortest text + closer at or after from;
// false when there is none.
bool FindSpan(QStringView text, QStringView opener, QStringView closer, qsizetype from, qsizetype& start,
              qsizetype& end) {
    // The opener is found ignoring case and the closer exactly; e.g. "a<%P=3%>b" with "<%p=" and
    // "%>" gives start 1 and end 8.
    const qsizetype at = IndexOfNoCaseW(text, opener, from);
    if (at < 0) return false;
    // The closer is searched only after the whole opener, so the opener's own characters can never
    // close the span.
    const qsizetype close = text.indexOf(closer, at + opener.size());
    if (close < 0) return false;
    start = at;
    end = close + closer.size();
    return true;
}

// Removes every opener ... closer span (shortest, left to right).
QString RemoveSpans(QStringView text, QStringView opener, QStringView closer) {
    QString out;
    qsizetype from = 0, start = 0, end = 0;
    bool changed = false;
    // An opener with no closer ends the loop and everything from it onward is kept; e.g.
    // "x<%a%>y<%b" with "<%" and "%>" gives "xy<%b".
    while (FindSpan(text, opener, closer, from, start, end)) {
        out += text.mid(from, start - from);
        from = end;
        changed = true;
    }
    if (!changed) return text.toString();
    out += text.mid(from);
    return out;
}

QString RemoveItemTags(QStringView text) { return RemoveSpans(text, kItemOpen, kPercentClose); }

// Every tag from "<%" to the next "%>" and from "<[" to the next "]>".
QString RemoveLeftoverTags(QStringView text) {
    // "<%" spans go first and "<[" spans are then removed from what is left.
    return RemoveSpans(RemoveSpans(text, u"<%", kPercentClose), u"<[", u"]>");
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Decimal number with an optional sign, fraction and exponent; nothing around it.
bool ParseNumber(QStringView s, double& value) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    // Digits are counted across the integer and fraction parts together, so ".5" and "5." pass
    // while "." and "+" fail.
    qsizetype digits = 0;
    while (i < n && IsAsciiDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && IsAsciiDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
        qsizetype expDigits = 0;
        while (i < n && IsAsciiDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Any trailing character, a blank included, rejects the text.
    if (i != n) return false;
    bool ok = false;
    value = s.toString().toDouble(&ok);
    return ok;
}

bool IsAsciiUpper(QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; }
bool IsAsciiLower(QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; }

// ---- article values ---------------------------------------------------------------------

// The data tags of a rule are first replaced by markers and the markers by the article's
// values at the very end, so that a value is never read as a tag, a wildcard, a pattern or
// a group reference.
class ArticleValues {
public:
    // Literal puts a value in as it is, Pattern escapes it for a regular expression, Replacement
    // escapes "\" and "$" so ExpandReplacement gives them back unchanged.
    enum class Use { Literal, Pattern, Replacement };

    // Markers use a control character that none of the given texts holds.
    ArticleValues(const ArticleView* article, QStringView text) {
        // Without an article both mark_ and direct_ stay null, so PutMarkers and Fill do nothing.
        if (!article) return;
        // The first control character from 0x01 to 0x19, skipping 0x09..0x0D, that the group text
        // lacks is the mark; if every one occurs, the values are put in directly instead.
        for (char16_t c = 0x01; c < 0x1A; ++c) {
            if (c >= 0x09 && c <= 0x0D) continue;  // white space
            if (!text.contains(QChar(c))) {
                mark_ = QChar(c);
                break;
            }
        }
        if (mark_.isNull()) {
            direct_ = article;
            return;
        }
        // Marker k (mark, digit k, mark) stands for values_[k]; this array fixes that order.
        const std::array<QString, 7> values = {GbkToWide(article->listlink),
                                               article->link,
                                               article->WorkTitle,
                                               article->litpic,
                                               BlockContent(ItemExtra1, article->paras),
                                               BlockContent(ItemExtra2, article->paras),
                                               BlockContent(ItemExtra3, article->paras)};
        values_.assign(values.begin(), values.end());
        // markers_ is an article whose fields hold markers, so ReplaceDataTags writes markers
        // where it would write values; the extras are stored as "<@name@>marker<@/name@>" blocks
        // so they are found the way the real paras are.
        markers_.listlink = WideToGbk(Marker(0));
        markers_.link = Marker(1);
        markers_.WorkTitle = Marker(2);
        markers_.litpic = Marker(3);
        const QString extras[] = {ItemExtra1, ItemExtra2, ItemExtra3};
        for (int k = 0; k < 3; ++k)
            markers_.paras += QStringLiteral("<@") + extras[k] + QStringLiteral("@>") + Marker(4 + k) +
                              QStringLiteral("<@/") + extras[k] + QStringLiteral("@>\r\n");
    }

    // Replaces the data tags of the text by markers (or, failing markers, by the values).
    void PutMarkers(QString& text) const {
        if (direct_) ReplaceDataTags(*direct_, text, "zl");
        else if (!mark_.isNull()) ReplaceDataTags(markers_, text, "zl");
    }

    // Replaces the markers by the values, in the form the text is used in.
    QString Fill(QStringView text, Use use) const {
        // Only mark + digit + mark with a digit below values_.size() is replaced; a lone mark
        // character is copied through.
        if (mark_.isNull() || !text.contains(mark_)) return text.toString();
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == mark_ && i + 2 < text.size() && text[i + 2] == mark_ && text[i + 1] >= u'0' &&
                text[i + 1].unicode() < u'0' + values_.size()) {
                out += Shape(values_[text[i + 1].unicode() - u'0'], use);
                i += 2;
            } else {
                out += c;
            }
        }
        return out;
    }

private:
    QString Marker(int k) const { return QString(mark_) + QChar(char16_t(u'0' + k)) + mark_; }

    static QString Shape(const QString& value, Use use) {
        switch (use) {
            case Use::Literal: return value;
            // The value passes through the same GBK round trip as the pattern text before it is
            // escaped.
            case Use::Pattern: return TextToPattern(RoundTripGbk(value));
            case Use::Replacement: {
                QString out;
                for (QChar c : value) {
                    // E.g. a value "a$1" becomes "a\$1", which ExpandReplacement turns back into
                    // "a$1" instead of inserting group 1.
                    if (c == u'\\' || c == u'$') out += u'\\';
                    out += c;
                }
                return out;
            }
        }
        return value;
    }

    QChar mark_;
    const ArticleView* direct_ = nullptr;
    ArticleView markers_;
    std::vector<QString> values_;
};

// ---- matching ---------------------------------------------------------------------------

// N of a "<%p=...%>" parameter: an integer, or a random number between two integers joined
// by "-" (the first bound when only that one is an integer); anything else 1.
int64_t LimitCount(QStringView param) {
    // A single integer is taken as it is; e.g. "3-5" gives RandomBetween(3, 5), "3-x" gives 3 and
    // "x-5" gives 1.
    const QString s = TrimW(param);
    int64_t n = 0;
    if (ParseTagInteger(s, n)) return n;
    // The dash is searched from index 1 so that a leading minus sign is not taken as the
    // separator.
    const qsizetype dash = s.indexOf(u'-', 1);
    if (dash > 0) {
        int64_t a = 0, b = 0;
        if (ParseTagInteger(TrimW(QStringView(s).left(dash)), a)) {
            if (ParseTagInteger(TrimW(QStringView(s).mid(dash + 1)), b)) return RandomBetween(a, b);
            return a;
        }
    }
    return 1;
}

// Removes "$" + digit from an insertion text, keeping "\$".
QString DropGroupRefs(QStringView r) {
    // There is no match when inserting, so group references are dropped; e.g. "a$1b\$2" becomes
    // "ab\$2".
    QString out;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r[i] == u'\\' && i + 1 < r.size() && r[i + 1] == u'$') {
            out += r.mid(i, 2);
            ++i;
        } else if (r[i] == u'$' && i + 1 < r.size() && IsAsciiDigit(r[i + 1])) {
            ++i;
        } else {
            out += r[i];
        }
    }
    return out;
}

// Inserts the replacement at n random places of the content, never inside a tag or a link
// and never between two digits.
QString InsertAtRandom(QStringView content, int64_t n, QStringView replacement, const ArticleValues* values) {
    // Links with their text and every other tag stand as numbered placeholders "<k>".
    QString text;
    std::vector<QString> originals;
    std::vector<std::pair<qsizetype, qsizetype>> placeholders;  // start, length in text
    qsizetype textChars = 0;
    qsizetype from = 0;
    // E.g. "x<b>y" becomes text "x<1>y" with originals {"<b>"}, placeholder (1, 3) and textChars
    // 2.
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] != u'<') continue;
        qsizetype end = -1;
        // A tag that starts with "<a" or "<A" extends to the next "</a>" (any case), so the link
        // text is protected as well.
        if (i + 1 < content.size() && (content[i + 1] == u'a' || content[i + 1] == u'A')) {
            const qsizetype close = IndexOfNoCaseW(content, u"</a>", i + 2);
            if (close >= 0) end = close + 4;
        }
        if (end < 0) {
            const qsizetype close = content.indexOf(u'>', i + 1);
            if (close >= 0) end = close + 1;
        }
        // A "<" with no ">" after it stops the scan; the rest, that "<" included, is copied as
        // plain text.
        if (end < 0) break;  // no tag can start here or later
        text += content.mid(from, i - from);
        textChars += i - from;
        const QString ph = QStringLiteral("<%1>").arg(originals.size() + 1);
        placeholders.emplace_back(text.size(), ph.size());
        text += ph;
        originals.push_back(content.mid(i, end - i).toString());
        from = end;
        i = end - 1;
    }
    text += content.mid(from);
    textChars += content.size() - from;

    // At most one insertion per plain character; n <= 0, or content with no plain text, returns
    // the content unchanged.
    n = std::min<int64_t>(n, textChars);
    if (n <= 0) return content.toString();
    const QString insert = DropGroupRefs(replacement);

    // accepted[p] = where a position drawn at p (1-based, 1 .. L + 1) ends up.
    const qsizetype len = text.size();
    // Gap p lies before text[p - 1]; inside[p] follows the "<" and ">" before it, so each gap
    // within a placeholder is marked inside.
    std::vector<qsizetype> accepted(size_t(len) + 2);
    std::vector<bool> inside(size_t(len) + 2, false);
    bool open = false;
    for (qsizetype p = 2; p <= len + 1; ++p) {
        const QChar before = text[p - 2];
        if (before == u'<') open = true;
        else if (before == u'>') open = false;
        inside[size_t(p)] = open;
    }
    // A rejected gap moves to the next accepted gap on its right, and the end gap is always
    // accepted; e.g. for "x<1>y", draws 3 and 4 land on 5, right after the placeholder, and
    // between "1" and "2" of "12" a draw moves one place right.
    accepted[size_t(len) + 1] = len + 1;
    for (qsizetype p = len; p >= 1; --p) {
        const bool betweenDigits = p >= 2 && IsAsciiDigit(text[p - 2]) && IsAsciiDigit(text[p - 1]);
        const bool ok = p == 1 || (!betweenDigits && !inside[size_t(p)]);
        accepted[size_t(p)] = ok ? p : accepted[size_t(p) + 1];
    }
    std::vector<qsizetype> positions;
    positions.reserve(size_t(n));
    // Draws may repeat, so one gap can take several insertions; sorting lets the merge below walk
    // the gaps once.
    for (int64_t k = 0; k < n; ++k) positions.push_back(accepted[size_t(RandomBetween(1, len + 1))]);
    std::sort(positions.begin(), positions.end());

    QString out;
    size_t next = 0, ph = 0;
    // At each gap the insertions due there are written first, each with fresh random tags and the
    // article values put in literally, then the next character or the whole original of a
    // placeholder.
    for (qsizetype p = 1; p <= len + 1; ++p) {
        while (next < positions.size() && positions[next] <= p) {
            const QString r = ExpandRandomTags(insert);
            out += values ? values->Fill(r, ArticleValues::Use::Literal) : r;
            ++next;
        }
        if (p > len) break;
        // Placeholders are met in order, so comparing with the next one alone is enough; p then
        // skips the rest of the placeholder.
        if (ph < placeholders.size() && placeholders[ph].first == p - 1) {
            out += originals[ph];
            p += placeholders[ph].second - 1;
            ++ph;
        } else {
            out += text[p - 1];
        }
    }
    return out;
}

QString ReplaceRule(QStringView content, QStringView pattern, QStringView replacement,
                    const ArticleValues* values) {
    if (pattern.isEmpty()) return content.toString();
    // Random tags are expanded per match before the values are filled (escaped), so neither a
    // value nor a random result is read as a group reference.
    auto expand = [&](const QStringList& groups) {
        QString r = ExpandRandomTags(replacement);
        if (values) r = values->Fill(r, ArticleValues::Use::Replacement);
        return ExpandReplacement(r, groups);
    };

    // Without "<%p" every match is replaced; between holds one more entry than matches, the text
    // before, between and after them.
    if (!ContainsNoCaseW(pattern, kLimitMark)) {
        TRegexWalk walk;
        if (!RegexWalkMatches(pattern, content, walk)) return content.toString();
        QString out = walk.between[0];
        for (size_t k = 0; k < walk.matches.size(); ++k) {
            out += expand(walk.matches[k]);
            out += walk.between[qsizetype(k) + 1];
        }
        return out;
    }

    qsizetype start = 0, end = 0;
    // E.g. "<%p=2-4%>abc" gives start 0 and end 9, so the parameter is mid(4, 3) = "2-4"; a "<%p"
    // without "=...%>" gives 1.
    const int64_t n = FindSpan(pattern, kLimitOpen, kPercentClose, 0, start, end)
                          ? LimitCount(pattern.mid(start + 4, end - start - 6))
                          : 1;
    if (n <= 0) return content.toString();
    // Only the limit spans are removed; if nothing else remains, the rule inserts instead of
    // replacing.
    const QString rest = RemoveSpans(pattern, kLimitOpen, kPercentClose);
    if (rest.isEmpty()) return InsertAtRandom(content, n, replacement, values);

    TRegexWalk walk;
    if (!RegexWalkMatches(rest, content, walk)) return content.toString();
    const int64_t m = int64_t(walk.matches.size());
    int64_t replaced = 0, skipped = 0;
    QString out = walk.between[0];
    for (int64_t k = 0; k < m; ++k) {
        // With more matches than n, a match is replaced when RandomBetween(0, m / n) gives 0, and
        // forced once m - n matches were skipped, so exactly n are replaced; e.g. m = 10, n = 3:
        // after 7 skips the rest are replaced.
        bool replace = m <= n;
        if (!replace && replaced < n) {
            replace = skipped >= m - n || RandomBetween(0, m / n) == 0;
        }
        if (replace) {
            out += expand(walk.matches[size_t(k)]);
            ++replaced;
        } else {
            // A skipped match keeps its whole matched text, group 0.
            out += walk.matches[size_t(k)][0];
            ++skipped;
        }
        out += walk.between[qsizetype(k) + 1];
    }
    return out;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------

QString ExpandReplacement(QStringView r, const QStringList& groups) {
    QString out;
    const qsizetype n = r.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = r[i];
        if (c == u'\\' && i + 1 < n && (r[i + 1] == u'$' || r[i + 1] == u'\\')) {
            out += r[++i];
            continue;
        }
        if (c == u'$' && i + 1 < n) {
            // "$" takes one digit only, so "$12" is group 1 followed by "2", while "${12}" is
            // group 12; a missing group adds nothing.
            if (IsAsciiDigit(r[i + 1])) {
                const int g = r[i + 1].unicode() - u'0';
                if (g < groups.size()) out += groups[g];
                ++i;
                continue;
            }
            if (r[i + 1] == u'{') {
                const qsizetype close = r.indexOf(u'}', i + 2);
                bool isNumber = false;
                // A "${" with no "}" or no number leaves the "$" literal; e.g. groups {"ab", "a"}
                // and "x$1${0}\$" give "xaab$".
                const int g = close > i + 2 ? r.mid(i + 2, close - i - 2).toInt(&isNumber) : -1;
                if (isNumber && g >= 0) {
                    if (g < groups.size()) out += groups[g];
                    i = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

bool IsInsideTag(QStringView text, qsizetype position) {
    // The position is 1-based, so the text before it is its first position - 1 characters; e.g.
    // "a<b" at 3 looks at "a<" and gives true.
    if (text.isEmpty() || position < 2 || !text.contains(u'<')) return false;
    const QStringView before = text.left(std::min<qsizetype>(position - 1, text.size()));
    const qsizetype lt = before.lastIndexOf(u'<');
    return lt >= 0 && before.indexOf(u'>', lt) < 0;
}

void ItemTagToGroupRef(QStringView itemTag, int index, QString& replacement) {
    // Index 0..8 gives "$1".."$9", keeping each reference one digit as ExpandReplacement reads it.
    if (index < 0 || index > 8) return;
    replacement = ReplaceNoCaseW(replacement, itemTag, QStringLiteral("$%1").arg(index + 1));
}

void ItemTagsToGroups(QString& find, QString& replacement) {
    if (!ContainsNoCaseW(find, kItemOpen)) {
        // Item tag spans are removed from both texts, since they could never capture anything.
        replacement = RemoveItemTags(replacement);
        find = RemoveItemTags(find);
        return;
    }
    find = ReplaceNoCaseW(find, u"<%itemdata%>", u"<%itemdata1%>");
    replacement = ReplaceNoCaseW(replacement, u"<%itemdata%>", u"<%itemdata1%>");
    // Every "$" already there is escaped before the group references are added, so only those
    // references act as groups.
    replacement.replace(u'$', QStringLiteral("\\$"));

    // Walk the find text: the first occurrence of each item tag becomes the next group.
    // "<%itemdataN%>" (13 characters, N = 1..9) at i gives N, anything else 0.
    auto tagAt = [&](qsizetype i) -> int {
        // Fixed offsets: "<%itemdata" is 10 characters, so the digit sits at i + 10 and "%>" at i
        // + 11 and i + 12.
        if (i + 13 > find.size() || find[i + 11] != u'%' || find[i + 12] != u'>') return 0;
        const QChar d = find[i + 10];
        if (d < u'1' || d > u'9' || !StartsWithNoCaseW(QStringView(find).mid(i), kItemOpen)) return 0;
        return d.unicode() - u'0';
    };
    QString pattern;
    bool seen[10] = {};
    int groups = 0;
    for (qsizetype i = 0; i < find.size(); ++i) {
        // Groups are numbered by first appearance; e.g. "<%itemdata2%>-<%itemdata1%>" makes
        // itemdata2 "$1" and itemdata1 "$2"; digits 1..9 allow at most nine groups.
        const int k = find[i] == u'<' ? tagAt(i) : 0;
        if (!k) {
            pattern += find[i];
            continue;
        }
        if (!seen[k]) {
            seen[k] = true;
            ItemTagToGroupRef(QStringLiteral("<%itemdata%1%>").arg(k), groups++, replacement);
            pattern += QStringView(kContentGroup);
        } else {
            pattern += QStringView(kLazyWildcard);
        }
        // Together with the loop's ++i this skips the 13 characters of the tag.
        i += 12;
    }
    find = std::move(pattern);
}

void TidyEmptyValue(QStringView find, QStringView replacement, QString& value) {
    // An empty new text leaves the value empty whatever the old text is.
    if (replacement.isEmpty()) {
        value.clear();
        return;
    }
    if (find == QStringView(kNullTag) || find == QStringView(kVarTag)) {
        value = replacement.toString();
        return;
    }
    qsizetype start = 0, end = 0;
    // The item tag must make up the whole old text, and the new text must hold that same tag,
    // ignoring case.
    if (FindSpan(find, kItemOpen, kPercentClose, 0, start, end) && start == 0 && end == find.size() &&
        ContainsNoCaseW(replacement, find)) {
        value = RemoveItemTags(replacement);
    }
}

QString ApplyNotEqualRule(QStringView value, QStringView find, QStringView replacement) {
    qsizetype start = 0, end = 0;
    if (!FindSpan(find, kNotEqualOpen, kPercentClose, 0, start, end)) return value.toString();
    // The offsets drop "<%eq!=" (6) and "%>" (2); e.g. "<%eq!=1-5,a%>" gives "1-5,a".
    const QString list = TrimW(find.mid(start + 6, end - start - 8));
    if (list.isEmpty()) return value.toString();

    auto matches = [&](const QString& item) {
        // Items are split at "," without trimming, so " a" does not equal "a".
        if (!item.contains(u'-')) return item == value;
        const QStringList pieces = SplitText(QStringView(item), u"-");
        // SplitText skips empty pieces, so "-5" and "1-2-3" both fail here.
        if (pieces.size() != 2) return false;
        const QString a = TrimW(pieces[0]), b = TrimW(pieces[1]);
        double x = 0, y = 0, v = 0;
        // Numeric ranges are inclusive in either order; e.g. "3-1" holds "2.5".
        if (ParseNumber(a, x) && ParseNumber(b, y) && ParseNumber(value, v))
            return v >= std::min(x, y) && v <= std::max(x, y);
        // Letter ranges compare code units, so "a-c" does not hold "B".
        if (a.size() == 1 && b.size() == 1 && value.size() == 1 &&
            ((IsAsciiUpper(a[0]) && IsAsciiUpper(b[0])) || (IsAsciiLower(a[0]) && IsAsciiLower(b[0])))) {
            const char16_t lo = std::min(a[0].unicode(), b[0].unicode());
            const char16_t hi = std::max(a[0].unicode(), b[0].unicode());
            return value[0].unicode() >= lo && value[0].unicode() <= hi;
        }
        return false;
    };
    for (const QString& item : SplitText(QStringView(list), u","))
        if (matches(item)) return value.toString();
    return replacement.toString();
}

QString ApplyReplaceRule(QStringView content, QStringView pattern, QStringView replacement) {
    // Without article values any data tag marker is left as it is.
    return ReplaceRule(content, pattern, replacement, nullptr);
}

QString ApplyTidyGroup(QStringView groups, QStringView value, QStringView groupName, const ArticleView* article) {
    QString result = value.toString();
    const QString name = TrimW(groupName);
    if (name.isEmpty()) return result;
    QString group = BlockContent(name, groups);
    if (IsBlankW(group)) return result;

    // CR LF becomes "<%br%>" before the marker is chosen and the rules are split; each side is
    // turned back to CR LF below.
    group.replace(kCrLf, QString::fromUtf16(kBreakTag));
    const ArticleValues values(article, group);
    const QString ruleSeparator = QString::fromLatin1(kBlockSeparator.data(), qsizetype(kBlockSeparator.size()));
    for (const QString& piece : SplitText(QStringView(group), ruleSeparator)) {
        // Only the first "<%=%>" splits; a piece without one is ignored.
        const qsizetype cut = piece.indexOf(kOldNewSeparator);
        if (cut < 0) continue;
        QString oldText = ReplaceNoCaseW(QStringView(piece).left(cut), kBreakTag, kCrLf);
        QString newText = ReplaceNoCaseW(QStringView(piece).mid(cut + 5), kBreakTag, kCrLf);
        if (Settings.istrimrule) {
            oldText = TrimW(oldText);
            newText = TrimW(newText);
        }
        if (oldText.isEmpty()) oldText = QString::fromUtf16(kNullTag);
        ExpandTimeTags(newText);
        values.PutMarkers(newText);

        // An empty value only meets TidyEmptyValue; once a rule fills it, later rules work on the
        // new value.
        if (result.isEmpty()) {
            TidyEmptyValue(oldText, ExpandRandomTags(newText), result);
            result = values.Fill(result, ArticleValues::Use::Literal);
            continue;
        }
        // "<%null%>" rules act only on empty values.
        if (oldText == QStringView(kNullTag)) continue;

        if (ContainsNoCaseW(oldText, kNotEqualOpen)) {
            const QString n = values.Fill(ExpandRandomTags(newText), ArticleValues::Use::Literal);
            result = ApplyNotEqualRule(result, oldText, n);
        } else {
            // Tags and markers are put in before escaping, the special tags are replaced in the
            // escaped text, and the markers are filled as escaped values last, so no article value
            // is read as a tag or a pattern.
            QString pattern = oldText;
            ExpandTimeTags(pattern);
            values.PutMarkers(pattern);
            pattern = TextToPattern(RoundTripGbk(pattern));
            pattern = ReplaceNoCaseW(pattern, u"<%crlf%>", u"[\\f\\n\\r\\v]+");
            pattern = ReplaceNoCaseW(pattern, u"<%blank%>", u"(?: |\\t|\u3000)+");
            pattern = ReplaceNoCaseW(pattern, kVarTag, kLazyWildcard);
            pattern = ExpandRandomTags(pattern);
            ItemTagsToGroups(pattern, newText);
            pattern = values.Fill(AnchorPattern(pattern), ArticleValues::Use::Pattern);
            result = ReplaceRule(result, pattern, newText, &values);
        }
        // Tags still left after each rule, such as unused item tags of the new text, are removed.
        result = RemoveLeftoverTags(result);
    }
    return result;
}

}  // namespace mk
