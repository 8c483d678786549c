#include "text/htmlutil.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/entities.h"
#include "text/quickpos.h"
#include "text/regex.h"

#include <QCoreApplication>
#include <QStringList>
#include <array>
#include <unordered_set>
#include <vector>

namespace mk {

namespace {

// A decoded character as both wide text and GBK bytes; "?" when GBK cannot hold it.
struct Decoded {
    QString wide;
    std::string gbk;
};

// A code point is kept only when converting it to GBK and back gives the same wide text. Zero,
// surrogates and values above U+10FFFF skip the conversion and give "?" directly.
Decoded DecodeCodePoint(char32_t cp) {
    const bool valid = cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (valid) {
        const QString w = QString::fromUcs4(&cp, 1);
        std::string g = WideToGbk(w);
        if (GbkToWide(g) == w) return {w, std::move(g)};
    }
    return {QStringLiteral("?"), "?"};
}

// nameA is the same name as bytes. It is used for the GBK replacement and for matching the tokens
// that EntityTokens collects.
struct EntityRow {
    QString name;
    std::string nameA;
    Decoded value;
};

const std::vector<EntityRow>& EntityRows() {
    // The rows keep kNamedEntities order, which matters because ApplyNamedEntities applies rows[0]
    // before the others.
    static const std::vector<EntityRow> rows = [] {
        std::vector<EntityRow> out;
        out.reserve(kNamedEntityCount);
        for (const auto& e : kNamedEntities)
            out.push_back({QString::fromLatin1(e.name), e.name, DecodeCodePoint(e.codePoint)});
        return out;
    }();
    return rows;
}

// Uniform access to the two text kinds.
inline char16_t At(const QString& s, qsizetype i) { return s[i].unicode(); }
// Bytes widen as unsigned, so GBK bytes 0x80..0xFF never equal an ASCII mark such as '&' or ';'.
inline char16_t At(const std::string& s, qsizetype i) { return static_cast<unsigned char>(s[size_t(i)]); }
inline qsizetype Size(const QString& s) { return s.size(); }
inline qsizetype Size(const std::string& s) { return qsizetype(s.size()); }
inline void AppendRange(QString& out, const QString& s, qsizetype from, qsizetype n) { out.append(QStringView(s).mid(from, n)); }
inline void AppendRange(std::string& out, const std::string& s, qsizetype from, qsizetype n) { out.append(s, size_t(from), size_t(n)); }
inline void AppendDecoded(QString& out, const Decoded& d) { out += d.wide; }
inline void AppendDecoded(std::string& out, const Decoded& d) { out += d.gbk; }

// Accepts any of the sixteen hex digits in either case, else returns -1; callers in base 10 reject
// the values 10..15 themselves.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// One pass over numeric references: "&#x" + 2..4 hex digits + ";" (hex) or "&#" + 1..6
// decimal digits + ";".
template <typename S>
S DecodeNumericPass(const S& s, bool hex) {
    const qsizetype n = Size(s);
    S out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 2 < n; ++i) {
        if (At(s, i) != u'&' || At(s, i + 1) != u'#') continue;
        qsizetype j = i + 2;
        if (hex) {
            if (At(s, j) != u'x' && At(s, j) != u'X') continue;
            ++j;
        }
        const int base = hex ? 16 : 10;
        const qsizetype minDigits = hex ? 2 : 1, maxDigits = hex ? 4 : 6;
        char32_t value = 0;
        qsizetype digits = 0;
        // Reading up to maxDigits + 1 digits lets an over-long run fail the check below instead of
        // decoding only its prefix, so "&#x12345;" stays as it is.
        while (j < n && digits <= maxDigits) {
            const int d = HexDigit(At(s, j));
            if (d < 0 || d >= base) break;
            value = value * base + char32_t(d);
            ++digits;
            ++j;
        }
        // A value above U+10FFFF, which six decimal digits can reach, still passes this check and
        // decodes to "?".
        if (digits < minDigits || digits > maxDigits || j >= n || At(s, j) != u';') continue;
        AppendRange(out, s, copied, i - copied);
        AppendDecoded(out, DecodeCodePoint(value));
        copied = j + 1;
        i = j;
    }
    // When nothing was decoded, the input is returned without building a copy.
    if (copied == 0) return s;
    AppendRange(out, s, copied, n - copied);
    return out;
}

bool HasAmp(const QString& s) { return s.contains(u'&'); }
bool HasAmp(const std::string& s) { return s.find('&') != std::string::npos; }

// The distinct "&name;" references of a text (ASCII letters and digits between "&" and
// ";").
template <typename S>
std::unordered_set<std::string> EntityTokens(const S& s) {
    std::unordered_set<std::string> tokens;
    const qsizetype n = Size(s);
    for (qsizetype i = 0; i < n; ++i) {
        if (At(s, i) != u'&') continue;
        std::string name = "&";
        qsizetype j = i + 1;
        // At most ten name characters are read, so a longer name never becomes a token and its row
        // is skipped.
        while (j < n && j - i <= 10) {
            const char16_t c = At(s, j);
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) break;
            name += char(c);
            ++j;
        }
        if (j < n && j > i + 1 && At(s, j) == u';') tokens.insert(name + ';');
    }
    return tokens;
}

void ReplaceRow(QString& s, const EntityRow& row) { s.replace(row.name, row.value.wide); }
void ReplaceRow(std::string& s, const EntityRow& row) { s = QuickReplace(s, row.nameA, row.value.gbk); }

// The rows in order, each replacing every occurrence of its name, stopping once no "&" is
// left. Only "&amp;" can make new references (its "&" may start one); every other row puts
// in a character that cannot be part of a name, so after the first row only the names
// present in the text need a pass.
template <typename S>
void ApplyNamedEntities(S& s) {
    const auto& rows = EntityRows();
    ReplaceRow(s, rows[0]);
    if (!HasAmp(s)) return;
    // Tokens are gathered once, after rows[0], and never shrink; the empty test only ends the loop
    // early when the text held no names.
    const auto tokens = EntityTokens(s);
    for (size_t k = 1; k < rows.size() && !tokens.empty(); ++k) {
        if (!tokens.count(rows[k].nameA)) continue;
        ReplaceRow(s, rows[k]);
        if (!HasAmp(s)) return;
    }
}

template <typename S>
S DecodeEntities(S s) {
    if (!HasAmp(s)) return s;
    // The hex pass runs first because its output can form a decimal reference: "&#x26;#65;"
    // becomes "&#65;" and then "A".
    s = DecodeNumericPass(s, true);
    s = DecodeNumericPass(s, false);
    if (HasAmp(s)) ApplyNamedEntities(s);
    return s;
}

bool IsSpaceChar(QChar c) {
    const char16_t u = c.unicode();
    // A space or any of tab, line feed, vertical tab, form feed and carriage return.
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

}  // namespace

void CollapseSpaces(QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (IsSpaceChar(text[i])) {
            out += u' ';
            while (i < text.size() && IsSpaceChar(text[i])) ++i;
            continue;
        }
        out += text[i++];
    }
    // These replacements run after collapsing, so their spaces are not merged: "a &nbsp; b" ends
    // as "a", three spaces, "b".
    out.replace(QChar(0x3000), QChar(u' '));
    qsizetype at = 0;
    while ((at = IndexOfNoCaseW(out, u"&nbsp;", at)) >= 0) {
        out.replace(at, 6, QStringLiteral(" "));
        // The search resumes past the inserted blank.
        ++at;
    }
    text = out;
}

int CharLength(std::string_view gbk) {
    int count = 0;
    // Counts characters, not bytes: an ASCII byte followed by one lead/trail pair counts as 2.
    for (size_t i = 0; i < gbk.size(); i += GbkCharLength(gbk, i)) ++count;
    return count;
}

QString DecodeHtmlEntities(QStringView text) { return DecodeEntities(text.toString()); }

std::string DecodeHtmlEntitiesA(std::string_view gbk) { return DecodeEntities(std::string(gbk)); }

void DecodeNamedEntities(QString& text) {
    if (HasAmp(text)) ApplyNamedEntities(text);
}

QString DecodeUnicodeEscapes(QStringView text) {
    // A cheap early out; the pass below accepts only a backslash, u or U, and exactly four hex
    // digits.
    if (IndexOfNoCaseW(text, u"\\u") < 0) return text.toString();
    const qsizetype n = text.size();
    auto unitAt = [&](qsizetype i, char16_t& unit) {
        if (i + 6 > n || text[i] != u'\\' || (text[i + 1] != u'u' && text[i + 1] != u'U')) return false;
        char16_t v = 0;
        for (qsizetype k = i + 2; k < i + 6; ++k) {
            const int d = HexDigit(text[k].unicode());
            if (d < 0) return false;
            v = char16_t(v * 16 + d);
        }
        unit = v;
        return true;
    };
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        char16_t unit = 0;
        if (!unitAt(i, unit)) {
            out += text[i++];
            continue;
        }
        char32_t cp = unit;
        qsizetype used = 6;
        char16_t low = 0;
        if (QChar::isHighSurrogate(unit) && unitAt(i + 6, low) && QChar::isLowSurrogate(low)) {
            cp = QChar::surrogateToUcs4(unit, low);
            used = 12;
        }
        out += DecodeCodePoint(cp).wide;
        i += used;
    }
    return out;
}

QString DecodeAllEscapes(QStringView text) {
    QString s = text.toString();
    for (qsizetype at = 0; (at = IndexOfNoCaseW(s, u"%u", at)) >= 0; at += 2) s[at] = u'\\';
    // Entities are decoded before percent escapes, so "&#37;41" first becomes "%41" and then "A".
    s = DecodeHtmlEntities(DecodeUnicodeEscapes(s));

    // Percent escapes are bytes of GBK text: each run of escapes is decoded as one piece
    // of GBK, and "+" stands for a blank. The characters around them stay as they are.
    QString out;
    out.reserve(s.size());
    std::string bytes;
    // Collected bytes are decoded together, so a double-byte character written as two escapes
    // comes out as one character.
    auto flush = [&] {
        if (!bytes.empty()) {
            out += GbkToWide(bytes);
            bytes.clear();
        }
    };
    for (qsizetype i = 0; i < s.size();) {
        // Example: "%41%42+c" collects bytes 0x41 0x42, flushes "AB" when it reaches "+", which
        // becomes a blank, giving "AB c". A "%" not followed by two hex digits stays literal.
        if (s[i] == u'%' && i + 2 < s.size()) {
            const int hi = HexDigit(s[i + 1].unicode());
            const int lo = HexDigit(s[i + 2].unicode());
            if (hi >= 0 && lo >= 0) {
                bytes += char(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        flush();
        out += s[i] == u'+' ? QChar(u' ') : s[i];
        ++i;
    }
    flush();
    return out;
}

}  // namespace mk
