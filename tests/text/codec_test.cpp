#include "text/codec.h"

#include <gtest/gtest.h>

using namespace mk;

TEST(Codec, GbkRoundTripOfChineseAndEuro) {
    const QString s = QString::fromUtf8("中文€abc");
    const std::string b = WideToGbk(s);
    EXPECT_EQ(b, std::string("\xD6\xD0\xCE\xC4\x80" "abc"));
    EXPECT_EQ(GbkToWide(b), s);
}

TEST(Codec, UserDefinedAreaSurvivesRoundTrip) {
    const std::string b("\xAA\xA1\xFE\xFE", 4);
    EXPECT_EQ(WideToGbk(GbkToWide(b)), b);
}

TEST(Codec, LeadByteBeforeAsciiConsumesOnlyTheLead) {
    const QString w = GbkToWide(std::string("\x81<b>", 4));
    EXPECT_EQ(w, QString("?<b>"));
}

TEST(Codec, UnmappableBecomesQuestionMark) {
    EXPECT_EQ(WideToGbk(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), std::string("a?b"));
}

TEST(Codec, StrictUtf8) {
    struct Case { std::string bytes; bool ok; };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xE4\xB8\xAD", true},
        {"\xF0\x9F\x98\x80", true},          // four-byte sequence
        {"\xC0\xAF", false},                 // overlong
        {"\xE0\x80\xAF", false},             // overlong three-byte
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xE4\xB8", false},                 // cut short
        {"\xD6\xD0\xCE\xC4", false},         // GBK bytes
    };
    for (const auto& c : cases) EXPECT_EQ(IsStrictUtf8(c.bytes), c.ok) << c.bytes;
}

TEST(Codec, Big5AndTraditional) {
    const QString trad = ToTraditionalChinese(QString::fromUtf8("汉语"));
    EXPECT_EQ(trad, QString::fromUtf8("漢語"));
    EXPECT_EQ(ToSimplifiedChinese(trad), QString::fromUtf8("汉语"));
    const std::string big5 = EncodeCodePage(trad, kCpBig5);
    EXPECT_EQ(DecodeCodePage(big5, kCpBig5), trad);
}

TEST(Codec, JapanesePages) {
    const QString jp = QString::fromUtf8("日本語テキスト");
    for (int cp : {kCpShiftJis, kCpEucJp, kCpIso2022Jp})
        EXPECT_EQ(DecodeCodePage(EncodeCodePage(jp, cp), cp), jp) << cp;
}

TEST(Codec, BytesToWide) {
    struct Case { std::string bytes; bool lenient; QString want; };
    const QString replacement(QChar(0xFFFD));
    const Case cases[] = {
        {"", false, QString()},
        {"", true, QString()},
        {"plain", false, "plain"},
        {"\xE4\xB8\xAD\xE6\x96\x87", false, QString::fromUtf8("中文")},
        {"\xF0\x9F\x98\x80", false, QString::fromUtf8("\xF0\x9F\x98\x80")},  // four bytes accepted
        {"\xD6\xD0\xCE\xC4", false, QString()},                              // GBK text: not UTF-8
        {"ok\xC0\xAF", false, QString()},                                    // overlong
        {"ok\xED\xA0\x80", false, QString()},                                // surrogate
        {"ok\xE4\xB8", false, QString()},                                    // cut short
        {"a\xFF" "b", true, "a" + replacement + "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(BytesToWide(c.bytes, c.lenient), c.want) << c.bytes << " " << c.lenient;
    // The lenient form keeps what it can read of a cut-short text.
    const QString cut = BytesToWide("ok\xE4\xB8", true);
    EXPECT_TRUE(cut.startsWith("ok") && cut.size() > 2 && cut.back() == replacement[0]) << cut.toStdString();
}

// Big5 punctuation (lead 0xA1, trail 0x40-0x7E) lies in GBK's user-defined area: a Big5
// page read by mistake as the system code page must come back byte for byte.
TEST(Codec, Big5PunctuationReadAsGbkRoundTrips) {
    const std::string big5Punct("\xA1\x41\xA1\x42\xA1\x43\xA1\x44\xA1\x47\xA1\x48\xA1\x5D\xA1\x5E", 16);
    const QString wide = GbkToWide(big5Punct);
    EXPECT_EQ(wide.size(), 8);
    EXPECT_FALSE(wide.contains(u'?'));
    EXPECT_EQ(WideToGbk(wide), big5Punct);
}

// A page-sized and a 20 MB text decode to exactly one unit per character and encode back
// byte for byte: every double-byte code that maps, ASCII, the euro byte, and pages made
// mostly of double-byte characters (half a unit per byte) or only of ASCII.
TEST(Codec, LargeGbkTextsRoundTripByteExact) {
    std::string pairs;
    size_t pairCount = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string pair{char(lead), char(trail)};
            const QString w = GbkToWide(pair);
            if (w.size() == 1 && w != u"?" && WideToGbk(w) == pair) {
                pairs += pair;
                ++pairCount;
            }
        }
    ASSERT_GT(pairCount, 20000u);  // GBK maps about 21,900 double-byte codes

    struct Case {
        const char* name;
        std::string unit;
        size_t size;
    };
    const Case cases[] = {
        {"every mapped code, ASCII and the euro byte", pairs + "<p class=\"x\">\r\n\x80", 20u << 20},
        {"double-byte characters only", pairs, 4u << 20},
        {"ASCII only", "<a href=\"/x.html\">x</a>\r\n", 1u << 20},
        {"one page", pairs.substr(0, 4000) + "<br>", 118u << 10},
    };
    for (const Case& c : cases) {
        std::string bytes;
        bytes.reserve(c.size + c.unit.size());
        while (bytes.size() < c.size) bytes += c.unit;
        size_t chars = 0;
        for (size_t i = 0; i < bytes.size(); i += GbkCharLength(bytes, i)) ++chars;

        const QString wide = DecodeCodePage(bytes, kCpGbk);
        EXPECT_EQ(size_t(wide.size()), chars) << c.name;
        EXPECT_FALSE(wide.contains(u'?')) << c.name;
        const std::string back = EncodeCodePage(wide, kCpGbk);
        EXPECT_EQ(back.size(), bytes.size()) << c.name;
        EXPECT_TRUE(back == bytes) << c.name;  // no dump of 20 MB on failure
    }
}
