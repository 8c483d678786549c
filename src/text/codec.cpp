/*
 * Converts byte text in several code pages to and from Qt wide strings using ICU, with GBK as the
 * fallback for code-page values it does not list. DecodeCodePage and EncodeCodePage do the core
 * work. They return early on empty or pure-ASCII input, send UTF-8 through Qt, and otherwise use
 * an ICU converter cached per thread that writes "?" for anything it cannot map. The GBK wrappers,
 * strict UTF-8 check and page decoders are built on these. The page decoders choose UTF-8 or GBK
 * from a charset flag, a meta declaration, or whether the bytes are valid UTF-8. Chinese script
 * conversion uses ICU transliterators, also cached per thread.
 */
#include "text/codec.h"

#include "platform/text.h"
#include "text/regex.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace mk {
namespace {

// Any value not listed here, kCpGbk included, falls to the default GBK table.
const char* IcuName(int codePage) {
    switch (codePage) {
        case kCpBig5: return "windows-950-2000";
        case kCpShiftJis: return "ibm-943_P15A-2003";
        case kCpEucJp: return "EUC-JP";  // backslash and "~" stay ASCII, as web pages mean them
        case kCpIso2022Jp: return "ISO-2022-JP";
        case kCpUtf8: return "UTF-8";
        default: return "windows-936-2000";
    }
}

// Writes "?" for every byte sequence that has no mapping or is malformed.
void ToUQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* err) {
    // Only conversion failures are handled; ICU also calls this on reset, close and clone, and
    // those calls write nothing.
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
        static const UChar q = u'?';
        *err = U_ZERO_ERROR;
        ucnv_cbToUWriteUChars(args, &q, 1, 0, err);
    }
}

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converters are not thread-safe: each thread keeps its own.
UConverter* Converter(int codePage) {
    // The cache owns each converter until the thread exits, so callers must not close the returned
    // pointer. Resetting a cached converter clears state left by an earlier conversion, such as
    // ISO-2022-JP shift state or a failed run.
    thread_local std::map<int, std::unique_ptr<UConverter, ConverterDeleter>> cache;
    auto it = cache.find(codePage);
    if (it != cache.end()) {
        ucnv_reset(it->second.get());
        return it->second.get();
    }
    UErrorCode err = U_ZERO_ERROR;
    // If ICU cannot open the converter, this returns nullptr and each caller falls back in its own
    // way.
    UConverter* c = ucnv_open(IcuName(codePage), &err);
    if (U_FAILURE(err) || !c) return nullptr;
    err = U_ZERO_ERROR;
    // Errors from these setters are ignored. err is cleared before each one because ICU functions
    // do nothing when err already holds a failure.
    ucnv_setToUCallBack(c, ToUQuestionMark, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    ucnv_setSubstChars(c, "?", 1, &err);
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    // With fallbacks off, only round-trip mappings are used, so a character without one is encoded
    // as the "?" substitute.
    ucnv_setFallback(c, false);
    cache.emplace(codePage, std::unique_ptr<UConverter, ConverterDeleter>(c));
    return c;
}

// ISO-2022-JP input without an ESC byte cannot hold shift sequences, so it is read as EUC-JP
// instead. Unknown values read as GBK.
int EffectiveDecodePage(std::string_view bytes, int codePage) {
    switch (codePage) {
        case kCpGbk: case kCpBig5: case kCpShiftJis: case kCpEucJp: case kCpUtf8: return codePage;
        case kCpIso2022Jp:
            return bytes.find('\x1b') != std::string_view::npos ? kCpIso2022Jp : kCpEucJp;
        default: return kCpGbk;
    }
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

QString DecodeCodePage(std::string_view bytes, int codePage) {
    if (bytes.empty()) return QString();
    const int cp = EffectiveDecodePage(bytes, codePage);
    // For bytes below 0x80, Latin-1 and ASCII agree. ISO-2022-JP is excluded because its escape
    // sequences are made of ASCII bytes. If the converter cannot be opened, the bytes are widened
    // one by one in the same way.
    if (cp != kCpIso2022Jp && IsAscii(bytes)) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    if (cp == kCpUtf8) return Utf8ToWide(bytes);
    UConverter* c = Converter(cp);
    if (!c) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    // In these code pages every character takes at least one byte and decodes to one UTF-16
    // unit ("?" for a bad sequence), so the byte count is enough; a converter that yields
    // more (a character outside the BMP) takes the measured size on a second pass.
    QString out(qsizetype(bytes.size()) + 1, Qt::Uninitialized);
    // The extra unit leaves room for the terminator. When it is not written, ICU returns
    // U_STRING_NOT_TERMINATED_WARNING, which is accepted below.
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
                              int32_t(bytes.size()), &err);
    // On overflow n holds the length needed. The reset discards what the first pass left inside
    // the converter.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out = QString(qsizetype(n) + 1, Qt::Uninitialized);
        err = U_ZERO_ERROR;
        ucnv_reset(c);
        n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
                          int32_t(bytes.size()), &err);
    }
    // Any other failure yields an empty string, which looks the same as empty input.
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return QString();
    out.resize(n);
    return out;
}

std::string EncodeCodePage(QStringView text, int codePage) {
    if (text.isEmpty()) return std::string();
    if (codePage == kCpUtf8) return WideToUtf8(text);
    bool ascii = true;
    for (QChar ch : text)
        if (ch.unicode() >= 0x80) { ascii = false; break; }
    // ISO-2022-JP is excluded because ASCII text may still need its escape framing.
    if (ascii && codePage != kCpIso2022Jp) {
        std::string r(size_t(text.size()), '\0');
        for (qsizetype i = 0; i < text.size(); ++i) r[size_t(i)] = char(text[i].unicode());
        return r;
    }
    // UTF-8 was handled above; every other unlisted page encodes as GBK.
    const int cp = (codePage == kCpBig5 || codePage == kCpShiftJis || codePage == kCpEucJp ||
                    codePage == kCpIso2022Jp) ? codePage : kCpGbk;
    UConverter* c = Converter(cp);
    if (!c) return std::string();
    // GBK takes at most two bytes per UTF-16 unit; the other pages may take more (EUC-JP
    // three, ISO-2022-JP its shift sequences besides). A short guess gets a second pass.
    std::string out;
    // For example, 10 units need 36 bytes for GBK and 56 for the other pages.
    out.resize(size_t(text.size()) * (cp == kCpGbk ? 2 : 4) + 16);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(text.data()),
                                int32_t(text.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(size_t(n) + 1);
        err = U_ZERO_ERROR;
        ucnv_reset(c);
        n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(text.data()),
                            int32_t(text.size()), &err);
    }
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return std::string();
    out.resize(size_t(n));
    return out;
}

// Only positions that GbkCharLength reports as one-byte characters are lowercased, so bytes inside
// longer characters stay as they are.
std::string AsciiLowerGbk(std::string_view bytes) {
    std::string out(bytes);
    for (size_t i = 0; i < out.size();) {
        const size_t len = GbkCharLength(out, i);
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] + 32);
        i += len;
    }
    return out;
}

QString GbkToWide(std::string_view gbk) { return DecodeCodePage(gbk, kCpGbk); }
std::string WideToGbk(QStringView text) { return EncodeCodePage(text, kCpGbk); }

// Pure-ASCII text is returned unchanged; otherwise characters GBK lacks come back as "?".
QString RoundTripGbk(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return GbkToWide(WideToGbk(text));
    return text.toString();
}

// Rejects lead bytes C0, C1 and F5 or above, truncated sequences, overlong 3- and 4-byte forms,
// surrogates and values above U+10FFFF. For example, ED A0 80 builds 0xD800 and returns false.
bool IsStrictUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0, n = s.size();
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        i += len;
    }
    return true;
}

QString Utf8ToWide(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Lenient mode skips validation and lets Qt replace bad sequences. Strict mode returns empty on
// any invalid byte.
QString BytesToWide(std::string_view bytes, bool lenient) {
    if (bytes.empty()) return QString();
    if (!lenient && !IsStrictUtf8(bytes)) return QString();
    return Utf8ToWide(bytes);
}

std::string WideToUtf8(QStringView text) {
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Characters the target page cannot hold become "?".
std::string ConvertBytes(std::string_view bytes, int fromCodePage, int toCodePage) {
    return EncodeCodePage(DecodeCodePage(bytes, fromCodePage), toCodePage);
}

namespace {

QString Transliterate(QStringView text, const char* id) {
    if (text.isEmpty()) return QString();
    // A transliterator that fails to build is not cached, so the next call tries again. Until then
    // the input is returned unchanged.
    thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> cache;
    auto it = cache.find(id);
    if (it == cache.end()) {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, err));
        if (U_FAILURE(err) || !t) return text.toString();
        it = cache.emplace(id, std::move(t)).first;
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
    it->second->transliterate(u);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

}  // namespace

// A charset of 1 means UTF-8 and 0 means detect; any other value reads the bytes as GBK. Detection
// first looks for a meta charset in the GBK-decoded text.
QString DecodeFetchedPage(const std::string& bytes, int charset) {
    if (charset == 1) return BytesToWide(bytes, true);
    if (charset == 0) {
        const QString gbkText = GbkToWide(bytes);
        const QString meta = AsciiLowerW(RegexFirstGroup(
            QStringLiteral("<meta [\\s\\S]*?content=[\\s\\S]*?charset=([\\w-]+?)(?:\"|'| |/>|>)"), gbkText, false));
        if (meta == u"utf-8") return BytesToWide(bytes, true);
        // Valid UTF-8 is narrowed to the GBK repertoire, so characters GBK lacks become "?" just
        // as they would in a GBK page.
        const QString strict = BytesToWide(bytes, false);
        if (!strict.isEmpty()) {
            const QString narrowed = TrimW(GbkToWide(WideToGbk(strict)));
            // The narrowed text is empty only when it was all whitespace, and then the GBK reading
            // is used.
            if (!narrowed.isEmpty()) return narrowed;
        }
        return TrimW(gbkText);
    }
    return TrimW(GbkToWide(bytes));
}

namespace {

bool IsCharsetByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// Scans the lowercased page for "<meta" followed by whitespace and a "charset=" before the next
// ">". It returns the run of [a-z0-9_-] after an optional quote, so <meta charset="GBK"> gives
// "gbk". A meta tag without charset= is skipped, and the result is empty when no tag declares one.
std::string DeclaredCharset(std::string_view page) {
    const std::string lower = AsciiLowerGbk(page);
    size_t at = 0;
    while ((at = lower.find("<meta", at)) != std::string::npos) {
        at += 5;
        // A page that ends right after "<meta" has nothing left to read.
        if (at >= lower.size()) break;
        const char after = lower[at];
        if (after != ' ' && after != '\t' && after != '\r' && after != '\n') continue;
        const size_t end = lower.find('>', at);
        const std::string_view tag(lower.data() + at, (end == std::string::npos ? lower.size() : end) - at);
        size_t cs = tag.find("charset=");
        if (cs == std::string_view::npos) continue;
        cs += 8;
        if (cs < tag.size() && (tag[cs] == '"' || tag[cs] == '\'')) ++cs;
        size_t stop = cs;
        while (stop < tag.size() && IsCharsetByte(tag[stop])) ++stop;
        // The first declaring tag decides.
        return std::string(tag.substr(cs, stop - cs));
    }
    return {};
}

// Unlike DecodeFetchedPage, valid UTF-8 is returned without narrowing to GBK. Only the
// declared-UTF-8 path skips trimming.
QString DecodePageBytes(std::string_view page, int charset) {
    if (charset == 1) return BytesToWide(page, true);
    if (charset == 0) {
        const std::string declared = DeclaredCharset(page);
        if (declared == "utf-8") return BytesToWide(page, true);
        // A page that names the system code page is read in it, even when its bytes
        // happen to form valid UTF-8 (short Chinese texts often do).
        const bool systemPage = declared == "gb2312" || declared == "gbk" || declared == "gb18030";
        const QString strict = systemPage ? QString() : TrimW(BytesToWide(page, false));
        if (!strict.isEmpty()) return strict;
    }
    return TrimW(GbkToWide(page));
}

// These are ICU transliterator IDs: simplified to traditional here, traditional to simplified
// below.
QString ToTraditionalChinese(QStringView text) { return Transliterate(text, "Hans-Hant"); }
QString ToSimplifiedChinese(QStringView text) { return Transliterate(text, "Hant-Hans"); }

}  // namespace mk
