// Posting code pages: every mode with and without the translated flag, the Chinese
// mappings and the encoding of translated (wide) values.
#include "text/codec.h"
#include "text/post_codepage.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

// Expected bytes are built by encoding a UTF-16 literal, so each row states its text as characters
// rather than bytes.
std::string enc(const char16_t* text, int cp) { return EncodeCodePage(QString::fromUtf16(text), cp); }

}  // namespace

// By these rows, modes 0, 10 and -1 pass bytes through unchanged. Mode 1 turns GBK into UTF-8, and
// mode 2 turns GBK into traditional Big5 whatever the flag. Modes 3, 4, 8 and 9 change direction
// or script depending on the flag. Modes 5 to 7 read Japanese pages unless the flag is set.
TEST(PostCodePage, ModeTable) {
    struct Case {
        int mode;
        bool translated;
        std::string in;
        std::string out;
    };
    const std::string gbSimplified = enc(u"简体中文", kCpGbk);
    const std::string big5Traditional = enc(u"簡體中文", kCpBig5);
    const std::string utf8Simplified = enc(u"简体中文", kCpUtf8);
    const std::string utf8Traditional = enc(u"簡體中文", kCpUtf8);
    const Case cases[] = {
        {0, false, gbSimplified, gbSimplified},
        {0, true, gbSimplified, gbSimplified},
        {1, false, gbSimplified, utf8Simplified},
        {1, true, gbSimplified, utf8Simplified},
        {2, false, gbSimplified, big5Traditional},
        {2, true, gbSimplified, big5Traditional},  // mode 2 ignores the flag
        {8, false, gbSimplified, utf8Traditional},
        {8, true, gbSimplified, utf8Simplified},
        {3, false, big5Traditional, gbSimplified},
        {3, true, big5Traditional, big5Traditional},  // flag set: left as it is
        {4, false, big5Traditional, utf8Traditional},
        {4, true, gbSimplified, utf8Simplified},
        {9, false, big5Traditional, utf8Simplified},
        {9, true, gbSimplified, utf8Simplified},
        {5, false, enc(u"日本語", kCpEucJp), enc(u"日本語", kCpUtf8)},
        {5, false, enc(u"日本語", kCpIso2022Jp), enc(u"日本語", kCpUtf8)},
        {6, false, enc(u"日本語", kCpShiftJis), enc(u"日本語", kCpUtf8)},
        {7, false, enc(u"日本語", kCpEucJp), enc(u"日本語", kCpUtf8)},
        {5, true, gbSimplified, utf8Simplified},
        {6, true, gbSimplified, utf8Simplified},
        {7, true, gbSimplified, utf8Simplified},
        {10, false, gbSimplified, gbSimplified},
        {-1, true, gbSimplified, gbSimplified},
    };
    // The failure message names the mode and flag, since rows repeat both.
    for (const Case& c : cases)
        EXPECT_EQ(ConvertPostCodePage(c.translated, c.mode, c.in), c.out) << "mode " << c.mode << " flag " << c.translated;
}

// Mappings are called directly on encoded bytes, with ASCII kept as it is.
TEST(PostCodePage, ChineseMappings) {
    EXPECT_EQ(GbToBig5(enc(u"简体 abc", kCpGbk)), enc(u"簡體 abc", kCpBig5));
    EXPECT_EQ(Big5ToGb(enc(u"簡體 abc", kCpBig5)), enc(u"简体 abc", kCpGbk));
    EXPECT_EQ(Big5ToUtf8(enc(u"繁體", kCpBig5)), enc(u"繁體", kCpUtf8));
    EXPECT_EQ(CodePageToUtf8(enc(u"カナ", kCpShiftJis), kCpShiftJis), enc(u"カナ", kCpUtf8));
    // A character Big5 cannot hold becomes "?".
    EXPECT_EQ(GbToBig5(enc(u"a\u2488b", kCpGbk)), "a?b");
    // Empty input gives empty output.
    EXPECT_EQ(GbToBig5(""), "");
}

// Hangul has no GBK or Big5 form, so the GBK and Big5 modes, and unknown mode 42, turn each Hangul
// syllable into "?". The UTF-8 modes keep it.
TEST(PostCodePage, TranslatedValuesAreEncodedForTheTarget) {
    const QString korean = QStringLiteral("한국 简体");
    struct Case {
        int mode;
        std::string out;
    };
    const Case cases[] = {
        {0, enc(u"?? 简体", kCpGbk)},
        {3, enc(u"?? 简体", kCpGbk)},
        {42, enc(u"?? 简体", kCpGbk)},
        {2, enc(u"?? 簡體", kCpBig5)},
        {1, enc(u"한국 简体", kCpUtf8)},
        {4, enc(u"한국 简体", kCpUtf8)},
        {5, enc(u"한국 简体", kCpUtf8)},
        {6, enc(u"한국 简体", kCpUtf8)},
        {7, enc(u"한국 简体", kCpUtf8)},
        {8, enc(u"한국 简体", kCpUtf8)},
        {9, enc(u"한국 简体", kCpUtf8)},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertTranslatedForPost(c.mode, korean), c.out) << "mode " << c.mode;
    // Text the system code page holds: the same bytes as the translated flag gives.
    const QString chinese = QStringLiteral("简体中文");
    // For text GBK can hold, encoding the wide value must give the same bytes as converting its
    // GBK bytes with the flag set, for each mode 0 to 9.
    for (int mode = 0; mode <= 9; ++mode)
        EXPECT_EQ(ConvertTranslatedForPost(mode, chinese), ConvertPostCodePage(true, mode, WideToGbk(chinese)))
            << "mode " << mode;
}
