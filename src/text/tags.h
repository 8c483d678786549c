#pragma once
// Tag language: cut patterns, result patterns, named blocks, data tags and line marks.
//
// Cut pattern: literal text with tags. "<%var%>" matches any text, as little as possible,
// and captures nothing; the field tags "<%fileid%>", "<%title%>", "<%litpic%>",
// "<%content%>", "<%itemdata%>" (= "<%itemdata1%>") and "<%itemdata1%>" ... "<%itemdata9%>"
// capture, as little as possible, into the group of that field. Tags are recognised in any
// letter case. Every run of line-break characters matches any run of white space.
//
// Named block: "<@" + name + "@>" + content + "<@/" + name + "@>". A block list is blocks
// one after another with CR LF between them (readers accept any run of CR and LF).
//
// Data tag: "<[" + name + "]>", replaced by an article's value of that name.
//
// Line marks: "#-0-#" stands for a line break in texts that travel as one line; "#-^-#" is
// dropped when the text is restored.
#include "text/article_view.h"
#include "common/settings.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

// The fixed data item names (ItemTitle, ItemContent, ...) live with the settings record.

inline constexpr std::string_view kLineBreakMark = "#-0-#";
inline constexpr std::string_view kDropMark = "#-^-#";
// Separates the pieces of a block list while it is split, and the rules of a tidy group.
inline constexpr std::string_view kBlockSeparator = "<%~%>";

// The tag that matches any text, as little as possible, and the lazy wildcard it becomes.
inline constexpr char16_t kVarTag[] = u"<%var%>";
inline constexpr char16_t kLazyWildcard[] = u"[\\s\\S]*?";
// The lazy capturing group every "<%content%>" of a result pattern becomes.
inline constexpr char16_t kContentGroup[] = u"([\\s\\S]*?)";

// Names of the field groups of a cut pattern, in the order their values are reported:
// fileid, title, litpic, content, itemdata1 ... itemdata9.
const QStringList& CutFieldNames();

// A cut pattern as a regular expression: literal text escaped, line-break runs as "\s+",
// "<%var%>" as the lazy wildcard, each field tag as a lazy named group "(?<name>...)".
// A pattern that starts with a wildcard or a field tag is anchored at the subject's start,
// one that ends with one at its end. Characters the system code page cannot hold match
// the "?" they become in the subject. A field used twice gives an empty result (a pattern
// that matches nothing); so does an empty pattern.
QString CutPatternToRegex(QStringView pattern);

// Every "<%var%>" (any letter case) becomes the lazy wildcard. The pattern is meant to be
// escaped already (TextToPattern); a character the system code page cannot hold becomes
// "\?", which matches the "?" that character becomes in the subject.
QString VarTagToWildcard(QStringView pattern);

// Result pattern: TextToPattern, VarTagToWildcard, then every "<%content%>" (any letter
// case) becomes the capturing group 1 "([\s\S]*?)". Not anchored: the caller decides.
void ContentPatternToRegex(QString& pattern);

// A pattern of literal text with "<%var%>" wildcards (TextToPattern, VarTagToWildcard) and
// the first (or every) occurrence of the tag (any letter case) as the capturing group
// "([\s\S]*?)". Not anchored.
QString TagGroupPattern(const QString& rule, QStringView tag, bool every);

// Name of the first marker of the text (what stands between "<@" and the next "@>"), so a
// text starting with a closing marker gives "/" + its name; empty when there is none.
QString BlockName(QStringView text);

// Content of the first block of that name; empty when the block is missing or unclosed.
// The name is compared ignoring the case of ASCII letters, and a run of line breaks in it
// matches any run of white space.
QString BlockContent(QStringView name, QStringView text);

// Splits a block list into parallel lists of names and contents (both cleared first).
// Blocks must be separated by CR and LF characters only; any other text between the
// closing marker of one block and the next block joins them into one piece, of which only
// the first block is read. Blocks whose trimmed name is empty are left out. A list written
// block by block reads back exactly, whatever the contents hold besides their own
// closing marker.
void SplitBlocks(QStringView text, QStringList& names, QStringList& contents);

// Replaces the article's data tags in the text (tag names compared ignoring the case of
// ASCII letters). Kind "zl": the built-in names (list address, article address, working
// title, thumbnail, extra information 1-3 from the article's paras blocks), only when the
// text holds "<[". Kind "para": the tag of every used data item by its value. Any other
// kind changes nothing. Values are inserted as they are and never searched for tags
// again; tags without a value stay in the text.
void ReplaceDataTags(const ArticleView& article, QString& text, std::string_view kind);

// Every "#-0-#" becomes CR LF, then every "#-^-#" is removed. The byte form works on GBK
// text and never matches inside a double-byte character.
std::string RestoreLineMarks(std::string_view text);
QString RestoreLineMarks(QStringView text);

}  // namespace mk
