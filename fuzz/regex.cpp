// Regular-expression wrappers and cut patterns on page text: every match and every
// captured field is a piece of the page, a walk over the matches puts the page back
// together, an escaped literal always finds itself, and a bad pattern gives nothing.
#include "fuzz_support.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tags.h"

namespace {

bool IsAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// A group is a piece of the subject: it begins and ends on character starts, so on the
// decoded text too it is a piece of the whole.
bool IsPiece(const QString& part, const QString& whole) { return part.isEmpty() || whole.contains(part); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const QString pattern = in.Wide();
    const QString replacement = in.Wide();
    const QString subject = in.WideRest();
    // What the engine sees: the subject in the system code page.
    const QString seen = GbkToWide(WideToGbk(subject));

    for (const auto& row : RegexMatchAll(pattern, subject, true))
        for (const QString& group : row) FUZZ_CHECK(IsPiece(group, seen));

    TRegexWalk walk;
    if (RegexWalkMatches(pattern, subject, walk)) {
        FUZZ_CHECK(walk.between.size() == qsizetype(walk.matches.size()) + 1);
        QString joined;
        for (size_t k = 0; k < walk.matches.size(); ++k) joined += walk.between[qsizetype(k)] + walk.matches[k][0];
        joined += walk.between.last();
        // On ASCII text the pieces give the subject back exactly (see IsPiece).
        if (IsAscii(seen)) FUZZ_CHECK(joined == seen);
        FUZZ_CHECK(joined.size() <= seen.size() + 2 * qsizetype(walk.matches.size()));
    }

    // Replacing with the whole match changes nothing.
    const QString same = RegexReplace(subject, pattern, u"$0", true, true);
    FUZZ_CHECK(same == subject || same == seen);

    if (!seen.isEmpty()) {
        FUZZ_CHECK(RegexIsMatch(RegexEscape(seen), seen));
        FUZZ_CHECK(RegexIsMatch(TextToPattern(seen), seen));
    }
    const QString first = RegexFirstGroup(pattern, subject, in.Selector() & 2);
    FUZZ_CHECK(IsPiece(first, seen));

    // A cut pattern: every captured field is bytes of the page.
    const std::string page = WideToGbk(subject);
    for (const auto& row : RegexMatchTags(pattern, subject, true))
        for (const Tsubpara& field : row) FUZZ_CHECK(field[1].empty() || page.find(field[1]) != std::string::npos);
    CutPatternToRegex(pattern);
    QString result = replacement;
    ContentPatternToRegex(result);
    RegexJoinGroup(result, subject, u"|", true);
    return 0;
}
