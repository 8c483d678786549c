#pragma once
// Basic text rules shared by every layer.
//  - "Trim" removes code units <= 0x20 at both ends (never QString::trimmed).
//  - "Ignoring case" folds the ASCII letters A-Z only.
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

QString TrimW(QStringView s);
QString TrimLeftW(QStringView s);
QString TrimRightW(QStringView s);
std::string TrimA(std::string_view s);
bool IsBlankW(QStringView s);  // nothing left after TrimW

inline char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline QChar AsciiLowerQChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

std::string AsciiLowerA(std::string_view s);
QString AsciiLowerW(QStringView s);
QString AsciiUpperW(QStringView s);
bool EqualsNoCaseA(std::string_view a, std::string_view b);
bool StartsWithNoCaseA(std::string_view s, std::string_view prefix);
bool EqualsNoCaseW(QStringView a, QStringView b);
// Position of needle in hay from 'from' (0-based), ASCII letters folded; -1 when absent.
qsizetype IndexOfNoCaseW(QStringView hay, QStringView needle, qsizetype from = 0);
bool ContainsNoCaseW(QStringView hay, QStringView needle);
bool StartsWithNoCaseW(QStringView s, QStringView prefix);
// Replaces every occurrence of find (ASCII letters folded) by replacement, left to right;
// inserted text is never searched again. An empty find changes nothing.
QString ReplaceNoCaseW(QStringView text, QStringView find, QStringView replacement);

// Memo texts are stored with CR LF; Qt editors use LF.
QString ToCrLf(QStringView s);   // every CR LF, lone CR or lone LF becomes CR LF
QString FromCrLf(QStringView s); // every CR LF or lone CR becomes LF

}  // namespace mk
