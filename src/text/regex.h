#pragma once
// Regular-expression wrappers. Every wrapper takes wide text (or page bytes, see below),
// matches on the GBK bytes of pattern and subject (characters GBK cannot hold reach the
// engine as "?") and gives wide text back (the Tsubpara values stay GBK bytes).
//
// Common contract:
//  - Matching always ignores letter case, for the ASCII letters A-Z only; "$" and "."
//    treat CR, LF, CR LF, VT, FF and byte 0x85 as line ends; no multi-line, dot-all,
//    extended or UTF mode.
//  - A pattern may hold at most 99 capturing groups.
//  - An empty pattern or an empty subject gives the "nothing" result at once.
//  - A pattern that does not compile, or a match that runs into the engine's work or depth
//    limits, gives the "nothing" result (never an exception, never a hang).
//    RegexReplace then returns the subject unchanged. The cut wrappers (RegexMatchTags,
//    RegexJoinGroup, RegexFirstGroup) can say whether their walk was stopped at a work
//    limit or its time budget: pass stoppedAtLimit, set to true then and false otherwise.
//  - The group count of a match is the number of the highest group that took part in it
//    (group 0 is the whole match).
//  - Matches are found left to right without overlap, and never start inside a
//    double-byte character; neither the match nor any group ends or begins inside one
//    (a lazy part reaches on to the next place where the rest matches whole characters;
//    on a page with very many such places, the later ones are dropped instead).
//  - The wrappers that walk all matches let pending window events run now and then, so a
//    long page does not freeze the window; the texts passed in are copied first.
//
// Page text forms: the list and article steps hold pages as GBK bytes, so each wrapper they
// use also takes the subject as bytes. Those bytes reach the engine as they stand (nothing
// is decoded and encoded again) and results come back as GBK bytes where the wide form gives
// wide text; otherwise the contract above holds unchanged. For a subject that GBK can hold
// both forms agree: the byte form's result, decoded, is the wide form's result.
#include "text/texthelpers.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mk {

// One row per match; column k = group k of that match (column 0 = the whole match).
// Each row has group count + 1 columns.
using Tregarray = std::vector<std::vector<QString>>;
// [0] = field name ("fileid", "title", "litpic", "content", "itemdata1" ... "itemdata9"),
// [1] = the captured text as GBK bytes.
using Tsubpara = std::array<std::string, 2>;
// One row per match; one Tsubpara per field group, in the order fileid, title, litpic,
// content, itemdata1 ... itemdata9.
using Tregpara = std::vector<std::vector<Tsubpara>>;

// Tregarray with every cell as GBK bytes (the page text form).
using Tregbytes = std::vector<std::vector<std::string>>;

// Rows for the first match (all = false) or every match (all = true); a match whose group
// count is 0 adds no row.
Tregarray RegexMatchAll(QStringView pattern, QStringView subject, bool all);
Tregbytes RegexMatchAll(QStringView pattern, std::string_view subjectGbk, bool all);

// Cut-pattern matching: the pattern is literal text with tags. "<%var%>" is a lazy wildcard;
// "<%fileid%>", "<%title%>", "<%litpic%>", "<%content%>", "<%itemdata%>" (= itemdata1) and
// "<%itemdata1%>" ... "<%itemdata9%>" (any letter case) capture the field. The pattern is
// anchored as AnchorPattern does. A field tag used twice gives an empty result.
Tregpara RegexMatchTags(QStringView pattern, QStringView subject, bool all, bool* stoppedAtLimit = nullptr);
Tregpara RegexMatchTags(QStringView pattern, std::string_view subjectGbk, bool all,
                        bool* stoppedAtLimit = nullptr);

// Replaces the first match (all = false) or every match (all = true). Backslashes of the
// replacement are always literal. With allowGroupRefs "$n", "${n}" (n = 0..99) and
// "${name}" insert a group (a group that is missing or did not take part inserts nothing);
// without it the replacement is inserted literally. Captured text is always inserted as it
// is. No match, a bad pattern or a limit hit gives the subject unchanged.
QString RegexReplace(QStringView subject, QStringView pattern, QStringView replacement,
                     bool allowGroupRefs, bool all);
std::string RegexReplace(std::string_view subjectGbk, QStringView pattern, QStringView replacement,
                         bool allowGroupRefs, bool all);

// Every match with the text around it, for callers that build their own replacement:
// between[k] is the text before match k and between.last() the text after the last match;
// matches[k][g] is group g of match k for g = 0..9 (empty when the group is missing or did
// not take part). False (and an empty walk) for a bad pattern, a limit hit or no match.
struct TRegexWalk {
    QStringList between;
    std::vector<QStringList> matches;
};
bool RegexWalkMatches(QStringView pattern, QStringView subject, TRegexWalk& walk);

// Group 1 of every match whose group count is exactly 1, joined with the separator (no
// separator before the first piece). With anchor the pattern goes through AnchorPattern.
// The byte form joins the groups' bytes as the engine captured them.
QString RegexJoinGroup(QStringView pattern, QStringView subject, QStringView separator, bool anchor,
                       bool* stoppedAtLimit = nullptr);
std::string RegexJoinGroup(QStringView pattern, std::string_view subjectGbk, QStringView separator,
                           bool anchor, bool* stoppedAtLimit = nullptr);

// Group 1 of the first match when that match's group count is exactly 1, else empty.
QString RegexFirstGroup(QStringView pattern, QStringView subject, bool anchor, bool* stoppedAtLimit = nullptr);
std::string RegexFirstGroup(QStringView pattern, std::string_view subjectGbk, bool anchor,
                            bool* stoppedAtLimit = nullptr);

// True when the pattern matches anywhere in the subject.
bool RegexIsMatch(QStringView pattern, QStringView subject);
bool RegexIsMatch(QStringView pattern, std::string_view subjectGbk);

// Time budget of one walk over a subject (default 8 s); a walk that runs past it gives
// the "nothing" result like a limit hit (read from a clock that advances in steps of a few
// milliseconds, before every search). Returns the previous budget (for tests).
int64_t SetRegexWalkBudgetMs(int64_t ms);

// Backslash before each of . ? [ ] \ ^ { } | $ ( ) * + ; NUL becomes "\x00". Nothing else
// is escaped.
QString RegexEscape(QStringView text);

// Literal text to a pattern: RegexEscape, then every run of FF, LF, CR and VT becomes "\s+".
// Tabs and blanks stay literal. Empty gives empty.
QString TextToPattern(QStringView text);

// Appends "$" when the pattern ends with "[\s\S]*?" or "([\s\S]*?)", and prefixes "^" when
// it starts with either of them.
QString AnchorPattern(QStringView pattern);

}  // namespace mk
