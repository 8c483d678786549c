// Pages, rule patterns and stored texts come from outside: the text and address routines
// must survive any bytes without crashing, hanging or giving results of impossible size.
// A fixed-seed sweep of random and tag-shaped inputs, plus the cases it once caught.
#include "fixtures/scripted.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/htmlutil.h"
#include "net/links.h"
#include "text/quickpos.h"
#include "text/regex.h"
#include "text/tagmaker.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/tidy.h"
#include "net/urlutil.h"
#include "text/valuetags.h"

#include <QDir>
#include <gtest/gtest.h>
#include <random>

using namespace mk;

namespace {

// Bytes shaped like what breaks parsers: random bytes, GBK lead bytes with any trail (and
// one cut off at the end), and pieces of the tag, pattern and address syntax.
class HostileInput {
public:
    explicit HostileInput(uint64_t seed) : rng_(seed) {}

    size_t Below(size_t n) { return n ? size_t(rng_() % n) : 0; }

    std::string Next(size_t maxLen) {
        const size_t n = Below(maxLen + 1);
        std::string s;
        switch (Below(4)) {
            case 0:
                while (s.size() < n) s += char(Below(256));
                break;
            case 1:
                while (s.size() < n) {
                    s += char(0x81 + Below(0x7E));
                    if (Below(4)) s += char(Below(256));
                }
                break;
            case 2:
                while (s.size() < n) s += Below(3) ? std::string(Piece()) : std::string(1, char(Below(256)));
                break;
            default: {  // one short unit repeated
                std::string unit;
                for (size_t k = 0, m = 1 + Below(3); k < m; ++k) unit += Piece();
                while (s.size() < n) s += unit;
            }
        }
        return s;
    }

private:
    const char* Piece() {
        static const char* const kPieces[] = {
            "<%", "%>", "<@", "@>", "<@/", "<[", "]>", "<%var%>", "<%content%>", "<%title%>",
            "<%itemdata%>", "<%itemdata9%>", "<%s=loop,1,9223372036854775807,1,", "<%s=noloop,-9223372036854775808,9223372036854775807,9223372036854775807,0%>",
            "<%l=loop,9223372036854775807,-9223372036854775808,-1,5%>", "<%p=", "<%p=99999999999%>", "<%r=",
            "<%r=-9223372036854775808-9223372036854775807%>", "<[time=yyyymmddu]>", "<%eq!=", "<%null%>", "<%=%>",
            "<%~%>", "#-0-#", "#-^-#", "$1", "${", "${99}", "$", "\\", "(", ")", "[", "]", "*", "+?", "{99999}",
            "(?<title>", "|", "&#x", "&#xD800;", "&#1114112;", "&amp;", "&", "%", "%u", "%FF", "\\u", "\\uDC00",
            "http://", "ftp://", "//", "/", "..", ".", "?", "#", ":", "@", "C:\\", "thunder://", "qqdl://",
            "QUFaWg==", "\x81", "\x81\\", "\xA1\xA1", "\xC2\xA0", "\r\n", " ", "<", ">", "\"file\""};
        return kPieces[Below(sizeof kPieces / sizeof *kPieces)];
    }

    std::mt19937_64 rng_;
};

bool HasSeparator(const std::string& gbkName) {
    const QString w = GbkToWide(gbkName);
    return w.contains(u'/') || w.contains(u'\\');
}

// Every sweep runs with a seeded random source and a fixed clock.
class HostileSweep : public ::testing::Test {
protected:
    HostileSweep() : clock_(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))) {
        SetThreadRandomSource([this](int n) { return int(draws_() % unsigned(n)); });
    }
    ~HostileSweep() override { SetThreadRandomSource(nullptr); }

    static constexpr int kRounds = 300;
    HostileInput in{20240229};

private:
    mktest::FixedClock clock_;
    std::mt19937 draws_{7};
};

}  // namespace

TEST_F(HostileSweep, CodePagesNeverGrowOrCrash) {
    const int pages[] = {kCpGbk, kCpBig5, kCpShiftJis, kCpEucJp, kCpIso2022Jp, kCpUtf8, 1252};
    for (int r = 0; r < kRounds; ++r) {
        const std::string a = in.Next(300);
        for (int cp : pages) {
            const std::string back = EncodeCodePage(DecodeCodePage(a, cp), cp);
            // Every byte decodes to at most one character, which encodes back to at most
            // the bytes it came from, or to one "?"; UTF-8 may turn one bad byte into U+FFFD
            // and ISO-2022-JP adds its shift sequences.
            size_t limit = a.size();
            if (cp == kCpUtf8 || cp == 1252) limit = a.size() * 3;
            if (cp == kCpIso2022Jp) limit = a.size() * 4 + 3;
            EXPECT_LE(back.size(), limit) << cp;
        }
        const bool strict = IsStrictUtf8(a);
        if (!a.empty()) { EXPECT_EQ(BytesToWide(a, false).isEmpty(), !strict); }
        if (strict) { EXPECT_EQ(WideToUtf8(Utf8ToWide(a)), a); }
        EXPECT_EQ(AsciiLowerGbk(a).size(), a.size());
        for (size_t i = 0; i < a.size(); ++i) { ASSERT_LE(i + GbkCharLength(a, i), a.size()); }
        ToTraditionalChinese(GbkToWide(a));
    }
}

TEST_F(HostileSweep, SearchAndSplitStayInBounds) {
    for (int r = 0; r < kRounds; ++r) {
        const std::string a = in.Next(300);
        const std::string sub = in.Below(2) ? in.Next(4) : a.substr(in.Below(a.size() + 1), in.Below(5));
        const size_t from = in.Below(3) ? in.Below(a.size() + 3) : size_t(-1);
        for (size_t p : {QuickPos(sub, a, from), FindFromExact(a, sub, from)}) {
            ASSERT_LE(p, a.size());
            if (p) { EXPECT_EQ(a.compare(p - 1, sub.size(), sub), 0); }
        }
        EXPECT_LE(QuickPosNoCase(sub, a, from), a.size());
        EXPECT_LE(FindFromNoCase(a, sub, from), a.size());
        const int pos = PosText(sub, a, true);
        ASSERT_GE(pos, 0);
        if (pos) { EXPECT_EQ(a.compare(size_t(pos) - 1, sub.size(), sub), 0); }
        QuickReplaceNoCase(a, sub, "x");
        ReplaceAll(a, sub, "$1", false);
        for (const std::string& piece : SplitText(a, sub)) { EXPECT_FALSE(piece.empty()); }

        const QString w = GbkToWide(a);
        const int width = int(in.Below(8)) - 1;
        const QStringList chunks = ChunkText(w, width);
        EXPECT_EQ(chunks.join(QString()), w);
        if (width > 1)
            for (const QString& c : chunks) { EXPECT_LE(c.size(), width); }
        ChunkText(a, width);
        const std::string clean = CleanPageText(a);
        EXPECT_LE(clean.size(), a.size());
        EXPECT_EQ(clean.find('\0'), std::string::npos);
    }
}

TEST_F(HostileSweep, TagSyntaxSpansStayInsideTheText) {
    for (int r = 0; r < kRounds; ++r) {
        const std::string a = in.Next(200);
        const QString w = GbkToWide(a);
        for (int mode = kTagCheckCutPattern; mode <= kTagCheckListAddress; ++mode) {
            const TPosMsg m = CheckTagSyntaxGbk(a, mode);
            ASSERT_GE(m.Pos, 0);
            ASSERT_GE(m.Len, 0);
            if (m.Pos > 0) { EXPECT_LE(size_t(m.Pos) + size_t(m.Len) - 1, a.size()) << mode; }
            const TPosMsg mw = CheckTagSyntax(w, mode);
            const WideSpan span = GbkSpanToWide(w, mw.Pos, mw.Len);
            if (span.start >= 0) { EXPECT_LE(span.start + span.length, w.size()); }
        }
        for (int pos : {int(in.Below(300)) - 2, INT_MAX}) {
            const WideSpan span = GbkSpanToWide(w, pos, in.Below(2) ? INT_MAX : int(in.Below(300)));
            if (span.start >= 0) { EXPECT_LE(span.start + span.length, w.size()); }
        }
    }
}

TEST_F(HostileSweep, TagLanguageSurvivesAnyText) {
    ArticleView article;
    TRParaItem item;
    item.name = "title";
    item.Used = true;
    article.Items.push_back(item);
    for (int r = 0; r < kRounds; ++r) {
        const QString a = GbkToWide(in.Next(200)), b = GbkToWide(in.Next(40)), c = GbkToWide(in.Next(40));
        article.paras = b;
        article.Items[0].value = WideToGbk(c);
        CutPatternToRegex(a);
        QString p = a;
        ContentPatternToRegex(p);
        BlockContent(b, a);
        QStringList names, contents;
        SplitBlocks(a, names, contents);
        EXPECT_EQ(names.size(), contents.size());
        QString t = a;
        ReplaceDataTags(article, t, "zl");
        ReplaceDataTags(article, t, "para");
        RestoreLineMarks(WideToGbk(a));

        RegexMatchAll(b, a, true);
        RegexMatchTags(b, a, true);
        RegexReplace(a, b, c, true, true);
        const QString literal = GbkToWide(WideToGbk(a));
        if (!literal.isEmpty()) { EXPECT_TRUE(RegexIsMatch(RegexEscape(literal), literal)); }

        ExpandRandomTags(a);
        QString list = a;
        for (int k = 0; k < 3; ++k) NextListUrl(list);
        ExpandListUrls(a, int(in.Below(20)));

        const QString groups = QStringLiteral("<@g@>") + b + QStringLiteral("<@/g@>\r\n") + a;
        ApplyTidyGroup(groups, c, u"g");
        ApplyReplaceRule(a, b, c);
        QString find = b, replacement = c;
        ItemTagsToGroups(find, replacement);
        ApplyNotEqualRule(c, b, a);
    }
}

// The page-byte forms of the regex wrappers give what the wide forms give, and no match
// starts on the second byte of a character: a literal search through the regex engine finds
// exactly what the character-boundary search of ReplaceAll finds.
TEST_F(HostileSweep, RegexOnPageBytesAgreesWithWideText) {
    for (int r = 0; r < kRounds; ++r) {
        const QString a = GbkToWide(in.Next(300)), b = GbkToWide(in.Next(40)), c = GbkToWide(in.Next(20));
        const std::string bytes = WideToGbk(a);

        const Tregarray wideRows = RegexMatchAll(b, a, true);
        const Tregbytes byteRows = RegexMatchAll(b, bytes, true);
        ASSERT_EQ(byteRows.size(), wideRows.size());
        for (size_t k = 0; k < wideRows.size(); ++k) {
            ASSERT_EQ(byteRows[k].size(), wideRows[k].size());
            for (size_t g = 0; g < wideRows[k].size(); ++g) { EXPECT_EQ(GbkToWide(byteRows[k][g]), wideRows[k][g]); }
        }
        EXPECT_EQ(RegexMatchTags(b, bytes, true), RegexMatchTags(b, a, true));
        EXPECT_EQ(GbkToWide(RegexReplace(bytes, b, c, true, true)), GbkToWide(WideToGbk(RegexReplace(a, b, c, true, true))));
        EXPECT_EQ(GbkToWide(RegexJoinGroup(b, bytes, u",", false)), RegexJoinGroup(b, a, u",", false));
        EXPECT_EQ(GbkToWide(RegexFirstGroup(b, bytes, true)), RegexFirstGroup(b, a, true));
        EXPECT_EQ(RegexIsMatch(b, bytes), RegexIsMatch(b, a));

        // A piece of the subject itself, possibly cut at half a character, as a literal.
        const size_t at = in.Below(bytes.size() + 1);
        const QString needle = GbkToWide(bytes.substr(at, 1 + in.Below(4)));
        if (needle.isEmpty()) continue;
        EXPECT_EQ(RegexReplace(bytes, RegexEscape(needle), u"\x01", false, true),
                  ReplaceAll(bytes, WideToGbk(needle), "\x01", false))
            << bytes;
    }
}

TEST_F(HostileSweep, AddressesAndFileNamesStaySafe) {
    const QString folder = QDir::tempPath() + QStringLiteral("/mk_hostile");
    for (int r = 0; r < kRounds; ++r) {
        const std::string a = in.Next(200), b = in.Next(40);
        CompleteLink(b, a);
        CompleteLink("http://h/a/b.htm", a);
        CleanUrlPath(a);
        EncodeUrl(a, 1);
        EncodeUrl(a, 0);
        QueryToFormData(a);
        DecodeDownloaderLink(a);
        SplitFtpUrl(GbkToWide(a));
        EXPECT_LE(DecodeHtmlEntitiesA(a).size(), a.size());
        DecodeAllEscapes(GbkToWide(a));
        QString page = GbkToWide(a);
        AbsolutizeHtmlLinks("http://h/x/y", page, u"src|href", u"");

        for (const std::string& name : {SafeFileName(a), UrlFileName(a), DispositionFileName("filename=" + a)}) {
            EXPECT_FALSE(HasSeparator(name)) << name;
            EXPECT_NE(name, ".");
            EXPECT_NE(name, "..");
            for (unsigned char ch : name) { EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << name; }
        }
        const QString inFolder = PathInFolder(folder, GbkToWide(a));
        if (!inFolder.isEmpty()) {
            const QString clean = QDir::cleanPath(inFolder);
            EXPECT_TRUE(clean.startsWith(folder + u'/'));
            EXPECT_FALSE(clean.mid(folder.size() + 1).contains(u'/'));
        }
    }
}

// A control character between a lead byte and its trail used to be dropped only after the
// separators had been looked for, so that byte pair could hide a "\" that then stood alone.
TEST(HostileRegression, ControlBytesCannotBringBackASeparator) {
    struct Case { std::string name, safe; };
    const Case cases[] = {
        {"\xFB\x04\xB7\\..", ""},
        {"\xFB\x04\xB7\\name.jpg", "name.jpg"},
        {"a\x81\x01\\\x01..", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileName(c.name), c.safe);
        EXPECT_EQ(UrlFileName("http://h/" + c.name), c.safe);
    }
}

// "/" turned into "\" before the cut became the trail byte of the character before it, so
// the folder part stayed in the name.
TEST(HostileRegression, SlashAfterALeadByteStillEndsTheFolder) {
    EXPECT_EQ(UrlFileName("http://h/d\xCB/a.jpg"), "a.jpg");
    EXPECT_EQ(UrlFileName("http://h/\xCB/\xCB/a.jpg?x=/y"), "a.jpg");
}
