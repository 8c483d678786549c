// HTML to BBCode: a fixed sequence of pattern rewrites (blocks removed, tables, cells,
// headings, pictures, quote boxes, lists), then a walker that converts paired tags one
// tag name at a time from the inside out, a strip of every remaining tag and one pass
// over four entities. Link and picture addresses keep only web, ftp, mail and relative
// forms, so a script address never reaches the forum. Every code a converter writes is
// finished when it is made (its address checked in the form it is written) and held
// aside until the end, so no later pass can join or cut it; a leftover tag around it is
// removed whole, the code with it.
#include "text/bbcode.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/htmlutil.h"
#include "text/pump.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

namespace mk {

namespace {

// Nesting depth of one tag name that the walker converts; deeper elements are left to
// the final tag strip.
constexpr int kMaxNesting = 64;

const QRegularExpression& rx(const QString& pattern) {
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    return *it;
}

using MatchFn = std::function<QString(const QRegularExpressionMatch&)>;

// Every match replaced by fn(match); text between matches is copied.
QString replaceEach(const QString& text, const QString& pattern, const MatchFn& fn, bool pump = false) {
    QString out;
    qsizetype last = 0;
    auto it = rx(pattern).globalMatch(text);
    bool any = false;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        any = true;
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += fn(m);
        last = m.capturedEnd(0);
        if (pump) PumpEvents();
    }
    if (!any) return text;
    out += QStringView(text).mid(last);
    return out;
}

// Every match replaced by the template; "$n" (one digit) inserts group n literally.
QString replaceAll(const QString& text, const QString& pattern, const QString& templ) {
    return replaceEach(text, pattern, [&templ](const QRegularExpressionMatch& m) {
        QString r;
        for (qsizetype i = 0; i < templ.size(); ++i) {
            if (templ[i] == u'$' && i + 1 < templ.size() && templ[i + 1].isDigit()) {
                r += m.captured(templ[i + 1].digitValue());
                ++i;
            } else {
                r += templ[i];
            }
        }
        return r;
    });
}

QString firstGroup(const QString& text, const QString& pattern, int group = 1) {
    const QRegularExpressionMatch m = rx(pattern).match(text);
    return m.hasMatch() ? m.captured(group) : QString();
}

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }
bool isBlankChar(QChar c) { return c.unicode() <= 0x20; }

// A "<" followed by a letter, "/", "!" or "?" opens a tag (or a comment or declaration)
// in a browser; one followed by anything else is text.
bool isTagStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'/' || u == u'!' || u == u'?';
}

bool opensTag(QStringView s, qsizetype i) { return s[i] == u'<' && i + 1 < s.size() && isTagStart(s[i + 1]); }

bool holdsTagOpening(QStringView s) {
    for (qsizetype i = 0; i < s.size(); ++i)
        if (opensTag(s, i)) return true;
    return false;
}

// Whether the character reference starting at the "&" at `at` may stand for a colon: by
// name ("&colon;") or by number (58 or 3A, leading zeros allowed), with or without its ";",
// also behind ampersands escaped again ("&amp;colon;", "&#38;#58").
bool mayBeColonReference(QStringView s, qsizetype at) {
    qsizetype i = at + 1;
    while (i < s.size()) {
        if (StartsWithNoCaseW(s.mid(i), u"colon")) return true;
        if (StartsWithNoCaseW(s.mid(i), u"amp")) {
            i += 3;
        } else if (s[i] == u'#') {
            ++i;
            int base = 10;
            if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) {
                base = 16;
                ++i;
            }
            const qsizetype digitsFrom = i;
            uint32_t value = 0;
            for (; i < s.size(); ++i) {
                const char16_t u = s[i].unicode();
                int d = -1;
                if (u >= u'0' && u <= u'9') d = u - u'0';
                else if (base == 16 && u >= u'a' && u <= u'f') d = u - u'a' + 10;
                else if (base == 16 && u >= u'A' && u <= u'F') d = u - u'A' + 10;
                if (d < 0) break;
                value = std::min<uint32_t>(value * uint32_t(base) + uint32_t(d), 0x110000);
            }
            if (i == digitsFrom) return false;
            if (value == u':') return true;
            if (value != u'&') return false;
        } else {
            return false;
        }
        if (i < s.size() && s[i] == u';') ++i;
    }
    return false;
}

// Whether the first segment of an address without a colon there holds a reference that
// may stand for one.
bool colonReferenceInFirstSegment(QStringView s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'/' || c == u'?' || c == u'#') break;
        if (c == u'&' && mayBeColonReference(s, i)) return true;
    }
    return false;
}

// Link and picture addresses that may reach the forum: http, https, ftp, mailto and
// relative forms (no scheme). Character references are read (also when escaped again) and
// control characters and blanks inside the scheme part ignored, the way browsers and
// forums read them.
bool isSafeAddress(QStringView url) {
    QString decoded = url.toString();
    for (int round = 0; round < 3; ++round) {
        QString next = DecodeHtmlEntities(decoded);
        if (next == decoded) break;
        decoded = std::move(next);
    }
    QString compact;
    for (QChar c : decoded)
        if (!isBlankChar(c)) compact += c;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const QChar c = compact[i];
        if (c == u':') {
            colon = i;
            break;
        }
        if (c == u'/' || c == u'?' || c == u'#') break;
    }
    if (colon < 0) {
        // Relative, unless a reference left in its first segment may stand for the colon
        // of a scheme (a plain "&" as in "a&b.html" may not). Read as written, where a
        // blank ends a reference ("&#58 1"), and without blanks, as a forum that drops
        // them would join one ("&#5 8").
        return !colonReferenceInFirstSegment(decoded) && !colonReferenceInFirstSegment(compact);
    }
    const QString scheme = AsciiLowerW(QStringView(compact).left(colon));
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"mailto";
}

// One entity pass: each of "&amp;", "&nbsp;", "&lt;", "&gt;" becomes its character;
// what a replacement produced is never read again.
QString decodeFourEntities(const QString& text) {
    static const std::pair<const char16_t*, const char16_t*> kEntities[] = {
        {u"&amp;", u"&"}, {u"&nbsp;", u" "}, {u"&lt;", u"<"}, {u"&gt;", u">"}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool done = false;
        if (text[i] == u'&') {
            for (const auto& [entity, ch] : kEntities) {
                const QStringView e(entity);
                if (QStringView(text).mid(i, e.size()) == e) {
                    out += QStringView(ch);
                    i += e.size() - 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += text[i];
    }
    return out;
}

// Codes the converters have finished. Each stands in the text as a token (a mark
// character the input does not hold, the code's number, the mark again) until the very
// end. A token holds neither "<" nor ">", so every code comes back exactly as it was made
// unless it stands inside a leftover tag, which the final strip removes whole.
class Codes {
public:
    explicit Codes(QStringView input) {
        // One pass over the input: a page holding many candidates costs no more.
        std::bitset<0x10000> held;
        for (QChar c : input) held.set(c.unicode());
        for (char16_t c = 0xFDD0; c <= 0xFDEF && mark_.isNull(); ++c)
            if (!held.test(c)) mark_ = QChar(c);
        for (char16_t c = 0xE000; c <= 0xF8FF && mark_.isNull(); ++c)
            if (!held.test(c)) mark_ = QChar(c);
        if (mark_.isNull()) mark_ = QChar(0xFDD0);  // the caller drops it from the text
    }

    QChar Mark() const { return mark_; }

    // A finished code (no tokens inside) as its token.
    QString Hold(const QString& code) {
        codes_ << code;
        return mark_ + QString::number(codes_.size() - 1) + mark_;
    }

    // The text with every token replaced by its code.
    QString Restore(QStringView text) const {
        if (!text.contains(mark_)) return text.toString();
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype end = 0;
            const qsizetype n = tokenAt(text, i, end);
            if (n >= 0) {
                out += codes_[n];
                i = end;
                continue;
            }
            out += text[i];
        }
        return out;
    }

    // Every leftover tag removed, until none is left. A tag runs from its "<" to the next
    // ">". One that opens with a letter, "/", "!" or "?" is removed whole, held codes in
    // it included; so is one that ends at a ">" inside a held code (a quoted address may
    // hold one), with that code. Any other "<" ... ">" goes only when nothing stood in
    // between but plain text (no code, no "<" of its own), as in a single pass over the
    // page: a code between a stray "<" and ">" stays, and so does the text around a tag
    // removed in between ("a <= b <sup>1</sup> => c"). What a removal joins is read again,
    // so "<" + "<b>" + "img ...>" leaves no picture tag behind. A code itself never holds
    // the start of a tag (see escapeAddress and fitsInCode).
    QString StripTags(QStringView text) const {
        QString out;
        out.reserve(text.size());
        struct Open {
            qsizetype at;       // its place in out
            qsizetype changes;  // removals made and codes written before it
        };
        std::vector<Open> opens;  // each "<" in out that no ">" follows yet
        qsizetype changes = 0;
        auto opensTagAt = [&out](qsizetype p) { return p + 1 < out.size() && isTagStart(out[p + 1]); };
        auto cut = [&out, &opens, &changes](size_t k) {
            out.truncate(opens[k].at);
            opens.resize(k);
            ++changes;
        };
        // Removes everything from the last "<" that opens a tag; false when none does.
        auto closeLastTag = [&opens, &opensTagAt, &cut]() {
            for (size_t k = opens.size(); k-- > 0;) {
                if (!opensTagAt(opens[k].at)) continue;
                cut(k);
                return true;
            }
            return false;
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            qsizetype end = 0;
            const qsizetype n = c == mark_ ? tokenAt(text, i, end) : -1;
            if (n >= 0) {
                out += text.mid(i, end + 1 - i);
                i = end;
                ++changes;
                if (codes_[n].contains(u'>') && !closeLastTag()) opens.clear();
                continue;
            }
            if (c == u'<') {
                opens.push_back({out.size(), changes});
            } else if (c == u'>' && !opens.empty()) {
                const Open& last = opens.back();
                if (opensTagAt(last.at) || last.changes == changes) {
                    cut(opens.size() - 1);
                    continue;
                }
                if (closeLastTag()) continue;
                // None opens a tag and the last holds a code or a removal: this ">" stays.
                opens.clear();
            }
            out += c;
        }
        return out;
    }

    // A value taken from the page (an address, a colour, a font name) in the form the
    // final passes would have left it: codes inside restored, tags stripped, the four
    // entities decoded. This is the form written into the code.
    QString Finish(QStringView value) const {
        QString v = Restore(value);
        if (v.contains(u'<')) v = StripTags(v);
        return decodeFourEntities(v);
    }

private:
    // The number of the token starting at i (its closing mark at `end`), or -1.
    qsizetype tokenAt(QStringView text, qsizetype i, qsizetype& end) const {
        if (text[i] != mark_) return -1;
        end = text.indexOf(mark_, i + 1);
        if (end < 0) return -1;
        bool ok = false;
        const qsizetype n = text.mid(i + 1, end - i - 1).toLongLong(&ok);
        return ok && n >= 0 && n < codes_.size() ? n : -1;
    }

    QChar mark_;
    QStringList codes_;
};

// A bracket inside a code's value would end the code early and let the rest of the value
// stand as codes of its own, and a "<" that opens a tag would let a ">" after the code
// close it. An address writes both as escapes, the way a browser sends them.
QString escapeAddress(const QString& address) {
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        if (c == u'[') out += QStringLiteral("%5B");
        else if (c == u']') out += QStringLiteral("%5D");
        else if (opensTag(address, i)) out += QStringLiteral("%3C");
        else out += c;
    }
    return out;
}

// A colour, size or font name holds no bracket and opens no tag; one that does leaves its
// code out.
bool fitsInCode(QStringView value) {
    return !value.contains(u'[') && !value.contains(u']') && !holdsTagOpening(value);
}

// ---- Attribute readers ------------------------------------------------------------------

// Value of "name = value" in a tag text: a quoted value runs to its closing quote, an
// unquoted one to a blank, a quote or ">". The name may sit inside a longer attribute
// name. Empty when there is none.
QString AttrAssignValue(QStringView name, QStringView tag) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = IndexOfNoCaseW(tag, name, from);
        if (at < 0) return {};
        qsizetype i = at + name.size();
        while (i < tag.size() && isBlankChar(tag[i])) ++i;
        if (i < tag.size() && tag[i] == u'=') {
            ++i;
            while (i < tag.size() && isBlankChar(tag[i])) ++i;
            if (i < tag.size() && isQuote(tag[i])) {
                const QChar q = tag[i];
                const qsizetype end = tag.indexOf(q, i + 1);
                return tag.mid(i + 1, (end < 0 ? tag.size() : end) - i - 1).toString();
            }
            qsizetype end = i;
            while (end < tag.size() && !isBlankChar(tag[end]) && !isQuote(tag[end]) && tag[end] != u'>') ++end;
            return tag.mid(i, end - i).toString();
        }
        from = at + 1;
    }
}

// Value after the first "name=" (name given with its "="): quoted to the next such quote,
// unquoted to the next blank or the end of the tag (a closing ">" left out); trimmed.
QString TagAttrValue(QStringView nameWithEq, QStringView tag) {
    const qsizetype at = IndexOfNoCaseW(tag, nameWithEq);
    if (at < 0) return {};
    qsizetype i = at + nameWithEq.size();
    if (i < tag.size() && isQuote(tag[i])) {
        const qsizetype end = tag.indexOf(tag[i], i + 1);
        return TrimW(tag.mid(i + 1, (end < 0 ? tag.size() : end) - i - 1));
    }
    qsizetype end = tag.indexOf(u' ', i);
    if (end < 0) end = (tag.endsWith(u'>') ? tag.size() - 1 : tag.size());
    return TrimW(tag.mid(i, std::max<qsizetype>(end - i, 0)));
}

// ---- Converters -------------------------------------------------------------------------

enum class TagKind { Simple, Anchor, Font, Dps };

QString ConvertTagKinds(Codes& codes, const QString& tag, const QString& text, TagKind kind, const QString& code,
                        int depth);

// Style codes of a style attribute, appended to the opening codes; their closing codes go
// in front of the closing codes.
void StyleToUbb(Codes& codes, QStringView attrs, QString& open, QString& close) {
    QString style = AttrAssignValue(u"style", attrs);
    if (style.isEmpty()) return;
    style = replaceEach(style, QStringLiteral(R"(^(?:\s|)color:\s*rgb\((\d+),\s*(\d+),\s*(\d+)\)(;?))"),
                        [](const QRegularExpressionMatch& m) {
                            QString r = QStringLiteral("color:#");
                            for (int g = 1; g <= 3; ++g)
                                r += QStringLiteral("%1").arg(std::min(m.captured(g).toUInt(), 255u), 2, 16, QChar(u'0')).toUpper();
                            return r + m.captured(4);
                        });
    struct Rule {
        const char* code;
        const char16_t* pattern;
        bool valued;
    };
    static const Rule kRules[] = {
        {"align", uR"(text-align:\s*(left|center|right);?)", true},
        {"float", uR"(float:\s*(left|right);?)", true},
        {"color", uR"(^(?:\s|)color:\s*([^;]+);?)", true},
        {"font", uR"(font-family:\s*([^;]+);?)", true},
        {"size", uR"(font-size:\s*(\d+(\.\d+)?(px|pt|in|cm|mm|pc|em|ex|%|));?)", true},
        {"b", uR"(font-weight:\s*(bold);?)", false},
        {"i", uR"(font-style:\s*(italic);?)", false},
        {"u", uR"(text-decoration:\s*(underline);?)", false},
    };
    for (const Rule& r : kRules) {
        const QRegularExpressionMatch m = rx(QString::fromUtf16(r.pattern)).match(style);
        if (!m.hasMatch()) continue;
        const QString c = QString::fromLatin1(r.code);
        const QString value = r.valued ? codes.Finish(m.captured(1)) : QString();
        if (!fitsInCode(value)) continue;
        open += codes.Hold(r.valued ? QStringLiteral("[%1=%2]").arg(c, value) : QStringLiteral("[%1]").arg(c));
        close.prepend(codes.Hold(QStringLiteral("[/%1]").arg(c)));
    }
}

QString SimpleTagToUbb(Codes& codes, const QString& content, const QString& tag, const QString& code, int depth) {
    if (IsBlankW(content)) return {};
    return codes.Hold(QStringLiteral("[%1]").arg(code)) +
           ConvertTagKinds(codes, tag, content, TagKind::Simple, code, depth + 1) +
           codes.Hold(QStringLiteral("[/%1]").arg(code));
}

QString ATagToUbb(Codes& codes, QStringView attrs, const QString& content, int depth) {
    if (IsBlankW(content)) return {};
    // The address is checked in the very form it is written in.
    const QString href = escapeAddress(codes.Finish(AttrAssignValue(u"href", attrs)));
    const QString inner =
        TrimW(ConvertTagKinds(codes, QStringLiteral("a"), content, TagKind::Anchor, QString(), depth + 1));
    if (!isSafeAddress(href)) return inner;  // javascript: and other schemes keep the text only
    if (StartsWithNoCaseW(TrimW(href), u"mailto:"))
        return codes.Hold(QStringLiteral("[email=") + TrimW(href).mid(7) + u']') + inner +
               codes.Hold(QStringLiteral("[/email]"));
    return codes.Hold(QStringLiteral("[url=") + href + u']') + inner + codes.Hold(QStringLiteral("[/url]"));
}

QString FontTagToUbb(Codes& codes, QStringView attrs, const QString& content, int depth) {
    QString open, close;
    static const std::pair<const char16_t*, const char*> kAttrs[] = {
        {u"face=", "font"}, {u"size=", "size"}, {u"color=", "color"}};
    for (const auto& [attr, code] : kAttrs) {
        const QString raw = TagAttrValue(attr, attrs);
        if (raw.isEmpty()) continue;
        const QString v = codes.Finish(raw);
        if (!fitsInCode(v)) continue;
        open += codes.Hold(QStringLiteral("[%1=%2]").arg(QLatin1String(code), v));
        close.prepend(codes.Hold(QStringLiteral("[/%1]").arg(QLatin1String(code))));
    }
    StyleToUbb(codes, attrs, open, close);
    return open + ConvertTagKinds(codes, QStringLiteral("font"), content, TagKind::Font, QString(), depth + 1) +
           close;
}

QString DpsTagToUbb(Codes& codes, QStringView attrs, const QString& content, const QString& tag, int depth) {
    if (IsBlankW(content)) return QStringLiteral("\r\n");
    QString open, close;
    StyleToUbb(codes, attrs, open, close);
    if (tag != u"span") {
        const QString align = AsciiLowerW(AttrAssignValue(u"align", attrs));
        if (align == u"left" || align == u"center" || align == u"right") {
            open.prepend(codes.Hold(QStringLiteral("[align=%1]").arg(align)));
            close += codes.Hold(QStringLiteral("[/align]"));
        } else {
            close += QStringLiteral("\r\n");
        }
    }
    return open + ConvertTagKinds(codes, tag, content, TagKind::Dps, QString(), depth + 1) + close;
}

// Table width: the attribute (digits with an optional "%"), else a CSS width (the number,
// with "%" for a percentage).
QString tableWidth(const QString& attrs) {
    QString width = firstGroup(attrs, QStringLiteral(R"(width\s*=\s*["']?(\d{1,4}%?))"));
    if (width.isEmpty()) {
        const QRegularExpressionMatch m = rx(QStringLiteral(R"(width\s?:\s?(\d{1,4})(px|%))")).match(attrs);
        if (m.hasMatch()) width = m.captured(1) + (m.captured(2) == u"%" ? QStringLiteral("%") : QString());
    }
    return width;
}

QString TableTagToUbb(const QString& attrs) {
    QString width = tableWidth(attrs);
    const QString background = firstGroup(
        attrs,
        QStringLiteral(R"((?:background-color|background|bgcolor)\s*[:=]\s*["']?(rgb\(\s*\d{1,3}%?\s*,\s*\d{1,3}%?\s*,\s*\d{1,3}%?\s*\)|#[0-9a-f]{3,6}|[a-z]{1,20}))"));
    if (!background.isEmpty() && width.isEmpty()) width = QStringLiteral("98%");
    if (!background.isEmpty()) return QStringLiteral("[table=%1,%2]").arg(width, background);
    if (!width.isEmpty()) return QStringLiteral("[table=%1]").arg(width);
    return QStringLiteral("[table]");
}

QString TdTagToUbb(const QString& attrs) {
    QString colspan = firstGroup(attrs, QStringLiteral(R"(colspan\s*=\s*["']?(\d{1,2}))"));
    QString rowspan = firstGroup(attrs, QStringLiteral(R"(rowspan\s*=\s*["']?(\d{1,2}))"));
    if (colspan.isEmpty()) colspan = QStringLiteral("1");
    if (rowspan.isEmpty()) rowspan = QStringLiteral("1");
    const QString width = firstGroup(attrs, QStringLiteral(R"(width\s*=\s*["']?(\d{1,4}%?))"));
    if (!width.isEmpty() && width != u"0" && width != u"100%")
        return QStringLiteral("[td=%1,%2,%3]").arg(colspan, rowspan, width);
    if (colspan == u"1" && rowspan == u"1") return QStringLiteral("[td]");
    return QStringLiteral("[td=%1,%2]").arg(colspan, rowspan);
}

QString imgSource(QStringView tag) {
    const QRegularExpressionMatch m = rx(QStringLiteral(R"(src\s*=\s*)")).match(tag);
    if (!m.hasMatch()) return {};
    qsizetype i = m.capturedEnd(0);
    if (i < tag.size() && isQuote(tag[i])) {
        const qsizetype end = tag.indexOf(tag[i], i + 1);
        if (end >= 0) return TrimW(tag.mid(i + 1, end - i - 1));
        ++i;
    }
    qsizetype end = i;
    while (end < tag.size() && !isBlankChar(tag[end]) && tag[end] != u'>' && !isQuote(tag[end]) &&
           !(tag[end] == u'/' && end + 1 < tag.size() && tag[end + 1] == u'>'))
        ++end;
    return tag.mid(i, end - i).toString();
}

QString ImgTagToUbb(Codes& codes, const QString& tag) {
    const QString src = escapeAddress(codes.Finish(imgSource(tag)));
    if (src.isEmpty() || !isSafeAddress(src) || StartsWithNoCaseW(TrimW(src), u"mailto:")) return {};
    QString width = firstGroup(tag, QStringLiteral(R"(width\s?:\s?(\d{1,4})px)"));
    QString height = firstGroup(tag, QStringLiteral(R"(height\s?:\s?(\d{1,4})px)"));
    if (width.isEmpty() || height.isEmpty()) {
        const QString w = firstGroup(tag, QStringLiteral(R"(width\s*=\s*["']?(\d+))"));
        const QString h = firstGroup(tag, QStringLiteral(R"(height\s*=\s*["']?(\d+))"));
        if (!w.isEmpty()) width = w;
        if (!h.isEmpty()) height = h;
    }
    if (!width.isEmpty() && !height.isEmpty() && width.toLongLong() > 0 && height.toLongLong() > 0)
        return codes.Hold(QStringLiteral("[img=%1,%2]").arg(width, height) + src + QStringLiteral("[/img]"));
    return codes.Hold(QStringLiteral("[img]") + src + QStringLiteral("[/img]"));
}

// Position of the next "<" + tag whose whole name is the tag (followed by a blank, "/",
// ">" or the end), from `from`; -1 when none.
qsizetype findOpening(QStringView text, const QString& tag, qsizetype from) {
    const QString needle = u'<' + tag;
    while (true) {
        const qsizetype at = IndexOfNoCaseW(text, needle, from);
        if (at < 0) return -1;
        const qsizetype after = at + needle.size();
        if (after >= text.size() || isBlankChar(text[after]) || text[after] == u'>' || text[after] == u'/') return at;
        from = at + 1;
    }
}

// The tag walker: converts every element of one tag name, innermost content first. The
// search goes on right after each converted element, so the output is built as it goes.
QString ConvertTagKinds(Codes& codes, const QString& tag, const QString& input, TagKind kind, const QString& code,
                        int depth) {
    if (depth > kMaxNesting) return input;
    const QString opening = u'<' + tag;
    const QString closing = QStringLiteral("</") + tag + u'>';
    QString out;
    qsizetype copied = 0, start = 0;
    while (true) {
        const qsizetype p = IndexOfNoCaseW(input, opening, start);
        if (p < 0) break;
        // The tag's end and name, quotes respected.
        qsizetype i = p + 1, nameEnd = -1;
        QChar quote;
        for (; i < input.size(); ++i) {
            const QChar c = input[i];
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (isQuote(c)) {
                quote = c;
                if (nameEnd < 0) nameEnd = i;
            } else if (c == u'>') {
                break;
            } else if (nameEnd < 0 && (isBlankChar(c) || c == u'=')) {
                nameEnd = i;
            }
        }
        if (i >= input.size()) break;
        const qsizetype gt = i;
        if (nameEnd < 0) nameEnd = gt;
        if (!EqualsNoCaseW(QStringView(input).mid(p + 1, nameEnd - p - 1), tag)) {
            start = gt + 1;
            continue;
        }
        // Matching closing tag: skip one closing tag per nested opening of the same name.
        qsizetype close = IndexOfNoCaseW(input, closing, gt + 1);
        qsizetype open = findOpening(input, tag, gt + 1);
        while (close >= 0 && open >= 0 && open < close) {
            open = findOpening(input, tag, open + 1);
            close = IndexOfNoCaseW(input, closing, close + closing.size());
        }
        if (close < 0) break;
        const qsizetype attrStart = p + opening.size();
        const QStringView attrs = QStringView(input).mid(attrStart, gt - attrStart);
        const QString content = input.mid(gt + 1, close - gt - 1);
        out += QStringView(input).mid(copied, p - copied);
        switch (kind) {
        case TagKind::Simple: out += SimpleTagToUbb(codes, content, tag, code, depth); break;
        case TagKind::Anchor: out += ATagToUbb(codes, attrs, content, depth); break;
        case TagKind::Font: out += FontTagToUbb(codes, attrs, content, depth); break;
        case TagKind::Dps: out += DpsTagToUbb(codes, attrs, content, tag, depth); break;
        }
        copied = start = close + closing.size();
    }
    if (copied == 0) return input;
    out += QStringView(input).mid(copied);
    return out;
}

// The three rewrites below run in one forward pass each instead of a pattern with an
// open-ended middle part, whose failed tries at every later start would make a page
// with many unclosed tags take quadratic time.

bool isAsciiSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// Position of the first ">" at or after a position that only grows; each search starts
// where the last one ended, so a run of tags without ">" costs one pass.
class NextGt {
public:
    explicit NextGt(const QString& t) : t_(t) {}
    qsizetype From(qsizetype p) {
        if (gt_ != -2 && (gt_ == -1 || gt_ >= p)) return gt_;
        gt_ = t_.indexOf(u'>', p);
        return gt_;
    }
    // Start of the text between the ">" before gt (exclusive) and gt.
    qsizetype SegmentStart(qsizetype gt) const { return t_.lastIndexOf(u'>', gt - 1) + 1; }

private:
    const QString& t_;
    qsizetype gt_ = -2;
};

// A cell whose tag names left, center or right (the last of them in the tag) gets its
// trimmed content wrapped in an align code: "<td ...>[align=x]content[/align]</td>".
QString alignCells(const QString& t) {
    const QString lower = AsciiLowerW(t);
    auto closingAt = [&lower](qsizetype at) {
        return lower.mid(at, 5) == u"</td>" || lower.mid(at, 5) == u"</th>";
    };
    auto nextClosing = [&lower](qsizetype from) {
        qsizetype a = lower.indexOf(u"</td>", from), b = lower.indexOf(u"</th>", from);
        if (a < 0) return b;
        if (b < 0) return a;
        return std::min(a, b);
    };
    NextGt nextGt(t);
    // The last align word before the ">" of the current tag (absolute position).
    qsizetype wordsFor = -1, wordAt = -1, wordLen = 0;
    QString out;
    qsizetype copied = 0, from = 0;
    while (true) {
        qsizetype p = lower.indexOf(u"<t", from);
        if (p < 0) break;
        from = p + 1;
        if (p + 2 >= t.size() || (lower[p + 2] != u'd' && lower[p + 2] != u'h')) continue;
        if (p + 3 < t.size() && isWordChar(t[p + 3])) continue;
        const qsizetype gt = nextGt.From(p);
        if (gt < 0) break;
        if (wordsFor != gt) {
            wordsFor = gt;
            wordAt = -1;
            const qsizetype seg = nextGt.SegmentStart(gt);
            const QStringView segment = QStringView(lower).mid(seg, gt - seg);
            for (const QStringView word : {QStringView(u"left"), QStringView(u"center"), QStringView(u"right")}) {
                const qsizetype at = segment.lastIndexOf(word);
                if (at >= 0 && seg + at > wordAt) {
                    wordAt = seg + at;
                    wordLen = word.size();
                }
            }
        }
        if (wordAt < p + 3) continue;
        qsizetype c = gt + 1;
        while (c < t.size() && isAsciiSpace(t[c])) ++c;
        qsizetype contentStart = c, close;
        if (c > gt + 1 && c < t.size() && closingAt(c)) {
            contentStart = c - 1;  // only blanks inside: the last one is the content
            close = c;
        } else {
            close = nextClosing(c + 1);
        }
        if (close < 0) break;  // no cell closes after this one
        qsizetype contentEnd = close;
        while (contentEnd - 1 > contentStart && isAsciiSpace(t[contentEnd - 1])) --contentEnd;
        out += QStringView(t).mid(copied, p - copied);
        out += QStringView(t).mid(p, gt + 1 - p);
        out += QStringLiteral("[align=") + t.mid(wordAt, wordLen) + u']';
        out += QStringView(t).mid(contentStart, contentEnd - contentStart);
        out += QStringLiteral("[/align]");
        out += QStringView(t).mid(close, 5);
        copied = from = close + 5;
        PumpEvents();
    }
    if (copied == 0) return t;
    out += QStringView(t).mid(copied);
    return out;
}

// A heading runs from its opening tag to the LAST closing tag of its level and becomes a
// size block with the level as the size.
QString headings(const QString& t) {
    const QString lower = AsciiLowerW(t);
    QHash<QString, qsizetype> lastClosing;
    NextGt nextGt(t);
    auto lastClose = [&](const QString& level) {
        auto it = lastClosing.find(level);
        if (it == lastClosing.end())
            it = lastClosing.insert(level, lower.lastIndexOf(QStringLiteral("</h") + level + u'>'));
        return *it;
    };
    QString out;
    qsizetype copied = 0, from = 0;
    while (true) {
        const qsizetype p = lower.indexOf(u"<h", from);
        if (p < 0) break;
        from = p + 1;
        qsizetype d = p + 2;
        while (d < t.size() && t[d].unicode() >= u'0' && t[d].unicode() <= u'9') ++d;
        if (d == p + 2) continue;
        const qsizetype gt = nextGt.From(d);
        if (gt < 0) break;
        // The longest level first, as a greedy number would.
        for (qsizetype end = d; end > p + 2; --end) {
            const QString level = t.mid(p + 2, end - p - 2);
            const qsizetype close = lastClose(level);
            if (close <= gt) continue;
            out += QStringView(t).mid(copied, p - copied);
            out += QStringLiteral("[size=") + level + u']' + t.mid(gt + 1, close - gt - 1) +
                   QStringLiteral("[/size]\r\n");
            copied = from = close + level.size() + 4;
            break;
        }
    }
    if (copied == 0) return t;
    out += QStringView(t).mid(copied);
    return out;
}

// A named anchor ("<a ... name=...>") is replaced by its content up to the next "</a>".
QString namedAnchors(const QString& t) {
    static const QRegularExpression named(QStringLiteral(R"(name\s*=)"), QRegularExpression::CaseInsensitiveOption);
    const QString lower = AsciiLowerW(t);
    NextGt nextGt(t);
    qsizetype namesFor = -1, lastName = -1;  // the last "name=" before the current ">"
    QString out;
    qsizetype copied = 0, from = 0;
    while (true) {
        const qsizetype p = lower.indexOf(u"<a", from);
        if (p < 0) break;
        from = p + 1;
        if (p + 2 >= t.size() || !isAsciiSpace(t[p + 2])) continue;
        const qsizetype gt = nextGt.From(p);
        if (gt < 0) break;
        if (namesFor != gt) {
            namesFor = gt;
            lastName = -1;
            const qsizetype seg = nextGt.SegmentStart(gt);
            auto it = named.globalMatch(QStringView(t).mid(seg, gt - seg));
            while (it.hasNext()) lastName = seg + it.next().capturedStart(0);
        }
        if (lastName < p + 3) continue;
        const qsizetype close = lower.indexOf(u"</a>", gt + 1);
        if (close < 0) break;  // no anchor closes after this one
        out += QStringView(t).mid(copied, p - copied);
        out += QStringView(t).mid(gt + 1, close - gt - 1);
        copied = from = close + 4;
    }
    if (copied == 0) return t;
    out += QStringView(t).mid(copied);
    return out;
}

}  // namespace

QString HtmlToUbbW(QStringView html) {
    if (html.size() < 3 || !html.contains(u'<')) return html.toString();
    QString t = html.toString();
    Codes codes(t);
    t.remove(codes.Mark());  // only a text holding every candidate mark has it
    // Double-quoted style attributes stay until the style codes have read them.
    for (const char16_t* block : {uR"(<style[\s\S]*?<\/style>)", uR"(<script[\s\S]*?<\/script>)",
                                  uR"(<noscript[\s\S]*?<\/noscript>)", uR"(<select[\s\S]*?<\/select>)",
                                  uR"(<object[\s\S]*?<\/object>)", uR"(<!--[\s\S]*?-->)",
                                  uR"( on[a-z]{3,16}\s*=\s*"[^"]*")", uR"( class\s*=\s*"[^"]*")"})
        t = replaceAll(t, QString::fromUtf16(block), QString());
    t = TrimW(replaceAll(t, QStringLiteral("&((#(32|127|160|173))|shy|nbsp);"), QStringLiteral(" ")));

    t = replaceAll(t, QStringLiteral(R"(<br[^\>]*>)"), QStringLiteral("\r\n"));
    t = replaceAll(t, QStringLiteral("<p"), QStringLiteral("\r\n<p"));

    // Tables, rows and cells.
    t = replaceEach(
        t, QStringLiteral(R"(<table([^>]*(width|background|background-color|bgcolor)[^>]*)>)"),
        [](const QRegularExpressionMatch& m) { return TableTagToUbb(m.captured(1)); }, true);
    t = replaceAll(t, QStringLiteral(R"(<table\b[^>]*>)"), QStringLiteral("[table]"));
    t = replaceAll(t,
                   QStringLiteral(R"(<tr\b[^>]*?(?:background-color|background|bgcolor)\s*[:=]\s*["']?([()%,#\w]+)[^>]*>)"),
                   QStringLiteral("[tr=$1]"));
    t = replaceAll(t, QStringLiteral(R"(<tr\b[^>]*>)"), QStringLiteral("[tr]"));
    t = alignCells(t);
    t = replaceEach(
        t, QStringLiteral(R"(<t[dh]\b([^>]*(width|colspan|rowspan)[^>]*)>)"),
        [](const QRegularExpressionMatch& m) { return TdTagToUbb(m.captured(1)); }, true);
    t = replaceAll(t, QStringLiteral(R"(<t[dh]\b[^>]*>)"), QStringLiteral("[td]"));
    t = replaceAll(t, QStringLiteral(R"(<\/t[dh]>)"), QStringLiteral("[/td]"));
    t = replaceAll(t, QStringLiteral(R"(<\/tr>)"), QStringLiteral("[/tr]"));
    t = replaceAll(t, QStringLiteral(R"(<\/table>)"), QStringLiteral("[/table]"));

    // Headings (the content runs to the last closing tag of the level), rules, pictures.
    t = headings(t);
    t = replaceAll(t, QStringLiteral(R"(<hr\b[^>]*>)"), QStringLiteral("[hr]"));
    t = replaceEach(
        t, QStringLiteral(R"(<img([^>]*src[^>]*)>)"),
        [&codes](const QRegularExpressionMatch& m) { return ImgTagToUbb(codes, m.captured(0)); }, true);

    // Named anchors keep their text; quote and code boxes; lists.
    t = namedAnchors(t);
    t = replaceAll(t,
                   QStringLiteral(R"(<div[^>]*quote[^>]*><blockquote>([\s\S]*?)<\/blockquote><\/div>([\s\S]*?)(<br[^>]*>)?)"),
                   QStringLiteral("[quote]$1[/quote]"));
    t = replaceAll(t,
                   QStringLiteral(R"(<div[^>]*blockcode[^>]*><blockquote>([\s\S]*?)<\/blockquote><\/div>([\s\S]*?)(<br[^>]*>)?)"),
                   QStringLiteral("[code]$1[/code]"));
    t = replaceAll(t, QStringLiteral(R"(<ol\b[^>]*>([\s\S]*?)<\/ol>)"), QStringLiteral("[list]$1[/list]"));
    t = replaceAll(t, QStringLiteral(R"(<ul\b[^>]*>([\s\S]*?)<\/ul>)"), QStringLiteral("[list]$1[/list]"));
    t = replaceAll(t, QStringLiteral(R"(<li\b[^>]*>([\s\S]*?)<\/li>)"), QStringLiteral("[*]$1"));

    // Paired tags, one name at a time.
    struct Walk {
        const char* tag;
        TagKind kind;
        const char* code;
    };
    static const Walk kWalks[] = {
        {"b", TagKind::Simple, "b"},       {"strong", TagKind::Simple, "b"},
        {"i", TagKind::Simple, "i"},       {"em", TagKind::Simple, "i"},
        {"u", TagKind::Simple, "u"},       {"strike", TagKind::Simple, "s"},
        {"a", TagKind::Anchor, ""},        {"font", TagKind::Font, ""},
        {"blockquote", TagKind::Simple, "indent"}, {"div", TagKind::Dps, ""},
        {"p", TagKind::Dps, ""},           {"span", TagKind::Dps, ""},
    };
    for (const Walk& w : kWalks)
        t = ConvertTagKinds(codes, QString::fromLatin1(w.tag), t, w.kind, QString::fromLatin1(w.code), 0);

    // The style attributes have been read; then every remaining tag goes.
    t = replaceAll(t, QStringLiteral(R"( style\s*=\s*"[^"]*")"), QString());
    return codes.Restore(decodeFourEntities(codes.StripTags(t)));
}

std::string HtmlToUbb(std::string_view html) { return WideToGbk(HtmlToUbbW(GbkToWide(html))); }

}  // namespace mk
