#include "text/tagmaker.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/freplace_gbk.h"

#include <array>
#include <string>

namespace mk {

QString MakeTag(QStringView value, std::string_view kind) {
    const QString v = TrimW(value);
    if (v.isEmpty())
        return {};
    if (kind == "data")
        return QStringLiteral("<[") + v + QStringLiteral("]>");
    if (kind == "time")
        return QStringLiteral("<[time=") + v + QStringLiteral("]>");
    if (kind == "noeq")
        return QStringLiteral("<%eq!=") + v + QStringLiteral("%>");
    if (kind == "random")
        return QStringLiteral("<%r=") + v + QStringLiteral("%>");
    if (kind == "randompos")
        return QStringLiteral("<%p=") + v + QStringLiteral("%>");
    if (kind == "step")
        return QStringLiteral("<%s=") + v + QStringLiteral("%>");
    if (kind == "steploop")
        return QStringLiteral("<%l=") + v + QStringLiteral("%>");
    return {};
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// First occurrence of lit (ASCII letters without case) on a character boundary at or
// after 'from' (a boundary); npos when absent.
std::size_t FindNoCase(std::string_view s, std::string_view lit, std::size_t from = 0) {
    return gbk::Searcher(lit, true).Find(s, from, from);
}

bool StartsAt(std::string_view s, std::size_t i, std::string_view lit) {
    return s.size() - i >= lit.size() && s.compare(i, lit.size(), lit) == 0;
}

// Leftmost span "mark ... mark" where the text between the two marks holds none of the
// single-byte characters in 'stop' and no further mark; the span ends at the first
// following mark. Both marks are two ASCII bytes that differ from each other, so the
// scan never has to look back.
bool FindMarkPair(std::string_view s, std::string_view mark, std::string_view stop, std::size_t& pos,
                  std::size_t& len) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (!StartsAt(s, i, mark)) {
            i += gbk::CharLen(s, i);
            continue;
        }
        std::size_t j = i + mark.size();
        for (;;) {
            if (j >= n)
                return false;  // no closing mark in the rest of the text
            if (StartsAt(s, j, mark)) {
                pos = i;
                len = j + mark.size() - i;
                return true;
            }
            if (stop.find(s[j]) != npos)
                break;  // this opening fails; none before j can succeed either
            j += gbk::CharLen(s, j);
        }
        i = j;
    }
    return false;
}

// Span of "<open ... %>" from the first occurrence of open to the first "%>" after it.
bool FindTagSpan(std::string_view s, std::string_view open, std::size_t& pos, std::size_t& len) {
    const std::size_t a = FindNoCase(s, open);
    if (a == npos)
        return false;
    const std::size_t e = gbk::Searcher("%>", false).Find(s, a + open.size(), a);
    if (e == npos)
        return false;
    pos = a;
    len = e + 2 - a;
    return true;
}

TPosMsg Fault(std::size_t pos, std::size_t len, QString msg = {}) {
    TPosMsg r;
    r.Pos = static_cast<int>(pos + 1);
    r.Len = static_cast<int>(len);
    r.Msg = std::move(msg);
    return r;
}

}  // namespace

TPosMsg CheckTagSyntaxGbk(std::string_view s, int mode) {
    std::size_t pos = 0;
    std::size_t len = 0;

    if (mode == kTagCheckCutPattern || mode == kTagCheckFindText || mode == kTagCheckListAddress) {
        // An opening "<%" that is not closed before the next "<%".
        if (FindMarkPair(s, "<%", "(?:%>)", pos, len))
            return Fault(pos, len);
        // A closing "%>" with no opening since the previous "%>".
        if (FindMarkPair(s, "%>", "(?:<%)", pos, len))
            return Fault(pos, len);
    }

    if (mode == kTagCheckCutPattern) {
        // Two tags written together. This is the last test of the mode; its length is
        // set whether or not it finds something.
        TPosMsg r;
        const std::size_t a = FindNoCase(s, "%><%");
        r.Pos = a == npos ? 0 : static_cast<int>(a + 1);
        r.Len = 4;
        return r;
    }

    if (mode == kTagCheckFindText) {
        // Every data item wildcard counts as the first one (same length, same positions).
        std::string copy(s);
        for (std::size_t i = FindNoCase(copy, "<%itemdata"); i != npos; i = FindNoCase(copy, "<%itemdata", i + 1)) {
            if (copy.size() - i >= 13 && copy[i + 10] >= '0' && copy[i + 10] <= '9' && copy.compare(i + 11, 2, "%>") == 0)
                copy.replace(i, 13, "<%itemdata1%>");
        }
        // Two wildcards written together.
        static constexpr std::array<std::string_view, 4> kAdjacent = {
            "<%var%><%var%>", "<%itemdata1%><%itemdata1%>", "<%var%><%itemdata1%>", "<%itemdata1%><%var%>"};
        for (std::string_view pair : kAdjacent) {
            const std::size_t a = FindNoCase(copy, pair);
            if (a != npos)
                return Fault(a, pair.size());
        }
        const std::string trimmed = TrimA(copy);
        // A not-equal tag is only allowed as the whole find text.
        const std::size_t eq = FindNoCase(copy, "<%eq");
        if (eq != npos) {
            std::size_t mpos = 0;
            std::size_t mlen = 0;
            const bool found = FindTagSpan(copy, "<%eq!=", mpos, mlen);
            const std::string_view match = found ? std::string_view(copy).substr(mpos, mlen) : std::string_view();
            if (match != trimmed)
                return Fault(eq, match.size());
        }
        // So is the empty-value tag, written exactly as the rule engine reads it.
        const std::size_t null = FindNoCase(copy, "<%null%>");
        if (null != npos && trimmed != "<%null%>")
            return Fault(null, 8);
        return {};
    }

    if (mode == kTagCheckPostValue) {
        if (FindMarkPair(s, "<[", "(?:]>)", pos, len))
            return Fault(pos, len);
        if (FindMarkPair(s, "]>", "(?:<[)", pos, len))
            return Fault(pos, len);
        return {};
    }

    if (mode == kTagCheckListAddress) {
        // Every tag of an address is closed before the next one opens (tests 1 and 2 stop
        // at characters such as ">", so "<%s=noloop,1,10,1,1>" would slip through them).
        for (std::size_t i = FindNoCase(s, "<%"); i != npos;) {
            const std::size_t next = FindNoCase(s, "<%", i + 2);
            const std::size_t close = FindNoCase(s, "%>", i + 2);
            if (close == npos || (next != npos && next < close))
                return Fault(i, next == npos ? s.size() - i : next + 2 - i);
            i = next;
        }
        // Only one inner counter per address.
        int count = 0;
        for (std::size_t i = FindNoCase(s, "<%l="); i != npos; i = FindNoCase(s, "<%l=", i + 4))
            ++count;
        if (count > 1) {
            const QString msg = QStringLiteral("，不能重复使用子循环");
            if (FindTagSpan(s, "<%l=", pos, len))
                return Fault(pos, len, msg);
            return Fault(FindNoCase(s, "<%l="), 4, msg);
        }
    }
    return {};
}

TPosMsg CheckTagSyntax(QStringView text, int mode) {
    return CheckTagSyntaxGbk(WideToGbk(text), mode);
}

WideSpan GbkSpanToWide(QStringView text, int pos, int len) {
    WideSpan r;
    if (pos <= 0)
        return r;
    const std::size_t startByte = static_cast<std::size_t>(pos - 1);
    const std::size_t endByte = startByte + static_cast<std::size_t>(len > 0 ? len : 0);
    std::size_t bytes = 0;  // GBK bytes before index i
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype units = 1;
        std::size_t w = 1;
        const char16_t u = text[i].unicode();
        if (u >= 0x80) {
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
                units = 2;
            w = WideToGbk(text.mid(i, units)).size();
        }
        if (r.start < 0 && startByte < bytes + w)
            r.start = i;
        if (r.start >= 0 && endByte <= bytes + w) {
            r.length = (endByte <= bytes && len > 0) ? i - r.start : i + units - r.start;
            if (len <= 0)
                r.length = 0;
            return r;
        }
        bytes += w;
        i += units;
    }
    if (r.start < 0)
        r.start = n;
    r.length = n - r.start;
    return r;
}

}  // namespace mk
