/*
 * Parses, completes and percent-encodes addresses held as GBK byte strings, and derives file names
 * and extensions from addresses, reply headers and leading file bytes. The scans that look for
 * separators step through the text with GbkCharLength, so a trail byte such as '\\' is never taken
 * for a separator. Link completion runs NormalizeUrl, then UrlSiteRoot or UrlBaseFolder, then
 * CleanUrlPath. EncodeUrl escapes only the pieces that FormDecode leaves unchanged. The browser
 * version string is the only shared state, and a mutex guards it; the rest wraps cookie lookup,
 * FTP and download-manager addresses, and copying and deleting files.
 */
#include "net/urlutil.h"

#include "platform/cookie_jar.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/htmlutil.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <mutex>
#include <vector>

namespace mk {

namespace {

// Upper-case digits are AppendEscape's default; the lower-case set serves FormEncode when lowerHex
// is asked for.
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr size_t npos = std::string::npos;

// ASCII-only tests that do not depend on the locale, so GBK bytes of 0x80 and above are never
// letters or digits.
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }

// -1 marks a byte that is not a hex digit, and UrlDecode then keeps the '%' as it stands.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// High nibble first, so byte 0xD6 becomes "%D6", or "%d6" with lowerHex.
void AppendEscape(std::string& out, unsigned char c, bool lowerHex = false) {
    const char* hex = lowerHex ? kHexLower : kHex;
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}


// Position of the last single-byte character of GBK text that is one of seps; npos if none.
size_t FindLastOf(std::string_view s, std::string_view seps) {
    // Only characters one byte long are compared, so the trail byte of a double-byte character
    // never counts as a separator.
    size_t found = npos;
    for (size_t i = 0; i < s.size();) {
        const size_t len = GbkCharLength(s, i);
        if (len == 1 && seps.find(s[i]) != npos) found = i;
        i += len;
    }
    return found;
}

// Every occurrence of needle (ASCII letters compared without case) becomes repl.
std::string ReplaceAllNoCase(std::string_view s, std::string_view needle, std::string_view repl) {
    // An empty needle would never move i forward, so the input is returned as it is.
    if (needle.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        // Each match skips past the needle and the output is never scanned again, so "&AMP;amp;"
        // with needle "&amp;" gives "&amp;" and not "&".
        if (i + needle.size() <= s.size() && EqualsNoCaseA(s.substr(i, needle.size()), needle)) {
            out.append(repl);
            i += needle.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Byte-wise and not GBK-aware; a from value past the end simply gives npos.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0) {
    if (needle.size() > hay.size()) return npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (EqualsNoCaseA(hay.substr(i, needle.size()), needle)) return i;
    return npos;
}

// Always returns at least one part: "a&&b" gives "a", "" and "b", and an empty input gives one
// empty part.
std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        if (p == npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}

// UTF-8 of GBK text for an address; a byte that does not decode as GBK stays the byte it
// is (to be percent-encoded as it stands) instead of becoming "?", which would change
// where the path ends and the query begins.
std::string GbkToUtf8KeepBytes(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    for (size_t i = 0; i < gbk.size();) {
        const size_t len = GbkCharLength(gbk, i);
        const std::string_view ch = gbk.substr(i, len);
        i += len;
        // ASCII bytes are the same in GBK and UTF-8, so they are copied without decoding.
        if (static_cast<unsigned char>(ch[0]) < 0x80) {
            out += ch;
            continue;
        }
        const QString w = GbkToWide(ch);
        if (w.size() == 0 || w.contains(u'?') || w.contains(QChar(0xFFFD)))
            out += ch;
        else
            out += WideToUtf8(w);
    }
    return out;
}

// "^[a-zA-Z]:/" after normalising: a local path whose drive is its site root.
bool IsNormalizedLocalPath(std::string_view s) {
    // Only '/' is tested, because NormalizeUrl has already turned backslashes before the query
    // into slashes.
    return s.size() >= 3 && IsAlpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/';
}

// Start of the host in an address that has a scheme ("://" + 3), npos otherwise.
size_t HostStart(std::string_view url) {
    if (!HasUrlScheme(url)) return npos;
    // HasUrlScheme has shown that a run of letters and digits is followed by "://", so the first
    // "://" is the scheme's.
    return url.find("://") + 3;
}

std::string WithScheme(std::string_view url) {
    if (HasUrlScheme(url)) return std::string(url);
    return "http://" + std::string(url);
}

// The form set; FormEncode handles the space on its own, as '+'.
bool IsFormSafe(unsigned char c) {
    if (IsAlnum(c)) return true;
    switch (c) {
        case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.':
        case '@': case '_':
            return true;
        default:
            return false;
    }
}

// Delimiters such as '/', ':', '?', '=' and '#' pass through, so a whole host-and-path stays
// readable, while '&', '%', '+' and the space are escaped.
bool IsValueSafe(unsigned char c) {
    if (IsAlnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '\'': case '(': case ')': case '*': case ',':
        case '-': case '.': case '/': case ':': case '=': case '?': case '@': case '_':
            return true;
        default:
            return false;
    }
}

// Encodes one query value from GBK bytes: UTF-8 first in mode 1.
std::string EncodeQueryPiece(std::string_view gbk, int mode) {
    // Any mode other than 1 escapes the raw GBK bytes.
    return UrlEncodeValue(mode == 1 ? GbkToUtf8KeepBytes(gbk) : std::string(gbk));
}

bool IsNewlineByte(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x85'; }

// The mutex and the string are function-local statics, created on first use; both accessors take
// the lock before touching the string.
std::mutex& BrowserVersionMutex() {
    static std::mutex m;
    return m;
}
std::string& BrowserVersion() {
    static std::string v;
    return v;
}

QUrl ToQUrl(std::string_view url) {
    return QUrl(GbkToWide(WithScheme(TrimA(url))), QUrl::TolerantMode);
}

// Windows-style mask match: "*" any run, "?" one character, anything else exactly.
bool MaskMatches(QStringView name, QStringView mask) {
    // Backtracking matcher: starM holds the last '*' seen, and starN the name position that '*'
    // has covered so far. For "ab.txt" against "*.txt", the '.' fails against 'a' and 'b', so the
    // star takes one more character each time; after that ".txt" matches exactly. Characters are
    // compared case-sensitively.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    // Trailing stars match the empty rest, so "a" matches "a*".
    return m == mask.size();
}

struct MimeRow {
    const char* type;
    const char* ext;
};

// MimeTypeExt takes the first row that equals the type exactly, so ContentTypeExt lower-cases the
// type before looking it up. ".cdf" serves two types.
constexpr MimeRow kMimeTable[] = {
    {"application/envoy", ".evy"},
    {"application/fractals", ".fif"},
    {"application/futuresplash", ".spl"},
    {"application/hta", ".hta"},
    {"application/internet-property-stream", ".acx"},
    {"application/mac-binhex40", ".hqx"},
    {"application/msword", ".doc"},
    {"application/oda", ".oda"},
    {"application/olescript", ".axs"},
    {"application/pdf", ".pdf"},
    {"application/pics-rules", ".prf"},
    {"application/pkcs10", ".p10"},
    {"application/pkix-crl", ".crl"},
    {"application/postscript", ".ps"},
    {"application/rtf", ".rtf"},
    {"application/set-payment-initiation", ".setpay"},
    {"application/set-registration-initiation", ".setreg"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.ms-outlook", ".msg"},
    {"application/vnd.ms-pkicertstore", ".sst"},
    {"application/vnd.ms-pkiseccat", ".cat"},
    {"application/vnd.ms-pkistl", ".stl"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/vnd.ms-project", ".mpp"},
    {"application/vnd.ms-works", ".wps"},
    {"application/winhlp", ".hlp"},
    {"application/x-bcpio", ".bcpio"},
    {"application/x-cdf", ".cdf"},
    {"application/x-compress", ".z"},
    {"application/x-compressed", ".tgz"},
    {"application/x-cpio", ".cpio"},
    {"application/x-csh", ".csh"},
    {"application/x-director", ".dcr"},
    {"application/x-dvi", ".dvi"},
    {"application/x-gtar", ".gtar"},
    {"application/x-gzip", ".gz"},
    {"application/x-hdf", ".hdf"},
    {"application/x-internet-signup", ".ins"},
    {"application/x-iphone", ".iii"},
    {"application/x-javascript", ".js"},
    {"application/x-latex", ".latex"},
    {"application/x-msaccess", ".mdb"},
    {"application/x-mscardfile", ".crd"},
    {"application/x-msclip", ".clp"},
    {"application/x-msdownload", ".dll"},
    {"application/x-msmediaview", ".mvb"},
    {"application/x-msmetafile", ".wmf"},
    {"application/x-msmoney", ".mny"},
    {"application/x-mspublisher", ".pub"},
    {"application/x-msschedule", ".scd"},
    {"application/x-msterminal", ".trm"},
    {"application/x-mswrite", ".wri"},
    {"application/x-netcdf", ".cdf"},
    {"application/x-perfmon", ".pma"},
    {"application/x-pkcs12", ".p12"},
    {"application/x-pkcs7-certificates", ".p7b"},
    {"application/x-pkcs7-certreqresp", ".p7r"},
    {"application/x-pkcs7-mime", ".p7m"},
    {"application/x-pkcs7-signature", ".p7s"},
    {"application/x-sh", ".sh"},
    {"application/x-shar", ".shar"},
    {"application/x-shockwave-flash", ".swf"},
    {"application/x-stuffit", ".sit"},
    {"application/x-sv4cpio", ".sv4cpio"},
    {"application/x-sv4crc", ".sv4crc"},
    {"application/x-tar", ".tar"},
    {"application/x-tcl", ".tcl"},
    {"application/x-tex", ".tex"},
    {"application/x-texinfo", ".texi"},
    {"application/x-troff", ".roff"},
    {"application/x-troff-man", ".man"},
    {"application/x-troff-me", ".me"},
    {"application/x-troff-ms", ".ms"},
    {"application/x-ustar", ".ustar"},
    {"application/x-wais-source", ".src"},
    {"application/x-x509-ca-cert", ".cer"},
    {"application/ynd.ms-pkipko", ".pko"},
    {"application/zip", ".zip"},
    {"audio/basic", ".au"},
    {"audio/mid", ".mid"},
    {"audio/mpeg", ".mp3"},
    {"audio/x-aiff", ".aif"},
    {"audio/x-mpegurl", ".m3u"},
    {"audio/x-pn-realaudio", ".ram"},
    {"audio/x-wav", ".wav"},
    {"image/bmp", ".bmp"},
    {"image/cis-cod", ".cod"},
    {"image/gif", ".gif"},
    {"image/ief", ".ief"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/pipeg", ".jfif"},
    {"image/svg+xml", ".svg"},
    {"image/tiff", ".tiff"},
    {"image/x-cmu-raster", ".ras"},
    {"image/x-cmx", ".cmx"},
    {"image/x-icon", ".ico"},
    {"image/x-portable-anymap", ".pnm"},
    {"image/x-portable-bitmap", ".pbm"},
    {"image/x-portable-graymap", ".pgm"},
    {"image/x-portable-pixmap", ".ppm"},
    {"image/x-rgb", ".rgb"},
    {"image/x-xbitmap", ".xbm"},
    {"image/x-xpixmap", ".xpm"},
    {"image/x-xwindowdump", ".xwd"},
    {"message/rfc822", ".mht"},
    {"text/css", ".css"},
    {"text/h323", ".323"},
    {"text/html", ".html"},
    {"text/iuls", ".uls"},
    {"text/plain", ".txt"},
    {"text/richtext", ".rtx"},
    {"text/scriptlet", ".sct"},
    {"text/tab-separated-values", ".tsv"},
    {"text/webviewhtml", ".htt"},
    {"text/x-component", ".htc"},
    {"text/x-setext", ".etx"},
    {"text/x-vcard", ".vcf"},
    {"video/mpeg", ".mpeg"},
    {"video/quicktime", ".mov"},
    {"video/x-la-asf", ".lsf"},
    {"video/x-ms-asf", ".asf"},
    {"video/x-msvideo", ".avi"},
    {"video/x-sgi-movie", ".movie"},
    {"x-world/x-vrml", ".vrml"},
};
// Keeps the row count fixed; adding or removing a row needs this number changed with it.
static_assert(std::size(kMimeTable) == 125);

// The first Content-Disposition "filename" value written in the given quoting (0 = bare);
// false when this form occurs nowhere.
bool FindDispositionForm(std::string_view text, char quote, std::string& value) {
    // Each miss resumes one byte after the last hit, so every "filename" in the text is tried in
    // turn.
    size_t from = 0;
    for (;;) {
        const size_t at = FindNoCase(text, "filename", from);
        if (at == npos) return false;
        from = at + 1;
        size_t i = at + 8;
        auto isSpace = [](char c) { return c == ' ' || c == '\t' || IsNewlineByte(c); };
        while (i < text.size() && isSpace(text[i])) ++i;
        // A name such as "filename*=" has '*' before the '=', so it is skipped and the search goes
        // on.
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        size_t lineEnd = i;
        while (lineEnd < text.size() && text[lineEnd] != '\r' && text[lineEnd] != '\n') ++lineEnd;
        if (quote) {
            if (i >= lineEnd || text[i] != quote) continue;
            const std::string_view rest = text.substr(i + 1, lineEnd - i - 1);
            // The value ends at the last matching quote on that line, so `filename="a.txt";
            // size=3` gives "a.txt".
            const size_t close = rest.rfind(quote);
            if (close == npos) continue;
            value = std::string(rest.substr(0, close));
            return true;
        }
        size_t end = i;
        while (end < lineEnd && text[end] != ';') ++end;
        value = TrimA(text.substr(i, end - i));
        return true;
    }
}

}  // namespace

// Password SplitFtpUrl gives when the address names none.
const char* const kFtpDefaultPassword = "guest@mk.test";

// ---- URL parts -------------------------------------------------------------------------

bool HasUrlScheme(std::string_view url) {
    size_t i = 0;
    while (i < url.size() && IsAlnum(static_cast<unsigned char>(url[i]))) ++i;
    return i > 0 && url.substr(i, 3) == "://";
}

// A drive letter, then ':', then either kind of slash, as in "c:\\dir" or "c:/dir".
bool IsLocalPath(std::string_view url) {
    return url.size() >= 3 && IsAlpha(static_cast<unsigned char>(url[0])) && url[1] == ':' &&
           (url[2] == '/' || url[2] == '\\');
}

bool IsFollowableUrl(std::string_view url) {
    // Only these three schemes, compared without case, after trimming.
    const std::string t = TrimA(url);
    return StartsWithNoCaseA(t, "http://") || StartsWithNoCaseA(t, "https://") ||
           StartsWithNoCaseA(t, "ftp://");
}

std::string UrlSiteRoot(std::string_view url) {
    const std::string norm = NormalizeUrl(url);
    if (IsNormalizedLocalPath(norm)) return norm.substr(0, 2);
    const std::string full = WithScheme(norm);
    const size_t host = HostStart(full);
    if (host == npos) return {};
    size_t end = host;
    while (end < full.size() && full[end] != '/' && full[end] != '?' && full[end] != '#') ++end;
    if (end == host) return {};
    return TrimA(std::string_view(full).substr(0, end));
}

std::string UrlBaseFolder(std::string_view url) {
    const std::string norm = NormalizeUrl(url);
    if (IsNormalizedLocalPath(norm)) {
        const size_t last = FindLastOf(norm, "/");
        return last == npos ? std::string() : norm.substr(0, last + 1);
    }
    const std::string full = WithScheme(norm);
    const size_t host = HostStart(full);
    if (host == npos) return {};
    size_t pathEnd = host;
    while (pathEnd < full.size() && full[pathEnd] != '?' && full[pathEnd] != '#') ++pathEnd;
    if (pathEnd == host || full[host] == '/') return {};  // no host
    const std::string_view head = std::string_view(full).substr(0, pathEnd);
    const size_t slash = head.find('/', host);
    if (slash == npos) return std::string(head) + "/";
    // The first slash after the host exists here, so the last slash found lies at or after it.
    return std::string(head.substr(0, FindLastOf(head, "/") + 1));
}

std::string UrlQueryPart(std::string_view url) {
    const size_t q = url.find('?');
    if (q == npos) return {};
    // Everything after the first '?', with HTML-escaped ampersands turned back into '&'.
    return ReplaceAllNoCase(url.substr(q + 1), "&amp;", "&");
}

// Turns each query item into a trimmed, form-encoded "name=value" line: "?a=1&b&&c=x y" gives
// "a=1\r\nb=\r\nc=x+y\r\n". Empty items are dropped, and an item without '=' gets an empty value.
std::string QueryToFormData(std::string_view url) {
    const std::string query = UrlQueryPart(url);
    if (TrimA(query).empty()) return {};
    std::string out;
    for (std::string_view item : SplitAt(query, '&')) {
        if (TrimA(item).empty()) continue;
        const size_t eq = item.find('=');
        const std::string_view name = eq == npos ? item : item.substr(0, eq);
        const std::string_view value = eq == npos ? std::string_view() : item.substr(eq + 1);
        out += FormEncode(TrimA(name));
        out += '=';
        out += FormEncode(TrimA(value));
        out += "\r\n";
    }
    return out;
}

std::string CompleteLink(std::string_view pageUrl, std::string_view linkIn) {
    const std::string link = TrimA(linkIn);
    if (link.empty()) return {};
    if (HasUrlScheme(link) || IsLocalPath(link)) return link;
    const std::string root = UrlSiteRoot(pageUrl);
    if (root.empty()) return {};
    if (link.size() >= 2 && link[0] == '/' && link[1] == '/') {
        const size_t colon = root.find("://");
        // The root of a local page holds no "://", so a protocol-relative link under it gets
        // "http".
        const std::string scheme = colon == npos ? std::string("http") : root.substr(0, colon);
        return CleanUrlPath(scheme + ":" + link);
    }
    if (link[0] == '?' || link[0] == '#') {
        // Same document: the page address without its query (for "?") or fragment.
        const std::string page = IsNormalizedLocalPath(NormalizeUrl(pageUrl))
                                     ? NormalizeUrl(pageUrl)
                                     : WithScheme(NormalizeUrl(pageUrl));
        // A '#' link keeps the page's query and replaces only its fragment ("p?x=1#a" plus "#b"
        // gives "p?x=1#b"); a '?' link drops both. With no cut point, npos keeps the whole page
        // address.
        const size_t cut = page.find_first_of(link[0] == '?' ? "?#" : "#");
        return CleanUrlPath(page.substr(0, cut) + link);
    }
    if (link[0] == '/') return CleanUrlPath(root + link);
    return CleanUrlPath(UrlBaseFolder(pageUrl) + link);
}

std::string UrlFileName(std::string_view url) {
    if (TrimA(url).empty()) return {};
    // The separators are found in the text as it is: turning "/" into a backslash first
    // would let a lead byte before it take the backslash as its trail byte.
    const std::string_view s = url.substr(0, url.find('?'));
    const size_t last = FindLastOf(s, "/\\:");
    return SafeFileName(last == npos ? s : s.substr(last + 1));
}

// The last '.' after the last separator, with the dot: "x.tar.gz" gives ".gz", and "a.b/c" gives
// "", because the slash resets the dot.
std::string FileExtOf(std::string_view name) {
    size_t dot = npos;
    for (size_t i = 0; i < name.size();) {
        const size_t len = GbkCharLength(name, i);
        if (len == 1) {
            const char c = name[i];
            if (c == '.') dot = i;
            else if (c == '\\' || c == '/' || c == ':') dot = npos;
        }
        i += len;
    }
    return dot == npos ? std::string() : std::string(name.substr(dot));
}

std::string UrlFileExt(std::string_view url) {
    if (TrimA(url).empty()) return {};
    // The query is cut off first, then the ASCII letters are lower-cased, so "A.JPG?x" gives
    // ".jpg".
    return AsciiLowerGbk(FileExtOf(url.substr(0, url.find('?'))));
}

std::string FileNameNoExt(std::string_view name) {
    const std::string t = TrimA(name);
    if (t.empty()) return {};
    // Cuts at the last '.' of the trimmed name; a name without a dot comes back whole.
    const size_t dot = t.rfind('.');
    return dot == npos ? t : t.substr(0, dot);
}

// Removes a query or fragment caught in the extension: "f.php?id=1#x" gives "f.php". When the
// extension holds neither, the name comes back unchanged.
std::string StripExtQuery(std::string_view name) {
    const std::string ext = FileExtOf(name);
    std::string cut = ext.substr(0, ext.find('?'));
    cut = cut.substr(0, cut.find('#'));
    if (cut == ext) return std::string(name);
    return std::string(name.substr(0, name.size() - ext.size())) + cut;
}

// Entities are decoded only when an '&' is present. Script-escaped "\\/" and "/\\" pairs become
// '/', and backslashes become '/' only before the '?', so "c:\\a\\b.htm?x=\\" gives
// "c:/a/b.htm?x=\\".
std::string NormalizeUrl(std::string_view url) {
    std::string s = url.find('&') == npos ? std::string(url) : DecodeHtmlEntitiesA(url);
    s = ReplaceAll(s, "\\/", "/", true);
    s = ReplaceAll(s, "/\\", "/", true);
    const size_t q = s.find('?');
    std::string head = s.substr(0, q);
    const std::string tail = q == npos ? std::string() : s.substr(q);
    // "file://localhost" goes before the backslash step and takes only a following slash
    // with it, so no part of a double-byte character is ever cut off.
    if (head.compare(0, 16, "file://localhost") == 0) {
        head.erase(0, 16);
        if (!head.empty() && (head[0] == '/' || head[0] == '\\')) head.erase(0, 1);
    }
    head = ReplaceAll(head, "\\", "/", true);
    return head + tail;
}

std::string CleanUrlPath(std::string_view url) {
    const size_t q = url.find('?');
    const std::string query = q == npos ? std::string() : std::string(url.substr(q));
    std::string rest = ReplaceAll(url.substr(0, q), "\\", "/", true);
    std::string scheme;
    const size_t sep = rest.find("://");
    if (sep != npos) {
        scheme = rest.substr(0, sep + 3);
        rest.erase(0, sep + 3);
    }
    const size_t first = rest.find('/');
    // The loop stops at the first "/." that starts neither "/./" nor "/../", such as "/.x".
    while (first != npos && rest.find("/.") != npos) {
        if (rest.compare(first, 3, "/./") == 0) {
            rest.erase(first + 1, 2);
            continue;
        }
        if (rest.compare(first, 4, "/../") == 0) {
            rest.erase(first + 1, 3);
            continue;
        }
        const size_t p = rest.find("/.");
        if (rest.compare(p, 4, "/../") == 0) {
            // "/seg/../" -> "/"
            const size_t segStart = rest.rfind('/', p - 1);
            rest.erase(segStart, p + 3 - segStart);
            continue;
        }
        if (rest.compare(p, 3, "/./") == 0) {
            rest.erase(p + 1, 2);
            continue;
        }
        break;
    }
    return scheme + rest + query;
}

std::string EncodeUrl(std::string_view url, int mode) {
    const size_t q = url.find('?');
    std::string_view address = url.substr(0, q);
    const std::string_view query = q == npos ? std::string_view() : url.substr(q);
    std::string scheme;
    const size_t sep = address.find("://");
    if (sep != npos) {
        scheme = std::string(address.substr(0, sep + 3));
        address.remove_prefix(sep + 3);
    }
    std::string hostPath(address);
    if (FormDecode(hostPath) == hostPath) hostPath = UrlEncodeValue(GbkToUtf8KeepBytes(hostPath));

    std::string items;
    if (query.size() > 1) {
        for (std::string_view item : SplitAt(query.substr(1), '&')) {
            const size_t eq = item.find('=');
            // Items with no name, such as "=x", or with no '=' at all, take the bare path below;
            // blank ones are dropped.
            if (eq != npos && eq > 0) {
                std::string name(item.substr(0, eq));
                std::string value(item.substr(eq + 1));
                if (FormDecode(name) == name && FormDecode(value) == value) {
                    name = EncodeQueryPiece(name, mode);
                    value = EncodeQueryPiece(value, mode);
                }
                items += name + "=" + value + "&";
                continue;
            }
            std::string bare = TrimA(item);
            if (bare.empty()) continue;
            if (FormDecode(bare) == bare) bare = EncodeQueryPiece(bare, mode);
            items += bare + "&";
        }
    }
    std::string out = scheme + hostPath;
    if (!items.empty()) {
        items.pop_back();
        out += "?" + items;
    }
    return out;
}

// ---- Encoding helpers ------------------------------------------------------------------

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' needs two more bytes after it; "%zz" or a '%' near the end is kept as it is.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(static_cast<unsigned char>(text[i + 1]));
            const int lo = HexValue(static_cast<unsigned char>(text[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // '+' becomes a space here as well, so "a%2Bb+c" gives "a+b c".
        out += c == '+' ? ' ' : c;
    }
    return out;
}

std::string FormDecode(std::string_view text) { return UrlDecode(text); }

// Every byte outside IsValueSafe is escaped in upper-case hex: a space gives "%20" and '&' gives
// "%26".
std::string UrlEncodeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsValueSafe(c)) out += ch;
        else AppendEscape(out, c);
    }
    return out;
}

// Decodes first, then escapes only the nine characters a file name cannot hold, and only when they
// are one byte long, so a GBK trail byte such as '|' stays. "a%3Fb" round-trips to "a%3Fb", while
// "a+b" becomes "a b".
std::string UrlEncodePath(std::string_view text) {
    const std::string decoded = UrlDecode(text);
    std::string out;
    out.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size();) {
        const size_t len = GbkCharLength(decoded, i);
        const auto c = static_cast<unsigned char>(decoded[i]);
        if (len == 1 && std::string_view("\"*/:<>?\\|").find(char(c)) != npos) {
            AppendEscape(out, c);
        } else {
            out.append(decoded, i, len);
        }
        i += len;
    }
    return out;
}

// Keeps the unreserved characters and '/'; every other byte, the space and '%' among them, is
// escaped.
std::string EncodeRemotePath(std::string_view path) {
    std::string out;
    out.reserve(path.size() * 3);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) out += ch;
        else AppendEscape(out, c);
    }
    return out;
}

// "a b&c" gives "a+b%26c"; lowerHex only changes the case of the hex digits.
std::string FormEncode(std::string_view text, bool lowerHex) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsFormSafe(c)) out += ch;
        else if (c == ' ') out += '+';
        else AppendEscape(out, c, lowerHex);
    }
    return out;
}

// ---- Reply headers and file types -------------------------------------------------------

std::string DispositionFileName(std::string_view headers) {
    // A double-quoted value found anywhere wins over a single-quoted one, and that one over a bare
    // value; the result is lower-cased and made a bare name, so "filename=Report.PDF" gives
    // "report.pdf".
    if (TrimA(headers).empty()) return {};
    std::string value;
    if (!FindDispositionForm(headers, '"', value) && !FindDispositionForm(headers, '\'', value) &&
        !FindDispositionForm(headers, 0, value))
        return {};
    return SafeFileName(AsciiLowerGbk(value));
}

// Exact comparison; the caller passes a trimmed, lower-cased type.
std::string MimeTypeExt(std::string_view mimeType) {
    for (const auto& row : kMimeTable)
        if (mimeType == row.type) return row.ext;
    return {};
}

// "Content-Type: text/html; charset=x" gives "text/html", then ".html". A header with nothing
// after its colon is skipped and the next one is tried.
std::string ContentTypeExt(std::string_view headers) {
    if (TrimA(headers).empty()) return {};
    size_t from = 0;
    for (;;) {
        const size_t at = FindNoCase(headers, "content-type:", from);
        if (at == npos) return {};
        from = at + 1;
        size_t i = at + 13;
        size_t end = i;
        while (end < headers.size() && headers[end] != '\n' && headers[end] != '\r' &&
               headers[end] != ';')
            ++end;
        if (end == i) continue;  // nothing after the colon on this line
        while (i < end && headers[i] == ' ') ++i;
        return MimeTypeExt(AsciiLowerA(TrimA(headers.substr(i, end - i))));
    }
}

// Compares the leading bytes with each fixed signature in turn; the first hit gives the extension,
// and no hit gives an empty string.
std::string MagicFileExt(std::string_view b) {
    auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
    using namespace std::string_view_literals;
    if (starts("\xFF\xD8\xFF"sv)) return ".jpg";
    if (starts("BM"sv)) return ".bmp";
    if (starts("GIF8"sv)) return ".gif";
    if (starts("\x0A\x05\x01\x08"sv)) return ".pcx";
    if (starts("\x89\x50\x4E\x47"sv)) return ".png";
    if (starts("8BPS"sv)) return ".psd";
    if (starts("\x49\x49\x2A\x00"sv) || starts("\x4D\x4D\x00\x2A"sv)) return ".tiff";
    if (starts("Rar!"sv)) return ".rar";
    if (starts("\x50\x4B\x03\x04"sv) || starts("PK00"sv)) return ".zip";
    return {};
}

// ---- Safe file names -------------------------------------------------------------------

std::string SafeFileName(std::string_view name) {
    // Keeps the part after the last slash or backslash and drops bytes below 0x20 and 0x7F, so
    // "a/b\x01c" gives "bc"; a name that trims to "." or ".." gives an empty string.
    const size_t last = FindLastOf(name, "/\\");
    const std::string_view base = last == npos ? name : name.substr(last + 1);
    std::string clean;
    clean.reserve(base.size());
    for (const char ch : base) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) clean += ch;
    }
    // A control character removed from between a lead byte and its trail pairs the two,
    // which can leave a backslash that was a trail byte standing alone: cut there as well.
    const size_t again = FindLastOf(clean, "/\\");
    if (again != npos) clean.erase(0, again + 1);
    clean = TrimA(clean);
    if (clean == "." || clean == "..") return {};
    return clean;
}

// In UTF-16 a removed control code cannot join two units into a new separator, so one cut is
// enough.
QString SafeFileNameW(QStringView name) {
    qsizetype last = -1;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name[i] == u'/' || name[i] == u'\\') last = i;
    QString clean;
    for (const QChar ch : name.mid(last + 1)) {
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c != 0x7F) clean += ch;
    }
    clean = TrimW(clean);
    if (clean == u"." || clean == u"..") return {};
    return clean;
}

// The limit counts UTF-8 bytes. A name that is too long keeps its extension, unless the extension
// is over 16 bytes, and gets "~" plus the first 8 hex digits of the SHA-1 of the whole name. The
// same long name therefore always fits to the same result, and names that share a prefix stay
// apart.
std::string FitFileName(const std::string& name, int reserve) {
    const QString wide = GbkToWide(name);
    const qsizetype limit = kMaxFileNameBytes - reserve;
    if (wide.toUtf8().size() <= limit) return name;
    QString ext = GbkToWide(FileExtOf(name));
    if (ext.toUtf8().size() > 16) ext.clear();
    const QString stem = wide.left(wide.size() - ext.size());
    const QString tag =
        u'~' + QString::fromLatin1(QCryptographicHash::hash(wide.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    const qsizetype budget = limit - ext.toUtf8().size() - tag.size();
    qsizetype bytes = 0, cut = 0;
    while (cut < stem.size()) {
        // A surrogate pair is measured and kept as one step, so the cut never splits it.
        const qsizetype len = stem[cut].isHighSurrogate() && cut + 1 < stem.size() ? 2 : 1;
        const qsizetype add = stem.mid(cut, len).toUtf8().size();
        if (bytes + add > budget) break;
        bytes += add;
        cut += len;
    }
    // Not in the middle of a "%XX" escape.
    for (qsizetype back = 2; back >= 1; --back)
        if (cut - back >= 0 && stem[cut - back] == u'%') {
            cut -= back;
            break;
        }
    return WideToGbk(stem.left(cut) + tag + ext);
}

// The name must already be one safe part (SafeFileNameW returns it unchanged, so ".." or " a"
// fail), and the cleaned path must lie strictly inside the absolute folder; otherwise the result
// is empty.
QString PathInFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty() || SafeFileNameW(name) != name) return {};
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(root + u'/' + name);
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix) || path.size() == prefix.size()) return {};
    return path;
}

// ---- FTP and download-manager addresses ------------------------------------------------

FtpUrlParts SplitFtpUrl(QStringView url) {
    FtpUrlParts parts;
    parts.user = QStringLiteral("anonymous");
    parts.password = QString::fromLatin1(kFtpDefaultPassword);
    parts.port = QStringLiteral("21");
    QStringView rest = url.size() > 6 ? url.mid(6) : QStringView();
    // Only an "@" of the authority (before the first "/") separates the user information,
    // so a file name holding "@" stays part of the path.
    const qsizetype firstSlash = rest.indexOf(u'/');
    const QStringView authority = firstSlash < 0 ? rest : rest.left(firstSlash);
    // The last '@' of the authority is used, so a password that holds '@' stays whole.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = authority.left(at);
        const qsizetype colon = userInfo.indexOf(u':');
        // User information without ':' returns the defaults, with host and path left empty.
        if (colon < 0) return parts;
        parts.user = userInfo.left(colon).toString();
        parts.password = userInfo.mid(colon + 1).toString();
        rest = rest.mid(at + 1);
    }
    const qsizetype slash = rest.indexOf(u'/');
    // With no '/' after the host, the host is not filled in.
    if (slash < 0) return parts;
    QString host = rest.left(slash).toString();
    parts.path = rest.mid(slash + 1).toString();
    const qsizetype colon = host.indexOf(u':');
    if (colon >= 0) {
        parts.port = host.mid(colon + 1);
        host.truncate(colon);
    }
    parts.host = host;
    return parts;
}

// Each of the three prefixes wraps a Base64 body. The first must decode to text with the
// two-letter markers at both ends; the second must decode to text between a leading tag and its
// next occurrence; the third is plain Base64. Any other link comes back unchanged, and a body that
// fails its check gives an empty string.
std::string DecodeDownloaderLink(std::string_view link) {
    auto base64 = [](std::string_view s) {
        const QByteArray raw = QByteArray::fromBase64(QByteArray(s.data(), qsizetype(s.size())));
        return std::string(raw.constData(), size_t(raw.size()));
    };
    if (StartsWithNoCaseA(link, "thunder://")) {
        // Every occurrence of the prefix is removed, not only the leading one.
        std::string decoded = base64(ReplaceAllNoCase(link, "thunder://", ""));
        // "^AA(...)ZZ$": "$" also matches before one final line break
        std::string_view body(decoded);
        if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
        else if (!body.empty() && IsNewlineByte(body.back())) body.remove_suffix(1);
        if (body.size() < 4 || !StartsWithNoCaseA(body, "AA") ||
            !EqualsNoCaseA(body.substr(body.size() - 2), "ZZ"))
            return {};
        return std::string(body.substr(2, body.size() - 4));
    }
    if (StartsWithNoCaseA(link, "flashget://")) {
        const std::string decoded = base64(ReplaceAllNoCase(link, "flashget://", ""));
        constexpr std::string_view kTag = "[FLASHGET]";
        if (!StartsWithNoCaseA(decoded, kTag)) return {};
        // The search starts after the opening tag, so it finds the closing one.
        const size_t close = FindNoCase(decoded, kTag, kTag.size());
        if (close == npos) return {};
        return decoded.substr(kTag.size(), close - kTag.size());
    }
    if (StartsWithNoCaseA(link, "qqdl://")) return base64(link.substr(7));
    return std::string(link);
}

// ---- Cookies and browser ---------------------------------------------------------------

bool GetUrlCookiesEx(std::string_view url, std::string& cookies) {
    // The cookie header the shared jar builds for the address is copied into cookies.
    const QByteArray header = CookieJar::Instance().CookieHeaderFor(ToQUrl(url), true);
    cookies.assign(header.constData(), size_t(header.size()));
    return false;
}

std::string GetUrlCookies(std::string_view url) {
    const QByteArray header = CookieJar::Instance().CookieHeaderFor(ToQUrl(url), false);
    return std::string(header.constData(), size_t(header.size()));
}

std::string GetIEVersion() {
    std::lock_guard lock(BrowserVersionMutex());
    return BrowserVersion();
}

void SetBrowserVersion(const std::string& version) {
    std::lock_guard lock(BrowserVersionMutex());
    BrowserVersion() = version;
}

// ---- Files -----------------------------------------------------------------------------

bool CopyFileByStream(const QString& source, const QString& target) {
    // A missing, non-regular or empty source fails at once. An existing target keeps its own
    // permissions; otherwise the source's are used.
    const QFileInfo info(source);
    if (!info.exists() || !info.isFile() || info.size() == 0) return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QFileInfo old(target);
    const QFileDevice::Permissions perms = old.exists() ? old.permissions() : info.permissions();
    // Written beside the target and renamed over it, so a failed copy never leaves a
    // half-written target behind.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(perms);
    // 64 KiB chunks; only the bytes that each read returns are written.
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0) break;
        if (out.write(buf.constData(), n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // commit puts the finished copy in place of the target and reports whether that worked.
    return out.commit();
}

// The folder comes from the mask's path and the pattern from its last part. "*.*" becomes "*" so
// that names without a dot match too. Hidden and system files count, subfolders are not entered,
// and only removals that succeed are counted.
int DeleteFilesByMask(const QString& mask) {
    const QFileInfo info(mask);
    QString pattern = info.fileName();
    if (pattern.isEmpty()) return 0;
    if (pattern == u"*.*") pattern = QStringLiteral("*");
    const QDir dir(info.path());
    int deleted = 0;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!MaskMatches(entry.fileName(), pattern)) continue;
        if (QFile::remove(entry.absoluteFilePath())) ++deleted;
    }
    return deleted;
}

// -1 tells a missing path or a folder apart from an empty file, which gives 0.
int64_t FileSizeOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return -1;
    return info.size();
}

// The string whose "\"file\"" comes later sorts first, and one that lacks it (index -1) sorts
// after any that holds it: a at 10 and b at 3 gives -1.
int CompareFileFieldPos(QStringView a, QStringView b) {
    const qsizetype pa = a.indexOf(u"\"file\"");
    const qsizetype pb = b.indexOf(u"\"file\"");
    if (pa > pb) return -1;
    if (pa < pb) return 1;
    return 0;
}

}  // namespace mk
