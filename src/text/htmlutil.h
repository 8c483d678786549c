#pragma once
// Text routines for fetched pages and cut-out data: whitespace collapsing and decoding
// character references.
//
// Decoded characters are what the system code page (GBK) can hold: a reference to a
// character that GBK lacks (also one above U+FFFF) becomes "?", so a decoded reference is
// never a lone byte that would join the next character. Characters of the input that no
// reference produced are left as they are.
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

// Every whitespace run becomes one blank, then every ideographic space (U+3000) and every
// "&nbsp;" (any case) a blank.
void CollapseSpaces(QString& text);

// Number of characters of GBK text (a double-byte character counts once).
int CharLength(std::string_view gbk);

// "&#xHHHH;" (2 to 4 hex digits), "&#DDDDDD;" (1 to 6 decimal digits), then the HTML 4.01
// named entities (case-sensitive; "&amp;" first, so "&amp;lt;" gives "<").
QString DecodeHtmlEntities(QStringView text);
// The same on GBK bytes: only the references change, every other byte stays.
std::string DecodeHtmlEntitiesA(std::string_view gbk);
// The named-entity table applied in order, stopping once no "&" is left.
void DecodeNamedEntities(QString& text);
// Every "\uXXXX" (hex digits in either case) becomes its character; a surrogate pair
// gives one character ("?" for what GBK cannot hold).
QString DecodeUnicodeEscapes(QStringView text);
// "%u" made "\u", DecodeUnicodeEscapes, DecodeHtmlEntities, then percent escapes as GBK
// bytes and "+" as a blank (UrlDecode).
QString DecodeAllEscapes(QStringView text);

}  // namespace mk
