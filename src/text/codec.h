#pragma once
// Code pages. Byte text is std::string (or std::string_view) of bytes in a named code
// page; wide text is QString. The system code page is Windows code page 936, always,
// whatever the locale.
//
// Code pages: 936 (GBK, the system code page), 950 (Big5), 932 (Shift-JIS),
// 20932 (EUC-JP), 50932 (ISO-2022-JP; decoding picks EUC-JP when no ESC byte is
// present), 65001 (UTF-8). Characters a code page cannot hold become "?" on encode;
// an invalid byte sequence becomes "?" on decode (a lead byte followed by a byte that
// cannot trail it consumes only the lead byte).
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

constexpr int kCpGbk = 936;
constexpr int kCpBig5 = 950;
constexpr int kCpShiftJis = 932;
constexpr int kCpEucJp = 20932;
constexpr int kCpIso2022Jp = 50932;
constexpr int kCpUtf8 = 65001;
constexpr int kSystemCodePage = kCpGbk;

// Decode bytes of a code page; unknown code pages decode as the system code page.
QString DecodeCodePage(std::string_view bytes, int codePage);
// Encode wide text into a code page.
std::string EncodeCodePage(QStringView text, int codePage);

// Length in bytes (1 or 2) of the GBK character that starts at pos: a lead byte 0x81-0xFE
// followed by a trail byte 0x40-0xFE other than 0x7F makes a pair; anything else is one
// byte (as on decode, a lead byte without a valid trail stands alone).
inline size_t GbkCharLength(std::string_view bytes, size_t pos) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead < 0x81 || lead == 0xFF || pos + 1 >= bytes.size()) return 1;
    const auto trail = static_cast<unsigned char>(bytes[pos + 1]);
    return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
}

// Copy of GBK text with the ASCII letters folded to lower case; both bytes of every
// double-byte character stay as they are.
std::string AsciiLowerGbk(std::string_view bytes);

// System code page shortcuts.
QString GbkToWide(std::string_view gbk);
std::string WideToGbk(QStringView text);
// The text after a trip through the system code page: characters it cannot hold become
// "?", as they do on their way to the regular-expression engine. Pure ASCII comes back as
// it is without the trip.
QString RoundTripGbk(QStringView text);

// Strict UTF-8: valid 1 to 4 byte sequences only; overlong forms, surrogates and
// code points above U+10FFFF are rejected. Empty input is valid.
bool IsStrictUtf8(std::string_view bytes);
// Lenient UTF-8 decode: bad sequences become U+FFFD.
QString Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(QStringView text);

// Received bytes as UTF-8. Lenient: bad sequences become U+FFFD. Strict: the whole result
// is empty unless the bytes are strict UTF-8 (IsStrictUtf8), so an empty result tells the
// caller to read the bytes in the system code page instead.
QString BytesToWide(std::string_view bytes, bool lenient);

// A fetched page's bytes as text by a code-page setting: 1 UTF-8 (lenient); 0 automatic
// (lenient UTF-8 when a <meta> charset names utf-8, else strict UTF-8 narrowed to the
// system code page, else the system code page; those two trimmed); anything else the
// system code page, trimmed.
QString DecodeFetchedPage(const std::string& bytes, int charset);

// The charset the first declaring <meta> tag names, lower case ("" when none does).
std::string DeclaredCharset(std::string_view page);

// A collected page's bytes as text by the collection rule's charset, as the run reads
// every page and the rule's step tests read theirs: 1 UTF-8 (lenient, not trimmed); 0
// UTF-8 when a meta tag says so, the system code page when a meta tag names it (gb2312,
// gbk, gb18030), else strict UTF-8 when the bytes are valid UTF-8, else the system code
// page (trimmed); any other value the system code page (trimmed).
QString DecodePageBytes(std::string_view page, int charset);

// Bytes in one code page to bytes in another, through wide text.
std::string ConvertBytes(std::string_view bytes, int fromCodePage, int toCodePage);

// Per-character simplified <-> traditional Chinese mapping (no phrase conversion).
QString ToTraditionalChinese(QStringView text);
QString ToSimplifiedChinese(QStringView text);

}  // namespace mk
