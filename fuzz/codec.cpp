// Code pages on page bytes: decoding never grows past what the bytes can hold, one round
// through a code page settles (a second round changes nothing), strict UTF-8 round-trips,
// and EUC-JP keeps every ASCII byte as it is.
#include "fuzz_support.h"
#include "text/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const std::string bytes = in.Rest();
    for (int cp : {kCpGbk, kCpBig5, kCpShiftJis, kCpEucJp, kCpIso2022Jp, kCpUtf8}) {
        const QString wide = DecodeCodePage(bytes, cp);
        FUZZ_CHECK(wide.size() <= qsizetype(bytes.size()));
        const std::string once = EncodeCodePage(wide, cp);
        if (cp != kCpIso2022Jp) FUZZ_CHECK(once.size() <= bytes.size() * (cp == kCpUtf8 ? 3 : 1));
        const QString again = DecodeCodePage(once, cp);
        FUZZ_CHECK(EncodeCodePage(again, cp) == once);
    }
    const bool strict = IsStrictUtf8(bytes);
    if (!bytes.empty()) FUZZ_CHECK(BytesToWide(bytes, false).isEmpty() == !strict);
    if (strict) FUZZ_CHECK(WideToUtf8(Utf8ToWide(bytes)) == bytes);

    // The ASCII bytes of the input, with one Japanese character after them so the page is
    // not all ASCII: EUC-JP gives every ASCII byte back unchanged ("\" and "~" included).
    std::string ascii;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x80 && c != 0x1B && c != 0x0E && c != 0x0F) ascii += c;
    const QString jp = DecodeCodePage(ascii + "\xA4\xA2", kCpEucJp);
    FUZZ_CHECK(jp == QString::fromLatin1(ascii.data(), qsizetype(ascii.size())) + QChar(0x3042));

    // Wide text in GBK: every character GBK holds comes back, the rest become "?".
    const QString text = in.ToWide(bytes);
    const QString back = GbkToWide(WideToGbk(text));
    FUZZ_CHECK(back.size() <= text.size());
    const std::string lower = AsciiLowerGbk(bytes);
    FUZZ_CHECK(lower.size() == bytes.size());
    return 0;
}
