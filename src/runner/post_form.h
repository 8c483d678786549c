#pragma once
// Pieces of a post that need no network: the encoded form, the reading of the site's
// reply and its success signs, and the account list of a posting rule. Byte texts are
// GBK unless a code-page mode converted them for the target.
#include <QString>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mk {

// Form encoding of one name or value, byte by byte: letters, digits and ! $ ' ( ) * - . @ _
// stay, a blank becomes "+", every other byte "%" and two lower-case hex digits.
std::string EncodeFormBytes(std::string_view bytes);

// The form of one post: encoded name=value lines in order; setting a name that is there
// already replaces its value in place.
class PostForm {
public:
    void Add(std::string encodedName, std::string encodedValue);
    void Set(const std::string& encodedName, std::string encodedValue);
    void Remove(const std::string& encodedName);
    void Clear() { lines_.clear(); }
    bool Has(const std::string& encodedName) const;
    // The lines joined with CR LF (the request layer joins them with "&").
    std::string Data() const;
    // The same for the log, with the value of maskedName (when not empty) as "***".
    QString LogText(const std::string& maskedName) const;
    const std::vector<std::pair<std::string, std::string>>& Lines() const { return lines_; }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// The site's reply bytes as text: UTF-8 when the page declares it (a meta charset in
// either form), else strict UTF-8 when the bytes are, else the system code page; trimmed.
QString DecodeSiteReply(std::string_view bytes);

enum class PostVerdict {
    Accepted,
    NotEmpty,        // simulated posting without a signature: the reply was not empty
    NoSignature,     // the signature is set and the reply lacks it
    NoStandardCode,  // interface posting: no "1", "[ok]" or "[reply]" and no signature set
};
// Judges the reply to a post (already trimmed of "?" at both ends). simulated: the rule
// posts like a browser (isloginpost); okCode: the rule's success signature.
PostVerdict JudgePostReply(const QString& reply, bool simulated, const QString& okCode);
// A reply to a reply post is accepted by the standard signs or the signature.
bool ReplyAccepted(const QString& reply, const QString& okCode);

// Account lines of a rule's userlist (trimmed, blank lines left out).
std::vector<std::string> AccountLines(std::string_view userlist);
// The user list without every line equal to the used line (trimmed, letters compared
// without case); the rest is trimmed.
std::string RemoveAccountLine(std::string_view userlist, std::string_view usedLine);
// User and password of an account line split at "=" (empty pieces skipped): the user is
// the first piece; the password only when there are exactly two pieces.
struct AccountParts {
    std::string user;
    std::string password;
    bool hasPassword = false;
};
AccountParts SplitAccount(std::string_view line);

}  // namespace mk
