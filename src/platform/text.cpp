/*
 * Byte-string and UTF-16 helpers for trimming, blank tests, ASCII-only case folding, case-blind
 * search and replace, and line-ending conversion. Trimming treats every code unit up to 0x20 as
 * blank, so a no-break space or other Unicode spacing stays. The case-blind functions compare
 * through AsciiLowerChar and AsciiLowerQChar, and ReplaceNoCaseW is built on IndexOfNoCaseW.
 */
#include "platform/text.h"

namespace mk {

QString TrimW(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b).toString();
}

QString TrimLeftW(QStringView s) {
    qsizetype b = 0;
    while (b < s.size() && s[b].unicode() <= 0x20) ++b;
    return s.mid(b).toString();
}

QString TrimRightW(QStringView s) {
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= 0x20) --e;
    return s.left(e).toString();
}

std::string TrimA(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return std::string(s.substr(b, e - b));
}

bool IsBlankW(QStringView s) {
    for (QChar c : s)
        if (c.unicode() > 0x20) return false;
    return true;
}

std::string AsciiLowerA(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiLowerChar(c);
    return r;
}

QString AsciiLowerW(QStringView s) {
    QString r = s.toString();
    for (QChar& c : r) c = AsciiLowerQChar(c);
    return r;
}

QString AsciiUpperW(QStringView s) {
    QString r = s.toString();
    for (QChar& c : r) {
        const char16_t u = c.unicode();
        // Only a to z change; other letters, accented ones included, stay as they are.
        if (u >= u'a' && u <= u'z') c = QChar(char16_t(u - 32));
    }
    return r;
}

bool EqualsNoCaseA(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
    return true;
}

bool StartsWithNoCaseA(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCaseA(s.substr(0, prefix.size()), prefix);
}

bool EqualsNoCaseW(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLowerQChar(a[i]) != AsciiLowerQChar(b[i])) return false;
    return true;
}

qsizetype IndexOfNoCaseW(QStringView hay, QStringView needle, qsizetype from) {
    if (from < 0) from = 0;
    // An empty needle matches at from itself, or nowhere when from lies past the end.
    if (needle.isEmpty()) return from <= hay.size() ? from : -1;
    // When needle is longer than the rest of hay, last is below from and the loop does not run.
    const qsizetype last = hay.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < needle.size() && AsciiLowerQChar(hay[i + k]) == AsciiLowerQChar(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return -1;
}

bool ContainsNoCaseW(QStringView hay, QStringView needle) { return IndexOfNoCaseW(hay, needle) >= 0; }

bool StartsWithNoCaseW(QStringView s, QStringView prefix) {
    return s.size() >= prefix.size() && EqualsNoCaseW(s.left(prefix.size()), prefix);
}

QString ReplaceNoCaseW(QStringView text, QStringView find, QStringView replacement) {
    if (find.isEmpty()) return text.toString();
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = IndexOfNoCaseW(text, find, from);
        if (at < 0) break;
        out += text.mid(from, at - from);
        out += replacement;
        // Searching resumes after the match, so inserted text is never searched; for example aXa
        // with find x and replacement yy gives ayya.
        from = at + find.size();
    }
    // from stays 0 only when nothing matched, since every match moves it past a non-empty find.
    if (from == 0) return text.toString();
    out += text.mid(from);
    return out;
}

QString ToCrLf(QStringView s) {
    QString r;
    // The extra sixteenth leaves room for added CR characters so the buffer rarely has to grow.
    r.reserve(s.size() + s.size() / 16);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r') {
            r += u"\r\n";
            // A CR followed by LF is copied once as CR LF; example: a CR b LF c CR LF gives a CR
            // LF b CR LF c CR LF.
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            r += u"\r\n";
        } else {
            r += c;
        }
    }
    return r;
}

QString FromCrLf(QStringView s) {
    QString r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r') {
            r += u'\n';
            // A lone LF is copied unchanged, so the result holds LF line ends only.
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        } else {
            r += c;
        }
    }
    return r;
}

}  // namespace mk
