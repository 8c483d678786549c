#pragma once
// Search and replace on byte text in the system code page (GBK) that never matches
// across a double-byte character: a match always starts on a character boundary,
// counted from the start of the text. A lead byte (0x81..0xFE) followed by a trail
// byte (0x40..0xFE except 0x7F) is one character; every other byte is a character of
// its own, as the code-page layer reads it.
//
// Positions are 1-based byte positions; 0 means "not found".
#include <cstddef>
#include <string>
#include <string_view>

namespace mk {

// First occurrence of find in text that starts at or after start and on a character
// boundary, bytes compared exactly. 0 when find is empty, when absent, or when
// start - 1 > Length(text) - Length(find). A start below 1 counts as 1.
std::size_t FindFromExact(std::string_view text, std::string_view find, std::size_t start = 1);
// Same, with ASCII letters compared without case. Only single-byte letters fold: the
// bytes of a double-byte character always compare exactly.
std::size_t FindFromNoCase(std::string_view text, std::string_view find, std::size_t start = 1);

// Copies n bytes (n = 0 copies nothing).
void CopyChars(const char* source, char* dest, std::size_t n);

// Every non-overlapping occurrence of find replaced by replacement (exact compare when
// caseSensitive, else ASCII letters without case). An empty find leaves the text
// unchanged.
void ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                std::string& result, bool caseSensitive);
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                       bool caseSensitive);

}  // namespace mk
