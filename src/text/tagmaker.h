#pragma once
// Tag maker and tag syntax check.
//
// MakeTag writes a tag in the one form every writer of tags uses. CheckTagSyntax finds
// the first malformed tag of a text so that an editor can select it. Positions and
// lengths of the check count bytes of the text in the system code page (GBK), 1-based;
// GbkSpanToWide turns such a span into QString indices for the Qt editors.
#include <QString>
#include <QStringView>
#include <string_view>

namespace mk {

// Result of the tag syntax check.
struct TPosMsg {
    int Pos = 0;  // 1-based byte position of the faulty text; 0 = no fault found
    int Len = 0;  // byte length of the faulty text to select
    QString Msg;  // empty unless the check has a message of its own
};

// Builds a tag from a value and a kind word. The value is trimmed (code units <= 0x20
// at both ends); an empty value or an unknown kind gives an empty result. Kind words
// (case-sensitive): "data" <[v]>, "time" <[time=v]>, "noeq" <%eq!=v%>, "random" <%r=v%>,
// "randompos" <%p=v%>, "step" <%s=v%>, "steploop" <%l=v%>.
QString MakeTag(QStringView value, std::string_view kind);

// Check modes by use.
enum TagCheckMode : int {
    kTagCheckCutPattern = 0,   // collection-rule patterns
    kTagCheckFindText = 1,     // find texts of find/replace rules
    kTagCheckPostValue = 2,    // posting values with data tags
    kTagCheckListAddress = 3,  // list-address templates
};

// Finds the first malformed tag of a text. The wide form checks the text's GBK bytes.
// Matches never start or end inside a double-byte character.
TPosMsg CheckTagSyntax(QStringView text, int mode);
TPosMsg CheckTagSyntaxGbk(std::string_view gbk, int mode);

// A span of a wide text given in GBK bytes (1-based position, length) as QString
// indices: start (0-based) and length. Characters GBK cannot hold count as the one
// "?" byte they become. A position of 0 or less gives start -1, length 0; a span that
// reaches past the end is cut at the end; a span edge inside a character widens the
// span to cover that whole character.
struct WideSpan {
    qsizetype start = -1;
    qsizetype length = 0;
};
WideSpan GbkSpanToWide(QStringView text, int pos, int len);

}  // namespace mk
