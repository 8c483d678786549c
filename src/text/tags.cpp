#include "text/tags.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/regex.h"

#include <algorithm>
#include <vector>

namespace mk {

namespace {

constexpr char16_t kContentTag[] = u"<%content%>";

bool StartsWithNoCaseAt(QStringView text, qsizetype pos, QStringView what) {
    if (pos < 0 || pos + what.size() > text.size()) return false;
    return EqualsNoCaseW(text.mid(pos, what.size()), what);
}


bool IsWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 0x09 && u <= 0x0D);
}

bool IsLineBreakChar(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// ---- Named-block markers ------------------------------------------------------------

// A marker "<@" name "@>" (or "<@/" name "@>") as a sequence of steps: one character
// compared ignoring ASCII case, or a run of one or more white-space characters (from a run
// of line breaks in the name).
struct MarkerStep {
    QChar ch;
    bool spaceRun = false;
};
using Marker = std::vector<MarkerStep>;

Marker MakeMarker(QStringView prefix, QStringView name) {
    Marker steps;
    for (QChar c : prefix) steps.push_back({c, false});
    qsizetype i = 0;
    while (i < name.size()) {
        if (IsLineBreakChar(name[i])) {
            steps.push_back({QChar(), true});
            while (i < name.size() && IsLineBreakChar(name[i])) ++i;
        } else {
            steps.push_back({name[i++], false});
        }
    }
    steps.push_back({QChar(u'@'), false});
    steps.push_back({QChar(u'>'), false});
    return steps;
}

bool SameLetter(QChar a, QChar b) {
    char16_t x = a.unicode(), y = b.unicode();
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
    return x == y;
}

// End of the marker when it matches at pos, else -1; the shortest match wins. The steps
// are followed as a set of live positions, one text character at a time, so a name with
// several line-break runs never makes the search go back over a run of blanks.
qsizetype MatchMarker(QStringView text, qsizetype pos, const Marker& steps) {
    const size_t m = steps.size();
    // Live steps in ascending order; each moves to itself (a white-space run going on)
    // and/or the next step, so the next list comes out ascending too.
    std::vector<size_t> live{0}, next;
    for (qsizetype i = pos; i < text.size() && !live.empty(); ++i) {
        next.clear();
        const QChar c = text[i];
        auto add = [&next](size_t k) {
            if (next.empty() || next.back() != k) next.push_back(k);
        };
        for (size_t k : live) {
            const MarkerStep& st = steps[k];
            if (st.spaceRun) {
                if (IsWhiteSpace(c)) {
                    add(k);
                    add(k + 1);
                }
            } else if (SameLetter(st.ch, c)) {
                add(k + 1);
            }
        }
        if (!next.empty() && next.back() == m) return i + 1;
        live.swap(next);
    }
    return -1;
}

// Start of the first marker at or after from, with its end; -1 when there is none.
qsizetype FindMarker(QStringView text, qsizetype from, const Marker& steps, qsizetype* end) {
    for (;;) {
        const qsizetype at = text.indexOf(u"<@", from);
        if (at < 0) return -1;
        const qsizetype e = MatchMarker(text, at, steps);
        if (e >= 0) {
            *end = e;
            return at;
        }
        from = at + 1;
    }
}

}  // namespace

// ---- Cut and result patterns ----------------------------------------------------------

const QStringList& CutFieldNames() {
    static const QStringList names = {
        QStringLiteral("fileid"),    QStringLiteral("title"),     QStringLiteral("litpic"),
        QStringLiteral("content"),   QStringLiteral("itemdata1"), QStringLiteral("itemdata2"),
        QStringLiteral("itemdata3"), QStringLiteral("itemdata4"), QStringLiteral("itemdata5"),
        QStringLiteral("itemdata6"), QStringLiteral("itemdata7"), QStringLiteral("itemdata8"),
        QStringLiteral("itemdata9")};
    return names;
}

QString CutPatternToRegex(QStringView pattern) {
    struct TagForm {
        QString tag;
        int field;  // index into CutFieldNames(), -1 for the wildcard
    };
    static const std::vector<TagForm> forms = [] {
        std::vector<TagForm> f;
        f.push_back({QString::fromUtf16(kVarTag), -1});
        const QStringList& names = CutFieldNames();
        for (int i = 0; i < 4; ++i) f.push_back({QStringLiteral("<%") + names[i] + QStringLiteral("%>"), i});
        f.push_back({QStringLiteral("<%itemdata%>"), 4});
        for (int i = 4; i < names.size(); ++i)
            f.push_back({QStringLiteral("<%") + names[i] + QStringLiteral("%>"), i});
        return f;
    }();

    const QString text = RoundTripGbk(pattern);
    if (text.isEmpty()) return {};

    const QStringList& names = CutFieldNames();
    std::vector<int> used(names.size(), 0);
    QString out;
    QString literal;
    bool startsWithTag = false;
    bool endsWithTag = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const TagForm* found = nullptr;
        if (text[i] == u'<' && i + 1 < text.size() && text[i + 1] == u'%') {
            for (const TagForm& f : forms)
                if (StartsWithNoCaseAt(text, i, f.tag)) { found = &f; break; }
        }
        if (!found) {
            literal += text[i++];
            endsWithTag = false;
            continue;
        }
        if (out.isEmpty() && literal.isEmpty()) startsWithTag = true;
        out += TextToPattern(literal);
        literal.clear();
        if (found->field < 0) {
            out += QString::fromUtf16(kLazyWildcard);
        } else {
            if (++used[found->field] > 1) return {};  // two groups of one name match nothing
            out += QStringLiteral("(?<") + names[found->field] + QStringLiteral(">") +
                   QString::fromUtf16(kLazyWildcard) + QStringLiteral(")");
        }
        endsWithTag = true;
        i += found->tag.size();
    }
    out += TextToPattern(literal);
    if (startsWithTag) out.prepend(u'^');
    if (endsWithTag) out += u'$';
    return out;
}

QString VarTagToWildcard(QStringView pattern) {
    QString text;
    if (RoundTripGbk(pattern) == pattern) {
        text = pattern.toString();
    } else {
        // Keep the pattern's escaping intact: an unmappable character is literal text and
        // must match the "?" it becomes in the subject.
        text.reserve(pattern.size());
        qsizetype i = 0;
        while (i < pattern.size()) {
            const qsizetype len =
                (pattern[i].isHighSurrogate() && i + 1 < pattern.size() && pattern[i + 1].isLowSurrogate()) ? 2 : 1;
            const QStringView ch = pattern.mid(i, len);
            if (ch[0].unicode() < 0x80) {
                text += ch;
            } else {
                const QString back = RoundTripGbk(ch);
                if (back == ch) text += ch;
                else text += QStringLiteral("\\?");
            }
            i += len;
        }
    }
    return ReplaceNoCaseW(text, QStringView(kVarTag), QStringView(kLazyWildcard));
}

void ContentPatternToRegex(QString& pattern) {
    pattern = TextToPattern(pattern);
    pattern = VarTagToWildcard(pattern);
    pattern = ReplaceNoCaseW(pattern, QStringView(kContentTag), QStringView(kContentGroup));
}

QString TagGroupPattern(const QString& rule, QStringView tag, bool every) {
    QString pattern = VarTagToWildcard(TextToPattern(rule));
    const QString group = QString::fromUtf16(kContentGroup);
    if (every) return ReplaceNoCaseW(pattern, tag, group);
    const qsizetype at = IndexOfNoCaseW(pattern, tag);
    if (at >= 0) pattern.replace(at, tag.size(), group);
    return pattern;
}

// ---- Named blocks -------------------------------------------------------------------

QString BlockName(QStringView text) {
    const qsizetype open = text.indexOf(u"<@");
    if (open < 0) return {};
    const qsizetype close = text.indexOf(u"@>", open + 2);
    if (close < 0) return {};
    return text.mid(open + 2, close - open - 2).toString();
}

QString BlockContent(QStringView name, QStringView text) {
    const Marker opening = MakeMarker(u"<@", name);
    const Marker closing = MakeMarker(u"<@/", name);
    qsizetype contentStart = 0;
    if (FindMarker(text, 0, opening, &contentStart) < 0) return {};
    // The first opening marker decides: when no closing marker follows it, none follows a
    // later one either.
    qsizetype closeEnd = 0;
    const qsizetype closeAt = FindMarker(text, contentStart, closing, &closeEnd);
    if (closeAt < 0) return {};
    return text.mid(contentStart, closeAt - contentStart).toString();
}

void SplitBlocks(QStringView text, QStringList& names, QStringList& contents) {
    names.clear();
    contents.clear();
    if (!text.contains(u"<@")) return;

    // The list is cut into pieces by position, never by a separator put into the text, so
    // whatever the contents hold reads back as it was written. A piece ends at a closing
    // marker followed by nothing but line breaks and the next "<@"; the search for that
    // end starts behind the closing marker of the piece's own block, so markers of other
    // names inside its content do not cut it.
    qsizetype start = 0;
    while (start < text.size()) {
        const QString name = TrimW(BlockName(text.mid(start)));
        qsizetype from = start;
        if (!name.isEmpty()) {
            qsizetype openEnd = 0, closeEnd = 0;
            const qsizetype openAt = FindMarker(text, start, MakeMarker(u"<@", name), &openEnd);
            if (openAt >= 0 && openAt == text.indexOf(u"<@", start)) {
                const qsizetype closeAt = FindMarker(text, openEnd, MakeMarker(u"<@/", name), &closeEnd);
                if (closeAt >= 0) from = closeAt;
            }
        }
        qsizetype pieceEnd = text.size(), nextStart = text.size();
        for (;;) {
            const qsizetype close = text.indexOf(u"<@/", from);
            if (close < 0) break;
            const qsizetype markEnd = text.indexOf(u"@>", close + 3);
            if (markEnd < 0) break;
            const qsizetype end = markEnd + 2;
            qsizetype next = end;
            while (next < text.size() && (text[next] == u'\r' || text[next] == u'\n')) ++next;
            if (text.mid(next).startsWith(u"<@")) {
                pieceEnd = end;
                nextStart = next;
                break;
            }
            from = end;
        }
        if (!name.isEmpty()) {
            names << name;
            contents << BlockContent(name, text.mid(start, pieceEnd - start));
        }
        start = nextStart;
    }
}

// ---- Data tags ----------------------------------------------------------------------

void ReplaceDataTags(const ArticleView& article, QString& text, std::string_view kind) {
    struct TagValue {
        QString tag;
        QString value;
    };
    auto tagOf = [](const QString& name) { return QStringLiteral("<[") + name + QStringLiteral("]>"); };

    std::vector<TagValue> tags;
    if (kind == "zl") {
        if (!text.contains(u"<[")) return;
        tags.push_back({tagOf(ItemListUrl), GbkToWide(article.listlink)});
        tags.push_back({tagOf(ItemArticleUrl), article.link});
        tags.push_back({tagOf(ItemTitle), article.WorkTitle});
        tags.push_back({tagOf(ItemThumb), article.litpic});
        for (const QString& extra : {ItemExtra1, ItemExtra2, ItemExtra3})
            tags.push_back({tagOf(extra), BlockContent(extra, article.paras)});
    } else if (kind == "para") {
        for (const ArticleItemView& item : article.Items)
            if (item.Used) tags.push_back({tagOf(GbkToWide(item.name)), GbkToWide(item.value)});
    } else {
        return;
    }
    if (tags.empty()) return;

    // One pass over the text: a value put in is never searched for tags again, so text
    // taken from a page cannot pull in other values.
    QString out;
    qsizetype from = 0;
    bool changed = false;
    for (;;) {
        const qsizetype at = text.indexOf(u"<[", from);
        if (at < 0) break;
        const TagValue* hit = nullptr;
        for (const TagValue& t : tags)
            if (StartsWithNoCaseAt(text, at, t.tag)) { hit = &t; break; }
        if (!hit) {
            out += QStringView(text).mid(from, at + 1 - from);
            from = at + 1;
            continue;
        }
        out += QStringView(text).mid(from, at - from);
        out += hit->value;
        from = at + hit->tag.size();
        changed = true;
    }
    if (!changed) return;
    out += QStringView(text).mid(from);
    text = out;
}

// ---- Line marks ---------------------------------------------------------------------

std::string RestoreLineMarks(std::string_view text) {
    return ReplaceAll(ReplaceAll(text, kLineBreakMark, "\r\n", true), kDropMark, "", true);
}

QString RestoreLineMarks(QStringView text) {
    QString out = text.toString();
    out.replace(QLatin1String(kLineBreakMark.data(), kLineBreakMark.size()), QStringLiteral("\r\n"));
    out.remove(QLatin1String(kDropMark.data(), kDropMark.size()));
    return out;
}

}  // namespace mk
