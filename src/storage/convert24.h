#pragma once
// Conversion of rules written before version 2.4: the posting rule's form fields move
// from two name=value lists into named blocks of value templates, and a collection rule
// gets its paging level and the has-sub-pages content option. The same routines serve
// the 2.4.5 database upgrade and the import of an old rule text.
#include <QByteArray>
#include <QString>
#include <optional>

namespace mk {

// A paralistvalue of exactly this text was written by a faulty earlier conversion and
// counts as not yet converted.
extern const QString ReplyOnlyBlock;  // "<@mkreply@><[mkreply]><@/mkreply@>"

// Old posting-rule fields as read from a row or a rule text.
struct OldPostFields {
    QString paralist;       // lines item=field
    QString para1;          // lines field=value
    QString replyfield;     // item holding the replies; "正文" = none
    QString paralistvalue;  // empty (or the reply-only block) while not converted
};

struct PostConversion {
    enum class Reply { Keep, ToMkreply, ToEmpty };
    QString paralist;       // form field names, one a line
    QString paralistvalue;  // named blocks of value templates
    Reply reply = Reply::Keep;
};

// The new form fields of one posting rule; nothing when the rule already has them
// (its trimmed paralistvalue is neither empty nor the reply-only block).
std::optional<PostConversion> ConvertPostRule(const OldPostFields& old);

// Old collection-rule fields as read from a row or a rule text.
struct OldCjFields {
    QString spfrompage;
    QString pagesitem;
    QString subpageflag;   // "0" or blank: no paging
    QString userparaflag;
};

// The values to write; a field without a value stays as it is.
struct CjConversion {
    std::optional<QString> spfrompage;
    std::optional<QString> userparaflag;
    bool changed() const { return spfrompage || userparaflag; }
};

CjConversion ConvertCjRule(const OldCjFields& old);

// Rule texts hold their values in Base64 (MIME alphabet, CR LF after every 76 characters).
QString EncodeRuleBase64(const QByteArray& bytes);
// Blanks and line breaks are skipped; anything else outside the alphabet, a wrong length
// or misplaced "=" gives nothing.
std::optional<QByteArray> DecodeRuleBase64(QStringView text);

enum class RuleTextUpgrade {
    Unchanged,  // current text, or nothing to convert
    Converted,
    Invalid,    // a field to convert does not decode: the import is refused
};

// Brings an exported rule text of kind "cj" or "post" written before version 2.4 to the
// current fields (other kinds pass unchanged). Texts without a version line are taken as
// old only when they lack the field the conversion adds.
RuleTextUpgrade UpgradeRuleText(const QString& kind, QString& text);

}  // namespace mk
