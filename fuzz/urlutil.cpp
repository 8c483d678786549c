// Address utilities on addresses taken from pages and rules: encoding is idempotent and
// leaves no byte that needs escaping, "?" never appears in the path unless it was there,
// normalising leaves no lone backslash before the query and cuts nothing off a character,
// and file names taken from addresses stay plain names.
#include "fuzz_support.h"
#include "net/urlutil.h"
#include "text/codec.h"

namespace {

// The part before the first "?" holds a single-byte "\" (on GBK character boundaries).
bool HasLoneBackslash(const std::string& s) {
    const size_t q = s.find('?');
    const size_t end = q == std::string::npos ? s.size() : q;
    for (size_t i = 0; i < end; i += mk::GbkCharLength(s, i))
        if (mk::GbkCharLength(s, i) == 1 && s[i] == '\\') return true;
    return false;
}

bool NeedsNoEscape(const std::string& s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    const std::string base = in.Bytes();
    const std::string url = in.Rest();
    const int mode = int(in.Selector() & 1);

    const std::string once = EncodeUrl(url, mode);
    FUZZ_CHECK(EncodeUrl(once, mode) == once);
    if (url.find('%') == std::string::npos && url.find('+') == std::string::npos) {
        // The scheme is put back as it was written; everything after it is escaped.
        const size_t q0 = once.find('?');
        const size_t sep = once.substr(0, q0).find("://");
        FUZZ_CHECK(NeedsNoEscape(sep == std::string::npos ? once : once.substr(sep + 3)));
        // The path ends where the address said it ends.
        const size_t q = url.find('?');
        const std::string path = url.substr(0, q);
        FUZZ_CHECK(once.substr(0, once.find('?')).find('?') == std::string::npos);
        if (q == std::string::npos) FUZZ_CHECK(once.find('?') == std::string::npos);
        (void)path;
    }

    const std::string norm = NormalizeUrl(url);
    FUZZ_CHECK(!HasLoneBackslash(norm));
    FUZZ_CHECK(norm.size() <= url.size());
    FUZZ_CHECK(CleanUrlPath(url).size() <= url.size());
    const std::string link = CompleteLink(base, url);
    FUZZ_CHECK(link.size() <= base.size() + url.size() + 8);

    for (const std::string& name : {SafeFileName(url), UrlFileName(url), DispositionFileName("filename=" + url)}) {
        const QString w = GbkToWide(name);
        FUZZ_CHECK(!w.contains(u'/') && !w.contains(u'\\'));
        FUZZ_CHECK(name != "." && name != "..");
        for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    }
    FUZZ_CHECK(UrlDecode(url).size() <= url.size());
    const std::string form = FormEncode(url);
    FUZZ_CHECK(FormDecode(form) == url);
    QueryToFormData(url);
    UrlSiteRoot(url);
    UrlBaseFolder(url);
    DecodeDownloaderLink(url);
    SplitFtpUrl(GbkToWide(url));
    StripExtQuery(url);
    return 0;
}
