#pragma once
// Plain text helpers shared by the tag engine, the task runner and the editors.
// Byte text (std::string / std::string_view) is GBK; wide text is QString.
// "Ignoring case" folds the ASCII letters A-Z only.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mk {

// Removes every NUL byte, then turns every byte pair C2 A0 (a UTF-8 no-break space) into
// one blank. Used on every fetched page before it is decoded.
std::string CleanPageText(std::string_view page);

// Pieces between separators in order; empty pieces are skipped. Empty text or an empty
// separator gives an empty list. Case-sensitive. The byte form only splits at a separator
// made of whole characters of the text (it never starts or ends inside a double-byte one).
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);
QStringList SplitText(QStringView text, QStringView separator);

// Number of non-overlapping occurrences of sub in text; an empty sub gives 0.
int CountText(QStringView sub, QStringView text, bool caseSensitive);

// 1-based position of sub in text, 0 when absent. The byte form counts bytes and only
// finds sub where it covers whole characters of the text.
int PosText(std::string_view sub, std::string_view text, bool caseSensitive);
int PosTextW(QStringView sub, QStringView text, bool caseSensitive);

// The keyword text is split at blanks (empty keywords vanish); "<%space%>" (any letter
// case) in a keyword stands for a blank. True as soon as one keyword occurs in the text,
// ignoring case. An empty keyword text gives false.
bool ContainsAnyKeyword(QStringView text, QStringView keywords);

// Removes code units <= 0x20 and the ideographic space U+3000 from both ends.
QString TrimSpaceW(QStringView text);
// A data item's value trimmed as the run trims it: each "#-0-#" piece trimmed as
// TrimSpaceW does and empty pieces dropped; a value without the mark trimmed whole.
QString TrimItemPieces(QStringView value);

// Removes "?" from both ends (what unmappable characters became).
std::string TrimQuestionMarks(std::string_view text);
QString TrimQuestionMarks(QStringView text);

// Cuts the text into pieces of at most width characters (UTF-16 code units; a surrogate
// pair is never cut). An empty text gives one empty piece; a width below 1 gives the whole
// text as one piece. The byte form decodes GBK, cuts, and encodes each piece again.
std::vector<std::string> ChunkText(std::string_view text, int width);
QStringList ChunkText(QStringView text, int width);

// Lists of 2 or more lines: every line read as an integer (not a number = 0), sorted
// ascending and written back in decimal. Shorter lists stay untouched.
void SortNumberList(QStringList& list);

// Truncates toward zero and adds 1 when the fractional part is above 0.
int RoundUp(double x);

// Random source of one thread: returns a uniform integer in 0..n-1 for n >= 1.
using RandomSource = std::function<int(int n)>;
// Installs the calling thread's random source; an empty function restores the default
// generator, which is seeded once per thread from the clock.
void SetThreadRandomSource(RandomSource source);
// Uniform integer 0..n-1 from the calling thread's random source; n < 1 gives 0.
int RandomInt(int n);

// Creates the folder and its missing parents; true when it exists afterwards.
bool EnsureFolder(const QString& path);

}  // namespace mk
