// The form of a post, the reading of the site's reply and the account list helpers.
#include "runner/post_form.h"

#include "net/urlutil.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/texthelpers.h"

#include <QRegularExpression>

namespace mk {

std::string EncodeFormBytes(std::string_view bytes) { return FormEncode(bytes, true); }

void PostForm::Add(std::string encodedName, std::string encodedValue) {
    lines_.emplace_back(std::move(encodedName), std::move(encodedValue));
}

// Only the first line with that name is replaced; when several lines share it the later ones stay,
// while Remove drops all of them.
void PostForm::Set(const std::string& encodedName, std::string encodedValue) {
    for (auto& line : lines_)
        if (line.first == encodedName) {
            line.second = std::move(encodedValue);
            return;
        }
    Add(encodedName, std::move(encodedValue));
}

void PostForm::Remove(const std::string& encodedName) {
    std::erase_if(lines_, [&](const auto& line) { return line.first == encodedName; });
}

bool PostForm::Has(const std::string& encodedName) const {
    for (const auto& line : lines_)
        if (line.first == encodedName) return true;
    return false;
}

// An empty form gives an empty string; e.g. lines a=1 and b=2 give "a=1\r\nb=2" with no trailing
// break.
std::string PostForm::Data() const {
    std::string out;
    for (const auto& [name, value] : lines_) {
        if (!out.empty()) out += "\r\n";
        out += name + '=' + value;
    }
    return out;
}

// Names are compared in their encoded bytes, so maskedName must be encoded the same way; every
// line with that name is masked.
QString PostForm::LogText(const std::string& maskedName) const {
    QString out;
    for (const auto& [name, value] : lines_) {
        if (!out.isEmpty()) out += QStringLiteral("\r\n");
        out += GbkToWide(name) + u'=' +
               (!maskedName.empty() && name == maskedName ? QStringLiteral("***") : GbkToWide(value));
    }
    return out;
}

QString DecodeSiteReply(std::string_view bytes) {
    // The declared charset, in "content=...charset=x" and in "<meta charset=x>" form.
    static const QRegularExpression meta(QStringLiteral(R"(<meta\s[^>]*?charset\s*=\s*["']?([\w-]+?)(?:["'\s>]|/>))"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the charset pattern runs on the raw bytes
    // whatever their encoding.
    const QString latin = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    const QRegularExpressionMatch m = meta.match(latin);
    // Only the name utf-8, in any case, chooses this path; another name, e.g. utf8 or gbk, falls
    // through to the strict attempt.
    if (m.hasMatch() && AsciiLowerW(m.captured(1)) == u"utf-8") return TrimW(BytesToWide(bytes, true));
    const QString strict = TrimW(BytesToWide(bytes, false));
    // An empty strict result falls back to GBK decoding.
    if (!strict.isEmpty()) return strict;
    return TrimW(GbkToWide(bytes));
}

namespace {
bool hasStandardSign(const QString& reply) {
    // A reply counts by starting with 1 (e.g. "1" or "105") or by containing [ok] or [reply] in
    // any case.
    return reply.startsWith(u'1') || ContainsNoCaseW(reply, u"[ok]") || ContainsNoCaseW(reply, u"[reply]");
}
}  // namespace

PostVerdict JudgePostReply(const QString& reply, bool simulated, const QString& okCode) {
    // Simulated posting ignores the standard signs: without a signature only an empty reply is
    // accepted.
    if (simulated) {
        if (okCode.isEmpty()) return reply.isEmpty() ? PostVerdict::Accepted : PostVerdict::NotEmpty;
        return ContainsNoCaseW(reply, okCode) ? PostVerdict::Accepted : PostVerdict::NoSignature;
    }
    if (hasStandardSign(reply)) return PostVerdict::Accepted;
    // Interface posting tries the standard signs first; the signature is only a second chance.
    if (okCode.isEmpty()) return PostVerdict::NoStandardCode;
    return ContainsNoCaseW(reply, okCode) ? PostVerdict::Accepted : PostVerdict::NoSignature;
}

bool ReplyAccepted(const QString& reply, const QString& okCode) {
    return hasStandardSign(reply) || (!okCode.isEmpty() && ContainsNoCaseW(reply, okCode));
}

namespace {
std::vector<std::string> rawLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Lines end at CR, LF or a CR LF pair; start <= size makes text ending in a break, and empty
    // text, yield a final empty line, e.g. "a\r\nb\n" gives a, b and an empty line.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}
}  // namespace

std::vector<std::string> AccountLines(std::string_view userlist) {
    std::vector<std::string> out;
    for (const std::string& line : rawLines(userlist)) {
        std::string t = TrimA(line);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

std::string RemoveAccountLine(std::string_view userlist, std::string_view usedLine) {
    const std::string used = TrimA(usedLine);
    std::string out;
    for (const std::string& line : rawLines(userlist)) {
        // Untrimmed lines are kept, blank ones included; an empty used line removes every blank
        // line.
        if (EqualsNoCaseA(TrimA(line), used)) continue;
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return TrimA(out);
}

// E.g. "u=p" gives user u and password p; a line giving three or more pieces keeps only the user.
AccountParts SplitAccount(std::string_view line) {
    const std::vector<std::string> pieces = SplitText(line, "=");
    AccountParts parts;
    if (!pieces.empty()) parts.user = pieces[0];
    if (pieces.size() == 2) {
        parts.password = pieces[1];
        parts.hasPassword = true;
    }
    return parts;
}

}  // namespace mk
