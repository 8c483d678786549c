#pragma once
// Fast position search and replace-all on byte text, for whole fetched pages and long
// word lists. Positions are 1-based byte positions; 0 means "not found".
//
// QuickPos/QuickReplace compare plain bytes and know nothing of double-byte
// characters (a match may start on the second byte of a GBK character).
// QuickPosNoCase/QuickReplaceNoCase fold single-byte ASCII letters only and never
// match from the second byte of a double-byte character (see freplace.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace mk {

// First occurrence of sub in s at or after offset. 0 when sub or s is empty or when
// offset > Length(s) - Length(sub) + 1. An offset below 1 counts as 1.
std::size_t QuickPos(std::string_view sub, std::string_view s, std::size_t offset = 1);
std::size_t QuickPosNoCase(std::string_view sub, std::string_view s, std::size_t offset = 1);

// Every occurrence of oldText replaced by newText, left to right without overlap; the
// inserted text is never searched again. An empty oldText or no occurrence gives s.
std::string QuickReplace(std::string_view s, std::string_view oldText, std::string_view newText);
std::string QuickReplaceNoCase(std::string_view s, std::string_view oldText, std::string_view newText);

}  // namespace mk
